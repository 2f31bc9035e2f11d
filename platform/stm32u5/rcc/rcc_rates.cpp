/*
 * Computes clock rates from the current register values on each call, with nothing cached. rate()
 * walks the tree recursively from a bus or timer clock through HCLK and SYSCLK to a PLL or an
 * oscillator, and the recursion ends because PLLs take only oscillators as their source. A source
 * that is not ready gives 0, which carries through to the clocks derived from it. The kernel rate
 * methods pick a branch by a select field and hand it to rate().
 */
#include <cstddef>

#include "platform/stm32u5/rcc/rcc.h"

namespace vstm32 {
namespace {

// The MSIS and MSIK ranges 0..15.
constexpr uint64_t kMsiRangeHz[16] = {48'000'000, 24'000'000, 16'000'000, 12'000'000, 4'000'000, 2'000'000,
                                      1'330'000,  1'000'000,  3'072'000,  1'536'000,  1'024'000, 768'000,
                                      400'000,    200'000,    133'000,    100'000};
constexpr unsigned kMsirgsel = 23;         // ICSCR1: the ranges come from ICSCR1 rather than CSR
constexpr unsigned kMsisRangeShift = 28;   // ICSCR1
constexpr unsigned kMsikRangeShift = 24;   // ICSCR1
constexpr unsigned kMsisStandbyShift = 8;  // CSR: the range after reset or standby
constexpr unsigned kMsikStandbyShift = 12; // CSR

// CR ready bits of the oscillators.
constexpr unsigned kMsisRdy = 2, kMsikRdy = 5, kHsiRdy = 10, kHsi48Rdy = 13, kHseRdy = 17;
constexpr unsigned kPllRdy[] = {25, 27, 29};
constexpr uint32_t kPllCfgr[] = {Rcc::Pll1Cfgr, Rcc::Pll2Cfgr, Rcc::Pll3Cfgr};
constexpr uint32_t kPllDivr[] = {Rcc::Pll1Divr, Rcc::Pll2Divr, Rcc::Pll3Divr};
// The order matters: the value is added to 16 to find an output's enable bit in the PLL's
// configuration register, and it indexes kDividerShift.
enum PllOutput : unsigned { P, Q, R };

// CCIPR selects: the field's register, shift and width.
struct Select {
    uint32_t offset;
    unsigned shift;
    uint32_t mask;
};

uint32_t field(uint32_t value, unsigned shift, uint32_t mask) {
    return (value >> shift) & mask;
}

uint64_t ahb_divider(uint32_t hpre) {
    constexpr uint64_t kDividers[] = {2, 4, 8, 16, 64, 128, 256, 512};
    // Values below 8 leave the clock undivided. 0b1011 takes entry 3, a division by 16; the next
    // entry is 64, as there is no 32, so a plain shift would not do.
    return hpre & 8 ? kDividers[hpre & 7] : 1;
}

uint64_t apb_divider(uint32_t ppre) {
    // Values below 4 do not divide; 4, 5, 6 and 7 give 2, 4, 8 and 16.
    return ppre & 4 ? uint64_t{2} << (ppre & 3) : 1;
}

} // namespace

uint64_t Rcc::msi_rate(unsigned range_shift, unsigned standby_range_shift) const {
    // With the initial registers kMsirgsel is clear, and Csr = 0x0C004400 holds 4 in both standby
    // fields, so MSIS and MSIK run at 4 MHz. The four-bit mask keeps the index within the table.
    uint32_t range = reg(Icscr1) & (1u << kMsirgsel) ? field(reg(Icscr1), range_shift, 0xF)
                                                     : field(reg(Csr), standby_range_shift, 0xF);
    return kMsiRangeHz[range];
}

// VCO = source / M * N; each output divides the VCO and runs while the PLL is ready and the output enabled.
uint64_t Rcc::pll_output(unsigned pll, unsigned output) const {
    uint32_t cfgr = reg(kPllCfgr[pll]);
    uint32_t divr = reg(kPllDivr[pll]);
    if (!ready(kPllRdy[pll]) || !(cfgr & (1u << (16 + output))))
        return 0;
    // A source field of 0 selects no clock and leaves the output at 0 even when the PLL is ready.
    uint64_t source = 0;
    switch (cfgr & 3u) {
    case 1:
        source = rate(Clock::Msis);
        break;
    case 2:
        source = rate(Clock::Hsi16);
        break;
    case 3:
        source = rate(Clock::Hse);
        break;
    }
    // M, N and the output dividers are stored less one, so no divisor here can be zero. The
    // initial divider value 0x01010280 reads as N = 129 and a division by 2 for each output.
    uint64_t m = field(cfgr, 8, 0xF) + 1;
    uint64_t n = field(divr, 0, 0x1FF) + 1;
    constexpr unsigned kDividerShift[] = {9, 16, 24};
    uint64_t divider = field(divr, kDividerShift[output], 0x7F) + 1;
    // A 4 MHz source with M = 1, N = 80 and a divider of 2 gives 320 MHz and then 160 MHz. The
    // divisions are on integers, so a source that M does not divide evenly loses its fraction
    // before the multiplication.
    return source / m * n / divider;
}

uint64_t Rcc::rate(Clock clock) const {
    uint32_t cfgr2 = reg(Cfgr2);
    switch (clock) {
    case Clock::Msis:
        return ready(kMsisRdy) ? msi_rate(kMsisRangeShift, kMsisStandbyShift) : 0;
    case Clock::Msik:
        return ready(kMsikRdy) ? msi_rate(kMsikRangeShift, kMsikStandbyShift) : 0;
    case Clock::Hsi16:
        return ready(kHsiRdy) ? kHsi16Hz : 0;
    case Clock::Hsi48:
        return ready(kHsi48Rdy) ? kHsi48Hz : 0;
    case Clock::Hse:
        return ready(kHseRdy) ? hse_hz : 0;
    case Clock::Lse:
        return reg(Bdcr) & (1u << 1) ? kLseHz : 0;
    case Clock::Pll1P:
        return pll_output(0, P);
    case Clock::Pll1Q:
        return pll_output(0, Q);
    case Clock::Pll1R:
        return pll_output(0, R);
    case Clock::Pll2P:
        return pll_output(1, P);
    case Clock::Pll2Q:
        return pll_output(1, Q);
    case Clock::Sysclk: {
        constexpr Clock kSources[] = {Clock::Msis, Clock::Hsi16, Clock::Hse, Clock::Pll1R};
        // This reads SWS (bits 2 and 3), not the requested SW, so the rate stays that of the old
        // source until follow_switch() has moved over.
        return rate(kSources[field(reg(Cfgr1), 2, 3)]);
    }
    case Clock::Hclk:
        return rate(Clock::Sysclk) / ahb_divider(field(cfgr2, 0, 0xF));
    case Clock::Pclk1:
        return rate(Clock::Hclk) / apb_divider(field(cfgr2, 4, 7));
    case Clock::Pclk2:
        return rate(Clock::Hclk) / apb_divider(field(cfgr2, 8, 7));
    case Clock::Pclk3:
        return rate(Clock::Hclk) / apb_divider(field(reg(Cfgr3), 4, 7));
    case Clock::TimPclk1:
        // With HCLK at 160 MHz and a PPRE field of 5, PCLK1 is 40 MHz and its timers run at 80
        // MHz. Undivided, both are 160 MHz.
        return rate(Clock::Pclk1) * (apb_divider(field(cfgr2, 4, 7)) == 1 ? 1 : 2);
    case Clock::TimPclk2:
        return rate(Clock::Pclk2) * (apb_divider(field(cfgr2, 8, 7)) == 1 ? 1 : 2);
    }
    return 0;
}

uint64_t Rcc::usart_kernel_rate(UsartId id) const {
    // USART1 on APB2, the others on APB1; LPUART1's select (CCIPR3) is not modelled: it keeps PCLK3.
    constexpr Select kSelects[] = {{Ccipr1, 0, 3}, {Ccipr1, 2, 3}, {Ccipr1, 4, 3},
                                   {Ccipr1, 6, 3}, {Ccipr1, 8, 3}, {Ccipr2, 24, 3}};
    // This return must come before the lookup, since kSelects has no entry for LPUART1.
    if (id == UsartId::Lpuart1)
        return rate(Clock::Pclk3);
    // The table is indexed by the value of id, so its entries must keep the order of the UsartId
    // enumerators.
    const Select& select = kSelects[static_cast<size_t>(id)];
    Clock bus = id == UsartId::Usart1 ? Clock::Pclk2 : Clock::Pclk1;
    const Clock sources[] = {bus, Clock::Sysclk, Clock::Hsi16, Clock::Lse};
    return rate(sources[field(reg(select.offset), select.shift, select.mask)]);
}

uint64_t Rcc::kernel_rate(Kernel kernel) const {
    switch (kernel) {
    case Kernel::I2c1: {
        // In these tables the position is the value of the select field: Ccipr1 = 0x400 puts 1 in
        // bits 10 and 11 and picks SYSCLK. The two-bit mask keeps the index within the four
        // entries.
        const Clock sources[] = {Clock::Pclk1, Clock::Sysclk, Clock::Hsi16, Clock::Msik};
        return rate(sources[field(reg(Ccipr1), 10, 3)]);
    }
    case Kernel::Spi1: {
        const Clock sources[] = {Clock::Pclk2, Clock::Sysclk, Clock::Hsi16, Clock::Msik};
        return rate(sources[field(reg(Ccipr1), 20, 3)]);
    }
    case Kernel::Spi2: {
        const Clock sources[] = {Clock::Pclk1, Clock::Sysclk, Clock::Hsi16, Clock::Msik};
        return rate(sources[field(reg(Ccipr1), 16, 3)]);
    }
    case Kernel::Sdmmc: {
        // Bit 14 of Ccipr2 overrides the select in Ccipr1, which counts only while this bit is
        // clear.
        if (reg(Ccipr2) & (1u << 14))
            return rate(Clock::Pll1P);
        const Clock iclk[] = {Clock::Hsi48, Clock::Pll2Q, Clock::Pll1Q, Clock::Msik};
        return rate(iclk[field(reg(Ccipr1), 26, 3)]);
    }
    case Kernel::Octospi: {
        // The order differs from the tables above: 0 is SYSCLK and 1 is MSIK, with no bus clock
        // among the choices.
        const Clock sources[] = {Clock::Sysclk, Clock::Msik, Clock::Pll1Q, Clock::Pll2Q};
        return rate(sources[field(reg(Ccipr2), 20, 3)]);
    }
    }
    return 0;
}

} // namespace vstm32
