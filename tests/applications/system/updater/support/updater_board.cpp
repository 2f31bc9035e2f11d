#include "tests/applications/system/updater/support/updater_board.h"

#include <zlib.h>

#include <sstream>

#include "applications/services/storage/storage_power.h"
#include "lib/runtime/record/record.h"
#include "lib/runtime/thread/thread.h"
#include "platform/devices/sd_card/card_image.h"
#include "platform/devices/sd_card/sd_card.h"
#include "targets/board/rtc/rtc.h"
#include "targets/board/sdmmc/sdmmc.h"
#include "tests/lib/runtime/thread/thread_test_support.h"
#include "tools/card_image/card_image.h"
#include "tools/vantrel_pack/dfuse_writer.h"
#include "tools/vantrel_pack/ustar_writer.h"

// The power service's record as the storage service sees it: only its event hub.
struct Power {
    MavoPubSub* event_pubsub;
};

MavoPubSub* power_get_pubsub(Power* power) {
    return power->event_pubsub;
}

namespace updater_test {
namespace {

Power g_power;

} // namespace

void UpdaterBoardTest::SetUp() {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name)
        if (c == '/')
            c = '_';
    card_path = std::filesystem::path(testing::TempDir()) / (name + ".img");
    vcard::CardImage::create(card_path, vcard::CardImage::minimum_size_mib() + 16);
    board.insert_card(std::make_unique<vdev::CardImageFile>(card_path), vdev::CardKind::SdHighCapacity);
}

void UpdaterBoardTest::TearDown() {
    std::filesystem::remove(card_path);
}

void UpdaterBoardTest::put(const std::string& path, std::span<const uint8_t> data) {
    vcard::CardImage(card_path).write(path, data, true);
}

void UpdaterBoardTest::put(const std::string& path, const std::string& text) {
    put(path, bytes(text));
}

void UpdaterBoardTest::remove(const std::string& path) {
    vcard::CardImage(card_path).remove(path, true);
}

std::optional<std::vector<uint8_t>> UpdaterBoardTest::get(const std::string& path) {
    try {
        return vcard::CardImage(card_path).read(path);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<std::string> UpdaterBoardTest::get_text(const std::string& path) {
    auto data = get(path);
    if (!data)
        return std::nullopt;
    return std::string(data->begin(), data->end());
}

vstm32::RunResult UpdaterBoardTest::run(const std::function<void()>& body, double seconds) {
    if (used_)
        board.reset_for_reboot();
    used_ = true;
    log.clear();
    return board.run_kernel_test(
        [&] {
            thread_test::start_runtime(log);
            mavo_log_set_level(MavoLogLevelDebug);
            mavo_record_init();
            mavo_hal_rtc_init_early();
            mavo_hal_rtc_init();
            mavo_hal_sdmmc_init(true);
            g_power.event_pubsub = mavo_pubsub_alloc();
            mavo_record_create(RECORD_POWER, &g_power);
            MavoThread* thread = mavo_thread_alloc_service("StorageSrv", 8192, storage_srv, nullptr);
            mavo_thread_set_appid(thread, "storage");
            mavo_thread_start(thread);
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
        if (!name.empty() && name.back() == '/')
            writer.add_directory(name.substr(0, name.size() - 1));
        else
            writer.add_file(name, bytes(text));
    }
    writer.finish();
    std::string archive = out.str();
    return std::vector<uint8_t>(archive.begin(), archive.end());
}

std::vector<uint8_t> pattern(size_t size, uint32_t seed) {
    std::vector<uint8_t> data(size);
    uint32_t x = seed * 2654435761u + 1;
    for (uint8_t& byte : data) {
        x = x * 1103515245u + 12345u;
        byte = static_cast<uint8_t>(x >> 16);
    }
    return data;
}

uint32_t crc32_of(std::span<const uint8_t> data) {
    return static_cast<uint32_t>(crc32(0, data.data(), static_cast<uInt>(data.size())));
}

std::span<const uint8_t> bytes(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

} // namespace updater_test
