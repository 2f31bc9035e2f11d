// The board's start-up on the virtual board: every sub-system that starts after the log has an output
// reports "Init OK" in the start-up order, and the clock tree ends at 160 MHz from PLL1.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "lib/runtime/thread/kernel_services.h"
#include "platform/kernel/kernel.h"
#include "platform/stm32u5/flash/flash_controller.h"
#include "platform/stm32u5/gpio/pin_nets.h"
#include "platform/stm32u5/icache/icache.h"
#include "platform/stm32u5/pwr/pwr.h"
#include "platform/stm32u5/rcc/rcc.h"
#include "platform/stm32u5/sai/sai.h"
#include "targets/board/clock/clock.h"
#include "targets/board/cortex/cortex.h"
#include "tests/support/virtual_board.h"

namespace {

using vstm32::FlashController;

std::vector<std::string> init_ok_tags(const std::string& log) {
    std::vector<std::string> tags;
    const std::string ok = "] \x1b[0mInit OK\r\n";
    for (size_t at = log.find(ok); at != std::string::npos; at = log.find(ok, at + 1)) {
        size_t open = log.rfind('[', at);
        tags.push_back(log.substr(open + 1, at - open - 1));
    }
    return tags;
}

class BoardInitTest : public ::testing::Test {
  protected:
    BoardInitTest() {
        // The option bytes as the first boot leaves them (the PA15 pull-up fix resets the chip once).
        board.flash().set_option_bytes(FlashController::kFactoryOptionBytes &
                                       ~FlashController::kOptrPa15Pupen);
    }
    vtest::VirtualBoard board;
};

TEST_F(BoardInitTest, EverySubsystemReportsInitOkInOrder) {
    auto result = board.boot_for(1);
    EXPECT_EQ(result.end, vstm32::RunEnd::TimeLimit) << result.detail;
    EXPECT_EQ(init_ok_tags(board.log()),
              (std::vector<std::string>{"MavoHalNvm", "MavoHalSDMMC", "MavoHalRandom", "MavoHalRtc",
                                        "MavoHalInterrupt", "MavoHalSpi", "MavoHalI2c", "MavoHalUsb",
                                        "MavoHalSAI"}))
        << board.log();
    EXPECT_LT(board.log().find("Init OK"), board.log().find("Startup complete"));
}

// The first step enables the instruction cache; the LSE's clock-security system watches the crystal once the
// RTC has started it.
TEST_F(BoardInitTest, TheInstructionCacheIsOnAndTheLseIsWatched) {
    board.boot_for(0.1);
    EXPECT_TRUE(board.icache().reg(vstm32::InstructionCache::Cr) & vstm32::InstructionCache::CrEn);
    EXPECT_TRUE(board.rcc().reg(vstm32::Rcc::Bdcr) & (1u << 5)) << "LSECSSON";
    EXPECT_TRUE(board.machine().nvic().is_enabled(vstm32::Rcc::kLsecssIrq));
}

TEST_F(BoardInitTest, SystemClockRunsFromPll1WithTheBooster) {
    board.boot_for(0.1);
    EXPECT_EQ(board.rcc().reg(vstm32::Rcc::Cfgr1) & 0xCu, 0xCu) << "SWS: PLL1";
    EXPECT_TRUE(board.pwr().reg(vstm32::Pwr::Vosr) & (1u << vstm32::Pwr::VosrBoostReady));
    EXPECT_EQ(board.flash().reg(FlashController::Acr) & 0xFu, 4u) << "four wait states";
}

TEST_F(BoardInitTest, TheAmplifierStaysOffAndTheSaiIsSetForFortyFourKilohertz) {
    board.boot_for(0.1);
    EXPECT_FALSE(board.pins().level({7, 3})) << "PH3";
    EXPECT_EQ(board.pins().chip_drive({7, 3}), vstm32::Drive::Low);
    EXPECT_NE(board.log().find("[MavoHalSAI] \x1b[0mmckdiv: 2, real_freq: 44084\r\n"), std::string::npos)
        << board.log();
    EXPECT_NE(board.log().find("[MavoHalSAI] \x1b[0merror: -0.04%\r\n"), std::string::npos);
    EXPECT_FALSE(board.sai1().enabled(0)) << "set up, never started";
}

// The kernel starts at the 4 MHz reset clock and the Init thread switches to 160 MHz: the tick counts
// milliseconds of device time throughout.
TEST_F(BoardInitTest, TheKernelTickLastsOneMillisecondAcrossTheClockSetUp) {
    vstm32::Picoseconds switched = 0;
    board.rcc().on_rates_changed.push_back([&] {
        if (!switched && board.machine().core_hz() == 160'000'000)
            switched = board.now();
    });
    struct Sample {
        vstm32::Picoseconds at;
        uint32_t tick;
    };
    std::vector<Sample> samples;
    constexpr vstm32::Picoseconds kStep = vstm32::kPicosPerMilli / 4; // off the tick boundaries
    std::function<void()> sample = [&] {
        if (kernel_scheduler_started())
            samples.push_back({board.now(), kernel_get_tick_count()});
        board.machine().clock().schedule_in(kStep, sample);
    };
    board.machine().clock().schedule_in(kStep + 1, sample);
    board.boot_for(0.05);
    ASSERT_GT(switched, 0u);
    ASSERT_GE(samples.size(), 2u);
    ASSERT_LT(samples.front().at, switched + vstm32::kPicosPerMilli) << "the switch falls in the first tick";
    for (const Sample& s : samples) {
        SCOPED_TRACE(testing::Message() << "at " << s.at / 1000 << " ns, switch at " << switched / 1000);
        double elapsed_ms = double(s.at - samples.front().at) / double(vstm32::kPicosPerMilli);
        EXPECT_NEAR(double(s.tick - samples.front().tick), elapsed_ms, 1.5);
    }
}

// Before the clock set-up the core runs at 4 MHz: a microsecond delay counts 4 cycles a microsecond there
// and 160 after the switch.
TEST_F(BoardInitTest, MicrosecondDelaysTakeTheirTimeAtTheResetClockAndAfterTheSwitch) {
    vstm32::Picoseconds at_reset_clock = 0, at_full_clock = 0;
    auto timed = [](auto&& body) {
        vstm32::Picoseconds start = vstm32::Machine::instance().clock().now();
        body();
        return vstm32::Machine::instance().clock().now() - start;
    };
    auto result = board.machine().run(
        [&] {
            mavo_hal_cortex_init_early();
            mavo_hal_clock_init_early();
            at_reset_clock = timed([] { mavo_delay_us(1000); });
            mavo_hal_clock_init();
            at_full_clock = timed([] { mavo_delay_us(1000); });
            vstm32::Machine::instance().end_run(vstm32::RunCause::Finished);
        },
        vstm32::kPicosPerSecond);
    ASSERT_EQ(result.end, vstm32::RunEnd::Finished) << result.detail;
    for (vstm32::Picoseconds took : {at_reset_clock, at_full_clock}) {
        EXPECT_GE(took, vstm32::kPicosPerMilli);
        EXPECT_LT(took, vstm32::kPicosPerMilli + 10 * vstm32::kPicosPerMicro);
    }
}

} // namespace
