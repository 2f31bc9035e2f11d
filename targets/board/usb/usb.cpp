/*
 * Brings the USB core to a defined, disconnected state at start-up. The supplies come first, then
 * the bus clock, then the core reset, and last the settings that keep the port detached. Each
 * hardware wait is bounded; a time-out logs an error and skips the remaining steps, with no result
 * passed to the caller.
 */
#include "targets/board/usb/usb.h"

#include "lib/runtime/log/log.h"
#include "platform/stm32u5/core/bus.h"
#include "platform/stm32u5/regs/access.h"
#include "platform/stm32u5/regs/pwr.h"
#include "platform/stm32u5/regs/usb_otg.h"
#include "targets/board/bus/bus.h"
#include "targets/board/poll/poll.h"

#define TAG "MavoHalUsb"

namespace {

namespace p = regs::pwr;
namespace u = regs::usb_otg;

// Limit for each single wait, so several waits in a row may add up: reset_core has three, 30 ms at
// most.
constexpr uint32_t kTimeoutUs = 10000;

// Returns false so that a caller can log and give up in one statement.
bool fail(const char* text) {
    mavo_log_print_format(MavoLogLevelError, TAG, "%s", text);
    return false;
}

bool power_phy(void) {
    regs::set_bits(p::kVosr, p::kVosrBoostEn);
    if (!mavo_hal_poll_bits(p::kVosr, p::kVosrBoostRdy, p::kVosrBoostRdy, kTimeoutUs)) {
        return fail("Failed to enable EPOD booster");
    }
    // The USB booster is switched on only once the main booster reports ready.
    regs::set_bits(p::kVosr, p::kVosrUsbPwrEn | p::kVosrUsbBoostEn);
    if (!mavo_hal_poll_bits(p::kVosr, p::kVosrUsbBoostRdy, p::kVosrUsbBoostRdy, kTimeoutUs)) {
        return fail("Failed to enable USBEPOD booster");
    }
    regs::set_bits(p::kSvmcr, p::kSvmcrUsv); // VDDUSB is present
    return true;
}

bool reset_core(void) {
    if (!mavo_hal_poll_bits(u::kGrstctl, u::kGrstctlAhbidl, u::kGrstctlAhbidl, kTimeoutUs)) {
        return fail("AHB is not idle before core reset");
    }
    regs::set_bits(u::kGrstctl, u::kGrstctlCsrst);
    // The core clears the reset bit itself when it is done, so the poll waits for 0.
    if (!mavo_hal_poll_bits(u::kGrstctl, u::kGrstctlCsrst, 0, kTimeoutUs)) {
        return fail("Failed to reset USB core");
    }
    if (!mavo_hal_poll_bits(u::kGrstctl, u::kGrstctlAhbidl, u::kGrstctlAhbidl, kTimeoutUs)) {
        return fail("AHB is not idle after core reset");
    }
    return true;
}

} // namespace

void mavo_hal_usb_init(void) {
    if (!power_phy()) {
        return;
    }
    // The core's registers need this clock, so it comes before the first access in reset_core.
    mavo_hal_bus_enable(MavoHalBusUsbOtg);
    if (!reset_core()) {
        return;
    }
    // No VBUS sensing, a B-session forced valid and the soft disconnect: a host sees nothing attached.
    regs::clear_bits(u::kGccfg, u::kGccfgVbden);
    regs::set_bits(u::kGotgctl, u::kGotgctlBvaloen | u::kGotgctlBvaloval);
    regs::set_bits(u::kDctl, u::kDctlSdis);
    mavo_log_print_format(MavoLogLevelInfo, TAG, "Init OK");
}
