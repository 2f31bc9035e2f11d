#pragma once
// A model's state at one point of a pattern that repeats (the front matrix's row scan), so that the model can
// be put straight into the state it would reach any number of repetitions later: what must come round
// unchanged, and the times and counts that grow by the same step every repetition.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/stm32u5/core/virtual_clock.h"

namespace vstm32 {

struct SteadyState {
    std::vector<uint32_t> exact;
    std::vector<uint64_t> advancing;

    void put(uint32_t value) { exact.push_back(value); }
    void put_advancing(uint64_t value) { advancing.push_back(value); }
    // A time that may be absent (an event not scheduled): its presence must repeat, its value advances.
    void put_time(bool present, Picoseconds when) {
        put(present);
        put_advancing(present ? when : 0);
    }
    // Both states at the same point of the pattern: equal in all that must repeat.
    bool same_phase(const SteadyState& other) const {
        return exact == other.exact && advancing.size() == other.advancing.size();
    }
    // This state, `next` one repetition on and `after` one more, of the same phase: each advancing value grew
    // by the same step both times (a value still catching up, such as when a column last lit before the
    // pattern began, does not).
    bool advances_evenly(const SteadyState& next, const SteadyState& after) const {
        for (size_t i = 0; i < advancing.size(); ++i)
            if (next.advancing[i] - advancing[i] != after.advancing[i] - next.advancing[i])
                return false;
        return true;
    }
};

// Reads a state `repetitions` on from `at`, given the state one repetition after it: advancing values grow
// by their step (later - at) each time.
class SteadyReader {
  public:
    SteadyReader(const SteadyState& at, const SteadyState& later, uint64_t repetitions)
        : at_(at), later_(later), repetitions_(repetitions) {}
    uint32_t get() { return at_.exact[exact_++]; }
    uint64_t get_advancing() {
        uint64_t value = at_.advancing[advancing_], next = later_.advancing[advancing_];
        ++advancing_;
        return value + repetitions_ * (next - value);
    }
    // A time put with put_time: false when absent.
    bool get_time(Picoseconds& when) {
        bool present = get();
        when = get_advancing();
        return present;
    }

  private:
    const SteadyState& at_;
    const SteadyState& later_;
    uint64_t repetitions_;
    size_t exact_ = 0;
    size_t advancing_ = 0;
};

} // namespace vstm32
