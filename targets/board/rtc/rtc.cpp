/*
 * Starts the STM32U5 real-time clock if it is not already running, and reads and sets its
 * calendar. Early init opens write access to the backup domain, which setting the time relies on
 * until early deinit closes it. Both the first start and a new time follow one sequence: unlock
 * the registers, enter init mode, write, leave init mode, lock. A read waits for the shadow
 * registers to synchronise, takes its snapshot inside a critical section and decodes the BCD
 * fields afterwards.
 */
#include "targets/board/rtc/rtc.h"

#include "lib/runtime/check/check.h"
#include "lib/runtime/log/log.h"
#include "lib/runtime/thread/kernel_services.h"
#include "lib/runtime/thread/thread.h"
#include "platform/stm32u5/core/bus.h"
#include "platform/stm32u5/core/cortex.h"
#include "platform/stm32u5/regs/access.h"
#include "platform/stm32u5/regs/pwr.h"
#include "platform/stm32u5/regs/rcc.h"
#include "platform/stm32u5/regs/rtc.h"
#include "targets/board/poll/poll.h"

#define TAG "MavoHalRtc"

namespace {

namespace r = regs::rtc;

// The crystal may take up to two seconds to start.
constexpr uint32_t kLseStartTimeoutUs = 2000000;
constexpr uint32_t kInitModeTimeoutUs = 10000;
constexpr uint32_t kSyncTimeoutMs = 1000;
// 32768 Hz / (127 + 1) / (255 + 1) = 1 Hz.
constexpr uint32_t kPredivA = 127;
constexpr uint32_t kPredivS = 255;

// Packs two decimal digits into a byte, tens in the high nibble: 59 becomes 0x59. The value must
// not exceed 99, because the tens digit has a single nibble.
uint32_t bcd(uint32_t value) {
    return ((value / 10) << 4) | (value % 10);
}

uint32_t from_bcd(uint32_t value) {
    return ((value >> 4) & 0xFu) * 10 + (value & 0xFu);
}

// Both keys are needed, in this order, before the RTC accepts writes to its protected registers.
void unlock(void) {
    bus_write32(r::kWpr, r::kWprKey1);
    bus_write32(r::kWpr, r::kWprKey2);
}

void lock(void) {
    bus_write32(r::kWpr, r::kWprLock);
}

// Stops the calendar for writing. INITF rises some time after INIT is set, and calendar writes are
// ignored until then, hence the wait.
void enter_init_mode(void) {
    regs::set_bits(r::kIcsr, r::kIcsrInit);
    mavo_check(mavo_hal_poll_bits(r::kIcsr, r::kIcsrInitf, r::kIcsrInitf, kInitModeTimeoutUs));
}

void exit_init_mode(void) {
    regs::clear_bits(r::kIcsr, r::kIcsrInit);
}

void wait_synchronised(void) {
    // The unsigned difference stays right when the tick counter wraps.
    uint32_t start = mavo_get_tick();
    while (!(bus_read32(r::kIcsr) & r::kIcsrRsf)) {
        if (mavo_get_tick() - start >= kSyncTimeoutMs) {
            mavo_crash("RTC sync timeout: RS flag not set in time");
        }
        if (mavo_kernel_is_running()) {
            mavo_thread_yield();
        }
    }
}

} // namespace

void mavo_hal_rtc_init_early(void) {
    namespace rcc = regs::rcc;
    // Write access to the backup domain (RTC and backup registers) for the whole run.
    bus_write32(regs::pwr::kDbpr, regs::pwr::kDbprDbp);
    uint32_t bdcr = bus_read32(rcc::kBdcr);
    // Both bits are required: a selected clock without a ready crystal goes through the full start
    // below.
    if ((bdcr & rcc::kBdcrRtcen) && (bdcr & rcc::kBdcrLserdy)) {
        return; // kept running across the reset
    }
    unlock();
    bus_write32(rcc::kBdcr, bdcr | rcc::kBdcrLseon);
    mavo_check(mavo_hal_poll_bits(rcc::kBdcr, rcc::kBdcrLserdy, rcc::kBdcrLserdy, kLseStartTimeoutUs));
    // Read again so that the write below keeps the crystal enable bit set above.
    bdcr = bus_read32(rcc::kBdcr);
    bus_write32(rcc::kBdcr, (bdcr & ~rcc::kBdcrRtcselMask) | rcc::kBdcrRtcselLse | rcc::kBdcrRtcen);
    enter_init_mode();
    bus_write32(r::kPrer, (kPredivA << r::kPrerAsyncShift) | kPredivS);
    exit_init_mode();
    lock();
}

void mavo_hal_rtc_deinit_early(void) {
    // Locking comes first, while the backup domain still accepts writes.
    lock();
    bus_write32(regs::pwr::kDbpr, 0);
}

void mavo_hal_rtc_init(void) {
    mavo_log_print_format(MavoLogLevelInfo, TAG, "Init OK");
}

void mavo_hal_rtc_get_datetime(DateTimeMs* datetime) {
    mavo_check(datetime != NULL);
    // Thread context is required because the wait below may yield.
    mavo_check(cortex_get_ipsr() == 0);
    wait_synchronised();
    // Another reader must not run between these reads: its read of DR would release the shadows
    // and could mix two moments.
    __MavoCriticalInfo critical = __mavo_critical_enter();
    // Reading SSR first holds the time and date shadows until DR is read.
    uint32_t ssr = bus_read32(r::kSsr);
    uint32_t tr = bus_read32(r::kTr);
    uint32_t dr = bus_read32(r::kDr);
    uint32_t prediv_s = bus_read32(r::kPrer) & r::kPrerPredivSMask;
    __mavo_critical_exit(critical);

    DateTime now = {};
    now.date.year = (uint16_t)(2000 + from_bcd((dr >> 16) & 0xFFu));
    now.date.month = (uint8_t)from_bcd((dr >> 8) & 0x1Fu);
    now.date.dayofmonth = (uint8_t)from_bcd(dr & 0x3Fu);
    // The weekday is a plain number in bits 13 to 15, which is why the month mask above stops at
    // five bits.
    now.date.dayofweek = (uint8_t)((dr >> 13) & 0x7u);
    now.time.hour = (uint8_t)from_bcd((tr >> 16) & 0x3Fu);
    now.time.minute = (uint8_t)from_bcd((tr >> 8) & 0x7Fu);
    now.time.second = (uint8_t)from_bcd(tr & 0x7Fu);
    uint32_t subsecond = ssr & 0xFFFFu;
    uint32_t fraction = prediv_s - subsecond;
    if (subsecond > prediv_s) {
        // A shift is in progress: the registers are one second ahead.
        now = datetime_timestamp_to_datetime(datetime_datetime_to_timestamp(&now) - 1);
        // SSR counts down, so it normally gives 255 - SSR elapsed steps. With SSR at 256 the
        // second is taken back and the fraction is 255 + 1 - 1 = 255, or 996 ms.
        fraction = prediv_s + 1 - (subsecond - prediv_s);
    }
    datetime->datetime = now;
    datetime->millisecond = (uint16_t)(fraction * 1000 / (prediv_s + 1));
}

uint32_t mavo_hal_rtc_get_timestamp(void) {
    DateTimeMs now;
    mavo_hal_rtc_get_datetime(&now);
    return (uint32_t)datetime_datetime_to_timestamp(&now.datetime);
}

void mavo_hal_rtc_set_datetime(const DateTime* datetime) {
    mavo_check(datetime != NULL);
    const utz_date_t* d = &datetime->date;
    const utz_time_t* t = &datetime->time;
    // The year register holds two BCD digits, which limits the range to one century.
    mavo_check(d->year >= 2000 && d->year <= 2099 && d->month >= 1 && d->month <= 12 && d->dayofmonth >= 1 &&
               d->dayofmonth <= 31 && d->dayofweek >= 1 && d->dayofweek <= 7);
    mavo_check(t->hour < 24 && t->minute < 60 && t->second < 60);
    uint32_t tr = (bcd(t->hour) << 16) | (bcd(t->minute) << 8) | bcd(t->second);
    uint32_t dr = (bcd(d->year - 2000u) << 16) | ((uint32_t)d->dayofweek << 13) | (bcd(d->month) << 8) |
                  bcd(d->dayofmonth);
    // Keeps other code from running while the calendar is stopped and the registers are unlocked.
    __MavoCriticalInfo critical = __mavo_critical_enter();
    unlock();
    enter_init_mode();
    bus_write32(r::kTr, tr);
    bus_write32(r::kDr, dr);
    exit_init_mode();
    lock();
    __mavo_critical_exit(critical);
}
