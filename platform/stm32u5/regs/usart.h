/*
 * Names the USART and UART base addresses, the register offsets common to them and the bits inside
 * those registers. An address is the sum of a base and an offset, so kUart4 + kIsr is 0x40004C1C;
 * an offset alone is not an address. The bit names carry their register as a prefix because the
 * constants share one integer type, and the compiler will not notice a mask used on the wrong
 * register.
 */
#pragma once
// USART/UART blocks (non-secure aliases): bases, register offsets and bits.

#include <stdint.h>

namespace regs::usart {

constexpr uint32_t kUsart1 = 0x40013800;
constexpr uint32_t kUsart2 = 0x40004400;
constexpr uint32_t kUsart3 = 0x40004800;
constexpr uint32_t kUart4 = 0x40004C00;
constexpr uint32_t kUart5 = 0x40005000;
constexpr uint32_t kUsart6 = 0x40006400;

constexpr uint32_t kCr1 = 0x00;
constexpr uint32_t kCr2 = 0x04;
constexpr uint32_t kCr3 = 0x08;
constexpr uint32_t kBrr = 0x0C;
constexpr uint32_t kRqr = 0x18;
constexpr uint32_t kIsr = 0x1C;
constexpr uint32_t kIcr = 0x20;
constexpr uint32_t kRdr = 0x24;
constexpr uint32_t kTdr = 0x28;
constexpr uint32_t kPresc = 0x2C;

// CR1 (the FIFO-mode names of RXNEIE and TXEIE)
constexpr uint32_t kCr1Ue = 1u << 0;
constexpr uint32_t kCr1Re = 1u << 2;
constexpr uint32_t kCr1Te = 1u << 3;
constexpr uint32_t kCr1Rxfneie = 1u << 5;
constexpr uint32_t kCr1Txfnfie = 1u << 7;
constexpr uint32_t kCr1Peie = 1u << 8;
constexpr uint32_t kCr1Ps = 1u << 9;
constexpr uint32_t kCr1Pce = 1u << 10;
constexpr uint32_t kCr1M0 = 1u << 12;
constexpr uint32_t kCr1Over8 = 1u << 15;
// M0 and M1 are not adjacent (bits 12 and 28), so a change of word length has to handle both
// masks.
constexpr uint32_t kCr1M1 = 1u << 28;
constexpr uint32_t kCr1Fifoen = 1u << 29;
// CR2
constexpr uint32_t kCr2StopShift = 12;
// This mask is already in place (0x3000); clear it before ORing in a new value shifted by
// kCr2StopShift.
constexpr uint32_t kCr2Stop = 3u << kCr2StopShift;
constexpr uint32_t kCr2Abren = 1u << 20;
constexpr uint32_t kCr2AbrmodShift = 21;
constexpr uint32_t kCr2Abrmod = 3u << kCr2AbrmodShift;
// CR3
constexpr uint32_t kCr3Eie = 1u << 0;
constexpr uint32_t kCr3Rtse = 1u << 8;
constexpr uint32_t kCr3Ctse = 1u << 9;
// RQR
constexpr uint32_t kRqrAbrrq = 1u << 0;
constexpr uint32_t kRqrRxfrq = 1u << 3;
constexpr uint32_t kRqrTxfrq = 1u << 4;
// ISR (the FIFO-mode names of RXNE and TXE)
constexpr uint32_t kIsrPe = 1u << 0;
constexpr uint32_t kIsrFe = 1u << 1;
constexpr uint32_t kIsrNe = 1u << 2;
constexpr uint32_t kIsrOre = 1u << 3;
constexpr uint32_t kIsrRxfne = 1u << 5;
constexpr uint32_t kIsrTc = 1u << 6;
constexpr uint32_t kIsrTxfnf = 1u << 7;
constexpr uint32_t kIsrAbre = 1u << 14;
constexpr uint32_t kIsrAbrf = 1u << 15;
constexpr uint32_t kIsrTeack = 1u << 21;
constexpr uint32_t kIsrReack = 1u << 22;
constexpr uint32_t kIsrTxfe = 1u << 23;
// ICR
constexpr uint32_t kIcrPecf = 1u << 0;
constexpr uint32_t kIcrFecf = 1u << 1;
constexpr uint32_t kIcrNecf = 1u << 2;
// These four clear bits sit at the same positions as the PE, FE, NE and ORE flags in ISR.
constexpr uint32_t kIcrOrecf = 1u << 3;

// PRESC holds an index into these kernel clock divisors.
constexpr uint32_t kPrescDivisors[] = {1, 2, 4, 6, 8, 10, 12, 16, 32, 64, 128, 256};
// Must match the table length: index 11 gives 256, and an index of 12 or more reads past the end.
constexpr uint32_t kPrescCount = 12;

} // namespace regs::usart
