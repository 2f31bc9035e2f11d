#include "tests/platform/toolkit/core/toolkit_display.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Line {
    lv_log_level_t level;
    std::string text;
};

std::vector<Line> lines;

void collect(lv_log_level_t level, const char* buf) {
    lines.push_back({level, buf});
}

// Lines go to the print callback with their level, one line each ending in a line feed; those below the
// warning level are dropped.
TEST(Log, LinesCarryLevelFunctionTextAndEndInALineFeed) {
    vtest::ToolkitDisplay toolkit{72, 16, LV_COLOR_FORMAT_RGB888};
    lines.clear();
    lv_log_register_print_cb(collect);
    LV_LOG_INFO("not shown");
    LV_LOG_WARN("value %d", 42);
    lv_log_register_print_cb(nullptr);
    LV_LOG_ERROR("nobody listens");

    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, LV_LOG_LEVEL_WARN);
    EXPECT_EQ(lines[0].text.rfind("[Warn]\t(1.000, +", 0), 0u) << lines[0].text;
    EXPECT_NE(lines[0].text.find("TestBody: value 42 \t(in log_test.cpp line #"), std::string::npos)
        << lines[0].text;
    EXPECT_EQ(lines[0].text.back(), '\n');
}

} // namespace
