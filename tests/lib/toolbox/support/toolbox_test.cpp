/*
 * Runs a test body as a kernel task of a virtual board, once prepare has set up the log, the
 * capture handler and the "storage" record on it. Log bytes gather in raw_log_, from which log()
 * makes lines that tests can compare. No run clears raw_log_, so a second run in one test appends
 * to the log of the first.
 */
#include "tests/lib/toolbox/support/toolbox_test.h"

#include <regex>

#include "lib/runtime/log/log.h"
#include "lib/runtime/record/record.h"

namespace toolbox_test {
namespace {

void capture(const uint8_t* data, size_t size, void* context) {
    static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(data), size);
}

} // namespace

void ToolboxTest::prepare() {
    mavo_log_init();
    mavo_log_set_level(MavoLogLevelTrace);
    mavo_log_add_handler({capture, &raw_log_});
    mavo_record_init();
    mavo_record_create("storage", fake_storage::storage());
}

void ToolboxTest::run(const std::function<void()>& body) {
    vtest::VirtualBoard board;
    auto result = board.run_kernel_test([&] {
        prepare();
        body();
    });
    ASSERT_EQ(result.end, vstm32::RunEnd::Finished) << result.detail;
}

void ToolboxTest::expect_fatal(const std::function<void()>& body) {
    bool returned = false;
    vtest::VirtualBoard board;
    auto result = board.run_kernel_test([&] {
        prepare();
        body();
        returned = true;
    });
    EXPECT_FALSE(returned);
    EXPECT_TRUE(result.end == vstm32::RunEnd::Reset || result.end == vstm32::RunEnd::Halted) << result.detail;
}

std::string ToolboxTest::log() const {
    // Drops the tick and both colour codes: "12 \x1b[31m[E][Tag] \x1b[0mtext" becomes "[E][Tag]
    // text".
    static const std::regex decoration("(^|\n)\\d+ \x1b\\[[0-9;]*m(\\[.\\]\\[[^\\]]*\\]) \x1b\\[0m");
    std::string text = std::regex_replace(raw_log_, decoration, "$1$2 ");
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

} // namespace toolbox_test
