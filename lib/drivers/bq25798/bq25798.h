#pragma once
// The BQ25798 battery charger on I2C bus 1: stateless register functions. The caller holds the bus (acquire
// and release around each group of calls). A null handle or output pointer is fatal, and so are limits
// beyond what this board allows; bus errors answer false from reads and 16-bit writes, and are ignored by
// the read-modify-write functions.

#include <stdbool.h>
#include <stdint.h>

#include "targets/board/i2c/i2c.h"

#ifdef __cplusplus
extern "C" {
#endif

#define BQ25798_I2C_ADDRESS 0xD6u

typedef enum {
    Bq25798ChargerStatusVbusStatNoInput = 0,
    Bq25798ChargerStatusVbusStatSdp = 1,
    Bq25798ChargerStatusVbusStatCdp = 2,
    Bq25798ChargerStatusVbusStatDcp = 3,
    Bq25798ChargerStatusVbusStatHVDCP = 4,
    Bq25798ChargerStatusVbusStatUnknown = 5,
    Bq25798ChargerStatusVbusStatNonStandard = 6,
    Bq25798ChargerStatusVbusStatOtg = 7,
    Bq25798ChargerStatusVbusStatNotQualified = 8,
    Bq25798ChargerStatusVbusStatVbus = 11,
    Bq25798ChargerStatusVbusStatBackup = 12,
} Bq25798ChargerStatusVbusStat;

typedef enum {
    Bq25798ChargerStatusChargeStatNot = 0,
    Bq25798ChargerStatusChargeStatTrickle = 1,
    Bq25798ChargerStatusChargeStatPre = 2,
    Bq25798ChargerStatusChargeStatFast = 3,
    Bq25798ChargerStatusChargeStatTaper = 4,
    Bq25798ChargerStatusChargeStatTopOff = 6,
    Bq25798ChargerStatusChargeStatTermination = 7,
} Bq25798ChargerStatusChargeStat;

typedef enum {
    Bq25798ChargerStatusIcoDisabled = 0,
    Bq25798ChargerStatusIcoOptimization = 1,
    Bq25798ChargerStatusIcoMaximum = 2,
} Bq25798ChargerStatusIco;

// Status registers 0x1B..0x1F as the chip lays them out (bit n of the record is bit n % 8 of 0x1B + n / 8).
typedef struct {
    uint8_t vbus_present : 1;
    uint8_t ac1_present : 1;
    uint8_t ac2_present : 1;
    uint8_t power_good : 1;
    uint8_t : 1;
    uint8_t wd : 1;
    uint8_t vindpm_votg : 1;
    uint8_t iindpm_iotg : 1;

    uint8_t bc1_2_done_stat : 1;
    uint8_t vbus_stat : 4; // Bq25798ChargerStatusVbusStat
    uint8_t chg_stat : 3;  // Bq25798ChargerStatusChargeStat

    uint8_t vbat_present_stat : 1;
    uint8_t dpdm_stat : 1;
    uint8_t treg_stat : 1;
    uint8_t : 3;
    uint8_t ico_stat : 2; // Bq25798ChargerStatusIco

    uint8_t : 1;
    uint8_t prechg_timer_stat : 1;
    uint8_t trichg_timer_stat : 1;
    uint8_t chg_timer_stat : 1;
    uint8_t vsys_stat : 1;
    uint8_t adc_done_stat : 1;
    uint8_t acrb1_stat : 1;
    uint8_t acrb2_stat : 1;

    uint8_t ts_hot_stat : 1;
    uint8_t ts_warm_stat : 1;
    uint8_t ts_cool_stat : 1;
    uint8_t ts_cold_stat : 1;
    uint8_t vbat_otg_low_stat : 1;
    uint8_t : 3;
} Bq25798ChargerStatus;

// Fault registers 0x20..0x21.
typedef struct {
    uint8_t vac1_ovp : 1;
    uint8_t vac2_ovp : 1;
    uint8_t conv_ocp : 1;
    uint8_t ibat_ocp : 1;
    uint8_t ibus_ocp : 1;
    uint8_t vbat_ovp : 1;
    uint8_t vbus_ovp : 1;
    uint8_t ibat_reg : 1;

    uint8_t : 2;
    uint8_t therm_shut : 1;
    uint8_t : 1;
    uint8_t otg_uvp : 1;
    uint8_t otg_ovp : 1;
    uint8_t vsys_ovp : 1;
    uint8_t vsys_short : 1;
} Bq25798ChargerFault;

typedef struct {
    uint16_t bat_v;     // mV
    int16_t bat_i;      // mA, positive while charging
    uint16_t usb_v;     // mV
    uint16_t usb_i;     // mA
    uint16_t sys_v;     // mV
    float temp_bat_pct; // thermistor reading, percent of REGN
    float temp_charger; // die, degrees C
} Bq25798AdcValues;

// Ship-FET actions.
typedef enum {
    Bq25798PowerIdle = 0,
    Bq25798PowerShutdown = 1,
    Bq25798PowerOff = 2,   // ship mode
    Bq25798PowerReset = 3, // system power reset
} Bq25798PowerSwitch;

// Interrupt flag bits (registers 0x22..0x25, 0x22 in the low byte).
#define BQ25798_FLAG_VBUS_PRESENT (1u << 0)

// True when the chip answers with part number 3.
bool bq25798_init(const MavoHalI2cBusHandle* handle);
// Every register back to its default.
void bq25798_reset(const MavoHalI2cBusHandle* handle);
// This board's configuration: watchdog off, only VBUS changes interrupt, ADC on, 500 mA input limit.
bool bq25798_set_cfg(const MavoHalI2cBusHandle* handle);
// Continuous 15-bit conversion, or off.
void bq25798_adc_enable(const MavoHalI2cBusHandle* handle, bool enable);

bool bq25798_get_charger_status(const MavoHalI2cBusHandle* handle, Bq25798ChargerStatus* status);
bool bq25798_get_charger_fault(const MavoHalI2cBusHandle* handle, Bq25798ChargerFault* fault);
// Reading clears the flags in the chip.
bool bq25798_get_charger_irq_flags(const MavoHalI2cBusHandle* handle, uint32_t* flags);
bool bq25798_get_adc_values(const MavoHalI2cBusHandle* handle, Bq25798AdcValues* values);

// At most 3300 mA.
bool bq25798_set_input_current_limit(const MavoHalI2cBusHandle* handle, uint32_t current_ma);
// At most 5000 mA.
bool bq25798_set_charge_current_limit(const MavoHalI2cBusHandle* handle, uint32_t current_ma);
// At most 4200 mV.
bool bq25798_set_charge_voltage_limit(const MavoHalI2cBusHandle* handle, uint32_t voltage_mv);

void bq25798_charge_enable(const MavoHalI2cBusHandle* handle, bool enable);
bool bq25798_is_charge_enabled(const MavoHalI2cBusHandle* handle);
// The action happens without the chip's delay.
void bq25798_power_switch(const MavoHalI2cBusHandle* handle, Bq25798PowerSwitch mode);

#ifdef __cplusplus
}
#endif
