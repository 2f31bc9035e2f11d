/*
 * Advances a charger and its battery by one time step. step() first settles the cases without a
 * battery or an input, then asks choose() for the phase and the wanted current, cuts that to what
 * the input can supply, tests for the end of charging and moves the charge through Battery::flow.
 * The phase and the remaining top-off time carry over between calls, so steps have to follow one
 * another in time.
 */
#include "platform/devices/charger/charge_cycle.h"

#include <algorithm>

namespace vdev {

ChargePhase ChargeCycle::choose(const Battery& battery, const ChargeSettings& s, double& current_ma) const {
    double ocv = battery.open_circuit_mv();
    double r = battery.config().internal_resistance_ohm;
    if (ocv < kTrickleBelowMv) {
        current_ma = kTrickleMa;
        return ChargePhase::Trickle;
    }
    if (ocv < s.low_voltage_mv) {
        current_ma = s.precharge_ma;
        return ChargePhase::PreCharge;
    }
    if (ocv + s.fast_ma * r < s.regulation_mv) {
        current_ma = s.fast_ma;
        return ChargePhase::Fast;
    }
    // The current that brings the terminals just to regulation: 50 mV short across 0.1 ohm gives
    // 500 mA, and it shrinks as the cell fills.
    current_ma = std::max(0.0, (s.regulation_mv - ocv) / r);
    // Top-off is kept here; falling back to Taper would restart its timer on each step.
    return phase_ == ChargePhase::TopOff ? ChargePhase::TopOff : ChargePhase::Taper;
}

ChargeStep ChargeCycle::step(Battery& battery, const ChargeSettings& s, double seconds) {
    ChargeStep out;
    double load = battery.config().system_load_ma;
    if (!battery.present()) {
        phase_ = ChargePhase::NotCharging;
        out.input_ma = s.input_present ? std::min(load, s.input_limit_ma) : 0;
        return out;
    }
    if (!s.input_present) {
        phase_ = ChargePhase::NotCharging; // a new cycle starts with the next input
        out.battery_ma = -load;
        battery.flow(out.battery_ma, seconds);
        return out;
    }
    double vbat = battery.open_circuit_mv();
    if (!s.enabled) {
        phase_ = ChargePhase::NotCharging;
    } else if (phase_ == ChargePhase::Done && vbat < s.regulation_mv - s.recharge_margin_mv) {
        phase_ = ChargePhase::NotCharging;
    }
    if (s.enabled && phase_ != ChargePhase::Done) {
        double wanted = 0;
        ChargePhase next = choose(battery, s, wanted);
        // The board's load is served first and the battery gets the rest. Dividing by vbat is
        // possible because the battery's curve never goes below 2000 mV.
        double input_power = s.input_mv * s.input_limit_ma * kEfficiency - vbat * load;
        double available = std::max(0.0, input_power / vbat);
        out.input_limited = wanted > available;
        out.battery_ma = std::min(wanted, available);
        if (next == ChargePhase::Taper && s.termination && out.battery_ma <= s.termination_ma) {
            if (s.top_off_seconds > 0) {
                next = ChargePhase::TopOff;
                // Counting starts with the next step: 60 s in steps of 10 s run out on the sixth
                // step after this one.
                top_off_left_ = s.top_off_seconds;
            } else {
                next = ChargePhase::Done;
            }
        } else if (next == ChargePhase::TopOff) {
            top_off_left_ -= seconds;
            if (top_off_left_ <= 0) {
                next = ChargePhase::Done;
                out.top_off_expired = true;
            }
        }
        phase_ = next;
        if (phase_ == ChargePhase::Done)
            out.battery_ma = 0;
    }
    out.phase = phase_;
    // The input carries the board's load as well as the battery's current, raised by the
    // conversion loss.
    out.input_ma = (vbat * out.battery_ma + vbat * load) / (s.input_mv * kEfficiency);
    battery.flow(out.battery_ma, seconds);
    return out;
}

} // namespace vdev
