/*
 * Turns a code point into a glyph id through the character maps, then builds the pixel descriptor
 * from the glyph's table entry and the kerning with the following letter. Glyph id 0 means that no
 * map has the letter, and the description then fails. The bitmap callback needs the glyph id left
 * in the descriptor and the resolved font its caller records there, so it runs only after a
 * successful description.
 */
#include "platform/toolkit/font/lv_font_fmt_txt.h"

#include <algorithm>

// Index of value in the sorted list, or -1.
static int32_t find_sorted(const uint16_t* list, uint32_t count, uint16_t value) {
    const uint16_t* end = list + count;
    const uint16_t* found = std::lower_bound(list, end, value);
    return found != end && *found == value ? (int32_t)(found - list) : -1;
}

static uint32_t glyph_id_of(const lv_font_fmt_txt_dsc_t* fdsc, uint32_t letter) {
    for (uint32_t c = 0; c < fdsc->cmap_num; ++c) {
        const lv_font_fmt_txt_cmap_t* cmap = &fdsc->cmaps[c];
        // The first test keeps the unsigned subtraction in the second from wrapping for letters
        // below the range.
        if (letter < cmap->range_start || letter - cmap->range_start >= cmap->range_length) {
            continue;
        }
        uint32_t rcp = letter - cmap->range_start;
        switch (cmap->type) {
        case LV_FONT_FMT_TXT_CMAP_FORMAT0_TINY:
            return cmap->glyph_id_start + rcp;
        case LV_FONT_FMT_TXT_CMAP_FORMAT0_FULL:
            return cmap->glyph_id_start + ((const uint8_t*)cmap->glyph_id_ofs_list)[rcp];
        case LV_FONT_FMT_TXT_CMAP_SPARSE_TINY:
        case LV_FONT_FMT_TXT_CMAP_SPARSE_FULL: {
            int32_t at = find_sorted(cmap->unicode_list, cmap->list_length, (uint16_t)rcp);
            if (at < 0) {
                // This continues the loop over the maps, so a later map with an overlapping range
                // can still supply the letter.
                continue;
            }
            if (cmap->type == LV_FONT_FMT_TXT_CMAP_SPARSE_TINY) {
                return cmap->glyph_id_start + (uint32_t)at;
            }
            return cmap->glyph_id_start + ((const uint16_t*)cmap->glyph_id_ofs_list)[at];
        }
        }
    }
    return 0;
}

// Pair n of a kerning list as left << 16 | right, from 8-bit or 16-bit ids.
static uint32_t pair_key(const lv_font_fmt_txt_kern_pair_t* pairs, uint32_t n) {
    if (pairs->glyph_ids_size == 0) {
        const uint8_t* ids = (const uint8_t*)pairs->glyph_ids;
        return (uint32_t)ids[2 * n] << 16 | ids[2 * n + 1];
    }
    const uint16_t* ids = (const uint16_t*)pairs->glyph_ids;
    return (uint32_t)ids[2 * n] << 16 | ids[2 * n + 1];
}

// Index of the pair (left, right) in a list sorted by left, then right; -1 when absent.
static int32_t find_pair(const lv_font_fmt_txt_kern_pair_t* pairs, uint32_t left, uint32_t right) {
    // Packing keeps the list's order because left outranks right: (3, 5) becomes 0x30005, below
    // (4, 1) at 0x40001.
    uint32_t key = left << 16 | right;
    uint32_t lo = 0;
    uint32_t hi = pairs->pair_cnt;
    while (lo < hi) {
        uint32_t mid = (lo + hi) / 2;
        if (pair_key(pairs, mid) < key) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    // The search stops at the first key not below the wanted one, which may be past the end, so
    // the bound is checked first.
    return lo < pairs->pair_cnt && pair_key(pairs, lo) == key ? (int32_t)lo : -1;
}

// Kerning between two glyphs in 4.4 fixed point, unscaled.
static int8_t kern_value(const lv_font_fmt_txt_dsc_t* fdsc, uint32_t left, uint32_t right) {
    if (fdsc->kern_classes == 0) {
        const lv_font_fmt_txt_kern_pair_t* pairs = (const lv_font_fmt_txt_kern_pair_t*)fdsc->kern_dsc;
        int32_t at = find_pair(pairs, left, right);
        return at < 0 ? 0 : pairs->values[at];
    }
    const lv_font_fmt_txt_kern_classes_t* classes = (const lv_font_fmt_txt_kern_classes_t*)fdsc->kern_dsc;
    uint8_t left_class = classes->left_class_mapping[left];
    uint8_t right_class = classes->right_class_mapping[right];
    // Class 0 has no row or column in the table, hence the 1-based indices: with 5 right classes,
    // (2, 3) is value 1 * 5 + 2 = 7.
    if (left_class == 0 || right_class == 0) {
        return 0;
    }
    return classes->class_pair_values[(left_class - 1) * classes->right_class_cnt + (right_class - 1)];
}

bool lv_font_get_glyph_dsc_fmt_txt(const lv_font_t* font, lv_font_glyph_dsc_t* dsc_out, uint32_t letter,
                                   uint32_t letter_next) {
    const lv_font_fmt_txt_dsc_t* fdsc = (const lv_font_fmt_txt_dsc_t*)font->dsc;
    uint32_t gid = glyph_id_of(fdsc, letter);
    if (gid == 0) {
        return false;
    }
    int32_t kern = 0;
    if (fdsc->kern_dsc != nullptr && letter_next != 0 && font->kerning == LV_FONT_KERNING_NORMAL) {
        uint32_t gid_next = glyph_id_of(fdsc, letter_next);
        if (gid_next != 0) {
            // A 4.4 value times a 12.4 scale has 8 fraction bits; the shift leaves 1/16 pixels,
            // the unit of the advance. For example, -8 (-0.5) times 32 (2.0) is -256, which
            // becomes -16, one pixel less.
            kern = (int32_t)kern_value(fdsc, gid, gid_next) * fdsc->kern_scale >> 4;
        }
    }
    const lv_font_fmt_txt_glyph_dsc_t* gdsc = &fdsc->glyph_dsc[gid];
    // 1/16 pixels, rounded to whole ones.
    int32_t adv_w = std::max((int32_t)gdsc->adv_w + kern, 0);
    // Adding 8 rounds halves up: 100 (6.25 pixels) gives 6, and 104 (6.5 pixels) gives 7.
    dsc_out->adv_w = (uint16_t)((adv_w + 8) >> 4);
    dsc_out->box_w = gdsc->box_w;
    dsc_out->box_h = gdsc->box_h;
    dsc_out->ofs_x = gdsc->ofs_x;
    dsc_out->ofs_y = gdsc->ofs_y;
    dsc_out->format = (lv_font_glyph_format_t)fdsc->bpp;
    dsc_out->gid.index = gid;
    return true;
}

const void* lv_font_get_bitmap_fmt_txt(lv_font_glyph_dsc_t* dsc) {
    const lv_font_fmt_txt_dsc_t* fdsc = (const lv_font_fmt_txt_dsc_t*)dsc->resolved_font->dsc;
    return &fdsc->glyph_bitmap[fdsc->glyph_dsc[dsc->gid.index].bitmap_index];
}
