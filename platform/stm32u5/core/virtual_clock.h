#pragma once
// The only time of the virtual board: picoseconds since power-on, and the events models schedule on it.
// Events due at the same instant run in the order they were scheduled.

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/stm32u5/core/event_callback.h"
#include "platform/stm32u5/core/exact_divisor.h"

namespace vstm32 {

using Picoseconds = uint64_t;
constexpr Picoseconds kPicosPerMicro = 1'000'000;
constexpr Picoseconds kPicosPerMilli = 1'000'000'000;
constexpr Picoseconds kPicosPerSecond = 1'000'000'000'000;

// A clock's rate and, when its period is a whole number of picoseconds (every rate the board runs at), that
// period: conversions then take a multiplication, or a multiply-and-shift by its reciprocal, instead of
// 128-bit arithmetic, with the same results.
class ClockRate {
  public:
    explicit ClockRate(uint64_t hz)
        : hz_(hz), period_(hz != 0 && kPicosPerSecond % hz == 0 ? kPicosPerSecond / hz : 0),
          per_period_(period_ ? period_ : 1) {}
    uint64_t hz() const { return hz_; }

    // The time of `clocks` periods, to the nearest picosecond.
    Picoseconds picos_of(uint64_t clocks) const {
        if (period_)
            return clocks * period_;
        unsigned __int128 picos = static_cast<unsigned __int128>(clocks) * kPicosPerSecond;
        return static_cast<Picoseconds>((picos + hz_ / 2) / hz_);
    }
    // The periods nearest to `picos`.
    uint64_t clocks_nearest(Picoseconds picos) const {
        if (period_)
            return per_period_.quotient(picos) + (2 * per_period_.remainder(picos) >= period_);
        unsigned __int128 clocks = static_cast<unsigned __int128>(picos) * hz_;
        return static_cast<uint64_t>((clocks + kPicosPerSecond / 2) / kPicosPerSecond);
    }
    // The periods completed within `picos`.
    uint64_t whole_clocks_in(Picoseconds picos) const {
        if (period_)
            return per_period_.quotient(picos);
        return static_cast<uint64_t>(static_cast<unsigned __int128>(picos) * hz_ / kPicosPerSecond);
    }

  private:
    uint64_t hz_;
    Picoseconds period_; // 0: not a whole number of picoseconds
    ExactDivisor per_period_;
};

inline Picoseconds picos_of_clocks(uint64_t clocks, uint64_t hz) {
    return ClockRate(hz).picos_of(clocks);
}
inline uint64_t clocks_of_picos(Picoseconds picos, uint64_t hz) {
    return ClockRate(hz).clocks_nearest(picos);
}
inline uint64_t whole_clocks_in(Picoseconds picos, uint64_t hz) {
    return ClockRate(hz).whole_clocks_in(picos);
}

// The queue is a binary heap of (due time, scheduling sequence) over preallocated records; an event's id
// names its record and the record's generation, so an id outlives its event harmlessly. A cancelled event
// leaves its heap entry behind, stale, until it comes to the top or the stale ones outnumber the live ones;
// the top is always a live event.
class VirtualClock {
  public:
    using EventId = uint64_t;
    using Callback = EventCallback;

    Picoseconds now() const { return now_; }
    EventId schedule_at(Picoseconds when, Callback callback);
    EventId schedule_in(Picoseconds delay, Callback callback) {
        return schedule_at(now_ + delay, std::move(callback));
    }
    void cancel(EventId id);
    bool has_events() const { return !heap_.empty(); }
    Picoseconds next_event_time() const { return heap_.empty() ? ~Picoseconds{0} : heap_.front().when; }
    // Moves the clock to the next due event and runs it; returns false when there is none before the limit.
    bool run_next(Picoseconds limit) {
        if (heap_.empty() || heap_.front().when > limit)
            return false;
        run_top();
        return true;
    }
    // Advances to `when`, running every event due on the way.
    void advance_to(Picoseconds when) {
        while (run_next(when)) {
        }
        if (when > now_)
            now_ = when;
    }
    void reset();

  private:
    struct Entry {
        Picoseconds when;
        uint64_t sequence;
        uint32_t record;
        uint32_t generation;
        // The heap keeps the greatest on top: the greatest here is the earliest.
        bool operator<(const Entry& other) const {
            return when != other.when ? when > other.when : sequence > other.sequence;
        }
    };
    struct Record {
        Callback callback;
        uint32_t generation = 1;
        bool scheduled = false;
    };

    void run_top();
    bool is_live(const Entry& entry) const { return records_[entry.record].generation == entry.generation; }
    void pop_top();
    void drop_stale_top();
    void drop_all_stale();
    void release_record(uint32_t record);

    std::vector<Entry> heap_;
    std::vector<Record> records_;
    std::vector<uint32_t> free_records_;
    size_t stale_ = 0; // entries in the heap whose event was cancelled
    Picoseconds now_ = 0;
    uint64_t next_sequence_ = 0;
};

} // namespace vstm32
