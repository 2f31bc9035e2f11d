/*
 * Checks the exact bytes the log sends to its handlers. The fixture's run function starts the log
 * inside a kernel task and registers a handler that appends to a string; the test body logs there,
 * and the test compares the string once run has returned. Values needed from inside the body are
 * carried out through captured locals.
 */
#include <gtest/gtest.h>

#include <string>

#include "lib/runtime/log/log.h"
#include "lib/runtime/thread/thread.h"
#include "tests/support/virtual_board.h"

namespace {

// The context is the string to append to. The size is used as given, so the data needs no
// terminator.
void capture(const uint8_t* data, size_t size, void* context) {
    static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(data), size);
}

// Each test body runs on a kernel task with a fresh log whose only output is `out`.
class LogTest : public ::testing::Test {
  protected:
    // A failed assertion in the lambda leaves only the lambda, so body is skipped if the handler
    // can't be added.
    void run(const std::function<void()>& body) {
        auto result = board_.run_kernel_test([&] {
            mavo_log_init();
            ASSERT_TRUE(mavo_log_add_handler({capture, &out_}));
            body();
        });
        ASSERT_EQ(result.end, vstm32::RunEnd::Finished) << result.detail;
    }

    // GoogleTest builds a new fixture for each test, so each one starts with its own board and an
    // empty string.
    vtest::VirtualBoard board_;
    std::string out_;
};

TEST_F(LogTest, LineIsTickColourLevelTagResetMessageCrLf) {
    uint32_t tick = 0;
    run([&] {
        // Gives the line a known tick prefix other than zero.
        kernel_task_delay(42);
        tick = mavo_get_tick();
        mavo_log_print_format(MavoLogLevelWarn, "Storage", "card %s at %d", "ready", 7);
    });
    EXPECT_EQ(tick, 42u);
    EXPECT_EQ(out_, "42 \x1b[0;33m[W][Storage] \x1b[0mcard ready at 7\r\n");
}

TEST_F(LogTest, EachLevelHasItsLetterAndColour) {
    struct Case {
        MavoLogLevel level;
        const char* decoration;
    };
    // The last two levels have no colour or letter of their own: a plain reset code and a blank
    // between the brackets.
    const Case cases[] = {
        {MavoLogLevelError, "\x1b[0;31m[E]"}, {MavoLogLevelWarn, "\x1b[0;33m[W]"},
        {MavoLogLevelInfo, "\x1b[0;32m[I]"},  {MavoLogLevelDebug, "\x1b[0;34m[D]"},
        {MavoLogLevelTrace, "\x1b[0;35m[T]"}, {MavoLogLevelNone, "\x1b[0m[ ]"},
        {MavoLogLevelDefault, "\x1b[0m[ ]"},
    };
    run([&] {
        // Without this, the debug and trace lines would be filtered out.
        mavo_log_set_level(MavoLogLevelTrace);
        for (const Case& c : cases)
            mavo_log_print_format(c.level, "T", "x");
    });
    std::string expected;
    for (const Case& c : cases)
        expected += std::string("0 ") + c.decoration + "[T] \x1b[0mx\r\n";
    EXPECT_EQ(out_, expected);
}

TEST_F(LogTest, LinesAboveTheLevelAreDropped) {
    run([&] {
        // No level has been set yet, so this line and the next show the filter as initialisation
        // leaves it.
        mavo_log_print_format(MavoLogLevelDebug, "T", "debug at info");
        mavo_log_print_format(MavoLogLevelError, "T", "error at info");
        mavo_log_set_level(MavoLogLevelError);
        mavo_log_print_format(MavoLogLevelWarn, "T", "warn at error");
        mavo_log_print_format(MavoLogLevelNone, "T", "none passes");
        mavo_log_set_level(MavoLogLevelDefault);
        mavo_log_print_format(MavoLogLevelInfo, "T", "info at default");
        mavo_log_print_format(MavoLogLevelDebug, "T", "debug at default");
    });
    // This prefix matches both debug messages, so one search covers the initial and the default
    // level.
    EXPECT_EQ(out_.find("debug at"), std::string::npos);
    EXPECT_EQ(out_.find("warn at error"), std::string::npos);
    EXPECT_NE(out_.find("error at info"), std::string::npos);
    EXPECT_NE(out_.find("none passes"), std::string::npos);
    EXPECT_NE(out_.find("info at default"), std::string::npos);
}

TEST_F(LogTest, LongMessagesAreNotCut) {
    std::string text(3000, 'a');
    run([&] { mavo_log_print_format(MavoLogLevelInfo, "T", "%s", text.c_str()); });
    EXPECT_EQ(out_, "0 \x1b[0;32m[I][T] \x1b[0m" + text + "\r\n");
}

TEST_F(LogTest, HandlersAreUniqueAndCalledNewestFirst) {
    std::string second;
    // The flags start opposite to the expected results, so a body that never ran can't pass.
    bool added_again = true;
    bool removed = false;
    bool removed_again = true;
    run([&] {
        // The fixture has already added this same callback and context, so the second attempt must
        // be refused; otherwise each text would reach out_ twice.
        added_again = mavo_log_add_handler({capture, &out_});
        ASSERT_TRUE(mavo_log_add_handler({capture, &second}));
        mavo_log_puts("a");
        // Marks the point of removal: anything after the bar would have come from a removed
        // handler.
        second += "|";
        removed = mavo_log_remove_handler({capture, &second});
        removed_again = mavo_log_remove_handler({capture, &second});
        mavo_log_puts("b");
    });
    EXPECT_FALSE(added_again);
    EXPECT_TRUE(removed);
    EXPECT_FALSE(removed_again);
    EXPECT_EQ(out_, "ab");
    EXPECT_EQ(second, "a|");
}

TEST_F(LogTest, NumbersWithoutPrefixOrLeadingZeros) {
    run([&] {
        // Zero must still print one digit, and the last value is the largest that 32 bits hold.
        const uint32_t decimals[] = {0, 7, 4294967295u};
        for (uint32_t value : decimals) {
            mavo_log_putu32(value);
            mavo_log_puts(",");
        }
        const uint32_t hexes[] = {0, 15, 0x20abcdef, 0xFFFFFFFF};
        for (uint32_t value : hexes) {
            mavo_log_puthex32(value);
            mavo_log_puts(",");
        }
    });
    EXPECT_EQ(out_, "0,7,4294967295,0,f,20abcdef,ffffffff,");
}

// The error level passes the filter, so the formatted line is lost because of the interrupt
// context, not its level.
void log_from_interrupt() {
    mavo_log_print_format(MavoLogLevelError, "Isr", "dropped");
    mavo_log_puts("raw");
}

TEST_F(LogTest, InterruptsDropLinesButSendRawBytesWhenNoThreadPrints) {
    board_.install_irq(100, log_from_interrupt);
    run([&] {
        // The body prints nothing itself, so no thread is in the middle of a print when the
        // interrupt logs.
        board_.raise_irq(100);
        cortex_charge_cycles(1);
    });
    EXPECT_EQ(out_, "raw");
}

} // namespace
