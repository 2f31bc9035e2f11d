#include "platform/stm32u5/core/virtual_clock.h"

#include <stdexcept>

namespace vstm32 {

VirtualClock::EventId VirtualClock::schedule_at(Picoseconds when, Callback callback) {
    if (when < now_)
        when = now_;
    uint32_t slot;
    if (!free_slots_.empty()) {
        slot = free_slots_.back();
        free_slots_.pop_back();
    } else {
        if (slots_.size() >= (size_t{1} << kSlotBits))
            throw std::length_error("virtual clock: too many events at once");
        slot = static_cast<uint32_t>(slots_.size());
        slots_.emplace_back();
    }
    uint64_t sequence = next_sequence_++;
    Slot& entry = slots_[slot];
    entry.when = when;
    entry.sequence = sequence;
    entry.callback = std::move(callback);
    heap_.push_back(slot);
    entry.heap_index = static_cast<uint32_t>(heap_.size() - 1);
    sift_up(entry.heap_index);
    return (sequence << kSlotBits) | slot;
}

void VirtualClock::cancel(EventId id) {
    uint32_t slot = static_cast<uint32_t>(id & ((uint64_t{1} << kSlotBits) - 1));
    if (id == 0 || slot >= slots_.size() || slots_[slot].sequence != id >> kSlotBits)
        return;
    remove_at(slots_[slot].heap_index);
}

Picoseconds VirtualClock::next_event_time() const {
    return heap_.empty() ? ~Picoseconds{0} : slots_[heap_.front()].when;
}

bool VirtualClock::run_next(Picoseconds limit) {
    if (heap_.empty() || slots_[heap_.front()].when > limit)
        return false;
    now_ = slots_[heap_.front()].when;
    Callback callback = remove_at(0);
    callback();
    return true;
}

void VirtualClock::advance_to(Picoseconds when) {
    while (run_next(when)) {
    }
    if (when > now_)
        now_ = when;
}

void VirtualClock::reset() {
    slots_.clear();
    free_slots_.clear();
    heap_.clear();
    now_ = 0; // the sequence goes on: an id from before the reset matches nothing after it
}

void VirtualClock::sift_up(uint32_t index) {
    uint32_t slot = heap_[index];
    while (index > 0) {
        uint32_t parent = (index - 1) / 2;
        if (!earlier(slot, heap_[parent]))
            break;
        place(index, heap_[parent]);
        index = parent;
    }
    place(index, slot);
}

void VirtualClock::sift_down(uint32_t index) {
    uint32_t slot = heap_[index];
    uint32_t size = static_cast<uint32_t>(heap_.size());
    for (;;) {
        uint32_t child = 2 * index + 1;
        if (child >= size)
            break;
        if (child + 1 < size && earlier(heap_[child + 1], heap_[child]))
            ++child;
        if (!earlier(heap_[child], slot))
            break;
        place(index, heap_[child]);
        index = child;
    }
    place(index, slot);
}

VirtualClock::Callback VirtualClock::remove_at(uint32_t index) {
    uint32_t slot = heap_[index];
    uint32_t last = heap_.back();
    heap_.pop_back();
    if (index < heap_.size()) {
        place(index, last);
        if (index > 0 && earlier(last, heap_[(index - 1) / 2]))
            sift_up(index);
        else
            sift_down(index);
    }
    Slot& entry = slots_[slot];
    Callback callback = std::move(entry.callback);
    entry.callback = nullptr;
    entry.sequence = 0;
    free_slots_.push_back(slot);
    return callback;
}

} // namespace vstm32
