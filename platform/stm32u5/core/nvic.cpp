#include "platform/stm32u5/core/nvic.h"

#include <algorithm>

namespace vstm32 {

void Nvic::reset() {
    pending_.fill(false);
    pending_count_ = 0;
    enabled_.fill(false);
    line_.fill(false);
    priority_.fill(0);
    active_.clear();
    changed();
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
    if (basepri & 0xF0)
        current = std::min(current, static_cast<int>(basepri & 0xF0));
    if (primask)
        current = std::min(current, 0);
    return current;
}

void Nvic::set_pending(unsigned exception) {
    pending_count_ += !pending_[exception];
    pending_[exception] = true;
    if (!best_known_ || (exception >= 16 && !enabled_[exception - 16]))
        return;
    int p = priority(exception);
    if (best_ == 0 || p < priority(best_) || (p == priority(best_) && exception < best_))
        best_ = exception;
}

unsigned Nvic::most_urgent_pending() const {
    if (best_known_)
        return best_;
    best_ = 0;
    int best_priority = kThreadPriority;
    for (unsigned exception = 1; exception < kExceptionCount; ++exception) {
        if (!pending_[exception])
            continue;
        if (exception >= 16 && !enabled_[exception - 16])
            continue;
        int p = priority(exception);
        if (p < best_priority) {
            best_ = exception;
            best_priority = p;
        }
    }
    best_known_ = true;
    return best_;
}

unsigned Nvic::next_to_take() const {
    if (pending_count_ == 0)
        return 0;
    int limit = execution_priority();
    if (primask) { // only NMI and HardFault can get through
        for (unsigned exception : {2u, 3u})
            if (pending_[exception] && priority(exception) < limit)
                return exception;
        return 0;
    }
    unsigned best = most_urgent_pending();
    return best != 0 && priority(best) < limit ? best : 0;
}

} // namespace vstm32
