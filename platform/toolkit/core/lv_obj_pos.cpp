/*
 * Works out where objects lie and how large they are. The setters write styles, and absolute
 * coordinates are derived from those styles later, when lv_obj_update_layout finds the screen
 * marked as dirty and runs passes over its tree until nothing changes. A pass sizes and places an
 * object, descends into its children, then applies its layout and refits it if it sizes to
 * content. The getters read the coordinates as they stand without running a layout. Size changes
 * and moves invalidate the old and the new area so that both are redrawn.
 */
#include "platform/toolkit/core/lv_obj_pos.h"

#include "platform/toolkit/core/lv_obj_private.h"
#include "platform/toolkit/display/lv_display_private.h"
#include "platform/toolkit/lv_conf.h"
#include "platform/toolkit/misc/lv_assert.h"

// One guard for every screen: an event handler that asks for a layout update during a pass returns
// at once instead of starting a nested one, and sees coordinates that may not be final.
static bool layout_updating;

int32_t lv_obj_resolve_pct(int32_t value, int32_t base) {
    // Integer division drops the fraction: 33 percent of 240 is 7920 / 100 = 79. A plain pixel
    // value passes through unchanged.
    return LV_COORD_IS_PCT(value) ? base * LV_COORD_GET_PCT(value) / 100 : value;
}

// Stores the position as styles; the coordinates follow when refr_pos reads them in a layout pass.
void lv_obj_set_pos(lv_obj_t* obj, int32_t x, int32_t y) {
    lv_obj_set_x(obj, x);
    lv_obj_set_y(obj, y);
}

void lv_obj_set_x(lv_obj_t* obj, int32_t x) {
    lv_obj_set_style_x(obj, x, LV_PART_MAIN);
}

void lv_obj_set_y(lv_obj_t* obj, int32_t y) {
    lv_obj_set_style_y(obj, y, LV_PART_MAIN);
}

// Stores the size as styles, which resolve_size turns into pixels within the limits during a
// layout pass.
void lv_obj_set_size(lv_obj_t* obj, int32_t w, int32_t h) {
    lv_obj_set_width(obj, w);
    lv_obj_set_height(obj, h);
}

void lv_obj_set_width(lv_obj_t* obj, int32_t w) {
    lv_obj_set_style_width(obj, w, LV_PART_MAIN);
}

void lv_obj_set_height(lv_obj_t* obj, int32_t h) {
    lv_obj_set_style_height(obj, h, LV_PART_MAIN);
}

void lv_obj_set_layout(lv_obj_t* obj, lv_layout_t layout) {
    lv_obj_set_style_layout(obj, layout, LV_PART_MAIN);
}

void lv_obj_set_align(lv_obj_t* obj, lv_align_t align) {
    // The stored style is read by align_inside, which knows no outside alignments and would put
    // such an object at the top left.
    LV_ASSERT_MSG(align <= LV_ALIGN_CENTER, "outside alignments need a base: lv_obj_align_to");
    lv_obj_set_style_align(obj, align, LV_PART_MAIN);
}

// The offsets become the position styles, which refr_pos adds to the alignment: an object 40 wide
// centred in 100 with x_ofs 5 lands at 50 - 20 + 5 = 35.
void lv_obj_align(lv_obj_t* obj, lv_align_t align, int32_t x_ofs, int32_t y_ofs) {
    lv_obj_set_align(obj, align);
    lv_obj_set_pos(obj, x_ofs, y_ofs);
}

void lv_obj_center(lv_obj_t* obj) {
    lv_obj_align(obj, LV_ALIGN_CENTER, 0, 0);
}

// Offset of an object of size (w, h) aligned inside a (bw, bh) box.
static lv_point_t align_inside(lv_align_t align, int32_t w, int32_t h, int32_t bw, int32_t bh) {
    // The zero start serves the top-left and default alignments. Middle positions halve box and
    // object separately, so 51 in 100 gives 50 - 25 = 25, not 24. An object larger than the box
    // gets a negative offset: 120 in 100 starts at -10.
    lv_point_t p = {0, 0};
    switch (align) {
    case LV_ALIGN_TOP_MID:
        p.x = bw / 2 - w / 2;
        break;
    case LV_ALIGN_TOP_RIGHT:
        p.x = bw - w;
        break;
    case LV_ALIGN_BOTTOM_LEFT:
        p.y = bh - h;
        break;
    case LV_ALIGN_BOTTOM_MID:
        p.x = bw / 2 - w / 2;
        p.y = bh - h;
        break;
    case LV_ALIGN_BOTTOM_RIGHT:
        p.x = bw - w;
        p.y = bh - h;
        break;
    case LV_ALIGN_LEFT_MID:
        p.y = bh / 2 - h / 2;
        break;
    case LV_ALIGN_RIGHT_MID:
        p.x = bw - w;
        p.y = bh / 2 - h / 2;
        break;
    case LV_ALIGN_CENTER:
        p.x = bw / 2 - w / 2;
        p.y = bh / 2 - h / 2;
        break;
    default:
        break;
    }
    return p;
}

// Offset of an object of size (w, h) placed outside a (bw, bh) box.
static lv_point_t align_outside(lv_align_t align, int32_t w, int32_t h, int32_t bw, int32_t bh) {
    // Offsets count from the box's top-left corner. An object 20 high above a box that starts at
    // row 50 gets -20 and fills rows 30 to 49; below the box, an offset of bh is the first row
    // past it.
    lv_point_t p = {0, 0};
    switch (align) {
    case LV_ALIGN_OUT_TOP_LEFT:
        p.y = -h;
        break;
    case LV_ALIGN_OUT_TOP_MID:
        p.x = bw / 2 - w / 2;
        p.y = -h;
        break;
    case LV_ALIGN_OUT_TOP_RIGHT:
        p.x = bw - w;
        p.y = -h;
        break;
    case LV_ALIGN_OUT_BOTTOM_LEFT:
        p.y = bh;
        break;
    case LV_ALIGN_OUT_BOTTOM_MID:
        p.x = bw / 2 - w / 2;
        p.y = bh;
        break;
    case LV_ALIGN_OUT_BOTTOM_RIGHT:
        p.x = bw - w;
        p.y = bh;
        break;
    case LV_ALIGN_OUT_LEFT_TOP:
        p.x = -w;
        break;
    case LV_ALIGN_OUT_LEFT_MID:
        p.x = -w;
        p.y = bh / 2 - h / 2;
        break;
    case LV_ALIGN_OUT_LEFT_BOTTOM:
        p.x = -w;
        p.y = bh - h;
        break;
    case LV_ALIGN_OUT_RIGHT_TOP:
        p.x = bw;
        break;
    case LV_ALIGN_OUT_RIGHT_MID:
        p.x = bw;
        p.y = bh / 2 - h / 2;
        break;
    case LV_ALIGN_OUT_RIGHT_BOTTOM:
        p.x = bw;
        p.y = bh - h;
        break;
    default:
        // Inside alignments are accepted too, so lv_obj_align_to can take either kind.
        return align_inside(align, w, h, bw, bh);
    }
    return p;
}

// Where a child's position (0, 0) lies: the parent's content corner, moved by the parent's scrolling
// unless the child floats.
static lv_point_t child_origin(const lv_obj_t* parent, const lv_obj_t* child) {
    // With the parent at x1 = 10, a left pad of 5 and scroll_x = 20, the origin is -5; for a
    // floating child it is 15.
    lv_point_t o;
    o.x = parent->coords.x1 + lv_obj_get_style_pad_left(parent, LV_PART_MAIN);
    o.y = parent->coords.y1 + lv_obj_get_style_pad_top(parent, LV_PART_MAIN);
    if (!(child->flags & LV_OBJ_FLAG_FLOATING)) {
        o.x -= parent->scroll_x;
        o.y -= parent->scroll_y;
    }
    return o;
}

// Aligns once: the result is stored as a fixed position, so the object does not follow if base
// moves later. A null base means the parent.
void lv_obj_align_to(lv_obj_t* obj, const lv_obj_t* base, lv_align_t align, int32_t x_ofs, int32_t y_ofs) {
    LV_ASSERT_NULL(obj);
    LV_ASSERT_NULL(obj->parent);
    // The sizes and coordinates used below must be current, so a pending layout runs first.
    lv_obj_update_layout(obj);
    if (base == nullptr) {
        base = obj->parent;
    }
    lv_point_t p = align_outside(align, lv_obj_get_width(obj), lv_obj_get_height(obj), lv_obj_get_width(base),
                                 lv_obj_get_height(base));
    lv_point_t origin = child_origin(obj->parent, obj);
    // Turns the absolute target into a position relative to the child origin, which refr_pos adds
    // back. With base at 100, an alignment offset of 30, x_ofs 5 and an origin of 15, x is 120,
    // and 15 + 120 gives 135 again.
    int32_t x = base->coords.x1 + p.x + x_ofs - origin.x;
    int32_t y = base->coords.y1 + p.y + y_ofs - origin.y;
    // Any other alignment left in the styles would be added on top of the position computed here.
    lv_obj_set_style_align(obj, LV_ALIGN_TOP_LEFT, LV_PART_MAIN);
    lv_obj_set_pos(obj, x, y);
}

void lv_obj_get_coords(const lv_obj_t* obj, lv_area_t* coords) {
    LV_ASSERT_NULL(obj);
    *coords = obj->coords;
}

// Measured from the child origin, so the alignment offset is included: an object 40 wide centred
// in 100 with an x style of 0 reports 30. A screen has no parent and reports its absolute
// coordinate.
int32_t lv_obj_get_x(const lv_obj_t* obj) {
    LV_ASSERT_NULL(obj);
    return obj->parent ? obj->coords.x1 - child_origin(obj->parent, obj).x : obj->coords.x1;
}

int32_t lv_obj_get_y(const lv_obj_t* obj) {
    LV_ASSERT_NULL(obj);
    return obj->parent ? obj->coords.y1 - child_origin(obj->parent, obj).y : obj->coords.y1;
}

int32_t lv_obj_get_width(const lv_obj_t* obj) {
    LV_ASSERT_NULL(obj);
    return lv_area_get_width(&obj->coords);
}

int32_t lv_obj_get_height(const lv_obj_t* obj) {
    LV_ASSERT_NULL(obj);
    return lv_area_get_height(&obj->coords);
}

int32_t lv_obj_get_content_width(const lv_obj_t* obj) {
    // Goes negative when the padding exceeds the width: 10 wide with pads of 8 and 8 gives -6.
    // resolve_size raises negative results to 0.
    return lv_obj_get_width(obj) - lv_obj_get_style_pad_left(obj, LV_PART_MAIN) -
           lv_obj_get_style_pad_right(obj, LV_PART_MAIN);
}

int32_t lv_obj_get_content_height(const lv_obj_t* obj) {
    return lv_obj_get_height(obj) - lv_obj_get_style_pad_top(obj, LV_PART_MAIN) -
           lv_obj_get_style_pad_bottom(obj, LV_PART_MAIN);
}

void lv_obj_get_content_coords(const lv_obj_t* obj, lv_area_t* area) {
    LV_ASSERT_NULL(obj);
    *area = obj->coords;
    area->x1 += lv_obj_get_style_pad_left(obj, LV_PART_MAIN);
    area->x2 -= lv_obj_get_style_pad_right(obj, LV_PART_MAIN);
    area->y1 += lv_obj_get_style_pad_top(obj, LV_PART_MAIN);
    area->y2 -= lv_obj_get_style_pad_bottom(obj, LV_PART_MAIN);
}

bool lv_obj_is_layout_positioned(const lv_obj_t* obj) {
    LV_ASSERT_NULL(obj);
    // A screen has no parent to place it, and a parent without a layout leaves its children to
    // their own positions.
    if (obj->parent == nullptr || lv_obj_get_style_layout(obj->parent, LV_PART_MAIN) == LV_LAYOUT_NONE) {
        return false;
    }
    return !(obj->flags & (LV_OBJ_FLAG_HIDDEN | LV_OBJ_FLAG_IGNORE_LAYOUT | LV_OBJ_FLAG_FLOATING));
}

void lv_obj_mark_layout_as_dirty(lv_obj_t* obj) {
    LV_ASSERT_NULL(obj);
    // Two flags with different uses: this one makes layout_pass send LV_EVENT_LAYOUT_CHANGED even
    // if the layout moved nothing, while the screen's flag is what lets lv_obj_update_layout run
    // at all.
    obj->layout_inv = true;
    lv_obj_get_screen(obj)->scr_layout_inv = true;
}

// For use when an object's own content has changed. No size is stored here; the next pass asks for
// it through an event.
void lv_obj_refresh_self_size(lv_obj_t* obj) {
    lv_obj_mark_layout_as_dirty(obj);
    if (obj->parent) {
        lv_obj_mark_layout_as_dirty(obj->parent);
    }
}

static int32_t self_size(lv_obj_t* obj, bool width) {
    // Handlers raise this point through the event parameter, so an object whose handlers leave it
    // alone has a self size of 0. It lives on this stack frame, so a handler must not keep the
    // pointer.
    lv_point_t size = {0, 0};
    lv_obj_send_event(obj, LV_EVENT_GET_SELF_SIZE, &size);
    return width ? size.x : size.y;
}

int32_t lv_obj_get_self_width(lv_obj_t* obj) {
    LV_ASSERT_NULL(obj);
    return self_size(obj, true);
}

int32_t lv_obj_get_self_height(lv_obj_t* obj) {
    LV_ASSERT_NULL(obj);
    return self_size(obj, false);
}

// How far the children reach into the content area along one axis, margins included. Children that
// size by percentage follow this object, so they do not count.
static int32_t children_extent(const lv_obj_t* obj, bool width) {
    // Scrolling has shifted the children by the same amount, so subtracting it here keeps the
    // extent independent of the scroll position.
    int32_t content_start =
        width ? obj->coords.x1 + lv_obj_get_style_pad_left(obj, LV_PART_MAIN) - obj->scroll_x
              : obj->coords.y1 + lv_obj_get_style_pad_top(obj, LV_PART_MAIN) - obj->scroll_y;
    int32_t extent = 0;
    for (uint32_t i = 0; i < obj->child_cnt; i++) {
        const lv_obj_t* child = obj->children[i];
        if (child->flags & (LV_OBJ_FLAG_HIDDEN | LV_OBJ_FLAG_FLOATING)) {
            continue;
        }
        bool layout_positioned = lv_obj_is_layout_positioned(child);
        int32_t size_style = width ? lv_obj_get_style_width(child, LV_PART_MAIN)
                                   : lv_obj_get_style_height(child, LV_PART_MAIN);
        // A size set by a layout is a real pixel size, so such a child counts even if its style is
        // a percentage.
        bool size_by_layout = width ? child->w_layout : child->h_layout;
        if (LV_COORD_IS_PCT(size_style) && !size_by_layout) {
            continue;
        }
        int32_t margin_start = width ? lv_obj_get_style_margin_left(child, LV_PART_MAIN)
                                     : lv_obj_get_style_margin_top(child, LV_PART_MAIN);
        int32_t margin_end = width ? lv_obj_get_style_margin_right(child, LV_PART_MAIN)
                                   : lv_obj_get_style_margin_bottom(child, LV_PART_MAIN);
        int32_t size = width ? lv_obj_get_width(child) : lv_obj_get_height(child);
        // The end coordinate is inclusive, hence the + 1: content from 10, a child ending at 59
        // and a margin of 4 give 54.
        int32_t end = (width ? child->coords.x2 : child->coords.y2) - content_start + 1 + margin_end;
        lv_align_t align = lv_obj_get_style_align(child, LV_PART_MAIN);
        // These alignments fix the child's distance from the near edge. The end of any other child
        // moves with this object's size, and measuring by it would feed the present size back into
        // the result.
        bool from_start = width ? (align == LV_ALIGN_DEFAULT || align == LV_ALIGN_TOP_LEFT ||
                                   align == LV_ALIGN_LEFT_MID || align == LV_ALIGN_BOTTOM_LEFT)
                                : (align == LV_ALIGN_DEFAULT || align == LV_ALIGN_TOP_LEFT ||
                                   align == LV_ALIGN_TOP_MID || align == LV_ALIGN_TOP_RIGHT);
        // An object aligned to the middle or the far side needs the room of its size only.
        int32_t reach = layout_positioned || from_start ? end : size + margin_start + margin_end;
        if (reach > extent) {
            extent = reach;
        }
    }
    return extent;
}

static int32_t content_size(lv_obj_t* obj, bool width) {
    int32_t own = self_size(obj, width);
    int32_t children = children_extent(obj, width);
    int32_t pads =
        width ? lv_obj_get_style_pad_left(obj, LV_PART_MAIN) + lv_obj_get_style_pad_right(obj, LV_PART_MAIN)
              : lv_obj_get_style_pad_top(obj, LV_PART_MAIN) + lv_obj_get_style_pad_bottom(obj, LV_PART_MAIN);
    // The larger of the two needs wins, they are not added: own 30, children 54 and pads of 5 and
    // 5 give 64.
    return (own > children ? own : children) + pads;
}

void lv_obj_get_size_limits(const lv_obj_t* obj, bool width, int32_t base, int32_t* min, int32_t* max) {
    *min = lv_obj_resolve_pct(width ? lv_obj_get_style_min_width(obj, LV_PART_MAIN)
                                    : lv_obj_get_style_min_height(obj, LV_PART_MAIN),
                              base);
    *max = lv_obj_resolve_pct(width ? lv_obj_get_style_max_width(obj, LV_PART_MAIN)
                                    : lv_obj_get_style_max_height(obj, LV_PART_MAIN),
                              base);
}

// Needs a parent, since percentages refer to its content area; lv_obj_refr_size turns screens away
// before calling this.
static int32_t resolve_size(lv_obj_t* obj, bool width) {
    const lv_obj_t* parent = obj->parent;
    int32_t base = width ? lv_obj_get_content_width(parent) : lv_obj_get_content_height(parent);
    int32_t size;
    if (width ? obj->w_layout : obj->h_layout) {
        // The parent's layout chose this size, so the styles are not consulted and only the limits
        // below still apply.
        size = width ? lv_obj_get_width(obj) : lv_obj_get_height(obj);
    } else {
        int32_t style =
            width ? lv_obj_get_style_width(obj, LV_PART_MAIN) : lv_obj_get_style_height(obj, LV_PART_MAIN);
        size = style == LV_SIZE_CONTENT ? content_size(obj, width) : lv_obj_resolve_pct(style, base);
    }
    int32_t min;
    int32_t max;
    lv_obj_get_size_limits(obj, width, base, &min, &max);
    if (size > max) {
        size = max;
    }
    // Checked after the maximum, so the minimum wins when the two conflict: 50 with max 40 and min
    // 60 becomes 40, then 60.
    if (size < min) {
        size = min;
    }
    return size < 0 ? 0 : size;
}

// Keeps the top-left corner and moves the far edges. An unchanged size returns early without a
// redraw or an event, which lets repeated passes settle.
bool lv_obj_set_layout_size(lv_obj_t* obj, int32_t w, int32_t h) {
    if (w == lv_obj_get_width(obj) && h == lv_obj_get_height(obj)) {
        return false;
    }
    lv_area_t old = obj->coords;
    // Marks the area about to be left, while the coordinates still describe it; the second call
    // marks the new one.
    lv_obj_invalidate(obj);
    obj->coords.x2 = obj->coords.x1 + w - 1;
    obj->coords.y2 = obj->coords.y1 + h - 1;
    lv_obj_invalidate(obj);
    // Handlers receive the previous area, which is a local and valid during the event only.
    lv_obj_send_event(obj, LV_EVENT_SIZE_CHANGED, &old);
    return true;
}

bool lv_obj_refr_size(lv_obj_t* obj) {
    if (obj->parent == nullptr) {
        return false; // screens take the display's size
    }
    // Both axes are resolved before either coordinate changes, so a height that depends on the new
    // width settles in a later pass.
    return lv_obj_set_layout_size(obj, resolve_size(obj, true), resolve_size(obj, false));
}

// Children hold absolute coordinates, so the whole subtree has to shift with its root.
static void move_tree(lv_obj_t* obj, int32_t dx, int32_t dy) {
    lv_area_move(&obj->coords, dx, dy);
    for (uint32_t i = 0; i < obj->child_cnt; i++) {
        move_tree(obj->children[i], dx, dy);
    }
}

void lv_obj_move_by(lv_obj_t* obj, int32_t dx, int32_t dy) {
    LV_ASSERT_NULL(obj);
    if (dx == 0 && dy == 0) {
        return;
    }
    // Invalidating the root before and after the move is enough for the subtree, because children
    // are drawn inside it.
    lv_obj_invalidate(obj);
    move_tree(obj, dx, dy);
    lv_obj_invalidate(obj);
}

bool lv_obj_move_to_abs(lv_obj_t* obj, int32_t x, int32_t y) {
    int32_t dx = x - obj->coords.x1;
    int32_t dy = y - obj->coords.y1;
    lv_obj_move_by(obj, dx, dy);
    return dx != 0 || dy != 0;
}

static bool refr_pos(lv_obj_t* obj) {
    const lv_obj_t* parent = obj->parent;
    // A child placed by its parent's layout must be left alone, or this function and the layout
    // would move it back and forth on each pass.
    if (parent == nullptr || lv_obj_is_layout_positioned(obj)) {
        return false;
    }
    // Percentages refer to the parent's content area and add to the alignment: with 200 available,
    // 10 percent on a right-aligned object 50 wide gives 20 + 150 = 170 from the origin.
    int32_t x = lv_obj_resolve_pct(lv_obj_get_style_x(obj, LV_PART_MAIN), lv_obj_get_content_width(parent));
    int32_t y = lv_obj_resolve_pct(lv_obj_get_style_y(obj, LV_PART_MAIN), lv_obj_get_content_height(parent));
    lv_point_t p =
        align_inside(lv_obj_get_style_align(obj, LV_PART_MAIN), lv_obj_get_width(obj), lv_obj_get_height(obj),
                     lv_obj_get_content_width(parent), lv_obj_get_content_height(parent));
    lv_point_t origin = child_origin(parent, obj);
    return lv_obj_move_to_abs(obj, origin.x + p.x + x, origin.y + p.y + y);
}

static bool is_content_sized(const lv_obj_t* obj) {
    return lv_obj_get_style_width(obj, LV_PART_MAIN) == LV_SIZE_CONTENT ||
           lv_obj_get_style_height(obj, LV_PART_MAIN) == LV_SIZE_CONTENT;
}

// One pass over the subtree: the object's size and place, its children, then its layout and, when it
// sizes to content, its size again. True when anything moved or changed size.
static bool layout_pass(lv_obj_t* obj) {
    bool was_invalid = obj->layout_inv;
    // Cleared before any work, so that a handler marking the object during the pass leaves the
    // mark for the next one.
    obj->layout_inv = false;
    bool changed = lv_obj_refr_size(obj);
    // Follows the sizing because alignment uses the object's own size; the children follow both,
    // as they depend on this object's size and corner.
    changed |= refr_pos(obj);
    for (uint32_t i = 0; i < obj->child_cnt; i++) {
        // The |= operator does not short-circuit, so each child is visited even after a change was
        // found.
        changed |= layout_pass(obj->children[i]);
    }
    if (lv_obj_get_style_layout(obj, LV_PART_MAIN) != LV_LAYOUT_NONE) {
        // The layout runs once the children have been through their own pass, so it can work with
        // their sizes.
        bool placed = lv_layout_apply(obj);
        changed |= placed;
        if (placed || was_invalid) {
            lv_obj_send_event(obj, LV_EVENT_LAYOUT_CHANGED, nullptr);
        }
    } else {
        for (uint32_t i = 0; i < obj->child_cnt; i++) {
            lv_obj_t* child = obj->children[i];
            if (child->w_layout || child->h_layout) {
                child->w_layout = false; // the layout that sized it is gone
                child->h_layout = false;
                // Forces another pass, in which resolve_size goes back to the child's styles.
                changed = true;
            }
        }
    }
    // The first sizing used the children's old coordinates; now that they are placed, the fit is
    // taken again. The position is refreshed too, since an alignment offset depends on the size.
    if (is_content_sized(obj) && lv_obj_refr_size(obj)) {
        changed = true;
        refr_pos(obj);
    }
    return changed;
}

// Lays out the whole screen that obj belongs to, not just obj, and returns at once if nothing on
// it is marked.
void lv_obj_update_layout(const lv_obj_t* obj) {
    LV_ASSERT_NULL(obj);
    lv_obj_t* scr = lv_obj_get_screen(obj);
    if (layout_updating || !scr->scr_layout_inv) {
        return;
    }
    layout_updating = true;
    for (uint32_t pass = 0; pass < LV_LAYOUT_MAX_PASSES; pass++) {
        // Cleared before the pass, so finding it set afterwards means that something was marked
        // while the pass ran.
        scr->scr_layout_inv = false;
        bool changed = layout_pass(scr);
        // A pass that changed something needs another to confirm it, because earlier objects may
        // depend on later ones.
        if (!changed && !scr->scr_layout_inv) {
            break;
        }
        if (pass + 1 == LV_LAYOUT_MAX_PASSES) {
            LV_LOG_WARN("layout does not settle");
        }
    }
    // Dropped even when the passes ran out, or each later call would repeat them all on the same
    // unsettled tree.
    scr->scr_layout_inv = false;
    layout_updating = false;
}

// Besides the active screen, the display's bottom, top and system layers count as shown; a screen
// without a display does not.
static bool screen_is_shown(const lv_obj_t* scr) {
    const lv_display_t* disp = scr->display;
    return disp && (scr == disp->act_scr || scr == disp->bottom_layer || scr == disp->top_layer ||
                    scr == disp->sys_layer);
}

void lv_obj_invalidate_area(const lv_obj_t* obj, const lv_area_t* area) {
    LV_ASSERT_NULL(obj);
    // Narrowed by each ancestor in turn: columns 90 to 130 under a parent covering 0 to 99 leave
    // 90 to 99. The object's own coordinates do not clip it, as an outline lies outside them.
    lv_area_t visible = *area;
    if (obj->flags & LV_OBJ_FLAG_HIDDEN) {
        return;
    }
    // Children are drawn inside their ancestors only.
    for (const lv_obj_t* up = obj->parent; up; up = up->parent) {
        if ((up->flags & LV_OBJ_FLAG_HIDDEN) || !lv_area_intersect(&visible, &visible, &up->coords)) {
            return;
        }
        // The last ancestor is the screen, and changes on one that is not shown need no redraw.
        if (up->parent == nullptr && !screen_is_shown(up)) {
            return;
        }
    }
    // The loop above does not run for a screen itself, so it is checked here.
    if (obj->parent == nullptr && !screen_is_shown(obj)) {
        return;
    }
    lv_display_invalidate_area(lv_obj_get_display(obj), &visible);
}

void lv_obj_invalidate(const lv_obj_t* obj) {
    LV_ASSERT_NULL(obj);
    lv_area_t area = obj->coords;
    // The outline belongs to the drawn area: 2 wide with a pad of 3 grows it by 5 pixels on each
    // side, and leaving it out would keep stale edges on the display.
    int32_t ext = lv_obj_get_ext_draw_size((lv_obj_t*)obj);
    lv_area_increase(&area, ext, ext);
    lv_obj_invalidate_area(obj, &area);
}
