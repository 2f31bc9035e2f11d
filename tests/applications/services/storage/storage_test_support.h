#pragma once
// The storage service on a fresh virtual board with a card of the test's own: the runtime, the stand-in power
// record and "StorageSrv" started as the launcher starts it, and the request exchange for commands that have
// no client call.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "applications/services/storage/storage.h"
#include "applications/services/storage/storage_internal.h"
#include "applications/services/storage/storage_message.h"
#include "platform/fat/fat.h"
#include "tests/applications/services/storage/card_standin.h"
#include "tests/support/virtual_board.h"

inline void PrintTo(FS_Error error, std::ostream* os) {
    *os << "FS_Error " << static_cast<int>(error) << " (" << filesystem_api_error_get_desc(error) << ")";
}

namespace storage_test {

// The card layout: a 256 MiB backup partition and a 64 MiB external one behind it.
constexpr uint32_t kBackupSectors = 524288;
constexpr uint32_t kExternalSectors = 131072;
constexpr uint64_t kCardBlocks = 2048 + kBackupSectors + kExternalSectors;

class StorageTest : public testing::Test {
  protected:
    void SetUp() override;

    // Runs body on the board with the runtime, the power record and (unless told otherwise) the service up on
    // a card laid out as prepare says; the run must finish.
    void run(const std::function<void()>& body);
    // Like run, for a body that must stop the system through the crash path.
    vstm32::RunResult run_fatal(const std::function<void()>& body);
    // Inside a run: starts the service thread and waits for its record.
    void start_service();

    // Sends one request as the client calls do.
    void send(StorageCommand command, SAData* data, SAReturn* answer);
    FS_Error send_path(StorageCommand command, const char* path);
    // A runtime thread with an application id, running body.
    MavoThread* start_app_thread(const char* name, const char* appid, std::function<void()> body);

    // Puts a card of that many blocks in the slot in place of the standard one.
    void use_card(uint64_t blocks);

    std::unique_ptr<SparseCard> card = std::make_unique<SparseCard>(kCardBlocks);
    std::function<void()> prepare = [this] {
        prepare_card(*card, {kBackupSectors, kExternalSectors}, {FM_EXFAT, FM_ANY});
    };
    bool power_at_start = true;
    bool service_at_start = true;
    vtest::VirtualBoard board;
    std::string log;
    Storage* storage = nullptr;

  private:
    std::list<std::function<void()>> app_bodies_;
};

std::vector<uint8_t> pattern(size_t n, uint32_t seed);

} // namespace storage_test
