#pragma once
// Power control: voltage scaling with its ready flag, the EPOD boosters of the PLLs and of the USB PHY,
// supply monitors, backup-domain write access.

#include "platform/stm32u5/core/register_block.h"

namespace vstm32 {

class Pwr : public RegisterBlock {
  public:
    static constexpr uint32_t kBase = 0x46020800;
    static constexpr uint32_t kSize = 0x400;
    enum : uint32_t {
        Cr1 = 0x00,
        Cr3 = 0x08,
        Vosr = 0x0C,
        Svmcr = 0x10,
        Dbpr = 0x28,
        Ucpdr = 0x2C,
        Svmsr = 0x3C
    };
    enum : unsigned {
        VosrUsbBoostReady = 13,
        VosrBoostReady = 14,
        VosrVosReady = 15,
        VosrBoostEnable = 18,
        VosrUsbPowerEnable = 19,
        VosrUsbBoostEnable = 20,
    };
    static constexpr Picoseconds kSettleTime = 20 * kPicosPerMicro;

    explicit Pwr(Machine& machine);
    // Knob: a booster that never becomes ready.
    bool boost_fails = false;
    bool usb_boost_fails = false;

  protected:
    void on_write(uint32_t offset, uint32_t old_value, uint32_t new_value) override;
};

} // namespace vstm32
