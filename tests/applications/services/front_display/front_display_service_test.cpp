// The front display service on the board with the LED matrix model: frames given to it show pixel for pixel
// through the gamma table; the start-up's vsyncs and the rows switched on by the eleventh synchronised
// transfer; the newest of several frames wins; nothing happens before the battery is ready; the power line,
// fades, sleep and the fatal misuses of the draw call. Strict mode: any protocol misuse ends the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "applications/services/front_display/front_display_i.h"
#include "lib/runtime/thread/kernel_services.h"
#include "sim/front_matrix/front_matrix.h"
#include "tests/platform/devices/led_matrix/led_stream.h"
#include "tests/support/back_display_start.h"
#include "tests/support/crash_site.h"
#include "tests/support/front_display_start.h"
#include "tests/support/power_standin.h"

namespace {

using Frame = std::vector<uint8_t>;
// The data latches that make up one complete frame; frames_sent() divides by this.
constexpr unsigned kLatchesPerFrame = 384;
// The value of the row outputs while the rows are switched off, as they stay through start-up.
constexpr uint8_t kRowsOff = 0x20;

// The gamma table as the display defines it: gamma 2.5 at brightness 0 to 2.8 at 100, in float.
uint16_t gamma_value(uint8_t value, unsigned brightness) {
    // At brightness 100 the exponent is 2.8 and the scale 65535, so 255 gives 65535; at 40 they
    // are 2.62 and 26214. Rounding up means a small non-zero value still gives at least 1 there.
    // The arithmetic stays in float because ceil can turn a tiny rounding difference into a whole
    // step.
    float b = static_cast<float>(brightness);
    float gamma = b * ((2.8f - 2.5f) / 100.0f) + 2.5f;
    float scale = b * 65535.0f / 100.0f;
    return static_cast<uint16_t>(std::ceil(scale * std::pow(static_cast<float>(value) / 255.0f, gamma)));
}

// A pixel is three bytes in the order blue, green, red, which is also the order of the arguments.
Frame solid_frame(uint8_t blue, uint8_t green, uint8_t red) {
    Frame frame(led_stream::kFrameBytes);
    for (size_t i = 0; i < frame.size(); i += 3) {
        frame[i] = blue;
        frame[i + 1] = green;
        frame[i + 2] = red;
    }
    return frame;
}

// Straight onto the service's queue: the messages no operation of this system sends yet.
void post(FrontDisplaySrv* srv, FrontDisplayMessageType type, uint8_t value) {
    // The payload depends on the type: brightness carries a number, the other messages used here a
    // flag, for which any non-zero value counts as true.
    FrontDisplayMessage message{};
    message.type = static_cast<uint8_t>(type);
    if (type == FrontDisplayMessageTypeBrightness)
        message.data.brightness.val = value;
    else
        message.data.value = value != 0;
    ASSERT_EQ(mavo_message_queue_put(srv->message_queue, &message, MavoWaitForever), MavoStatusOk);
}

// Each test gets its own board and log. The model can be read from inside the body as well as
// after the run, so a picture that would change later has to be copied while the body is running.
class FrontDisplayService : public ::testing::Test {
  protected:
    FrontDisplayService() { vtest::skip_first_boot(board); }

    vstm32::RunResult run(const std::function<void(FrontDisplaySrv*)>& body, bool battery_ready = true) {
        // The service is started inside the kernel test, because it needs the scheduler; body gets
        // the instance once the start helper returns.
        return board.run_kernel_test([&] { body(vtest::start_front_display(log, battery_ready)); });
    }
    // Use this where the run must reach its end; a protocol misuse or a crash then fails the test
    // with the detail and the log.
    void run_ok(const std::function<void(FrontDisplaySrv*)>& body, bool battery_ready = true) {
        auto result = run(body, battery_ready);
        ASSERT_EQ(result.end, vstm32::RunEnd::Finished) << result.detail << log;
    }

    vdev::LedMatrix& matrix() { return board.front_matrix().matrix(); }
    uint64_t frames_sent() {
        // Integer division leaves out a frame that is still being sent, so only complete frames
        // count.
        return matrix().chain().commands(vdev::LedDriverCommand::DataLatch) / kLatchesPerFrame;
    }
    uint64_t vsyncs() { return matrix().chain().commands(vdev::LedDriverCommand::Vsync); }

    static testing::AssertionResult shows(const vdev::LedPicture& picture, const Frame& frame,
                                          unsigned brightness) {
        for (unsigned y = 0; y < led_stream::kHeight; ++y)
            for (unsigned x = 0; x < led_stream::kWidth; ++x) {
                // The frame holds blue first while Rgb16 takes red first, hence the indices 2, 1,
                // 0. The comparison stops at the first wrong pixel and reports its place.
                const uint8_t* p = &frame[(y * led_stream::kWidth + x) * 3];
                vdev::Rgb16 expected{gamma_value(p[2], brightness), gamma_value(p[1], brightness),
                                     gamma_value(p[0], brightness)};
                const vdev::Rgb16& got = picture.at(y, x);
                if (!(got == expected))
                    return testing::AssertionFailure()
                           << "row " << y << " column " << x << ": red " << got.red << " green " << got.green
                           << " blue " << got.blue << ", expected " << expected.red << " " << expected.green
                           << " " << expected.blue;
            }
        return testing::AssertionSuccess();
    }

    vtest::VirtualBoard board{vsim::BoardOptions{.strict = true}};
    std::string log;
};

TEST_F(FrontDisplayService, AFrameShowsThroughTheGammaTableAtFullAndLowerBrightness) {
    Frame frame = led_stream::test_frame();
    vdev::LedPicture full, dimmed;
    run_ok([&](FrontDisplaySrv* srv) {
        front_display_draw(srv, frame.data());
        mavo_delay_ms(10);
        full = matrix().picture();
        // No draw follows, so the picture can only change if the service sends the frame it holds
        // again through the new table.
        post(srv, FrontDisplayMessageTypeBrightness, 40);
        mavo_delay_ms(10);
        dimmed = matrix().picture();
    });
    EXPECT_TRUE(shows(full, frame, 100));
    EXPECT_TRUE(shows(dimmed, frame, 40));
    EXPECT_NE(log.find("Front Display Service started"), std::string::npos) << log;
}

TEST_F(FrontDisplayService, StartUpSendsTenVsyncsAndTheEleventhSynchronisedTransferSwitchesTheRowsOn) {
    struct FrameEnd {
        uint64_t vsyncs;
        uint8_t rows;
    };
    std::vector<FrameEnd> ends;
    // A frame's last data latch ends when the port goes idle.
    auto& octospi = board.front_matrix().octospi();
    // The handler already installed is copied, because the replacement still has to call it.
    auto idle = octospi.on_idle;
    octospi.on_idle = [&] {
        // The latch count is read on both sides of the original handler, so an entry is added only
        // when that call completes a frame. Register writes and other transfers go idle too, but
        // leave the frame count as it was.
        uint64_t before = frames_sent();
        idle();
        if (frames_sent() != before)
            ends.push_back({vsyncs(), matrix().row_outputs()});
    };
    uint8_t rows_after_start = 0;
    run_ok([&](FrontDisplaySrv*) { rows_after_start = matrix().row_outputs(); });
    // The unsynchronised empty frame of the driver's init, then eleven synchronised ones.
    ASSERT_EQ(ends.size(), 12u);
    // Frame 0 ends with no vsync sent, frame 1 with one, frame 10 with ten. Frame 11 still shows
    // ten, as no further vsync goes out. The rows are off at the end of all twelve, so they are
    // switched on only after the last one.
    for (size_t i = 0; i < ends.size(); ++i) {
        EXPECT_EQ(ends[i].vsyncs, std::min<uint64_t>(i, 10)) << "frame " << i;
        EXPECT_EQ(ends[i].rows, kRowsOff) << "frame " << i;
    }
    EXPECT_EQ(vsyncs(), 10u);
    // The scan is already moving when the value is read, so any of the row patterns in use is
    // accepted.
    EXPECT_NE(std::find(led_stream::kRowsOn.begin(), led_stream::kRowsOn.end(), rows_after_start),
              led_stream::kRowsOn.end())
        << "rows on after start: " << int{rows_after_start};
}

TEST_F(FrontDisplayService, ThreeFramesDuringOneTransferSendOnlyTheLast) {
    Frame first = solid_frame(10, 20, 30), second = solid_frame(40, 50, 60), last = led_stream::test_frame();
    uint64_t before = 0;
    run_ok([&](FrontDisplaySrv* srv) {
        // Start-up has sent frames of its own, so the test counts from here.
        before = frames_sent();
        front_display_draw(srv, first.data()); // starts a transfer
        front_display_draw(srv, second.data());
        front_display_draw(srv, last.data());
        mavo_delay_ms(20);
    });
    // first was already on its way and goes out whole; second is replaced by last while waiting.
    // One frame would mean that last was lost, three that the draws were queued.
    EXPECT_EQ(frames_sent() - before, 2u);
    EXPECT_TRUE(shows(matrix().picture(), last, 100));
}

TEST_F(FrontDisplayService, NothingRunsBeforeTheBatteryIsReadyAndAFrameDrawnMeanwhileShowsOnPowerUp) {
    Frame frame = led_stream::test_frame();
    run_ok(
        [&](FrontDisplaySrv* srv) {
            // The draw must be accepted while the matrix is still off, and the frame kept until
            // there is power to show it.
            front_display_draw(srv, frame.data());
            mavo_delay_ms(100);
            // No command, no frame and no timer step: the driver chain has not even been set up,
            // which is stronger than a dark picture alone.
            EXPECT_EQ(matrix().chain().commands(vdev::LedDriverCommand::Preactive), 0u);
            EXPECT_EQ(frames_sent(), 0u);
            EXPECT_EQ(board.front_matrix().tim5().update_events(), 0u);
            EXPECT_TRUE(matrix().picture().dark());
            vtest::power_standin_send(PowerEventBatteryNormalStart); // not the event it waits for
            mavo_delay_ms(100);
            EXPECT_EQ(frames_sent(), 0u);
            vtest::power_standin_send(PowerEventBatteryPresent);
            mavo_delay_ms(300);
        },
        false);
    EXPECT_TRUE(shows(matrix().picture(), frame, 100));
}

TEST_F(FrontDisplayService, ThePowerLinePulledLowElsewhereTurnsTheMatrixOffAndItsReleaseOnAgain) {
    Frame frame = led_stream::test_frame();
    bool dark_while_cut = false;
    uint64_t steps_while_cut = 0;
    run_ok([&](FrontDisplaySrv* srv) {
        front_display_draw(srv, frame.data());
        mavo_delay_ms(10);
        matrix().pull_power_low(true);
        // Gives the service time to notice the falling line before the steps are counted, so that
        // those made while it shuts down do not count against it.
        mavo_delay_ms(5);
        uint64_t steps = board.front_matrix().tim5().update_events();
        mavo_delay_ms(20);
        steps_while_cut = board.front_matrix().tim5().update_events() - steps;
        dark_while_cut = matrix().picture().dark();
        matrix().pull_power_low(false);
        // Powering up again repeats the start sequence, which takes far longer than one transfer.
        // No draw is made here, so the picture checked below has to come from the frame the
        // service kept.
        mavo_delay_ms(300);
    });
    EXPECT_TRUE(dark_while_cut);
    EXPECT_EQ(steps_while_cut, 0u) << "the scan stopped";
    EXPECT_TRUE(matrix().powered());
    EXPECT_TRUE(shows(matrix().picture(), frame, 100)) << "the last frame again after power-up";
}

TEST_F(FrontDisplayService, ThePowerLineFallingWhileTheMatrixIsOffStopsNothing) {
    // The battery is not ready, so the matrix was never switched on when the line falls. The run
    // has to finish normally, with nothing sent and the power still off.
    run_ok(
        [&](FrontDisplaySrv*) {
            matrix().pull_power_low(true);
            mavo_delay_ms(20);
        },
        false);
    EXPECT_EQ(frames_sent(), 0u);
    EXPECT_FALSE(matrix().powered());
}

TEST_F(FrontDisplayService, BlankingFadesToDarkKeepsTheFrameAndUnblankingFadesBack) {
    Frame frame = solid_frame(255, 255, 255), ignored = solid_frame(1, 2, 3);
    std::vector<uint16_t> fading; // one pixel's red while blanking
    vdev::LedPicture blanked, back;
    run_ok([&](FrontDisplaySrv* srv) {
        front_display_draw(srv, frame.data());
        mavo_delay_ms(10);
        post(srv, FrontDisplayMessageTypeBlanking, 1);
        // Thirty samples 16 ms apart cover 480 ms, enough to catch the fade on its way and its
        // dark end.
        for (int i = 0; i < 30; ++i) {
            mavo_delay_ms(16);
            fading.push_back(matrix().picture().at(0, 0).red);
        }
        front_display_draw(srv, ignored.data()); // dropped while blanked
        mavo_delay_ms(10);
        blanked = matrix().picture();
        post(srv, FrontDisplayMessageTypeBlanking, 0);
        // Long enough for the fade back to finish. The picture must then be the white frame from
        // before blanking, not the one drawn in between.
        mavo_delay_ms(400);
        back = matrix().picture();
    });
    // Sorted when read backwards means that no sample is brighter than the one before it; equal
    // neighbours are allowed.
    EXPECT_TRUE(std::is_sorted(fading.rbegin(), fading.rend())) << "never brighter while fading out";
    // More than five samples must lie strictly between off and full, so a display that simply
    // jumps to black fails.
    EXPECT_GT(std::count_if(fading.begin(), fading.end(), [](uint16_t v) { return v > 0 && v < 65535; }), 5)
        << "steps in between";
    EXPECT_EQ(fading.back(), 0u);
    EXPECT_TRUE(blanked.dark());
    EXPECT_TRUE(shows(back, frame, 100));
}

TEST_F(FrontDisplayService, SleepSendsABlackFrameThenCutsThePower) {
    Frame frame = led_stream::test_frame();
    uint64_t before = 0;
    run_ok([&](FrontDisplaySrv* srv) {
        front_display_draw(srv, frame.data());
        mavo_delay_ms(10);
        before = frames_sent();
        post(srv, FrontDisplayMessageTypeSleep, 1);
        mavo_delay_ms(50);
    });
    // Exactly one more frame, the black one. It has to go out before the power is cut, since
    // nothing can be sent afterwards.
    EXPECT_EQ(frames_sent() - before, 1u);
    EXPECT_FALSE(matrix().powered());
    EXPECT_TRUE(matrix().picture().dark());
}

TEST(FrontDisplayDraw, NullInstanceOrBufferIsFatalAtItsCheck) {
    struct Case {
        bool null_instance;
        const char* check;
    };
    for (const Case& c :
         {Case{true, "mavo_check(front_display != NULL)"}, Case{false, "mavo_check(frame_buffer != NULL)"}}) {
        // A fatal stop ends the run, so each case starts on a fresh board.
        vtest::VirtualBoard board;
        vtest::skip_first_boot(board);
        Frame frame = led_stream::test_frame();
        std::string log;
        auto result = board.run_kernel_test([&] {
            FrontDisplaySrv* srv = vtest::start_front_display(log);
            // Only one argument is null in each case and the other is valid, so the crash can be
            // put down to one check.
            front_display_draw(c.null_instance ? nullptr : srv, c.null_instance ? frame.data() : nullptr);
        });
        EXPECT_TRUE(
            vtest::crashed_at(result, "applications/services/front_display/front_display_srv.cpp", c.check))
            << c.check;
    }
}

} // namespace
