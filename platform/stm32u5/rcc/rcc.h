#pragma once
// Reset and clock control: oscillator and PLL enables with their ready flags, the system clock switch,
// peripheral clock enables and resets, kernel clock selects, and the backup-domain control register (which a
// system reset keeps). The clock tree it configures drives the core clock of the machine, and the rates of
// the bus and kernel clocks are there for the peripherals' models to follow.

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/stm32u5/core/register_block.h"
#include "platform/stm32u5/usart/usart_instances.h"

namespace vstm32 {

class Rcc : public RegisterBlock {
  public:
    static constexpr uint32_t kBase = 0x46020C00;
    static constexpr uint32_t kSize = 0x400;
    enum : uint32_t {
        Cr = 0x000,
        Icscr1 = 0x008,
        Cfgr1 = 0x01C,
        Cfgr2 = 0x020,
        Cfgr3 = 0x024,
        Pll1Cfgr = 0x028,
        Pll2Cfgr = 0x02C,
        Pll3Cfgr = 0x030,
        Pll1Divr = 0x034,
        Pll2Divr = 0x03C,
        Pll3Divr = 0x044,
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

    // The clocks of the tree, in Hz; 0 while a clock does not run.
    enum class Clock {
        Msis,
        Msik,
        Hsi16,
        Hsi48,
        Hse,
        Lse,
        Pll1P,
        Pll1Q,
        Pll1R,
        Pll2P,
        Pll2Q,
        Sysclk,
        Hclk,
        Pclk1,
        Pclk2,
        Pclk3,
        TimPclk1, // the timers on APB1: PCLK1, doubled while APB1 is divided
        TimPclk2,
    };
    // Peripherals whose kernel clock has a select in CCIPR1/2.
    enum class Kernel { I2c1, Spi1, Spi2, Sdmmc, Octospi };
    static constexpr uint64_t kHsi16Hz = 16'000'000;
    static constexpr uint64_t kHsi48Hz = 48'000'000;
    static constexpr uint64_t kLseHz = 32'768;

    explicit Rcc(Machine& machine);
    void reset() override;
    uint64_t rate(Clock clock) const;
    uint64_t kernel_rate(Kernel kernel) const;
    uint64_t usart_kernel_rate(UsartId id) const;
    // The crystal or external clock on the HSE pins.
    uint64_t hse_hz = 16'000'000;
    // Called after every change that may move a rate of the tree (the core clock has followed by then).
    std::vector<std::function<void()>> on_rates_changed;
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
    // The system clock switch takes a source only once it is ready, as the hardware does.
    void follow_switch();
    void rates_changed();
    uint64_t msi_rate(unsigned range_shift, unsigned standby_range_shift) const;
    uint64_t pll_output(unsigned pll, unsigned output) const;
    bool ready(unsigned cr_bit) const { return reg(Cr) & (1u << cr_bit); }
};

} // namespace vstm32
