/*
 * Lays out a container's participating children in one row or one column. lv_flex_apply reads each
 * of them into a temporary FlexItem array in placement order, lets flex_grow size the growing
 * ones, and then turns the space left over into positions with flex_place and flex_cross_offset.
 * The w_layout and h_layout flags on a child record that the layout sized that axis, and they
 * carry over from one pass to the next. The setters store main-part styles, from which a pass
 * reads the flow, grow factors and placements.
 */
#include "platform/toolkit/layouts/flex/lv_flex.h"

#include "platform/toolkit/core/lv_obj_private.h"
#include "platform/toolkit/misc/lv_assert.h"
#include "platform/toolkit/misc/lv_mem.h"

void lv_obj_set_flex_flow(lv_obj_t* obj, lv_flex_flow_t flow) {
    lv_obj_set_style_flex_flow(obj, flow, LV_PART_MAIN);
    lv_obj_set_style_layout(obj, LV_LAYOUT_FLEX, LV_PART_MAIN);
}

void lv_obj_set_flex_align(lv_obj_t* obj, lv_flex_align_t main_place, lv_flex_align_t cross_place,
                           lv_flex_align_t track_cross_place) {
    lv_obj_set_style_flex_main_place(obj, main_place, LV_PART_MAIN);
    lv_obj_set_style_flex_cross_place(obj, cross_place, LV_PART_MAIN);
    lv_obj_set_style_flex_track_place(obj, track_cross_place, LV_PART_MAIN);
}

void lv_obj_set_flex_grow(lv_obj_t* obj, uint8_t grow) {
    lv_obj_set_style_flex_grow(obj, grow, LV_PART_MAIN);
    // The share is worked out while laying out the parent, so the parent is the one marked; a root
    // object has none.
    if (obj->parent) {
        lv_obj_mark_layout_as_dirty(obj->parent);
    }
}

// One child as the flex line sees it: sizes and margins along the main and the cross axis.
typedef struct {
    lv_obj_t* obj;
    // Width in a row, height in a column; for a growing item flex_grow replaces it with the
    // computed share.
    int32_t main_size;
    int32_t cross_size;
    int32_t main_margin_start;
    int32_t main_margin_end;
    int32_t cross_margin_start;
    int32_t cross_margin_end;
    uint8_t grow;
    bool fixed; // a grow child held at its minimum or maximum
} FlexItem;

// Maps width, height and margins onto the two axes, so the later steps need no row or column cases
// of their own. It is called again after a child is resized, to pick up the new sizes, and that
// also clears fixed.
static void flex_item_read(FlexItem* item, lv_obj_t* child, bool row) {
    item->obj = child;
    item->main_size = row ? lv_obj_get_width(child) : lv_obj_get_height(child);
    item->cross_size = row ? lv_obj_get_height(child) : lv_obj_get_width(child);
    int32_t left = lv_obj_get_style_margin_left(child, LV_PART_MAIN);
    int32_t right = lv_obj_get_style_margin_right(child, LV_PART_MAIN);
    int32_t top = lv_obj_get_style_margin_top(child, LV_PART_MAIN);
    int32_t bottom = lv_obj_get_style_margin_bottom(child, LV_PART_MAIN);
    item->main_margin_start = row ? left : top;
    item->main_margin_end = row ? right : bottom;
    item->cross_margin_start = row ? top : left;
    item->cross_margin_end = row ? bottom : right;
    item->grow = lv_obj_get_style_flex_grow(child, LV_PART_MAIN);
    item->fixed = false;
}

// Shares space among the growing items by their factors, holding an item at its minimum or maximum
// size and sharing again without it while one falls outside.
static void flex_grow(FlexItem* items, uint32_t n, int32_t space, bool row, int32_t main_base) {
    bool again = true;
    while (again) {
        again = false;
        uint32_t grow_sum = 0;
        // Each round starts from the whole space again, so every held item is subtracted exactly
        // once per round.
        int32_t free = space;
        for (uint32_t i = 0; i < n; i++) {
            if (items[i].grow == 0) {
                continue;
            }
            if (items[i].fixed) {
                free -= items[i].main_size;
            } else {
                grow_sum += items[i].grow;
            }
        }
        // Held minimums can add up to more than the space. The remaining items are then offered 0
        // and end up at their own limits instead of getting negative sizes.
        if (free < 0) {
            free = 0;
        }
        uint32_t grow_done = 0;
        int32_t given = 0;
        for (uint32_t i = 0; i < n && !again; i++) {
            FlexItem* item = &items[i];
            if (item->grow == 0 || item->fixed) {
                continue;
            }
            // Cumulative shares, so that the sizes add up to the free space exactly.
            grow_done += item->grow;
            // With 100 pixels and three factors of 1, upto runs 33, 66, 100 and the sizes are 33,
            // 33 and 34. The product is taken in 64 bits so that it can't overflow, and grow_sum
            // isn't zero here because this item is part of it.
            int32_t upto = (int32_t)((int64_t)free * grow_done / grow_sum);
            int32_t size = upto - given;
            given = upto;
            int32_t min;
            int32_t max;
            lv_obj_get_size_limits(item->obj, row, main_base, &min, &max);
            if (size < min || size > max) {
                item->main_size = size < min ? min : max;
                item->fixed = true;
                // Ends the inner loop, since the shares were based on space this item won't use.
                // With 100 pixels, two factors of 1 and a maximum of 30 on the first, the first is
                // held at 30 and the next round gives the second 70. Each repeat fixes one more
                // item, so there are at most n + 1 rounds.
                again = true;
            } else {
                item->main_size = size;
            }
        }
    }
}

// Start offset and extra gap of a main-axis placement of n items with free pixels left over.
static void flex_place(lv_flex_align_t place, uint32_t n, int32_t free, int32_t* start, int32_t* extra_gap) {
    *start = 0;
    *extra_gap = 0;
    // A single item has no neighbour to be spaced from, and SPACE_BETWEEN would divide by n - 1 =
    // 0. The comparison relies on the three spacing values being the highest in the enum.
    if (n <= 1 && place >= LV_FLEX_ALIGN_SPACE_EVENLY) {
        place = LV_FLEX_ALIGN_CENTER;
    }
    // A negative free, from children that overflow, gives END and CENTER a negative start, so the
    // line begins before the content area.
    switch (place) {
    case LV_FLEX_ALIGN_END:
        *start = free;
        break;
    case LV_FLEX_ALIGN_CENTER:
        *start = free / 2;
        break;
    // The ends get the same gap as the spaces between: 40 free pixels and 3 items give 40 / 4 = 10
    // everywhere.
    case LV_FLEX_ALIGN_SPACE_EVENLY:
        *extra_gap = free / (int32_t)(n + 1);
        *start = *extra_gap;
        break;
    // The ends get half a gap: 60 free pixels and 3 items give gaps of 20 and a start of 10.
    case LV_FLEX_ALIGN_SPACE_AROUND:
        *extra_gap = free / (int32_t)n;
        *start = *extra_gap / 2;
        break;
    case LV_FLEX_ALIGN_SPACE_BETWEEN:
        *extra_gap = free / (int32_t)(n - 1);
        break;
    default:
        break;
    }
}

// Centring covers the item together with its margins: in a space of 100, a size of 20 with a start
// margin of 10 gives (100 - 20 - 10) / 2 + 10 = 45. Spacing placements have no meaning for one
// item across and act as START.
static int32_t flex_cross_offset(lv_flex_align_t place, const FlexItem* item, int32_t cross_space) {
    switch (place) {
    case LV_FLEX_ALIGN_END:
        return cross_space - item->cross_size - item->cross_margin_end;
    case LV_FLEX_ALIGN_CENTER:
        return (cross_space - item->cross_size - item->cross_margin_start - item->cross_margin_end) / 2 +
               item->cross_margin_start;
    default:
        return item->cross_margin_start;
    }
}

bool lv_flex_apply(lv_obj_t* cont) {
    lv_flex_flow_t flow = lv_obj_get_style_flex_flow(cont, LV_PART_MAIN);
    LV_ASSERT_MSG(!(flow & LV_FLEX_WRAP), "wrapping flex flows are not supported");
    bool row = !(flow & LV_FLEX_COLUMN);
    bool reverse = flow & LV_FLEX_REVERSE;

    uint32_t n = 0;
    for (uint32_t i = 0; i < cont->child_cnt; i++) {
        n += lv_obj_is_layout_positioned(cont->children[i]) ? 1 : 0;
    }
    // Returning here also keeps n - 1 below from wrapping around.
    if (n == 0) {
        return false;
    }
    FlexItem* items = (FlexItem*)lv_malloc_zeroed(n * sizeof(FlexItem));
    uint32_t k = 0;
    for (uint32_t i = 0; i < cont->child_cnt; i++) {
        // Reversing changes only the order of the children; START still packs them from the left
        // or top edge. The filter must match the counting loop above, or k would run past the
        // array.
        lv_obj_t* child = cont->children[reverse ? cont->child_cnt - 1 - i : i];
        if (lv_obj_is_layout_positioned(child)) {
            flex_item_read(&items[k++], child, row);
        }
    }

    bool changed = false;
    int32_t main_space = row ? lv_obj_get_content_width(cont) : lv_obj_get_content_height(cont);
    int32_t cross_space = row ? lv_obj_get_content_height(cont) : lv_obj_get_content_width(cont);
    int32_t gap =
        row ? lv_obj_get_style_pad_column(cont, LV_PART_MAIN) : lv_obj_get_style_pad_row(cont, LV_PART_MAIN);

    // Children that stopped growing take their own size back.
    bool any_grow = false;
    for (uint32_t i = 0; i < n; i++) {
        FlexItem* item = &items[i];
        // A reference, so that clearing it changes the child's own flag.
        bool& by_layout = row ? item->obj->w_layout : item->obj->h_layout;
        if (item->grow == 0 && by_layout) {
            by_layout = false;
            changed |= lv_obj_refr_size(item->obj);
            flex_item_read(item, item->obj, row);
        }
        any_grow |= item->grow > 0;
    }

    // Growing items count only their margins here, because their size comes out of what remains.
    // In 200 pixels with a gap of 10, one child of 50 and one growing child, used is 60 and free
    // is 140.
    int32_t used = gap * (int32_t)(n - 1);
    for (uint32_t i = 0; i < n; i++) {
        used +=
            items[i].main_margin_start + items[i].main_margin_end + (items[i].grow ? 0 : items[i].main_size);
    }
    int32_t free = main_space - used;
    if (any_grow) {
        flex_grow(items, n, free, row, main_space);
        for (uint32_t i = 0; i < n; i++) {
            FlexItem* item = &items[i];
            if (item->grow == 0) {
                continue;
            }
            // What stays in free is what the growing items couldn't take, for example because of
            // their maximums, and flex_place distributes just that.
            free -= item->main_size;
            if (row) {
                // Remembered on the child so that a later pass gives it back its own size once its
                // grow factor drops to 0.
                item->obj->w_layout = true;
                changed |= lv_obj_set_layout_size(item->obj, item->main_size, lv_obj_get_height(item->obj));
            } else {
                item->obj->h_layout = true;
                changed |= lv_obj_set_layout_size(item->obj, lv_obj_get_width(item->obj), item->main_size);
            }
            // Placement below works from the size the object has now, on both axes, not from the
            // share it was offered.
            flex_item_read(item, item->obj, row);
        }
    }

    int32_t start;
    int32_t extra_gap;
    flex_place(lv_obj_get_style_flex_main_place(cont, LV_PART_MAIN), n, free, &start, &extra_gap);
    lv_flex_align_t cross_place = lv_obj_get_style_flex_cross_place(cont, LV_PART_MAIN);
    // Absolute coordinates of the content corner; subtracting the scroll offset makes the children
    // move with the scrolled content.
    int32_t main_origin =
        row ? cont->coords.x1 + lv_obj_get_style_pad_left(cont, LV_PART_MAIN) - cont->scroll_x
            : cont->coords.y1 + lv_obj_get_style_pad_top(cont, LV_PART_MAIN) - cont->scroll_y;
    int32_t cross_origin =
        row ? cont->coords.y1 + lv_obj_get_style_pad_top(cont, LV_PART_MAIN) - cont->scroll_y
            : cont->coords.x1 + lv_obj_get_style_pad_left(cont, LV_PART_MAIN) - cont->scroll_x;
    int32_t pos = start;
    for (uint32_t i = 0; i < n; i++) {
        const FlexItem* item = &items[i];
        int32_t main_at = main_origin + pos + item->main_margin_start;
        int32_t cross_at = cross_origin + flex_cross_offset(cross_place, item, cross_space);
        // The move takes x before y, so a column swaps the two axes back.
        changed |= row ? lv_obj_move_to_abs(item->obj, main_at, cross_at)
                       : lv_obj_move_to_abs(item->obj, cross_at, main_at);
        pos += item->main_margin_start + item->main_size + item->main_margin_end + gap + extra_gap;
    }
    lv_free(items);
    return changed;
}
