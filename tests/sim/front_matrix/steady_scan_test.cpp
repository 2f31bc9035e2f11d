// The row scan run without its events once it repeats must be indistinguishable from the scan simulated beat
// by beat: the same run is made both ways and what the firmware and a viewer can see is compared at moments
// spread over every phase of a row step, each of them after the scan had time to settle again.
#include <gtest/gtest.h>

#include "platform/stm32u5/core/bus.h"
#include "platform/stm32u5/regs/gpdma.h"
#include "platform/stm32u5/regs/octospi.h"
#include "platform/stm32u5/regs/spi.h"
#include "platform/stm32u5/regs/tim.h"
#include "tests/platform/devices/led_matrix/led_stream.h"
#include "tests/sim/front_matrix/front_matrix_rig.h"

namespace {

using namespace vstm32;
using namespace front_matrix_rig;

constexpr unsigned kScanChannel = 10;
constexpr uint32_t kScanTable = Machine::kSramBase + 0x20000;
// Longer than the wait for a frame's start and the three frames the scan is recorded for (twice over after
// the rows were off for a while), and not a whole number of row steps, so that successive looks fall at
// different phases.
constexpr Picoseconds kSettle = 3 * kPicosPerMilli + 1'234'567;

// Everything a look can tell, in the order it is taken.
struct Look {
    Picoseconds time;
    bool steady; // the scan ran without its events until the look
    std::vector<uint64_t> values;
    vdev::LedPicture picture;
};

enum class Probe { Registers, Picture, TableWrite, Vsync, Frame };

uint64_t read_reg(uint32_t address) {
    return bus_read32(address);
}

Look look(Rig& rig, Probe probe) {
    vsim::FrontMatrix& front = *rig.front;
    Look seen{Machine::instance().clock().now(), front.steady_scan().steady(), {}, {}};
    if (probe == Probe::Picture) {
        seen.picture = front.matrix().picture();
        return seen;
    }
    if (probe == Probe::TableWrite) {
        // The firmware switching the rows off and on again with plain stores, as the scan runs.
        uint8_t* table = reinterpret_cast<uint8_t*>(uintptr_t{kScanTable});
        table[3] ^= 0x20;
        wait(300 * kPicosPerMicro);
        seen.picture = front.matrix().picture();
        table[3] ^= 0x20;
        return seen;
    }
    if (probe == Probe::Vsync) {
        // A vsync straight from the port restarts the chips' scan lines under the running scan.
        bus_write8(regs::octospi::kBase + regs::octospi::kDr, led_stream::kVsync);
        wait(300 * kPicosPerMicro);
        seen.values.push_back(front.matrix().chain().scan_line());
        seen.picture = front.matrix().picture();
        return seen;
    }
    if (probe == Probe::Frame) {
        unsigned loads = driver().loads_done;
        send_synchronised(led_stream::frame_stream(led_stream::test_frame(), led_stream::linear));
        while (driver().loads_done == loads)
            wait(100 * kPicosPerMicro);
        seen.picture = front.matrix().picture();
    }
    namespace t = regs::tim;
    namespace g = regs::gpdma;
    for (uint32_t address :
         {t::kTim5Base + t::kCnt, t::kTim5Base + t::kSr, t::kTim8Base + t::kCnt, t::kTim8Base + t::kSr,
          t::kTim8Base + t::kCr1, regs::spi::kSpi2Base + regs::spi::kSr, g::channel(kScanChannel, g::kBr1),
          g::channel(kScanChannel, g::kSar), g::channel(kScanChannel, g::kSr)})
        seen.values.push_back(read_reg(address));
    seen.values.push_back(front.tim5().update_events());
    seen.values.push_back(front.tim8().update_events());
    seen.values.push_back(rig.spi2.frames_sent);
    seen.values.push_back(rig.dma.bytes_moved(kScanChannel));
    seen.values.push_back(rig.dma.blocks_done(kScanChannel));
    seen.values.push_back(front.matrix().row_outputs());
    seen.values.push_back(front.matrix().chain().scan_line());
    seen.picture = front.matrix().picture();
    return seen;
}

struct Outcome {
    std::vector<Look> looks;
    std::vector<std::string> misuse;
};

Outcome run_scan(bool steady, Probe probe) {
    Outcome outcome;
    Rig rig;
    rig.front->steady_scan().set_enabled(steady);
    RunResult result = rig.run([&] {
        rig.start_up();
        send_synchronised(led_stream::frame_stream(led_stream::test_frame(), led_stream::linear));
        while (driver().loads_done < 1)
            wait(100 * kPicosPerMicro);
        for (unsigned i = 0; i < 40; ++i) {
            wait(kSettle + i * 3'125'000);
            outcome.looks.push_back(look(rig, probe));
        }
    });
    EXPECT_EQ(result.end, RunEnd::Finished) << result.detail;
    outcome.misuse = rig.misuse;
    return outcome;
}

class SteadyScanTest : public ::testing::TestWithParam<Probe> {};

TEST_P(SteadyScanTest, LooksTheSameAsTheScanSimulatedBeatByBeat) {
    Outcome exact = run_scan(false, GetParam());
    Outcome steady = run_scan(true, GetParam());
    ASSERT_EQ(exact.looks.size(), steady.looks.size());
    for (size_t i = 0; i < exact.looks.size(); ++i) {
        EXPECT_FALSE(exact.looks[i].steady);
        EXPECT_TRUE(steady.looks[i].steady) << "look " << i << ": the scan settles again after each look";
        EXPECT_EQ(exact.looks[i].time, steady.looks[i].time) << "look " << i;
        EXPECT_EQ(exact.looks[i].values, steady.looks[i].values) << "look " << i;
        EXPECT_TRUE(exact.looks[i].picture.pixels == steady.looks[i].picture.pixels) << "look " << i;
    }
    EXPECT_EQ(exact.misuse, steady.misuse);
}

std::string probe_name(const ::testing::TestParamInfo<Probe>& info) {
    static const char* const kNames[] = {"Registers", "Picture", "TableWrite", "Vsync", "Frame"};
    return kNames[static_cast<unsigned>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Looks, SteadyScanTest,
                         ::testing::Values(Probe::Registers, Probe::Picture, Probe::TableWrite, Probe::Vsync,
                                           Probe::Frame),
                         probe_name);

} // namespace
