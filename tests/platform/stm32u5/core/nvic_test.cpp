// The interrupt controller's choice follows every change of pending bits, enables and priorities, however
// the choice before it was made; the masks decide only whether the most urgent one is taken now.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/stm32u5/core/nvic.h"

namespace {

using vstm32::Nvic;

// One change to the controller. Exceptions are numbered with the 16 system ones included, so the
// enable steps subtract 16 to get the IRQ number.
struct Step {
    enum Kind { Pend, Clear, Enable, Disable, Priority, Basepri, Primask } kind;
    unsigned exception; // or the register's value for the masks
    uint8_t value = 0;
};

TEST(Nvic, ChoiceFollowsEveryChange) {
    // A lower priority value is more urgent. The setup gives A 0x80, B 0x40 and C 0x90, so B beats
    // A once pended, and C can only compete after a case changes its priority.
    constexpr unsigned A = 16 + 20, B = 16 + 21, C = 16 + 22;
    struct Case {
        const char* what;
        std::vector<Step> after; // applied after a first choice of A (priority 0x80) was made
        // 0 means that nothing is to be taken now, either because nothing is pending or because a
        // mask holds it back.
        unsigned expected;
    } cases[] = {
        {"a more urgent one pended", {{Step::Pend, B}}, B},
        {"a less urgent one pended", {{Step::Priority, B, 0xC0}, {Step::Pend, B}}, A},
        {"the chosen one cleared", {{Step::Pend, B}, {Step::Clear, B}}, A},
        {"the chosen one made less urgent", {{Step::Pend, B}, {Step::Priority, B, 0xF0}}, A},
        {"the chosen one disabled", {{Step::Pend, B}, {Step::Disable, B}}, A},
        {"a pending one enabled", {{Step::Disable, B}, {Step::Pend, B}, {Step::Enable, B}}, B},
        {"equal priorities: a higher number pended later waits",
         {{Step::Priority, C, 0x80}, {Step::Pend, C}},
         A},
        {"equal priorities: a lower number pended later goes first",
         {{Step::Enable, A - 1}, {Step::Priority, A - 1, 0x80}, {Step::Pend, A - 1}},
         A - 1},
        {"the only one cleared", {{Step::Clear, A}}, 0},
        {"BASEPRI masks the most urgent", {{Step::Pend, B}, {Step::Basepri, 0x40}}, 0},
        {"BASEPRI lets a more urgent one through", {{Step::Pend, B}, {Step::Basepri, 0x50}}, B},
        {"BASEPRI raised and lowered again", {{Step::Basepri, 0x40}, {Step::Basepri, 0}}, A},
        {"PRIMASK holds everything but faults", {{Step::Pend, B}, {Step::Primask, 1}}, 0},
        {"a HardFault under PRIMASK", {{Step::Primask, 1}, {Step::Pend, 3}}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Nvic nvic;
        // Only these three are enabled; the case that pends A - 1 has to enable it and set its
        // priority itself.
        for (unsigned irq : {A - 16, B - 16, C - 16})
            nvic.set_enabled(irq, true);
        nvic.set_priority(A, 0x80);
        nvic.set_priority(B, 0x40);
        nvic.set_priority(C, 0x90);
        nvic.set_pending(A);
        // Makes the controller settle on A first, so that each case tests a revision of an earlier
        // choice and not a fresh one.
        ASSERT_EQ(nvic.next_to_take(), A);
        for (const Step& step : c.after) {
            switch (step.kind) {
            case Step::Pend:
                nvic.set_pending(step.exception);
                break;
            case Step::Clear:
                nvic.clear_pending(step.exception);
                break;
            case Step::Enable:
                // A pend made while the interrupt is disabled is kept: B, pended with its enable
                // off, is chosen as soon as this turns it on.
                nvic.set_enabled(step.exception - 16, true);
                break;
            case Step::Disable:
                nvic.set_enabled(step.exception - 16, false);
                break;
            case Step::Priority:
                nvic.set_priority(step.exception, step.value);
                break;
            case Step::Basepri:
                // BASEPRI holds back priorities equal to or numerically above it: 0x40 stops both
                // B (0x40) and A (0x80), while 0x50 lets B through. 0 switches the mask off, and A
                // is chosen again.
                nvic.basepri = step.exception;
                break;
            case Step::Primask:
                // Holds back A and B alike but not exception 3, the HardFault, which the last case
                // also pends without enabling it.
                nvic.primask = step.exception;
                break;
            }
            nvic.next_to_take(); // as the machine asks after every change
        }
        EXPECT_EQ(nvic.next_to_take(), c.expected);
    }
}

TEST(Nvic, AnActiveHandlerHoldsBackWhatIsNotMoreUrgent) {
    Nvic nvic;
    constexpr unsigned A = 16 + 3, B = 16 + 4;
    nvic.set_enabled(3, true);
    nvic.set_enabled(4, true);
    nvic.set_priority(A, 0x40);
    nvic.set_priority(B, 0x40);
    nvic.set_pending(B);
    // Stands for A's handler running; A itself isn't pending, so B is the only candidate and its
    // equal priority alone keeps it waiting.
    nvic.push_active(A);
    EXPECT_EQ(nvic.next_to_take(), 0u) << "same priority: no preemption";
    nvic.pop_active();
    EXPECT_EQ(nvic.next_to_take(), B);
    // B is still pending here, since asking for the choice does not clear it; the reset has to
    // drop it.
    nvic.reset();
    EXPECT_EQ(nvic.next_to_take(), 0u) << "a reset forgets the choice";
}

} // namespace
