#pragma once
// The only time of the virtual board: picoseconds since power-on, and the events models schedule on it.
// Events due at the same instant run in the order they were scheduled.

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace vstm32 {

using Picoseconds = uint64_t;
constexpr Picoseconds kPicosPerMicro = 1'000'000;
constexpr Picoseconds kPicosPerMilli = 1'000'000'000;
constexpr Picoseconds kPicosPerSecond = 1'000'000'000'000;

// The time of `clocks` periods of a clock at `hz`, to the nearest picosecond.
inline Picoseconds picos_of_clocks(uint64_t clocks, uint64_t hz) {
    unsigned __int128 picos = static_cast<unsigned __int128>(clocks) * kPicosPerSecond;
    return static_cast<Picoseconds>((picos + hz / 2) / hz);
}
// The periods of a clock at `hz` nearest to `picos`.
inline uint64_t clocks_of_picos(Picoseconds picos, uint64_t hz) {
    unsigned __int128 clocks = static_cast<unsigned __int128>(picos) * hz;
    return static_cast<uint64_t>((clocks + kPicosPerSecond / 2) / kPicosPerSecond);
}
// The periods of a clock at `hz` completed within `picos`.
inline uint64_t whole_clocks_in(Picoseconds picos, uint64_t hz) {
    return static_cast<uint64_t>(static_cast<unsigned __int128>(picos) * hz / kPicosPerSecond);
}

class VirtualClock {
  public:
    using EventId = uint64_t; // never 0
    using Callback = std::function<void()>;

    Picoseconds now() const { return now_; }
    EventId schedule_at(Picoseconds when, Callback callback);
    EventId schedule_in(Picoseconds delay, Callback callback) {
        return schedule_at(now_ + delay, std::move(callback));
    }
    // Drops an event that has not run yet; anything else (run, cancelled, 0) is ignored.
    void cancel(EventId id);
    bool has_events() const { return !heap_.empty(); }
    Picoseconds next_event_time() const;
    // Moves the clock to the next due event and runs it; returns false when there is none before the limit.
    bool run_next(Picoseconds limit);
    // Advances to `when`, running every event due on the way.
    void advance_to(Picoseconds when);
    void reset();

  private:
    // Events live in slots that are reused; a binary heap of slot numbers orders them by (when, sequence).
    // An id is the event's sequence number with its slot in the low bits, so cancelling finds the slot at
    // once and a stale id (its slot reused since) matches nothing.
    static constexpr unsigned kSlotBits = 24;
    struct Slot {
        Picoseconds when = 0;
        uint64_t sequence = 0; // 0: free
        uint32_t heap_index = 0;
        Callback callback;
    };
    bool earlier(uint32_t a, uint32_t b) const {
        const Slot& x = slots_[a];
        const Slot& y = slots_[b];
        return x.when != y.when ? x.when < y.when : x.sequence < y.sequence;
    }
    void place(uint32_t index, uint32_t slot) {
        heap_[index] = slot;
        slots_[slot].heap_index = index;
    }
    void sift_up(uint32_t index);
    void sift_down(uint32_t index);
    // Takes the event at heap position `index` out; its slot is free afterwards.
    Callback remove_at(uint32_t index);

    std::vector<Slot> slots_;
    std::vector<uint32_t> free_slots_;
    std::vector<uint32_t> heap_;
    Picoseconds now_ = 0;
    uint64_t next_sequence_ = 1;
};

} // namespace vstm32
