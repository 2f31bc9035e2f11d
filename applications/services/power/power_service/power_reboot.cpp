// Power-off, reboots and the PD contract changes the sink reports.
#include "applications/services/power/power_service/power_i.h"
#include "lib/runtime/check/check.h"
#include "lib/runtime/log/log.h"
#include "lib/runtime/thread/kernel_services.h"
#include "targets/board/cortex/cortex.h"
#include "targets/board/init/init.h"
#include "targets/board/power_917/power_917.h"

#define TAG POWER_TAG

namespace {

const MavoHalI2cBusHandle* const charger = &mavo_hal_i2c_handle_1;

// The charger's power cycle takes the board down well within this.
constexpr uint32_t kPowerResetGraceMs = 100;
constexpr uint32_t kPreferredPdVoltageMv = 9000;
constexpr uint32_t kDefaultPdVoltageMv = 5000;

// Holds the I2C bus for just this one command. Every power cut or power cycle that goes through
// the charger passes here, so callers must finish what has to happen while the board is still
// powered before calling it.
void switch_power(Bq25798PowerSwitch mode) {
    mavo_hal_i2c_acquire(charger);
    bq25798_power_switch(charger, mode);
    mavo_hal_i2c_release(charger);
}

// Scales by a thousand whatever the unit, so it serves currents as well: 9000 mV gives 9.0 V and
// 1500 mA gives 1.5 A.
float volts(uint32_t millis) {
    return (float)millis / 1000.0f;
}

} // namespace

// The shutdown event goes out before the charger is told to switch, so subscribers hear of it
// while the board still has power.
void power_handle_shutdown(Power* power, bool full_shutdown) {
    power_publish_event(power, PowerEventShutdown);
    switch_power(full_shutdown ? Bq25798PowerShutdown : Bq25798PowerOff);
}

// Runs on the service thread, from the message dispatcher. Modes that take down the processor
// running this code publish the shutdown event first, because nothing after the reset or jump can.
void power_handle_reboot(Power* power, PowerRebootMode mode) {
    switch (mode) {
    case PowerRebootHardware:
        power_publish_event(power, PowerEventShutdown);
        switch_power(Bq25798PowerReset);
        // The switch command returns before the power is gone, so the thread idles here; getting
        // past the delay means the power cycle did not happen, and that is treated as fatal.
        mavo_delay_ms(kPowerResetGraceMs);
        mavo_crash("Should never happen");
    case PowerRebootNormal:
        power_publish_event(power, PowerEventShutdown);
        // The 917 has to be reset first: the system reset on the next line ends execution here.
        mavo_hal_power_reset_917(false);
        mavo_hal_cortex_system_reset();
    case PowerRebootNormalU5:
        power_publish_event(power, PowerEventShutdown);
        mavo_hal_cortex_system_reset();
    // The one mode without a shutdown event: this processor keeps running and the service goes
    // back to its event loop.
    case PowerRebootNormal917:
        mavo_hal_power_reset_917(false);
        break;
    case PowerRebootDfuU5:
        power_publish_event(power, PowerEventShutdown);
        mavo_hal_deinit_early();
        mavo_hal_cortex_jump(MavoHalCortexJumpDFU);
        break;
    case PowerRebootDfu917:
        power_publish_event(power, PowerEventShutdown);
        // The argument is true for the DFU start alone; the ordinary restarts above pass false.
        mavo_hal_power_reset_917(true);
        break;
    default:
        mavo_check(false);
    }
}

// Takes the new contract in mV and mA, stores it with a fresh copy of the source's capabilities
// for later info requests, may ask for a higher voltage, and ends by making the contract current
// the charger's input limit.
void power_handle_pd_update(Power* power, uint32_t voltage_mv, uint32_t current_ma) {
    mavo_log_print_format(MavoLogLevelInfo, TAG, "USB PD Mode: %.3fV %.3fA", (double)volts(voltage_mv),
                          (double)volts(current_ma));
    PowerUsbPdCapability caps;
    power_usb_pd_get_capabilities(power->usb_pd, &caps);
    mavo_log_print_format(MavoLogLevelInfo, TAG, "PD Capabilities: %u (default %.3fA)", caps.cap_number,
                          (double)volts(caps.passive_mode_current));
    for (uint8_t i = 0; i < caps.cap_number; i++) {
        const PowerPdCapability* cap = &caps.cap[i];
        if (cap->is_fixed) {
            mavo_log_print_format(MavoLogLevelInfo, TAG, "[%u] fixed %.3fV %.3fA", cap->pdo_id,
                                  (double)volts(cap->voltage_max), (double)volts(cap->current_max));
        } else {
            mavo_log_print_format(MavoLogLevelInfo, TAG, "[%u] PPS %.3f-%.3fV %.3fA", cap->pdo_id,
                                  (double)volts(cap->voltage_min), (double)volts(cap->voltage_max),
                                  (double)volts(cap->current_max));
        }
    }
    power->pd_info.voltage_set = voltage_mv;
    power->pd_info.current_max = current_ma;
    power->pd_info.cc_line = caps.cc_line;
    power->pd_info.cap_id = caps.cap_id_current;
    power->pd_info.passive_mode_current = caps.passive_mode_current;
    power->pd_info.cap_number = caps.cap_number;
    // Copies the whole array, used or not; cap_number tells readers how many entries count.
    for (uint8_t i = 0; i < POWER_PD_CAPABILITIES_MAX; i++) {
        power->pd_info.cap[i] = caps.cap[i];
    }
    // A 5000 mV contract from a source with three capabilities leads to a request for 9000 mV.
    // When a 9000 mV contract is then reported, the comparison fails and no further request goes
    // out. A source with a single capability has nothing else to offer and stays at 5 V.
    if (voltage_mv == kDefaultPdVoltageMv && caps.cap_number > 1 && power->state.pd_initialized) {
        power_usb_pd_request_power(power->usb_pd, kPreferredPdVoltageMv, 0);
    }
    // Applied even when another contract was just requested: until the next report, the reported
    // current is what the source has agreed to.
    power_set_input_current_limit(power, current_ma);
}
