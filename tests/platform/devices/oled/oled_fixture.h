#pragma once
// An SSD1320 on its own clock and pins, fed bytes directly, configured the way this board's panel is upright.

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "platform/devices/oled/ssd1320.h"

namespace oled_test {

inline const vdev::OledWiring kWiring{{2, 4}, {2, 0}, {2, 5}};

// The settings that bring RAM row 0, column 0 to the panel's top left corner.
inline const std::vector<uint8_t> kUprightSetup = {0xA8, 0x4F, 0xD3, 0x78, 0xA2, 0x00, 0xA1,
                                                   0xC0, 0xD5, 0x22, 0xD9, 0x62, 0x81, 0xFF};

// Public: the case tables of the tests act on it through plain functions.
class OledFixture : public ::testing::Test {
  public:
    OledFixture() {
        panel.on_refusal = [this](const std::string& what) { refused.push_back(what); };
        clock.advance_to(vdev::Ssd1320::kResetTime);
    }
    void commands(const std::vector<uint8_t>& bytes) {
        pins.set_device_drive(kWiring.data_command, vstm32::Drive::Low);
        for (uint8_t byte : bytes)
            panel.receive(byte, false);
    }
    void data(const std::vector<uint8_t>& bytes) {
        pins.set_device_drive(kWiring.data_command, vstm32::Drive::High);
        for (uint8_t byte : bytes)
            panel.receive(byte, false);
    }
    void panel_supply(bool on) {
        pins.set_chip_drive(kWiring.supply_enable, on ? vstm32::Drive::High : vstm32::Drive::Low);
    }
    // Upright, supplied and on, with the whole frame window.
    void light_up() {
        commands(kUprightSetup);
        panel_supply(true);
        commands({0xAF, 0x21, 0x00, 0x4F, 0x22, 0x00, 0x9F});
    }
    void advance(vstm32::Picoseconds delay) { clock.advance_to(clock.now() + delay); }

    vstm32::VirtualClock clock;
    vstm32::PinNets pins;
    vdev::Ssd1320 panel{clock, pins, kWiring};
    std::vector<std::string> refused;
};

} // namespace oled_test
