#include "platform/stm32u5/core/virtual_clock.h"

namespace vstm32 {

VirtualClock::EventId VirtualClock::schedule_at(Picoseconds when, Callback callback) {
    if (when < now_)
        when = now_;
    EventId id = next_id_++;
    events_.emplace(Key{when, id}, std::move(callback));
    due_.emplace(id, when);
    return id;
}

void VirtualClock::cancel(EventId id) {
    auto it = due_.find(id);
    if (it == due_.end())
        return;
    events_.erase(Key{it->second, id});
    due_.erase(it);
}

Picoseconds VirtualClock::next_event_time() const {
    return events_.empty() ? ~Picoseconds{0} : events_.begin()->first.first;
}

bool VirtualClock::run_next(Picoseconds limit) {
    if (events_.empty() || events_.begin()->first.first > limit)
        return false;
    auto node = events_.extract(events_.begin());
    due_.erase(node.key().second);
    now_ = node.key().first;
    node.mapped()();
    return true;
}

void VirtualClock::advance_to(Picoseconds when) {
    while (run_next(when)) {
    }
    if (when > now_)
        now_ = when;
}

void VirtualClock::reset() {
    events_.clear();
    due_.clear();
    now_ = 0;
    next_id_ = 1;
}

} // namespace vstm32
