/*
 * Locates the registers of a GPIO port: port() turns a port index into a base address, to which a
 * register offset such as kModer is added.
 */
#pragma once
// GPIO port registers: port A at the base, each further port 0x400 above.

#include <stdint.h>

namespace regs::gpio {

constexpr uint32_t kBase = 0x42020000;
constexpr uint32_t kStride = 0x400;
constexpr uint32_t kPorts = 9; // A..I
constexpr uint32_t kModer = 0x00;
constexpr uint32_t kOtyper = 0x04;
constexpr uint32_t kOspeedr = 0x08;
constexpr uint32_t kPupdr = 0x0C;
constexpr uint32_t kIdr = 0x10;
constexpr uint32_t kOdr = 0x14;
constexpr uint32_t kBsrr = 0x18;
constexpr uint32_t kAfrl = 0x20;
constexpr uint32_t kAfrh = 0x24;
constexpr uint32_t kBrr = 0x28;

constexpr uint32_t kModeInput = 0;
constexpr uint32_t kModeOutput = 1;
constexpr uint32_t kModeAlternate = 2;
constexpr uint32_t kModeAnalog = 3;
constexpr uint32_t kPullNone = 0;
constexpr uint32_t kPullUp = 1;
constexpr uint32_t kPullDown = 2;

// The index counts from 0 for port A and is not checked against kPorts; port(2) gives 0x42020000 +
// 0x800 = 0x42020800.
inline constexpr uint32_t port(uint32_t index) {
    return kBase + kStride * index;
}

} // namespace regs::gpio
