#pragma once
// Memory protection unit of the core (ARMv8-M: base and limit per region, attributes in MAIR).

#include <stdint.h>

namespace regs::mpu {

constexpr uint32_t kBase = 0xE000ED90;
constexpr uint32_t kType = kBase + 0x00;
constexpr uint32_t kCtrl = kBase + 0x04;
constexpr uint32_t kRnr = kBase + 0x08;
constexpr uint32_t kRbar = kBase + 0x0C;
constexpr uint32_t kRlar = kBase + 0x10;
constexpr uint32_t kMair0 = kBase + 0x30;
constexpr uint32_t kMair1 = kBase + 0x34;

constexpr uint32_t kTypeDregionShift = 8;
constexpr uint32_t kCtrlEnable = 1u << 0;
constexpr uint32_t kCtrlHfNmiEna = 1u << 1;
constexpr uint32_t kCtrlPrivDefEna = 1u << 2;
constexpr uint32_t kCtrlMask = kCtrlEnable | kCtrlHfNmiEna | kCtrlPrivDefEna;
constexpr uint32_t kRnrMask = 0xFFu;
// RBAR: execute never, access permissions AP[2:1].
constexpr uint32_t kRbarXn = 1u << 0;
constexpr uint32_t kRbarApReadWriteAny = 1u << 1;
constexpr uint32_t kRbarApReadOnlyPrivileged = 2u << 1;
// RLAR: enable, attribute index.
constexpr uint32_t kRlarEnable = 1u << 0;
constexpr uint32_t kRlarAttrIndxShift = 1;
// Regions start and end on this granule.
constexpr uint32_t kAlign = 32;

// MAIR attribute encodings.
constexpr uint32_t kMairNormalNonCacheable = 0x44;
constexpr uint32_t kMairDeviceNgnre = 0x04;

} // namespace regs::mpu
