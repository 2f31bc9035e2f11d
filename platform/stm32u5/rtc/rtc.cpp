/*
 * Keeps the calendar as a base point (ticks, day, weekday and virtual time) and works out the
 * current date and time from the elapsed virtual time when asked, so no event fires each second.
 * snapshot() is the common source for register reads and for the test calls. Entering
 * initialisation mode freezes the calendar into Tr and Dr, and leaving it makes those registers
 * the new base. Writes pass through the key sequence in Wpr first, and calendar registers also
 * need initialisation mode to have settled.
 */
#include "platform/stm32u5/rtc/rtc.h"

namespace vstm32 {
namespace {

constexpr uint32_t kSecondsPerDay = 86400;

// Packs two decimal digits, so 59 becomes 0x59; values above 99 do not fit.
uint32_t bcd(unsigned value) {
    return ((value / 10) << 4) | (value % 10);
}
unsigned from_bcd(uint32_t value) {
    return ((value >> 4) & 0xFu) * 10 + (value & 0xFu);
}

// Days since 2000-01-01 of a civil date, and back (proleptic Gregorian).
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
    // January and February count as the end of the previous year, which puts the leap day last and
    // keeps month lengths regular.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Removes the days from 0000-03-01 to 1970-01-01 and then to 2000-01-01. For 2000-01-01 the
    // year is 1999, era 4 and doe 146037, so 584388 + 146037 - 719468 - 10957 = 0.
    return era * 146097 + static_cast<int64_t>(doe) - 719468 - 10957;
}
void civil_from_days(int64_t z, unsigned& year, unsigned& month, unsigned& day) {
    z += 719468 + 10957;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = doy - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    // Undoes the shift to a March-based year: day 0 gives yoe 399, era 4 and month 1, hence 399 +
    // 1600 + 1 = 2000.
    year = static_cast<unsigned>(yoe + era * 400 + (month <= 2));
}

} // namespace

Rtc::Rtc(Machine& machine) : RegisterBlock(machine, "RTC"), machine_(machine) {
    declare(Tr);
    declare(Dr, 0x00002101); // 2000-01-01, Monday
    declare(Ssr);
    declare(Icsr, 0x00000007);
    // Prescalers of 127 and 255 divide 32768 Hz by 128 and 256, which gives one second.
    declare(Prer, 0x007F00FF);
    declare(0x14, 0x0000FFFF); // WUTR
    declare(Cr);
    declare(0x1C); // PRIVCFGR
    declare(0x20); // SECCFGR
    declare(Wpr);
    for (uint32_t offset = 0x28; offset <= 0x5C; offset += 4)
        declare(offset);
    declare(0x70);
    declare(0x74);
    // Matches the weekday field in the reset value of Dr, 0x2101 >> 13 = 1, so the running
    // calendar agrees with it.
    base_weekday_ = 1;
}

// Leaves out RegisterBlock::reset() on purpose: the registers, the prescalers and the time base
// have to survive a system reset.
void Rtc::reset() {
    key_state_ = 0;
    latched_ = false;
}

// The product is formed in 128 bits because picoseconds times 32768 pass 64 bits after about 563
// seconds. With the reset prescalers one second adds 256 ticks.
uint64_t Rtc::ticks_now() const {
    unsigned __int128 elapsed = clock_now() - base_time_;
    uint64_t ticks = static_cast<uint64_t>(elapsed * kLseHz / (uint64_t{prediv_a() + 1} * kPicosPerSecond));
    return base_ticks_ + ticks;
}

void Rtc::snapshot(uint32_t& tr, uint32_t& dr, uint32_t& ssr) const {
    if (!running_) { // initialisation mode: the calendar is what the registers hold
        tr = reg(Tr);
        dr = reg(Dr);
        ssr = prediv_s();
        return;
    }
    uint64_t ticks = ticks_now();
    uint64_t per_second = prediv_s() + 1;
    uint64_t seconds = ticks / per_second;
    // The subsecond value counts down: with prediv_s 255, tick 1000 is second 3 with 232 ticks
    // gone, so it reads 23.
    ssr = static_cast<uint32_t>(prediv_s() - ticks % per_second);
    int64_t days = static_cast<int64_t>(seconds / kSecondsPerDay);
    uint32_t in_day = static_cast<uint32_t>(seconds % kSecondsPerDay);
    unsigned year = 0, month = 0, day = 0;
    civil_from_days(days, year, month, day);
    // Counts on from the weekday given to set(), without checking it against the date. Base
    // weekday 6 and three days later gives (5 + 3 + 7) % 7 + 1 = 2.
    unsigned weekday =
        static_cast<unsigned>((base_weekday_ - 1 + (days - static_cast<int64_t>(base_days_)) % 7 + 7) % 7) +
        1;
    // Second 49530 of the day is 13:45:30 and packs to 0x134530.
    tr = (bcd(in_day / 3600) << 16) | (bcd(in_day / 60 % 60) << 8) | bcd(in_day % 60);
    dr = (bcd(year % 100) << 16) | (weekday << 13) | (bcd(month) << 8) | bcd(day);
}

CalendarTime Rtc::now() const {
    uint32_t tr = 0, dr = 0, ssr = 0;
    snapshot(tr, dr, ssr);
    CalendarTime t;
    t.year = 2000 + from_bcd(dr >> 16);
    t.month = from_bcd((dr >> 8) & 0x1Fu);
    t.day = from_bcd(dr & 0x3Fu);
    t.weekday = (dr >> 13) & 7u;
    t.hours = from_bcd((tr >> 16) & 0x3Fu);
    t.minutes = from_bcd((tr >> 8) & 0x7Fu);
    t.seconds = from_bcd(tr & 0x7Fu);
    return t;
}

uint32_t Rtc::subseconds() const {
    uint32_t tr = 0, dr = 0, ssr = 0;
    snapshot(tr, dr, ssr);
    return ssr;
}

// Places the base at the start of the given second using the current synchronous prescaler, and
// drops latched values so the next read shows the new time.
void Rtc::set(const CalendarTime& time) {
    base_days_ = static_cast<uint64_t>(days_from_civil(time.year, time.month, time.day));
    base_weekday_ = time.weekday;
    uint64_t seconds = base_days_ * kSecondsPerDay + time.hours * 3600u + time.minutes * 60u + time.seconds;
    base_ticks_ = seconds * (prediv_s() + 1);
    base_time_ = clock_now();
    latched_ = false;
}

void Rtc::freeze() {
    uint32_t tr = 0, dr = 0, ssr = 0;
    // Must come before running_ is cleared; afterwards snapshot() would return the old contents of
    // Tr and Dr.
    snapshot(tr, dr, ssr);
    running_ = false;
    set_reg(Tr, tr);
    set_reg(Dr, dr);
}

// Time spent in initialisation mode is not counted, and a prescaler written there takes effect
// through set().
void Rtc::start_from_registers() {
    uint32_t tr = reg(Tr), dr = reg(Dr);
    CalendarTime t;
    t.year = 2000 + from_bcd(dr >> 16);
    t.month = from_bcd((dr >> 8) & 0x1Fu);
    t.day = from_bcd(dr & 0x3Fu);
    t.weekday = (dr >> 13) & 7u;
    t.hours = from_bcd((tr >> 16) & 0x3Fu);
    t.minutes = from_bcd((tr >> 8) & 0x7Fu);
    t.seconds = from_bcd(tr & 0x7Fu);
    running_ = true;
    set(t);
}

void Rtc::on_read(uint32_t offset) {
    Picoseconds now = clock_now();
    switch (offset) {
    case Icsr: {
        uint32_t icsr = reg(Icsr) & ~((1u << IcsrInits) | (1u << IcsrRsf) | (1u << IcsrInitf));
        // INITF and RSF are derived from the virtual time at the read; each appears kSyncTime,
        // about 61 microseconds, after its starting point.
        if (in_init() && now >= init_at_ + kSyncTime)
            icsr |= 1u << IcsrInitf;
        if (!in_init() && now >= rsf_cleared_at_ + kSyncTime)
            icsr |= 1u << IcsrRsf;
        uint32_t tr = 0, dr = 0, ssr = 0;
        snapshot(tr, dr, ssr);
        // INITS follows the year field, so year 00 reads as not initialised.
        if ((dr >> 16) & 0xFFu)
            icsr |= 1u << IcsrInits;
        set_reg(Icsr, icsr);
        break;
    }
    case Tr:
    case Ssr:
    case Dr: {
        if (!running_) {
            set_reg(Ssr, prediv_s());
            break;
        }
        bool shadowed = !(reg(Cr) & (1u << CrBypshad));
        // Reading Ssr, Tr and then Dr returns one instant even if a second passes in between.
        // Reading Dr releases the latch, and with BYPSHAD set no read starts one.
        if (!latched_) {
            snapshot(latched_tr_, latched_dr_, latched_ssr_);
            // Reading SSR or TR holds the higher-order shadow registers until DR is read.
            latched_ = shadowed && offset != Dr;
        }
        set_reg(Tr, latched_tr_);
        set_reg(Dr, latched_dr_);
        set_reg(Ssr, latched_ssr_);
        if (offset == Dr)
            latched_ = false;
        break;
    }
    default:
        break;
    }
}

void Rtc::on_write(uint32_t offset, uint32_t old_value, uint32_t new_value) {
    if (offset == Wpr) {
        uint32_t key = new_value & 0xFFu;
        // 0xCA then 0x53 unlocks. Any other byte locks again, as does a second 0x53, since the
        // state is then 2 rather than 1.
        key_state_ = key == 0xCA ? 1 : (key == 0x53 && key_state_ == 1) ? 2 : 0;
        set_reg(Wpr, 0);
        return;
    }
    if (offset == Ssr) {
        set_reg(Ssr, old_value);
        return;
    }
    bool calendar = offset == Tr || offset == Dr || offset == Prer;
    // Tr, Dr and Prer accept a write only once INITF would read as set.
    bool allowed = !write_protected() && (!calendar || (in_init() && clock_now() >= init_at_ + kSyncTime));
    if (offset == Icsr) {
        // RSF clears by writing zero; INIT needs the keys; the rest is read-only.
        uint32_t value = old_value;
        // Handled outside the key check, so RSF can be cleared while write protection is on.
        if (!(new_value & (1u << IcsrRsf))) {
            value &= ~(1u << IcsrRsf);
            rsf_cleared_at_ = clock_now();
        }
        if (!write_protected()) {
            bool init = new_value & (1u << IcsrInit), was_init = old_value & (1u << IcsrInit);
            // Only edges of INIT act; writing 1 again neither restarts the delay nor freezes anew.
            if (init && !was_init) {
                init_at_ = clock_now();
                freeze();
            } else if (!init && was_init) {
                rsf_cleared_at_ = clock_now();
                start_from_registers();
            }
            value = (value & ~(1u << IcsrInit)) | (init ? 1u << IcsrInit : 0);
        }
        set_reg(Icsr, value);
        return;
    }
    if (!allowed) {
        // Puts the previous value back, so a refused write leaves no trace.
        set_reg(offset, old_value);
        return;
    }
    if (offset == Tr)
        set_reg(Tr, new_value & 0x007F7F7Fu);
    else if (offset == Dr)
        set_reg(Dr, new_value & 0x00FFFF3Fu);
}

} // namespace vstm32
