// The back display service on the board with the controller model on its bus: a frame given to it shows as
// its top four bits of grey, written in the panel's rest after a frame-sync pulse and never into a row
// being scanned; only the newest of several frames is written; a pulse without a frame sends nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "lib/runtime/thread/kernel_services.h"
#include "platform/stm32u5/spi/spi.h"
#include "tests/support/back_display_start.h"
#include "tests/support/back_panel_traffic.h"
#include "tests/support/crash_site.h"

namespace {

using Frame = std::vector<uint8_t>;
using vstm32::Picoseconds;

constexpr unsigned kWidth = 160, kHeight = 80;

// Every grey value, with the edges of a nibble (0x0F, 0x10, 0xFF) spread over the picture.
Frame test_frame(unsigned seed) {
    // 37 is odd, so 256 successive pixels take all 256 values. With seed 0 they run 0, 37, 74 and
    // so on, and pixel 7 wraps from 259 to 3.
    Frame frame(kWidth * kHeight);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<uint8_t>(i * 37 + seed);
    return frame;
}

// Gives each test its own board, with the panel recorder attached to it. A test's body runs inside
// the kernel with the service started; checks on the recorded traffic follow once the run has
// ended.
class BackDisplayService : public ::testing::Test {
  protected:
    BackDisplayService() { vtest::skip_first_boot(board); }
    vstm32::RunResult run(const std::function<void(BackDisplaySrv*)>& body) {
        return board.run_kernel_test([&] { body(vtest::start_back_display(log)); });
    }
    // Beyond a finished run, this asks that the controller refused nothing and that no write hit a
    // row being scanned.
    void run_ok(const std::function<void(BackDisplaySrv*)>& body) {
        auto result = run(body);
        ASSERT_EQ(result.end, vstm32::RunEnd::Finished) << result.detail << log;
        EXPECT_TRUE(panel.controller().refusals().empty()) << panel.controller().refusals().front();
        EXPECT_EQ(panel.controller().torn_writes(), 0u);
    }
    // Whole-picture writes are told from other traffic by being data of 160 * 80 / 2 = 6400 bytes,
    // two pixels to a byte. The results point into the recorded transfers instead of copying them,
    // so take them after the run.
    std::vector<const vtest::OledTransfer*> frame_writes_since(size_t first) const {
        std::vector<const vtest::OledTransfer*> writes;
        for (size_t i = first; i < panel.transfers().size(); ++i)
            if (panel.transfers()[i].data && panel.transfers()[i].bytes.size() == kWidth * kHeight / 2)
                writes.push_back(&panel.transfers()[i]);
        return writes;
    }
    // The panel keeps four bits a pixel: 0x0F shows as grey 0, 0x10 as 1 and 0xFF as 15.
    void expect_shows(const Frame& frame) {
        vdev::OledPicture picture = panel.controller().picture();
        for (unsigned y = 0; y < kHeight; ++y)
            for (unsigned x = 0; x < kWidth; ++x)
                ASSERT_EQ(picture.grey_at(x, y), frame[y * kWidth + x] >> 4) << "x " << x << " y " << y;
    }

    vtest::VirtualBoard board{vsim::BoardOptions{.strict = true}};
    vtest::BackPanelTraffic panel{board};
    std::string log;
};

TEST_F(BackDisplayService, AFrameShowsItsTopFourBitsWrittenAfterAFrameSyncPulse) {
    Frame frame = test_frame(0);
    size_t before = 0;
    Picoseconds drawn = 0;
    run_ok([&](BackDisplaySrv* srv) {
        EXPECT_EQ(back_display_get_width(), kWidth);
        EXPECT_EQ(back_display_get_height(), kHeight);
        // Transfers up to here, the start-up ones among them, are left out of the count.
        before = panel.transfers().size();
        drawn = board.now();
        back_display_draw(srv, frame.data());
        mavo_delay_ms(50);
    });
    expect_shows(frame);
    auto writes = frame_writes_since(before);
    ASSERT_EQ(writes.size(), 1u);
    const auto& syncs = panel.frame_syncs();
    // The first pulse later than the draw call is the one the frame should follow.
    auto pulse = std::find_if(syncs.begin(), syncs.end(), [&](Picoseconds at) { return at > drawn; });
    ASSERT_NE(pulse, syncs.end());
    EXPECT_GT(writes[0]->start, *pulse) << "not before the first pulse after the draw";
    // Checked before the next line dereferences it; the following pulse is the upper bound for the
    // start of the write.
    ASSERT_NE(pulse + 1, syncs.end());
    EXPECT_LT(writes[0]->start, *(pulse + 1)) << "at that pulse, not a later one";
    EXPECT_EQ(panel.controller().registers().contrast, 25) << "the service's contrast, not the table's";
}

TEST_F(BackDisplayService, OfTwoFramesBeforeOnePulseOnlyTheSecondIsWritten) {
    // The seeds differ by one, so the visible grey differs only where a value crosses a nibble
    // edge, one pixel in 16. Pixel 6 is 0xDF in the first frame and 0xE0 in the second, grey 13
    // against 14.
    Frame first = test_frame(1), second = test_frame(2);
    size_t before = 0;
    run_ok([&](BackDisplaySrv* srv) {
        mavo_delay_ms(20);
        before = panel.transfers().size();
        // No delay between the two calls, so both frames are meant to arrive before one pulse.
        back_display_draw(srv, first.data());
        back_display_draw(srv, second.data());
        mavo_delay_ms(50);
    });
    EXPECT_EQ(frame_writes_since(before).size(), 1u);
    expect_shows(second);
}

TEST_F(BackDisplayService, PulsesWithoutANewFrameSendNothing) {
    Frame frame = test_frame(3);
    uint64_t sent_after_frame = 0, sent_later = 0;
    size_t pulses_after_frame = 0;
    run_ok([&](BackDisplaySrv* srv) {
        mavo_delay_ms(20);
        // The counter covers everything sent on SPI1, commands too, so equality later means
        // complete silence on the bus.
        uint64_t idle = board.spi1().frames_sent;
        mavo_delay_ms(100);
        EXPECT_EQ(board.spi1().frames_sent, idle) << "no frame yet";
        back_display_draw(srv, frame.data());
        // Time for the frame to go out before the second reference count is taken.
        mavo_delay_ms(30);
        sent_after_frame = board.spi1().frames_sent;
        pulses_after_frame = panel.frame_syncs().size();
        mavo_delay_ms(200);
        sent_later = board.spi1().frames_sent;
    });
    // Proves that pulses kept coming during the 200 ms; without this, the equal counts below would
    // also hold if the pulses had stopped.
    EXPECT_GE(panel.frame_syncs().size(), pulses_after_frame + 15);
    EXPECT_EQ(sent_later, sent_after_frame);
    expect_shows(frame);
}

TEST(BackDisplayServiceMisuse, ANullInstanceOrFrameIsFatal) {
    // Each case makes exactly one of the two arguments null and names the check expected to stop
    // it.
    struct Case {
        const char* name;
        bool null_instance;
        const char* check;
    };
    const Case cases[] = {
        {"no instance", true, "mavo_check(back_display != NULL"},
        {"no frame", false, "mavo_check(data != NULL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A crash ends the run, so every case gets a board of its own.
        vtest::VirtualBoard fresh;
        vtest::BackPanelTraffic fresh_panel{fresh};
        vtest::skip_first_boot(fresh);
        Frame frame = test_frame(4);
        std::string fresh_log;
        auto result = fresh.run_kernel_test([&] {
            BackDisplaySrv* srv = vtest::start_back_display(fresh_log);
            back_display_draw(c.null_instance ? nullptr : srv, c.null_instance ? frame.data() : nullptr);
        });
        // Matching the source file and the check's text keeps a crash somewhere else from passing
        // as the expected one.
        EXPECT_TRUE(
            vtest::crashed_at(result, "applications/services/back_display/back_display_srv.cpp", c.check))
            << fresh_log;
    }
}

} // namespace
