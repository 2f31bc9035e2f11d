#pragma once
// USB OTG core registers used to keep the device off the bus.

#include <stdint.h>

namespace regs::usb_otg {

constexpr uint32_t kBase = 0x42040000;
constexpr uint32_t kGotgctl = kBase + 0x000;
constexpr uint32_t kGrstctl = kBase + 0x010;
constexpr uint32_t kGccfg = kBase + 0x038;
constexpr uint32_t kDctl = kBase + 0x804;
constexpr uint32_t kGotgctlBvaloen = 1u << 6;
constexpr uint32_t kGotgctlBvaloval = 1u << 7;
constexpr uint32_t kGrstctlCsrst = 1u << 0;
constexpr uint32_t kGrstctlAhbidl = 1u << 31;
constexpr uint32_t kGccfgVbden = 1u << 21;
constexpr uint32_t kDctlSdis = 1u << 1;

} // namespace regs::usb_otg
