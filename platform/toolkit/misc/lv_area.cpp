/*
 * Arithmetic on rectangles whose right and bottom edges belong to them: x from 0 to 9 is 10 wide,
 * and x2 below x1 means empty. Overlap tests go through lv_area_intersect, and the point and
 * containment tests share one check for rounded corners.
 */
#include "platform/toolkit/misc/lv_area.h"

#include <algorithm>

void lv_area_set(lv_area_t* area, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    area->x1 = x1;
    area->y1 = y1;
    area->x2 = x2;
    area->y2 = y2;
}

void lv_area_copy(lv_area_t* dest, const lv_area_t* src) {
    *dest = *src;
}

int32_t lv_area_get_width(const lv_area_t* area) {
    return area->x2 - area->x1 + 1;
}

int32_t lv_area_get_height(const lv_area_t* area) {
    return area->y2 - area->y1 + 1;
}

void lv_area_set_width(lv_area_t* area, int32_t w) {
    // A width of 0 puts x2 one left of x1, the empty form.
    area->x2 = area->x1 + w - 1;
}

void lv_area_set_height(lv_area_t* area, int32_t h) {
    area->y2 = area->y1 + h - 1;
}

uint32_t lv_area_get_size(const lv_area_t* area) {
    int32_t w = lv_area_get_width(area);
    int32_t h = lv_area_get_height(area);
    // Both sides are tested because two negative ones would multiply to a positive size.
    return w > 0 && h > 0 ? (uint32_t)w * (uint32_t)h : 0;
}

void lv_area_move(lv_area_t* area, int32_t x_ofs, int32_t y_ofs) {
    area->x1 += x_ofs;
    area->x2 += x_ofs;
    area->y1 += y_ofs;
    area->y2 += y_ofs;
}

// The extra goes on each side, so the width grows by twice w_extra; negative values shrink the
// area.
void lv_area_increase(lv_area_t* area, int32_t w_extra, int32_t h_extra) {
    area->x1 -= w_extra;
    area->x2 += w_extra;
    area->y1 -= h_extra;
    area->y2 += h_extra;
}

bool lv_area_intersect(lv_area_t* res, const lv_area_t* a1, const lv_area_t* a2) {
    // Built in a local first, so res may be the same area as a1 or a2.
    lv_area_t common = {std::max(a1->x1, a2->x1), std::max(a1->y1, a2->y1), std::min(a1->x2, a2->x2),
                        std::min(a1->y2, a2->y2)};
    *res = common;
    // Sharing one pixel column counts: 0..9 and 9..20 meet in 9..9. Without overlap res is still
    // written, with an end before its start.
    return common.x1 <= common.x2 && common.y1 <= common.y2;
}

// Gives the bounding box, which also covers any gap between the two areas.
void lv_area_join(lv_area_t* res, const lv_area_t* a1, const lv_area_t* a2) {
    lv_area_t joined = {std::min(a1->x1, a2->x1), std::min(a1->y1, a2->y1), std::max(a1->x2, a2->x2),
                        std::max(a1->y2, a2->y2)};
    *res = joined;
}

// Whether (x, y) lies outside the rounding of the corner nearest to it.
static bool point_outside_corner(const lv_area_t* area, int32_t x, int32_t y, int32_t radius) {
    // A radius beyond half the shorter side is cut to that half, so opposite roundings don't
    // cross.
    int32_t max_radius = std::min(lv_area_get_width(area), lv_area_get_height(area)) / 2;
    radius = std::min(radius, max_radius);
    if (radius <= 0) {
        return false;
    }
    // Distance into the corner square, measured from the circle's centre.
    int32_t dx = 0;
    int32_t dy = 0;
    if (x < area->x1 + radius) {
        dx = area->x1 + radius - x;
    } else if (x > area->x2 - radius) {
        dx = x - (area->x2 - radius);
    }
    if (y < area->y1 + radius) {
        dy = area->y1 + radius - y;
    } else if (y > area->y2 - radius) {
        dy = y - (area->y2 - radius);
    }
    // Level with a straight edge, nothing is cut off.
    if (dx == 0 || dy == 0) {
        return false;
    }
    // Squares avoid a root. For 0..99 with radius 10, point (0, 0) gives 200 > 100 and is outside,
    // while (3, 3) gives 98 and is inside.
    return dx * dx + dy * dy > radius * radius;
}

bool lv_area_is_point_on(const lv_area_t* area, const lv_point_t* point, int32_t radius) {
    if (point->x < area->x1 || point->x > area->x2 || point->y < area->y1 || point->y > area->y2) {
        return false;
    }
    return !point_outside_corner(area, point->x, point->y, radius);
}

bool lv_area_is_on(const lv_area_t* a1, const lv_area_t* a2) {
    lv_area_t common;
    return lv_area_intersect(&common, a1, a2);
}

bool lv_area_is_in(const lv_area_t* ain, const lv_area_t* aholder, int32_t radius) {
    if (ain->x1 < aholder->x1 || ain->y1 < aholder->y1 || ain->x2 > aholder->x2 || ain->y2 > aholder->y2) {
        return false;
    }
    // A rounded rectangle is convex, so when the four corners lie inside it the whole area does.
    const lv_point_t corners[] = {
        {ain->x1, ain->y1}, {ain->x2, ain->y1}, {ain->x1, ain->y2}, {ain->x2, ain->y2}};
    for (const lv_point_t& corner : corners) {
        if (point_outside_corner(aholder, corner.x, corner.y, radius)) {
            return false;
        }
    }
    return true;
}
