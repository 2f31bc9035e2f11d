// Calendar conversions against the host C library's UTC calendar, and the fixed cases of the device.

#include <gtest/gtest.h>

#include <ctime>
#include <vector>

#include "lib/toolbox/datetime/datetime.h"
#include "tests/lib/runtime/memmgr/before_scheduler.h"

namespace {

using heap_test::expect_fatal;
using heap_test::run;

// Converts timestamps to calendar fields and back, with gmtime_r as the reference for a wide
// sample and hand-picked dates for the edges. The host's answers are worked out first and paired
// with the stamps by index, then the conversions run inside heap_test::run. date_time builds the
// input for the reverse direction and leaves the day of the week 0, so the timestamps expected
// from it rest on the date and time alone.
DateTime date_time(uint16_t year, uint8_t month, uint8_t day, uint8_t hour, uint8_t minute, uint8_t second) {
    DateTime d{};
    d.date = {year, month, day, 0};
    d.time = {hour, minute, second};
    return d;
}

// Timestamps from 1970 to 2399: each day boundary of a few leap-year edges, and a spread of others.
std::vector<time_t> sample_timestamps() {
    std::vector<time_t> stamps = {0,          86399,
                                  86400,      951782400 /* 2000-02-29 */,
                                  951868799,  4107542399 /* 2100-02-28 23:59:59 */,
                                  4107542400, 13537929599 /* 2398-12-31 23:59:59 */};
    // A fixed seed makes the spread the same on every run; the 64-bit product wraps by design.
    uint64_t x = 1;
    for (int i = 0; i < 2000; ++i) {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        // The remainder keeps each stamp at or below 13537929599, the last second of 2398.
        stamps.push_back(static_cast<time_t>((x >> 20) % 13537929600ull));
    }
    return stamps;
}

TEST(DateTime, BothWaysAgreeWithTheHostCalendar) {
    std::vector<time_t> stamps = sample_timestamps();
    std::vector<std::tm> expected;
    for (time_t t : stamps) {
        std::tm tm{};
        gmtime_r(&t, &tm);
        expected.push_back(tm);
    }
    run([&] {
        for (size_t i = 0; i < stamps.size(); ++i) {
            DateTime d = datetime_timestamp_to_datetime(stamps[i]);
            const std::tm& tm = expected[i];
            // struct tm counts years from 1900 and months from 0: stamp 951782400 gives tm_year
            // 100 and tm_mon 1, for 2000 and month 2.
            ASSERT_EQ(d.date.year, tm.tm_year + 1900) << stamps[i];
            ASSERT_EQ(d.date.month, tm.tm_mon + 1) << stamps[i];
            ASSERT_EQ(d.date.dayofmonth, tm.tm_mday) << stamps[i];
            // The C library numbers Sunday 0, while the device's week runs from Monday 1 to Sunday
            // 7; the other days have the same number in both.
            ASSERT_EQ(d.date.dayofweek, tm.tm_wday == 0 ? 7 : tm.tm_wday) << stamps[i];
            ASSERT_EQ(d.time.hour, tm.tm_hour) << stamps[i];
            ASSERT_EQ(d.time.minute, tm.tm_min) << stamps[i];
            ASSERT_EQ(d.time.second, tm.tm_sec) << stamps[i];
            // Feeding the converted fields straight back must give the same second, so an error in
            // either direction stops the test at the first bad stamp.
            ASSERT_EQ(datetime_datetime_to_timestamp(&d), stamps[i]);
        }
    });
}

TEST(DateTime, FixedCases) {
    run([] {
        DateTime epoch = datetime_timestamp_to_datetime(0);
        EXPECT_EQ(epoch.date.year, 1970);
        EXPECT_EQ(epoch.date.month, 1);
        EXPECT_EQ(epoch.date.dayofmonth, 1);
        EXPECT_EQ(epoch.date.dayofweek, 4); // a Thursday
        EXPECT_EQ(epoch.time.hour + epoch.time.minute + epoch.time.second, 0);

        // A leap day early in the year the weekday formula counts from the year before.
        DateTime leap_day = date_time(2000, 2, 29, 0, 0, 0);
        // The day of the week was left 0 in leap_day, so the 2 expected below has to come from the
        // conversion back.
        DateTime back = datetime_timestamp_to_datetime(datetime_datetime_to_timestamp(&leap_day));
        EXPECT_EQ(back.date.year, 2000);
        EXPECT_EQ(back.date.month, 2);
        EXPECT_EQ(back.date.dayofmonth, 29);
        EXPECT_EQ(back.date.dayofweek, 2); // a Tuesday

        DateTime late = date_time(2024, 12, 31, 23, 59, 59);
        // One second before 2025 begins at 1735689600; it includes the leap day of 2024.
        EXPECT_EQ(datetime_datetime_to_timestamp(&late), 1735689599);
    });
}

TEST(DateTime, LeapYearsAndMonthLengths) {
    run([] {
        const struct {
            uint16_t year;
            // 1900 and 2100 divide by 100 but not by 400 and are common years; 2000 and 2400
            // divide by 400 and are leap years.
            bool leap;
        } years[] = {{1970, false}, {1972, true}, {1900, false}, {2000, true}, {2100, false}, {2400, true}};
        for (const auto& y : years) {
            EXPECT_EQ(datetime_is_leap_year(y.year), y.leap) << y.year;
            EXPECT_EQ(datetime_get_days_per_year(y.year), y.leap ? 366 : 365) << y.year;
        }
        const uint8_t common[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        for (uint8_t month = 1; month <= 12; ++month) {
            EXPECT_EQ(datetime_get_days_per_month(false, month), common[month - 1]);
            EXPECT_EQ(datetime_get_days_per_month(true, month), month == 2 ? 29 : common[month - 1]);
        }
    });
    // Months count from 1, so 0 and 13 are the nearest values outside the range. Each call has its
    // own expect_fatal because nothing after a fatal call would run.
    expect_fatal([] { datetime_get_days_per_month(false, 13); });
    expect_fatal([] { datetime_get_days_per_month(true, 0); });
    expect_fatal([] { datetime_datetime_to_timestamp(nullptr); });
}

} // namespace
