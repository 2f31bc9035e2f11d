// Records on the virtual board: opening waits for creation, time limits, and misuse being fatal.

#include <gtest/gtest.h>

#include <cstdint>

#include "lib/runtime/common/status.h"
#include "lib/runtime/record/record.h"
#include "tests/lib/runtime/sync/runtime_test_support.h"

namespace {

using runtime_test::expect_fatal;
using runtime_test::HelperTask;
using runtime_test::now_tick;
using runtime_test::run_test;

// Only the address matters: it stands for a service's object and is compared by pointer.
int g_service_object = 0;

TEST(Record, OpenWaitsForCreationAndOneCreationReleasesEveryOpener) {
    run_test([](vtest::VirtualBoard&) {
        mavo_record_init();
        void* first = nullptr;
        void* second = nullptr;
        // Set by the first opener right after its open returns, so the wake-up tick can be
        // compared with the creation tick.
        uint32_t released_at = 0;
        // Both openers start at once (above the test's priority) and block on the unpublished record.
        HelperTask opener1(12, [&] {
            first = mavo_record_open("gui");
            released_at = now_tick();
        });
        HelperTask opener2(11, [&] { second = mavo_record_open("gui"); });
        EXPECT_EQ(first, nullptr);
        EXPECT_EQ(second, nullptr);
        // Time passing alone must not release an opener, because this open has no limit.
        kernel_task_delay(50);
        EXPECT_EQ(first, nullptr);
        uint32_t created_at = now_tick();
        // Both openers have a higher priority than this task, so they run to completion before the
        // next line here. That is why the results can be checked without a delay.
        mavo_record_create("gui", &g_service_object);
        EXPECT_EQ(first, &g_service_object);
        EXPECT_EQ(second, &g_service_object);
        // Equal ticks show that creation itself wakes the opener, with no polling interval in
        // between.
        EXPECT_EQ(released_at, created_at);
        // Later openers find it at once; every open is paired with a close.
        EXPECT_EQ(mavo_record_open("gui"), &g_service_object);
        // Three closes match three opens: one by each helper and one by this task. A fourth would
        // be fatal.
        for (int i = 0; i < 3; i++) {
            mavo_record_close("gui");
        }
    });
}

TEST(Record, NamesCompareByContent) {
    run_test([](vtest::VirtualBoard&) {
        mavo_record_init();
        mavo_record_create("storage", &g_service_object);
        // The array is separate storage with the same characters, so a lookup by pointer would
        // miss it.
        char name[] = "storage";
        EXPECT_EQ(mavo_record_open_ex(name, 0), &g_service_object);
        mavo_record_close("storage");
    });
}

TEST(Record, ZeroTimeoutReturnsAtOnceAndLeavesTheNameCreatable) {
    run_test([](vtest::VirtualBoard&) {
        mavo_record_init();
        uint32_t start = now_tick();
        // The failed open must not leave anything behind that would make the later creation count
        // as a duplicate.
        EXPECT_EQ(mavo_record_open_ex("x", 0), nullptr);
        EXPECT_EQ(now_tick(), start);
        mavo_record_create("x", &g_service_object);
        EXPECT_EQ(mavo_record_open_ex("x", 0), &g_service_object);
        mavo_record_close("x");
    });
}

TEST(Record, TimeoutReturnsNullAfterItsTicks) {
    run_test([](vtest::VirtualBoard&) {
        mavo_record_init();
        uint32_t start = now_tick();
        EXPECT_EQ(mavo_record_open_ex("power", 100), nullptr);
        // The wait lasts exactly the 100 ticks asked for, neither one less nor one more.
        EXPECT_EQ(now_tick() - start, 100u);
    });
}

TEST(Record, CreationWithinTheTimeoutReleasesTheOpener) {
    run_test([](vtest::VirtualBoard&) {
        mavo_record_init();
        void* opened = nullptr;
        // The helper blocks at once, and creation after 30 ticks falls well within its limit of
        // 100.
        HelperTask opener(12, [&] { opened = mavo_record_open_ex("power", 100); });
        kernel_task_delay(30);
        mavo_record_create("power", &g_service_object);
        EXPECT_EQ(opened, &g_service_object);
    });
}

TEST(RecordFatal, Misuse) {
    const std::function<void()> misuses[] = {
        [] { mavo_record_create("gui", &g_service_object); }, // no registry yet
        [] {
            mavo_record_init();
            mavo_record_create("gui", &g_service_object);
            // The second creation of a name is the fatal step, even with the same object.
            mavo_record_create("gui", &g_service_object);
        },
        [] {
            mavo_record_init();
            // A null object is refused, since a null result from an open with a time limit means
            // that the record did not appear.
            mavo_record_create("gui", nullptr);
        },
        [] {
            mavo_record_init();
            // A null name is fatal even with a zero timeout, unlike an unknown name, which just
            // returns null.
            mavo_record_open_ex(nullptr, 0);
        },
        [] {
            mavo_record_init();
            // The registry exists here, so the fatal step is closing a name that was neither
            // created nor opened.
            mavo_record_close("never");
        },
        [] {
            mavo_record_init();
            mavo_record_create("gui", &g_service_object);
            mavo_record_open("gui");
            mavo_record_close("gui");
            mavo_record_close("gui"); // "Closed more times than opened"
        },
    };
    for (const auto& misuse : misuses) {
        expect_fatal([&](vtest::VirtualBoard&) { misuse(); });
    }
}

} // namespace
