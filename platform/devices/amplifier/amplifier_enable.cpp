/*
 * Stores the clock time of the pin's first high level and then calls on_enabled; later levels
 * change nothing.
 */
#include "platform/devices/amplifier/amplifier_enable.h"

namespace vdev {

AmplifierEnable::AmplifierEnable(vstm32::VirtualClock& clock, vstm32::PinNets& pins, vstm32::PinId pin) {
    pins.listen(pin, [this, &clock](bool level) {
        if (!level || first_enabled_)
            return;
        // Set before the callback runs, so ever_enabled() is already true inside it.
        first_enabled_ = clock.now();
        if (on_enabled)
            on_enabled();
    });
}

} // namespace vdev
