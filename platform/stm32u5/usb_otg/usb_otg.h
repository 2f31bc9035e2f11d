#pragma once
// The USB OTG core as this board uses it: register storage, the core soft reset with its AHB-idle flag, and
// the session and disconnect controls. No packets are modelled: the device stays off the host's bus.

#include "platform/stm32u5/core/register_block.h"

namespace vstm32 {

class UsbOtg : public RegisterBlock {
  public:
    static constexpr uint32_t kBase = 0x42040000;
    static constexpr uint32_t kSize = 0x40000;
    enum : uint32_t { Gotgctl = 0x000, Grstctl = 0x010, Gccfg = 0x038, Dctl = 0x804 };
    enum : unsigned { GrstctlCsrst = 0, GrstctlAhbidl = 31 };
    static constexpr Picoseconds kResetTime = 3 * kPicosPerMicro;

    explicit UsbOtg(Machine& machine);
    void reset() override;
    bool soft_disconnected() const { return reg(Dctl) & (1u << 1); }
    bool vbus_sensing() const { return reg(Gccfg) & (1u << 21); }
    bool b_session_forced_valid() const { return (reg(Gotgctl) & 0xC0u) == 0xC0u; }
    unsigned core_resets = 0;
    // Fault knob: the AHB master never reports idle, and a core reset never completes.
    bool stuck = false;

  protected:
    void on_write(uint32_t offset, uint32_t old_value, uint32_t new_value) override;

  private:
    VirtualClock::EventId event_ = 0;
};

} // namespace vstm32
