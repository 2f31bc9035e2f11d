/*
 * Models the cell through a single changing quantity, its charge as a fraction from 0 to 1. The
 * open-circuit voltage is worked out from it on each call by linear interpolation in a table, and
 * flow() moves it by a current over a time. Whether the battery is present is not looked at here;
 * callers test that themselves.
 */
#include "platform/devices/charger/battery.h"

#include <algorithm>
#include <array>
#include <utility>

namespace vdev {
namespace {

// Charge in percent against open-circuit millivolts; a deeply discharged cell sits below the
// pre-charge and trickle thresholds.
constexpr std::array<std::pair<double, double>, 14> kCurve{{{0, 2000},
                                                            {1, 2600},
                                                            {2, 3000},
                                                            {5, 3300},
                                                            {10, 3450},
                                                            {20, 3580},
                                                            {30, 3660},
                                                            {40, 3720},
                                                            {50, 3760},
                                                            {60, 3820},
                                                            {70, 3900},
                                                            {80, 3980},
                                                            {90, 4080},
                                                            {100, 4200}}};

} // namespace

Battery::Battery(const BatteryConfig& config)
    : config_(config), charge_(std::clamp(config.initial_charge, 0.0, 1.0)) {}

void Battery::set_charge(double charge) {
    charge_ = std::clamp(charge, 0.0, 1.0);
}

double Battery::open_circuit_mv() const {
    double percent = charge_ * 100;
    // Starts at 1 so that a point before it exists. The first point at or above the charge closes
    // the segment: 55 percent lies between 3760 and 3820 mV and gives 3760 + 60 * 5 / 10 = 3790
    // mV.
    for (size_t i = 1; i < kCurve.size(); ++i) {
        auto [p1, v1] = kCurve[i];
        if (percent <= p1) {
            auto [p0, v0] = kCurve[i - 1];
            return v0 + (v1 - v0) * (percent - p0) / (p1 - p0);
        }
    }
    return kCurve.back().second;
}

double Battery::terminal_mv(double current_ma) const {
    // Milliamperes times ohms are already millivolts: 500 mA into 0.1 ohm adds 50 mV, and -500 mA
    // takes 50 mV off.
    return open_circuit_mv() + current_ma * config_.internal_resistance_ohm;
}

void Battery::flow(double current_ma, double seconds) {
    // Milliampere-seconds over 3600 are mAh: 2000 mA for 1800 s is 1000 mAh, or 0.5 of a 2000 mAh
    // cell. set_charge drops what would go past full or empty.
    set_charge(charge_ + current_ma * seconds / 3600.0 / config_.capacity_mah);
}

} // namespace vdev
