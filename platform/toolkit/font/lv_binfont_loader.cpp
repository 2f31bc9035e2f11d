#include "platform/toolkit/font/lv_binfont_loader.h"

#include "platform/toolkit/font/lv_font_fmt_txt.h"
#include "platform/toolkit/fs/lv_fs.h"

#include <algorithm>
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

// Little-endian fields of one table body in memory; any read past its end marks it bad.
class TableReader {
  public:
    TableReader(const uint8_t* data, uint32_t size) : data_(data), size_(size) {}

    bool ok() const { return ok_; }
    uint32_t position() const { return position_; }
    uint32_t size() const { return size_; }
    void seek(uint32_t position) {
        if (position > size_) {
            ok_ = false;
        }
        position_ = position;
    }
    const uint8_t* take(uint32_t n) {
        if (!ok_ || n > size_ - position_) {
            ok_ = false;
            return nullptr;
        }
        const uint8_t* at = data_ + position_;
        position_ += n;
        return at;
    }
    uint32_t u8() { return field(1); }
    uint32_t u16() { return field(2); }
    uint32_t u32() { return field(4); }
    int32_t i16() { return (int16_t)field(2); }

  private:
    uint32_t field(uint32_t n) {
        const uint8_t* at = take(n);
        uint32_t value = 0;
        for (uint32_t i = 0; at != nullptr && i < n; ++i) {
            value |= (uint32_t)at[i] << (8 * i);
        }
        return value;
    }

    const uint8_t* data_;
    uint32_t size_;
    uint32_t position_ = 0;
    bool ok_ = true;
};

// Bits of one glyph record, most significant first.
class BitReader {
  public:
    BitReader(const uint8_t* data, uint32_t size) : data_(data), bits_(size * 8) {}

    bool ok() const { return ok_; }
    uint32_t bits_left() const { return bits_ - position_; }
    uint32_t read(uint32_t n) {
        if (n > bits_left()) {
            ok_ = false;
            return 0;
        }
        uint32_t value = 0;
        for (uint32_t i = 0; i < n; ++i, ++position_) {
            value = value << 1 | ((data_[position_ / 8] >> (7 - position_ % 8)) & 1u);
        }
        return value;
    }
    int32_t read_signed(uint32_t n) {
        uint32_t value = read(n);
        if (n != 0 && n < 32 && (value & (1u << (n - 1))) != 0) {
            return (int32_t)(value | ~((1u << n) - 1));
        }
        return (int32_t)value;
    }

  private:
    const uint8_t* data_;
    uint32_t bits_;
    uint32_t position_ = 0;
    bool ok_ = true;
};

struct Head {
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

// Reads one table whose label must be `label` into a fresh block (its body, without the header).
uint8_t* read_table(lv_fs_file_t* file, uint32_t* remaining, const char* label, uint32_t* body_size) {
    uint8_t header[kTableHeaderSize];
    uint32_t got = 0;
    if (*remaining < kTableHeaderSize || lv_fs_read(file, header, sizeof(header), &got) != LV_FS_RES_OK ||
        got != sizeof(header)) {
        return nullptr;
    }
    uint32_t size = (uint32_t)header[0] | (uint32_t)header[1] << 8 | (uint32_t)header[2] << 16 |
                    (uint32_t)header[3] << 24;
    if (memcmp(header + 4, label, 4) != 0 || size < kTableHeaderSize || size > *remaining) {
        return nullptr;
    }
    *body_size = size - kTableHeaderSize;
    uint8_t* body = (uint8_t*)malloc(*body_size + 1); // + 1: never a zero-sized block
    if (lv_fs_read(file, body, *body_size, &got) != LV_FS_RES_OK || got != *body_size) {
        free(body);
        return nullptr;
    }
    *remaining -= size;
    return body;
}

bool parse_head(TableReader& in, Head* head) {
    in.u32(); // version
    head->table_count = in.u16();
    in.u16(); // font size
    head->ascent = (int32_t)in.u16();
    head->descent = in.i16();
    in.u16(); // typographic ascent, descent and line gap
    in.i16();
    in.u16();
    in.i16(); // lowest and highest glyph pixel
    in.i16();
    head->default_advance = in.u16();
    head->kern_scale = in.u16();
    head->loca_format = in.u8();
    head->glyph_id_format = in.u8();
    head->advance_format = in.u8();
    head->bpp = in.u8();
    head->xy_bits = in.u8();
    head->wh_bits = in.u8();
    head->advance_bits = in.u8();
    head->compression = in.u8();
    in.u8(); // subpixel rendering
    in.u8();
    // lv_font_conv writes the underline thickness into the first of the two fields.
    head->underline_thickness = in.i16();
    head->underline_position = in.i16();
    bool bpp_ok = head->bpp == 1 || head->bpp == 2 || head->bpp == 4 || head->bpp == 8;
    return in.ok() && bpp_ok && head->loca_format <= 1 && head->glyph_id_format <= 1 &&
           head->advance_format <= 1 && head->xy_bits <= 8 && head->wh_bits <= 8 &&
           head->advance_bits <= 16 && head->compression == 0;
}

// Copies n little-endian 16-bit values into a fresh array.
uint16_t* read_u16_list(TableReader& in, uint32_t n) {
    uint16_t* list = (uint16_t*)malloc(n * sizeof(uint16_t) + 1);
    for (uint32_t i = 0; i < n; ++i) {
        list[i] = (uint16_t)in.u16();
    }
    return list;
}

bool parse_cmaps(TableReader& in, BinFont* font) {
    uint32_t count = in.u32();
    if (!in.ok() || count == 0 || count > (in.size() - in.position()) / 16) {
        return false;
    }
    font->cmaps = (lv_font_fmt_txt_cmap_t*)calloc(count, sizeof(lv_font_fmt_txt_cmap_t));
    font->cmap_count = count;
    for (uint32_t i = 0; i < count; ++i) {
        in.seek(4 + 16 * i);
        uint32_t data_offset = in.u32();
        lv_font_fmt_txt_cmap_t* cmap = &font->cmaps[i];
        cmap->range_start = in.u32();
        cmap->range_length = (uint16_t)in.u16();
        cmap->glyph_id_start = (uint16_t)in.u16();
        uint32_t entries = in.u16();
        uint32_t type = in.u8();
        if (!in.ok() || data_offset < kTableHeaderSize || type > LV_FONT_FMT_TXT_CMAP_SPARSE_TINY) {
            return false;
        }
        cmap->type = (lv_font_fmt_txt_cmap_type_t)type;
        in.seek(data_offset - kTableHeaderSize); // offsets count from the table's start
        switch (cmap->type) {
        case LV_FONT_FMT_TXT_CMAP_FORMAT0_TINY:
            break;
        case LV_FONT_FMT_TXT_CMAP_FORMAT0_FULL: {
            if (entries < cmap->range_length) {
                return false;
            }
            const uint8_t* ofs = in.take(entries);
            if (ofs == nullptr) {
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
        if (!in.ok()) {
            return false;
        }
    }
    font->dsc.cmaps = font->cmaps;
    font->dsc.cmap_num = (uint16_t)count;
    return count < (1u << 9);
}

// Whether every glyph id a character map can give names a glyph of the font.
bool cmaps_within(const BinFont* font, uint32_t glyph_count) {
    for (uint32_t i = 0; i < font->cmap_count; ++i) {
        const lv_font_fmt_txt_cmap_t* cmap = &font->cmaps[i];
        uint32_t highest = 0;
        switch (cmap->type) {
        case LV_FONT_FMT_TXT_CMAP_FORMAT0_TINY:
            highest = cmap->range_length == 0 ? 0 : cmap->range_length - 1u;
            break;
        case LV_FONT_FMT_TXT_CMAP_SPARSE_TINY:
            highest = cmap->list_length == 0 ? 0 : cmap->list_length - 1u;
            break;
        case LV_FONT_FMT_TXT_CMAP_FORMAT0_FULL:
            for (uint32_t k = 0; k < cmap->list_length; ++k) {
                highest = std::max<uint32_t>(highest, ((const uint8_t*)cmap->glyph_id_ofs_list)[k]);
            }
            break;
        case LV_FONT_FMT_TXT_CMAP_SPARSE_FULL:
            for (uint32_t k = 0; k < cmap->list_length; ++k) {
                highest = std::max<uint32_t>(highest, ((const uint16_t*)cmap->glyph_id_ofs_list)[k]);
            }
            break;
        }
        if (cmap->glyph_id_start + highest >= glyph_count) {
            return false;
        }
    }
    return true;
}

// Glyph offsets from the glyf table's start, glyph 0 included.
uint32_t* parse_loca(TableReader& in, const Head& head, uint32_t* glyph_count) {
    uint32_t count = in.u32();
    uint32_t entry_size = head.loca_format == 0 ? 2 : 4;
    if (!in.ok() || count == 0 || count > (in.size() - in.position()) / entry_size) {
        return nullptr;
    }
    uint32_t* offsets = (uint32_t*)malloc(count * sizeof(uint32_t));
    for (uint32_t i = 0; i < count; ++i) {
        offsets[i] = entry_size == 2 ? in.u16() : in.u32();
    }
    *glyph_count = count;
    return offsets;
}

// Reads the glyph records into descriptors and repacks their bitmaps so that each starts on a byte.
bool parse_glyphs(const uint8_t* glyf, uint32_t glyf_size, const uint32_t* offsets, uint32_t glyph_count,
                  const Head& head, BinFont* font) {
    font->glyphs = (lv_font_fmt_txt_glyph_dsc_t*)calloc(glyph_count, sizeof(lv_font_fmt_txt_glyph_dsc_t));
    uint32_t table_end = glyf_size + kTableHeaderSize;
    // First pass: check each record and size the bitmap.
    uint32_t bitmap_size = 0;
    for (uint32_t id = 0; id < glyph_count; ++id) {
        uint32_t start = offsets[id];
        uint32_t end = id + 1 < glyph_count ? offsets[id + 1] : table_end;
        if (start < kTableHeaderSize || start > end || end > table_end) {
            return false;
        }
        if (start == end) {
            continue; // no record: an empty glyph (always so for the reserved id 0)
        }
        BitReader bits(glyf + start - kTableHeaderSize, end - start);
        uint32_t advance = head.advance_bits != 0 ? bits.read(head.advance_bits) : head.default_advance;
        if (head.advance_format == 0) {
            advance *= 16;
        }
        int32_t ofs_x = bits.read_signed(head.xy_bits);
        int32_t ofs_y = bits.read_signed(head.xy_bits);
        uint32_t box_w = bits.read(head.wh_bits);
        uint32_t box_h = bits.read(head.wh_bits);
        uint32_t bitmap_bits = box_w * box_h * head.bpp;
        if (!bits.ok() || advance > kMaxAdvance || box_w > UINT8_MAX || box_h > UINT8_MAX ||
            bits.bits_left() < bitmap_bits || bitmap_size > kMaxBitmapIndex) {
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
    for (uint32_t id = 0; id < glyph_count; ++id) {
        uint32_t start = offsets[id];
        uint32_t end = id + 1 < glyph_count ? offsets[id + 1] : table_end;
        if (start == end) {
            continue;
        }
        const lv_font_fmt_txt_glyph_dsc_t* glyph = &font->glyphs[id];
        BitReader bits(glyf + start - kTableHeaderSize, end - start);
        bits.read(head.advance_bits + 2 * head.xy_bits + 2 * head.wh_bits);
        uint8_t* out = font->bitmap + glyph->bitmap_index;
        uint32_t bitmap_bits = (uint32_t)glyph->box_w * glyph->box_h * head.bpp;
        for (uint32_t bit = 0; bit < bitmap_bits; ++bit) {
            out[bit / 8] |= (uint8_t)(bits.read(1) << (7 - bit % 8));
        }
    }
    font->dsc.glyph_dsc = font->glyphs;
    font->dsc.glyph_bitmap = font->bitmap;
    return true;
}

bool parse_kern(TableReader& in, const Head& head, uint32_t glyph_count, BinFont* font) {
    uint32_t format = in.u8();
    in.take(3);
    if (format == 0) {
        uint32_t count = in.u32();
        uint32_t id_size = head.glyph_id_format == 0 ? 1 : 2;
        if (!in.ok() || count > (in.size() - in.position()) / (2 * id_size + 1) || count >= (1u << 30)) {
            return false;
        }
        const uint8_t* ids = in.take(count * 2 * id_size);
        const uint8_t* values = in.take(count);
        if (ids == nullptr || values == nullptr) {
            return false;
        }
        if (id_size == 1) {
            font->kern_ids = malloc(count * 2 + 1);
            memcpy(font->kern_ids, ids, count * 2);
        } else {
            TableReader id_reader(ids, count * 4);
            font->kern_ids = read_u16_list(id_reader, count * 2);
        }
        font->kern_values = (int8_t*)malloc(count + 1);
        memcpy(font->kern_values, values, count);
        font->kern_pairs.glyph_ids = font->kern_ids;
        font->kern_pairs.values = font->kern_values;
        font->kern_pairs.pair_cnt = count;
        font->kern_pairs.glyph_ids_size = id_size - 1;
        font->dsc.kern_dsc = &font->kern_pairs;
        font->dsc.kern_classes = 0;
        return true;
    }
    if (format == 3) {
        uint32_t map_length = in.u16();
        uint32_t left_count = in.u8();
        uint32_t right_count = in.u8();
        const uint8_t* left_map = in.take(map_length);
        const uint8_t* right_map = in.take(map_length);
        const uint8_t* values = in.take(left_count * right_count);
        if (!in.ok()) {
            return false;
        }
        // Maps as long as the glyph list, so any glyph id can be looked up; ids past the file's map have
        // no class.
        font->left_classes = (uint8_t*)calloc(glyph_count, 1);
        font->right_classes = (uint8_t*)calloc(glyph_count, 1);
        for (uint32_t id = 0; id < map_length && id < glyph_count; ++id) {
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
    return false;
}

// Reads the whole font from an open file of file_size bytes.
bool load_font(lv_fs_file_t* file, uint32_t file_size, BinFont* font) {
    uint32_t remaining = file_size;
    uint32_t size = 0;
    Head head = {};
    uint8_t* body = read_table(file, &remaining, "head", &size);
    if (body == nullptr) {
        return false;
    }
    TableReader head_reader(body, size);
    bool ok = parse_head(head_reader, &head);
    free(body);
    if (!ok) {
        return false;
    }

    body = read_table(file, &remaining, "cmap", &size);
    if (body == nullptr) {
        return false;
    }
    TableReader cmap_reader(body, size);
    ok = parse_cmaps(cmap_reader, font);
    free(body);
    if (!ok) {
        return false;
    }

    body = read_table(file, &remaining, "loca", &size);
    if (body == nullptr) {
        return false;
    }
    TableReader loca_reader(body, size);
    uint32_t glyph_count = 0;
    uint32_t* offsets = parse_loca(loca_reader, head, &glyph_count);
    free(body);
    if (offsets == nullptr || !cmaps_within(font, glyph_count)) {
        free(offsets);
        return false;
    }

    body = read_table(file, &remaining, "glyf", &size);
    ok = body != nullptr && parse_glyphs(body, size, offsets, glyph_count, head, font);
    free(body);
    free(offsets);
    if (!ok) {
        return false;
    }

    if (head.table_count >= 4) {
        body = read_table(file, &remaining, "kern", &size);
        if (body == nullptr) {
            return false;
        }
        TableReader kern_reader(body, size);
        ok = parse_kern(kern_reader, head, glyph_count, font);
        free(body);
        if (!ok) {
            return false;
        }
    }

    font->dsc.kern_scale = (uint16_t)head.kern_scale;
    font->dsc.bpp = (uint16_t)head.bpp;
    font->dsc.bitmap_format = LV_FONT_FMT_TXT_PLAIN;
    font->font.get_glyph_dsc = lv_font_get_glyph_dsc_fmt_txt;
    font->font.get_glyph_bitmap = lv_font_get_bitmap_fmt_txt;
    font->font.line_height = head.ascent - head.descent;
    font->font.base_line = -head.descent;
    font->font.subpx = LV_FONT_SUBPX_NONE;
    font->font.underline_position = (int8_t)head.underline_position;
    font->font.underline_thickness = (int8_t)head.underline_thickness;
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
