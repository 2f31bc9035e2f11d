/*
 * Brings the storage service up on a virtual board and lets a test talk to it. SetUp resets the
 * shared card host; run then starts the runtime, lays out the card, publishes power and starts the
 * service before calling the test body. run_fatal takes the same path for a body that must crash.
 * Requests go through send, which queues a message and blocks on an event flag until the service
 * answers.
 */
#include "tests/applications/services/storage/storage_test_support.h"

#include <memory>
#include <random>

#include "lib/runtime/record/record.h"
#include "lib/runtime/thread/thread.h"
#include "platform/fat/fat.h"
#include "tests/lib/runtime/thread/thread_test_support.h"
#include "tests/support/crash_site.h"
#include "tests/support/service_start.h"

namespace storage_test {
namespace {

// The context points to a std::function owned by the caller, which must outlive the thread.
int32_t function_thread_body(void* context) {
    (*static_cast<std::function<void()>*>(context))();
    return 0;
}

} // namespace

void StorageTest::SetUp() {
    // The host state is global, so it is reset for each test; the card is attached afterwards
    // because the reset overwrites that pointer.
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
            // The layout has to be on the card before the service starts, since the service mounts
            // it during start-up.
            if (prepare) {
                prepare();
            }
            if (power_at_start) {
                vtest::power_standin_publish();
            }
            if (service_at_start) {
                start_service();
            }
            body();
        },
        600);
    EXPECT_EQ(result.end, vstm32::RunEnd::Finished) << result.detail << "\n" << log;
}

vstm32::RunResult StorageTest::run_fatal(const std::function<void()>& body) {
    bool returned = false;
    auto result = board.run_kernel_test(
        [&] {
            thread_test::start_runtime(log);
            mavo_record_init();
            // Called without a check, unlike in run, so a test using run_fatal must leave prepare
            // set.
            prepare();
            vtest::power_standin_publish();
            start_service();
            body();
            returned = true;
        },
        600);
    EXPECT_FALSE(returned);
    EXPECT_TRUE(vtest::crashed(result)) << log;
    return result;
}

void StorageTest::start_service() {
    vtest::start_service("StorageSrv");
    storage = static_cast<Storage*>(mavo_record_open(RECORD_STORAGE));
}

void StorageTest::send(StorageCommand command, SAData* data, SAReturn* answer) {
    MavoApiLock* lock = mavo_event_flag_alloc();
    StorageMessage message{storage_message_address(lock), static_cast<uint32_t>(command),
                           storage_message_address(data), storage_message_address(answer)};
    ASSERT_EQ(mavo_message_queue_put(storage->message_queue, &message, MavoWaitForever), MavoStatusOk);
    // The message carries only addresses, so data and answer must stay alive until this wait ends.
    mavo_event_flag_wait(lock, MAVO_API_LOCK_EVENT, MavoFlagWaitAny, MavoWaitForever);
    mavo_event_flag_free(lock);
}

FS_Error StorageTest::send_path(StorageCommand command, const char* path) {
    SAData data{};
    data.path = {path, mavo_thread_get_current_id()};
    SAReturn answer{};
    // Preset to 99 so that an answer the service never wrote does not read as zero.
    answer.error_value = static_cast<FS_Error>(99);
    send(command, &data, &answer);
    return answer.error_value;
}

MavoThread* StorageTest::start_app_thread(const char* name, const char* appid, std::function<void()> body) {
    // A list keeps its elements in place as it grows, so the pointers given to earlier threads
    // stay valid.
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
