// The core without a kernel: runs, virtual time, interrupts and the end of a run.
#include <gtest/gtest.h>

#include "platform/stm32u5/core/bus.h"
#include "platform/stm32u5/core/cortex.h"
#include "platform/stm32u5/core/machine.h"

namespace {

using vstm32::Machine;
using vstm32::RunCause;
using vstm32::RunEnd;

// Globals, since the handler is a plain function without arguments; the test using them sets the
// counter back to 0 first.
int g_handled = 0;
uint32_t g_ipsr_in_handler = 0;
void count_handler() {
    ++g_handled;
    g_ipsr_in_handler = cortex_get_ipsr();
}

TEST(Machine, RunEndsAtTheTimeLimitWithoutWallTime) {
    Machine machine;
    auto result = machine.run(
        [] {
            bus_write32(0xE000E014, 159999);
            bus_write32(0xE000E010, 5); // SysTick on, no interrupt
            // This loop has no exit of its own, so only the time limit can end the run, and the
            // clock must then stand exactly on it.
            for (;;)
                cortex_wfi();
        },
        30 * vstm32::kPicosPerSecond);
    EXPECT_EQ(result.end, RunEnd::TimeLimit);
    EXPECT_EQ(machine.clock().now(), 30 * vstm32::kPicosPerSecond);
}

TEST(Machine, MemoryWindowsAnswerTheSameWhateverWasAskedBefore) {
    Machine machine;
    constexpr uint32_t kOutside = 0x40013800; // a peripheral register
    constexpr uint32_t kSram = Machine::kSramBase;
    constexpr uint32_t kFlash = Machine::kFlashBase;
    struct Ask {
        // The answer depends on all three inputs: the same flash address is memory for a read but
        // not for a write, and four bytes starting two before the end of SRAM are not memory at
        // all.
        uint32_t address;
        uint32_t size;
        bool write;
        bool memory;
    } asks[] = {
        {kSram, 4, true, true},
        {kOutside, 4, false, false},
        {kSram + 4, 4, true, true},
        {kOutside, 4, true, false},
        {kFlash, 4, true, false},
        {kFlash, 4, false, true},
        {kSram + Machine::kSramSize - 2, 4, false, false}, // runs past the end
        {kOutside, 4, false, false},
    };
    // One machine answers every ask in turn, and the list alternates between hits and misses, so
    // an answer carried over from the ask before would show up.
    for (const Ask& ask : asks) {
        SCOPED_TRACE(ask.address);
        EXPECT_EQ(machine.is_memory(ask.address, ask.size, ask.write), ask.memory);
    }
    // A window added later holds what was outside every window before.
    machine.add_memory_window(kOutside, 0x1000, true);
    // This address was refused several times above; adding a window must override whatever was
    // remembered from those asks.
    EXPECT_TRUE(machine.is_memory(kOutside, 4, true));
}

TEST(Machine, CycleCounterReadsAdvanceTheClock) {
    Machine machine;
    uint32_t first = 0, second = 0;
    machine.run(
        [&] {
            bus_write32(0xE000EDFC, 1u << 24); // DEMCR.TRCENA
            bus_write32(0xE0001000, 1);        // DWT.CYCCNTENA
            // With two reads back to back, the difference holds the cost of exactly one read,
            // whatever the setup writes before them took.
            first = bus_read32(0xE0001004);
            second = bus_read32(0xE0001004);
            Machine::instance().end_run(RunCause::Finished);
        },
        vstm32::kPicosPerSecond);
    EXPECT_EQ(second - first, Machine::kBusReadCycles);
}

TEST(Machine, MaskedInterruptIsTakenOnUnmaskWithIpsrSet) {
    Machine machine;
    g_handled = 0;
    // 16 system exceptions come first, then the interrupts, so IRQ 5 sits in slot 21 and the table
    // has 26 entries.
    static CortexHandler vectors[16 + 10] = {};
    vectors[16 + 5] = count_handler;
    int before_unmask = -1;
    machine.run(
        [&] {
            cortex_set_vector_table(vectors, 26);
            bus_write8(0xE000E405, 0x60);
            // Interrupts are masked before IRQ 5 is enabled and pended; in the other order the
            // handler would run at the pend and before_unmask would not be 0.
            cortex_disable_irq();
            bus_write32(0xE000E100, 1u << 5); // enable IRQ 5
            bus_write32(0xE000E200, 1u << 5); // pend it
            before_unmask = g_handled;
            // The pending interrupt has to be taken within this call, because the next statement
            // ends the run.
            cortex_enable_irq();
            Machine::instance().end_run(RunCause::Finished);
        },
        vstm32::kPicosPerSecond);
    EXPECT_EQ(before_unmask, 0);
    EXPECT_EQ(g_handled, 1);
    EXPECT_EQ(g_ipsr_in_handler, 16u + 5u);
}

TEST(Machine, SystemResetRequestEndsTheRun) {
    Machine machine;
    auto result = machine.run([] { bus_write32(0xE000ED0C, 0x05FA0004); }, vstm32::kPicosPerSecond);
    EXPECT_EQ(result.end, RunEnd::Reset);
}

TEST(Machine, BreakpointHaltsOnlyWithADebugger) {
    Machine machine;
    machine.debugger_attached = true;
    // With a debugger attached the breakpoint stops the run, and the result carries both the halt
    // and what caused it.
    auto result = machine.run([] { cortex_bkpt(); }, vstm32::kPicosPerSecond);
    EXPECT_EQ(result.end, RunEnd::Halted);
    EXPECT_EQ(result.cause, RunCause::Breakpoint);
}

TEST(Machine, ContextsHandTheProcessorOver) {
    Machine machine;
    std::string order;
    machine.run(
        [&] {
            // The body of other is passed as a plain function pointer and can't capture, so it
            // reaches the trace and the main context through statics, set here before the first
            // switch.
            static std::string* trace;
            static CortexContext* main_context;
            trace = &order;
            main_context = cortex_context_current();
            CortexContext* other = cortex_context_create(
                [](void*) {
                    *trace += "b";
                    cortex_context_switch(main_context);
                    *trace += "d";
                    Machine::instance().end_run(RunCause::Finished);
                },
                nullptr, "other");
            order += "a";
            // Each switch resumes the target where it last left off: "a", then other adds "b" and
            // switches back, then "c", then other goes on with "d". It ends the run itself, so the
            // second switch does not return.
            cortex_context_switch(other);
            order += "c";
            cortex_context_switch(other);
        },
        vstm32::kPicosPerSecond);
    EXPECT_EQ(order, "abcd");
}

TEST(Machine, ContextStacksHaveThirtyTwoBitAddresses) {
    Machine machine;
    // All ones, so the check below fails if the body never stores a real address.
    uintptr_t address = ~uintptr_t{0};
    machine.run(
        [&] {
            int local = 0;
            address = reinterpret_cast<uintptr_t>(&local);
            Machine::instance().end_run(RunCause::Finished);
        },
        vstm32::kPicosPerSecond);
    EXPECT_EQ(address >> 32, 0u) << "a DMA buffer on a task's stack must fit a 32-bit address register";
}

} // namespace
