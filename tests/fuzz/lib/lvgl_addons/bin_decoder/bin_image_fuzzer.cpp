// The "BIN" decoder on any ".image" file on the card, read through the toolkit's file system as an image on
// a screen is: its header, then the open into a buffer whose every byte is read, then the picture drawn,
// partly clipped, into a small target of each format the screens and canvases use. The decoder leaves the
// heap as it found it, whether it took the file or refused it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "lib/lvgl_addons/fs/lv_storage_driver.h"
#include "platform/toolkit/core/lv_init.h"
#include "platform/toolkit/draw/lv_draw.h"
#include "platform/toolkit/image/lv_image_decoder.h"
#include "tests/fuzz/support/fake_card_file.h"
#include "tests/fuzz/support/heap_balance.h"

namespace {

constexpr char kPath[] = "/ext/apps_assets/shared/images/fuzz.image";

void read_decoded() {
    lv_image_header_t header;
    lv_image_decoder_get_info(kPath, &header);
    lv_image_decoder_dsc_t dsc;
    if (lv_image_decoder_open(&dsc, kPath, nullptr) != LV_RESULT_OK)
        return;
    volatile uint8_t sum = 0;
    for (uint32_t i = 0; i < dsc.decoded->data_size; ++i)
        sum = sum + dsc.decoded->data[i];
    lv_image_decoder_close(&dsc);
}

void draw_into(lv_color_format_t format) {
    constexpr uint32_t kWidth = 16;
    constexpr uint32_t kHeight = 8;
    std::vector<uint8_t> pixels(lv_draw_buf_width_to_stride(kWidth, format) * kHeight, 0);
    lv_draw_buf_t buf;
    lv_draw_buf_init(&buf, kWidth, kHeight, format, 0, pixels.data(), pixels.size());
    lv_layer_t layer;
    lv_layer_init(&layer, &buf, 0, 0);
    lv_draw_image_dsc_t dsc;
    lv_draw_image_dsc_init(&dsc);
    dsc.src = kPath;
    lv_area_t area = {-3, -2, 20, 12};
    lv_draw_image(&layer, &dsc, &area);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_support::with_fake_card_file(kPath, data, size, [](File*) {
        lv_init();
        lv_storage_driver_init();
        size_t free_before = fuzz_support::heap_free_bytes();
        read_decoded();
        for (lv_color_format_t format :
             {LV_COLOR_FORMAT_RGB888, LV_COLOR_FORMAT_L8, LV_COLOR_FORMAT_ARGB8888})
            draw_into(format);
        fuzz_support::expect_heap_back_to(free_before);
    });
    return 0;
}
