#pragma once
// The audio amplifier's enable line. This system never plays sound: the line must stay low, and the first
// time it goes high is recorded and reported.

#include <functional>
#include <optional>

#include "platform/stm32u5/core/virtual_clock.h"
#include "platform/stm32u5/gpio/pin_nets.h"

namespace vdev {

class AmplifierEnable {
  public:
    AmplifierEnable(vstm32::VirtualClock& clock, vstm32::PinNets& pins, vstm32::PinId pin);
    bool ever_enabled() const { return first_enabled_.has_value(); }
    std::optional<vstm32::Picoseconds> first_enabled() const { return first_enabled_; }
    std::function<void()> on_enabled; // the first rise only

  private:
    std::optional<vstm32::Picoseconds> first_enabled_;
};

} // namespace vdev
