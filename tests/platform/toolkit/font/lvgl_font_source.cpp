/*
 * Rebuilds a usable font from C text without compiling it. The constructor strips the comments,
 * finds each table by the exact spelling of its declaration, and copies the numbers into
 * containers the object owns. The font records then point into those containers, so a container
 * must not be resized once its data() has been taken; this is why the top-level records are filled
 * last. letters() and take_advances_from() work on the finished tables, and the latter changes
 * them in place.
 */
#include "tests/platform/toolkit/font/lvgl_font_source.h"

#include <cctype>
#include <cstdlib>
#include <stdexcept>

namespace vtest {
namespace {

// std::regex recurses per character, so the parsing is by hand: the files run to hundreds of kilobytes.

std::string without_comments(const std::string& text) {
    // Comments have to go first because they hold digits that numbers_in would collect, such as
    // the 0041 in a glyph's U+0041 heading. Each one becomes a space, so the words on either side
    // stay apart. An unclosed comment runs to the end of the text.
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        size_t open = text.find("/*", at);
        if (open == std::string::npos) {
            out.append(text, at, std::string::npos);
            break;
        }
        out.append(text, at, open - at);
        size_t close = text.find("*/", open + 2);
        at = close == std::string::npos ? text.size() : close + 2;
        out += ' ';
    }
    return out;
}

// The numbers in text[from, to), in order.
std::vector<long> numbers_in(const std::string& text, size_t from, size_t to) {
    std::vector<long> values;
    const char* p = text.c_str() + from;
    const char* end = text.c_str() + to;
    while (p < end) {
        // A minus sign counts only directly before a digit. Digits inside identifiers would count
        // too, so callers pass spans whose names have none. Base 0 lets strtol read both 0x1f and
        // 31, and it consumes at least one digit, so the loop always advances.
        if (std::isdigit((unsigned char)*p) || (*p == '-' && std::isdigit((unsigned char)p[1]))) {
            char* next = nullptr;
            values.push_back(std::strtol(p, &next, 0));
            p = next;
        } else {
            ++p;
        }
    }
    return values;
}

// The numbers of the array initialiser `name[] = { ... };`; empty when the array is absent.
std::vector<long> array_values(const std::string& text, const std::string& name) {
    // The leading space and the brackets keep a longer name, or a mere use such as `.glyph_bitmap
    // = glyph_bitmap`, from matching. The array must be flat, because the first closing brace ends
    // it.
    size_t at = text.find(" " + name + "[] =");
    if (at == std::string::npos) {
        return {};
    }
    size_t open = text.find('{', at);
    size_t close = text.find('}', open);
    return numbers_in(text, open + 1, close);
}

// The value of `.name = N` at or after from.
long field(const std::string& text, const std::string& name, size_t from = 0) {
    // The trailing space stops glyph_ids from matching glyph_ids_size. The search does not stop at
    // the end of a record, so from must be the start of the record that holds the field.
    size_t at = text.find("." + name + " ", from);
    if (at == std::string::npos) {
        throw std::runtime_error("lv_font_conv output without ." + name);
    }
    size_t eq = text.find('=', at);
    return std::strtol(text.c_str() + eq + 1, nullptr, 0);
}

// The identifier after `.name = ` at or after from.
std::string word(const std::string& text, const std::string& name, size_t from) {
    size_t at = text.find("." + name + " ", from);
    size_t start = text.find_first_not_of(" =", text.find('=', at));
    // A newline ends the word too, since the last field of a record has no comma after it.
    size_t end = text.find_first_of(" ,}\n", start);
    return text.substr(start, end - start);
}

template <typename T> std::vector<T> narrowed(const std::vector<long>& values) {
    return std::vector<T>(values.begin(), values.end());
}

} // namespace

LvglFontSource::LvglFontSource(const std::string& c_source) {
    const std::string text = without_comments(c_source);
    bitmap_ = narrowed<uint8_t>(array_values(text, "glyph_bitmap"));
    // With this extra byte data() points at real storage even for an empty array, and a
    // bitmap_index equal to the array's length still names a byte. It has to be added before the
    // pointer is taken below.
    bitmap_.push_back(0);

    size_t dsc_table = text.find("glyph_dsc[] =");
    size_t dsc_end = text.find("};", dsc_table);
    // Records are stored in file order, starting with the reserved one, so a record's position is
    // its glyph id. If the table is absent every search gives npos, the loop does not run, and the
    // check for empty tables throws.
    for (size_t at = text.find("{.bitmap_index", dsc_table); at < dsc_end;
         at = text.find("{.bitmap_index", at + 1)) {
        // The values are taken by position: `{.bitmap_index = 7, .adv_w = 106, .box_w = 6, ...}`
        // yields 7, 106, 6 and so on. A record with too few numbers makes at() throw.
        std::vector<long> v = numbers_in(text, at, text.find('}', at));
        lv_font_fmt_txt_glyph_dsc_t dsc{};
        dsc.bitmap_index = (uint32_t)v.at(0);
        dsc.adv_w = (uint32_t)v.at(1);
        dsc.box_w = (uint8_t)v.at(2);
        dsc.box_h = (uint8_t)v.at(3);
        dsc.ofs_x = (int8_t)v.at(4);
        dsc.ofs_y = (int8_t)v.at(5);
        glyph_dsc_.push_back(dsc);
    }

    size_t cmap_table = text.find("cmaps[] =");
    size_t cmap_end = text.find("};", cmap_table);
    for (size_t at = text.find(".range_start", cmap_table); at < cmap_end;
         at = text.find(".range_start", at + 1)) {
        lv_font_fmt_txt_cmap_t c{};
        c.range_start = (uint32_t)field(text, "range_start", at);
        c.range_length = (uint16_t)field(text, "range_length", at);
        c.glyph_id_start = (uint16_t)field(text, "glyph_id_start", at);
        c.list_length = (uint16_t)field(text, "list_length", at);
        const std::string unicode_list = word(text, "unicode_list", at);
        const std::string ofs_list = word(text, "glyph_id_ofs_list", at);
        const std::string type = word(text, "type", at);
        if (unicode_list != "NULL") {
            // Adding to a deque leaves its earlier elements where they are, so the pointers given
            // to previous maps stay valid.
            lists_.push_back(narrowed<uint16_t>(array_values(text, unicode_list)));
            c.unicode_list = lists_.back().data();
        }
        // glyph_id_ofs_list is untyped, so the map's type alone tells a reader how wide its
        // entries are: bytes for FORMAT0_FULL, 16 bits for SPARSE_FULL. The tiny kinds need no
        // list, as their ids count up from glyph_id_start.
        if (type == "LV_FONT_FMT_TXT_CMAP_FORMAT0_TINY") {
            c.type = LV_FONT_FMT_TXT_CMAP_FORMAT0_TINY;
        } else if (type == "LV_FONT_FMT_TXT_CMAP_SPARSE_TINY") {
            c.type = LV_FONT_FMT_TXT_CMAP_SPARSE_TINY;
        } else if (type == "LV_FONT_FMT_TXT_CMAP_FORMAT0_FULL") {
            c.type = LV_FONT_FMT_TXT_CMAP_FORMAT0_FULL;
            byte_lists_.push_back(narrowed<uint8_t>(array_values(text, ofs_list)));
            c.glyph_id_ofs_list = byte_lists_.back().data();
        } else {
            c.type = LV_FONT_FMT_TXT_CMAP_SPARSE_FULL;
            lists_.push_back(narrowed<uint16_t>(array_values(text, ofs_list)));
            c.glyph_id_ofs_list = lists_.back().data();
        }
        cmaps_.push_back(c);
    }
    if (glyph_dsc_.empty() || cmaps_.empty()) {
        throw std::runtime_error("lv_font_conv output without glyphs or character maps");
    }

    // A font has pair kerning, class kerning or neither; with neither, kern_dsc stays null.
    if (text.find("lv_font_fmt_txt_kern_pair_t kern_pairs") != std::string::npos) {
        std::vector<long> ids = array_values(text, "kern_pair_glyph_ids");
        kern_values_ = narrowed<int8_t>(array_values(text, "kern_pair_values"));
        kern_pairs_.pair_cnt = (uint32_t)field(text, "pair_cnt");
        kern_pairs_.glyph_ids_size = (uint32_t)field(text, "glyph_ids_size");
        // A size of 0 means one byte per id, anything else two. Ids lie in left, right order with
        // one value per pair: ids 2, 3 with value 3 move glyph 3 by 3/16 pixel after glyph 2 at a
        // kern_scale of 16.
        if (kern_pairs_.glyph_ids_size == 0) {
            kern_ids8_ = narrowed<uint8_t>(ids);
            kern_pairs_.glyph_ids = kern_ids8_.data();
        } else {
            kern_ids16_ = narrowed<uint16_t>(ids);
            kern_pairs_.glyph_ids = kern_ids16_.data();
        }
        kern_pairs_.values = kern_values_.data();
        dsc_.kern_dsc = &kern_pairs_;
    } else if (text.find("lv_font_fmt_txt_kern_classes_t kern_classes") != std::string::npos) {
        kern_values_ = narrowed<int8_t>(array_values(text, "kern_class_values"));
        left_classes_ = narrowed<uint8_t>(array_values(text, "kern_left_class_mapping"));
        right_classes_ = narrowed<uint8_t>(array_values(text, "kern_right_class_mapping"));
        // The values form a table with a row per left class and a column per right class. Classes
        // count from 1 and 0 means none, so with two right classes the pair (2, 1) is entry (2 -
        // 1) * 2 + 0 = 2.
        kern_classes_.class_pair_values = kern_values_.data();
        kern_classes_.left_class_mapping = left_classes_.data();
        kern_classes_.right_class_mapping = right_classes_.data();
        kern_classes_.left_class_cnt = (uint8_t)field(text, "left_class_cnt");
        kern_classes_.right_class_cnt = (uint8_t)field(text, "right_class_cnt");
        dsc_.kern_dsc = &kern_classes_;
        // kern_dsc is untyped as well; this flag tells the toolkit that it points to classes and
        // not to pairs.
        dsc_.kern_classes = 1;
    }

    dsc_.glyph_bitmap = bitmap_.data();
    dsc_.glyph_dsc = glyph_dsc_.data();
    dsc_.cmaps = cmaps_.data();
    dsc_.cmap_num = (uint16_t)cmaps_.size();
    dsc_.kern_scale = (uint16_t)field(text, "kern_scale");
    dsc_.bpp = (uint16_t)field(text, "bpp");
    dsc_.bitmap_format = (uint16_t)field(text, "bitmap_format");
    font_.get_glyph_dsc = lv_font_get_glyph_dsc_fmt_txt;
    font_.get_glyph_bitmap = lv_font_get_bitmap_fmt_txt;
    font_.line_height = (int32_t)field(text, "line_height");
    font_.base_line = (int32_t)field(text, "base_line");
    // The font points at a member of this same object, so a copy would still refer to the
    // original's tables; hence the deleted copy operations.
    font_.dsc = &dsc_;
}

std::vector<uint32_t> LvglFontSource::letters() const {
    std::vector<uint32_t> out;
    for (const lv_font_fmt_txt_cmap_t& c : cmaps_) {
        // A sparse map names its letters as offsets from range_start: 0x400 with the list 0, 5
        // gives 0x400 and 0x405. Without a list the whole range counts.
        if (c.unicode_list != nullptr) {
            for (uint32_t i = 0; i < c.list_length; ++i) {
                out.push_back(c.range_start + c.unicode_list[i]);
            }
        } else {
            for (uint32_t i = 0; i < c.range_length; ++i) {
                out.push_back(c.range_start + i);
            }
        }
    }
    return out;
}

void LvglFontSource::take_advances_from(const lv_font_fmt_txt_dsc_t& other) {
    // other must have at least as many records as this font, because its array carries no length
    // to check. The raw sixteenths are copied and the vector keeps its size, so pointers already
    // handed out see the new advances.
    for (size_t id = 0; id < glyph_dsc_.size(); ++id) {
        glyph_dsc_[id].adv_w = other.glyph_dsc[id].adv_w;
    }
}

} // namespace vtest
