// Reboot modes and power-off on the whole board: which ones tell the storage service to close its volumes
// first, what the co-processor's reset lines do, and how the run ends (reset, jump to the built-in
// bootloader, power cut by the charger's ship FET, or the service going on).
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "lib/runtime/thread/kernel_services.h"
#include "platform/devices/charger/charger.h"
#include "platform/stm32u5/gpio/pin_nets.h"
#include "sim/board/crash_location.h"
#include "tests/applications/services/power/power_service/power_board.h"
#include "tests/support/crash_site.h"

namespace power_test {
namespace {

using vstm32::RunCause;

constexpr vstm32::PinId kCoprocessorReset{0, 4};      // PA4, active low
constexpr vstm32::PinId kCoprocessorBootSelect{2, 7}; // PC7, low at reset: its bootloader

enum class Coprocessor { Untouched, Firmware, Bootloader };

struct RebootCase {
    const char* name;
    std::optional<PowerRebootMode> mode; // none: power off
    RunCause cause;
    const char* detail; // where the cause alone does not say it all
    bool shutdown_first;
    Coprocessor coprocessor;
};

void PrintTo(const RebootCase& c, std::ostream* out) {
    *out << c.name;
}

class PowerRebootTest : public PowerBoardTest, public testing::WithParamInterface<RebootCase> {};

TEST_P(PowerRebootTest, Mode) {
    const RebootCase& c = GetParam();
    // What the co-processor saw when its reset went low, and whether the volumes were closed by then.
    std::optional<Coprocessor> reset_into;
    bool closed_before_coprocessor_reset = false;
    board.pins().listen(kCoprocessorReset, [&](bool level) {
        if (level || reset_into)
            return;
        reset_into =
            board.pins().level(kCoprocessorBootSelect) ? Coprocessor::Firmware : Coprocessor::Bootloader;
        closed_before_coprocessor_reset = log.find("Storage shutdown done") != std::string::npos;
    });
    auto result = run([&] {
        record_events();
        mavo_delay_ms(1500);
        if (c.mode)
            power_reboot(power, *c.mode);
        else
            power_off(power);
        mavo_delay_ms(1000); // the modes that leave the program end the run before this
    });
    EXPECT_EQ(result.cause, c.cause) << result.detail << "\n" << log;
    if (c.detail) {
        EXPECT_EQ(result.detail, c.detail);
    }
    std::vector<int> types = event_types();
    EXPECT_EQ(std::count(types.begin(), types.end(), PowerEventShutdown), c.shutdown_first ? 1 : 0);
    EXPECT_EQ(log.find("Storage shutdown done") != std::string::npos, c.shutdown_first) << log;
    EXPECT_EQ(reset_into.value_or(Coprocessor::Untouched), c.coprocessor);
    if (reset_into) {
        EXPECT_EQ(closed_before_coprocessor_reset, c.shutdown_first);
    }
    EXPECT_FALSE(vsim::crash_location(result)) << log;
}

INSTANTIATE_TEST_SUITE_P(Modes, PowerRebootTest,
                         testing::Values(RebootCase{"hardware", PowerRebootHardware, RunCause::PowerCycle,
                                                    nullptr, true, Coprocessor::Untouched},
                                         RebootCase{"normal", PowerRebootNormal, RunCause::ResetRequest,
                                                    nullptr, true, Coprocessor::Firmware},
                                         RebootCase{"normal_u5", PowerRebootNormalU5, RunCause::ResetRequest,
                                                    nullptr, true, Coprocessor::Untouched},
                                         RebootCase{"normal_917", PowerRebootNormal917, RunCause::Finished,
                                                    nullptr, false, Coprocessor::Firmware},
                                         RebootCase{"dfu_u5", PowerRebootDfuU5, RunCause::Jump,
                                                    "to 0x0bf90000", true, Coprocessor::Untouched},
                                         RebootCase{"dfu_917", PowerRebootDfu917, RunCause::Finished, nullptr,
                                                    true, Coprocessor::Bootloader},
                                         RebootCase{"power_off", std::nullopt, RunCause::PowerCut,
                                                    "charger: ship mode", true, Coprocessor::Untouched}),
                         [](const auto& info) { return std::string(info.param.name); });

using PowerRebootFailureTest = PowerBoardTest;

TEST_F(PowerRebootFailureTest, AHardwareResetThatDoesNotTakeTheBoardDownIsFatal) {
    board.charger().on_power_action = [](vdev::PowerAction, const std::string&) {};
    vstm32::Picoseconds asked = 0;
    auto result = run([&] {
        mavo_delay_ms(1500);
        asked = board.now();
        power_reboot(power, PowerRebootHardware);
        mavo_delay_ms(1000);
    });
    EXPECT_TRUE(vtest::crashed_at(result, "applications/services/power/power_service/power_reboot.cpp",
                                  "mavo_crash(\"Should never happen\")"));
    EXPECT_NE(log.find("Should never happen"), std::string::npos) << log;
    EXPECT_GE(board.now() - asked, 100 * vstm32::kPicosPerMilli);
}

} // namespace
} // namespace power_test
