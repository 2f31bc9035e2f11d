#pragma once
// One GPIO port: mode, output type, speed, pulls, output data, set/reset, alternate functions. Its register
// state becomes the chip's drive on the pin nets; IDR reads the resolved levels.

#include <array>

#include "platform/stm32u5/core/register_block.h"
#include "platform/stm32u5/gpio/pin_nets.h"

namespace vstm32 {

class GpioPort : public RegisterBlock {
  public:
    static constexpr uint32_t kBase = 0x42020000; // GPIOA; each port 0x400 further
    static constexpr uint32_t kStride = 0x400;
    enum : uint32_t {
        Moder = 0x00,
        Otyper = 0x04,
        Ospeedr = 0x08,
        Pupdr = 0x0C,
        Idr = 0x10,
        Odr = 0x14,
        Bsrr = 0x18,
        Lckr = 0x1C,
        Afrl = 0x20,
        Afrh = 0x24,
        Brr = 0x28,
        Hslvr = 0x2C,
        Seccfgr = 0x30,
    };
    enum Mode : unsigned { Input = 0, Output = 1, Alternate = 2, Analog = 3 };

    GpioPort(Machine& machine, PinNets& nets, unsigned port);
    void reset() override;
    Mode mode(unsigned pin) const { return static_cast<Mode>((reg(Moder) >> (2 * pin)) & 3u); }
    unsigned alternate(unsigned pin) const;
    // A peripheral's output on the pin through alternate function `function`: the pin follows it while its
    // mode selects that function.
    void set_alternate_output(unsigned pin, unsigned function, bool level);

  protected:
    void on_read(uint32_t offset) override;
    void on_write(uint32_t offset, uint32_t old_value, uint32_t new_value) override;

  private:
    void apply_drives();
    void apply_drive(unsigned pin);
    PinNets& nets_;
    unsigned port_;
    struct AlternateOutput {
        bool driven = false;
        unsigned function = 0;
        bool level = false;
    };
    std::array<AlternateOutput, PinNets::kPins> alternate_outputs_{};
};

} // namespace vstm32
