// USB start-up: the PHY's boosters, the core reset and the disconnect controls, and each failure's text.
#include <gtest/gtest.h>

#include <string>

#include "platform/stm32u5/pwr/pwr.h"
#include "platform/stm32u5/usb_otg/usb_otg.h"
#include "targets/board/usb/usb.h"
#include "tests/lib/runtime/thread/thread_test_support.h"
#include "tests/support/virtual_board.h"

namespace {

// Faults and clock options must be set on the board before this is called, as the start-up runs to
// its end in here. The check is an EXPECT because gtest's ASSERT macros need a function returning
// void; the log comes back even from a run that ended badly.
std::string run_usb_init(vtest::VirtualBoard& board) {
    std::string log;
    auto result = board.run_kernel_test([&] {
        thread_test::start_runtime(log);
        mavo_hal_usb_init();
    });
    EXPECT_EQ(result.end, vstm32::RunEnd::Finished) << result.detail << log;
    return log;
}

TEST(BoardUsb, CoreIsResetAndStaysDisconnected) {
    vtest::VirtualBoard board;
    std::string log = run_usb_init(board);
    EXPECT_EQ(board.usb_otg().core_resets, 1u);
    EXPECT_TRUE(board.usb_otg().soft_disconnected());
    EXPECT_FALSE(board.usb_otg().vbus_sensing());
    // With VBUS sensing off the core cannot see for itself that a session is valid, so the
    // start-up has to force that state.
    EXPECT_TRUE(board.usb_otg().b_session_forced_valid());
    EXPECT_NE(log.find("[MavoHalUsb] \x1b[0mInit OK\r\n"), std::string::npos) << log;
}

TEST(BoardUsb, EachFailureLogsItsTextAndStops) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing: each one works
        // only on the board it is handed.
        void (*fault)(vtest::VirtualBoard&);
        const char* text;
    };
    const Case cases[] = {
        {"booster", [](vtest::VirtualBoard& b) { b.pwr().boost_fails = true; },
         "Failed to enable EPOD booster"},
        {"usb booster", [](vtest::VirtualBoard& b) { b.pwr().usb_boost_fails = true; },
         "Failed to enable USBEPOD booster"},
        {"stuck core",
         [](vtest::VirtualBoard& b) {
             b.usb_otg().stuck = true;
             b.usb_otg().reset();
         },
         "AHB is not idle before core reset"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new board for each case keeps one case's fault from reaching the next.
        vtest::VirtualBoard board;
        board.full_clock = false; // the clock set-up needs the booster too
        c.fault(board);
        std::string log = run_usb_init(board);
        // Tag, colour reset, text and line end are searched as one piece, so extra words after the
        // text would fail the test.
        EXPECT_NE(log.find(std::string("[MavoHalUsb] \x1b[0m") + c.text + "\r\n"), std::string::npos) << log;
        EXPECT_EQ(log.find("Init OK"), std::string::npos);
        // The session state is set on a successful start-up, so finding it unset shows that the
        // failure ended the sequence early. The run itself must still end as Finished, which
        // run_usb_init checks.
        EXPECT_FALSE(board.usb_otg().b_session_forced_valid());
    }
}

} // namespace
