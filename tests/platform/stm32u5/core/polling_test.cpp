// Polling loops on the bus: a wait for a flag ends at the first read after the flag changes, in a handful
// of reads however long it waits; time-outs and timed spins on the cycle counter stay close to their length.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "platform/stm32u5/core/bus.h"
#include "platform/stm32u5/core/machine.h"
#include "platform/stm32u5/core/peripheral.h"
#include "platform/stm32u5/regs/debug.h"
#include "platform/stm32u5/regs/dwt.h"

namespace {

using vstm32::Machine;
using vstm32::Picoseconds;
using vstm32::RunCause;

constexpr uint32_t kFlagBase = 0x40030000;
constexpr Picoseconds kCycle = Machine::kPicosPerCycle;
constexpr Picoseconds kReadSlot = Machine::kBusReadCycles * kCycle;

// One status register: 0 until an event sets it to 1. With `promise` it says that only events change it.
class FlagBlock : public vstm32::Peripheral {
  public:
    FlagBlock(Machine& machine, bool promise) : machine_(machine), promise_(promise) {
        machine_.bus().attach(*this, kFlagBase, 0x400);
    }
    ~FlagBlock() override { machine_.bus().detach(*this); }
    const char* name() const override { return "FLAG"; }
    uint32_t read(uint32_t, unsigned) override {
        ++reads;
        return flag_;
    }
    void write(uint32_t, uint32_t, unsigned) override {}
    Picoseconds steady_until(uint32_t) const override { return promise_ ? ~Picoseconds{0} : 0; }
    void set_at(Picoseconds when) {
        machine_.clock().schedule_at(when, [this] { flag_ = 1; });
    }
    unsigned reads = 0;

  private:
    Machine& machine_;
    bool promise_;
    uint32_t flag_ = 0;
};

void start_cycle_counter() {
    bus_write32(regs::debug::kDemcr, regs::debug::kDemcrTrcEna);
    bus_write32(regs::dwt::kCtrl, regs::dwt::kCtrlCyccntEna);
}

// Polls the flag, with a time-out on the cycle counter when `timeout_cycles` is given, the way the board's
// bounded waits do. Returns whether the flag was seen and the time of the read that decided.
struct Outcome {
    bool seen = false;
    Picoseconds at = 0;
};
Outcome poll_flag(Machine& machine, std::optional<uint32_t> timeout_cycles) {
    Outcome outcome;
    machine.run(
        [&] {
            start_cycle_counter();
            uint32_t start = bus_read32(regs::dwt::kCyccnt);
            for (;;) {
                if (bus_read32(kFlagBase)) {
                    outcome.seen = true;
                    break;
                }
                if (timeout_cycles && bus_read32(regs::dwt::kCyccnt) - start >= *timeout_cycles)
                    break;
            }
            outcome.at = machine.clock().now();
            machine.end_run(RunCause::Finished);
        },
        vstm32::kPicosPerSecond);
    return outcome;
}

TEST(Polling, AWaitForAFlagEndsAtTheFirstReadAfterItsEvent) {
    struct Case {
        const char* what;
        Picoseconds flag_at;
        std::optional<uint32_t> timeout_cycles;
    } cases[] = {
        {"a short wait", 1000 * kCycle + 1, std::nullopt},
        {"a wait of a millisecond", vstm32::kPicosPerMilli + 7, std::nullopt},
        {"a wait with a time-out it does not reach", 100 * vstm32::kPicosPerMicro + 3, 160'000},
        {"a flag on a read slot", 4000 * kCycle, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Machine machine;
        FlagBlock flag(machine, true);
        flag.set_at(c.flag_at);
        Outcome outcome = poll_flag(machine, c.timeout_cycles);
        EXPECT_TRUE(outcome.seen);
        EXPECT_GE(outcome.at, c.flag_at);
        // The hardware's loop sees the flag within one iteration: a read, and the counter read of the
        // time-out.
        Picoseconds iteration = c.timeout_cycles ? 2 * kReadSlot : kReadSlot;
        EXPECT_LT(outcome.at - c.flag_at, iteration);
        // A wait of any length costs a few reads, one every 5 us at most.
        unsigned bound = 4 + static_cast<unsigned>(c.flag_at / (5 * vstm32::kPicosPerMicro));
        EXPECT_LE(flag.reads, bound);
    }
}

TEST(Polling, ATimeOutEndsCloseToItsLengthWhenTheFlagComesLater) {
    Machine machine;
    FlagBlock flag(machine, true);
    flag.set_at(10 * vstm32::kPicosPerMilli);
    constexpr uint32_t kTimeout = 16'000; // 100 us
    Outcome outcome = poll_flag(machine, kTimeout);
    EXPECT_FALSE(outcome.seen);
    Picoseconds length = kTimeout * kCycle;
    EXPECT_GE(outcome.at, length);
    EXPECT_LE(outcome.at, length + 5 * vstm32::kPicosPerMicro + 4 * kReadSlot);
}

TEST(Polling, ABlockThatPromisesNothingIsStillSeenButNeverBeforeItsEvent) {
    Machine machine;
    FlagBlock flag(machine, false);
    Picoseconds flag_at = 200 * vstm32::kPicosPerMicro;
    flag.set_at(flag_at);
    Outcome outcome = poll_flag(machine, std::nullopt);
    EXPECT_TRUE(outcome.seen);
    EXPECT_GE(outcome.at, flag_at);
    EXPECT_LE(outcome.at, flag_at + 5 * vstm32::kPicosPerMicro + kReadSlot);
}

TEST(Polling, ATimedSpinOnTheCycleCounterEndsCloseToItsLength) {
    struct Case {
        const char* what;
        uint32_t cycles;
        std::optional<Picoseconds> event_at; // an event during the spin, which must not end it early or late
    } cases[] = {
        {"10 us, nothing scheduled", 1600, std::nullopt},
        {"1 ms, nothing scheduled", 160'000, std::nullopt},
        {"1 ms with an event in the middle", 160'000, 500 * vstm32::kPicosPerMicro + 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Machine machine;
        if (c.event_at)
            machine.clock().schedule_at(*c.event_at, [] {});
        Picoseconds start_at = 0, end_at = 0;
        machine.run(
            [&] {
                start_cycle_counter();
                uint32_t start = bus_read32(regs::dwt::kCyccnt);
                start_at = machine.clock().now();
                while (bus_read32(regs::dwt::kCyccnt) - start < c.cycles) {
                }
                end_at = machine.clock().now();
                machine.end_run(RunCause::Finished);
            },
            vstm32::kPicosPerSecond);
        Picoseconds length = c.cycles * kCycle;
        EXPECT_GE(end_at - start_at, length);
        // A step of at most 48 cycles and a read's own before the read that ends it, and one after it.
        EXPECT_LE(end_at - start_at, length + 2 * (48 * kCycle + kReadSlot));
    }
}

} // namespace
