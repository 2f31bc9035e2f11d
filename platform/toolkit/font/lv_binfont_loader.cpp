#include "platform/toolkit/font/lv_binfont_loader.h"

#include "platform/toolkit/font/lv_font_fmt_txt.h"
#include "platform/toolkit/fs/lv_fs.h"

#include <cstdlib>
#include <cstring>

// The file is a sequence of little-endian tables, each starting with its size (header included) and a
// four-letter label: head, cmap, loca, glyf and, when the font has kerning, kern. Every count and offset
// in it is checked against the table that holds it, so a damaged file is refused rather than read past.

namespace {

constexpr uint32_t kTableHeaderSize = 8;
constexpr uint32_t kMaxBitmapIndex = (1u << 20) - 1;
constexpr uint32_t kMaxAdvance = (1u << 12) - 1; // 1/16 pixels

// The font and every block it owns, freed together.
struct BinFont {
    lv_font_t font; // first, so the font pointer is the record's
    lv_font_fmt_txt_dsc_t dsc;
    lv_font_fmt_txt_glyph_dsc_t* glyphs;
    uint8_t* bitmap;
    lv_font_fmt_txt_cmap_t* cmaps;
    uint32_t cmap_count;
    lv_font_fmt_txt_kern_pair_t kern_pairs;
    lv_font_fmt_txt_kern_classes_t kern_classes;
    void* kern_ids;
    int8_t* kern_values;
    uint8_t* left_classes;
    uint8_t* right_classes;
};

// The fields of the head table the other tables need.
struct FontHead {
    uint32_t table_count; // tables after head
    int32_t ascent;
    int32_t descent;
    uint32_t default_advance;
    uint32_t kern_scale;
    uint32_t loca_format;     // 0: 16-bit offsets, 1: 32-bit
    uint32_t glyph_id_format; // 0: 8-bit ids in kerning pairs, 1: 16-bit
    uint32_t advance_format;  // 0: whole pixels, 1: 1/16 pixels
    uint32_t bpp;
    uint32_t xy_bits;
    uint32_t wh_bits;
    uint32_t advance_bits;
    uint32_t compression;
    int32_t underline_position;
    int32_t underline_thickness;
};

// One load in progress: what the tables read so far have given.
struct FontLoad {
    BinFont* font;
    FontHead head;
    uint32_t glyph_count;
    uint32_t* offsets; // of the glyph records, from the glyf table's start
};

// Little-endian fields of one table body in memory; a read past its end marks it bad and reads 0.
struct TableReader {
    const uint8_t* data;
    uint32_t size;
    uint32_t position;
    bool ok;
};

TableReader table_reader(const uint8_t* data, uint32_t size) {
    return TableReader{data, size, 0, true};
}

void table_seek(TableReader* in, uint32_t position) {
    if (position > in->size) {
        in->ok = false;
    }
    in->position = position;
}

uint32_t table_left(const TableReader* in) {
    return in->position <= in->size ? in->size - in->position : 0;
}

const uint8_t* table_take(TableReader* in, uint32_t n) {
    if (!in->ok || n > table_left(in)) {
        in->ok = false;
        return nullptr;
    }
    const uint8_t* at = in->data + in->position;
    in->position += n;
    return at;
}

uint32_t table_field(TableReader* in, uint32_t n) {
    const uint8_t* at = table_take(in, n);
    uint32_t value = 0;
    for (uint32_t i = 0; at != nullptr && i < n; ++i) {
        value |= (uint32_t)at[i] << (8 * i);
    }
    return value;
}

uint32_t table_u8(TableReader* in) {
    return table_field(in, 1);
}
uint32_t table_u16(TableReader* in) {
    return table_field(in, 2);
}
uint32_t table_u32(TableReader* in) {
    return table_field(in, 4);
}
int32_t table_i16(TableReader* in) {
    return (int16_t)table_field(in, 2);
}

// Bits of one glyph record, most significant first; a read past its end marks it bad.
struct BitReader {
    const uint8_t* data;
    uint32_t bits;
    uint32_t position;
    bool ok;
};

BitReader bit_reader(const uint8_t* data, uint32_t size) {
    return BitReader{data, size * 8, 0, true};
}

uint32_t bits_left(const BitReader* in) {
    return in->bits - in->position;
}

uint32_t bits_read(BitReader* in, uint32_t n) {
    if (n > bits_left(in)) {
        in->ok = false;
        return 0;
    }
    uint32_t value = 0;
    for (uint32_t i = 0; i < n; ++i, ++in->position) {
        value = value << 1 | ((in->data[in->position / 8] >> (7 - in->position % 8)) & 1u);
    }
    return value;
}

int32_t bits_read_signed(BitReader* in, uint32_t n) {
    uint32_t value = bits_read(in, n);
    if (n != 0 && n < 32 && (value & (1u << (n - 1))) != 0) {
        return (int32_t)(value | ~((1u << n) - 1));
    }
    return (int32_t)value;
}

// Copies n little-endian 16-bit values into a fresh array.
uint16_t* read_u16_list(TableReader* in, uint32_t n) {
    uint16_t* list = (uint16_t*)malloc(n * sizeof(uint16_t) + 1);
    for (uint32_t i = 0; i < n; ++i) {
        list[i] = (uint16_t)table_u16(in);
    }
    return list;
}

bool parse_head(TableReader* in, FontLoad* load) {
    FontHead* head = &load->head;
    table_u32(in); // version
    head->table_count = table_u16(in);
    table_u16(in); // font size
    head->ascent = (int32_t)table_u16(in);
    head->descent = table_i16(in);
    table_u16(in); // typographic ascent, descent and line gap
    table_i16(in);
    table_u16(in);
    table_i16(in); // lowest and highest glyph pixel
    table_i16(in);
    head->default_advance = table_u16(in);
    head->kern_scale = table_u16(in);
    head->loca_format = table_u8(in);
    head->glyph_id_format = table_u8(in);
    head->advance_format = table_u8(in);
    head->bpp = table_u8(in);
    head->xy_bits = table_u8(in);
    head->wh_bits = table_u8(in);
    head->advance_bits = table_u8(in);
    head->compression = table_u8(in);
    table_u8(in); // subpixel rendering
    table_u8(in);
    // lv_font_conv writes the underline thickness into the first of the two fields.
    head->underline_thickness = table_i16(in);
    head->underline_position = table_i16(in);
    bool bpp_ok = head->bpp == 1 || head->bpp == 2 || head->bpp == 4 || head->bpp == 8;
    return in->ok && bpp_ok && head->loca_format <= 1 && head->glyph_id_format <= 1 &&
           head->advance_format <= 1 && head->xy_bits <= 8 && head->wh_bits <= 8 &&
           head->advance_bits <= 16 && head->compression == 0;
}

bool parse_cmaps(TableReader* in, FontLoad* load) {
    BinFont* font = load->font;
    uint32_t count = table_u32(in);
    if (!in->ok || count == 0 || count >= (1u << 9) || count > table_left(in) / 16) {
        return false;
    }
    font->cmaps = (lv_font_fmt_txt_cmap_t*)calloc(count, sizeof(lv_font_fmt_txt_cmap_t));
    font->cmap_count = count;
    for (uint32_t i = 0; i < count; ++i) {
        table_seek(in, 4 + 16 * i);
        uint32_t data_offset = table_u32(in);
        lv_font_fmt_txt_cmap_t* cmap = &font->cmaps[i];
        cmap->range_start = table_u32(in);
        cmap->range_length = (uint16_t)table_u16(in);
        cmap->glyph_id_start = (uint16_t)table_u16(in);
        uint32_t entries = table_u16(in);
        uint32_t type = table_u8(in);
        if (!in->ok || data_offset < kTableHeaderSize || type > LV_FONT_FMT_TXT_CMAP_SPARSE_TINY) {
            return false;
        }
        cmap->type = (lv_font_fmt_txt_cmap_type_t)type;
        table_seek(in, data_offset - kTableHeaderSize); // offsets count from the table's start
        switch (cmap->type) {
        case LV_FONT_FMT_TXT_CMAP_FORMAT0_TINY:
            break;
        case LV_FONT_FMT_TXT_CMAP_FORMAT0_FULL: {
            const uint8_t* ofs = table_take(in, entries);
            if (ofs == nullptr || entries < cmap->range_length) {
                return false;
            }
            uint8_t* list = (uint8_t*)malloc(entries + 1);
            memcpy(list, ofs, entries);
            cmap->glyph_id_ofs_list = list;
            cmap->list_length = (uint16_t)entries;
            break;
        }
        case LV_FONT_FMT_TXT_CMAP_SPARSE_FULL:
        case LV_FONT_FMT_TXT_CMAP_SPARSE_TINY:
            cmap->unicode_list = read_u16_list(in, entries);
            cmap->list_length = (uint16_t)entries;
            if (cmap->type == LV_FONT_FMT_TXT_CMAP_SPARSE_FULL) {
                cmap->glyph_id_ofs_list = read_u16_list(in, entries);
            }
            break;
        }
        if (!in->ok) {
            return false;
        }
    }
    font->dsc.cmaps = font->cmaps;
    font->dsc.cmap_num = (uint16_t)count;
    return true;
}

// The highest glyph id offset a character map can give.
uint32_t cmap_highest_offset(const lv_font_fmt_txt_cmap_t* cmap) {
    uint32_t highest = 0;
    switch (cmap->type) {
    case LV_FONT_FMT_TXT_CMAP_FORMAT0_TINY:
        return cmap->range_length == 0 ? 0 : cmap->range_length - 1u;
    case LV_FONT_FMT_TXT_CMAP_SPARSE_TINY:
        return cmap->list_length == 0 ? 0 : cmap->list_length - 1u;
    case LV_FONT_FMT_TXT_CMAP_FORMAT0_FULL:
        for (uint32_t k = 0; k < cmap->list_length; ++k) {
            uint32_t ofs = ((const uint8_t*)cmap->glyph_id_ofs_list)[k];
            highest = ofs > highest ? ofs : highest;
        }
        return highest;
    case LV_FONT_FMT_TXT_CMAP_SPARSE_FULL:
        for (uint32_t k = 0; k < cmap->list_length; ++k) {
            uint32_t ofs = ((const uint16_t*)cmap->glyph_id_ofs_list)[k];
            highest = ofs > highest ? ofs : highest;
        }
        return highest;
    }
    return highest;
}

bool parse_loca(TableReader* in, FontLoad* load) {
    uint32_t count = table_u32(in);
    uint32_t entry_size = load->head.loca_format == 0 ? 2 : 4;
    if (!in->ok || count == 0 || count > table_left(in) / entry_size) {
        return false;
    }
    load->offsets = (uint32_t*)malloc(count * sizeof(uint32_t));
    for (uint32_t i = 0; i < count; ++i) {
        load->offsets[i] = entry_size == 2 ? table_u16(in) : table_u32(in);
    }
    load->glyph_count = count;
    // Every glyph id a character map can give must name a glyph of the font.
    for (uint32_t i = 0; i < load->font->cmap_count; ++i) {
        const lv_font_fmt_txt_cmap_t* cmap = &load->font->cmaps[i];
        if (cmap->glyph_id_start + cmap_highest_offset(cmap) >= count) {
            return false;
        }
    }
    return true;
}

// The glyph record of id as [*start, *end) in the glyf table; false when it lies outside the table.
bool glyph_record(const FontLoad* load, uint32_t table_end, uint32_t id, uint32_t* start, uint32_t* end) {
    *start = load->offsets[id];
    *end = id + 1 < load->glyph_count ? load->offsets[id + 1] : table_end;
    return *start >= kTableHeaderSize && *start <= *end && *end <= table_end;
}

// Reads the glyph records into descriptors and repacks their bitmaps so that each starts on a byte.
bool parse_glyphs(TableReader* in, FontLoad* load) {
    const FontHead* head = &load->head;
    BinFont* font = load->font;
    font->glyphs =
        (lv_font_fmt_txt_glyph_dsc_t*)calloc(load->glyph_count, sizeof(lv_font_fmt_txt_glyph_dsc_t));
    uint32_t table_end = in->size + kTableHeaderSize;
    uint32_t header_bits = head->advance_bits + 2 * head->xy_bits + 2 * head->wh_bits;
    // First pass: check each record and size the bitmap.
    uint32_t bitmap_size = 0;
    for (uint32_t id = 0; id < load->glyph_count; ++id) {
        uint32_t start = 0;
        uint32_t end = 0;
        if (!glyph_record(load, table_end, id, &start, &end)) {
            return false;
        }
        if (start == end) {
            continue; // no record: an empty glyph (always so for the reserved id 0)
        }
        BitReader bits = bit_reader(in->data + start - kTableHeaderSize, end - start);
        uint32_t advance =
            head->advance_bits != 0 ? bits_read(&bits, head->advance_bits) : head->default_advance;
        if (head->advance_format == 0) {
            advance *= 16;
        }
        int32_t ofs_x = bits_read_signed(&bits, head->xy_bits);
        int32_t ofs_y = bits_read_signed(&bits, head->xy_bits);
        uint32_t box_w = bits_read(&bits, head->wh_bits);
        uint32_t box_h = bits_read(&bits, head->wh_bits);
        uint32_t bitmap_bits = box_w * box_h * head->bpp;
        if (!bits.ok || advance > kMaxAdvance || bits_left(&bits) < bitmap_bits ||
            bitmap_size > kMaxBitmapIndex) {
            return false;
        }
        lv_font_fmt_txt_glyph_dsc_t* glyph = &font->glyphs[id];
        glyph->bitmap_index = bitmap_size;
        glyph->adv_w = advance;
        glyph->box_w = (uint8_t)box_w;
        glyph->box_h = (uint8_t)box_h;
        glyph->ofs_x = (int8_t)ofs_x;
        glyph->ofs_y = (int8_t)ofs_y;
        bitmap_size += (bitmap_bits + 7) / 8;
    }
    // Second pass: the bitmaps, now that they are known to fit.
    font->bitmap = (uint8_t*)calloc(bitmap_size + 1, 1);
    for (uint32_t id = 0; id < load->glyph_count; ++id) {
        uint32_t start = 0;
        uint32_t end = 0;
        glyph_record(load, table_end, id, &start, &end);
        if (start == end) {
            continue;
        }
        const lv_font_fmt_txt_glyph_dsc_t* glyph = &font->glyphs[id];
        BitReader bits = bit_reader(in->data + start - kTableHeaderSize, end - start);
        bits_read(&bits, header_bits);
        uint8_t* out = font->bitmap + glyph->bitmap_index;
        uint32_t bitmap_bits = (uint32_t)glyph->box_w * glyph->box_h * head->bpp;
        for (uint32_t bit = 0; bit < bitmap_bits; ++bit) {
            out[bit / 8] |= (uint8_t)(bits_read(&bits, 1) << (7 - bit % 8));
        }
    }
    font->dsc.glyph_dsc = font->glyphs;
    font->dsc.glyph_bitmap = font->bitmap;
    return true;
}

bool parse_kern_pairs(TableReader* in, FontLoad* load) {
    BinFont* font = load->font;
    uint32_t count = table_u32(in);
    uint32_t id_size = load->head.glyph_id_format == 0 ? 1 : 2;
    if (!in->ok || count >= (1u << 30) || count > table_left(in) / (2 * id_size + 1)) {
        return false;
    }
    if (id_size == 1) {
        font->kern_ids = malloc(count * 2 + 1);
        memcpy(font->kern_ids, table_take(in, count * 2), count * 2);
    } else {
        font->kern_ids = read_u16_list(in, count * 2);
    }
    font->kern_values = (int8_t*)malloc(count + 1);
    memcpy(font->kern_values, table_take(in, count), count);
    font->kern_pairs.glyph_ids = font->kern_ids;
    font->kern_pairs.values = font->kern_values;
    font->kern_pairs.pair_cnt = count;
    font->kern_pairs.glyph_ids_size = id_size - 1;
    font->dsc.kern_dsc = &font->kern_pairs;
    font->dsc.kern_classes = 0;
    return in->ok;
}

bool parse_kern_classes(TableReader* in, FontLoad* load) {
    BinFont* font = load->font;
    uint32_t map_length = table_u16(in);
    uint32_t left_count = table_u8(in);
    uint32_t right_count = table_u8(in);
    const uint8_t* left_map = table_take(in, map_length);
    const uint8_t* right_map = table_take(in, map_length);
    const uint8_t* values = table_take(in, left_count * right_count);
    if (!in->ok) {
        return false;
    }
    // Maps as long as the glyph list, so any glyph id can be looked up; ids past the file's map have no
    // class.
    font->left_classes = (uint8_t*)calloc(load->glyph_count, 1);
    font->right_classes = (uint8_t*)calloc(load->glyph_count, 1);
    for (uint32_t id = 0; id < map_length && id < load->glyph_count; ++id) {
        if (left_map[id] > left_count || right_map[id] > right_count) {
            return false;
        }
        font->left_classes[id] = left_map[id];
        font->right_classes[id] = right_map[id];
    }
    font->kern_values = (int8_t*)malloc(left_count * right_count + 1);
    memcpy(font->kern_values, values, left_count * right_count);
    font->kern_classes.class_pair_values = font->kern_values;
    font->kern_classes.left_class_mapping = font->left_classes;
    font->kern_classes.right_class_mapping = font->right_classes;
    font->kern_classes.left_class_cnt = (uint8_t)left_count;
    font->kern_classes.right_class_cnt = (uint8_t)right_count;
    font->dsc.kern_dsc = &font->kern_classes;
    font->dsc.kern_classes = 1;
    return true;
}

bool parse_kern(TableReader* in, FontLoad* load) {
    uint32_t format = table_u8(in);
    table_take(in, 3);
    if (format == 0) {
        return parse_kern_pairs(in, load);
    }
    return format == 3 && parse_kern_classes(in, load);
}

struct FontTable {
    const char* label;
    bool (*parse)(TableReader* in, FontLoad* load);
};

// In file order; the kerning table is there only when the head counts four tables after it.
const FontTable FONT_TABLES[] = {
    {"head", parse_head},   {"cmap", parse_cmaps}, {"loca", parse_loca},
    {"glyf", parse_glyphs}, {"kern", parse_kern},
};
constexpr uint32_t kKernTable = 4;

// Reads the next table, which must carry label, and hands its body to parse.
bool read_table(lv_fs_file_t* file, uint32_t* remaining, const FontTable* table, FontLoad* load) {
    uint8_t header[kTableHeaderSize];
    uint32_t got = 0;
    if (*remaining < kTableHeaderSize || lv_fs_read(file, header, sizeof(header), &got) != LV_FS_RES_OK ||
        got != sizeof(header)) {
        return false;
    }
    uint32_t size = (uint32_t)header[0] | (uint32_t)header[1] << 8 | (uint32_t)header[2] << 16 |
                    (uint32_t)header[3] << 24;
    if (memcmp(header + 4, table->label, 4) != 0 || size < kTableHeaderSize || size > *remaining) {
        return false;
    }
    uint32_t body_size = size - kTableHeaderSize;
    uint8_t* body = (uint8_t*)malloc(body_size + 1); // + 1: never a zero-sized block
    bool ok = lv_fs_read(file, body, body_size, &got) == LV_FS_RES_OK && got == body_size;
    if (ok) {
        TableReader in = table_reader(body, body_size);
        ok = table->parse(&in, load);
    }
    free(body);
    *remaining -= size;
    return ok;
}

// Reads the whole font from an open file of file_size bytes.
bool load_font(lv_fs_file_t* file, uint32_t file_size, BinFont* font) {
    FontLoad load = {};
    load.font = font;
    uint32_t remaining = file_size;
    bool ok = true;
    for (uint32_t i = 0; ok && i < sizeof(FONT_TABLES) / sizeof(FONT_TABLES[0]); ++i) {
        if (i == kKernTable && load.head.table_count <= kKernTable - 1) {
            break;
        }
        ok = read_table(file, &remaining, &FONT_TABLES[i], &load);
    }
    free(load.offsets);
    if (!ok) {
        return false;
    }
    const FontHead* head = &load.head;
    font->dsc.kern_scale = (uint16_t)head->kern_scale;
    font->dsc.bpp = (uint16_t)head->bpp;
    font->dsc.bitmap_format = LV_FONT_FMT_TXT_PLAIN;
    font->font.get_glyph_dsc = lv_font_get_glyph_dsc_fmt_txt;
    font->font.get_glyph_bitmap = lv_font_get_bitmap_fmt_txt;
    font->font.line_height = head->ascent - head->descent;
    font->font.base_line = -head->descent;
    font->font.subpx = LV_FONT_SUBPX_NONE;
    font->font.underline_position = (int8_t)head->underline_position;
    font->font.underline_thickness = (int8_t)head->underline_thickness;
    font->font.dsc = &font->dsc;
    return true;
}

} // namespace

lv_font_t* lv_binfont_create(const char* path) {
    lv_fs_file_t file;
    if (lv_fs_open(&file, path, LV_FS_MODE_RD) != LV_FS_RES_OK) {
        return nullptr;
    }
    uint32_t file_size = 0;
    bool sized = lv_fs_seek(&file, 0, LV_FS_SEEK_END) == LV_FS_RES_OK &&
                 lv_fs_tell(&file, &file_size) == LV_FS_RES_OK &&
                 lv_fs_seek(&file, 0, LV_FS_SEEK_SET) == LV_FS_RES_OK;
    BinFont* font = (BinFont*)calloc(1, sizeof(BinFont));
    bool loaded = sized && load_font(&file, file_size, font);
    lv_fs_close(&file);
    if (!loaded) {
        lv_binfont_destroy(&font->font);
        return nullptr;
    }
    return &font->font;
}

void lv_binfont_destroy(lv_font_t* font) {
    if (font == nullptr) {
        return;
    }
    BinFont* bin = (BinFont*)font;
    for (uint32_t i = 0; i < bin->cmap_count; ++i) {
        free((void*)bin->cmaps[i].unicode_list);
        free((void*)bin->cmaps[i].glyph_id_ofs_list);
    }
    free(bin->cmaps);
    free(bin->glyphs);
    free(bin->bitmap);
    free(bin->kern_ids);
    free(bin->kern_values);
    free(bin->left_classes);
    free(bin->right_classes);
    free(bin);
}
