#pragma once
// Calendar date and time as the RTC keeps it, and seconds since 1970 (UTC, no leap seconds).

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    uint16_t year;
    uint8_t month;      // 1..12
    uint8_t dayofmonth; // 1..31
    uint8_t dayofweek;  // 1 = Monday .. 7 = Sunday
} DateTimeDate;

typedef struct {
    uint8_t hour;
    uint8_t minute;
    uint8_t second;
} DateTimeTime;

typedef struct {
    DateTimeDate date;
    DateTimeTime time;
} DateTime;

typedef struct {
    DateTime datetime;
    uint16_t millisecond;
} DateTimeMs;

int64_t mavo_hal_datetime_to_timestamp(const DateTime* datetime);
DateTime mavo_hal_datetime_from_timestamp(int64_t timestamp);

#ifdef __cplusplus
}
#endif
