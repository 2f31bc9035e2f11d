// The core's register blocks as the bus sees them: what a sequence of writes leaves for the next read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/stm32u5/core/bus.h"
#include "platform/stm32u5/core/cortex.h"
#include "platform/stm32u5/core/machine.h"
#include "platform/stm32u5/core/system_control_space.h"

namespace {

using vstm32::Machine;
using vstm32::RunEnd;
using vstm32::RunCause;

// A size left out means a word, so most rows in the table give only address and value;
// {0xE000E405, 0x6F, 1} is a single byte write.
struct Write {
    uint32_t address;
    uint32_t value;
    unsigned size = 4;
};

// The writes run in order and are followed by one read. Expected is compared with all 32 bits, so
// a byte or half-word read must give its value with zeros above it: reading one byte at 0xE000E40A
// after writing 0x10203040 to 0xE000E408 gives 0x20.
struct RegisterCase {
    const char* name;
    std::vector<Write> writes;
    uint32_t read_address;
    unsigned read_size;
    uint32_t expected;
};

// Any size other than 1 or 2 becomes a word write. The narrow cases keep only the low bits of the
// value.
void write(const Write& w) {
    switch (w.size) {
    case 1:
        bus_write8(w.address, static_cast<uint8_t>(w.value));
        break;
    case 2:
        bus_write16(w.address, static_cast<uint16_t>(w.value));
        break;
    default:
        bus_write32(w.address, w.value);
    }
}

uint32_t read(uint32_t address, unsigned size) {
    switch (size) {
    case 1:
        return bus_read8(address);
    case 2:
        return bus_read16(address);
    default:
        return bus_read32(address);
    }
}

// Interrupts stay masked throughout, so pending bits stay pending.
const RegisterCase kCases[] = {
    {"EnableShowsInBothEnableBanks", {{0xE000E104, 1u << 3}}, 0xE000E184, 4, 1u << 3},
    {"ClearEnableLeavesTheOthers", {{0xE000E100, 0x5}, {0xE000E180, 0x1}}, 0xE000E100, 4, 0x4},
    {"EnableBeyondTheLastLineReadsZero", {{0xE000E110, 0xFFFFFFFF}}, 0xE000E110, 4, 0x1FFF},
    {"PendShowsInBothPendingBanks", {{0xE000E200, 1u << 2}}, 0xE000E280, 4, 1u << 2},
    {"ClearPendingLeavesTheOthers", {{0xE000E200, 0x6}, {0xE000E280, 0x2}}, 0xE000E200, 4, 0x4},
    {"ActiveBankReadsNothingInThreadMode", {{0xE000E200, 0x1}}, 0xE000E300, 4, 0},
    {"PriorityByteKeepsTheUpperNibble", {{0xE000E405, 0x6F, 1}}, 0xE000E404, 4, 0x6000},
    {"PriorityWordSetsFourLines", {{0xE000E408, 0x10203040}}, 0xE000E40A, 1, 0x20},
    {"SystemPriorityOfPendSvAndSysTick",
     {{0xE000ED22, 0xF0, 1}, {0xE000ED23, 0x80, 1}},
     0xE000ED20,
     4,
     0x80F00000},
    {"PendSvSetShowsInIcsr", {{0xE000ED04, 1u << 28}}, 0xE000ED04, 4, 1u << 28},
    {"PendSvClearWins", {{0xE000ED04, 1u << 28}, {0xE000ED04, 1u << 27}}, 0xE000ED04, 4, 0},
    {"SysTickPendShowsInIcsr", {{0xE000ED04, 1u << 26}}, 0xE000ED04, 4, 1u << 26},
    {"AircrWithoutTheKeyIsIgnored", {{0xE000ED0C, 0x00000300}}, 0xE000ED0C, 4, 0xFA050000},
    {"AircrWithTheKeyTakesThePriorityGroup", {{0xE000ED0C, 0x05FA0300}}, 0xE000ED0C, 4, 0xFA050300},
    {"VectorTableOffsetReadsBack", {{0xE000ED08, 0x08004000}}, 0xE000ED08, 4, 0x08004000},
    {"FaultEnablesReadBack", {{0xE000ED24, 0x70000}}, 0xE000ED24, 4, 0x70000},
    {"CoprocessorAccessReadsBack", {{0xE000ED88, 0xF00000}}, 0xE000ED88, 4, 0xF00000},
    {"CpuidIsCortexM33", {}, 0xE000ED00, 4, 0x410FD214},
    {"MpuHasEightRegions", {}, 0xE000ED90, 4, 8u << 8},
    {"MpuControlKeepsThreeBits", {{0xE000ED94, 0xFF}}, 0xE000ED94, 4, 0x7},
    {"MpuRegionNumberSelectsTheBase",
     {{0xE000ED98, 3}, {0xE000ED9C, 0x1000}, {0xE000ED98, 4}, {0xE000ED9C, 0x2000}, {0xE000ED98, 3}},
     0xE000ED9C,
     4,
     0x1000},
    {"MpuRegionNumberSelectsTheLimit",
     {{0xE000ED98, 2}, {0xE000EDA0, 0x40036BE5}},
     0xE000EDA0,
     4,
     0x40036BE5},
    {"MpuAttributesReadBack", {{0xE000EDC4, 0x44}}, 0xE000EDC4, 4, 0x44},
    {"SysTickReloadHasTwentyFourBits", {{0xE000E014, 0xFFFFFFFF}}, 0xE000E014, 4, 0xFFFFFF},
    {"SysTickStoppedCountsNothing", {{0xE000E014, 1000}}, 0xE000E018, 4, 0},
    {"DebugExceptionControlReadsBack", {{0xE000EDFC, 1u << 24}}, 0xE000EDFC, 4, 1u << 24},
    {"HaltingControlFollowsTheDebugger", {{0xE000EDF0, 0xA05F0003}}, 0xE000EDF0, 4, 0},
    {"CycleCounterWritten", {{0xE0001004, 1234}}, 0xE0001004, 4, 1234},
    {"TraceEnablesReadBack", {{0xE0000E00, 0x3}}, 0xE0000E00, 4, 0x3},
    {"StimulusPortIsAlwaysReady", {}, 0xE0000004, 4, 1},
    {"DebugUnitIdentifiesTheChip", {}, 0xE0044000, 4, 0x10006482},
    {"DebugUnitControlReadsBack", {{0xE0044004, 0x6}}, 0xE0044004, 4, 0x6},
};

class SystemControlSpaceRegisters : public testing::TestWithParam<RegisterCase> {};

// Each case builds its own Machine, so no register value carries over from one row to the next and
// rows can be added in any order.
TEST_P(SystemControlSpaceRegisters, ReadAfterWrites) {
    const RegisterCase& c = GetParam();
    Machine machine;
    uint32_t value = 0;
    auto result = machine.run(
        [&] {
            // This has to come before the first write. A row such as PendSvSetShowsInIcsr expects
            // its pending bit back, and a taken exception would have cleared it before the read.
            cortex_disable_irq();
            for (const Write& w : c.writes)
                write(w);
            value = read(c.read_address, c.read_size);
            Machine::instance().end_run(RunCause::Finished);
        },
        vstm32::kPicosPerSecond);
    // Value starts at 0 and several rows expect 0, so a run that stopped before the read could
    // look like a pass. The assertion on how the run ended rules that out first.
    ASSERT_EQ(result.end, RunEnd::Finished) << result.detail;
    EXPECT_EQ(value, c.expected) << std::hex << value;
}

// The row's name becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, SystemControlSpaceRegisters, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SystemControlSpace, FaultStatusClearsByWritingOnes) {
    Machine machine;
    // The bits are put straight into the model's fields because a write over the bus clears them
    // instead of setting them.
    machine.scs().cfsr = (1u << 1) | (1u << 7) | (1u << 16);
    machine.scs().hfsr = 1u << 30;
    uint32_t cfsr = 0, hfsr = 0;
    machine.run(
        [&] {
            // Writing 0x2 to a status of 0x10082 clears bit 1 alone and leaves 0x10080, so the
            // other two bits show that a write doesn't wipe the whole register.
            bus_write32(0xE000ED28, 1u << 1);
            bus_write32(0xE000ED2C, 1u << 30);
            cfsr = bus_read32(0xE000ED28);
            hfsr = bus_read32(0xE000ED2C);
            Machine::instance().end_run(RunCause::Finished);
        },
        vstm32::kPicosPerSecond);
    EXPECT_EQ(cfsr, (1u << 7) | (1u << 16));
    EXPECT_EQ(hfsr, 0u);
}

TEST(SystemControlSpace, SysTickCountFlagClearsOnRead) {
    Machine machine;
    uint32_t first = 0, second = 0;
    machine.run(
        [&] {
            // The reload value goes in before the counter is switched on. With 99 the counter
            // wraps every 100 clocks.
            bus_write32(0xE000E014, 99);
            bus_write32(0xE000E010, 5); // on, core clock, no interrupt
            // The read that sees bit 16 is also the one that clears it, so its value is kept in
            // first. Testing the flag in one read and storing it from another would lose it.
            while (!((first = bus_read32(0xE000E010)) & (1u << 16))) {
            }
            // This read has to follow within the same 100-clock period, or the next wrap would set
            // the flag again.
            second = bus_read32(0xE000E010);
            Machine::instance().end_run(RunCause::Finished);
        },
        vstm32::kPicosPerSecond);
    EXPECT_EQ(first, (1u << 16) | 5u);
    EXPECT_EQ(second, 5u);
}

TEST(SystemControlSpace, UnmodelledRegisterIsReportedOnceAndEndsAStrictRun) {
    // The list lives outside the block because the report callback holds a reference to it for as
    // long as the machine exists.
    std::vector<std::string> reports;
    {
        Machine machine;
        machine.report = [&](const std::string& text) { reports.push_back(text); };
        machine.run(
            [] {
                // One write and two reads go to the same address, yet only the write is expected
                // in the list: the first access uses up the report for that address, whichever
                // direction later ones take.
                bus_write32(0xE000EF00, 1);
                (void)bus_read32(0xE000EF00);
                (void)bus_read32(0xE000EF00);
                Machine::instance().end_run(RunCause::Finished);
            },
            vstm32::kPicosPerSecond);
    }
    EXPECT_EQ(reports, (std::vector<std::string>{"unmodelled core register write 0xe000ef00"}));

    Machine strict;
    strict.strict = true;
    // The body doesn't call end_run, so the expected halt has to come from the unmodelled read
    // itself.
    auto result = strict.run([] { (void)bus_read32(0xE000EF04); }, vstm32::kPicosPerSecond);
    EXPECT_EQ(result.end, RunEnd::Halted);
}

} // namespace
