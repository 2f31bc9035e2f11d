/*
 * Follows threads from start to reaping: which task causes each state change, starting a stopped
 * thread again, joining while there is no reaper, where buffered output goes at the end, and a
 * service that returns. A thread becomes Starting on the caller's task, Running and Stopping on
 * its own, and Stopped on the reaper's task, named Init. The changes collect in one global vector,
 * which SetUp clears before each fixture test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/runtime/string/string.h"
#include "lib/runtime/thread/thread.h"
#include "tests/lib/runtime/thread/thread_test_support.h"
#include "tests/support/virtual_board.h"

namespace {

using thread_test::FunctionThread;
using thread_test::start_runtime;

struct StateChange {
    MavoThreadState state;
    std::string on_task;
};
std::vector<StateChange> g_changes;

void record_state(MavoThread* thread, MavoThreadState state, void* context) {
    // A null task means the calling one, so this is the name of whichever task made the change,
    // copied because the worker's task is gone when the list is checked.
    g_changes.push_back({state, kernel_task_get_name(nullptr)});
}

class ThreadTest : public ::testing::Test {
  protected:
    void SetUp() override { g_changes.clear(); }
    // Starts the runtime, reaper included, before body. A board serves a single run, so a test
    // calls this once.
    void run(const std::function<void()>& body) {
        auto result = board_.run_kernel_test([&] {
            start_runtime(log_);
            body();
        });
        ASSERT_EQ(result.end, vstm32::RunEnd::Finished) << result.detail << "\n" << log_;
    }
    vtest::VirtualBoard board_;
    std::string log_;
};

TEST_F(ThreadTest, StatesChangeOnTheTaskThatCausesThem) {
    int32_t ret = 0;
    MavoThreadState seen_inside = MavoThreadStateStopped;
    run([&] {
        // The lambda needs the thread's pointer before the worker exists, so it captures this
        // variable, which is filled in before the start.
        MavoThread* self = nullptr;
        FunctionThread worker("Worker", [&] {
            seen_inside = mavo_thread_get_state(self);
            return -7;
        });
        self = worker.get();
        // Registered before the start, or the Starting change would be missed.
        mavo_thread_set_state_callback(self, record_state);
        mavo_thread_start(self);
        EXPECT_TRUE(mavo_thread_join(self));
        // The return code has to be read before the thread is freed.
        ret = mavo_thread_get_return_code(self);
        mavo_thread_free(self);
    });
    EXPECT_EQ(seen_inside, MavoThreadStateRunning);
    EXPECT_EQ(ret, -7);
    ASSERT_EQ(g_changes.size(), 4u);
    EXPECT_EQ(g_changes[0].state, MavoThreadStateStarting);
    EXPECT_EQ(g_changes[0].on_task, "test");
    EXPECT_EQ(g_changes[1].state, MavoThreadStateRunning);
    EXPECT_EQ(g_changes[1].on_task, "Worker");
    EXPECT_EQ(g_changes[2].state, MavoThreadStateStopping);
    EXPECT_EQ(g_changes[2].on_task, "Worker");
    EXPECT_EQ(g_changes[3].state, MavoThreadStateStopped);
    EXPECT_EQ(g_changes[3].on_task, "Init");
}

TEST_F(ThreadTest, StoppedThreadStartsAgainWithItsStackAndName) {
    int runs = 0;
    run([&] {
        FunctionThread worker("Again", [&] { return ++runs; });
        for (int i = 0; i < 2; i++) {
            mavo_thread_start(worker.get());
            // Joining in each round lets the next start find the thread Stopped; the return code 2
            // then comes from the second run.
            mavo_thread_join(worker.get());
        }
        EXPECT_EQ(mavo_thread_get_return_code(worker.get()), 2);
        EXPECT_STREQ(worker.get()->name, "Again");
    });
    EXPECT_EQ(runs, 2);
}

// Until the reaper has deleted the task, the thread is Stopping and join keeps polling.
TEST_F(ThreadTest, JoinWaitsForTheReaper) {
    MavoThreadState before_join = MavoThreadStateStopped;
    uint32_t joined_at = 0;
    auto result = board_.run_kernel_test([&] {
        // No reaper yet, which is why run() cannot be used here.
        start_runtime(log_, false);
        FunctionThread worker("Quick", [] { return 0; });
        mavo_thread_start(worker.get()); // runs to its end at once: it is more urgent than the test task
        before_join = mavo_thread_get_state(worker.get());
        MavoThread* reaper = thread_test::alloc_reaper();
        FunctionThread starter("Starter", [&] {
            // The reaper starts 50 ticks later, and until then the worker cannot leave Stopping.
            mavo_delay_tick(50);
            mavo_thread_start(reaper);
            return 0;
        });
        mavo_thread_set_priority(starter.get(), MavoThreadPriorityLow);
        mavo_thread_start(starter.get());
        mavo_thread_join(worker.get());
        joined_at = mavo_get_tick();
        EXPECT_EQ(mavo_thread_get_state(worker.get()), MavoThreadStateStopped);
    });
    ASSERT_EQ(result.end, vstm32::RunEnd::Finished) << result.detail << "\n" << log_;
    EXPECT_EQ(before_join, MavoThreadStateStopping);
    EXPECT_GE(joined_at, 50u);
    // The few ticks of slack cover the reaper's work and the gap between two polls of join.
    EXPECT_LE(joined_at, 53u);
}

TEST_F(ThreadTest, LeftOverOutputGoesToTheLogWhenTheThreadEnds) {
    run([&] {
        FunctionThread worker("Out", [] {
            // What formatted output on this thread would leave in its buffer.
            mavo_string_set_str(mavo_thread_get_current()->output.buffer, "left over\r\n");
            return 0;
        });
        mavo_thread_start(worker.get());
        mavo_thread_join(worker.get());
    });
    EXPECT_EQ(log_, "left over\r\n");
}

void write_to(const char* data, size_t size, void* context) {
    static_cast<std::string*>(context)->append(data, size);
}

TEST_F(ThreadTest, LeftOverOutputGoesToTheWriteCallbackWhenThereIsOne) {
    std::string written;
    run([&] {
        FunctionThread worker("Out", [] {
            mavo_string_set_str(mavo_thread_get_current()->output.buffer, "mine");
            return 0;
        });
        // The callback and its context go in before the start, and the join keeps written alive
        // for as long as the thread can write.
        worker.get()->output.write_callback = write_to;
        worker.get()->output.context = &written;
        mavo_thread_start(worker.get());
        mavo_thread_join(worker.get());
    });
    EXPECT_EQ(written, "mine");
    // An empty log shows that the callback replaces the log rather than adding to it.
    EXPECT_EQ(log_, "");
}

TEST(ThreadServiceTest, AServiceThatReturnsCrashes) {
    std::string log = thread_test::run_on_runtime(
        [] {
            MavoThread* service = mavo_thread_alloc_service(
                "Svc", 2048, [](void*) -> int32_t { return 0; }, nullptr);
            // No join follows: the return is meant to reset the board, and Reset is the end that
            // run_on_runtime checks for.
            mavo_thread_start(service);
        },
        vstm32::RunEnd::Reset);
    EXPECT_NE(log.find("[Svc] Service threads MUST NOT return"), std::string::npos) << log;
}

} // namespace
