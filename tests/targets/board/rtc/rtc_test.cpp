// The RTC on the calendar model: start-up of the crystal and the calendar, reads with milliseconds from the
// sub-second counter, seconds since 1970, and setting the date.
#include <gtest/gtest.h>

#include <vector>

#include "platform/stm32u5/rcc/rcc.h"
#include "platform/stm32u5/rtc/rtc.h"
#include "targets/board/rtc/rtc.h"
#include "tests/lib/runtime/thread/thread_test_support.h"
#include "tests/support/virtual_board.h"

namespace {

using vstm32::CalendarTime;

// The fixture starts the runtime and the RTC on a kernel task, then lets the test body read or set
// the clock. Tests set one side, the calendar model or the HAL, and check the other. The last test
// needs no board, since it converts dates to timestamps and back by plain calculation.
class RtcTest : public ::testing::Test {
  protected:
    void run(const std::function<void()>& body) {
        std::string log;
        auto result = board.run_kernel_test([&] {
            thread_test::start_runtime(log);
            mavo_hal_rtc_init_early();
            body();
        });
        ASSERT_EQ(result.end, vstm32::RunEnd::Finished) << result.detail << log;
    }
    vtest::VirtualBoard board;
};

TEST_F(RtcTest, StartUpRunsTheCrystalAndSelectsItOnce) {
    run([] {});
    uint32_t bdcr = board.rcc().reg(vstm32::Rcc::Bdcr);
    // The mask keeps bits 0, 1, 8, 9 and 15; source bits 01 select the LSE.
    EXPECT_EQ(bdcr & 0x8303u, 0x8103u) << "LSEON, LSERDY, RTCSEL = LSE, RTCEN";
}

TEST_F(RtcTest, ReadGivesDateTimeAndMillisecondsAndTheTimestamp) {
    DateTimeMs now{};
    uint32_t timestamp = 0;
    uint32_t subseconds = 0;
    run([&] {
        // Two seconds before the end of a leap day: 750 ms later the date and the second must
        // still be the same.
        board.rtc().set({2024, 2, 29, 4, 23, 59, 58});
        mavo_delay_ms(750);
        // Read right before the HAL call, so both see the same counter value.
        subseconds = board.rtc().subseconds();
        mavo_hal_rtc_get_datetime(&now);
        timestamp = mavo_hal_rtc_get_timestamp();
    });
    EXPECT_EQ(now.datetime.date.year, 2024);
    EXPECT_EQ(now.datetime.date.month, 2);
    EXPECT_EQ(now.datetime.date.dayofmonth, 29);
    EXPECT_EQ(now.datetime.date.dayofweek, 4);
    EXPECT_EQ(now.datetime.time.hour, 23);
    EXPECT_EQ(now.datetime.time.minute, 59);
    EXPECT_EQ(now.datetime.time.second, 58);
    // The counter runs down from 255: a value of 63 gives 192 * 1000 / 256 = 750, and each step is
    // worth about 4 ms.
    EXPECT_EQ(now.millisecond, (255 - subseconds) * 1000 / 256);
    EXPECT_GE(now.millisecond, 750);
    EXPECT_LT(now.millisecond, 760);
    EXPECT_EQ(timestamp, 1709251198u) << "2024-02-29 23:59:58 UTC";
}

TEST_F(RtcTest, SetDateTimeMovesTheCalendar) {
    run([] {
        DateTime datetime{{2031, 12, 31, 3}, {12, 34, 56}};
        mavo_hal_rtc_set_datetime(&datetime);
    });
    EXPECT_EQ(board.rtc().now(), (CalendarTime{2031, 12, 31, 3, 12, 34, 56}));
    EXPECT_TRUE(board.rtc().write_protected());
}

TEST(RtcCalendar, TimestampsRoundTrip) {
    struct Case {
        DateTime datetime;
        int64_t timestamp;
    };
    // The cases cover the epoch, the day after the leap day of 2000 and a time beyond the signed
    // 32-bit range. Weekdays count from Monday as 1.
    const Case cases[] = {
        {{{1970, 1, 1, 4}, {0, 0, 0}}, 0},
        {{{2000, 1, 1, 6}, {0, 0, 0}}, 946684800},
        {{{2000, 3, 1, 3}, {0, 0, 1}}, 951868801},
        {{{2099, 12, 31, 4}, {23, 59, 59}}, 4102444799},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(datetime_datetime_to_timestamp(&c.datetime), c.timestamp);
        DateTime back = datetime_timestamp_to_datetime(c.timestamp);
        auto fields = [](const DateTime& d) {
            return std::vector<int>{d.date.year, d.date.month,  d.date.dayofmonth, d.date.dayofweek,
                                    d.time.hour, d.time.minute, d.time.second};
        };
        EXPECT_EQ(fields(back), fields(c.datetime)) << c.timestamp;
    }
}

} // namespace
