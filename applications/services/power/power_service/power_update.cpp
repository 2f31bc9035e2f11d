// The once-a-second refresh from the charger, the state of charge shown, the battery states and the charge
// limit.
#include <math.h>

#include "applications/services/power/power_service/power_i.h"
#include "lib/runtime/check/check.h"
#include "lib/runtime/log/log.h"
#include "lib/toolbox/dsp/dsp.h"

#define TAG POWER_TAG

namespace {

const MavoHalI2cBusHandle* const charger = &mavo_hal_i2c_handle_1;

// A stored voltage below this, such as the zero set at start-up, is no basis for filtering, and
// the next reading replaces it.
constexpr float kUnfilteredBelowMv = 2500;
constexpr float kVoltageFilter = 0.9f;
constexpr float kChargeFilter = 0.95f;
constexpr int32_t kChargingFromMa = 1;
// The thresholds for entering and leaving a state lie apart, so a charge wavering around one value
// does not flip the state. Low is entered at 11 % and left upwards above 18 %; Critical is entered
// at 1 % and left above 8 %.
constexpr uint8_t kCriticalAtMost = 1;
constexpr uint8_t kLowAtMost = 11;
constexpr uint8_t kCriticalStaysAtMost = 8;
constexpr uint8_t kNormalAbove = 18;
// With a limit of 80, charging stops at 80 % and resumes at 70 % or below.
constexpr int32_t kChargeLimitHysteresis = 10;

const char* battery_state_name(PowerBatteryState state) {
    switch (state) {
    case PowerBatteryStateNormal:
        return "Normal";
    case PowerBatteryStateLow:
        return "Low";
    case PowerBatteryStateCritical:
        return "Critical";
    default:
        return "Unknown";
    }
}

// Relies on the enum order: the start events lie two apart, in the order of the battery states,
// and the same holds for the stop events below. A state added to one enum has to be added to the
// other.
PowerEventType start_event(PowerBatteryState state) {
    return (PowerEventType)(PowerEventBatteryNormalStart + 2 * state);
}

PowerEventType stop_event(PowerBatteryState state) {
    return (PowerEventType)(PowerEventBatteryNormalStop + 2 * state);
}

// Subscribers get the stop of the old state before the start of the new one, and nothing when the
// state stays the same.
void power_battery_state_transition(Power* power, PowerBatteryState state) {
    if (state == power->battery_state) {
        return;
    }
    mavo_log_print_format(MavoLogLevelDebug, TAG, "Battery state transition: %s -> %s",
                          battery_state_name(power->battery_state), battery_state_name(state));
    power_publish_event(power, stop_event(power->battery_state));
    power->battery_state = state;
    power_publish_event(power, start_event(state));
}

// Trickle and pre-charge count as charging too; a finished charge does not.
bool is_charging(Bq25798ChargerStatusChargeStat status) {
    return status != Bq25798ChargerStatusChargeStatNot && status != Bq25798ChargerStatusChargeStatTermination;
}

// PD negotiation waits until the charger has left trickle and pre-charge.
bool charger_past_precharge(Bq25798ChargerStatusChargeStat status) {
    return status == Bq25798ChargerStatusChargeStatFast || status == Bq25798ChargerStatusChargeStatTaper ||
           status == Bq25798ChargerStatusChargeStatTopOff ||
           status == Bq25798ChargerStatusChargeStatTermination;
}

void power_limit_battery_charge(Power* power, uint8_t charge) {
    int32_t limit = power->settings.charge_limit;
    // 100 means no limit. At 10 or less the level for resuming would be zero or below, so such
    // limits are ignored as well.
    if (limit == 100 || limit <= 10) {
        return;
    }
    if (charge >= limit) {
        mavo_log_print_format(MavoLogLevelDebug, TAG, "Charge limit exceeded");
        power_set_charger_enable(power, false);
    } else if (charge <= limit - kChargeLimitHysteresis) {
        mavo_log_print_format(MavoLogLevelDebug, TAG, "Discharge limit exceeded");
        power_set_charger_enable(power, true);
    }
}

// The shown charge only falls while discharging and only rises while charging.
void update_charge(Power* power, float estimate, int32_t current_ma) {
    if (power->charge_last < 0) {
        power->charge_last = estimate;
        return;
    }
    // A current of zero counts as discharging.
    bool discharging = current_ma < kChargingFromMa;
    // At 50 % while discharging, an estimate of 53 is ignored and one of 47 pulls the value down
    // through the filter. This hides the jumps in the estimate when the load changes.
    if ((discharging && power->charge_last >= estimate) || (!discharging && power->charge_last < estimate)) {
        power->charge_last = dsp_low_pass(estimate, power->charge_last, kChargeFilter);
    }
}

} // namespace

// Called on the service thread by the tick. It reads the charger in one go, then derives the
// battery presence, the filtered voltage, the shown charge and the battery state from those
// values. Events go out where something changed, not on every tick.
void power_update_info(Power* power) {
    Bq25798ChargerStatus status = {};
    Bq25798ChargerFault fault = {};
    Bq25798AdcValues adc = {};
    mavo_hal_i2c_acquire(charger);
    // The chain stops at the first failed read, and the results are used when all three have
    // succeeded.
    bool read = bq25798_get_charger_status(charger, &status) && bq25798_get_charger_fault(charger, &fault) &&
                bq25798_get_adc_values(charger, &adc);
    if (read) {
        // Asks the charger instead of relying on the value last requested, so info.charge_enabled
        // follows the hardware.
        power->charger_enabled = bq25798_is_charge_enabled(charger);
    }
    mavo_hal_i2c_release(charger);
    // A read the charger did not acknowledge leaves the last readings; the next tick tries again.
    if (!read) {
        return;
    }
    power->info.debug.charger_status = status;
    power->info.debug.charger_fault = fault;

    if (!power->state.battery_ready && status.vbat_present_stat) {
        power->state.battery_ready = true;
        power_publish_event(power, PowerEventBatteryPresent);
        mavo_log_print_format(MavoLogLevelInfo, TAG, "Battery is ready");
    } else if (power->state.battery_ready && !status.vbat_present_stat) {
        power->state.battery_ready = false;
        power_publish_event(power, PowerEventBatteryNotPresent);
        mavo_log_print_format(MavoLogLevelInfo, TAG, "Battery is not present");
    }
    power->state.usb_connected = status.vbus_present;

    // Without this branch the filter would have to climb from zero after start-up and the charge
    // estimate would be far too low meanwhile.
    if (power->info.voltage_battery < kUnfilteredBelowMv) {
        power->info.voltage_battery = adc.bat_v;
    } else {
        power->info.voltage_battery = dsp_low_pass(adc.bat_v, power->info.voltage_battery, kVoltageFilter);
    }

    Bq25798ChargerStatusChargeStat charge_status = (Bq25798ChargerStatusChargeStat)status.chg_stat;
    bool charging = is_charging(charge_status);
    if (charging != power->info.is_charging) {
        power->info.is_charging = charging;
        power_publish_event(power, PowerEventChargingStateUpdate);
    }

    uint8_t estimate =
        power_get_battery_charge(power->bat_cal, (int32_t)power->info.voltage_battery, adc.bat_i);
    update_charge(power, estimate, adc.bat_i);
    uint8_t charge = (uint8_t)lroundf(power->charge_last);
    // Rounding hides changes below one percent: 49.6 and 50.3 are both shown as 50, so no event is
    // sent. The charge limit is checked on the same occasions.
    if (charge != power->info.charge) {
        power->info.charge = charge;
        power_publish_event(power, PowerEventChargeAmountUpdate);
        power_limit_battery_charge(power, charge);
    }

    // At termination is_charging is already false, so this flag is what tells a full battery from
    // one that is not being charged.
    power->info.is_full_charged = charge_status == Bq25798ChargerStatusChargeStatTermination;
    power->info.current_battery = adc.bat_i;
    power->info.current_usb = adc.usb_i;
    power->info.voltage_usb = adc.usb_v;
    power->info.temperature_charger = adc.temp_charger;
    power->info.temperature_battery = adc.temp_bat_pct;
    power->info.charge_ilim_usb = power->input_current_limit;
    power->info.charge_ilim_battery = power->charger_current_limit;
    power->info.charge_enabled = power->charger_enabled;
    power->info.charge_level_limit = (uint32_t)power->settings.charge_limit;

    // Happens once per run. Termination qualifies as well, so a battery that is full at start-up
    // does not hold PD back. The flag set here also admits the voltage requests in
    // power_handle_pd_update() and power_handle_message().
    if (charger_past_precharge(charge_status) && !power->state.pd_initialized) {
        mavo_log_print_format(MavoLogLevelInfo, TAG, "Initializing USB PD");
        power->state.pd_initialized = true;
        power_usb_pd_start(power->usb_pd);
    }

    // Uses the smoothed charge, so a brief dip in the raw estimate does not trigger a low battery
    // state by itself.
    power_process_battery_state(power, power->info.charge, charging);
}

// Charging leads to Normal at whatever charge. Otherwise the current state decides which
// thresholds apply: 15 % stays Normal when coming from Normal, and stays Low when coming from Low.
void power_process_battery_state(Power* power, uint8_t charge, bool is_charging) {
    if (is_charging) {
        power_battery_state_transition(power, PowerBatteryStateNormal);
        return;
    }
    switch (power->battery_state) {
    case PowerBatteryStateNormal:
        // Critical is tested first because 1 % would also satisfy the test for Low.
        if (charge <= kCriticalAtMost) {
            power_battery_state_transition(power, PowerBatteryStateCritical);
        } else if (charge <= kLowAtMost) {
            power_battery_state_transition(power, PowerBatteryStateLow);
        }
        break;
    case PowerBatteryStateLow:
        if (charge > kNormalAbove) {
            power_battery_state_transition(power, PowerBatteryStateNormal);
        } else if (charge <= kCriticalAtMost) {
            power_battery_state_transition(power, PowerBatteryStateCritical);
        }
        break;
    case PowerBatteryStateCritical:
        // From Critical, 8 % changes nothing, 9 % leads to Low and 19 % straight to Normal.
        if (charge > kNormalAbove) {
            power_battery_state_transition(power, PowerBatteryStateNormal);
        } else if (charge > kCriticalStaysAtMost) {
            power_battery_state_transition(power, PowerBatteryStateLow);
        }
        break;
    }
}

// Serves both the public request and the charge limit; the later call wins. The stored flag holds
// until the next successful refresh reads the charger's own setting.
void power_set_charger_enable(Power* power, bool enable) {
    mavo_log_print_format(MavoLogLevelDebug, TAG, "Charger enable: %s", enable ? "true" : "false");
    power->charger_enabled = enable;
    mavo_hal_i2c_acquire(charger);
    bq25798_charge_enable(charger, enable);
    mavo_hal_i2c_release(charger);
}

void power_set_input_current_limit(Power* power, uint32_t current_ma) {
    // Kept as well as written, because power_on_interrupt() applies it again when a source is
    // plugged in.
    power->input_current_limit = current_ma;
    mavo_hal_i2c_acquire(charger);
    bq25798_set_input_current_limit(charger, current_ma);
    mavo_hal_i2c_release(charger);
}
