// Queues and semaphores: order, full and empty with time-outs, waking waiters, interrupt forms.
#include "tests/platform/kernel/kernel_test_fixture.h"

namespace ktest {
namespace {

using Queue = KernelTest;

struct Item {
    uint32_t a;
    uint16_t b;
};

// Owns both the item bytes and the control block that the handle refers to. It has to outlive
// every task that uses the queue and must not be copied, since the copy's handle would still lead
// to the original's buffers.
struct TestQueue {
    explicit TestQueue(uint32_t length) : storage(length * sizeof(Item)) {
        // Created in the constructor body, after all members are initialised. Otherwise the
        // `queue{}` initialiser would wipe the control block the kernel had just set up.
        handle = kernel_queue_create_static(length, sizeof(Item), storage.data(), &queue);
    }
    std::vector<uint8_t> storage;
    KernelQueueStatic queue{};
    KernelQueueHandle handle;
};

TEST_F(Queue, ItemsComeOutInOrderAndTheFrontGoesFirst) {
    run([&] {
        TestQueue q(4);
        Item first{1, 10}, second{2, 20}, front{0, 5}, item{};
        EXPECT_TRUE(kernel_queue_send(q.handle, &first, 0));
        EXPECT_TRUE(kernel_queue_send(q.handle, &second, 0));
        // Goes ahead of the two items already queued, which makes the order 0, 1, 2 although 0 was
        // sent last.
        EXPECT_TRUE(kernel_queue_send_to_front(q.handle, &front, 0));
        EXPECT_EQ(kernel_queue_messages_waiting(q.handle), 3u);
        EXPECT_EQ(kernel_queue_spaces_available(q.handle), 1u);
        for (uint32_t expected : {0u, 1u, 2u}) {
            ASSERT_TRUE(kernel_queue_receive(q.handle, &item, 0));
            EXPECT_EQ(item.a, expected);
        }
        EXPECT_EQ(item.b, 20u);
    });
}

TEST_F(Queue, FullAndEmptyWaitTheirTimeOut) {
    run([&] {
        TestQueue q(2);
        Item item{7, 7};
        uint32_t start = kernel_get_tick_count();
        EXPECT_FALSE(kernel_queue_receive(q.handle, &item, 0));
        EXPECT_FALSE(kernel_queue_receive(q.handle, &item, 10));
        EXPECT_EQ(kernel_get_tick_count() - start, 10u);
        EXPECT_TRUE(kernel_queue_send(q.handle, &item, 0));
        EXPECT_TRUE(kernel_queue_send(q.handle, &item, 0));
        EXPECT_FALSE(kernel_queue_send(q.handle, &item, 0));
        // Sends and receives with a zero time-out use no ticks, so the count still stands at 10.
        // The send with 15 then brings it to 25.
        EXPECT_EQ(kernel_get_tick_count() - start, 10u);
        EXPECT_FALSE(kernel_queue_send(q.handle, &item, 15));
        EXPECT_EQ(kernel_get_tick_count() - start, 25u);
        EXPECT_EQ(kernel_queue_messages_waiting(q.handle), 2u);
    });
}

TEST_F(Queue, ReceiverWakesOnSendAndSenderOnReceive) {
    run([&] {
        TestQueue q(1);
        Item got{};
        uint32_t woke_at = 0;
        // At 12 the consumer runs at once and blocks on the empty queue, so the send seven ticks
        // later finds it waiting.
        spawn("consumer", 12, [&] {
            kernel_queue_receive(q.handle, &got, KERNEL_WAIT_FOREVER);
            woke_at = kernel_get_tick_count();
        });
        kernel_task_delay(7);
        Item item{42, 1};
        kernel_queue_send(q.handle, &item, 0); // the consumer runs before this returns
        EXPECT_EQ(got.a, 42u);
        // Compared with the absolute tick count, which relies on the test task starting at tick 0.
        EXPECT_EQ(woke_at, 7u);

        // The consumer has ended after its one receive, so this item stays and fills the queue of
        // length one.
        kernel_queue_send(q.handle, &item, 0);
        spawn("producer", 12, [&] {
            Item second{43, 2};
            EXPECT_TRUE(kernel_queue_send(q.handle, &second, 100)); // full: waits for the test task
            note("sent");
        });
        EXPECT_TRUE(events_.empty());
        // Taking the item frees the only slot. The producer at 12 then completes its send and
        // writes its note before this receive returns, and the next receive gets its 43.
        kernel_queue_receive(q.handle, &got, 0);
        EXPECT_EQ(events_.size(), 1u);
        kernel_queue_receive(q.handle, &got, 0);
        EXPECT_EQ(got.a, 43u);
    });
}

TEST_F(Queue, MostUrgentWaiterGetsTheItemFirst) {
    run([&] {
        TestQueue q(4);
        for (auto [name, priority] : {std::pair{"low", 11u}, {"high", 13u}, {"middle", 12u}}) {
            std::string who = name;
            // `who` is captured by value because the task outlives the loop pass that declares it.
            spawn(who, priority, [&, who] {
                Item item{};
                kernel_queue_receive(q.handle, &item, KERNEL_WAIT_FOREVER);
                note(who);
            });
        }
        Item item{};
        // All three tasks outrank the test task and already wait, in the order low, high, middle.
        // With the scheduler suspended, the three sends go through before any of them runs.
        // Without it, each send would switch to the woken task at once.
        kernel_suspend_all();
        for (int i = 0; i < 3; ++i)
            kernel_queue_send(q.handle, &item, 0);
        kernel_resume_all();
    });
    // The order follows the priorities 13, 12, 11 and not the order in which the tasks began to
    // wait.
    EXPECT_EQ(events_, (std::vector<std::string>{"high", "middle", "low"}));
}

constexpr unsigned kIrq = 41;
// Carry the queue into the handler and its results back out, since the handler takes no arguments.
KernelQueueHandle g_isr_queue;
bool g_isr_sent;
bool g_isr_woken;

void send_isr() {
    Item item{99, 9};
    g_isr_woken = false;
    g_isr_sent = kernel_queue_send_from_isr(g_isr_queue, &item, &g_isr_woken);
    kernel_yield_from_isr(g_isr_woken);
}

TEST_F(Queue, InterruptSendWakesAMoreUrgentReceiver) {
    board_.install_irq(kIrq, send_isr);
    run([&] {
        TestQueue q(1);
        g_isr_queue = q.handle;
        Item got{};
        spawn("receiver", 12, [&] {
            kernel_queue_receive(q.handle, &got, KERNEL_WAIT_FOREVER);
            note("received");
        });
        // The first of three interrupts on a queue of length one. This item goes to the waiting
        // receiver, the second interrupt's item stays in the queue, and the third finds it full.
        interrupt(kIrq);
        EXPECT_TRUE(g_isr_sent);
        EXPECT_TRUE(g_isr_woken);
        EXPECT_EQ(events_.size(), 1u); // switched as the interrupt returned
        EXPECT_EQ(got.a, 99u);

        interrupt(kIrq); // nobody waits: no switch wanted
        EXPECT_TRUE(g_isr_sent);
        EXPECT_FALSE(g_isr_woken);
        interrupt(kIrq); // full
        EXPECT_FALSE(g_isr_sent);
        EXPECT_EQ(kernel_queue_messages_waiting_from_isr(q.handle), 1u);
        bool woken = false;
        EXPECT_TRUE(kernel_queue_receive_from_isr(q.handle, &got, &woken));
        EXPECT_FALSE(kernel_queue_receive_from_isr(q.handle, &got, &woken));
        // No task was blocked on sending, so freeing the slot wakes nobody and the flag keeps its
        // initial false.
        EXPECT_FALSE(woken);
    });
}

using Semaphore = KernelTest;

TEST_F(Semaphore, BinaryStartsEmptyAndHoldsOneGive) {
    run([&] {
        KernelQueueStatic storage;
        KernelQueueHandle sem = kernel_semaphore_create_binary_static(&storage);
        EXPECT_EQ(kernel_semaphore_get_count(sem), 0u);
        EXPECT_FALSE(kernel_semaphore_take(sem, 0));
        EXPECT_TRUE(kernel_semaphore_give(sem));
        // The count is already at its maximum of one, so a second give is refused and not stored.
        EXPECT_FALSE(kernel_semaphore_give(sem));
        EXPECT_TRUE(kernel_semaphore_take(sem, 0));
        uint32_t start = kernel_get_tick_count();
        EXPECT_FALSE(kernel_semaphore_take(sem, 5));
        EXPECT_EQ(kernel_get_tick_count() - start, 5u);
    });
}

TEST_F(Semaphore, CountingCountsUpToItsMaximum) {
    run([&] {
        KernelQueueStatic storage;
        // Maximum 3, starting at 2. One give reaches 3, and further gives fail from both task and
        // interrupt forms. Three takes empty it, and the last give leaves 1.
        KernelQueueHandle sem = kernel_semaphore_create_counting_static(3, 2, &storage);
        EXPECT_EQ(kernel_semaphore_get_count(sem), 2u);
        EXPECT_TRUE(kernel_semaphore_give(sem));
        EXPECT_FALSE(kernel_semaphore_give(sem));
        bool woken = false;
        EXPECT_FALSE(kernel_semaphore_give_from_isr(sem, &woken));
        // The interrupt forms are called from a task here. They do not wait, so they just report
        // whether the count allowed the take.
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(kernel_semaphore_take_from_isr(sem, &woken));
        EXPECT_FALSE(kernel_semaphore_take(sem, 0));
        EXPECT_TRUE(kernel_semaphore_give_from_isr(sem, &woken));
        EXPECT_EQ(kernel_semaphore_get_count(sem), 1u);
    });
}

TEST_F(Semaphore, GiveReleasesAWaitingTask) {
    run([&] {
        KernelQueueStatic storage;
        KernelQueueHandle sem = kernel_semaphore_create_binary_static(&storage);
        spawn("waiter", 12, [&] {
            EXPECT_TRUE(kernel_semaphore_take(sem, 1000));
            note("taken");
        });
        kernel_task_delay(3);
        EXPECT_TRUE(events_.empty());
        // The waiter at 12 takes the semaphore and writes its note before this returns. It uses up
        // the give, which is why the count is 0 afterwards.
        kernel_semaphore_give(sem);
        EXPECT_EQ(events_.size(), 1u);
        EXPECT_EQ(kernel_semaphore_get_count(sem), 0u);
    });
}

} // namespace
} // namespace ktest
