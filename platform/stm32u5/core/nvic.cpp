/*
 * Holds which exceptions are pending, enabled and active, and picks the one to take. Beside the
 * plain flags it keeps ready_, a bitmap for each priority level of the exceptions both pending and
 * enabled, so a choice takes a few bit searches instead of a scan. Outside reset, a change to a
 * pending flag, an enable or a priority byte has to move the exception's bit in step, which the
 * setters here do.
 */
#include "platform/stm32u5/core/nvic.h"

#include <algorithm>
#include <bit>

namespace vstm32 {

void Nvic::reset() {
    pending_.fill(false);
    enabled_.fill(false);
    line_.fill(false);
    priority_.fill(0);
    active_.clear();
    for (auto& level : ready_)
        level.fill(0);
    ready_levels_ = 0;
    primask = 0;
    basepri = 0;
}

bool Nvic::is_active(unsigned exception) const {
    return std::find(active_.begin(), active_.end(), exception) != active_.end();
}

int Nvic::priority(unsigned exception) const {
    switch (exception) {
    case 1:
        return -3;
    case 2:
        return -2;
    case 3:
        return -1;
    default:
        return priority_[exception];
    }
}

int Nvic::execution_priority() const {
    int current = kThreadPriority;
    for (unsigned exception : active_)
        current = std::min(current, priority(exception));
    // A basepri of 0 masks nothing, so it must not count as priority 0.
    if (basepri & 0xF0)
        current = std::min(current, static_cast<int>(basepri & 0xF0));
    if (primask)
        current = std::min(current, 0);
    return current;
}

void Nvic::set_pending(unsigned exception) {
    if (exception == 0 || pending_[exception]) // 0 is no exception: the vector table's stack pointer
        return;
    pending_[exception] = true;
    if (is_ready(exception))
        mark_ready(exception);
}

void Nvic::clear_pending(unsigned exception) {
    if (!pending_[exception])
        return;
    // Done while the flag is still set, because is_ready reads it.
    if (is_ready(exception))
        unmark_ready(exception);
    pending_[exception] = false;
}

void Nvic::set_enabled(unsigned irq, bool on) {
    if (enabled_[irq] == on)
        return;
    unsigned exception = 16 + irq;
    if (pending_[exception] && !on)
        unmark_ready(exception);
    enabled_[irq] = on;
    if (pending_[exception] && on)
        mark_ready(exception);
}

void Nvic::set_priority(unsigned exception, uint8_t value) {
    // The bit lies in the level of the old priority, so it comes out before the byte changes and
    // goes back in after; otherwise a stale bit would stay behind.
    bool ready = is_ready(exception);
    if (ready)
        unmark_ready(exception);
    priority_[exception] = value & 0xF0;
    if (ready)
        mark_ready(exception);
}

void Nvic::mark_ready(unsigned exception) {
    // Priority byte 0x50 is 80, so level 3 + 5 = 8; HardFault's -1 gives level 2.
    unsigned level = level_of(priority(exception));
    ready_[level][exception / 64] |= uint64_t{1} << (exception % 64);
    ready_levels_ |= 1u << level;
}

void Nvic::unmark_ready(unsigned exception) {
    unsigned level = level_of(priority(exception));
    auto& words = ready_[level];
    words[exception / 64] &= ~(uint64_t{1} << (exception % 64));
    if (std::all_of(words.begin(), words.end(), [](uint64_t word) { return word == 0; }))
        ready_levels_ &= ~(1u << level);
}

unsigned Nvic::most_urgent_pending() const {
    if (ready_levels_ == 0)
        return 0;
    const auto& words = ready_[std::countr_zero(ready_levels_)];
    for (unsigned w = 0; w < kWords; ++w)
        if (words[w])
            return w * 64 + static_cast<unsigned>(std::countr_zero(words[w]));
    return 0;
}

unsigned Nvic::choose() const {
    int limit = execution_priority();
    if (primask) { // only NMI and HardFault can get through
        for (unsigned exception : {2u, 3u})
            if (pending_[exception] && priority(exception) < limit)
                return exception;
        return 0;
    }
    unsigned best = most_urgent_pending();
    // The comparison is strict: an equal priority does not preempt.
    return best != 0 && priority(best) < limit ? best : 0;
}

} // namespace vstm32
