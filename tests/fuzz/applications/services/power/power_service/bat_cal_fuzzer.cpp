// The battery calibration file from any content on the card, loaded as the power service loads it, and the
// table it gives asked for the charge at voltages and currents across and beyond a battery's range.
#include <cstddef>
#include <cstdint>

#include "applications/services/power/power_service/power_soc.h"
#include "tests/fuzz/support/fake_card_file.h"

namespace {

// What the charger's converter can report: unsigned 16-bit millivolts, signed 16-bit milliamps.
constexpr int32_t kVoltagesMv[] = {0, 1, 2500, 3300, 3700, 4200, 5000, 32767, 65535};
constexpr int32_t kCurrentsMa[] = {-32768, -1000, -1, 0, 1, 2, 500, 32767};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_support::with_fake_card_file(POWER_BAT_CAL_PATH, data, size, [](File*) {
        PowerBatCalibration* cal = power_load_bat_calibration(POWER_BAT_CAL_PATH);
        if (!cal)
            return;
        for (int32_t voltage : kVoltagesMv) {
            for (int32_t current : kCurrentsMa) {
                if (power_get_battery_charge(cal, voltage, current) > 100)
                    __builtin_trap();
            }
        }
        power_bat_calibration_free(cal);
    });
    return 0;
}
