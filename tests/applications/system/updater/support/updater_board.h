#pragma once
// The updater's code on a fresh virtual board with a card image of the test's own: the runtime, the board's
// SD host, the record "power" without the power service and the storage service, as start-up
// leaves them. The card is prepared and inspected on the host with the card image library, between runs.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "applications/services/storage/storage.h"
#include "tests/support/host_files.h"
#include "tests/support/test_card.h"
#include "tests/support/virtual_board.h"
#include "tools/card_image/card_image.h"

namespace updater_test {

class UpdaterBoardTest : public testing::Test {
  protected:
    void SetUp() override;

    // Host side, between runs. Paths begin with "/ext".
    void put(const std::string& path, std::span<const uint8_t> data);
    void put(const std::string& path, const std::string& text);
    void remove(const std::string& path);
    std::optional<std::vector<uint8_t>> get(const std::string& path);
    std::optional<std::string> get_text(const std::string& path);

    // Runs body on a kernel task with storage up on the card (the record "storage" open in `storage`); the
    // log of the run is captured at debug level. A later run starts after a reset of the board: memory and
    // peripherals cleared, flash and card kept.
    vstm32::RunResult run(const std::function<void()>& body, double seconds = 600);

    vtest::TestCard card{vcard::CardImage::minimum_size_mib() + 16};
    vtest::VirtualBoard board;
    std::string log;
    Storage* storage = nullptr;

  private:
    bool used_ = false;
};

// Reads a DfuSe file of one target with these images, as the firmware stages expect it.
struct FlashImage {
    uint32_t address;
    std::vector<uint8_t> data;
};
std::vector<uint8_t> dfu_file(const std::vector<FlashImage>& images, uint16_t device = 0xFFFF);

// A plain ustar archive: names ending in "/" are folders, the rest files with their text.
std::vector<uint8_t> tar_file(const std::vector<std::pair<std::string, std::string>>& entries);

using vtest::pattern;
uint32_t crc32_of(std::span<const uint8_t> data);
std::span<const uint8_t> bytes(const std::string& text);

} // namespace updater_test
