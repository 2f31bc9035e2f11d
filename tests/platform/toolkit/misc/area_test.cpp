/*
 * Checks the toolkit's area arithmetic and its coordinate encodings, mostly with small tables of
 * cases. Both corners of an area belong to it, so {0, 0, 9, 9} is 10 pixels wide and high, and the
 * expected numbers follow from that. The tests share no state.
 */
#include "platform/toolkit/misc/lv_area.h"

#include <gtest/gtest.h>

namespace {

TEST(Area, IntersectAndJoin) {
    struct Case {
        lv_area_t a;
        lv_area_t b;
        bool overlap;
        lv_area_t common;
    };
    const Case cases[] = {
        {{0, 0, 9, 9}, {5, 5, 14, 14}, true, {5, 5, 9, 9}},
        {{0, 0, 9, 9}, {9, 9, 9, 9}, true, {9, 9, 9, 9}}, // corners are inside: one shared pixel
        {{0, 0, 9, 9}, {10, 0, 19, 9}, false, {}},        // touching edges share nothing
        {{-5, -5, -1, -1}, {-3, -10, 3, -2}, true, {-3, -5, -1, -2}},
    };
    for (const Case& c : cases) {
        lv_area_t common;
        EXPECT_EQ(lv_area_intersect(&common, &c.a, &c.b), c.overlap);
        EXPECT_EQ(lv_area_is_on(&c.a, &c.b), c.overlap);
        // Without an overlap the contents of common are left unchecked.
        if (c.overlap) {
            EXPECT_EQ(common.x1, c.common.x1);
            EXPECT_EQ(common.y1, c.common.y1);
            EXPECT_EQ(common.x2, c.common.x2);
            EXPECT_EQ(common.y2, c.common.y2);
        }
    }
    lv_area_t joined;
    const lv_area_t a = {0, 5, 3, 6};
    const lv_area_t b = {2, 0, 8, 1};
    lv_area_join(&joined, &a, &b);
    // The join spans x 0 to 8 and y 0 to 6, covering the gap between the two areas as well.
    EXPECT_EQ(lv_area_get_width(&joined), 9);
    EXPECT_EQ(lv_area_get_height(&joined), 7);
    // x2 is one less than x1, which makes the width 0 and so the size 0, although the height is 5.
    const lv_area_t inverted = {5, 5, 4, 9};
    EXPECT_EQ(lv_area_get_size(&inverted), 0u);
    EXPECT_EQ(lv_area_get_size(&a), 8u);
}

// Rounded corners: the corner pixel of a square is not on a rounded one; a point on a straight edge is.
TEST(Area, RoundedContainment) {
    const lv_area_t holder = {0, 0, 19, 9};
    struct Case {
        lv_point_t point;
        int32_t radius;
        bool on;
    };
    // With radius 4 the corner circle is centred near (4, 4): (1, 1) lies 18 away in squared
    // distance, over 16, while (2, 2) lies 8 away. Rows 4 and 5 are on the straight part of the
    // side, so (0, 5) is inside.
    const Case cases[] =
        {
            {{0, 0}, 0, true},    {{0, 0}, 4, false}, {{19, 9}, 4, false}, {{0, 5}, 4, true},
            {{10, 0}, 4, true},   {{1, 1}, 4, false}, {{2, 2}, 4, true},   {{20, 5}, 0, false},
            {{0, 0}, 100, false}, // the radius is clamped to half the height, still rounding the corner
        };
    for (const Case& c : cases) {
        EXPECT_EQ(lv_area_is_point_on(&holder, &c.point, c.radius), c.on) << c.point.x << "," << c.point.y;
    }
    const lv_area_t inner = {2, 2, 17, 7};
    const lv_area_t corner = {0, 0, 3, 3};
    // The inner area's corners sit at points like (2, 2), which the rounding keeps; the next area
    // reaches (0, 0), which only a radius of 0 keeps.
    EXPECT_TRUE(lv_area_is_in(&inner, &holder, 4));
    EXPECT_TRUE(lv_area_is_in(&corner, &holder, 0));
    EXPECT_FALSE(lv_area_is_in(&corner, &holder, 4));
    // x2 is 20, one column past the holder.
    const lv_area_t outside = {15, 5, 20, 9};
    EXPECT_FALSE(lv_area_is_in(&outside, &holder, 0));
}

TEST(Area, MoveAndIncrease) {
    lv_area_t area = {1, 2, 3, 4};
    // Gives {11, 0, 13, 2}; the increase then moves each side outwards, to {10, -2, 14, 4}.
    lv_area_move(&area, 10, -2);
    EXPECT_EQ(area.x1, 11);
    EXPECT_EQ(area.y2, 2);
    lv_area_increase(&area, 1, 2);
    EXPECT_EQ(lv_area_get_width(&area), 5);
    EXPECT_EQ(lv_area_get_height(&area), 7);
    lv_area_set_width(&area, 2);
    EXPECT_EQ(area.x2, area.x1 + 1);
}

// Special coordinates never collide with plain ones, negative pixels included.
TEST(Area, CoordinateEncodings) {
    for (int32_t pct : {-1000, -1, 0, 50, 100, 1000}) {
        EXPECT_TRUE(LV_COORD_IS_PCT(lv_pct(pct)));
        EXPECT_EQ(LV_COORD_GET_PCT(lv_pct(pct)), pct);
    }
    // Percentages are clamped to 1000 either way.
    EXPECT_EQ(LV_COORD_GET_PCT(lv_pct(5000)), 1000);
    EXPECT_EQ(LV_COORD_GET_PCT(lv_pct(-5000)), -1000);
    EXPECT_TRUE(LV_COORD_IS_SPEC(LV_SIZE_CONTENT));
    EXPECT_FALSE(LV_COORD_IS_PCT(LV_SIZE_CONTENT));
    // The largest and smallest plain coordinates must not read as special either.
    for (int32_t plain : {0, 1, -1, -3, 160, LV_COORD_MAX, LV_COORD_MIN}) {
        EXPECT_FALSE(LV_COORD_IS_SPEC(plain)) << plain;
    }
}

} // namespace
