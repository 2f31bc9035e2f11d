// The state-of-charge estimator on the built-in table: buckets, the charging offset, ties, the ends of the
// curves and readings beyond the table's current span.
#include <gtest/gtest.h>

#include <string>

#include "applications/services/power/power_service/power_soc.h"
#include "lib/runtime/log/log.h"
#include "tests/support/virtual_board.h"

namespace {

void capture(const uint8_t* data, size_t size, void* context) {
    static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(data), size);
}

struct Estimate {
    const char* name;
    int32_t mv;
    int32_t ma;
    uint8_t percent;
    const char* trace; // part of the trace line
};

class PowerSocTest : public ::testing::TestWithParam<Estimate> {};

TEST_P(PowerSocTest, BuiltInTable) {
    const Estimate& e = GetParam();
    vtest::VirtualBoard board;
    std::string log;
    uint8_t percent = 255;
    auto result = board.run_kernel_test([&] {
        mavo_log_init();
        mavo_log_add_handler({capture, &log});
        mavo_log_set_level(MavoLogLevelTrace);
        percent = power_get_battery_charge(power_get_crude_calibration(), e.mv, e.ma);
    });
    ASSERT_EQ(result.end, vstm32::RunEnd::Finished) << result.detail;
    EXPECT_EQ(percent, e.percent);
    EXPECT_NE(log.find(e.trace), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Readings, PowerSocTest,
    ::testing::Values(
        // At rest the middle bucket; 3755 mV is its 50 % point.
        Estimate{"rest_midpoint", 3755, 0, 50, "3755mV, 0mA => 50% (45%..55%), Ibkt=10, ΔmV=0"},
        // Charging takes 10 mV off first: 3747 mV at +3000 mA is 3737, the 5 % point of the top bucket.
        Estimate{"charging_offset_exact_point", 3747, 3000, 5,
                 "3737mV, 3000mA => 5% (4%..5%), Ibkt=20, ΔmV=0"},
        Estimate{"charging_offset_below_point", 3737, 3000, 5, "3727mV, 3000mA => 5%"},
        // Half-way between 3709 (45 %) and 3755 (50 %) at rest: the lower point wins.
        Estimate{"tie_takes_lower", 3732, 0, 45, "=> 45%"},
        // Beyond the curve's ends.
        Estimate{"below_curve", 2500, 0, 0, "=> 0%"}, Estimate{"above_curve", 4300, 0, 100, "=> 100%"},
        // 100 mA above the span still rounds to the top bucket; 200 mA above is clamped and marked.
        Estimate{"just_inside_span", 4223, 3100, 100, "Ibkt=20, ΔmV=0"},
        Estimate{"beyond_span_clamped", 4213, 3200, 100, "Ibkt=20 (out of range)"},
        Estimate{"below_span_clamped", 2643, -3300, 0, "Ibkt=0 (out of range)"},
        // Heavy discharge uses the bottom bucket.
        Estimate{"heavy_discharge", 3336, -3000, 50, "Ibkt=0, ΔmV=0"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
