// Contexts as the core runs them, without a machine: hand-offs, the end of a run, and taking contexts down
// with what lives on their stacks.
#include <gtest/gtest.h>

#include <cfenv>
#include <string>

#include "platform/stm32u5/core/execution_contexts.h"

namespace {

using vstm32::ExecutionContexts;

// Appends its mark to a trace when it is destroyed: shows a stack was unwound, and in which order.
class Unwound {
  public:
    Unwound(std::string& trace, char mark) : trace_(trace), mark_(mark) {}
    ~Unwound() { trace_ += mark_; }
    Unwound(const Unwound&) = delete;
    Unwound& operator=(const Unwound&) = delete;

  private:
    std::string& trace_;
    char mark_;
};

TEST(ExecutionContexts, TakingDownUnwindsEverySuspendedStackInCreationOrder) {
    std::string trace;
    {
        ExecutionContexts contexts;
        // The bodies capture these pointers by reference because they name contexts created later;
        // no body runs before run_until_ended(), when both are set.
        CortexContext* first = nullptr;
        CortexContext* second = nullptr;
        // Created but not switched to: a "!" in the trace would mean that taking it down had
        // started its body.
        contexts.create("never", [&] { trace += "!"; });
        first = contexts.create("first", [&] {
            Unwound guard(trace, '1');
            contexts.switch_to(second);
        });
        second = contexts.create("second", [&] {
            Unwound guard(trace, '2');
            // The run was started on first but is ended from second. Both stacks stay suspended
            // with their guards alive, which is why the trace is still empty after the run.
            contexts.end_from_current();
        });
        contexts.run_until_ended(first);
        EXPECT_EQ(trace, "");
        EXPECT_EQ(contexts.current(), nullptr);
        contexts.kill_all();
        EXPECT_EQ(trace, "12") << "a context that never ran has nothing to unwind and never runs";
    }
    // The destructor of contexts has run by now; a longer trace would mean it unwound the same
    // stacks again.
    EXPECT_EQ(trace, "12");
}

TEST(ExecutionContexts, DestroyUnwindsTheVictimAndReturnsToTheCaller) {
    std::string trace;
    ExecutionContexts contexts;
    CortexContext* reaper = nullptr;
    CortexContext* victim = contexts.create("victim", [&] {
        Unwound guard(trace, 'v');
        // The victim is suspended inside this call when it is destroyed. Unwinding leaves from
        // here, so the guard adds its 'v' but "resumed" is not appended.
        contexts.switch_to(reaper);
        trace += "resumed";
    });
    reaper = contexts.create("reaper", [&] {
        contexts.destroy(victim);
        // Reached after the victim's stack is gone: 'v' ahead of 'r' shows that destroy() finishes
        // the unwinding before it returns, with the reaper as the current context again.
        trace += contexts.current() == reaper ? "r" : "?";
        contexts.end_from_current();
    });
    contexts.run_until_ended(victim);
    EXPECT_EQ(trace, "vr");
}

TEST(ExecutionContexts, ABodyThatReturnsEndsTheRun) {
    ExecutionContexts contexts;
    bool ran = false;
    contexts.run_until_ended(contexts.create("main", [&] { ran = true; }));
    EXPECT_TRUE(ran);
    EXPECT_EQ(contexts.current(), nullptr);
}

TEST(ExecutionContexts, StackSlotsComeBackWhenContextsAreTakenDown) {
    ExecutionContexts contexts;
    // Twice as many rounds as there are slots, so a slot that kill_all() failed to give back would
    // run the supply out before the loop ends.
    for (unsigned run = 0; run < 2 * ExecutionContexts::kStackSlots; ++run) {
        CortexContext* context = contexts.create("main", [&] { contexts.end_from_current(); });
        contexts.run_until_ended(context);
        contexts.kill_all();
    }
}

// Each context keeps its own floating-point control state, as each had its own thread before.
TEST(ExecutionContexts, RoundingModeStaysWithItsContext) {
    ExecutionContexts contexts;
    // Starts at -1, which matches no rounding mode, so a body that did not run fails the checks
    // below.
    int seen_by_other = -1;
    int seen_after = -1;
    CortexContext* other = nullptr;
    CortexContext* main = contexts.create("main", [&] {
        std::fesetround(FE_UPWARD);
        // The upward mode is in force during the hand-over: other must not see it, and main must
        // find it again when it is resumed.
        contexts.switch_to(other);
        seen_after = std::fegetround();
        std::fesetround(FE_TONEAREST);
        contexts.end_from_current();
    });
    other = contexts.create("other", [&] {
        seen_by_other = std::fegetround();
        contexts.switch_to(main);
    });
    int host_before = std::fegetround();
    contexts.run_until_ended(main);
    EXPECT_EQ(seen_by_other, FE_TONEAREST);
    EXPECT_EQ(seen_after, FE_UPWARD);
    EXPECT_EQ(std::fegetround(), host_before);
}

} // namespace
