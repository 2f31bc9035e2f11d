#pragma once
// Reset and clock control: oscillator and PLL enables with their ready flags, the system clock switch,
// peripheral clock enables and resets, kernel clock selects, and the backup-domain control register (which a
// system reset keeps).

#include <cstdint>
#include <functional>

#include "platform/stm32u5/core/register_block.h"

namespace vstm32 {

class Rcc : public RegisterBlock {
  public:
    static constexpr uint32_t kBase = 0x46020C00;
    static constexpr uint32_t kSize = 0x400;
    enum : uint32_t {
        Cr = 0x000,
        Cfgr1 = 0x01C,
        Cfgr2 = 0x020,
        Cfgr3 = 0x024,
        Cier = 0x050,
        Cifr = 0x054,
        Cicr = 0x058,
        Ahb1Rstr = 0x060,
        Apb3Rstr = 0x080,
        Ahb1Enr = 0x088,
        Ahb2Enr1 = 0x08C,
        Ahb2Enr2 = 0x090,
        Ahb3Enr = 0x094,
        Apb1Enr1 = 0x09C,
        Apb1Enr2 = 0x0A0,
        Apb2Enr = 0x0A4,
        Apb3Enr = 0x0A8,
        Ccipr1 = 0x0E0,
        Ccipr2 = 0x0E4,
        Ccipr3 = 0x0E8,
        Bdcr = 0x0F0,
        Csr = 0x0F4,
    };

    explicit Rcc(Machine& machine);
    void reset() override;
    // Called with the register offset and bit of every reset pulse a program gives a peripheral.
    std::function<void(uint32_t offset, unsigned bit)> on_peripheral_reset;
    bool clock_enabled(uint32_t enable_offset, unsigned bit) const {
        return reg(enable_offset) & (1u << bit);
    }
    // A crystal that stops, as its clock-security system sees it while armed: the HSE one (CSSON) flags
    // HSECSSF and raises the NMI, the LSE one (LSECSSON) flags LSECSSD and raises its line.
    static constexpr unsigned kLsecssIrq = 125;
    void fail_hse();
    void fail_lse();
    // Oscillator start-up time until a ready flag follows its enable bit.
    static constexpr Picoseconds kStartupTime = 50 * kPicosPerMicro;

  protected:
    void on_write(uint32_t offset, uint32_t old_value, uint32_t new_value) override;

  private:
    void follow_ready(uint32_t offset, uint32_t value, const uint8_t (*pairs)[2], size_t count);
};

} // namespace vstm32
