#pragma once
// The charger's control of one battery: trickle below the short-circuit threshold, pre-charge below the
// low-voltage threshold, constant current, constant voltage (taper) until the current falls to the
// termination level, an optional top-off, then done until the battery has sagged by the recharge margin.
// Without input power the board runs from the battery.

#include "platform/devices/charger/battery.h"

namespace vdev {

// Numbered as the charge status field reports them.
enum class ChargePhase {
    NotCharging = 0,
    Trickle = 1,
    PreCharge = 2,
    Fast = 3,
    Taper = 4,
    TopOff = 6,
    Done = 7
};

struct ChargeSettings {
    bool input_present = false;
    double input_mv = 0;
    double input_limit_ma = 3000;
    bool enabled = true;     // charging enabled and the input not in high impedance
    bool termination = true; // termination enabled
    double regulation_mv = 4200;
    double fast_ma = 1000;
    double precharge_ma = 120;
    double termination_ma = 200;
    double low_voltage_mv = 3000; // pre-charge below this
    double recharge_margin_mv = 200;
    double top_off_seconds = 0; // 0: no top-off
};

struct ChargeStep {
    ChargePhase phase = ChargePhase::NotCharging;
    double battery_ma = 0; // positive into the battery
    double input_ma = 0;
    bool input_limited = false;
    bool top_off_expired = false;
};

class ChargeCycle {
  public:
    static constexpr double kTrickleBelowMv = 2250;
    static constexpr double kTrickleMa = 100;
    static constexpr double kEfficiency = 0.9;

    // Runs the battery for `seconds` under these settings.
    ChargeStep step(Battery& battery, const ChargeSettings& settings, double seconds);
    ChargePhase phase() const { return phase_; }

  private:
    ChargePhase choose(const Battery& battery, const ChargeSettings& settings, double& current_ma) const;

    ChargePhase phase_ = ChargePhase::NotCharging;
    double top_off_left_ = 0;
};

} // namespace vdev
