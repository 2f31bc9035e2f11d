/*
 * Absolute addresses and bits for starting the generator, reading its words and telling its
 * errors.
 */
#pragma once
// Random number generator registers.

#include <stdint.h>

namespace regs::rng {

constexpr uint32_t kBase = 0x420C0800;
constexpr uint32_t kCr = kBase + 0x00;
constexpr uint32_t kSr = kBase + 0x04;
constexpr uint32_t kDr = kBase + 0x08;
constexpr uint32_t kCrRngen = 1u << 2;
constexpr uint32_t kCrCed = 1u << 5;
constexpr uint32_t kCrCondrst = 1u << 30;
constexpr uint32_t kSrDrdy = 1u << 0;
constexpr uint32_t kSrCecs = 1u << 1;
constexpr uint32_t kSrSecs = 1u << 2;
// CEIS and SEIS latch a past clock or seed error, whereas CECS and SECS show the present state.
constexpr uint32_t kSrCeis = 1u << 5;
constexpr uint32_t kSrSeis = 1u << 6;

} // namespace regs::rng
