#include "lib/runtime/sync/sync.h"
#include "platform/toolkit/lvgl.h"
#include "tests/lib/runtime/sync/runtime_test_support.h"
#include "tests/lib/runtime/thread/thread_test_support.h"

#include <gtest/gtest.h>

namespace {

using runtime_test::HelperTask;
using thread_test::run_on_runtime;

MavoThreadId current_id() {
    return (MavoThreadId)kernel_task_get_current();
}

// A toolkit mutex is a normal MavoMutex: the locker holds it, its holder cannot take it again, and only the
// holder may unlock it.
TEST(LvMutex, IsANormalMutexOfOneHolder) {
    run_on_runtime([] {
        lv_mutex_t mutex{};
        ASSERT_EQ(lv_mutex_init(&mutex), LV_RESULT_OK);
        MavoMutex* runtime_mutex = (MavoMutex*)mutex.mutex;
        EXPECT_EQ(lv_mutex_lock(&mutex), LV_RESULT_OK);
        EXPECT_EQ(mavo_mutex_get_owner(runtime_mutex), current_id());
        EXPECT_EQ(mavo_mutex_acquire(runtime_mutex, 0), MavoStatusErrorResource); // not recursive

        lv_result_t unlocked_by_other = LV_RESULT_OK;
        HelperTask other(12, [&] { unlocked_by_other = lv_mutex_unlock(&mutex); });
        EXPECT_EQ(unlocked_by_other, LV_RESULT_INVALID);
        EXPECT_EQ(lv_mutex_unlock(&mutex), LV_RESULT_OK);
        EXPECT_EQ(mavo_mutex_get_owner(runtime_mutex), nullptr);
        EXPECT_EQ(lv_mutex_delete(&mutex), LV_RESULT_OK);
    });
}

// A second locker waits, however long, until the holder unlocks.
TEST(LvMutex, ASecondLockerWaitsForTheUnlock) {
    run_on_runtime([] {
        lv_mutex_t mutex{};
        lv_mutex_init(&mutex);
        lv_mutex_lock(&mutex);
        bool locked = false;
        HelperTask waiter(12, [&] {
            EXPECT_EQ(lv_mutex_lock(&mutex), LV_RESULT_OK);
            locked = true;
            lv_mutex_unlock(&mutex);
        });
        mavo_delay_tick(5000);
        EXPECT_FALSE(locked);
        lv_mutex_unlock(&mutex); // the waiter, above us, runs at once
        EXPECT_TRUE(locked);
    });
}

} // namespace
