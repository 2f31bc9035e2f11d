#pragma once
// Calendar conversions between seconds since 1970-01-01 00:00:00 and dates, with no time zone and no leap
// seconds.

#include <stdbool.h>
#include <stdint.h>
#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    uint16_t year;
    uint8_t month;      // 1..12
    uint8_t dayofmonth; // 1..31
    uint8_t dayofweek;  // 1 Monday .. 7 Sunday
} utz_date_t;

typedef struct {
    uint8_t hour;
    uint8_t minute;
    uint8_t second;
} utz_time_t;

typedef struct {
    utz_date_t date;
    utz_time_t time;
} utz_datetime_t;

typedef utz_datetime_t DateTime;

bool datetime_is_leap_year(uint16_t year);
uint16_t datetime_get_days_per_year(uint16_t year);
// month 1..12 (fatal check otherwise).
uint8_t datetime_get_days_per_month(bool leap_year, uint8_t month);
// Years from 1970 on; dayofweek is not read.
time_t datetime_datetime_to_timestamp(const DateTime* datetime);
// timestamp must not be negative (fatal check).
DateTime datetime_timestamp_to_datetime(time_t timestamp);

#ifdef __cplusplus
}
#endif
