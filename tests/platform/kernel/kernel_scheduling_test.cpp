// Scheduling: priorities, preemption, round robin, delays in virtual time, suspension, deletion, the kernel's
// own tasks, critical sections and stack watermarks.
#include <cstring>

#include "tests/platform/kernel/kernel_test_fixture.h"

namespace ktest {
namespace {

using Scheduling = KernelTest;
using Strings = std::vector<std::string>;

TEST_F(Scheduling, MoreUrgentTaskPreemptsAtCreationAndLessUrgentWaits) {
    run([&] {
        // At 20 this task runs to its end inside spawn, before the test task's next note.
        spawn("high", 20, [&] { note("high"); });
        note("test after high");
        // At 5 this one is only made ready. It runs when the test task blocks in the delay.
        spawn("low", 5, [&] { note("low"); });
        note("test after low");
        kernel_task_delay(1);
        note("test again");
    });
    EXPECT_EQ(events_, (Strings{"high", "test after high", "test after low", "low", "test again"}));
}

TEST_F(Scheduling, EqualPrioritiesShareTheProcessorAtEachTick) {
    run([&] {
        std::vector<int> turns;
        bool stop = false;
        for (int id : {1, 2, 3}) {
            spawn("peer", 10, [&, id] {
                while (!stop) {
                    // Adds an entry only when the running peer changes, so `turns` holds one entry
                    // for each turn and not one for each pass of the loop.
                    if (turns.empty() || turns.back() != id)
                        turns.push_back(id);
                    // Charging cycles moves virtual time on. Without it no tick would come to end
                    // this peer's turn.
                    cortex_charge_cycles(1000);
                }
            });
        }
        busy_for_ms(12);
        // The peers refer to `turns` and `stop` in this frame, so they are told to end and given
        // two ticks to do so before the results are read.
        stop = true;
        kernel_task_delay(2);
        // Test task (0) and three peers take turns in creation order, one tick each.
        ASSERT_GE(turns.size(), 6u);
        // The test task does not record itself, so the pattern repeats every three entries:
        // turns[3] equals turns[0], turns[4] equals turns[1].
        for (size_t i = 0; i + 3 < turns.size(); ++i)
            EXPECT_EQ(turns[i + 3], turns[i]) << "at turn " << i;
        EXPECT_EQ(turns[0], 1);
        EXPECT_EQ(turns[1], 2);
        EXPECT_EQ(turns[2], 3);
    });
}

TEST_F(Scheduling, DelayCountsVirtualTicks) {
    run([&] {
        uint32_t start = kernel_get_tick_count();
        kernel_task_delay(30000);
        EXPECT_EQ(kernel_get_tick_count() - start, 30000u);
        // The board's clock is compared as an absolute value: it starts at 0 and one tick is one
        // millisecond.
        EXPECT_EQ(board_.now_ms(), 30000u);
    });
}

TEST_F(Scheduling, TickWakesTheMoreUrgentDelayedTaskAtOnce) {
    run([&] {
        uint32_t woke_at = 0;
        spawn("sleeper", 20, [&] {
            kernel_task_delay(5);
            woke_at = kernel_get_tick_count();
        });
        // The sleeper ran inside spawn and is already delaying, so both counts start from the same
        // tick.
        uint32_t start = kernel_get_tick_count();
        // Zero stands for "not woken yet". The loop ends only when the tick preempts this task and
        // the sleeper stores its tick count.
        while (woke_at == 0)
            cortex_charge_cycles(100); // busy, never blocking
        EXPECT_EQ(woke_at - start, 5u);
        // Still the same tick: the sleeper ran as soon as its delay ended, and not at some later
        // switch.
        EXPECT_EQ(kernel_get_tick_count(), woke_at);
    });
}

TEST_F(Scheduling, SuspendedTaskRunsOnlyAfterResume) {
    run([&] {
        int rounds = 0;
        KernelTaskHandle worker = spawn("worker", 12, [&] {
            for (;;) {
                rounds++;
                kernel_task_delay(1);
            }
        });
        kernel_task_delay(3);
        int before = rounds;
        // The worker is inside its one-tick delay at this point. The delay running out must not
        // make it ready again while it is suspended.
        kernel_task_suspend(worker);
        kernel_task_delay(10);
        EXPECT_EQ(rounds, before);
        kernel_task_resume(worker); // more urgent: runs before resume returns
        // Exactly one more round: the resumed worker leaves its old delay, counts once and blocks
        // in the next delay.
        EXPECT_EQ(rounds, before + 1);
        // The worker loops forever on a reference to `rounds`, so it has to be deleted before this
        // frame ends.
        kernel_task_delete(worker);
    });
}

TEST_F(Scheduling, SelfSuspendedTaskContinuesWhereItStopped) {
    run([&] {
        KernelTaskHandle worker = spawn("worker", 12, [&] {
            note("before");
            // The worker runs at 12, so both hand-overs are immediate: suspending itself returns
            // control to the test task in spawn, and the resume runs it to its end before "test
            // end".
            kernel_task_suspend(nullptr);
            note("after");
        });
        note("test");
        kernel_task_resume(worker);
        note("test end");
    });
    EXPECT_EQ(events_, (Strings{"before", "test", "after", "test end"}));
}

TEST_F(Scheduling, DeletedTasksNeverRunAgain) {
    run([&] {
        int blocked_rounds = 0, ready_rounds = 0;
        KernelQueueStatic storage;
        KernelQueueHandle never = kernel_semaphore_create_binary_static(&storage);
        KernelTaskHandle blocked = spawn("blocked", 12, [&] {
            blocked_rounds++;
            kernel_semaphore_take(never, KERNEL_WAIT_FOREVER);
            blocked_rounds++;
        });
        // At 8 this task is ready but has not run when it is deleted, because the test task has
        // not blocked since. Its count therefore stays 0.
        KernelTaskHandle ready = spawn("ready", 8, [&] {
            for (;;) {
                ready_rounds++;
                cortex_charge_cycles(1000);
            }
        });
        kernel_task_delete(blocked);
        kernel_task_delete(ready);
        // The deleted task must be gone from the semaphore's list of waiters. The give then finds
        // nobody and stays in the count as 1, and `blocked_rounds` stays at 1.
        kernel_semaphore_give(never);
        kernel_task_delay(20);
        EXPECT_EQ(blocked_rounds, 1);
        EXPECT_EQ(ready_rounds, 0);
        EXPECT_EQ(kernel_semaphore_get_count(never), 1u);
    });
}

TEST_F(Scheduling, SelfDeletionIsFinishedByTheIdleTask) {
    run([&] {
        for (int i = 0; i < 3; ++i)
            spawn("short", 12, [&] { note("ran"); });
        kernel_task_delay(2); // the idle task runs meanwhile and takes the contexts down
        EXPECT_EQ(events_.size(), 3u);
    });
}

TEST_F(Scheduling, KernelTasksHaveTheirNamesAndPriorities) {
    run([&] {
        KernelTaskHandle idle = kernel_task_get_idle();
        ASSERT_NE(idle, nullptr);
        EXPECT_STREQ(kernel_task_get_name(idle), "(-_-)");
        EXPECT_EQ(kernel_task_get_priority(idle), 0u);
        EXPECT_STREQ(kernel_task_get_name(nullptr), "test");
        EXPECT_EQ(kernel_task_get_priority(nullptr), 10u);
        EXPECT_TRUE(kernel_scheduler_started());

        KernelTaskHandle timer_task = nullptr;
        KernelTimerStatic storage;
        // The timer's id carries the address of `timer_task`, because a lambda passed as a plain
        // function pointer cannot capture. The callback runs in the kernel's timer task, so the
        // current task it stores there is that task.
        KernelTimerHandle timer = kernel_timer_create_static(
            "probe", 1, false, &timer_task,
            [](KernelTimerHandle t) {
                *static_cast<KernelTaskHandle*>(kernel_timer_get_id(t)) = kernel_task_get_current();
            },
            &storage);
        kernel_timer_start(timer, 0);
        // The timer task has priority 2, so it can handle the start and run the callback only
        // while the test task is blocked.
        kernel_task_delay(3);
        ASSERT_NE(timer_task, nullptr);
        EXPECT_STREQ(kernel_task_get_name(timer_task), "TimersSrv");
        EXPECT_EQ(kernel_task_get_priority(timer_task), 2u);
    });
}

TEST_F(Scheduling, LoweringOwnPriorityLetsTheMoreUrgentRun) {
    run([&] {
        spawn("middle", 8, [&] { note("middle"); });
        note("test");
        // Going from 10 to 5 puts the test task below "middle" at 8, which runs before this call
        // returns.
        kernel_task_set_priority(nullptr, 5);
        note("test lowered");
        EXPECT_EQ(kernel_task_get_priority(nullptr), 5u);
    });
    EXPECT_EQ(events_, (Strings{"test", "middle", "test lowered"}));
}

TEST_F(Scheduling, ThreadLocalSlotsArePerTask) {
    run([&] {
        int a = 0, b = 0;
        kernel_task_set_tls(nullptr, 1, &a);
        // "other" sets its slot and suspends itself before spawn returns. Slot 1 then holds &a in
        // one task and &b in the other, and slot 0, which nobody set, reads as null.
        KernelTaskHandle other = spawn("other", 12, [&] {
            kernel_task_set_tls(nullptr, 1, &b);
            kernel_task_suspend(nullptr);
        });
        EXPECT_EQ(kernel_task_get_tls(nullptr, 1), &a);
        EXPECT_EQ(kernel_task_get_tls(other, 1), &b);
        EXPECT_EQ(kernel_task_get_tls(other, 0), nullptr);
        kernel_task_delete(other);
    });
}

TEST_F(Scheduling, SuspendedSchedulerHoldsBackSwitchesAndNests) {
    run([&] {
        kernel_task_delay(1); // from just after a tick
        kernel_suspend_all();
        kernel_suspend_all();
        // At 20 this task would normally run inside spawn. Here it is only made ready and runs at
        // the resume that ends the suspension.
        spawn("urgent", 20, [&] { note("urgent"); });
        uint32_t ticks_before = kernel_get_tick_count();
        spin_ms(3); // ticks come meanwhile, but the count stands
        EXPECT_EQ(kernel_get_tick_count(), ticks_before);
        // Undoes one of the two suspensions, so nothing switches and it returns false. The second
        // call ends the suspension and returns true, and "urgent" has run by then.
        EXPECT_FALSE(kernel_resume_all());
        note("still suspended");
        EXPECT_TRUE(kernel_resume_all());
        note("resumed");
        // The three ticks held back are added when the scheduler resumes, so no time is lost.
        EXPECT_EQ(kernel_get_tick_count() - ticks_before, 3u);
    });
    EXPECT_EQ(events_, (Strings{"still suspended", "urgent", "resumed"}));
}

TEST_F(Scheduling, TicksPendedWhileSuspendedAreCountedOnResume) {
    run([&] {
        kernel_task_delay(1);
        uint32_t start = kernel_get_tick_count();
        kernel_suspend_all();
        spin_ms(5);
        EXPECT_EQ(kernel_get_tick_count(), start);
        kernel_resume_all();
        // All five ticks are made up, unlike in a critical section, where several missed ticks
        // count as one.
        EXPECT_EQ(kernel_get_tick_count() - start, 5u);
    });
}

TEST_F(Scheduling, CriticalSectionsNestAndMaskKernelInterrupts) {
    run([&] {
        // A BASEPRI of 0 masks nothing. Any other value holds back interrupts of that priority
        // number and above, which are the less urgent ones.
        EXPECT_EQ(cortex_get_basepri(), 0u);
        kernel_enter_critical();
        kernel_enter_critical();
        EXPECT_EQ(cortex_get_basepri(), KERNEL_MAX_SYSCALL_PRIORITY);
        kernel_exit_critical();
        // Only the outermost exit lifts the mask. If the inner one did so, the rest of the outer
        // section would run unprotected.
        EXPECT_EQ(cortex_get_basepri(), KERNEL_MAX_SYSCALL_PRIORITY);
        kernel_exit_critical();
        EXPECT_EQ(cortex_get_basepri(), 0u);

        // Each call returns the mask it found, so the values have to be handed back in reverse
        // order: `inner` restores the raised mask, `outer` restores 0.
        uint32_t outer = kernel_set_interrupt_mask();
        uint32_t inner = kernel_set_interrupt_mask();
        EXPECT_EQ(outer, 0u);
        EXPECT_EQ(inner, KERNEL_MAX_SYSCALL_PRIORITY);
        kernel_clear_interrupt_mask(inner);
        EXPECT_EQ(cortex_get_basepri(), KERNEL_MAX_SYSCALL_PRIORITY);
        kernel_clear_interrupt_mask(outer);
        EXPECT_EQ(cortex_get_basepri(), 0u);
    });
}

TEST_F(Scheduling, TickIsHeldBackInACriticalSection) {
    run([&] {
        uint32_t start = kernel_get_tick_count();
        kernel_enter_critical();
        uint64_t ms = board_.now_ms();
        // Time is read from the board because the kernel's count stands still while the tick is
        // masked.
        while (board_.now_ms() < ms + 3)
            cortex_charge_cycles(1000);
        EXPECT_EQ(kernel_get_tick_count(), start);
        kernel_exit_critical();
        // SysTick has a single pending bit, so the three milliseconds spent here add one tick and
        // the other two are lost to the count.
        EXPECT_EQ(kernel_get_tick_count(), start + 1); // one pending SysTick, taken on unmask
    });
}

TEST_F(Scheduling, StackHighWaterMarkIsWithinTheDepth) {
    run([&] {
        uint32_t mark = 0;
        KernelTaskHandle worker = spawn(
            "worker", 12,
            [&] {
                mark = kernel_task_get_stack_high_water_mark(nullptr);
                kernel_task_suspend(nullptr);
            },
            4096);
        EXPECT_GT(mark, 0u);
        EXPECT_LE(mark, 4096u);
        // The worker has called suspend since it took its own reading, so it may have used more
        // stack, but the mark cannot have risen.
        EXPECT_LE(kernel_task_get_stack_high_water_mark(worker), mark); // only ever goes down
        uint32_t own = kernel_task_get_stack_high_water_mark(nullptr);
        EXPECT_GT(own, 0u);
        EXPECT_LT(own, 2048u);
        kernel_task_delete(worker);
    });
}

TEST_F(Scheduling, TaskStackIsFilledWithAPatternAtCreation) {
    run([&] {
        // Zeroed first, so the pattern found below can only come from the creation call.
        std::vector<uint32_t> stack(64, 0);
        KernelTaskStatic tcb;
        KernelTaskHandle task = kernel_task_create_static(
            [](void*) {
                for (;;)
                    kernel_task_suspend(nullptr);
            },
            "pattern", 64, nullptr, 1, stack.data(), &tcb);
        for (uint32_t word : stack)
            EXPECT_EQ(word, 0xA5A5A5A5u);
        // The kernel works in `stack` and `tcb` for as long as the task exists, so it is deleted
        // before they go out of scope.
        kernel_task_delete(task);
    });
}

TEST_F(Scheduling, LongNamesAreCut) {
    run([&] {
        std::string name(40, 'n');
        KernelTaskHandle task = spawn(name, 1, [] {});
        // Of the 40 characters, KERNEL_MAX_TASK_NAME - 1 are kept, which leaves room for the
        // terminating zero.
        EXPECT_EQ(std::strlen(kernel_task_get_name(task)), KERNEL_MAX_TASK_NAME - 1);
        kernel_task_delete(task);
    });
}

constexpr unsigned kIrq = 45;
KernelQueueHandle g_queue;

// The queue is empty and the wait is not zero, so the call would have to block, which an interrupt
// handler cannot do as it is not a task.
void blocking_isr() {
    uint32_t item = 0;
    kernel_queue_receive(g_queue, &item, 10);
}

TEST_F(Scheduling, BlockingCallFromAnInterruptIsAKernelAssertion) {
    board_.install_irq(kIrq, blocking_isr);
    KernelQueueStatic storage;
    uint32_t items[1];
    bool went_on = false;
    // Calls the board directly and not through run(), because this run is expected to end early
    // and the test needs its result.
    auto result = board_.run_kernel_test([&] {
        g_queue =
            kernel_queue_create_static(1, sizeof(uint32_t), reinterpret_cast<uint8_t*>(items), &storage);
        interrupt(kIrq);
        // Reached only if the interrupt returns to the test task. The flag lives outside the run,
        // so it can still be checked after the run has been cut short.
        went_on = true;
    });
    EXPECT_NE(result.end, vstm32::RunEnd::Finished);
    EXPECT_FALSE(went_on);
}

} // namespace
} // namespace ktest
