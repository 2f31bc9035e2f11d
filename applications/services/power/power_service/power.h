#pragma once
// The power service: charger supervision, battery presence and state of charge, the USB Power Delivery
// input, power events, reboot and power-off. It runs on the thread "PowerSrv" and publishes its record as
// "power". Requests are messages processed in arrival order on the service thread; the ones that answer carry
// a lock the caller waits on. Events go out on the service's hub, on the service thread.

#include <stdbool.h>
#include <stdint.h>

#include "lib/drivers/bq25798/bq25798.h"
#include "lib/runtime/pubsub/pubsub.h"

#ifdef __cplusplus
extern "C" {
#endif

#define RECORD_POWER "power"

typedef struct Power Power;

typedef enum {
    PowerEventBatteryNormalStart = 0,
    PowerEventBatteryNormalStop = 1,
    PowerEventBatteryLowStart = 2,
    PowerEventBatteryLowStop = 3,
    PowerEventBatteryCriticalStart = 4,
    PowerEventBatteryCriticalStop = 5,
    PowerEventBatteryNotPresent = 6,
    PowerEventBatteryPresent = 7,
    PowerEventChargingStateUpdate = 8,
    PowerEventChargeAmountUpdate = 9,
    PowerEventUsbConnectionStateUpdate = 10,
    PowerEventShutdown = 11,
} PowerEventType;

typedef struct {
    uint8_t type; // PowerEventType
} PowerEvent;

typedef enum {
    PowerBatteryStateNormal = 0,
    PowerBatteryStateLow = 1,
    PowerBatteryStateCritical = 2,
} PowerBatteryState;

typedef enum {
    PowerRebootHardware = 0,  // the charger cycles all power
    PowerRebootNormal = 1,    // co-processor into its firmware, then the microcontroller
    PowerRebootNormalU5 = 2,  // the microcontroller only
    PowerRebootNormal917 = 3, // the co-processor only; the service goes on
    PowerRebootDfuU5 = 4,     // into the microcontroller's built-in bootloader
    PowerRebootDfu917 = 5,    // the co-processor into its bootloader; the service goes on
} PowerRebootMode;

typedef struct {
    bool is_charging;
    bool is_full_charged;
    bool charge_enabled;
    uint8_t charge;          // percent
    int32_t current_battery; // mA, positive while charging
    uint32_t current_usb;    // mA
    float voltage_battery;   // mV, filtered
    float voltage_usb;       // mV
    float temperature_charger;
    float temperature_battery;    // as the charger reports it
    uint32_t charge_ilim_usb;     // mA
    uint32_t charge_ilim_battery; // mA
    uint32_t charge_level_limit;  // percent
    struct {
        Bq25798ChargerStatus charger_status;
        Bq25798ChargerFault charger_fault;
    } debug;
} PowerInfo;

#define POWER_PD_CAPABILITIES_MAX 7

typedef struct {
    uint32_t voltage_min; // mV
    uint32_t voltage_max; // mV
    uint32_t current_max; // mA
    uint8_t pdo_id;       // position in the source's list, from 1
    bool is_fixed;
} PowerPdCapability;

typedef struct {
    uint8_t cap_number;
    uint8_t cc_line;
    uint8_t cap_id;
    uint32_t voltage_set;          // mV
    uint32_t current_max;          // mA
    uint32_t passive_mode_current; // mA
    PowerPdCapability cap[POWER_PD_CAPABILITIES_MAX];
} PowerPdInfo;

// The service thread's entry (started by the launcher as "PowerSrv"); never returns.
int32_t power_srv_app(void* context);

MavoPubSub* power_get_pubsub(Power* power);

// Synchronous requests: each waits for the service's answer.
bool power_is_battery_ready(Power* power);
bool power_is_usb_connected(Power* power);
void power_get_info(Power* power, PowerInfo* info);
void power_get_pd_info(Power* power, PowerPdInfo* info);
void power_enable_charging(Power* power, bool enable);
void power_set_charge_current(Power* power, int32_t current_ma);

// Requests the service carries out without an answer.
void power_off(Power* power);
void power_reboot(Power* power, PowerRebootMode mode);
// Asks the USB PD source for this voltage, once the battery is ready and PD negotiation has started.
void power_request_pd_voltage(Power* power, int32_t voltage_mv);
// Loads a battery calibration file in place of the one in use, if it loads.
void power_load_bat_cal(Power* power, const char* path);
// From the USB PD sink: a contract was established or lost.
void power_on_usb_pd_update(Power* power, uint32_t voltage_mv, uint32_t current_ma);

#ifdef __cplusplus
}
#endif
