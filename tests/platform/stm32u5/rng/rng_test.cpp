// The random generator: seeded words at its own pace, seed and clock errors and their recovery.
#include <gtest/gtest.h>

#include <vector>

#include "platform/stm32u5/core/bus.h"
#include "platform/stm32u5/core/machine.h"
#include "platform/stm32u5/rng/rng.h"

namespace {

using namespace vstm32;

// Polls the random generator as firmware would, waiting for the ready bit in the status register
// before taking a word from the data register. read_words builds a fresh machine and generator for
// a call, so runs can be compared by seed alone, and ends its run once it has enough words. The
// seed error test keeps its own generator, because it has to inject the fault in the middle of a
// run.
std::vector<uint32_t> read_words(uint64_t seed, int count, Rng** out = nullptr) {
    Machine machine;
    Rng rng(machine, seed);
    machine.bus().attach(rng, Rng::kBase, Rng::kSize);
    std::vector<uint32_t> words;
    machine.run(
        [&] {
            bus_write32(Rng::kBase + Rng::Cr, 1u << Rng::CrRngEn);
            while (static_cast<int>(words.size()) < count) {
                while (!(bus_read32(Rng::kBase + Rng::Sr) & 1u)) {
                }
                words.push_back(bus_read32(Rng::kBase + Rng::Dr));
            }
            Machine::instance().end_run(RunCause::Finished);
        },
        kPicosPerSecond);
    return words;
}

TEST(Rng, SameSeedSameWordsOtherSeedOtherWords) {
    auto a = read_words(7, 8);
    EXPECT_EQ(a, read_words(7, 8));
    EXPECT_NE(a, read_words(8, 8));
}

TEST(Rng, SeedErrorStopsWordsUntilReconditioned) {
    Machine machine;
    Rng rng(machine, 1);
    machine.bus().attach(rng, Rng::kBase, Rng::kSize);
    uint32_t status_during_error = 0;
    bool recovered = false;
    machine.run(
        [&] {
            bus_write32(Rng::kBase + Rng::Cr, 1u << Rng::CrRngEn);
            while (!(bus_read32(Rng::kBase + Rng::Sr) & 1u)) {
            }
            // Takes the word that is waiting, so a ready bit seen after the fault cannot be left
            // over from before it.
            bus_read32(Rng::kBase + Rng::Dr);
            rng.inject_seed_error();
            // Status is ORed over 100 reads, so a ready bit showing up in just one of them is
            // caught.
            for (int i = 0; i < 100; ++i)
                status_during_error |= bus_read32(Rng::kBase + Rng::Sr);
            // The conditioning reset is set and then released with the generator still enabled.
            // The latched SEIS flag is cleared by a write of its own.
            bus_write32(Rng::kBase + Rng::Cr, (1u << Rng::CrRngEn) | (1u << Rng::CrCondRst));
            bus_write32(Rng::kBase + Rng::Cr, 1u << Rng::CrRngEn);
            bus_write32(Rng::kBase + Rng::Sr, 0); // clear SEIS
            // Bounded, so a generator that does not recover fails the expectation below instead of
            // polling on to the run limit.
            for (int i = 0; i < 1000 && !recovered; ++i)
                recovered = bus_read32(Rng::kBase + Rng::Sr) & 1u;
            Machine::instance().end_run(RunCause::Finished);
        },
        kPicosPerSecond);
    EXPECT_EQ(status_during_error & 1u, 0u) << "no word while the seed is bad";
    EXPECT_NE(status_during_error & (1u << Rng::SrSecs), 0u);
    EXPECT_TRUE(recovered);
    EXPECT_EQ(rng.reg(Rng::Sr) & (1u << Rng::SrSeis), 0u);
}

} // namespace
