// The bootloader driver against the co-processor model: whole runs delivering images byte for byte, the
// watchdog on every silent step, the install wait and verdict, Kermit faults, and the prompts as they come.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "applications/system/updater/sl_updater/sl_updater.h"
#include "lib/runtime/memmgr/memmgr.h"
#include "platform/devices/sd_card/sd_card.h"
#include "tests/applications/system/updater/sl_updater/sl_updater_fixture.h"

namespace {

using namespace sl_updater_test;
using updater_test::pattern;
using vdev::BootloaderStep;

const char kRadioPath[] = "/ext/update/nwp.rps";
const char kFirmwarePath[] = "/ext/update/m4.rps";

// The card block that holds these 512 bytes: files on the card start on a block boundary.
std::optional<uint64_t> block_holding(const std::filesystem::path& image, std::span<const uint8_t> sector) {
    std::ifstream in(image, std::ios::binary);
    std::vector<char> chunk(1 << 20);
    for (uint64_t base = 0; in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount();
         base += chunk.size() / 512) {
        for (size_t at = 0; at + 512 <= static_cast<size_t>(in.gcount()); at += 512) {
            if (std::memcmp(chunk.data() + at, sector.data(), 512) == 0)
                return base + at / 512;
        }
    }
    return std::nullopt;
}

void record(SlUpdaterProgressPhase phase, uint8_t percent, void* context) {
    static_cast<std::vector<Progress>*>(context)->push_back({phase, percent});
}

class SlUpdaterRun : public SlUpdaterTest {
  protected:
    // One driver, one attempt per entry: (image is the radio stack, throttle).
    std::vector<SlUpdaterStatus> attempts(const std::vector<std::pair<bool, uint8_t>>& runs,
                                          uint8_t install_timeout = 30) {
        std::vector<SlUpdaterStatus> statuses;
        run_on_worker([&] {
            SlUpdater* sl = sl_updater_alloc();
            sl_updater_set_progress_callback(sl, record, &progress);
            for (const auto& [stack, throttle] : runs)
                statuses.push_back(
                    sl_updater_run(sl, stack ? kRadioPath : kFirmwarePath, stack, install_timeout, throttle));
            sl_updater_free(sl);
        });
        return statuses;
    }
    std::vector<Progress> of_phase(SlUpdaterProgressPhase phase) const {
        std::vector<Progress> out;
        for (const Progress& p : progress)
            if (p.phase == phase)
                out.push_back(p);
        return out;
    }

    std::vector<uint8_t> radio = pattern(12000, 1);   // three data packets
    std::vector<uint8_t> firmware = pattern(6011, 2); // two
    std::vector<Progress> progress;
};

TEST_F(SlUpdaterRun, BothImagesAt921600ByteForByte) {
    put(kRadioPath, radio);
    put(kFirmwarePath, firmware);
    auto statuses = attempts({{true, 0}, {false, 0}});
    EXPECT_EQ(statuses, (std::vector<SlUpdaterStatus>{SlUpdaterStatusOk, SlUpdaterStatusOk})) << log;
    const vdev::ReceivedImage* nwp = coprocessor().slot('B', '0');
    const vdev::ReceivedImage* m4 = coprocessor().slot('4', '1');
    ASSERT_NE(nwp, nullptr);
    ASSERT_NE(m4, nullptr);
    EXPECT_EQ(nwp->data, radio);
    EXPECT_EQ(m4->data, firmware);
    EXPECT_TRUE(nwp->installed);
    EXPECT_TRUE(m4->installed);
    EXPECT_EQ(nwp->rate, 921600u);
    EXPECT_EQ(coprocessor().attempt_rates(), (std::vector<uint32_t>{921600, 921600}));
    EXPECT_EQ(coprocessor().images().size(), 2u);
    // Each attempt resets into the bootloader and ends with a reset into the firmware.
    EXPECT_EQ(coprocessor().boots_into_bootloader(), 2u);
    EXPECT_EQ(coprocessor().mode(), vdev::Coprocessor::Mode::Firmware);
    EXPECT_NE(log.find("UART Baud Rate speed request sent: 4"), std::string::npos);
    EXPECT_NE(log.find("BL baud rate set to 921600"), std::string::npos);
    EXPECT_NE(log.find("Image type set to: B"), std::string::npos);
    EXPECT_NE(log.find("Image slot set to: 0"), std::string::npos);
    EXPECT_NE(log.find("Image type set to: 4"), std::string::npos);
    EXPECT_NE(log.find("Image slot set to: 1"), std::string::npos);
    EXPECT_EQ(count("Install success"), 2u);

    // Upload progress climbs to the end of each file; the install then counts up from 0.
    auto uploads = of_phase(SlUpdaterProgressPhaseUploading);
    ASSERT_FALSE(uploads.empty());
    EXPECT_EQ(uploads.back().percent, 99);
    auto installs = of_phase(SlUpdaterProgressPhaseAwaitingInstall);
    ASSERT_FALSE(installs.empty());
    EXPECT_EQ(installs.front().percent, 0);
}

TEST_F(SlUpdaterRun, UploadProgressIsThePositionOverTheSizePlusOne) {
    // Reads of MAXLX / 2 = 500 bytes of a 1000-byte image: 49 % after the first, 99 % after the second.
    coprocessor().options.maxlx = 1000;
    put(kFirmwarePath, pattern(1000, 3));
    attempts({{false, 0}});
    auto uploads = of_phase(SlUpdaterProgressPhaseUploading);
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(uploads[0].percent, 49);
    EXPECT_EQ(uploads[1].percent, 99);
}

TEST_F(SlUpdaterRun, SlowerRowsGiveSlowerLinks) {
    put(kFirmwarePath, firmware);
    auto statuses = attempts({{false, 1}, {false, 2}});
    EXPECT_EQ(statuses, (std::vector<SlUpdaterStatus>(2, SlUpdaterStatusOk))) << log;
    EXPECT_EQ(coprocessor().attempt_rates(), (std::vector<uint32_t>{460800, 230400}));
    for (const vdev::ReceivedImage& image : coprocessor().images())
        EXPECT_EQ(image.data, firmware);
}

TEST_F(SlUpdaterRun, ARateTheBootloaderCannotReachFailsByWatchdog) {
    coprocessor().options.fastest_rate = 460800;
    put(kFirmwarePath, firmware);
    EXPECT_EQ(attempts({{false, 0}}), std::vector<SlUpdaterStatus>{SlUpdaterStatusFailure});
    EXPECT_TRUE(coprocessor().images().empty());
    EXPECT_GT(count("New Leader sent: U"), 0u);
    EXPECT_NE(log.find("Watchdog expired"), std::string::npos);
}

// The heap body takes at its peak, beyond a few bytes: the gap between the free heap and its low mark is
// held meanwhile, so the low mark moves with what body takes.
size_t peak_heap_use(const std::function<void()>& body) {
    size_t gap = xPortGetFreeHeapSize() - xPortGetMinimumEverFreeHeapSize();
    void* ballast = gap > 64 ? pvPortMalloc(gap - 64) : nullptr;
    size_t low = xPortGetMinimumEverFreeHeapSize();
    body();
    size_t peak = low - xPortGetMinimumEverFreeHeapSize();
    vPortFree(ballast);
    return peak;
}

TEST_F(SlUpdaterRun, ABootloaderAnsweringEveryLeaderWithItsMenuEndsByWatchdogWithinThreeSeconds) {
    // Left at 115200 baud, it takes each leader sent at 460800 for a wrong choice and sends its menu again:
    // text never stops coming, but the reply to the leaders never comes.
    coprocessor().options.silent_at = BootloaderStep::BaudSwitch;
    put(kFirmwarePath, firmware);
    SlUpdaterStatus status = SlUpdaterStatusOk;
    size_t peak = 0;
    run_on_worker([&] {
        SlUpdater* sl = sl_updater_alloc();
        peak = peak_heap_use([&] { status = sl_updater_run(sl, kFirmwarePath, false, 30, 1); });
        sl_updater_free(sl);
    });
    EXPECT_EQ(status, SlUpdaterStatusFailure);
    EXPECT_GT(count("New Leader sent: U"), 500u);
    EXPECT_EQ(count("Watchdog expired"), 1u);
    auto switched = log_time("Baud rate auto set");
    auto expired = log_time("Watchdog expired");
    ASSERT_TRUE(switched && expired) << log;
    EXPECT_NEAR(static_cast<double>(*expired - *switched), 3000, 20);
    EXPECT_LT(peak, 2048u);
}

TEST_F(SlUpdaterRun, EverySilentStepEndsTheAttemptByWatchdog) {
    const BootloaderStep steps[] = {BootloaderStep::Greeting,   BootloaderStep::Menu,
                                    BootloaderStep::SpeedMenu,  BootloaderStep::BaudSwitch,
                                    BootloaderStep::SlotPrompt, BootloaderStep::KermitPrompt,
                                    BootloaderStep::Transfer};
    for (BootloaderStep step : steps) {
        SCOPED_TRACE(static_cast<int>(step));
        coprocessor().options = {};
        coprocessor().options.silent_at = step;
        put(kFirmwarePath, firmware);
        progress.clear();
        EXPECT_EQ(attempts({{false, 0}}), std::vector<SlUpdaterStatus>{SlUpdaterStatusFailure});
        EXPECT_EQ(count("Watchdog expired"), 1u) << log;
        EXPECT_EQ(log.find("Setting install timeout"), std::string::npos);
        EXPECT_EQ(coprocessor().mode(), vdev::Coprocessor::Mode::Firmware);
    }
}

TEST_F(SlUpdaterRun, SilentInstallFailsAfterThreeSecondsAndTheInstallTimeout) {
    struct Case {
        bool stack;
        uint8_t timeout;
    } cases[] = {{true, 30}, {false, 15}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timeout);
        coprocessor().options.silent_at = BootloaderStep::Verdict;
        put(c.stack ? kRadioPath : kFirmwarePath, firmware);
        progress.clear();
        EXPECT_EQ(attempts({{c.stack, 0}}, c.timeout), std::vector<SlUpdaterStatus>{SlUpdaterStatusFailure});
        auto uploaded = log_time("Kermit upload complete");
        auto switched = log_time("Setting install timeout to " + std::to_string(c.timeout) + " seconds");
        auto expired = log_time("Watchdog expired");
        ASSERT_TRUE(uploaded && switched && expired) << log;
        EXPECT_NEAR(static_cast<double>(*switched - *uploaded), 3000, 20);
        EXPECT_NEAR(static_cast<double>(*expired - *switched), c.timeout * 1000.0, 20);
        // The install wait reports its share of the time-out every 100 ms.
        auto installs = of_phase(SlUpdaterProgressPhaseAwaitingInstall);
        ASSERT_GT(installs.size(), 10u);
        EXPECT_GE(installs.back().percent, 99);
        for (size_t i = 1; i < installs.size(); ++i)
            EXPECT_GE(installs[i].percent, installs[i - 1].percent);
        ASSERT_FALSE(coprocessor().images().empty());
        EXPECT_EQ(coprocessor().images().back().data, firmware);
        EXPECT_FALSE(coprocessor().images().back().installed);
    }
}

TEST_F(SlUpdaterRun, UpgradationFailedFailsTheAttempt) {
    coprocessor().options.install_succeeds = false;
    put(kFirmwarePath, firmware);
    EXPECT_EQ(attempts({{false, 0}}), std::vector<SlUpdaterStatus>{SlUpdaterStatusFailure});
    EXPECT_NE(log.find("Install failed"), std::string::npos);
    EXPECT_EQ(log.find("Watchdog expired"), std::string::npos);
    EXPECT_EQ(coprocessor().images().back().data, firmware);
}

TEST_F(SlUpdaterRun, NakMidTransferIsAnsweredWithTheSamePacket) {
    // Packets 0 and 1 are the Send-Init and the header, 2 and 3 the data.
    coprocessor().options.kermit_faults.nak_packet = 3;
    put(kFirmwarePath, firmware);
    EXPECT_EQ(attempts({{false, 0}}), std::vector<SlUpdaterStatus>{SlUpdaterStatusOk}) << log;
    EXPECT_EQ(count("NAK received, retransmitting last packet"), 1u);
    EXPECT_EQ(coprocessor().slot('4', '1')->data, firmware);
}

TEST_F(SlUpdaterRun, KermitFaultsEndTheAttempt) {
    struct Case {
        const char* name;
        vdev::KermitReceiverFaults faults;
        const char* line;
    };
    vdev::KermitReceiverFaults wrong_seq, corrupt, stall;
    wrong_seq.wrong_seq_packet = 3;
    corrupt.corrupt_check_packet = 3;
    stall.stall_packet = 3;
    const Case cases[] = {{"wrong sequence", wrong_seq, "Kermit error"},
                          {"corrupted check", corrupt, "Watchdog expired"},
                          {"stall", stall, "Watchdog expired"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        coprocessor().options.kermit_faults = c.faults;
        put(kFirmwarePath, firmware);
        EXPECT_EQ(attempts({{false, 0}}), std::vector<SlUpdaterStatus>{SlUpdaterStatusFailure});
        EXPECT_NE(log.find(c.line), std::string::npos) << log;
        EXPECT_TRUE(coprocessor().images().empty());
    }
}

// The third block of the image (from byte 9022) is read from the card while the second data packet is on the
// wire; a card that cannot give it fails the transfer when the engine asks for it, and nothing is installed.
TEST_F(SlUpdaterRun, AnImageBlockThatCannotBeReadEndsTheTransferAtThatBlock) {
    put(kRadioPath, radio);
    std::optional<uint64_t> block = block_holding(card.path(), std::span(radio).subspan(9216, 512));
    ASSERT_TRUE(block);
    board.card()->faults.read_error_block = *block;
    EXPECT_EQ(attempts({{true, 0}}), std::vector<SlUpdaterStatus>{SlUpdaterStatusFailure});
    EXPECT_NE(log.find("File read error"), std::string::npos) << log;
    EXPECT_NE(log.find("Kermit error"), std::string::npos) << log;
    EXPECT_TRUE(coprocessor().images().empty());
    // Only the two blocks before it were handed to the engine: 4511 and 9022 of 12001 bytes.
    auto uploads = of_phase(SlUpdaterProgressPhaseUploading);
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(uploads[0].percent, 37);
    EXPECT_EQ(uploads[1].percent, 75);
}

TEST_F(SlUpdaterRun, PromptSplitOverTwoChunksIsStillMatched) {
    // The greeting stops for a second in the middle of "Enter 'U'"; the text received so far is kept.
    coprocessor().options.greeting_pause = 1000 * vstm32::kPicosPerMilli;
    put(kFirmwarePath, firmware);
    EXPECT_EQ(attempts({{false, 0}}), std::vector<SlUpdaterStatus>{SlUpdaterStatusOk}) << log;
    auto greeted = log_time("Leader sent: U");
    ASSERT_TRUE(greeted);
    EXPECT_GE(*greeted, 1000u);
}

TEST_F(SlUpdaterRun, MissingImageIsReportedWithoutTouchingTheCoprocessor) {
    EXPECT_EQ(attempts({{true, 0}}), std::vector<SlUpdaterStatus>{SlUpdaterStatusFileNotFound});
    EXPECT_NE(log.find("Failed to open firmware file"), std::string::npos);
    EXPECT_EQ(coprocessor().boots_into_bootloader(), 0u);
}

} // namespace
