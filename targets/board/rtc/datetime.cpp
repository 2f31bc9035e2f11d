/*
 * Converts between calendar date and time and seconds since 1970-01-01, with no time zone applied.
 * Both directions go through a day number and 400-year eras of 146097 days, with years starting in
 * March. Input fields are not range-checked.
 */
#include "targets/board/rtc/datetime.h"

namespace {

constexpr int64_t kSecondsPerDay = 86400;

// Days between 1970-01-01 and a civil date (proleptic Gregorian, years counted from March).
int64_t days_from_civil(int64_t year, uint32_t month, uint32_t day) {
    year -= month <= 2;
    int64_t era = (year >= 0 ? year : year - 399) / 400;
    uint32_t year_of_era = (uint32_t)(year - era * 400);
    // Starting in March puts the leap day last: 1 March gives 0, 29 February gives 337 + 29 - 1 =
    // 365.
    uint32_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    uint32_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146097 + (int64_t)day_of_era - 719468;
}

} // namespace

int64_t mavo_hal_datetime_to_timestamp(const DateTime* datetime) {
    int64_t days = days_from_civil(datetime->date.year, datetime->date.month, datetime->date.dayofmonth);
    return days * kSecondsPerDay + datetime->time.hour * 3600 + datetime->time.minute * 60 +
           datetime->time.second;
}

DateTime mavo_hal_datetime_from_timestamp(int64_t timestamp) {
    int64_t days = timestamp / kSecondsPerDay;
    int64_t in_day = timestamp % kSecondsPerDay;
    // Division truncates toward zero, so times before 1970 are adjusted: -1 becomes day -1, second
    // 86399.
    if (in_day < 0) {
        in_day += kSecondsPerDay;
        days--;
    }
    DateTime result = {};
    result.time.hour = (uint8_t)(in_day / 3600);
    result.time.minute = (uint8_t)(in_day / 60 % 60);
    result.time.second = (uint8_t)(in_day % 60);
    // 1970-01-01 was a Thursday.
    result.date.dayofweek = (uint8_t)(((days % 7 + 7) % 7 + 3) % 7 + 1);
    int64_t z = days + 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    uint32_t day_of_era = (uint32_t)(z - era * 146097);
    // The corrections take out leap days, so the era's last day, 146096, gives year 399 and not
    // 400.
    uint32_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    uint32_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    uint32_t mp = (5 * day_of_year + 2) / 153;
    result.date.dayofmonth = (uint8_t)(day_of_year - (153 * mp + 2) / 5 + 1);
    result.date.month = (uint8_t)(mp < 10 ? mp + 3 : mp - 9);
    result.date.year = (uint16_t)(year_of_era + era * 400 + (result.date.month <= 2));
    return result;
}
