#pragma once
// System control block of the core: identification, interrupt control, vector table, reset, priorities of the
// system exceptions, fault status and the coprocessor access control.

#include <stdint.h>

namespace regs::scb {

constexpr uint32_t kBase = 0xE000ED00;
constexpr uint32_t kCpuid = kBase + 0x00;
constexpr uint32_t kIcsr = kBase + 0x04;
constexpr uint32_t kVtor = kBase + 0x08;
constexpr uint32_t kAircr = kBase + 0x0C;
constexpr uint32_t kScr = kBase + 0x10;
constexpr uint32_t kCcr = kBase + 0x14;
constexpr uint32_t kShpr = kBase + 0x18; // one priority byte per system exception 4..15
constexpr uint32_t kShcsr = kBase + 0x24;
constexpr uint32_t kCfsr = kBase + 0x28;
constexpr uint32_t kHfsr = kBase + 0x2C;
constexpr uint32_t kMmfar = kBase + 0x34;
constexpr uint32_t kBfar = kBase + 0x38;
constexpr uint32_t kCpacr = kBase + 0x88;

constexpr uint32_t kShprFirstException = 4;
constexpr uint32_t kShprBytes = 12;

// CPUID of a Cortex-M33 r0p4.
constexpr uint32_t kCpuidCortexM33 = 0x410FD214;
// ICSR
constexpr uint32_t kIcsrVectActive = 0x1FFu;
constexpr uint32_t kIcsrPendStClr = 1u << 25;
constexpr uint32_t kIcsrPendStSet = 1u << 26;
constexpr uint32_t kIcsrPendSvClr = 1u << 27;
constexpr uint32_t kIcsrPendSvSet = 1u << 28;
// AIRCR: a write takes effect only with the key in the upper half; a read shows its complement.
constexpr uint32_t kAircrVectKeyShift = 16;
constexpr uint32_t kAircrVectKey = 0x05FAu << kAircrVectKeyShift;
constexpr uint32_t kAircrVectKeyStat = 0xFA05u << kAircrVectKeyShift;
constexpr uint32_t kAircrSysResetReq = 1u << 2;
constexpr uint32_t kAircrPriGroup = 7u << 8;
// SHCSR
constexpr uint32_t kShcsrMemFaultEna = 1u << 16;
constexpr uint32_t kShcsrBusFaultEna = 1u << 17;
constexpr uint32_t kShcsrUsgFaultEna = 1u << 18;
// CFSR: memory management faults (bits 0..7)
constexpr uint32_t kCfsrIaccViol = 1u << 0;
constexpr uint32_t kCfsrDaccViol = 1u << 1;
constexpr uint32_t kCfsrMunstkErr = 1u << 3;
constexpr uint32_t kCfsrMstkErr = 1u << 4;
constexpr uint32_t kCfsrMlspErr = 1u << 5;
constexpr uint32_t kCfsrMmarValid = 1u << 7;
// CFSR: bus faults (bits 8..15)
constexpr uint32_t kCfsrIbusErr = 1u << 8;
constexpr uint32_t kCfsrPreciseErr = 1u << 9;
constexpr uint32_t kCfsrImpreciseErr = 1u << 10;
constexpr uint32_t kCfsrUnstkErr = 1u << 11;
constexpr uint32_t kCfsrStkErr = 1u << 12;
constexpr uint32_t kCfsrLspErr = 1u << 13;
constexpr uint32_t kCfsrBfarValid = 1u << 15;
// CFSR: usage faults (bits 16..31)
constexpr uint32_t kCfsrUndefInstr = 1u << 16;
constexpr uint32_t kCfsrInvState = 1u << 17;
constexpr uint32_t kCfsrInvPc = 1u << 18;
constexpr uint32_t kCfsrNoCp = 1u << 19;
constexpr uint32_t kCfsrStkOf = 1u << 20;
constexpr uint32_t kCfsrUnaligned = 1u << 24;
constexpr uint32_t kCfsrDivByZero = 1u << 25;
// CPACR: full access to the floating-point unit (CP10 and CP11).
constexpr uint32_t kCpacrCp10Cp11Full = 0xFu << 20;

// The priority byte of system exception 4..15.
inline constexpr uint32_t shpr_byte(uint32_t exception) {
    return kShpr + exception - kShprFirstException;
}

} // namespace regs::scb
