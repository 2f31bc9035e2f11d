/*
 * Each file call of the fixture goes to one card object, inserted into the board once in SetUp, so
 * files put there before a run are what the board's storage service finds. A run brings up the
 * runtime and its services in a fixed order and then calls the test's body. The builders below
 * need no board: they turn images or text into bytes in memory, which a test can then put on the
 * card.
 */
#include "tests/applications/system/updater/support/updater_board.h"

#include <unistd.h>

#include <zlib.h>

#include <sstream>

#include "lib/runtime/record/record.h"
#include "lib/runtime/thread/thread.h"
#include "platform/devices/sd_card/card_image.h"
#include "platform/devices/sd_card/sd_card.h"
#include "targets/board/rtc/rtc.h"
#include "targets/board/sdmmc/sdmmc.h"
#include "tests/lib/runtime/thread/thread_test_support.h"
#include "tests/support/power_standin.h"
#include "tests/support/service_start.h"
#include "tools/vantrel_pack/dfuse_writer.h"
#include "tools/vantrel_pack/ustar_writer.h"

namespace updater_test {

void UpdaterBoardTest::SetUp() {
    card.insert_into(board);
}

void UpdaterBoardTest::put(const std::string& path, std::span<const uint8_t> data) {
    card.put(path, data);
}

void UpdaterBoardTest::put(const std::string& path, const std::string& text) {
    put(path, bytes(text));
}

void UpdaterBoardTest::remove(const std::string& path) {
    card.remove(path);
}

std::optional<std::vector<uint8_t>> UpdaterBoardTest::get(const std::string& path) {
    return card.read(path);
}

std::optional<std::string> UpdaterBoardTest::get_text(const std::string& path) {
    // A missing file gives nullopt, an empty one an empty string.
    auto data = get(path);
    if (!data)
        return std::nullopt;
    return std::string(data->begin(), data->end());
}

vstm32::RunResult UpdaterBoardTest::run(const std::function<void()>& body, double seconds) {
    // The flag is set before the run starts, so a run cut short by a crash or reset still makes
    // the next one begin with a board reset.
    if (used_)
        board.reset_for_reboot();
    used_ = true;
    log.clear();
    return board.run_kernel_test(
        [&] {
            thread_test::start_runtime(log);
            mavo_log_set_level(MavoLogLevelDebug);
            // Records must exist before "power" is published, and the SD host and "power" are
            // ready before the storage service starts. The body comes last, so it can use
            // `storage` at once.
            mavo_record_init();
            mavo_hal_rtc_init_early();
            mavo_hal_rtc_init();
            mavo_hal_sdmmc_init(true);
            vtest::power_standin_publish();
            vtest::start_service("StorageSrv");
            storage = static_cast<Storage*>(mavo_record_open(RECORD_STORAGE));
            body();
        },
        seconds);
}

std::vector<uint8_t> dfu_file(const std::vector<FlashImage>& images, uint16_t device) {
    std::vector<vpack::DfuImage> elements;
    for (const FlashImage& image : images)
        elements.push_back({"test", image.address, image.data});
    vpack::DfuIdentity identity;
    identity.device = device;
    return vpack::build_dfuse_file(elements, identity);
}

std::vector<uint8_t> tar_file(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::ostringstream out;
    vpack::UstarWriter writer(out, 1700000000);
    for (const auto& [name, text] : entries) {
        // The empty check guards back(), which is undefined on an empty string. "demo/" goes to
        // add_directory as "demo".
        if (!name.empty() && name.back() == '/')
            writer.add_directory(name.substr(0, name.size() - 1));
        else
            writer.add_file(name, bytes(text));
    }
    writer.finish();
    std::string archive = out.str();
    return std::vector<uint8_t>(archive.begin(), archive.end());
}

uint32_t crc32_of(std::span<const uint8_t> data) {
    return static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size())));
}

std::span<const uint8_t> bytes(const std::string& text) {
    // The span owns nothing: a temporary string passed here lives only to the end of the calling
    // expression.
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

} // namespace updater_test
