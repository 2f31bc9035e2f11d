// The built-in coarse table: 21 points (5 % steps) for 21 current buckets from -3000 mA to +3000 mA. Three
// curves were measured (heavy discharge, rest, fast charge); the buckets between follow them linearly.
#include "applications/services/power/power_service/power_soc.h"

// Never defined: a call in a constant evaluation stops the compilation.
void step_does_not_fit_a_signed_byte();

namespace {

constexpr int kPoints = 21;
constexpr int kBuckets = 21;
// Four points of two bytes and 17 steps of one byte make 25, which is percent_points + 4.
constexpr int kCurveBytes = kPoints + 4;

constexpr uint16_t kHeavyDischarge[kPoints] = {2643, 2738, 2849, 2956, 3034, 3094, 3141,
                                               3190, 3239, 3288, 3336, 3384, 3419, 3472,
                                               3512, 3560, 3609, 3649, 3678, 3705, 3893};
constexpr uint16_t kRest[kPoints] = {3026, 3251, 3338, 3412, 3475, 3530, 3573, 3619, 3663, 3709, 3755,
                                     3801, 3845, 3884, 3924, 3974, 4020, 4056, 4076, 4094, 4173};
constexpr uint16_t kFastCharge[kPoints] = {3433, 3737, 3787, 3807, 3833, 3859, 3885, 3904, 3925, 3950, 3980,
                                           4008, 4032, 4053, 4077, 4104, 4133, 4151, 4160, 4182, 4213};

// Bucket 0 is the heavy discharge curve, 10 the rest curve and 20 the fast charge curve. Bucket 5
// at point 0 gives 2643 + (383 * 5 + 5) / 10 = 2835 mV. Adding 5 rounds to the nearest mV, which
// works because no span is negative: each curve lies above the one before it.
constexpr int voltage(int bucket, int point) {
    const uint16_t* low = bucket <= 10 ? kHeavyDischarge : kRest;
    const uint16_t* high = bucket <= 10 ? kRest : kFastCharge;
    int step = bucket <= 10 ? bucket : bucket - 10;
    int span = high[point] - low[point];
    return low[point] + (span * step + 5) / 10;
}

struct PackedCurves {
    uint8_t bytes[kBuckets * kCurveBytes];
};

// Writes the layout that curve_point() in power_soc.cpp reads; the two must change together.
constexpr PackedCurves pack() {
    PackedCurves out{};
    for (int b = 0; b < kBuckets; b++) {
        uint8_t* curve = out.bytes + b * kCurveBytes;
        auto put16 = [](uint8_t* at, int value) {
            at[0] = (uint8_t)(value & 0xFF);
            at[1] = (uint8_t)(value >> 8);
        };
        put16(curve, voltage(b, 0));
        put16(curve + 2, voltage(b, 1));
        for (int i = 2; i < kPoints - 2; i++) {
            // Steps are taken between already rounded voltages, so adding them up again gives the
            // exact values, without drift.
            int delta = voltage(b, i) - voltage(b, i - 1);
            // The largest jumps sit at the ends, such as 3026 to 3251 mV at rest, a step of 225;
            // that is why the end points are stored in full.
            if (delta < -128 || delta > 127) {
                step_does_not_fit_a_signed_byte(); // not constant: stops the compilation
            }
            curve[4 + i - 2] = (uint8_t)(int8_t)delta;
        }
        put16(curve + kCurveBytes - 4, voltage(b, kPoints - 2));
        put16(curve + kCurveBytes - 2, voltage(b, kPoints - 1));
    }
    return out;
}

// Being constexpr forces pack() to run during compilation, which is what gives the step check its
// effect.
constexpr PackedCurves kCurves = pack();
static_assert(sizeof(kCurves.bytes) == 525, "21 curves of 25 bytes");

// The final true marks the table as built in, so power_bat_calibration_free() leaves it alone.
PowerBatCalibration power_crude_cal = {kCurves.bytes, kPoints, kBuckets, 3000, 10, true};

} // namespace

PowerBatCalibration* power_get_crude_calibration(void) {
    return &power_crude_cal;
}
