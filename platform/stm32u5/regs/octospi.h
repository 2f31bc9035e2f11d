/*
 * Describes two blocks that work together: the OCTOSPI controller, which runs the command, address
 * and data phases, and the I/O manager, which routes its signals to pins. Both namespaces define
 * kBase and kCr, so a register offset must be paired with the base from its own namespace.
 */
#pragma once
// OCTOSPI1 and the OCTOSPI I/O manager registers.

#include <stdint.h>

namespace regs::octospi {

constexpr uint32_t kBase = 0x420D1400;
constexpr uint32_t kIrq = 76;

constexpr uint32_t kCr = 0x000;
constexpr uint32_t kDcr1 = 0x008;
constexpr uint32_t kDcr2 = 0x00C;
constexpr uint32_t kDcr3 = 0x010;
constexpr uint32_t kDcr4 = 0x014;
constexpr uint32_t kSr = 0x020;
constexpr uint32_t kFcr = 0x024;
constexpr uint32_t kDlr = 0x040;
constexpr uint32_t kAr = 0x048;
constexpr uint32_t kDr = 0x050;
constexpr uint32_t kCcr = 0x100;
constexpr uint32_t kTcr = 0x108;
constexpr uint32_t kIr = 0x110;
constexpr uint32_t kWccr = 0x180;
constexpr uint32_t kWtcr = 0x188;

constexpr uint32_t kCrEn = 1u << 0;
constexpr uint32_t kCrAbort = 1u << 1;
constexpr uint32_t kCrDmaen = 1u << 2;
// The field holds the FIFO threshold in bytes minus one.
constexpr uint32_t kCrFthresShift = 8;
constexpr uint32_t kCrFmodeShift = 28; // 0: indirect write
constexpr uint32_t kDcr1DevsizeShift = 16;
constexpr uint32_t kDcr1MtypShift = 24;
// The clock is divided by the field's value plus one, so 0 leaves it undivided.
constexpr uint32_t kDcr2PrescalerMask = 0xFFu;
constexpr uint32_t kSrTcf = 1u << 1;
constexpr uint32_t kSrFtf = 1u << 2;
constexpr uint32_t kSrBusy = 1u << 5;
// Bits 0, 1, 3 and 4: TCF is covered, while FTF and BUSY are not, as they follow the controller's
// state.
constexpr uint32_t kFcrAll = 0x1Bu;
constexpr uint32_t kCcrDmodeShift = 24; // 1, 2, 4 or 8 data lines as 1, 2, 3, 4
constexpr uint32_t kCcrDmodeMask = 7u << kCcrDmodeShift;
constexpr uint32_t kCcrDmodeTwoLines = 2u << kCcrDmodeShift;
// Leaves out DMODE at bits 24..26, so the data phase can be handled apart from the other phases.
constexpr uint32_t kCcrPhasesMask = 0x003F3F3Fu; // instruction, address and alternate-byte modes and sizes

} // namespace regs::octospi

namespace regs::octospim {

constexpr uint32_t kBase = 0x420C4000;
constexpr uint32_t kCr = 0x00;
constexpr uint32_t kPcr1 = 0x04;
constexpr uint32_t kPcr2 = 0x08;

constexpr uint32_t kPcrClken = 1u << 0;
constexpr uint32_t kPcrDqsen = 1u << 4;
constexpr uint32_t kPcrNcsen = 1u << 8;
constexpr uint32_t kPcrIolen = 1u << 16;
constexpr uint32_t kPcrIohen = 1u << 24;

} // namespace regs::octospim
