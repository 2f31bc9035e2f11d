#include "tools/asset/compiled_font.h"

#include <algorithm>
#include <iomanip>
#include <sstream>

#include "tools/asset/asset_error.h"

namespace vasset {
namespace {

CodeRange span(uint32_t first, uint32_t last) {
    CodeRange codes;
    for (uint32_t c = first; c <= last; c++)
        codes.push_back(c);
    return codes;
}

CodeRange joined(std::initializer_list<CodeRange> parts) {
    CodeRange codes;
    for (const CodeRange& part : parts)
        codes.insert(codes.end(), part.begin(), part.end());
    return codes;
}

bool ink(const BdfGlyph& g, int x, int y) {
    return g.rows[static_cast<size_t>(y)][static_cast<size_t>(x)];
}

PackedGlyph pack(const BdfGlyph& g) {
    int left = g.width, right = -1, top = g.height, bottom = -1;
    for (int y = 0; y < g.height; y++)
        for (int x = 0; x < g.width; x++)
            if (ink(g, x, y)) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    PackedGlyph packed;
    packed.code = g.code;
    packed.advance = g.advance;
    if (right < 0)
        return packed; // no ink: a blank of its advance
    packed.box_w = right - left + 1;
    packed.box_h = bottom - top + 1;
    packed.ofs_x = g.x_offset + left;
    packed.ofs_y = g.y_offset + (g.height - 1 - bottom);
    size_t bit = 0;
    packed.bitmap.assign((static_cast<size_t>(packed.box_w * packed.box_h) + 7) / 8, 0);
    for (int y = top; y <= bottom; y++)
        for (int x = left; x <= right; x++, bit++)
            if (ink(g, x, y))
                packed.bitmap[bit / 8] |= static_cast<uint8_t>(0x80 >> (bit % 8));
    return packed;
}

std::string hex_bytes(const std::vector<uint8_t>& bytes) {
    std::ostringstream out;
    for (size_t i = 0; i < bytes.size(); i++)
        out << (i ? ", " : "") << "0x" << std::hex << std::setw(2) << std::setfill('0') << int{bytes[i]};
    return out.str();
}

std::string code_name(uint32_t code) {
    std::ostringstream out;
    out << "U+" << std::hex << std::uppercase << std::setw(4) << std::setfill('0') << code;
    return out.str();
}

} // namespace

const std::vector<CodeRange>& builtin_font_ranges() {
    static const std::vector<CodeRange> ranges = {
        span(0x20, 0x5F),
        span(0x61, 0x7E),
        {0xA0, 0xA1, 0xA3, 0xA5, 0xA6, 0xA7, 0xA9, 0xAB, 0xAE, 0xB0, 0xB1,
         0xB2, 0xB3, 0xB6, 0xB7, 0xB9, 0xBB, 0xBF, 0xD7, 0xF7, 0x401},
        span(0x410, 0x44F),
        joined({{0x451, 0x2013, 0x2014, 0x2018, 0x2019, 0x201A, 0x201C, 0x201D, 0x201E, 0x2020, 0x2021,
                 0x2022, 0x2026, 0x2039, 0x203A, 0x2070},
                span(0x2074, 0x2079),
                span(0x2080, 0x2089),
                {0x20AC, 0x20BD, 0x2116, 0x2122},
                span(0x2190, 0x2195),
                {0x2212, 0x221E, 0x2248, 0x2260, 0x2264, 0x2265, 0x25B2, 0x25B6, 0x25BC, 0x25C0, 0x2713,
                 0xFFFD}}),
    };
    return ranges;
}

CompiledFont extract_glyphs(const BdfFont& font, const std::vector<CodeRange>& ranges) {
    CompiledFont compiled;
    for (const CodeRange& range : ranges) {
        CodeRange present;
        for (uint32_t code : range)
            if (font.glyphs.count(code))
                present.push_back(code);
        if (present.empty())
            continue;
        CharacterMap map;
        map.range_start = present.front();
        map.range_length = present.back() - present.front() + 1;
        map.glyph_id_start = static_cast<uint32_t>(compiled.glyphs.size() + 1);
        if (map.range_length > UINT16_MAX)
            throw AssetError("a character range wider than 65535 codes");
        if (map.range_length != present.size())
            for (uint32_t code : present)
                map.offsets.push_back(static_cast<uint16_t>(code - map.range_start));
        for (uint32_t code : present)
            compiled.glyphs.push_back(pack(font.glyphs.at(code)));
        compiled.cmaps.push_back(std::move(map));
    }
    return compiled;
}

std::string compiled_font_source(const CompiledFont& font, const std::string& name, int line_height,
                                 int base_line, const std::string& origin) {
    std::ostringstream out;
    out << "// " << name << ": made by vantrel-asset from " << origin << ". Do not edit.\n\n"
        << "#include \"platform/toolkit/font/lv_font_fmt_txt.h\"\n\nnamespace {\n\n";
    out << "const uint8_t glyph_bitmap[] = {\n";
    std::vector<size_t> index;
    size_t offset = 0;
    for (const PackedGlyph& g : font.glyphs) {
        index.push_back(offset);
        offset += g.bitmap.size();
        if (!g.bitmap.empty())
            out << "    " << hex_bytes(g.bitmap) << ", // " << code_name(g.code) << "\n";
    }
    if (offset == 0)
        out << "    0x00,\n";
    out << "};\n\n";
    out << "const lv_font_fmt_txt_glyph_dsc_t glyph_dsc[] = {\n"
        << "    {.bitmap_index = 0, .adv_w = 0, .box_w = 0, .box_h = 0, .ofs_x = 0, .ofs_y = 0},\n";
    for (size_t i = 0; i < font.glyphs.size(); i++) {
        const PackedGlyph& g = font.glyphs[i];
        out << "    {.bitmap_index = " << index[i] << ", .adv_w = " << g.advance * 16
            << ", .box_w = " << g.box_w << ", .box_h = " << g.box_h << ", .ofs_x = " << g.ofs_x
            << ", .ofs_y = " << g.ofs_y << "}, // " << code_name(g.code) << "\n";
    }
    out << "};\n\n";
    for (size_t i = 0; i < font.cmaps.size(); i++) {
        if (font.cmaps[i].offsets.empty())
            continue;
        out << "const uint16_t unicode_list_" << i << "[] = {";
        for (size_t k = 0; k < font.cmaps[i].offsets.size(); k++)
            out << (k % 12 ? " " : "\n    ") << font.cmaps[i].offsets[k] << ",";
        out << "\n};\n\n";
    }
    out << "const lv_font_fmt_txt_cmap_t cmaps[] = {\n";
    for (size_t i = 0; i < font.cmaps.size(); i++) {
        const CharacterMap& m = font.cmaps[i];
        const bool sparse = !m.offsets.empty();
        out << "    {.range_start = " << m.range_start << ", .range_length = " << m.range_length
            << ", .glyph_id_start = " << m.glyph_id_start
            << ", .unicode_list = " << (sparse ? "unicode_list_" + std::to_string(i) : std::string("nullptr"))
            << ", .glyph_id_ofs_list = nullptr, .list_length = " << m.offsets.size() << ", .type = "
            << (sparse ? "LV_FONT_FMT_TXT_CMAP_SPARSE_TINY" : "LV_FONT_FMT_TXT_CMAP_FORMAT0_TINY") << "},\n";
    }
    out << "};\n\n";
    out << "const lv_font_fmt_txt_dsc_t font_dsc = {\n"
        << "    .glyph_bitmap = glyph_bitmap,\n    .glyph_dsc = glyph_dsc,\n    .cmaps = cmaps,\n"
        << "    .kern_dsc = nullptr,\n    .kern_scale = 0,\n    .cmap_num = " << font.cmaps.size() << ",\n"
        << "    .bpp = 1,\n    .kern_classes = 0,\n    .bitmap_format = LV_FONT_FMT_TXT_PLAIN,\n};\n\n"
        << "} // namespace\n\n";
    out << "extern const lv_font_t " << name << " = {\n"
        << "    .get_glyph_dsc = lv_font_get_glyph_dsc_fmt_txt,\n"
        << "    .get_glyph_bitmap = lv_font_get_bitmap_fmt_txt,\n"
        << "    .line_height = " << line_height << ",\n    .base_line = " << base_line << ",\n"
        << "    .subpx = LV_FONT_SUBPX_NONE,\n    .kerning = LV_FONT_KERNING_NONE,\n"
        << "    .underline_position = -1,\n    .underline_thickness = 1,\n    .dsc = &font_dsc,\n"
        << "    .fallback = nullptr,\n    .user_data = nullptr,\n};\n";
    return out.str();
}

} // namespace vasset
