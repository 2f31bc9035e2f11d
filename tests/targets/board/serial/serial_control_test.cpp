// The serial control service: port handles one user at a time, and the log on USART6 at 230400 baud as the
// terminal on its pin decodes it.
#include <gtest/gtest.h>

#include "lib/runtime/log/log.h"
#include "platform/stm32u5/flash/flash_controller.h"
#include "platform/stm32u5/regs/usart.h"
#include "platform/stm32u5/usart/serial_device_port.h"
#include "platform/stm32u5/usart/usart.h"
#include "targets/board/serial/serial_control.h"
#include "tests/targets/board/serial/serial_test_support.h"

namespace {

using serial_test::SerialBoard;
using vstm32::RunEnd;
using vstm32::Usart;
using vstm32::UsartId;

// Narrows each transmitted word to a char, which loses nothing for 8-bit frames; a ninth data bit
// would be cut off.
std::string text_of(const std::vector<uint16_t>& words) {
    return std::string(words.begin(), words.end());
}

// The text goes in as an argument to "%s", so a percent sign in it is not taken as a conversion.
void say(const char* text) {
    mavo_log_print_format(MavoLogLevelInfo, "Test", "%s", text);
}

TEST(SerialControl, InitPutsTheLogOnUsart6At230400) {
    SerialBoard s(115200);
    // The body hands its results out through captured references, and they are checked only after
    // run() has said how the run ended.
    auto result = s.run([&] {
        mavo_hal_serial_control_init();
        say("over the wire");
    });
    ASSERT_EQ(result.end, RunEnd::Finished) << result.detail << s.log;
    // Two logs are in play: s.board.log() is what the terminal on the USART6 pin decoded, while
    // s.log is captured without the wire and is used to explain a failure.
    EXPECT_NE(s.board.log().find("[I][Test] \x1b[0mover the wire\r\n"), std::string::npos) << s.board.log();
    EXPECT_EQ(s.board.log_terminal().framing_errors(), 0u);
    // 160000000 / 230400 is 694.4, so the divider is 694 and the real rate about 230548, within
    // 0.1 % of the terminal's.
    EXPECT_EQ(s.board.usart(UsartId::Usart6).reg(Usart::Brr), 694u); // 160 MHz / 230400
}

TEST(SerialControl, HoldingTheLogPortStopsTheLogUntilItIsReleased) {
    SerialBoard s(115200);
    MavoHalSerialHandle* first = nullptr;
    // Starts as a non-null dummy, so the null seen later must have come from the refused acquire.
    MavoHalSerialHandle* second = reinterpret_cast<MavoHalSerialHandle*>(1);
    // Both flags start at the opposite of the expected answer, so a query that never ran would
    // fail the test.
    bool in_use_while_held = false, in_use_after = true;
    auto result = s.run([&] {
        mavo_hal_serial_control_init();
        say("before");
        first = mavo_hal_serial_control_acquire(MavoHalSerialIdUsart6);
        // Asking for a held port answers null at once; it does not wait for the holder.
        second = mavo_hal_serial_control_acquire(MavoHalSerialIdUsart6);
        in_use_while_held = mavo_hal_serial_control_is_in_use(MavoHalSerialIdUsart6);
        say("while held");
        // Release also gives the port back to the log: "after" reaches the wire with no new
        // logging configuration.
        mavo_hal_serial_control_release(first);
        in_use_after = mavo_hal_serial_control_is_in_use(MavoHalSerialIdUsart6);
        say("after");
    });
    ASSERT_EQ(result.end, RunEnd::Finished) << result.detail << s.log;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->id, MavoHalSerialIdUsart6);
    EXPECT_EQ(second, nullptr);
    EXPECT_TRUE(in_use_while_held);
    EXPECT_FALSE(in_use_after);
    const std::string& wire = s.board.log();
    EXPECT_NE(wire.find("before"), std::string::npos);
    EXPECT_EQ(wire.find("while held"), std::string::npos);
    EXPECT_NE(wire.find("after"), std::string::npos);
    EXPECT_NE(s.log.find("while held"), std::string::npos) << "the log itself still ran";
}

TEST(SerialControl, PortsAreHandedOutOneUserAtATimeAndNotInitialised) {
    SerialBoard s(115200);
    MavoHalSerialHandle *a = nullptr, *b = nullptr, *c = nullptr;
    bool enabled_on_acquire = true;
    auto result = s.run([&] {
        mavo_hal_serial_control_init();
        a = mavo_hal_serial_control_acquire(MavoHalSerialIdUsart2);
        // Read between acquire and init, because acquire only reserves the port and leaves
        // enabling it to the holder.
        enabled_on_acquire = s.usart2().enabled();
        b = mavo_hal_serial_control_acquire(MavoHalSerialIdUsart2);
        mavo_hal_serial_init(a, 115200);
        // The holder opened the port itself, yet release closes it, so the next user can call
        // init, which is fatal on an open port.
        mavo_hal_serial_control_release(a);
        c = mavo_hal_serial_control_acquire(MavoHalSerialIdUsart2);
    });
    ASSERT_EQ(result.end, RunEnd::Finished) << result.detail << s.log;
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->id, MavoHalSerialIdUsart2);
    EXPECT_FALSE(enabled_on_acquire);
    EXPECT_EQ(b, nullptr);
    // A port has one handle that is handed out again, so a pointer kept after release is the same
    // one the next user holds.
    EXPECT_EQ(c, a);
    EXPECT_FALSE(s.usart2().enabled()) << "release deinitialises the port";
}

TEST(SerialControl, LoggingConfigMovesTheLogAndItsRate) {
    SerialBoard s(115200);
    bool usart6_on_while_off = true;
    auto result = s.run([&] {
        mavo_hal_serial_control_init();
        // The terminal keeps decoding at 230400, so each bit now lasts two of its bit times and
        // the text cannot come through.
        mavo_hal_serial_control_set_logging_config(MavoHalSerialIdUsart6, 115200);
        say("at the wrong rate for the terminal");
        // MavoHalSerialIdMax stands for no port: the log is detached and USART6 is switched off,
        // but logging calls still return normally.
        mavo_hal_serial_control_set_logging_config(MavoHalSerialIdMax, 230400);
        usart6_on_while_off = s.board.usart(UsartId::Usart6).enabled();
        say("nowhere");
        mavo_hal_serial_control_set_logging_config(MavoHalSerialIdUsart6, 230400);
        say("back");
    });
    ASSERT_EQ(result.end, RunEnd::Finished) << result.detail << s.log;
    const std::string& wire = s.board.log();
    EXPECT_EQ(wire.find("at the wrong rate"), std::string::npos);
    // Framing errors show that the first message was really sent, at the wrong rate, and not
    // merely dropped.
    EXPECT_GT(s.board.log_terminal().framing_errors(), 0u);
    EXPECT_FALSE(usart6_on_while_off);
    EXPECT_EQ(wire.find("nowhere"), std::string::npos);
    EXPECT_NE(wire.find("back\r\n"), std::string::npos);
}

TEST(SerialControl, MisuseIsFatal) {
    struct Case {
        const char* what;
        std::function<void()> misuse;
        // Text of the failing check, used to pin the crash to its place; the baud rate entry gives
        // only the start of its expression.
        const char* check; // in serial_control.cpp
    } cases[] = {
        {"second init", [] { mavo_hal_serial_control_init(); }, "mavo_check(serial_control == NULL)"},
        {"releasing a free handle",
         [] {
             MavoHalSerialHandle* handle = mavo_hal_serial_control_acquire(MavoHalSerialIdUsart2);
             mavo_hal_serial_control_release(handle);
             // The first release cleared in_use, so this one trips the check on it.
             mavo_hal_serial_control_release(handle);
         },
         "mavo_check(handle->in_use)"},
        {"log rate above 4000000",
         [] { mavo_hal_serial_control_set_logging_config(MavoHalSerialIdUsart6, 4000001); },
         "mavo_check(baud_rate >= kSerialLogMinBaudRate"},
        {"log port beyond the table",
         [] { mavo_hal_serial_control_set_logging_config(static_cast<MavoHalSerialId>(7), 230400); },
         "mavo_check(id <= MavoHalSerialIdMax)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SerialBoard s(115200);
        bool returned = false;
        auto result = s.run([&] {
            // Each case starts from a running service, which is what makes the init in the first
            // case a second one.
            mavo_hal_serial_control_init();
            // The crash report goes to the test's handler only: at 230400 baud it would take a while.
            mavo_hal_serial_control_set_logging_config(MavoHalSerialIdMax, 230400);
            c.misuse();
            returned = true;
        });
        EXPECT_FALSE(returned);
        // A failed check resets the chip, so the run ends in Reset and the line after the misuse
        // is never reached.
        EXPECT_EQ(result.end, RunEnd::Reset) << result.detail;
        EXPECT_NE(s.log.find("mavo_check failed"), std::string::npos) << s.log;
        EXPECT_TRUE(vtest::crashed_at(result, "targets/board/serial/serial_control.cpp", c.check));
    }
}

TEST(SerialControl, StopEndsTheServiceAndLaterCallsAreFatal) {
    SerialBoard s(115200);
    bool answered = false, returned = false;
    auto result = s.run([&] {
        mavo_hal_serial_control_init();
        mavo_hal_serial_control_set_logging_config(MavoHalSerialIdMax, 230400);
        mavo_hal_serial_control_deinit();
        // Set between deinit and acquire, it shows that deinit returned and that the reset came
        // from the later call.
        answered = true;
        mavo_hal_serial_control_acquire(MavoHalSerialIdUsart2);
        returned = true;
    });
    EXPECT_TRUE(answered);
    EXPECT_FALSE(returned);
    EXPECT_EQ(result.end, RunEnd::Reset) << result.detail;
}

TEST(SerialControl, LoggingConfigBeforeInitDoesNothing) {
    SerialBoard s(115200);
    auto result = s.run([&] {
        // Without a service the call returns quietly, unlike acquire after deinit, which is fatal;
        // USART6 stays off and the message has no port to go to.
        mavo_hal_serial_control_set_logging_config(MavoHalSerialIdUsart6, 230400);
        say("no port yet");
    });
    ASSERT_EQ(result.end, RunEnd::Finished) << result.detail << s.log;
    EXPECT_TRUE(s.board.log().empty());
    EXPECT_FALSE(s.board.usart(UsartId::Usart6).enabled());
}

TEST(SerialControl, TheBootLogArrivesOnUsart6At230400) {
    // Boots the whole firmware on a bare board, where the other tests run a body through
    // SerialBoard.
    vtest::VirtualBoard board;
    // As after the first boot, whose option-byte fix resets the chip before start-up completes.
    board.flash().set_option_bytes(vstm32::FlashController::kFactoryOptionBytes &
                                   ~vstm32::FlashController::kOptrPa15Pupen);
    board.boot_for(1);
    EXPECT_NE(board.log().find("[I][Vantrel] \x1b[0mStartup complete\r\n"), std::string::npos) << board.log();
    EXPECT_EQ(board.log_terminal().framing_errors(), 0u);
    EXPECT_EQ(board.usart(UsartId::Usart6).reg(Usart::Brr), 694u);
    // Compares the words the transmitter sent with the terminal's decoding, so a byte lost or
    // altered on the line would show.
    EXPECT_EQ(text_of(board.usart(UsartId::Usart6).transmitted()), board.log());
}

} // namespace
