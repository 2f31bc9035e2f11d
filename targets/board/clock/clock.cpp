#include "targets/board/clock/clock.h"

#include "lib/runtime/check/check.h"
#include "lib/runtime/log/log.h"
#include "platform/stm32u5/core/bus.h"
#include "platform/stm32u5/regs/access.h"
#include "platform/stm32u5/regs/flash.h"
#include "platform/stm32u5/regs/pwr.h"
#include "platform/stm32u5/regs/rcc.h"
#include "targets/board/init/init.h"
#include "targets/board/poll/poll.h"

#define TAG "MavoHalClock"

namespace {

namespace r = regs::rcc;

constexpr uint32_t kMsisHz = 4000000;
constexpr uint32_t kHsi16Hz = 16000000;
constexpr uint32_t kHsi48Hz = 48000000;
constexpr uint32_t kLseHz = 32768;
// Oscillators, PLLs and the regulator settle within microseconds; this is ample.
constexpr uint32_t kReadyTimeoutUs = 10000;
constexpr uint32_t kFlashWaitStates160MHz = 4;

// A PLL fed by HSI16: f = 16 MHz / m * n / output divider.
struct PllSetting {
    uint32_t m, n, p, q, r;
    uint32_t range; // PLLxRGE: 1 for 4..8 MHz at the input, 3 for 8..16 MHz
};
constexpr PllSetting kPll1 = {1, 20, 2, 4, 2, 3};  // 320 MHz VCO: P 160, Q 80, R 160 (system clock)
constexpr PllSetting kPll2 = {4, 79, 14, 2, 2, 1}; // 316 MHz VCO: P 22.571 MHz for SAI1

uint32_t sysclk_hz = kMsisHz;
bool pll1_running;
bool pll2_running;

uint32_t pll_vco_hz(const PllSetting& pll) {
    return kHsi16Hz / pll.m * pll.n;
}

void wait_ready(uint32_t address, uint32_t mask) {
    mavo_check(mavo_hal_poll_bits(address, mask, mask, kReadyTimeoutUs));
}

void pll_configure(uint32_t cfgr, uint32_t divr, const PllSetting& pll, uint32_t outputs) {
    bus_write32(cfgr, r::kPllCfgrSrcHsi | (pll.range << r::kPllCfgrRgeShift) |
                          ((pll.m - 1) << r::kPllCfgrMShift) | outputs);
    bus_write32(divr, ((pll.n - 1) << r::kPllDivrNShift) | ((pll.p - 1) << r::kPllDivrPShift) |
                          ((pll.q - 1) << r::kPllDivrQShift) | ((pll.r - 1) << r::kPllDivrRShift));
}

} // namespace

void mavo_hal_clock_init_early(void) {
    // SystemInit left MSIS at its reset range as system clock; the kernel tick is set with the OS hook.
    sysclk_hz = kMsisHz;
    pll1_running = false;
    pll2_running = false;
}

void mavo_hal_clock_init(void) {
    regs::set_bits(r::kAhb3Enr, r::kAhb3EnrPwren);
    // Range 1 first, then the EPOD booster that PLL1 needs above 55 MHz.
    regs::set_bits(regs::pwr::kVosr, regs::pwr::kVosrVosRange1);
    wait_ready(regs::pwr::kVosr, regs::pwr::kVosrVosRdy);
    regs::set_bits(regs::pwr::kVosr, regs::pwr::kVosrBoostEn);
    wait_ready(regs::pwr::kVosr, regs::pwr::kVosrBoostRdy);
    regs::modify(FLASH_ACR, FLASH_ACR_LATENCY, kFlashWaitStates160MHz);

    regs::set_bits(r::kCr, r::kCrHsion | r::kCrHsi48on);
    wait_ready(r::kCr, r::kCrHsirdy | r::kCrHsi48rdy);
    pll_configure(r::kPll1Cfgr, r::kPll1Divr, kPll1, r::kPllCfgrPen | r::kPllCfgrQen | r::kPllCfgrRen);
    regs::set_bits(r::kCr, r::kCrPll1on);
    wait_ready(r::kCr, r::kCrPll1rdy);
    pll1_running = true;

    bus_write32(r::kCfgr2, 0); // AHB and APB1/2 undivided
    bus_write32(r::kCfgr3, 0); // APB3 undivided
    regs::modify(r::kCfgr1, r::kCfgr1SwMask, r::kCfgr1SwPll1);
    mavo_check(mavo_hal_poll_bits(r::kCfgr1, r::kCfgr1SwsMask, r::kCfgr1SwsPll1, kReadyTimeoutUs));
    sysclk_hz = pll_vco_hz(kPll1) / kPll1.r;
    mavo_hal_os_tick_follow_clock();

    // Kernel clocks: USB from HSI48, RNG from HSI48, SDMMC from PLL1 P, SAI1 from PLL2 P, the serial ports
    // from SYSCLK (their baud dividers count core clock cycles); the I2C and SPI buses keep their bus clocks.
    regs::modify(r::kCcipr1, r::kCcipr1IclkselMask | r::kCcipr1SerialSelMask, r::kCcipr1SerialSelSysclk);
    regs::modify(r::kCcipr2,
                 (7u << r::kCcipr2Sai1selShift) | (3u << r::kCcipr2RngselShift) |
                     (3u << r::kCcipr2Usart6selShift),
                 r::kCcipr2SdmmcselPll1p | (r::kUsartselSysclk << r::kCcipr2Usart6selShift));
    mavo_log_print_format(MavoLogLevelInfo, TAG, "Init OK");
}

void mavo_hal_clock_audio_pll_init(void) {
    if (pll2_running) {
        return;
    }
    pll_configure(r::kPll2Cfgr, r::kPll2Divr, kPll2, r::kPllCfgrPen);
    regs::set_bits(r::kCr, r::kCrPll2on);
    wait_ready(r::kCr, r::kCrPll2rdy);
    pll2_running = true;
}

void mavo_hal_clock_deinit_early(void) {
    regs::clear_bits(r::kCfgr1, r::kCfgr1SwMask);
    mavo_check(mavo_hal_poll_bits(r::kCfgr1, r::kCfgr1SwsMask, r::kCfgr1SwsMsis, kReadyTimeoutUs));
    sysclk_hz = kMsisHz;
    mavo_hal_os_tick_follow_clock();
    regs::clear_bits(r::kCr, r::kCrPll1on | r::kCrPll2on | r::kCrHsi48on);
    pll1_running = false;
    pll2_running = false;
    regs::clear_bits(FLASH_ACR, FLASH_ACR_LATENCY);
    regs::clear_bits(regs::pwr::kVosr, regs::pwr::kVosrBoostEn);
}

uint32_t mavo_hal_clock_get_freq(MavoHalClockSource source) {
    switch (source) {
    case MavoHalClockSourceSysclk:
    case MavoHalClockSourceHclk:
    case MavoHalClockSourcePclk1:
    case MavoHalClockSourcePclk2:
    case MavoHalClockSourcePclk3:
        return sysclk_hz; // every bus prescaler is 1
    case MavoHalClockSourceHsi16:
        return kHsi16Hz;
    case MavoHalClockSourceHsi48:
        return kHsi48Hz;
    case MavoHalClockSourceLse:
        return kLseHz;
    case MavoHalClockSourcePll1P:
        return pll1_running ? pll_vco_hz(kPll1) / kPll1.p : 0;
    case MavoHalClockSourcePll1Q:
        return pll1_running ? pll_vco_hz(kPll1) / kPll1.q : 0;
    case MavoHalClockSourcePll2P:
        return pll2_running ? pll_vco_hz(kPll2) / kPll2.p : 0;
    default:
        mavo_crash("Invalid argument");
    }
}
