#pragma once
// Test bodies of the toolbox on a thread of the booted image, with a card in the slot: the image starts as on
// the device (StorageSrv mounts "/bkp" and "/ext", the power service and the updater come up), then the body
// runs beside the services. Between runs the test prepares and reads the card image on the host through the
// card tool's FAT layer.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "applications/services/storage/storage.h"
#include "tests/support/test_card.h"
#include "tests/support/virtual_board.h"

namespace toolbox_test {

using Bytes = std::vector<uint8_t>;

// A block of the system heap, where the card's DMA reaches (host memory it does not). On the image's
// threads only.
class DeviceBuffer {
  public:
    explicit DeviceBuffer(size_t size);
    DeviceBuffer(std::span<const uint8_t> bytes);
    explicit DeviceBuffer(const std::string& text);
    ~DeviceBuffer();
    DeviceBuffer(const DeviceBuffer&) = delete;
    DeviceBuffer& operator=(const DeviceBuffer&) = delete;
    uint8_t* data() { return data_; }
    size_t size() const { return size_; }
    std::string text(size_t count) const { return std::string(reinterpret_cast<const char*>(data_), count); }

  private:
    uint8_t* data_;
    size_t size_;
};

class CardTest : public ::testing::Test {
  protected:
    // Host side, between runs: card paths "/ext/..." and "/bkp/...".
    void put(const std::string& path, std::span<const uint8_t> data);
    void put(const std::string& path, const std::string& text);
    Bytes get(const std::string& path);
    std::string get_text(const std::string& path);
    bool exists(const std::string& path);
    bool is_dir(const std::string& path);
    // Every path below (not at) folder, sorted.
    std::vector<std::string> list(const std::string& folder);
    // An empty card in place of the one there.
    void reset_card();
    const std::filesystem::path& scratch() const { return card_.folder(); }

    // Runs body on a thread of a freshly booted image; fails the test unless body returns.
    void run(const std::function<void()>& body);
    // Runs body and expects it to stop the system through the crash path; the run's end, for where.
    vstm32::RunResult expect_fatal(const std::function<void()>& body);
    // The next runs boot with the slot empty.
    void leave_slot_empty() { card_in_slot_ = false; }
    // The next runs end at the first access the models do not know or misuse of a device's protocol.
    void be_strict() { strict_ = true; }
    // Inside a run: the storage record, and the board with its models.
    Storage* storage() { return storage_; }
    vtest::VirtualBoard& board() { return *board_; }
    // The log lines the image printed while the body ran (trace level), without tick and colour:
    // "[E][Tag] message".
    std::string log() const;
    bool logged(const std::string& line) const { return log().find(line) != std::string::npos; }

  private:
    vstm32::RunResult boot(const std::function<void()>& body, bool* returned);
    static int32_t test_thread(void* self);

    vtest::TestCard card_{321}; // 64 MiB for "/ext" behind the 256 MiB backup volume
    std::function<void()> body_;
    bool* returned_ = nullptr;
    bool updater_done_ = false;
    bool card_in_slot_ = true;
    bool strict_ = false;
    Storage* storage_ = nullptr;
    vtest::VirtualBoard* board_ = nullptr;
    std::string raw_log_;
};

} // namespace toolbox_test
