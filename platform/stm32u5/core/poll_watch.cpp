/*
 * Charges repeated register reads more and more cycles, so that a waiting loop ends after few
 * reads. after_read keeps a streak for each address and picks the charge from it; set_core_hz
 * turns the time caps into cycles.
 */
#include "platform/stm32u5/core/poll_watch.h"

#include <algorithm>

namespace vstm32 {

void PollWatch::set_core_hz(uint64_t hz) {
    max_poll_cycles_ = whole_clocks_in(kMaxPollTime, hz);
    max_counter_poll_cycles_ = whole_clocks_in(kMaxCounterPollTime, hz);
    read_slot_ = ExactDivisor(picos_of_clocks(kReadCycles, hz));
}

uint64_t PollWatch::cycles_to_slot(Picoseconds now, Picoseconds when) const {
    if (when <= now)
        return 0;
    // Rounds up to whole read slots, then leaves out the one the next read charges itself: 10
    // slots away gives 9 * 4 = 36 cycles.
    uint64_t slots = read_slot_.quotient(when - now + read_slot_.divisor() - 1);
    return (slots - 1) * kReadCycles;
}

uint64_t PollWatch::after_read(uint32_t address, uint32_t value, Picoseconds now, Picoseconds steady_until,
                               Picoseconds next_event) {
    bool counter = address == counter_address_;
    bool counter_spin = counter && last_read_ == counter_address_;
    bool back_to_back = !counter && last_register_ == address;
    last_read_ = address;
    if (!counter)
        last_register_ = address;

    Poll& poll = poll_of(address);
    // The counter's value moves between reads, so reading it twice running counts as a repeat too.
    poll.streak = poll.value == value || counter_spin ? poll.streak + 1 : 0;
    poll.value = value;
    if (poll.streak == 0)
        return 0;
    // Streak 1 gives 8 cycles, streak 3 gives 32; the limit of 16 bounds the shift.
    uint64_t doubling = uint64_t{kReadCycles} << std::min<uint32_t>(poll.streak, 16);
    if (counter_spin)
        return std::min<uint64_t>(doubling, max_counter_poll_cycles_);
    if (back_to_back && steady_until != kNoPromise)
        return std::min<uint64_t>(max_poll_cycles_, cycles_to_slot(now, std::min(steady_until, next_event)));
    return std::min<uint64_t>(doubling, max_poll_cycles_);
}

void PollWatch::reset() {
    polls_.clear();
    recent_.fill({});
    last_read_ = kNone;
    last_register_ = kNone;
}

} // namespace vstm32
