#pragma once
// Tells polling loops from ordinary register reads, and how many cycles each further read of a loop charges.
//
// A register read again with the same answer is a poll. When its block promises the answer holds until a
// known time (nothing but an event or a bus access can change it before), a back-to-back poll goes straight
// to the read slot where the answer may first differ, so a wait for a flag costs a few reads and ends when
// the hardware's loop would. Other polls charge twice the last, up to a cap: a wait for a slow flag costs a
// few dozen reads instead of thousands. The cycle counter read over and over is a wait for a flag in memory
// (set by a handler) or a timed spin whose end only the image knows: its steps double up to a small cap, so
// timed spins stay close to their length and keep the same phase whatever events fall in them.

#include <array>
#include <cstdint>
#include <unordered_map>

#include "platform/stm32u5/core/exact_divisor.h"
#include "platform/stm32u5/core/virtual_clock.h"

namespace vstm32 {

class PollWatch {
  public:
    static constexpr uint32_t kReadCycles = 4;
    // Caps in time, so that a loop ends as close to its time-out at any core clock.
    static constexpr Picoseconds kMaxPollTime = 5 * kPicosPerMicro; // how late a time-out in the loop may end
    static constexpr Picoseconds kMaxCounterPollTime = 300'000;     // 0.3 us
    static constexpr Picoseconds kNoPromise = 0;

    PollWatch(uint32_t counter_address, uint64_t core_hz) : counter_address_(counter_address) {
        set_core_hz(core_hz);
    }
    void set_core_hz(uint64_t hz);

    // After a read of `address` at `now` gave `value`. `steady_until`: the time until which the block keeps
    // that answer while only time passes (kNoPromise: it promises nothing); `next_event`: when the next
    // event is due. Returns the cycles to charge beyond the read's own.
    uint64_t after_read(uint32_t address, uint32_t value, Picoseconds now, Picoseconds steady_until,
                        Picoseconds next_event);
    // A write may change what any register answers next.
    void after_write() { last_register_ = kNone; }
    void reset();

  private:
    static constexpr uint32_t kNone = 0xFFFFFFFFu; // no aligned read has this address
    struct Poll {
        uint32_t value = 0;
        uint32_t streak = 0;
    };
    Poll& poll_of(uint32_t address) {
        Recent& recent = recent_[(address >> 2) % recent_.size()];
        if (recent.address != address)
            recent = {address, &polls_[address]}; // node-based: the reference stays valid as the map grows
        return *recent.poll;
    }
    // Cycles beyond the next read's own until the first read slot at or after `when`.
    uint64_t cycles_to_slot(Picoseconds now, Picoseconds when) const;

    const uint32_t counter_address_;
    uint64_t max_poll_cycles_;
    uint64_t max_counter_poll_cycles_;
    ExactDivisor read_slot_{1}; // the time of one read at the core clock
    std::unordered_map<uint32_t, Poll> polls_;
    // The polls found last, by word address, spared the lookup: a loop reads a status register and the
    // cycle counter in turn.
    struct Recent {
        uint32_t address = kNone;
        Poll* poll = nullptr;
    };
    std::array<Recent, 16> recent_{};
    uint32_t last_read_ = kNone;     // the last address read
    uint32_t last_register_ = kNone; // the last address read other than the counter, since the last write
};

} // namespace vstm32
