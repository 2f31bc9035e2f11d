#pragma once
// GPDMA1 channel registers.

#include <stdint.h>

namespace regs::gpdma {

constexpr uint32_t kBase = 0x40020000;
constexpr uint32_t kChannels = 16;
constexpr uint32_t kChannelBase = 0x50;
constexpr uint32_t kChannelStride = 0x80;
constexpr uint32_t kLbar = 0x00;
constexpr uint32_t kFcr = 0x0C;
constexpr uint32_t kSr = 0x10;
constexpr uint32_t kCr = 0x14;
constexpr uint32_t kTr1 = 0x40;
constexpr uint32_t kTr2 = 0x44;
constexpr uint32_t kBr1 = 0x48;
constexpr uint32_t kSar = 0x4C;
constexpr uint32_t kDar = 0x50;
constexpr uint32_t kLlr = 0x7C;

constexpr uint32_t kCrEn = 1u << 0;
constexpr uint32_t kCrReset = 1u << 1;
constexpr uint32_t kCrSusp = 1u << 2;
constexpr uint32_t kCrToie = 1u << 14;
constexpr uint32_t kTr1Sinc = 1u << 3;
constexpr uint32_t kTr1Dinc = 1u << 19;
constexpr uint32_t kTr2Dreq = 1u << 10; // the request comes from the destination
constexpr uint32_t kCrTcie = 1u << 8;
constexpr uint32_t kCrPrioHigh = 3u << 22;
constexpr uint32_t kTr1SblShift = 4;  // source burst length - 1
constexpr uint32_t kTr1DblShift = 20; // destination burst length - 1
// TR2: trigger mode (3: each trigger moves one burst), trigger input, polarity (1: rising edge), and when
// the transfer-complete flag comes (0: at the end of each block).
constexpr uint32_t kTr2TrigmShift = 14;
constexpr uint32_t kTr2TrigmBurst = 3u << kTr2TrigmShift;
constexpr uint32_t kTr2TrigselShift = 16;
constexpr uint32_t kTr2TrigpolRising = 1u << 24;
// LLR: which registers the next node loads, and the node's address within the LBAR segment.
constexpr uint32_t kLlrUt1 = 1u << 31;
constexpr uint32_t kLlrUt2 = 1u << 30;
constexpr uint32_t kLlrUb1 = 1u << 29;
constexpr uint32_t kLlrUsa = 1u << 28;
constexpr uint32_t kLlrUda = 1u << 27;
constexpr uint32_t kLlrUll = 1u << 16;
constexpr uint32_t kLlrLaMask = 0xFFFCu;
constexpr uint32_t kSrIdle = 1u << 0;
constexpr uint32_t kSrTcf = 1u << 8;
constexpr uint32_t kSrTof = 1u << 14;
constexpr uint32_t kFlagsAll = 0x7F00u;

inline constexpr uint32_t channel(uint32_t index, uint32_t reg) {
    return kBase + kChannelBase + kChannelStride * index + reg;
}
// Device interrupt number of a channel.
inline constexpr uint32_t irq(uint32_t index) {
    return index < 8 ? 29 + index : 80 + index - 8;
}

} // namespace regs::gpdma
