#pragma once
// Reset and clock control (RCC) registers the board layer uses.

#include <stdint.h>

namespace regs::rcc {

constexpr uint32_t kBase = 0x46020C00;
constexpr uint32_t kCr = kBase + 0x000;
constexpr uint32_t kCfgr1 = kBase + 0x01C;
constexpr uint32_t kCfgr2 = kBase + 0x020;
constexpr uint32_t kCfgr3 = kBase + 0x024;
constexpr uint32_t kPll1Cfgr = kBase + 0x028;
constexpr uint32_t kPll1Divr = kBase + 0x034;
constexpr uint32_t kPll2Cfgr = kBase + 0x02C;
constexpr uint32_t kPll2Divr = kBase + 0x03C;
constexpr uint32_t kCier = kBase + 0x050;
constexpr uint32_t kCifr = kBase + 0x054;
constexpr uint32_t kCicr = kBase + 0x058;
constexpr uint32_t kAhb1Rstr = kBase + 0x060;
constexpr uint32_t kAhb1Enr = kBase + 0x088;
constexpr uint32_t kAhb2Enr1 = kBase + 0x08C;
constexpr uint32_t kAhb2Enr2 = kBase + 0x090;
constexpr uint32_t kAhb3Enr = kBase + 0x094;
constexpr uint32_t kApb1Enr1 = kBase + 0x09C;
constexpr uint32_t kApb1Enr2 = kBase + 0x0A0;
constexpr uint32_t kApb2Enr = kBase + 0x0A4;
constexpr uint32_t kApb3Enr = kBase + 0x0A8;
constexpr uint32_t kCcipr1 = kBase + 0x0E0;
constexpr uint32_t kCcipr2 = kBase + 0x0E4;
constexpr uint32_t kCcipr3 = kBase + 0x0E8;
constexpr uint32_t kBdcr = kBase + 0x0F0;
// A reset register lies this far below its enable register.
constexpr uint32_t kResetToEnableOffset = kAhb1Enr - kAhb1Rstr;

// CR
constexpr uint32_t kCrMsison = 1u << 0;
constexpr uint32_t kCrHsion = 1u << 8;
constexpr uint32_t kCrHsirdy = 1u << 10;
constexpr uint32_t kCrHsi48on = 1u << 12;
constexpr uint32_t kCrHsi48rdy = 1u << 13;
constexpr uint32_t kCrHseon = 1u << 16;
constexpr uint32_t kCrHsebyp = 1u << 18;
constexpr uint32_t kCrCsson = 1u << 19;
constexpr uint32_t kCrPll1on = 1u << 24;
constexpr uint32_t kCrPll1rdy = 1u << 25;
constexpr uint32_t kCrPll2on = 1u << 26;
constexpr uint32_t kCrPll2rdy = 1u << 27;
constexpr uint32_t kCrPll3on = 1u << 28;
// CIFR and CICR: the HSE clock-security flag and its clear bit.
constexpr uint32_t kCifrHsecssf = 1u << 10;
// The device interrupt of the LSE clock-security system.
constexpr uint32_t kLsecssIrq = 125;
// CFGR1: system clock switch and its status.
constexpr uint32_t kCfgr1SwMask = 3u << 0;
constexpr uint32_t kCfgr1SwPll1 = 3u << 0;
constexpr uint32_t kCfgr1SwsMask = 3u << 2;
constexpr uint32_t kCfgr1SwsPll1 = 3u << 2;
constexpr uint32_t kCfgr1SwsMsis = 0u << 2;
// PLL1CFGR: source, input divider, input range, P/Q/R outputs.
constexpr uint32_t kPllCfgrSrcHsi = 2u << 0;
constexpr uint32_t kPllCfgrRgeShift = 2;
constexpr uint32_t kPllCfgrMShift = 8;
constexpr uint32_t kPllCfgrMboostShift = 12;
constexpr uint32_t kPllCfgrPen = 1u << 16;
constexpr uint32_t kPllCfgrQen = 1u << 17;
constexpr uint32_t kPllCfgrRen = 1u << 18;
// PLLxDIVR: N-1, P-1, Q-1, R-1.
constexpr uint32_t kPllDivrNShift = 0;
constexpr uint32_t kPllDivrPShift = 9;
constexpr uint32_t kPllDivrQShift = 16;
constexpr uint32_t kPllDivrRShift = 24;
// Peripheral clock enables; each reset register (xxxRSTR) has the same bit.
constexpr uint32_t kAhb1EnrGpdma1en = 1u << 0;
constexpr uint32_t kAhb1EnrCrcen = 1u << 12;
constexpr uint32_t kAhb2Enr1OtgEn = 1u << 14;
constexpr uint32_t kAhb2Enr1RngEn = 1u << 18;
constexpr uint32_t kAhb2Enr1OctospimEn = 1u << 21;
constexpr uint32_t kAhb2Enr1Sdmmc1En = 1u << 27;
constexpr uint32_t kAhb2Enr2Octospi1En = 1u << 4;
constexpr uint32_t kAhb3EnrPwren = 1u << 2;
constexpr uint32_t kApb1Enr1Tim5En = 1u << 3;
constexpr uint32_t kApb1Enr1Spi2En = 1u << 14;
constexpr uint32_t kApb1Enr1Usart2En = 1u << 17;
constexpr uint32_t kApb1Enr1Usart3En = 1u << 18;
constexpr uint32_t kApb1Enr1Uart4En = 1u << 19;
constexpr uint32_t kApb1Enr1Uart5En = 1u << 20;
constexpr uint32_t kApb1Enr1I2c1En = 1u << 21;
constexpr uint32_t kApb1Enr1Usart6En = 1u << 25;
constexpr uint32_t kApb1Enr2Ucpd1En = 1u << 23;
constexpr uint32_t kApb2EnrSpi1En = 1u << 12;
constexpr uint32_t kApb2EnrTim8En = 1u << 13;
constexpr uint32_t kApb2EnrUsart1En = 1u << 14;
constexpr uint32_t kApb2EnrSai1En = 1u << 21;
constexpr uint32_t kApb3EnrSyscfgEn = 1u << 1;
constexpr uint32_t kApb3EnrRtcapbEn = 1u << 21;
// GPIOAEN..GPIOIEN: one bit per port from bit 0.
inline constexpr uint32_t ahb2enr1_gpio_en(uint32_t port) {
    return 1u << port;
}
// CCIPR1: USART1SEL..UART5SEL (two bits each from bit 0), ICLKSEL (USB and SDMMC 48 MHz clock); CCIPR2:
// SAI1SEL, RNGSEL, SDMMCSEL, USART6SEL. A serial port's selection 1 is SYSCLK.
constexpr uint32_t kCcipr1SerialSelMask = 0x3FFu;
constexpr uint32_t kCcipr1SerialSelSysclk = 0x155u;
constexpr uint32_t kCcipr2Usart6selShift = 24;
constexpr uint32_t kUsartselSysclk = 1;
constexpr uint32_t kCcipr1IclkselShift = 26;
constexpr uint32_t kCcipr1Spi2selShift = 16;
constexpr uint32_t kCcipr1Spi2selMask = 3u << kCcipr1Spi2selShift;
constexpr uint32_t kCcipr1IclkselMask = 3u << kCcipr1IclkselShift;
constexpr uint32_t kCcipr2Sai1selShift = 5;
constexpr uint32_t kCcipr2RngselShift = 12;
constexpr uint32_t kCcipr2SdmmcselPll1p = 1u << 14;
// BDCR
constexpr uint32_t kBdcrLseon = 1u << 0;
constexpr uint32_t kBdcrLserdy = 1u << 1;
constexpr uint32_t kBdcrLsecsson = 1u << 5;
constexpr uint32_t kBdcrLsecssd = 1u << 6;
constexpr uint32_t kBdcrRtcselLse = 1u << 8;
constexpr uint32_t kBdcrRtcselMask = 3u << 8;
constexpr uint32_t kBdcrRtcen = 1u << 15;

} // namespace regs::rcc
