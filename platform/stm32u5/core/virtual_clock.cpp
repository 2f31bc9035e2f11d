#include "platform/stm32u5/core/virtual_clock.h"

#include <algorithm>

namespace vstm32 {

namespace {
constexpr uint32_t record_of(VirtualClock::EventId id) {
    return static_cast<uint32_t>(id);
}
constexpr uint32_t generation_of(VirtualClock::EventId id) {
    return static_cast<uint32_t>(id >> 32);
}
// Below this many stale entries a sweep costs more than it saves.
constexpr size_t kStaleWorthSweeping = 64;
} // namespace

VirtualClock::EventId VirtualClock::schedule_at(Picoseconds when, Callback callback) {
    if (when < now_)
        when = now_;
    uint32_t record;
    if (free_records_.empty()) {
        record = static_cast<uint32_t>(records_.size());
        records_.emplace_back();
    } else {
        record = free_records_.back();
        free_records_.pop_back();
    }
    Record& r = records_[record];
    r.callback = std::move(callback);
    r.scheduled = true;
    heap_.push_back(Entry{when, next_sequence_++, record, r.generation});
    std::push_heap(heap_.begin(), heap_.end());
    return EventId{r.generation} << 32 | record;
}

void VirtualClock::cancel(EventId id) {
    uint32_t record = record_of(id);
    if (record >= records_.size())
        return;
    Record& r = records_[record];
    if (!r.scheduled || r.generation != generation_of(id))
        return;
    release_record(record);
    ++stale_;
    drop_stale_top();
    if (stale_ >= kStaleWorthSweeping && stale_ > heap_.size() / 2)
        drop_all_stale();
}

void VirtualClock::run_top() {
    Entry due = heap_.front();
    pop_top();
    // The callback leaves its record before it runs: it may schedule (and so move the records) or cancel.
    Callback callback = std::move(records_[due.record].callback);
    release_record(due.record);
    drop_stale_top();
    now_ = due.when;
    callback();
}

void VirtualClock::reset() {
    // Records stay, with new generations, so that ids from before the reset cancel nothing after it.
    for (const Entry& entry : heap_)
        if (is_live(entry))
            release_record(entry.record);
    heap_.clear();
    stale_ = 0;
    now_ = 0;
    next_sequence_ = 0;
}

void VirtualClock::pop_top() {
    std::pop_heap(heap_.begin(), heap_.end());
    heap_.pop_back();
}

void VirtualClock::drop_stale_top() {
    while (!heap_.empty() && !is_live(heap_.front())) {
        pop_top();
        --stale_;
    }
}

void VirtualClock::drop_all_stale() {
    std::erase_if(heap_, [this](const Entry& entry) { return !is_live(entry); });
    std::make_heap(heap_.begin(), heap_.end());
    stale_ = 0;
}

void VirtualClock::release_record(uint32_t record) {
    Record& r = records_[record];
    r.callback.clear();
    r.scheduled = false;
    if (++r.generation == 0) // 0 never names an event
        r.generation = 1;
    free_records_.push_back(record);
}

} // namespace vstm32
