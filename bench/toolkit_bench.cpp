// Host time to render whole frames of a busy screen with the toolkit (labels, a rounded gradient bar, a
// palette icon and a canvas), on the back display (160 x 80, L8) and the front one (72 x 16, RGB888), and
// the heap the toolkit holds for it, against the device's heap.
#include "tests/platform/toolkit/core/toolkit_display.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <vector>

namespace {

constexpr double DEVICE_HEAP_BYTES = 2066152;

// An 11 x 11 one-bit icon: a frame with a cross.
struct Icon {
    Icon() {
        data = {0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        for (int y = 0; y < 11; y++) {
            uint16_t row = 0;
            for (int x = 0; x < 11; x++) {
                bool on = y == 0 || y == 10 || x == 0 || x == 10 || x == y || x == 10 - y;
                row |= on ? (uint16_t)(0x8000 >> x) : 0;
            }
            data.push_back((uint8_t)(row >> 8));
            data.push_back((uint8_t)row);
        }
        dsc = {{LV_IMAGE_HEADER_MAGIC, LV_COLOR_FORMAT_I1, 0, 11, 11, 2, 0},
               (uint32_t)data.size(),
               data.data(),
               nullptr};
    }
    std::vector<uint8_t> data;
    lv_image_dsc_t dsc{};
};

lv_obj_t* label(lv_obj_t* parent, const char* text) {
    lv_obj_t* obj = lv_label_create(parent);
    lv_obj_set_style_text_font(obj, vtest::block_font(), LV_PART_MAIN);
    lv_obj_set_style_text_color(obj, lv_color_hex(0xAAAAAA), LV_PART_MAIN);
    lv_label_set_text_static(obj, text);
    return obj;
}

// A column: a row with the icon, a title and a percentage, a rounded gradient bar, a detail line and a
// canvas.
void build_busy_screen(lv_obj_t* screen, const Icon& icon, std::vector<uint8_t>& canvas_pixels) {
    lv_obj_set_style_bg_color(screen, lv_color_black(), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(screen, LV_OPA_COVER, LV_PART_MAIN);
    lv_obj_t* column = lv_obj_create(screen);
    lv_obj_set_size(column, LV_PCT(100), LV_PCT(100));
    lv_obj_set_flex_flow(column, LV_FLEX_FLOW_COLUMN);
    lv_obj_set_style_pad_row(column, 1, LV_PART_MAIN);
    lv_obj_t* row = lv_obj_create(column);
    lv_obj_set_size(row, LV_PCT(100), LV_SIZE_CONTENT);
    lv_obj_set_flex_flow(row, LV_FLEX_FLOW_ROW);
    lv_obj_set_style_pad_column(row, 2, LV_PART_MAIN);
    lv_image_set_src(lv_image_create(row), &icon.dsc);
    lv_obj_set_flex_grow(label(row, "Installing update"), 1);
    label(row, "42%");
    lv_obj_t* bar = lv_obj_create(column);
    lv_obj_set_size(bar, LV_PCT(100), 6);
    lv_obj_set_style_radius(bar, 3, LV_PART_MAIN);
    lv_obj_set_style_bg_opa(bar, LV_OPA_COVER, LV_PART_MAIN);
    lv_obj_set_style_bg_color(bar, lv_color_hex(0x104224), LV_PART_MAIN);
    lv_obj_set_style_bg_grad_color(bar, lv_color_hex(0x16A34A), LV_PART_MAIN);
    lv_obj_set_style_bg_grad_dir(bar, LV_GRAD_DIR_HOR, LV_PART_MAIN);
    label(column, "Writing firmware");
    lv_obj_t* canvas = lv_canvas_create(column);
    canvas_pixels.assign(16 * 8 * 4, 0x80);
    lv_canvas_set_buffer(canvas, canvas_pixels.data(), 16, 8, LV_COLOR_FORMAT_ARGB8888);
}

void render_busy_frames(benchmark::State& state, int32_t w, int32_t h, lv_color_format_t cf) {
    vtest::block_font(); // the test font is no part of the toolkit's heap
    size_t heap_before = mallinfo2().uordblks;
    Icon icon;
    std::vector<uint8_t> canvas_pixels;
    vtest::ToolkitDisplay toolkit{w, h, cf};
    build_busy_screen(toolkit.screen(), icon, canvas_pixels);
    toolkit.refresh();
    // The fixture's own frame buffer and the test-side pixels are the GUI's, not the toolkit's.
    long long held = (long long)mallinfo2().uordblks - (long long)heap_before -
                     (long long)w * h * lv_color_format_get_size(cf) - (long long)icon.data.capacity() -
                     (long long)canvas_pixels.capacity();
    for (auto _ : state) {
        lv_obj_invalidate(toolkit.screen());
        toolkit.refresh();
    }
    state.counters["frames_per_s"] =
        benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    if (heap_before > 0) { // a sanitizer's allocator reports nothing to mallinfo2
        state.counters["toolkit_heap_bytes"] = (double)held;
        state.counters["of_device_heap"] = (double)held / DEVICE_HEAP_BYTES;
    }
}

void BM_ToolkitBackFrameL8(benchmark::State& state) {
    render_busy_frames(state, 160, 80, LV_COLOR_FORMAT_L8);
}

void BM_ToolkitFrontFrameRgb888(benchmark::State& state) {
    render_busy_frames(state, 72, 16, LV_COLOR_FORMAT_RGB888);
}

BENCHMARK(BM_ToolkitBackFrameL8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ToolkitFrontFrameRgb888)->Unit(benchmark::kMicrosecond);

} // namespace
