#pragma once
// The only time of the virtual board: picoseconds since power-on, and the events models schedule on it.
// Events due at the same instant run in the order they were scheduled.

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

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
    using EventId = uint64_t;
    using Callback = std::function<void()>;

    Picoseconds now() const { return now_; }
    EventId schedule_at(Picoseconds when, Callback callback);
    EventId schedule_in(Picoseconds delay, Callback callback) {
        return schedule_at(now_ + delay, std::move(callback));
    }
    void cancel(EventId id);
    bool has_events() const { return !events_.empty(); }
    Picoseconds next_event_time() const;
    // Moves the clock to the next due event and runs it; returns false when there is none before the limit.
    bool run_next(Picoseconds limit);
    // Advances to `when`, running every event due on the way.
    void advance_to(Picoseconds when);
    void reset();

  private:
    using Key = std::pair<Picoseconds, EventId>;
    std::map<Key, Callback> events_;
    std::map<EventId, Picoseconds> due_;
    Picoseconds now_ = 0;
    EventId next_id_ = 1;
};

} // namespace vstm32
