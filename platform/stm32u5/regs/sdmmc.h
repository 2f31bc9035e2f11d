#pragma once
// SDMMC1 registers, and the RCC and GPIO settings that feed the block its clocks and pins.

#include <stdint.h>

namespace regs::sdmmc {

constexpr uint32_t kBase = 0x420C8000;
constexpr uint32_t kPower = kBase + 0x00;
constexpr uint32_t kClkcr = kBase + 0x04;
constexpr uint32_t kArgr = kBase + 0x08;
constexpr uint32_t kCmdr = kBase + 0x0C;
constexpr uint32_t kRespcmdr = kBase + 0x10;
constexpr uint32_t kResp1 = kBase + 0x14;
constexpr uint32_t kResp2 = kBase + 0x18;
constexpr uint32_t kResp3 = kBase + 0x1C;
constexpr uint32_t kResp4 = kBase + 0x20;
constexpr uint32_t kDtimer = kBase + 0x24;
constexpr uint32_t kDlenr = kBase + 0x28;
constexpr uint32_t kDctrl = kBase + 0x2C;
constexpr uint32_t kStar = kBase + 0x34;
constexpr uint32_t kIcr = kBase + 0x38;
constexpr uint32_t kMaskr = kBase + 0x3C;
constexpr uint32_t kIdmactrlr = kBase + 0x50;
constexpr uint32_t kIdmabaser = kBase + 0x58;

// POWER
constexpr uint32_t kPowerOff = 0;
constexpr uint32_t kPowerOn = 3;
// CLKCR
constexpr uint32_t kClkcrClkdivMask = 0x3FF;
constexpr uint32_t kClkcrWidbus4 = 1u << 14;
constexpr uint32_t kClkcrDdr = 1u << 18;
constexpr uint32_t kClkcrBusspeed = 1u << 19;
// CMDR
constexpr uint32_t kCmdrIndexMask = 0x3F;
constexpr uint32_t kCmdrCmdtrans = 1u << 6;
constexpr uint32_t kCmdrCmdstop = 1u << 7;
constexpr uint32_t kCmdrWaitrespShift = 8;
constexpr uint32_t kCmdrCpsmen = 1u << 12;
// WAITRESP values
constexpr uint32_t kWaitrespNone = 0;
constexpr uint32_t kWaitrespShort = 1;
constexpr uint32_t kWaitrespShortNoCrc = 2;
constexpr uint32_t kWaitrespLong = 3;
// DCTRL
constexpr uint32_t kDctrlDtdirToHost = 1u << 1;
constexpr uint32_t kDctrlDblocksizeShift = 4;
// IDMACTRLR
constexpr uint32_t kIdmactrlrIdmaen = 1u << 0;

// STAR, ICR and MASKR share bit positions.
constexpr uint32_t kCcrcfail = 1u << 0;
constexpr uint32_t kDcrcfail = 1u << 1;
constexpr uint32_t kCtimeout = 1u << 2;
constexpr uint32_t kDtimeout = 1u << 3;
constexpr uint32_t kTxunderr = 1u << 4;
constexpr uint32_t kRxoverr = 1u << 5;
constexpr uint32_t kCmdrend = 1u << 6;
constexpr uint32_t kCmdsent = 1u << 7;
constexpr uint32_t kDataend = 1u << 8;
constexpr uint32_t kDbckend = 1u << 10;
constexpr uint32_t kDabort = 1u << 11;
constexpr uint32_t kCpsmact = 1u << 13;
constexpr uint32_t kBusyd0 = 1u << 20;
constexpr uint32_t kBusyd0end = 1u << 21;
constexpr uint32_t kIdmate = 1u << 27;
constexpr uint32_t kCommandFlags = kCcrcfail | kCtimeout | kCmdrend | kCmdsent | kBusyd0end;
constexpr uint32_t kDataErrorFlags = kDcrcfail | kDtimeout | kTxunderr | kRxoverr;
constexpr uint32_t kDataFlags = kDataErrorFlags | kDataend | kDbckend | kDabort | kIdmate;
constexpr uint32_t kStaticFlags = kCommandFlags | kDataFlags;

// The kernel clock: ICLK (SDMMCSEL 0) taken from HSI48 (ICLKSEL 0).
constexpr uint32_t kKernelClockHz = 48000000;

// The bus pins: D0..D3 on PC8..PC11, CK on PC12, CMD on PD2, all alternate function 12.
constexpr uint32_t kPinAlternateFunction = 12;
constexpr uint32_t kPortC = 2;
constexpr uint32_t kPortD = 3;
constexpr uint32_t kPortCPins = 0x1F00;  // PC8..PC12
constexpr uint32_t kPortDPins = 1u << 2; // PD2

} // namespace regs::sdmmc
