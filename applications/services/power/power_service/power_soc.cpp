/*
 * Turns a battery voltage and current into a charge percentage. The current picks one packed
 * voltage curve, which is then decoded point by point while the point nearest to the measured
 * voltage is remembered; its position gives the percentage. Decoding is sequential because the
 * middle points are stored as steps from their predecessor. Nothing is kept between calls, so
 * smoothing is left to the caller.
 */
#include "applications/services/power/power_service/power_soc.h"

#include <math.h>

#include "lib/runtime/check/check.h"
#include "lib/runtime/log/log.h"

#define TAG "PowerSoc"

namespace {

// A charging current shows a little above the resting voltage.
constexpr int32_t kChargingFromMa = 2;
constexpr int32_t kChargingOffsetMv = 10;

int32_t read_u16(const uint8_t* bytes) {
    return bytes[0] | (bytes[1] << 8);
}

// Point i of a curve, given the point before it (deltas are relative to it).
int32_t curve_point(const uint8_t* curve, uint16_t points, uint16_t i, int32_t previous) {
    if (i < 2) {
        return read_u16(curve + 2 * i);
    }
    // With 21 points, point 19 is read at byte 21 and point 20 at byte 23, right after the 17
    // one-byte steps.
    if (i >= points - 2) {
        // The last two points follow the points - 4 deltas.
        return read_u16(curve + 4 + (points - 4) + 2 * (i - (points - 2)));
    }
    // The cast restores the sign: byte 0xF6 is a step of -10 mV.
    return previous + (int8_t)curve[4 + (i - 2)];
}

} // namespace

uint8_t power_get_battery_charge(PowerBatCalibration* cal, int32_t voltage_mv, int32_t current_ma) {
    mavo_check(cal);
    int32_t v = current_ma >= kChargingFromMa ? voltage_mv - kChargingOffsetMv : voltage_mv;

    // With 21 buckets and a range of 3000 mA, half is 10: 0 mA falls in bucket 10, -3000 mA in 0
    // and 1500 mA in 15. 4500 mA would give 25 and is clamped to 20.
    double half = floor(cal->current_points * 0.5);
    int32_t bucket = (int32_t)lround(half + half * current_ma / (double)cal->current_range);
    bool out_of_range = bucket < 0 || bucket >= cal->current_points;
    if (bucket < 0) {
        bucket = 0;
    } else if (bucket >= cal->current_points) {
        bucket = cal->current_points - 1;
    }

    const uint8_t* curve = cal->curves + (size_t)bucket * (cal->percent_points + 4u);
    double step = 100.0 / (cal->percent_points - 1);
    int32_t best_delta = INT32_MAX;
    int32_t percent = 0;
    int32_t point = 0;
    for (uint16_t i = 0; i < cal->percent_points; i++) {
        point = curve_point(curve, cal->percent_points, i, point);
        int32_t delta = point > v ? point - v : v - point;
        // The strict comparison keeps the lower percentage when two points are equally near.
        if (delta < best_delta) {
            best_delta = delta;
            percent = (int32_t)(i * step);
        }
    }

    mavo_log_print_format(MavoLogLevelTrace, TAG, "%ldmV, %ldmA => %ld%% (%ld%%..%ld%%), Ibkt=%ld%s, ΔmV=%ld",
                          (long)v, (long)current_ma, (long)percent,
                          (long)(percent * (1.0 - cal->tolerance / 100.0)),
                          (long)(percent * (1.0 + cal->tolerance / 100.0)), (long)bucket,
                          out_of_range ? " (out of range)" : "", (long)best_delta);
    return (uint8_t)percent;
}
