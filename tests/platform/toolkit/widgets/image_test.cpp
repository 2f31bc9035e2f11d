#include "tests/platform/toolkit/core/toolkit_display.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using vtest::coords_of;
using vtest::ToolkitDisplay;

// A 4 x 2 one-bit image: black and white palette, rows 1001 and 0110.
const uint8_t I1_DATA[] = {0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x90, 0x60};
const lv_image_dsc_t I1_IMAGE = {
    {LV_IMAGE_HEADER_MAGIC, LV_COLOR_FORMAT_I1, 0, 4, 2, 1, 0}, sizeof(I1_DATA), I1_DATA, nullptr};

class Image : public ::testing::Test {
  protected:
    ToolkitDisplay toolkit{72, 16, LV_COLOR_FORMAT_RGB888};
};

TEST_F(Image, ADescriptorSizesTheImageAndIsDrawnAtItsPlace) {
    lv_obj_t* image = lv_image_create(toolkit.screen());
    lv_obj_set_pos(image, 3, 1);
    lv_image_set_src(image, &I1_IMAGE);
    toolkit.refresh();
    EXPECT_EQ(coords_of(image), (lv_area_t{3, 1, 6, 2}));
    EXPECT_EQ(toolkit.shape({2, 1, 7, 2}), ".#..#.\n"
                                           "..##..\n");
}

TEST_F(Image, AnUnreadableSourceLeavesTheImageEmpty) {
    lv_obj_t* image = lv_image_create(toolkit.screen());
    lv_image_set_src(image, &I1_IMAGE);
    const uint8_t not_an_image[16] = {0x01};
    lv_image_set_src(image, not_an_image);
    lv_obj_update_layout(image);
    EXPECT_EQ(lv_image_get_src(image), nullptr);
    EXPECT_EQ(lv_obj_get_width(image), 0);
}

// A path is kept by the image, not by the caller; with no driver for it the image stays empty.
TEST_F(Image, AFilePathWithoutADriverIsNotShown) {
    lv_obj_t* image = lv_image_create(toolkit.screen());
    std::vector<char> path = {'/', 'x', '.', 'i', 'm', 'a', 'g', 'e', '\0'};
    lv_image_set_src(image, path.data());
    EXPECT_EQ(lv_image_get_src(image), nullptr);
}

// A canvas shows its buffer; changed pixels show after the canvas is invalidated.
TEST_F(Image, ACanvasShowsItsBufferAfterInvalidation) {
    std::vector<uint8_t> pixels(3 * 2 * 4, 0);
    lv_obj_t* canvas = lv_canvas_create(toolkit.screen());
    lv_canvas_set_buffer(canvas, pixels.data(), 3, 2, LV_COLOR_FORMAT_ARGB8888);
    toolkit.refresh();
    EXPECT_EQ(coords_of(canvas), (lv_area_t{0, 0, 2, 1}));
    EXPECT_EQ(toolkit.shape({0, 0, 2, 0}), "...\n");

    for (int i = 0; i < 4; i++) {
        pixels[4 + i] = 0xFF; // the middle pixel of the first row: opaque white
    }
    lv_obj_invalidate(canvas);
    toolkit.refresh();
    EXPECT_EQ(toolkit.shape({0, 0, 2, 0}), ".#.\n");
}

} // namespace
