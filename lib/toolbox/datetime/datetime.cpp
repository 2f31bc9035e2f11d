/*
 * Converts between a count of seconds and calendar fields by walking whole years from 1970 and
 * then whole months, so both directions rest on the same leap-year rule and length tables. On the
 * way to a date, what the walk leaves over is the day, and the seconds within that day split into
 * the time. The weekday does not come from the walk but is computed from the finished date.
 */
#include "lib/toolbox/datetime/datetime.h"

#include "lib/runtime/check/check.h"

static_assert(sizeof(DateTime) == 10, "a date and time is 10 bytes");
static_assert(sizeof(time_t) == 8, "timestamps are 64-bit seconds");

#define DATETIME_EPOCH_YEAR 1970
#define DATETIME_SECONDS_PER_DAY 86400

static const uint16_t DATETIME_DAYS_PER_YEAR[2] = {365, 366};

// Row 0 a common year, row 1 a leap year; index leap * 12 + month - 1.
static const uint8_t DATETIME_DAYS_PER_MONTH[24] = {
    31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31, //
    31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31, //
};

// Month offsets of the day-of-week formula, with January and February counted in the year before.
static const uint8_t DATETIME_WEEKDAY_MONTH_OFFSET[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};

bool datetime_is_leap_year(uint16_t year) {
    // A century year is a leap year only when 400 divides it: 1900 is common, 2000 is leap.
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

uint16_t datetime_get_days_per_year(uint16_t year) {
    return DATETIME_DAYS_PER_YEAR[datetime_is_leap_year(year) ? 1 : 0];
}

uint8_t datetime_get_days_per_month(bool leap_year, uint8_t month) {
    mavo_check(month >= 1 && month <= 12);
    return DATETIME_DAYS_PER_MONTH[(leap_year ? 12 : 0) + month - 1];
}

time_t datetime_datetime_to_timestamp(const DateTime* datetime) {
    mavo_check(datetime);
    const utz_date_t* date = &datetime->date;
    int64_t days = 0;
    for (uint16_t year = DATETIME_EPOCH_YEAR; year < date->year; year++) {
        days += datetime_get_days_per_year(year);
    }
    bool leap = datetime_is_leap_year(date->year);
    for (uint8_t month = 1; month < date->month; month++) {
        days += datetime_get_days_per_month(leap, month);
    }
    // dayofmonth counts from 1 while days counts whole days passed: 1 March 1970 gives 31 + 28 + 0
    // = 59.
    days += date->dayofmonth - 1;
    const utz_time_t* time = &datetime->time;
    return days * DATETIME_SECONDS_PER_DAY + time->hour * 3600 + time->minute * 60 + time->second;
}

// 1 Monday .. 7 Sunday, for any Gregorian date.
static uint8_t datetime_day_of_week(uint16_t year, uint8_t month, uint8_t dayofmonth) {
    // 29 February 2024 counts in 2023: 29 + 2023 + 505 - 20 + 5 + 3 = 2545, and 2545 % 7 = 4, a
    // Thursday.
    uint32_t y = month < 3 ? year - 1u : year;
    uint32_t sum = dayofmonth + y + y / 4 - y / 100 + y / 400 + DATETIME_WEEKDAY_MONTH_OFFSET[month - 1];
    uint8_t day = (uint8_t)(sum % 7); // 0 is Sunday
    return day == 0 ? 7 : day;
}

// For example, 5101261 is 59 days and 3661 seconds; January takes 31 days and February 28, which
// leaves day 0 of March: 1 March 1970, 01:01:01.
DateTime datetime_timestamp_to_datetime(time_t timestamp) {
    mavo_check(timestamp >= 0);
    int64_t days = timestamp / DATETIME_SECONDS_PER_DAY;
    uint32_t seconds = (uint32_t)(timestamp % DATETIME_SECONDS_PER_DAY);

    DateTime result = {};
    uint16_t year = DATETIME_EPOCH_YEAR;
    // Equality moves on too, because days counts from 0: day 365 is already 1 January 1971.
    while (days >= datetime_get_days_per_year(year)) {
        days -= datetime_get_days_per_year(year);
        year++;
    }
    bool leap = datetime_is_leap_year(year);
    uint8_t month = 1;
    while (days >= datetime_get_days_per_month(leap, month)) {
        days -= datetime_get_days_per_month(leap, month);
        month++;
    }
    result.date.year = year;
    result.date.month = month;
    result.date.dayofmonth = (uint8_t)(days + 1);
    result.date.dayofweek = datetime_day_of_week(year, month, result.date.dayofmonth);
    result.time.hour = (uint8_t)(seconds / 3600);
    result.time.minute = (uint8_t)((seconds % 3600) / 60);
    result.time.second = (uint8_t)(seconds % 60);
    return result;
}
