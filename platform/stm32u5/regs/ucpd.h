/*
 * Names the absolute register addresses, bit masks, field shifts and DMA request numbers of the
 * USB-C power delivery block. Each address already includes kBase, so kTxdr is 0x4000DC24 and must
 * not be added to a base again. Names ending in Shift are bit positions for building or extracting
 * a field, while the other bit names are masks ready to be ORed or tested.
 */
#pragma once
// USB Type-C / Power Delivery interface 1 registers.

#include <stdint.h>

namespace regs::ucpd {

constexpr uint32_t kBase = 0x4000DC00;
constexpr uint32_t kCfgr1 = kBase + 0x00;
constexpr uint32_t kCfgr2 = kBase + 0x04;
constexpr uint32_t kCr = kBase + 0x0C;
constexpr uint32_t kImr = kBase + 0x10;
constexpr uint32_t kSr = kBase + 0x14;
constexpr uint32_t kIcr = kBase + 0x18;
constexpr uint32_t kTxOrdsetr = kBase + 0x1C;
constexpr uint32_t kTxPayszr = kBase + 0x20;
constexpr uint32_t kTxdr = kBase + 0x24;
constexpr uint32_t kRxOrdsetr = kBase + 0x28;
constexpr uint32_t kRxPayszr = kBase + 0x2C;
constexpr uint32_t kRxdr = kBase + 0x30;

// CFGR1.
constexpr uint32_t kCfgr1HbitclkdivShift = 0;
constexpr uint32_t kCfgr1IfrgapShift = 6;
constexpr uint32_t kCfgr1TranswinShift = 11;
constexpr uint32_t kCfgr1PscShift = 17;
constexpr uint32_t kCfgr1RxOrdsetEnShift = 20;
// The two receive masks are bits 0 and 3 of the field that starts at kCfgr1RxOrdsetEnShift,
// already moved into place.
constexpr uint32_t kCfgr1RxOrdsetSop = 1u << 20;
constexpr uint32_t kCfgr1RxOrdsetHardReset = 1u << 23;
constexpr uint32_t kCfgr1TxDmaEn = 1u << 29;
constexpr uint32_t kCfgr1RxDmaEn = 1u << 30;
constexpr uint32_t kCfgr1UcpdEn = 1u << 31;

// CR.
constexpr uint32_t kCrTxSend = 1u << 2;
constexpr uint32_t kCrTxHrst = 1u << 3;
constexpr uint32_t kCrPhyRxEn = 1u << 5;
constexpr uint32_t kCrPhyCcSel = 1u << 6; // set: CC2
constexpr uint32_t kCrAnaMode = 1u << 9;  // set: sink
constexpr uint32_t kCrCcEnableBoth = 3u << 10;
constexpr uint32_t kCrCc1TcDis = 1u << 20;
constexpr uint32_t kCrCc2TcDis = 1u << 21;

// SR, IMR (same bits) and ICR.
constexpr uint32_t kSrTxis = 1u << 0;
constexpr uint32_t kSrTxMsgDisc = 1u << 1;
constexpr uint32_t kSrTxMsgSent = 1u << 2;
constexpr uint32_t kSrTxMsgAbt = 1u << 3;
constexpr uint32_t kSrHrstDisc = 1u << 4;
constexpr uint32_t kSrHrstSent = 1u << 5;
constexpr uint32_t kSrTxUnd = 1u << 6;
constexpr uint32_t kSrRxne = 1u << 8;
constexpr uint32_t kSrRxOrdDet = 1u << 9;
constexpr uint32_t kSrRxHrstDet = 1u << 10;
constexpr uint32_t kSrRxOvr = 1u << 11;
constexpr uint32_t kSrRxMsgEnd = 1u << 12;
constexpr uint32_t kSrRxErr = 1u << 13;
constexpr uint32_t kSrTypeCEvt1 = 1u << 14;
constexpr uint32_t kSrTypeCEvt2 = 1u << 15;
// The mask is not shifted, so shift first: for SR = 0x000C0000, (SR >> 18) & 3 gives 3 for CC2 and
// (SR >> 16) & 3 gives 0 for CC1.
constexpr uint32_t kSrVstateCc1Shift = 16;
constexpr uint32_t kSrVstateCc2Shift = 18;
constexpr uint32_t kSrVstateMask = 3u;

// Transmit ordered set SOP (four K-codes, first in the low bits).
constexpr uint32_t kOrderedSetSop = 0x8E318;

// GPDMA1 request lines.
constexpr uint32_t kDmaRequestTx = 90;
// Request numbers are plain values, not bit positions or masks.
constexpr uint32_t kDmaRequestRx = 91;

} // namespace regs::ucpd
