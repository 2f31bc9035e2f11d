/*
 * Drives the charger through register reads and writes over I2C, keeping no state between calls.
 * Small helpers bind the chip's address and the timeout; the public functions build on them to
 * identify the chip, configure it, set limits and fetch measurements. Changes to single bits go
 * through a read-modify-write, while block reads land in a local buffer and are decoded only after
 * they succeed. bq25798_set_cfg comes before bq25798_power_switch, because it declares the ship
 * FET present.
 */
#include "lib/drivers/bq25798/bq25798.h"

#include <string.h>

#include "lib/drivers/bq25798/bq25798_registers.h"
#include "lib/runtime/check/check.h"
#include "lib/runtime/log/log.h"

#define TAG "bq25798"

using namespace bq25798;

// Status and fault bytes are copied straight over these bit-field records, so padding or an extra
// field would shift the meaning of what follows it.
static_assert(sizeof(Bq25798ChargerStatus) == 5, "status is registers 0x1B..0x1F");
static_assert(sizeof(Bq25798ChargerFault) == 2, "faults are registers 0x20..0x21");

namespace {

constexpr uint32_t kTimeoutMs = 50;
// Requests above these three limits are fatal rather than clamped, so callers must bound their
// values first.
constexpr uint32_t kMaxInputCurrentMa = 3300;
constexpr uint32_t kMaxChargeCurrentMa = 5000;
constexpr uint32_t kMaxChargeVoltageMv = 4200;
constexpr uint32_t kConfiguredInputCurrentMa = 500;
// 100 / 1024 percent per step: a raw 512 is about 50 %.
constexpr float kTsPercentPerLsb = 0.0976563f;
constexpr float kTdieCelsiusPerLsb = 0.5f;

bool read_8(const MavoHalI2cBusHandle* handle, uint8_t reg, uint8_t* value) {
    return mavo_hal_i2c_read_reg_8(handle, BQ25798_I2C_ADDRESS, reg, value, kTimeoutMs);
}

bool write_8(const MavoHalI2cBusHandle* handle, uint8_t reg, uint8_t value) {
    return mavo_hal_i2c_write_reg_8(handle, BQ25798_I2C_ADDRESS, reg, value, kTimeoutMs);
}

bool read_mem(const MavoHalI2cBusHandle* handle, uint8_t reg, uint8_t* data, size_t size) {
    return mavo_hal_i2c_read_mem(handle, BQ25798_I2C_ADDRESS, reg, data, size, kTimeoutMs);
}

bool write_16(const MavoHalI2cBusHandle* handle, uint8_t reg, uint16_t value) {
    return mavo_hal_i2c_write_reg_16(handle, BQ25798_I2C_ADDRESS, reg, value, kTimeoutMs);
}

// Read-modify-write; a failed read leaves the register alone.
void update_8(const MavoHalI2cBusHandle* handle, uint8_t reg, uint8_t clear, uint8_t set) {
    uint8_t value = 0;
    if (!read_8(handle, reg, &value)) {
        return;
    }
    // Clearing comes before setting, so a bit in both masks ends up set. With clear 0x07 and set
    // 0x08, a register holding 0x05 becomes 0x08.
    write_8(handle, reg, (uint8_t)((value & ~clear) | set));
}

// The chip puts the high byte at the lower address: 0x01, 0xF4 gives 500.
uint16_t big_endian(const uint8_t* bytes) {
    return (uint16_t)((bytes[0] << 8) | bytes[1]);
}

} // namespace

bool bq25798_init(const MavoHalI2cBusHandle* handle) {
    mavo_check(handle);
    uint8_t part = 0;
    bool ret = read_8(handle, kRegPartInformation, &part);
    uint8_t part_number = (part >> kPartNumberShift) & kPartNumberMask;
    mavo_log_print_format(MavoLogLevelInfo, TAG, "ret: %u pn: %u rev: %u", ret, part_number,
                          part & kRevisionMask);
    // Both conditions count: a bus error and a different chip each answer false.
    return ret && part_number == kPartNumber;
}

void bq25798_reset(const MavoHalI2cBusHandle* handle) {
    mavo_check(handle);
    // No read first: the reset returns the other bits of this register to their defaults as well.
    write_8(handle, kRegTerminationControl, kRegRst);
}

bool bq25798_set_cfg(const MavoHalI2cBusHandle* handle) {
    mavo_check(handle);
    // Zero in the three watchdog bits turns the timer off, so the settings below are not reverted
    // when the host stays silent.
    update_8(handle, kRegChargerControl1, kWatchdogMask, kWdRst);
    // Only a change of VBUS presence pulls the interrupt line.
    write_8(handle, kRegMask0, 0xFE);
    write_8(handle, kRegMask0 + 1, 0xFF);
    write_8(handle, kRegMask0 + 2, 0xFF);
    write_8(handle, kRegMask0 + 3, 0xFF);
    write_8(handle, kRegAdcControl, kAdcOnContinuous15Bit);
    // No ship-FET action, no high-voltage DCP or 9 V/12 V requests, no automatic input detection.
    write_8(handle, kRegChargerControl2, 0x00);
    update_8(handle, kRegChargerControl3, 0, kPfmFwdDis);
    // With the external limit pin disabled, the input limit register set below is not capped by
    // that pin. The ship-FET bit must be set for the chip to accept the actions of
    // bq25798_power_switch.
    update_8(handle, kRegChargerControl5, kEnExtIlim, kEnIbat | kSfetPresent);
    write_8(handle, kRegNtcControl0, 0x72); // JEITA_VSET 3, JEITA_ISETH 2, JEITA_ISETC 1
    write_8(handle, kRegNtcControl1, 0x34); // TS_COOL 0, TS_WARM 3, BHOT 1, BCOLD 0, TS_IGNORE 0
    bq25798_set_input_current_limit(handle, kConfiguredInputCurrentMa);
    return true;
}

void bq25798_adc_enable(const MavoHalI2cBusHandle* handle, bool enable) {
    mavo_check(handle);
    write_8(handle, kRegAdcControl, enable ? kAdcOnContinuous15Bit : 0x00);
}

bool bq25798_get_charger_status(const MavoHalI2cBusHandle* handle, Bq25798ChargerStatus* status) {
    mavo_check(handle);
    mavo_check(status);
    // The local buffer keeps the caller's record untouched when the read fails.
    uint8_t bytes[sizeof(*status)];
    if (!read_mem(handle, kRegStatus0, bytes, sizeof(bytes))) {
        return false;
    }
    memcpy(status, bytes, sizeof(bytes));
    return true;
}

bool bq25798_get_charger_fault(const MavoHalI2cBusHandle* handle, Bq25798ChargerFault* fault) {
    mavo_check(handle);
    mavo_check(fault);
    uint8_t bytes[sizeof(*fault)];
    if (!read_mem(handle, kRegFault0, bytes, sizeof(bytes))) {
        return false;
    }
    memcpy(fault, bytes, sizeof(bytes));
    return true;
}

bool bq25798_get_charger_irq_flags(const MavoHalI2cBusHandle* handle, uint32_t* flags) {
    mavo_check(handle);
    mavo_check(flags);
    // Four consecutive flag registers, assembled low byte first, unlike the 16-bit values: bit 0
    // of the first becomes BQ25798_FLAG_VBUS_PRESENT, and bit 0 of the second becomes bit 8.
    uint8_t bytes[4];
    if (!read_mem(handle, kRegFlag0, bytes, sizeof(bytes))) {
        return false;
    }
    *flags = (uint32_t)bytes[0] | ((uint32_t)bytes[1] << 8) | ((uint32_t)bytes[2] << 16) |
             ((uint32_t)bytes[3] << 24);
    return true;
}

bool bq25798_get_adc_values(const MavoHalI2cBusHandle* handle, Bq25798AdcValues* values) {
    mavo_check(handle);
    mavo_check(values);
    // Three adjacent 16-bit results from 0x31: input current, battery current, input voltage.
    uint8_t input[6];
    if (!read_mem(handle, kRegIbusAdc, input, sizeof(input))) {
        return false;
    }
    values->usb_i = big_endian(&input[0]);
    // Signed, since the battery current runs both ways: 0xFF38 is -200 mA, a discharge.
    values->bat_i = (int16_t)big_endian(&input[2]);
    values->usb_v = big_endian(&input[4]);
    uint8_t battery[8];
    // A second block, from 0x3B to 0x42. If this read fails, the three values above are already
    // stored, so use the record only when the function answers true.
    if (!read_mem(handle, kRegVbatAdc, battery, sizeof(battery))) {
        return false;
    }
    values->bat_v = big_endian(&battery[0]);
    values->sys_v = big_endian(&battery[2]);
    values->temp_bat_pct = big_endian(&battery[4]) * kTsPercentPerLsb;
    values->temp_charger = big_endian(&battery[6]) * kTdieCelsiusPerLsb;
    return true;
}

bool bq25798_set_input_current_limit(const MavoHalI2cBusHandle* handle, uint32_t current_ma) {
    mavo_check(handle);
    mavo_check(current_ma <= kMaxInputCurrentMa);
    // The register counts in 10 mA steps and the remainder is dropped: 500 becomes 50, and 505
    // does too.
    write_16(handle, kRegInputCurrentLimit, (uint16_t)(current_ma / 10));
    return true;
}

bool bq25798_set_charge_current_limit(const MavoHalI2cBusHandle* handle, uint32_t current_ma) {
    mavo_check(handle);
    mavo_check(current_ma <= kMaxChargeCurrentMa);
    // The largest allowed request gives 500, which fits the nine-bit field, so the mask cuts
    // nothing off an accepted value.
    return write_16(handle, kRegChargeCurrentLimit, (uint16_t)((current_ma / 10) & 0x1FF));
}

bool bq25798_set_charge_voltage_limit(const MavoHalI2cBusHandle* handle, uint32_t voltage_mv) {
    mavo_check(handle);
    mavo_check(voltage_mv <= kMaxChargeVoltageMv);
    // Steps of 10 mV, rounded down: 4200 becomes 420, and 4195 becomes 419, or 4190 mV.
    return write_16(handle, kRegChargeVoltageLimit, (uint16_t)((voltage_mv / 10) & 0x7FF));
}

void bq25798_charge_enable(const MavoHalI2cBusHandle* handle, bool enable) {
    mavo_check(handle);
    // The bit is cleared in both cases and set again only to enable; the register's other bits
    // keep their values.
    update_8(handle, kRegChargerControl0, kEnChg, enable ? kEnChg : 0);
}

bool bq25798_is_charge_enabled(const MavoHalI2cBusHandle* handle) {
    mavo_check(handle);
    // Starts at zero, so a read that stores nothing counts as charging disabled.
    uint8_t value = 0;
    read_8(handle, kRegChargerControl0, &value);
    return value & kEnChg;
}

void bq25798_power_switch(const MavoHalI2cBusHandle* handle, Bq25798PowerSwitch mode) {
    mavo_check(handle);
    // The unsigned cast makes a negative mode fail this check too.
    mavo_check((uint32_t)mode <= Bq25798PowerReset);
    // Bq25798PowerOff (2) shifts to 0x04 and, with the no-delay bit, sets 0x05. Clearing the
    // two-bit field first keeps an earlier action from mixing with the new one.
    update_8(handle, kRegChargerControl2, kSdrvCtrlMask, (uint8_t)(kSdrvDly | (mode << kSdrvCtrlShift)));
}
