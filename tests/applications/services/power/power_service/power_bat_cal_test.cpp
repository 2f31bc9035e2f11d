// The factory calibration file on a real card: the service loads it at start and the state of charge
// follows it; the loader decodes curves and buckets as written, and refuses malformed files with the reason,
// leaving the built-in table in use.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "applications/services/power/power_service/power_soc.h"
#include "lib/runtime/log/log.h"
#include "lib/runtime/thread/kernel_services.h"
#include "tests/applications/services/power/power_service/power_board.h"

namespace power_test {
namespace {

using vstm32::RunEnd;

void put_u16(std::vector<uint8_t>& out, unsigned value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

// A calibration file: one curve of mV points per current bucket, packed as the device stores them.
std::vector<uint8_t> cal_file(uint16_t tolerance, uint16_t current_range,
                              const std::vector<std::vector<int>>& curves) {
    std::vector<uint8_t> out = {'p', 'w', 'c', 'a', 'l', 'i', 'b', 0};
    size_t points = curves.front().size();
    put_u16(out, tolerance);
    put_u16(out, current_range);
    put_u16(out, static_cast<unsigned>(points));
    put_u16(out, static_cast<unsigned>(curves.size()));
    for (const std::vector<int>& curve : curves) {
        put_u16(out, curve[0]);
        put_u16(out, curve[1]);
        for (size_t i = 2; i + 2 < points; ++i) {
            int step = curve[i] - curve[i - 1];
            EXPECT_TRUE(step >= -128 && step <= 127);
            out.push_back(static_cast<uint8_t>(static_cast<int8_t>(step)));
        }
        put_u16(out, curve[points - 2]);
        put_u16(out, curve[points - 1]);
    }
    return out;
}

// Points 0, 25, 50, 75 and 100 %: any battery between 2.8 V and 4.8 V reads 75 %, which the built-in table
// never gives a resting battery at half charge.
const std::vector<int> kWideCurve = {1000, 3000, 2872, 3600, 6000};

TEST_F(PowerBoardTest, TheServiceLoadsTheFactoryFileAndTheChargeFollowsIt) {
    put(POWER_BAT_CAL_PATH, cal_file(5, 1000, {kWideCurve}));
    PowerInfo info{};
    auto result = run([&] {
        mavo_delay_ms(1500); // one update
        info = service_info();
    });
    ASSERT_EQ(result.end, RunEnd::Finished) << result.detail << "\n" << log;
    EXPECT_NE(
        log.find("[PowerSoc] \x1b[0mLoaded cal: -1000mA<=I<=1000mA, Istep=2000mA, %step=20%, tol=+/-5%"),
        std::string::npos)
        << log;
    EXPECT_GT(info.voltage_battery, 3000);
    EXPECT_EQ(info.charge, 75);
}

TEST_F(PowerBoardTest, AMalformedFactoryFileLeavesTheBuiltInTable) {
    std::vector<uint8_t> file = cal_file(5, 1000, {kWideCurve});
    file[7] = 1; // version
    put(POWER_BAT_CAL_PATH, file);
    PowerInfo info{};
    uint8_t built_in = 0;
    auto result = run([&] {
        mavo_delay_ms(1500);
        info = service_info();
        // The first estimate is shown unfiltered, from the first, unfiltered voltage.
        built_in = power_get_battery_charge(power_get_crude_calibration(),
                                            static_cast<int32_t>(info.voltage_battery), info.current_battery);
    });
    ASSERT_EQ(result.end, RunEnd::Finished) << result.detail << "\n" << log;
    EXPECT_NE(log.find("Unsupported version: " POWER_BAT_CAL_PATH " declares 1, we only support 0"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("Loaded cal"), std::string::npos);
    EXPECT_EQ(info.charge, built_in);
    EXPECT_NE(info.charge, 75);
}

struct Malformed {
    const char* name;
    std::vector<uint8_t> file;
    const char* reason; // followed by ": " and the path
};

std::vector<uint8_t> with(std::vector<uint8_t> file, size_t at, std::vector<uint8_t> bytes) {
    std::memcpy(file.data() + at, bytes.data(), bytes.size());
    return file;
}

std::vector<uint8_t> cut(std::vector<uint8_t> file, size_t size) {
    file.resize(size);
    return file;
}

TEST_F(PowerBoardTest, TheLoaderRefusesMalformedFilesWithTheReason) {
    const std::vector<uint8_t> good = cal_file(5, 1000, {kWideCurve, kWideCurve});
    const std::vector<Malformed> cases = {
        {"short", cut(good, 15), "Incomplete header"},
        {"signature", with(good, 0, {'P'}), "Signature mismatch"},
        {"version", with(good, 7, {1}), "Unsupported version"},
        {"cut_in_curves", cut(good, good.size() - 1), "Incomplete curves"},
        {"three_points", with(good, 12, {3, 0}), "Unusable table shape"},
        {"no_buckets", with(good, 14, {0, 0}), "Unusable table shape"},
        // Far more curve data declared than the heap could hold: refused by its size, not allocated.
        {"huge", with(good, 12, {0x60, 0xEA, 0x60, 0xEA}), "Incomplete curves"},
    };
    for (const Malformed& c : cases)
        put(std::string("/bkp/cal/") + c.name, c.file);
    std::vector<bool> refused;
    auto result = run([&] {
        for (const Malformed& c : cases) {
            PowerBatCalibration* cal =
                power_load_bat_calibration((std::string("/bkp/cal/") + c.name).c_str());
            refused.push_back(cal == nullptr);
            if (cal)
                power_bat_calibration_free(cal);
        }
        EXPECT_EQ(power_load_bat_calibration("/bkp/cal/missing"), nullptr);
    });
    ASSERT_EQ(result.end, RunEnd::Finished) << result.detail << "\n" << log;
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        EXPECT_TRUE(refused[i]);
        EXPECT_NE(log.find(std::string(cases[i].reason) + ": /bkp/cal/" + cases[i].name), std::string::npos)
            << log;
    }
    EXPECT_NE(log.find("Failed to open file: /bkp/cal/missing"), std::string::npos);
    EXPECT_EQ(log.find("Loaded cal"), std::string::npos);
}

TEST_F(PowerBoardTest, ALoadedTableDecodesStepsAndPicksBucketsByCurrent) {
    // Three buckets over -1000..+1000 mA; the middle curve steps down once.
    put("/bkp/cal/three", cal_file(10, 1000,
                                   {{2000, 2100, 2200, 2300, 2400},
                                    {3000, 3100, 3050, 3300, 3400},
                                    {4000, 4100, 4200, 4300, 4400}}));
    struct Reading {
        int32_t mv, ma;
        uint8_t percent;
        const char* trace;
    };
    const std::vector<Reading> readings = {
        {3050, 0, 50, "3050mV, 0mA => 50% (45%..55%), Ibkt=1, ΔmV=0"}, // the signed step
        {3062, 0, 50, "Ibkt=1, ΔmV=12"},
        {2310, -1000, 75, "Ibkt=0, ΔmV=10"},
        {4210, 1000, 50, "4200mV, 1000mA => 50%"}, // charging: 10 mV off first
        {4410, 1500, 100, "Ibkt=2 (out of range)"},
        {1000, -1600, 0, "Ibkt=0 (out of range)"},
    };
    std::vector<int> percents;
    auto result = run([&] {
        PowerBatCalibration* cal = power_load_bat_calibration("/bkp/cal/three");
        ASSERT_NE(cal, nullptr);
        mavo_log_set_level(MavoLogLevelTrace);
        for (const Reading& r : readings)
            percents.push_back(power_get_battery_charge(cal, r.mv, r.ma));
        mavo_log_set_level(MavoLogLevelDebug);
        power_bat_calibration_free(cal);
    });
    ASSERT_EQ(result.end, RunEnd::Finished) << result.detail << "\n" << log;
    EXPECT_NE(log.find("Loaded cal: -1000mA<=I<=1000mA, Istep=666mA, %step=20%, tol=+/-10%"),
              std::string::npos)
        << log;
    ASSERT_EQ(percents.size(), readings.size());
    for (size_t i = 0; i < readings.size(); ++i) {
        SCOPED_TRACE(readings[i].trace);
        EXPECT_EQ(percents[i], readings[i].percent);
        EXPECT_NE(log.find(readings[i].trace), std::string::npos) << log;
    }
}

} // namespace
} // namespace power_test
