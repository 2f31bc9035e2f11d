/*
 * Keeps one chip drive and one device drive per pin and derives the net's level from the two. Each
 * drive change goes through resolve, which calls the net's listeners first and then on_any_change,
 * and only if the level moved.
 */
#include "platform/stm32u5/gpio/pin_nets.h"

namespace vstm32 {
namespace {

bool is_strong(Drive d) {
    return d == Drive::Low || d == Drive::High;
}
bool is_pull(Drive d) {
    return d == Drive::PullUp || d == Drive::PullDown;
}
bool high_of(Drive d) {
    return d == Drive::High || d == Drive::PullUp;
}

} // namespace

void PinNets::set_chip_drive(PinId pin, Drive drive) {
    net(pin).chip = drive;
    resolve(pin);
}

void PinNets::set_device_drive(PinId pin, Drive drive) {
    net(pin).device = drive;
    resolve(pin);
}

void PinNets::reset_chip_drives() {
    for (unsigned port = 0; port < kPorts; ++port)
        for (unsigned pin = 0; pin < kPins; ++pin)
            set_chip_drive(PinId{port, pin}, Drive::None);
}

void PinNets::resolve(PinId pin) {
    Net& n = net(pin);
    bool level = n.level; // a floating net keeps its last level
    if (is_strong(n.chip) && is_strong(n.device) && n.chip != n.device && on_conflict)
        on_conflict(pin);
    // Strong drives beat pulls; the chip wins between two strong drives, the device between two
    // pulls.
    if (is_strong(n.chip))
        level = high_of(n.chip);
    else if (is_strong(n.device))
        level = high_of(n.device);
    else if (is_pull(n.device))
        level = high_of(n.device);
    else if (is_pull(n.chip))
        level = high_of(n.chip);
    if (level == n.level)
        return;
    // The level is stored before the callbacks so that they read the new one. A listener must not
    // add another to the same net, as that could invalidate this loop.
    n.level = level;
    for (auto& listener : n.listeners)
        listener(level);
    if (on_any_change)
        on_any_change(pin, level);
}

} // namespace vstm32
