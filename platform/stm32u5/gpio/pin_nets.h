#pragma once
// The wires on the chip's pins. Each net resolves the chip's own drive (push-pull or open-drain output,
// alternate function, input with pull) against what the devices on it drive, and tells listeners when its
// level changes, so an edge the chip causes itself is seen like any other.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vstm32 {

enum class Drive { None, Low, High, PullUp, PullDown };

struct PinId {
    unsigned port; // 0 = A
    unsigned pin;
    std::string text() const {
        return std::string("P") + static_cast<char>('A' + port) + std::to_string(pin);
    }
};

class PinNets {
  public:
    static constexpr unsigned kPorts = 9; // A..I
    static constexpr unsigned kPins = 16;
    using Listener = std::function<void(bool level)>;

    void set_chip_drive(PinId pin, Drive drive);
    void set_device_drive(PinId pin, Drive drive);
    bool level(PinId pin) const { return net(pin).level; }
    Drive chip_drive(PinId pin) const { return net(pin).chip; }
    // Called after every change of the resolved level.
    void listen(PinId pin, Listener listener) { net(pin).listeners.push_back(std::move(listener)); }
    // Called with every change of any net (the EXTI uses it).
    std::function<void(PinId pin, bool level)> on_any_change;
    // Chip and device driving opposite levels at once.
    std::function<void(PinId pin)> on_conflict;
    void reset_chip_drives();

  private:
    struct Net {
        Drive chip = Drive::None;
        Drive device = Drive::None;
        bool level = false;
        std::vector<Listener> listeners;
    };
    Net& net(PinId pin) { return nets_[pin.port][pin.pin]; }
    const Net& net(PinId pin) const { return nets_[pin.port][pin.pin]; }
    void resolve(PinId pin);
    std::array<std::array<Net, kPins>, kPorts> nets_{};
};

} // namespace vstm32
