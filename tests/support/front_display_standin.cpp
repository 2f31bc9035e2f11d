#include "tests/support/front_display_standin.h"

#include "applications/services/front_display/front_display.h"
#include "lib/runtime/check/check.h"
#include "lib/runtime/record/record.h"
#include "lib/runtime/thread/thread.h"

#include <cstddef>

// The only FrontDisplaySrv in a program that links this: the real one is not in its image.
struct FrontDisplaySrv {
    std::vector<vtest::FrontFrame> frames;
};

namespace {

constexpr size_t kFrameSize = 72 * 16 * 3;

FrontDisplaySrv g_front_display;

} // namespace

namespace vtest {

const std::vector<FrontFrame>& front_display_standin_frames() {
    return g_front_display.frames;
}

} // namespace vtest

extern "C" {

void front_display_draw(FrontDisplaySrv* front_display, const uint8_t* frame_buffer) {
    mavo_check(front_display != nullptr);
    mavo_check(frame_buffer != nullptr);
    front_display->frames.emplace_back(frame_buffer, frame_buffer + kFrameSize);
}

// The service table's row: publishes the record and idles.
int32_t front_display_srv(void*) {
    g_front_display.frames.clear();
    mavo_record_create(RECORD_FRONT_DISPLAY, &g_front_display);
    // Nobody sets its flags.
    for (;;) {
        mavo_thread_flags_wait(1, MavoFlagWaitAny, MavoWaitForever);
    }
}

} // extern "C"
