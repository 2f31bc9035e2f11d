#include "tests/applications/services/storage/storage_test_support.h"

#include <memory>
#include <random>

#include "lib/runtime/record/record.h"
#include "lib/runtime/thread/thread.h"
#include "platform/fat/fat.h"
#include "tests/lib/runtime/thread/thread_test_support.h"

namespace storage_test {
namespace {

uint8_t prep_status(void*, uint8_t) {
    return 0;
}

DRESULT prep_read(void* ctx, uint8_t, uint8_t* buffer, uint32_t sector, uint32_t count) {
    auto* card = static_cast<SparseCard*>(ctx);
    for (uint32_t i = 0; i < count; i++) {
        card->read(sector + i, std::span<uint8_t>(buffer + 512 * i, 512));
    }
    return RES_OK;
}

DRESULT prep_write(void* ctx, uint8_t, const uint8_t* buffer, uint32_t sector, uint32_t count) {
    auto* card = static_cast<SparseCard*>(ctx);
    for (uint32_t i = 0; i < count; i++) {
        card->write(sector + i, std::span<const uint8_t>(buffer + 512 * i, 512));
    }
    return RES_OK;
}

DRESULT prep_ioctl(void* ctx, uint8_t, uint8_t command, void* buffer) {
    switch (command) {
    case GET_SECTOR_COUNT:
        *static_cast<uint32_t*>(buffer) = static_cast<uint32_t>(static_cast<SparseCard*>(ctx)->block_count());
        return RES_OK;
    case GET_SECTOR_SIZE:
        *static_cast<uint16_t*>(buffer) = 512;
        return RES_OK;
    case GET_BLOCK_SIZE:
        *static_cast<uint32_t*>(buffer) = 1;
        return RES_OK;
    default:
        return RES_OK;
    }
}

const FatDiskOps kPrepOps = {prep_status, prep_status, prep_read, prep_write, prep_ioctl, nullptr};

int32_t function_thread_body(void* context) {
    (*static_cast<std::function<void()>*>(context))();
    return 0;
}

} // namespace

void prepare_card(SparseCard& card, const std::vector<uint32_t>& partitions,
                  const std::vector<uint8_t>& formats) {
    fat_disk_register(&kPrepOps, &card);
    FatPartitionTable table{};
    for (size_t i = 0; i < partitions.size(); i++) {
        table.sectors[i] = partitions[i];
    }
    uint8_t work[512];
    ASSERT_EQ(f_fdisk(0, &table, work, sizeof(work)), FR_OK);
    const char* volumes[] = {"0:", "1:"};
    for (size_t i = 0; i < formats.size() && i < 2; i++) {
        if (formats[i] != 0) {
            FatMkfsParams params{formats[i], 0, 0};
            ASSERT_EQ(f_mkfs(volumes[i], &params, work, sizeof(work)), FR_OK);
        }
    }
    fat_disk_register(nullptr, nullptr);
}

void StorageTest::SetUp() {
    sd_host() = SdHostStandIn{};
    sd_host().card = card.get();
    g_rtc_seconds = 1000;
}

void StorageTest::use_card(uint64_t blocks) {
    card = std::make_unique<SparseCard>(blocks);
    sd_host().card = card.get();
}

void StorageTest::run(const std::function<void()>& body) {
    auto result = board.run_kernel_test(
        [&] {
            thread_test::start_runtime(log);
            mavo_record_init();
            if (prepare) {
                prepare();
            }
            if (power_at_start) {
                publish_power_record();
            }
            if (service_at_start) {
                start_service();
            }
            body();
        },
        600);
    EXPECT_EQ(result.end, vstm32::RunEnd::Finished) << result.detail << "\n" << log;
}

void StorageTest::run_fatal(const std::function<void()>& body) {
    bool returned = false;
    auto result = board.run_kernel_test(
        [&] {
            thread_test::start_runtime(log);
            mavo_record_init();
            prepare();
            publish_power_record();
            start_service();
            body();
            returned = true;
        },
        600);
    EXPECT_FALSE(returned);
    EXPECT_TRUE(result.end == vstm32::RunEnd::Reset || result.end == vstm32::RunEnd::Halted)
        << vstm32::run_end_name(result.end) << ": " << result.detail << "\n"
        << log;
}

void StorageTest::start_service() {
    MavoThread* thread = mavo_thread_alloc_service("StorageSrv", 8192, storage_srv, nullptr);
    mavo_thread_set_appid(thread, "storage");
    mavo_thread_set_priority(thread, MavoThreadPriorityNormal);
    mavo_thread_start(thread);
    storage = static_cast<Storage*>(mavo_record_open(RECORD_STORAGE));
}

void StorageTest::send(StorageCommand command, SAData* data, SAReturn* answer) {
    MavoApiLock* lock = mavo_event_flag_alloc();
    StorageMessage message{storage_message_address(lock), static_cast<uint32_t>(command),
                           storage_message_address(data), storage_message_address(answer)};
    ASSERT_EQ(mavo_message_queue_put(storage->message_queue, &message, MavoWaitForever), MavoStatusOk);
    mavo_event_flag_wait(lock, MAVO_API_LOCK_EVENT, MavoFlagWaitAny, MavoWaitForever);
    mavo_event_flag_free(lock);
}

FS_Error StorageTest::send_path(StorageCommand command, const char* path) {
    SAData data{};
    data.path = {path, mavo_thread_get_current_id()};
    SAReturn answer{};
    answer.error_value = static_cast<FS_Error>(99);
    send(command, &data, &answer);
    return answer.error_value;
}

MavoThread* StorageTest::start_app_thread(const char* name, const char* appid, std::function<void()> body) {
    app_bodies_.push_back(std::move(body));
    MavoThread* thread = mavo_thread_alloc_ex(name, 4096, function_thread_body, &app_bodies_.back());
    mavo_thread_set_appid(thread, appid);
    mavo_thread_start(thread);
    return thread;
}

std::vector<uint8_t> pattern(size_t n, uint32_t seed) {
    std::mt19937 gen(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) {
        b = static_cast<uint8_t>(gen());
    }
    return v;
}

} // namespace storage_test
