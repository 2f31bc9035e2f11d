#include "platform/toolkit/draw/lv_draw.h"
#include "tests/platform/toolkit/toolkit_canvas.h"

#include <gtest/gtest.h>

namespace {

using vtest::ToolkitCanvas;

lv_draw_rect_dsc_t fill(lv_color_t color, lv_opa_t opa = LV_OPA_COVER, int32_t radius = 0) {
    lv_draw_rect_dsc_t dsc;
    lv_draw_rect_dsc_init(&dsc);
    dsc.bg_color = color;
    dsc.bg_opa = opa;
    dsc.radius = radius;
    return dsc;
}

void draw(ToolkitCanvas& canvas, const lv_draw_rect_dsc_t& dsc, lv_area_t area) {
    lv_draw_rect(canvas.layer(), &dsc, &area);
}

lv_draw_rect_dsc_t front_fill(int32_t radius) {
    lv_draw_rect_dsc_t dsc = fill(lv_color_black(), LV_OPA_COVER, radius);
    const lv_color_t colors[] = {lv_color_hex(0x104224), lv_color_hex(0x16A34A)};
    lv_grad_init_stops(&dsc.bg_grad, colors, nullptr, nullptr, 2);
    lv_grad_horizontal_init(&dsc.bg_grad);
    return dsc;
}

// The front progress bar's fill: a horizontal gradient on the 72 x 16 RGB panel.
TEST(DrawRect, GradientBarOnRgb) {
    ToolkitCanvas canvas(72, 16, LV_COLOR_FORMAT_RGB888);
    draw(canvas, front_fill(0), {4, 6, 63, 11});
    EXPECT_TRUE(lv_color_eq(canvas.rgb(4, 8), lv_color_hex(0x104224)));
    EXPECT_TRUE(lv_color_eq(canvas.rgb(63, 8), lv_color_hex(0x16A34A)));
    // The green channel climbs along the bar and never steps back; each column is one colour.
    for (int32_t x = 5; x <= 63; ++x) {
        EXPECT_GE(canvas.rgb(x, 8).green, canvas.rgb(x - 1, 8).green) << "x " << x;
        EXPECT_TRUE(lv_color_eq(canvas.rgb(x, 6), canvas.rgb(x, 11))) << "x " << x;
    }
    EXPECT_NEAR(canvas.rgb(34, 8).green, (0x42 + 0xA3) / 2, 2);
    for (int32_t x = 0; x < 72; ++x) {
        EXPECT_EQ(canvas.rgb(x, 5).green, 0);
        EXPECT_EQ(canvas.rgb(x, 12).green, 0);
    }
}

// The same bar with rounded ends: outside the corners it is the square bar's pixels exactly; the
// corners are cut, alike at both ends and above and below.
TEST(DrawRect, RoundedGradientBar) {
    ToolkitCanvas square(72, 16, LV_COLOR_FORMAT_RGB888);
    ToolkitCanvas rounded(72, 16, LV_COLOR_FORMAT_RGB888);
    const lv_area_t bar = {4, 5, 63, 12}; // 60 x 8, radius 3
    draw(square, front_fill(0), bar);
    draw(rounded, front_fill(3), bar);
    for (int32_t y = 0; y < 16; ++y) {
        for (int32_t x = 0; x < 72; ++x) {
            bool in_corner = (x < bar.x1 + 3 || x > bar.x2 - 3) && (y < bar.y1 + 3 || y > bar.y2 - 3);
            if (!in_corner) {
                EXPECT_TRUE(lv_color_eq(rounded.rgb(x, y), square.rgb(x, y))) << x << "," << y;
            }
        }
    }
    EXPECT_LT(rounded.rgb(4, 5).green, square.rgb(4, 5).green / 4); // the corner pixel is nearly empty
    EXPECT_GT(rounded.rgb(5, 5).green, 0);                          // on the arc: partly covered
    EXPECT_LT(rounded.rgb(5, 5).green, square.rgb(5, 5).green);
    EXPECT_TRUE(lv_color_eq(rounded.rgb(5, 5), rounded.rgb(5, 12)));
    EXPECT_NEAR(rounded.rgb(62, 5).green * 100 / square.rgb(62, 5).green,
                rounded.rgb(5, 5).green * 100 / square.rgb(5, 5).green, 1);
}

// The corner rounding is symmetric: each pixel's coverage equals that of its mirror images.
TEST(DrawRect, RoundedCornersAreMirrorImages) {
    ToolkitCanvas canvas(20, 12, LV_COLOR_FORMAT_L8);
    draw(canvas, fill(lv_color_white(), LV_OPA_COVER, 4), {1, 1, 18, 10});
    for (int32_t y = 1; y <= 10; ++y) {
        for (int32_t x = 1; x <= 18; ++x) {
            EXPECT_EQ(canvas.grey(x, y), canvas.grey(19 - x, y)) << x << "," << y;
            EXPECT_EQ(canvas.grey(x, y), canvas.grey(x, 11 - y)) << x << "," << y;
        }
    }
    EXPECT_EQ(canvas.grey(1, 1), 0);   // far outside the arc
    EXPECT_EQ(canvas.grey(1, 5), 255); // straight edge
    EXPECT_EQ(canvas.grey(5, 1), 255);
    EXPECT_GT(canvas.grey(2, 2), 0); // on the arc: partly covered
    EXPECT_LT(canvas.grey(2, 2), 255);
}

// A radius larger than half the shorter side makes a pill, not a shape that leaks outside the area.
TEST(DrawRect, RadiusIsClampedToHalfTheShorterSide) {
    ToolkitCanvas pill(12, 4, LV_COLOR_FORMAT_L8);
    ToolkitCanvas circle_radius(12, 4, LV_COLOR_FORMAT_L8);
    draw(pill, fill(lv_color_white(), LV_OPA_COVER, 2), {0, 0, 11, 3});
    draw(circle_radius, fill(lv_color_white(), LV_OPA_COVER, LV_RADIUS_CIRCLE), {0, 0, 11, 3});
    EXPECT_EQ(pill.bytes(), circle_radius.bytes());
}

TEST(DrawRect, VerticalGradientOnGrey) {
    ToolkitCanvas canvas(4, 16, LV_COLOR_FORMAT_L8);
    lv_draw_rect_dsc_t dsc = fill(lv_color_black());
    const lv_color_t colors[] = {lv_color_hex(0x202020), lv_color_hex(0xE0E0E0)};
    lv_grad_init_stops(&dsc.bg_grad, colors, nullptr, nullptr, 2);
    lv_grad_vertical_init(&dsc.bg_grad);
    draw(canvas, dsc, {0, 0, 3, 15});
    EXPECT_EQ(canvas.grey(0, 0), 0x20);
    EXPECT_EQ(canvas.grey(0, 15), 0xE0);
    for (int32_t y = 1; y < 16; ++y) {
        EXPECT_GT(canvas.grey(2, y), canvas.grey(2, y - 1));
        EXPECT_EQ(canvas.grey(0, y), canvas.grey(3, y)); // the same across each row
    }
}

// The overlap fader: a black gradient whose stops differ only in opacity, over white.
TEST(DrawRect, GradientStopOpacities) {
    ToolkitCanvas canvas(16, 2, LV_COLOR_FORMAT_L8);
    draw(canvas, fill(lv_color_white()), {0, 0, 15, 1});
    lv_draw_rect_dsc_t dsc = fill(lv_color_black());
    const lv_color_t colors[] = {lv_color_black(), lv_color_black()};
    const lv_opa_t opas[] = {LV_OPA_TRANSP, LV_OPA_COVER};
    const uint8_t fracs[] = {0, 255};
    lv_grad_init_stops(&dsc.bg_grad, colors, opas, fracs, 2);
    lv_grad_horizontal_init(&dsc.bg_grad);
    draw(canvas, dsc, {0, 0, 15, 1});
    EXPECT_EQ(canvas.grey(0, 0), 255);
    EXPECT_EQ(canvas.grey(15, 0), 0);
    EXPECT_NEAR(canvas.grey(8, 0), 255 - 8 * 255 / 15, 2);
}

struct OpacityCase {
    uint8_t below;
    lv_opa_t opa;
    uint8_t expected;
};

class DrawRectOpacity : public testing::TestWithParam<OpacityCase> {};

// White at an opacity over a grey background: the back progress bar's 51 included.
TEST_P(DrawRectOpacity, BlendsOverWhatIsBelow) {
    const OpacityCase& c = GetParam();
    ToolkitCanvas canvas(3, 3, LV_COLOR_FORMAT_L8);
    draw(canvas, fill(lv_color_make(c.below, c.below, c.below)), {0, 0, 2, 2});
    draw(canvas, fill(lv_color_white(), c.opa), {0, 0, 2, 2});
    EXPECT_EQ(canvas.grey(1, 1), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, DrawRectOpacity,
                         testing::Values(OpacityCase{0, LV_OPA_20, 51}, OpacityCase{100, LV_OPA_20, 131},
                                         OpacityCase{0, LV_OPA_COVER, 255}, OpacityCase{100, 1, 100},
                                         OpacityCase{0, 254, 255}));

// Colours reach a grey target as their luminance, white as 255 and the back theme's greys unchanged.
TEST(DrawRect, GreyTargetTakesLuminance) {
    ToolkitCanvas canvas(3, 1, LV_COLOR_FORMAT_L8);
    draw(canvas, fill(lv_color_white()), {0, 0, 0, 0});
    draw(canvas, fill(lv_color_hex(0xAAAAAA)), {1, 0, 1, 0});
    draw(canvas, fill(lv_color_hex(0xFF0000)), {2, 0, 2, 0});
    EXPECT_EQ(canvas.grey(0, 0), 255);
    EXPECT_EQ(canvas.grey(1, 0), 0xAA);
    EXPECT_EQ(canvas.grey(2, 0), 76);
}

TEST(DrawRect, StaysInsideTheClipArea) {
    ToolkitCanvas canvas(10, 10, LV_COLOR_FORMAT_L8);
    canvas.set_clip({2, 3, 6, 5});
    draw(canvas, fill(lv_color_white()), {0, 0, 9, 9});
    for (int32_t y = 0; y < 10; ++y) {
        for (int32_t x = 0; x < 10; ++x) {
            bool inside = x >= 2 && x <= 6 && y >= 3 && y <= 5;
            EXPECT_EQ(canvas.grey(x, y), inside ? 255 : 0) << x << "," << y;
        }
    }
}

// A buffer that holds only part of the display: drawing lands at display coordinates and nothing is
// written outside the buffer, even for a shape that reaches beyond it on every side.
TEST(DrawRect, BufferShowingPartOfTheDisplay) {
    ToolkitCanvas canvas(4, 3, LV_COLOR_FORMAT_RGB888, 10, 20);
    draw(canvas, fill(lv_color_white()), {11, 21, 30, 40});
    draw(canvas, fill(lv_color_hex(0x0000FF)), {-100, -100, 10, 20});
    EXPECT_EQ(canvas.shape(), "....\n.###\n.###\n"); // the blue corner shows '.' in green
    EXPECT_EQ(canvas.rgb(10, 20).blue, 255);
    EXPECT_EQ(canvas.bytes().size(), 4u * 3u * 3u);
}

TEST(DrawRect, OutlineIsARingOutsideTheArea) {
    ToolkitCanvas canvas(10, 10, LV_COLOR_FORMAT_L8);
    lv_draw_rect_dsc_t dsc = fill(lv_color_black(), LV_OPA_TRANSP);
    dsc.outline_color = lv_color_white();
    dsc.outline_width = 1;
    dsc.outline_pad = 1;
    draw(canvas, dsc, {3, 3, 6, 6});
    EXPECT_EQ(canvas.shape(), "..........\n"
                              ".########.\n"
                              ".#......#.\n"
                              ".#......#.\n"
                              ".#......#.\n"
                              ".#......#.\n"
                              ".#......#.\n"
                              ".#......#.\n"
                              ".########.\n"
                              "..........\n");
}

} // namespace

namespace {

// Canvases with alpha: drawing over transparent pixels gives the colour at the drawing's opacity; over
// opaque pixels it mixes and stays opaque.
TEST(DrawRect, ArgbTargetKeepsAlpha) {
    ToolkitCanvas canvas(2, 1, LV_COLOR_FORMAT_ARGB8888);
    draw(canvas, fill(lv_color_black()), {1, 0, 1, 0});
    draw(canvas, fill(lv_color_white(), LV_OPA_50), {0, 0, 1, 0});
    EXPECT_TRUE(lv_color_eq(canvas.rgb(0, 0), lv_color_white()));
    EXPECT_EQ(canvas.alpha(0, 0), 127);
    EXPECT_EQ(canvas.rgb(1, 0).red, 127);
    EXPECT_EQ(canvas.alpha(1, 0), 255);
}

} // namespace
