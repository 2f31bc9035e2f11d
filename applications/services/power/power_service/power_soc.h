#pragma once
// State of charge from battery voltage and current: a lookup in voltage curves, one per current bucket, each
// giving the voltage at evenly spaced charge percentages. A coarse table is built in; a factory calibration
// file replaces it when present.

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define POWER_BAT_CAL_PATH "/bkp/recovery/resources/power/factory.bat_cal"

// Packed curves, bucket 0 (-current_range) first: each curve is percent_points + 4 bytes, points 0 and 1 and
// the last two as uint16 little-endian mV, the ones between as signed mV steps from the previous point.
typedef struct {
    const uint8_t* curves;
    uint16_t percent_points; // at least 4
    uint16_t current_points; // at least 1
    uint16_t current_range;  // mA; the buckets span -current_range..+current_range
    uint16_t tolerance;      // percent, for the log only
    bool is_in_flash;        // the built-in table, never freed
} PowerBatCalibration;

// The file's first 16 bytes, little-endian; the curves follow.
typedef struct __attribute__((packed)) {
    char signature[7]; // "pwcalib"
    uint8_t version;   // 0
    uint16_t tolerance;
    uint16_t current_range;
    uint16_t percent_points;
    uint16_t current_points;
} PowerBatCalHeader;

PowerBatCalibration* power_get_crude_calibration(void);
// Null on any failure (logged); the caller owns the result.
PowerBatCalibration* power_load_bat_calibration(const char* path);
// Frees a loaded table; the built-in one is left alone.
void power_bat_calibration_free(PowerBatCalibration* cal);
// Percent, 0..100.
uint8_t power_get_battery_charge(PowerBatCalibration* cal, int32_t voltage_mv, int32_t current_ma);

#ifdef __cplusplus
}
#endif
