// Mutexes: holder, priority inheritance and its end, recursion.
#include "tests/platform/kernel/kernel_test_fixture.h"

namespace ktest {
namespace {

using Mutex = KernelTest;
using Strings = std::vector<std::string>;

// The test task runs at priority 10 (the recursive test below checks it), so a task spawned above
// 10 runs inside spawn until it blocks or ends, while one below 10 has to wait until the test task
// blocks.
TEST_F(Mutex, OnlyTheHolderGivesAndTheHolderIsKnown) {
    run([&] {
        KernelQueueStatic storage;
        KernelQueueHandle mutex = kernel_mutex_create_static(&storage);
        EXPECT_EQ(kernel_mutex_get_holder(mutex), nullptr);
        EXPECT_FALSE(kernel_mutex_give(mutex));
        EXPECT_TRUE(kernel_mutex_take(mutex, 0));
        EXPECT_EQ(kernel_mutex_get_holder(mutex), kernel_task_get_current());
        EXPECT_EQ(kernel_mutex_get_holder_from_isr(mutex), kernel_task_get_current());
        // At 12, "other" preempts at once. Its give fails because the test task is the holder, and
        // its take then blocks, which brings control back to the test task with no note written
        // yet.
        spawn("other", 12, [&] {
            EXPECT_FALSE(kernel_mutex_give(mutex));
            EXPECT_FALSE(kernel_mutex_take(mutex, 3));
            note("other gave up");
        });
        EXPECT_TRUE(events_.empty()); // still waiting
        // Five ticks outlast the three-tick wait. The test task keeps the mutex throughout, so the
        // take in "other" can only time out, and its note is there by the next check.
        kernel_task_delay(5);
        EXPECT_EQ(events_.size(), 1u);
        EXPECT_TRUE(kernel_mutex_give(mutex));
        EXPECT_EQ(kernel_mutex_get_holder(mutex), nullptr);
    });
}

// The classic inversion: low holds the mutex, high wants it, middle is ready and busy. With inheritance low
// runs at high's priority, gives the mutex, and high runs before middle.
TEST_F(Mutex, HolderInheritsTheWaitersPriorityUntilItGives) {
    run([&] {
        KernelQueueStatic storage;
        KernelQueueHandle mutex = kernel_mutex_create_static(&storage);
        KernelQueueStatic gate_storage;
        KernelQueueHandle gate = kernel_semaphore_create_binary_static(&gate_storage);
        uint32_t low_priority_while_held = 0;
        KernelTaskHandle low = nullptr;
        // Nothing below runs until the test task delays. Then high (8) starts first and blocks on
        // the gate, and low (3) takes the mutex. Opening the gate lets high preempt low, spawn
        // middle and block on the mutex, which lends 8 to low.
        low = spawn("low", 3, [&] {
            kernel_mutex_take(mutex, KERNEL_WAIT_FOREVER);
            note("low took");
            kernel_semaphore_give(gate); // lets high and middle start
            // By now low runs at the lent 8, so middle at 6 cannot cut in although it is ready. At
            // its own 3, low would lose the processor here and "middle runs" would come before
            // "low gives".
            busy_for_ms(5);
            low_priority_while_held = kernel_task_get_priority(nullptr);
            note("low gives");
            kernel_mutex_give(mutex);
            note("low after give");
            EXPECT_EQ(kernel_task_get_priority(nullptr), 3u);
        });
        spawn("high", 8, [&] {
            kernel_semaphore_take(gate, KERNEL_WAIT_FOREVER);
            spawn("middle", 6, [&] {
                note("middle runs");
                busy_for_ms(20);
                note("middle done");
            });
            kernel_mutex_take(mutex, KERNEL_WAIT_FOREVER);
            note("high took");
            kernel_mutex_give(mutex);
        });
        kernel_task_delay(100);
        EXPECT_EQ(low_priority_while_held, 8u);
        EXPECT_EQ(kernel_task_get_priority(low), 3u);
    });
    // The give drops low from 8 to 3 before it returns, so high (8) and then middle (6) both
    // finish before low reaches its last note.
    EXPECT_EQ(events_, (Strings{"low took", "low gives", "high took", "middle runs", "middle done",
                                "low after give"}));
}

TEST_F(Mutex, WaiterThatGivesUpTakesItsPriorityBack) {
    run([&] {
        KernelQueueStatic storage;
        KernelQueueHandle mutex = kernel_mutex_create_static(&storage);
        uint32_t while_waited = 0, after_timeout = 0;
        KernelTaskHandle holder = spawn("holder", 4, [&] {
            kernel_mutex_take(mutex, 0);
            // A suspended holder cannot give, so the blocking take further down can end only by
            // its time-out.
            kernel_task_suspend(nullptr);
            kernel_mutex_give(mutex);
        });
        kernel_task_delay(1); // holder takes it
        spawn("impatient", 12, [&] {
            kernel_mutex_take(mutex, 0); // no wait, no loan
            EXPECT_EQ(kernel_task_get_priority(holder), 4u);
            // The watcher at 13 preempts "impatient" and sleeps one tick, which lets "impatient"
            // go on into its five-tick take. It wakes at tick one of those five and reads the
            // holder's priority while the loan of 12 stands.
            spawn("watcher", 13, [&] {
                kernel_task_delay(1);
                while_waited = kernel_task_get_priority(holder);
            });
            EXPECT_FALSE(kernel_mutex_take(mutex, 5));
            // Read straight after the failed take: the loan has to be gone by the time the take
            // returns, with the holder back at 4 although it still has the mutex.
            after_timeout = kernel_task_get_priority(holder);
        });
        kernel_task_delay(10);
        EXPECT_EQ(while_waited, 12u);
        EXPECT_EQ(after_timeout, 4u);
        // The holder is back at 4, below the test task, so resuming it does not run it. The delay
        // that follows gives it the processor to give the mutex.
        kernel_task_resume(holder);
        kernel_task_delay(1);
        EXPECT_EQ(kernel_mutex_get_holder(mutex), nullptr);
    });
}

TEST_F(Mutex, RecursiveMutexCountsItsTakes) {
    run([&] {
        KernelQueueStatic storage;
        KernelQueueHandle mutex = kernel_mutex_create_recursive_static(&storage);
        EXPECT_FALSE(kernel_mutex_give_recursive(mutex));
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(kernel_mutex_take_recursive(mutex, 0));
        bool other_took = false;
        spawn("other", 12, [&] { other_took = kernel_mutex_take_recursive(mutex, KERNEL_WAIT_FOREVER); });
        // Three takes need three gives. After two of them one take is left, so the mutex keeps its
        // holder and the waiter stays blocked.
        for (int i = 0; i < 2; ++i) {
            EXPECT_TRUE(kernel_mutex_give_recursive(mutex));
            EXPECT_EQ(kernel_mutex_get_holder(mutex), kernel_task_get_current());
        }
        EXPECT_EQ(kernel_task_get_priority(nullptr), 12u); // lent by the waiter
        EXPECT_FALSE(other_took);
        EXPECT_TRUE(kernel_mutex_give_recursive(mutex)); // the waiter runs at once
        EXPECT_TRUE(other_took);
        // The loan ends with the last give: from 12 back to the test task's own 10.
        EXPECT_EQ(kernel_task_get_priority(nullptr), 10u);
    });
}

} // namespace
} // namespace ktest
