// The flash controller: quad-word and burst programming, page and bank erase, the sequence and alignment
// errors of the chip, the option bytes and their reload, the OTP area and the fault knobs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/stm32u5/core/bus.h"
#include "platform/stm32u5/core/machine.h"
#include "platform/stm32u5/flash/flash_controller.h"
#include "platform/stm32u5/icache/icache.h"

namespace {

using namespace vstm32;
using F = FlashController;

constexpr uint32_t kNssr = F::kBase + F::Nssr;
constexpr uint32_t kNscr = F::kBase + F::Nscr;
// The mask picks the error bits out of the status and also clears them, since writing ones to the
// status register resets those flags. It leaves out bits 0 and 2.
constexpr uint32_t kErrors = 0xFA;

// Byte i is seed + 7 * i modulo 256, so pattern(16, 1) starts 1, 8, 15, 22. Neighbouring bytes
// differ, which makes a shifted or swapped word show up in a comparison.
std::vector<uint8_t> pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(seed + i * 7);
    return bytes;
}

class FlashControllerTest : public ::testing::Test {
  protected:
    // The controller answers at four separate address ranges: its registers, the flash array, the
    // OTP area and the size word. Each needs its own attachment before a test can reach it over
    // the bus.
    FlashControllerTest() {
        machine.bus().attach(flash, F::kBase, F::kSize);
        machine.bus().attach(flash.array_window(), F::kArrayBase, F::kArraySize);
        machine.bus().attach(flash.otp_window(), F::kOtpBase, F::kOtpSize);
        machine.bus().attach(flash.size_window(), F::kSizeWordAddress, 4);
    }

    static uint32_t status() { return bus_read32(kNssr); }
    // Nothing here advances the clock explicitly. The loop relies on the bus reads letting virtual
    // time pass until the operation is over.
    static void wait_idle() {
        while (status() & F::SrBsy) {
        }
    }
    // The order of the keys matters. A wrong sequence, such as the first key twice, keeps the
    // controller locked until a reset, even if the right keys follow.
    static void unlock() {
        bus_write32(F::kBase + F::Nskeyr, F::kKey1);
        bus_write32(F::kBase + F::Nskeyr, F::kKey2);
    }
    // Reading first keeps the bits already set, such as the page number chosen for an erase, when
    // the start bit is added.
    static void set_control(uint32_t bits) { bus_write32(kNscr, bus_read32(kNscr) | bits); }
    static void clear_control(uint32_t bits) { bus_write32(kNscr, bus_read32(kNscr) & ~bits); }

    // Programs data at address in bursts of 128 bytes or quad-words, as words in address order.
    static uint32_t program(uint32_t address, const std::vector<uint8_t>& data, bool burst) {
        // The size of data must be a multiple of the row, 128 or 16 bytes, because the copy below
        // takes whole rows and would otherwise read past the end of the vector.
        uint32_t row = burst ? F::kBurstBytes : F::kQuadWordBytes;
        uint32_t errors = 0;
        for (size_t done = 0; done < data.size(); done += row) {
            // An error flag left from earlier would make the controller refuse this row.
            bus_write32(kNssr, kErrors);
            set_control(F::CrPg | (burst ? F::CrBwr : 0));
            for (uint32_t i = 0; i < row; i += 4) {
                uint32_t word = 0;
                std::memcpy(&word, data.data() + done + i, 4);
                bus_write32(address + static_cast<uint32_t>(done) + i, word);
            }
            wait_idle();
            // The flags are gathered row by row, since the next pass clears them before it starts.
            errors |= status() & kErrors;
            // PG is dropped only once the row is finished; clearing it in the middle of a
            // quad-word is itself a sequence error.
            clear_control(F::CrPg | F::CrBwr);
        }
        return errors;
    }
    // The page counts from 0 within its bank, so bank 1, page 0 is page 256 of the array. Unlike
    // program, this doesn't clear old error flags first: after a failure the caller must clear
    // them, or they refuse the erase and show up in its result.
    static uint32_t erase_page(unsigned bank, unsigned page) {
        wait_idle();
        // The old page number and bank are masked out first, because or-ing a new number over an
        // old one would select a different page.
        uint32_t cr = bus_read32(kNscr) & ~(F::CrPnbMask | F::CrBker);
        bus_write32(kNscr, cr | (bank ? F::CrBker : 0) | (page << F::CrPnbShift) | F::CrPer);
        set_control(F::CrStrt);
        wait_idle();
        clear_control(F::CrPer);
        return status() & kErrors;
    }
    // This goes to the backing memory directly, past the bus: it takes no virtual time and follows
    // no programming rules. The address must lie within the array.
    uint8_t* array(uint32_t address) const { return machine.flash() + (address - F::kArrayBase); }
    bool erased(uint32_t address, uint32_t size) const {
        return std::all_of(array(address), array(address) + size, [](uint8_t b) { return b == 0xFF; });
    }

    // The machine has to be declared before the controller, which is built with a reference to it
    // and must be destroyed first.
    Machine machine;
    FlashController flash{machine};
};

TEST_F(FlashControllerTest, WholePageInBurstsTakesTheBurstTime) {
    auto data = pattern(F::kPageSize, 3);
    uint32_t address = F::kArrayBase + 9 * F::kPageSize;
    unlock();
    Picoseconds start = machine.clock().now();
    EXPECT_EQ(program(address, data, true), 0u);
    Picoseconds elapsed = machine.clock().now() - start;

    // A page is 8192 bytes, which makes 64 bursts of 128.
    EXPECT_EQ(flash.burst_writes(), 64u);
    EXPECT_EQ(flash.quad_word_writes(), 0u);
    EXPECT_EQ(std::memcmp(array(address), data.data(), data.size()), 0);
    EXPECT_GE(elapsed, 64 * F::kBurstTime);
    // The upper bound leaves one extra burst time for all the register accesses and polling around
    // the 64 bursts.
    EXPECT_LT(elapsed, 64 * F::kBurstTime + F::kBurstTime);
}

TEST_F(FlashControllerTest, ShortBlockInQuadWordsPaddedWithErasedBytes) {
    auto data = pattern(100, 11);
    std::vector<uint8_t> padded = data;
    // 112 bytes are seven quad-words. Padding with 0xFF clears no bits, so the twelve added bytes
    // still read as erased.
    padded.resize(112, 0xFF);
    uint32_t address = F::kArrayBase + 300 * F::kPageSize;
    unlock();
    EXPECT_EQ(program(address, padded, false), 0u);

    EXPECT_EQ(flash.quad_word_writes(), 7u);
    EXPECT_EQ(flash.burst_writes(), 0u);
    EXPECT_EQ(std::memcmp(array(address), data.data(), data.size()), 0);
    EXPECT_TRUE(erased(address + 100, F::kPageSize - 100));
}

TEST_F(FlashControllerTest, BusyAndWaitingForDataFollowTheOperation) {
    unlock();
    set_control(F::CrPg);
    bus_write32(F::kArrayBase, 0x11111111);
    // After one word of four the controller only waits for data. The fourth word turns that into
    // busy, and the two flags are never expected together here.
    EXPECT_EQ(status() & (F::SrWdw | F::SrBsy), F::SrWdw) << "a quad-word waits for its other words";
    for (uint32_t i = 4; i < 16; i += 4)
        bus_write32(F::kArrayBase + i, 0x22222222);
    EXPECT_EQ(status() & (F::SrWdw | F::SrBsy), F::SrBsy);
    // Looking at the memory directly takes no virtual time, so the operation is still running at
    // this point.
    EXPECT_EQ(array(F::kArrayBase)[0], 0xFF) << "the cells change when the operation completes";
    wait_idle();
    EXPECT_EQ(array(F::kArrayBase)[0], 0x11);
    EXPECT_EQ(status() & F::SrEop, 0u) << "EOP is only reported with its interrupt enabled";

    // PG is still set from above, so the next four words start a second quad-word, this time with
    // the end-of-operation interrupt enabled.
    set_control(F::CrEopie);
    for (uint32_t i = 16; i < 32; i += 4)
        bus_write32(F::kArrayBase + i, 0);
    wait_idle();
    EXPECT_NE(status() & F::SrEop, 0u);
    EXPECT_TRUE(machine.nvic().line(F::kIrq));
    // Writing a one clears the flag, and the interrupt line drops with it.
    bus_write32(kNssr, F::SrEop);
    EXPECT_EQ(status() & F::SrEop, 0u);
    EXPECT_FALSE(machine.nvic().line(F::kIrq));
}

// The address is written out by hand next to bank and page, so the test checks the controller's
// mapping against an independent value: 0x08200000 is the base plus 256 pages of 0x2000 bytes.
struct EraseEdge {
    unsigned bank;
    unsigned page;
    uint32_t address;
};

TEST_F(FlashControllerTest, PageEraseReachesTheEdgesOfBothBanksAndNothingElse) {
    const EraseEdge edges[] = {
        {0, 0, 0x08000000},
        {0, 255, 0x081FE000},
        {1, 0, 0x08200000}, // page 256 of the whole array
        {1, 255, 0x083FE000},
    };
    unlock();
    for (const auto& edge : edges) {
        SCOPED_TRACE(edge.address);
        std::memset(machine.flash(), 0xFF, F::kArraySize);
        // The first page has no neighbour below it and the last none above: 0x083FE000 + 0x2000 is
        // already the end of the array.
        bool has_before = edge.address > F::kArrayBase;
        bool has_after = edge.address + F::kPageSize < F::kArrayBase + F::kArraySize;
        // The first and last quad-words of the page are programmed, along with the ones touching
        // it from outside, so an erase that is one quad-word too short or too long is noticed.
        std::vector<uint32_t> programmed = {edge.address, edge.address + F::kPageSize - 16};
        if (has_before)
            programmed.push_back(edge.address - 16);
        if (has_after)
            programmed.push_back(edge.address + F::kPageSize);
        for (uint32_t address : programmed)
            ASSERT_EQ(program(address, std::vector<uint8_t>(16, 0x5A), false), 0u);

        Picoseconds start = machine.clock().now();
        EXPECT_EQ(erase_page(edge.bank, edge.page), 0u);
        EXPECT_GE(machine.clock().now() - start, F::kPageEraseTime);
        EXPECT_TRUE(erased(edge.address, F::kPageSize));
        if (has_before) {
            EXPECT_EQ(array(edge.address - 16)[0], 0x5A) << "the page before stays";
        }
        if (has_after) {
            EXPECT_EQ(array(edge.address + F::kPageSize)[0], 0x5A) << "the page after stays";
        }
        EXPECT_EQ(flash.erase_log().back(), (F::Erase{edge.bank, static_cast<int>(edge.page)}));
    }
}

TEST_F(FlashControllerTest, MassEraseClearsTheChosenBanks) {
    unlock();
    // These are the first and last quad-words of each bank.
    for (uint32_t address : {0x08000000u, 0x081FFFF0u, 0x08200000u, 0x083FFFF0u})
        ASSERT_EQ(program(address, std::vector<uint8_t>(16, 0), false), 0u);

    set_control(F::CrMer2 | F::CrStrt);
    wait_idle();
    clear_control(F::CrMer2);
    EXPECT_EQ(array(0x081FFFF0)[0], 0x00) << "bank 1 stays";
    EXPECT_TRUE(erased(0x08200000, F::kBankSize));

    set_control(F::CrMer1 | F::CrMer2 | F::CrStrt);
    wait_idle();
    EXPECT_TRUE(erased(F::kArrayBase, F::kArraySize));
    // A mass erase is logged with page -1, and erasing both banks gives two entries, the lower
    // bank first. The log counts banks from 0, so {1, -1} is the upper one.
    EXPECT_EQ(flash.erase_log(), (std::vector<F::Erase>{{1, -1}, {0, -1}, {1, -1}}));
}

struct ProgramError {
    const char* name;
    // Writes into erased flash at 0x08000000 after the preparation the case needs.
    void (*act)(uint8_t* flash);
    // This is compared with all the error bits together, so a case that raises a second error as
    // well fails.
    uint32_t error;
};

void write_words(uint32_t address, unsigned words) {
    for (unsigned i = 0; i < words; ++i)
        bus_write32(address + 4 * i, 0x12345678);
}

const ProgramError kProgramErrors[] = {
    {"quad-word not erased",
     [](uint8_t* flash) {
         // One cleared bit anywhere in the quad-word is enough for the refusal. Byte 0 stays 0xFF
         // because the test later checks that it wasn't programmed.
         flash[5] = 0x7F;
         bus_write32(kNscr, F::CrPg);
         write_words(F::kArrayBase, 4);
     },
     F::SrProgerr},
    {"first word not at the start of a quad-word",
     [](uint8_t*) {
         bus_write32(kNscr, F::CrPg);
         write_words(F::kArrayBase + 4, 1);
     },
     F::SrPgaerr},
    {"words out of order",
     [](uint8_t*) {
         bus_write32(kNscr, F::CrPg);
         bus_write32(F::kArrayBase, 1);
         // The word at offset 4 is skipped.
         bus_write32(F::kArrayBase + 8, 2);
     },
     F::SrPgaerr},
    {"burst not on a 128-byte boundary",
     [](uint8_t*) {
         bus_write32(kNscr, F::CrPg | F::CrBwr);
         // Offset 16 would do for a quad-word, but a burst needs a multiple of 128.
         write_words(F::kArrayBase + 16, 1);
     },
     F::SrPgaerr},
    {"burst over a programmed quad-word",
     [](uint8_t* flash) {
         // Byte 100 is in the seventh quad-word, bytes 96 to 111. The whole burst is refused
         // although the six quad-words before it are blank.
         flash[100] = 0;
         bus_write32(kNscr, F::CrPg | F::CrBwr);
         write_words(F::kArrayBase, 32);
     },
     F::SrProgerr},
    {"write without PG", [](uint8_t*) { write_words(F::kArrayBase, 4); }, F::SrPgserr},
    {"PG together with page erase",
     [](uint8_t*) {
         bus_write32(kNscr, F::CrPg | F::CrPer);
         write_words(F::kArrayBase, 4);
     },
     F::SrPgserr},
    {"half-word write",
     [](uint8_t*) {
         bus_write32(kNscr, F::CrPg);
         bus_write16(F::kArrayBase, 0x1234);
     },
     F::SrSizerr},
    {"PG cleared in the middle of a quad-word",
     [](uint8_t*) {
         bus_write32(kNscr, F::CrPg);
         write_words(F::kArrayBase, 2);
         bus_write32(kNscr, 0);
     },
     F::SrPgserr},
};

TEST_F(FlashControllerTest, ProgrammingErrorsLeaveTheCellsAndBlockTheNextOperation) {
    for (const auto& c : kProgramErrors) {
        SCOPED_TRACE(c.name);
        // Earlier cases leave cleared bytes in this page and program the quad-word at offset 256,
        // so it has to be blank again for each one.
        std::memset(machine.flash(), 0xFF, F::kPageSize);
        machine.reset_state();
        unlock();
        uint64_t writes_before = flash.quad_word_writes() + flash.burst_writes();
        c.act(machine.flash());
        wait_idle();
        EXPECT_EQ(status() & kErrors, c.error);
        EXPECT_EQ(status() & F::SrWdw, 0u);
        EXPECT_EQ(flash.quad_word_writes() + flash.burst_writes(), writes_before);
        EXPECT_EQ(array(F::kArrayBase)[0], 0xFF);

        // An error left set refuses the next operation, until it is cleared.
        bus_write32(kNscr, F::CrPg);
        // Offset 256 lies beyond the 128 bytes that the cases touch, so only the leftover error
        // can be the reason for a refusal.
        write_words(F::kArrayBase + 256, 4);
        wait_idle();
        EXPECT_NE(status() & F::SrPgserr, 0u);
        bus_write32(kNssr, kErrors);
        // PG is still set, so clearing the flags alone is enough for the same words to be
        // accepted.
        write_words(F::kArrayBase + 256, 4);
        wait_idle();
        EXPECT_EQ(status() & kErrors, 0u);
        EXPECT_EQ(flash.quad_word_writes() + flash.burst_writes(), writes_before + 1);
    }
}

TEST_F(FlashControllerTest, ProgrammedCellsTakeZerosAgainButOtpOnlyOnce) {
    unlock();
    ASSERT_EQ(program(F::kArrayBase, pattern(16, 1), false), 0u);
    // All zeros may go over a programmed quad-word in the main array, while other data would give
    // a programming error. The OTP area refuses even zeros.
    EXPECT_EQ(program(F::kArrayBase, std::vector<uint8_t>(16, 0), false), 0u);
    EXPECT_EQ(array(F::kArrayBase)[3], 0);

    auto otp = machine.system_memory() + (F::kOtpBase - Machine::kSystemMemoryBase);
    ASSERT_EQ(program(F::kOtpBase + 0x80, pattern(16, 9), false), 0u);
    EXPECT_EQ(otp[0x80], 9);
    EXPECT_EQ(program(F::kOtpBase + 0x80, std::vector<uint8_t>(16, 0), false), F::SrProgerr);
    EXPECT_EQ(otp[0x80], 9);
}

TEST_F(FlashControllerTest, LockKeepsTheControlRegisterAndAWrongKeyKeepsTheLock) {
    bus_write32(kNscr, F::CrPer);
    EXPECT_EQ(bus_read32(kNscr), F::CrLock | F::CrOptlock) << "a locked controller ignores writes";
    unlock();
    EXPECT_EQ(bus_read32(kNscr) & F::CrLock, 0u);
    set_control(F::CrLock);
    bus_write32(F::kBase + F::Nskeyr, F::kKey1);
    bus_write32(F::kBase + F::Nskeyr, F::kKey1);
    // The right sequence comes too late here: the repeated first key has already shut the
    // controller until the reset below.
    unlock();
    EXPECT_NE(bus_read32(kNscr) & F::CrLock, 0u) << "locked until reset";
    machine.reset_state();
    unlock();
    EXPECT_EQ(bus_read32(kNscr) & F::CrLock, 0u);
}

TEST_F(FlashControllerTest, FlashSizeWordReadsFourMegabytes) {
    EXPECT_EQ(bus_read16(F::kSizeWordAddress), 4096u);
    flash.set_size_word(0xFFFF);
    EXPECT_EQ(bus_read16(F::kSizeWordAddress), 0xFFFFu);
}

TEST_F(FlashControllerTest, OptionReloadResetsTheChipWithTheNewOptions) {
    // The bit must be set at the start, or clearing it later would show nothing.
    ASSERT_NE(bus_read32(F::kBase + F::Optr) & F::kOptrPa15Pupen, 0u);
    auto result = machine.run(
        [] {
            // The control lock and the option lock are separate, and both have to be opened before
            // the option register accepts a write.
            unlock();
            bus_write32(F::kBase + F::Optkeyr, F::kOptKey1);
            bus_write32(F::kBase + F::Optkeyr, F::kOptKey2);
            bus_write32(F::kBase + F::Optr, bus_read32(F::kBase + F::Optr) & ~F::kOptrPa15Pupen);
            set_control(F::CrOptstrt);
            wait_idle();
            // Launching the reload ends the run with a reset, so the body needs no end_run.
            // Programming has to be finished first, which is why it waits above.
            set_control(F::CrOblLaunch);
        },
        kPicosPerSecond);
    EXPECT_EQ(result.end, RunEnd::Reset);
    EXPECT_EQ(result.cause, RunCause::OptionByteReload);
    EXPECT_EQ(flash.option_bytes(), F::kFactoryOptionBytes & ~F::kOptrPa15Pupen);
    machine.reset_state();
    EXPECT_EQ(bus_read32(F::kBase + F::Optr), F::kFactoryOptionBytes & ~F::kOptrPa15Pupen);
    EXPECT_EQ(bus_read32(kNscr), F::CrLock | F::CrOptlock);
}

TEST_F(FlashControllerTest, OptionsProgrammedWithoutReloadWaitForTheNextLoad) {
    unlock();
    set_control(F::CrOblLaunch);
    EXPECT_EQ(bus_read32(kNscr) & F::CrOblLaunch, 0u) << "no reload while the options are locked";
    bus_write32(F::kBase + F::Optr, 0);
    EXPECT_EQ(bus_read32(F::kBase + F::Optr), F::kFactoryOptionBytes);
    bus_write32(F::kBase + F::Optkeyr, F::kOptKey1);
    bus_write32(F::kBase + F::Optkeyr, F::kOptKey2);
    bus_write32(F::kBase + F::Optr, F::kFactoryOptionBytes & ~F::kOptrPa15Pupen);
    set_control(F::CrOptstrt);
    wait_idle();
    // The stored options have changed, but the register still shows the factory value after a
    // plain reset. Only a reload, as in the test before, brings the new value into it.
    EXPECT_EQ(flash.option_bytes(), F::kFactoryOptionBytes & ~F::kOptrPa15Pupen);
    machine.reset_state();
    EXPECT_EQ(bus_read32(F::kBase + F::Optr), F::kFactoryOptionBytes);
}

TEST_F(FlashControllerTest, FaultKnobsFailOrLoseTheirPageOnly) {
    // The knobs take page numbers of the whole array, so 256 is what erase_page calls bank 1, page
    // 0.
    flash.fail_erase(256);
    flash.fail_program(3);
    flash.lose_writes(4);
    unlock();
    EXPECT_EQ(erase_page(1, 0), F::SrWrperr);
    bus_write32(kNssr, kErrors);
    EXPECT_EQ(erase_page(0, 0), 0u);
    EXPECT_EQ(program(F::kArrayBase + 3 * F::kPageSize, pattern(16, 1), false), F::SrWrperr);
    // Lost writes report success and leave the cells erased, so only the check of the memory below
    // can tell them from real ones.
    EXPECT_EQ(program(F::kArrayBase + 4 * F::kPageSize, pattern(128, 1), true), 0u);
    EXPECT_TRUE(erased(F::kArrayBase + 3 * F::kPageSize, 2 * F::kPageSize));
    EXPECT_EQ(program(F::kArrayBase + 5 * F::kPageSize, pattern(16, 1), false), 0u);
    EXPECT_EQ(array(F::kArrayBase + 5 * F::kPageSize)[0], 1);
    EXPECT_EQ(flash.erase_log(), (std::vector<F::Erase>{{0, 0}}));
}

// A power cut during an erase or programming: the cells it was changing end up undefined, each bit only
// moved the way the operation moves it, the same for the same seed; nothing else changes, and the cut
// operation never completes afterwards.
enum class CutOperation { PageErase, Bursts, QuadWords };
// AtOperationCount arms the cut before the operation starts; WhileRunning starts it and then cuts
// the power.
enum class CutWhen { AtOperationCount, WhileRunning };

struct PowerCutCase {
    const char* name;
    CutOperation operation;
    CutWhen when;
};

class FlashPowerCut : public FlashControllerTest, public testing::WithParamInterface<PowerCutCase> {
  protected:
    static constexpr uint32_t kPage = 20;
    static constexpr uint32_t kAddress = F::kArrayBase + kPage * F::kPageSize;

    FlashPowerCut() {
        flash.on_power_cut = [this] { ++cuts; };
    }

    // The page before the operation, then the page after the cut.
    std::vector<uint8_t> page() const { return {array(kAddress), array(kAddress) + F::kPageSize}; }

    // What the operation writes where it is cut, and the range it was changing.
    std::vector<uint8_t> cut(uint64_t seed) {
        // Each call starts from the same state, a reset controller and a blank page, so that two
        // calls with one seed can be compared.
        machine.reset_state();
        std::memset(array(kAddress), 0xFF, F::kPageSize);
        flash.set_fault_seed(seed);
        unlock();
        const PowerCutCase& c = GetParam();
        if (c.operation == CutOperation::PageErase) {
            std::vector<uint8_t> old = pattern(F::kPageSize, 9);
            std::memcpy(array(kAddress), old.data(), old.size());
            start(c.when);
            wait_idle();
            clear_control(F::CrPer);
            return old;
        }
        bool burst = c.operation == CutOperation::Bursts;
        uint32_t row = burst ? F::kBurstBytes : F::kQuadWordBytes;
        std::vector<uint8_t> data = pattern(3 * row, 5);
        // Two rows are completed normally. The third is written by hand below, because the cut has
        // to fall between its first word and its completion.
        EXPECT_EQ(program(kAddress, {data.begin(), data.begin() + 2 * row}, burst), 0u);
        // Passing the count reached so far makes the very next operation the one that is cut.
        if (c.when == CutWhen::AtOperationCount)
            flash.cut_power_after_operations(flash.operations());
        set_control(F::CrPg | (burst ? F::CrBwr : 0));
        for (uint32_t i = 0; i < row; i += 4) {
            uint32_t word = 0;
            std::memcpy(&word, data.data() + 2 * row + i, 4);
            bus_write32(kAddress + 2 * row + i, word);
        }
        if (c.when == CutWhen::WhileRunning)
            flash.cut_power();
        wait_idle();
        clear_control(F::CrPg | F::CrBwr);
        return data;
    }

    void start(CutWhen when) {
        if (when == CutWhen::AtOperationCount)
            flash.cut_power_after_operations(flash.operations());
        // Only the page number is masked here. The bank bit is already clear after the reset in
        // cut, so page 20 is in the lower bank.
        bus_write32(kNscr, (bus_read32(kNscr) & ~F::CrPnbMask) | (kPage << F::CrPnbShift) | F::CrPer);
        set_control(F::CrStrt);
        if (when == CutWhen::WhileRunning)
            flash.cut_power();
    }

    int cuts = 0;
};

TEST_P(FlashPowerCut, LeavesTheCellsItWasChangingUndefined) {
    const PowerCutCase& c = GetParam();
    std::vector<uint8_t> written = cut(7);
    std::vector<uint8_t> after = page();
    EXPECT_EQ(cuts, c.when == CutWhen::AtOperationCount ? 1 : 0);
    // Moving on by a whole bank's erase time gives any completion still scheduled the chance to
    // run and change the page.
    machine.clock().advance_to(machine.clock().now() + F::kBankEraseTime);
    EXPECT_EQ(page(), after) << "the cut operation completed later";
    EXPECT_TRUE(flash.erase_log().empty());

    bool erase = c.operation == CutOperation::PageErase;
    uint32_t row = c.operation == CutOperation::Bursts ? F::kBurstBytes : F::kQuadWordBytes;
    // The range that may be undefined is 0 to 8192 for an erase, 256 to 384 for a burst and 32 to
    // 48 for a quad-word. For an erase the comparison of earlier rows is therefore empty.
    uint32_t first = erase ? 0 : 2 * row;
    uint32_t end = erase ? F::kPageSize : 3 * row;
    EXPECT_TRUE(std::equal(written.begin(), written.begin() + first, after.begin()))
        << "the operations before the cut are complete";
    EXPECT_TRUE(erased(kAddress + end, F::kPageSize - end));
    size_t unchanged = 0, done = 0;
    for (uint32_t i = first; i < end; ++i) {
        uint8_t before = erase ? written[i] : 0xFF;
        uint8_t target = erase ? 0xFF : written[i];
        if (erase) {
            // Each bit that was 1 must still be 1: from 0x09 an erase may leave 0x0B, but not
            // 0x08.
            EXPECT_EQ(after[i] & before, before) << "an erase only sets bits, at " << i;
        } else {
            EXPECT_EQ(after[i] & before, after[i]) << i;
            EXPECT_EQ(after[i] & target, target)
                << "a programming only clears the bits its data clears, at " << i;
        }
        unchanged += after[i] == before;
        done += after[i] == target;
    }
    // Sixteen bytes are few enough that a cut could by chance leave all of them unchanged or all
    // finished, so these checks are kept for the longer ranges.
    if (end - first > F::kQuadWordBytes) {
        EXPECT_LT(unchanged, end - first) << "none of the cells changed";
        EXPECT_LT(done, end - first) << "the operation completed";
    }

    EXPECT_EQ(cut(7), written);
    EXPECT_EQ(page(), after) << "the same seed leaves the same cells";
    if (end - first > F::kQuadWordBytes) {
        cut(8);
        EXPECT_NE(page(), after) << "another seed leaves other cells";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Operations, FlashPowerCut,
    testing::Values(PowerCutCase{"page_erase_at_count", CutOperation::PageErase, CutWhen::AtOperationCount},
                    PowerCutCase{"page_erase_while_running", CutOperation::PageErase, CutWhen::WhileRunning},
                    PowerCutCase{"burst_at_count", CutOperation::Bursts, CutWhen::AtOperationCount},
                    PowerCutCase{"burst_while_running", CutOperation::Bursts, CutWhen::WhileRunning},
                    PowerCutCase{"quad_word_at_count", CutOperation::QuadWords, CutWhen::AtOperationCount}),
    [](const testing::TestParamInfo<PowerCutCase>& info) { return std::string(info.param.name); });

TEST_F(FlashControllerTest, OperationsCountErasesAndProgrammingsStarted) {
    unlock();
    EXPECT_EQ(erase_page(0, 1), 0u);
    EXPECT_EQ(program(F::kArrayBase + F::kPageSize, pattern(2 * F::kBurstBytes, 1), true), 0u);
    EXPECT_EQ(program(F::kArrayBase + F::kPageSize + 2 * F::kBurstBytes, pattern(16, 1), false), 0u);
    flash.fail_erase(3);
    EXPECT_EQ(erase_page(0, 3), F::SrWrperr);
    // One erase, two bursts and one quad-word make four; the erase refused on page 3 adds nothing.
    EXPECT_EQ(flash.operations(), 4u) << "a refused operation never starts";
}

TEST(InstructionCache, InvalidationTakesTimeAndIsCounted) {
    Machine machine;
    InstructionCache cache(machine);
    machine.bus().attach(cache, InstructionCache::kBase, InstructionCache::kSize);
    bus_write32(InstructionCache::kBase, InstructionCache::CrEn | InstructionCache::CrCacheinv);
    // The whole status is compared, so the end flag must still be clear while the invalidation
    // runs.
    EXPECT_EQ(bus_read32(InstructionCache::kBase + InstructionCache::Sr), InstructionCache::SrBusyf);
    while (bus_read32(InstructionCache::kBase + InstructionCache::Sr) & InstructionCache::SrBusyf) {
    }
    EXPECT_EQ(bus_read32(InstructionCache::kBase + InstructionCache::Sr), InstructionCache::SrBsyendf);
    // The request bit reads back as 0 afterwards without the test clearing it.
    EXPECT_EQ(bus_read32(InstructionCache::kBase) & InstructionCache::CrCacheinv, 0u);
    EXPECT_EQ(cache.invalidations(), 1u);
}

} // namespace
