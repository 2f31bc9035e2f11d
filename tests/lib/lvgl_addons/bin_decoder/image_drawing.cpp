/*
 * Draws an image source through the toolkit into plain bytes, and works out from a picture the
 * bytes that should result. The fixture's decode empties a file-wide log and registers the capture
 * callback before it starts the storage driver and the decoder, so their start-up messages are
 * kept too. The body runs last, and its log queries read that same string.
 */
#include "tests/lib/lvgl_addons/bin_decoder/image_drawing.h"

#include "lib/lvgl_addons/fs/lv_storage_driver.h"
#include "platform/toolkit/draw/lv_draw.h"
#include "platform/toolkit/image/lv_image_decoder.h"
#include "platform/toolkit/misc/lv_log.h"

#include <gtest/gtest.h>

namespace bin_decoder_test {
namespace {

// What the toolkit logged while a body ran.
std::string g_toolkit_log;

void capture_toolkit_log(lv_log_level_t, const char* line) {
    g_toolkit_log += line;
}

} // namespace

std::vector<uint8_t> draw(const void* src, int32_t w, int32_t h) {
    // Starts black, so a source that fails to draw leaves only zeros.
    std::vector<uint8_t> pixels(static_cast<size_t>(w * h * 3), 0);
    lv_draw_buf_t buf;
    EXPECT_EQ(lv_draw_buf_init(&buf, w, h, LV_COLOR_FORMAT_RGB888, 0, pixels.data(), pixels.size()),
              LV_RESULT_OK);
    lv_layer_t layer;
    lv_layer_init(&layer, &buf, 0, 0);
    lv_draw_image_dsc_t dsc;
    lv_draw_image_dsc_init(&dsc);
    dsc.src = src;
    lv_area_t area = {0, 0, w - 1, h - 1};
    lv_draw_image(&layer, &dsc, &area);
    return pixels;
}

std::vector<uint8_t> over_black(const vasset::RgbaImage& image) {
    std::vector<uint8_t> out;
    for (size_t y = 0; y < image.height; y++) {
        for (size_t x = 0; x < image.width; x++) {
            const uint8_t* px = image.pixel(x, y);
            bool shown = px[3] != 0;
            // Alpha counts as all or nothing: a half-transparent pixel would come out at full
            // colour here, so pictures should use 0 or 255.
            out.insert(out.end(),
                       {shown ? px[2] : uint8_t(0), shown ? px[1] : uint8_t(0), shown ? px[0] : uint8_t(0)});
        }
    }
    return out;
}

void DecoderCardTest::decode(const std::function<void()>& body) {
    g_toolkit_log.clear();
    run([&] {
        lv_log_register_print_cb(capture_toolkit_log);
        lv_storage_driver_init();
        lv_bin_decoder_init();
        body();
    });
}

void DecoderCardTest::clear_toolkit_log() {
    g_toolkit_log.clear();
}

bool DecoderCardTest::toolkit_logged(const std::string& text) {
    return g_toolkit_log.find(text) != std::string::npos;
}

const std::string& DecoderCardTest::toolkit_log() {
    return g_toolkit_log;
}

} // namespace bin_decoder_test
