/*
 * Checks the rules for configuring, starting and joining threads, how application ids are
 * assigned, and how the current thread is found. A broken rule has to reset the board at one
 * particular check in the thread module, so the failure cases compare the crash site with the
 * source text of that check. The other cases let the run finish and compare values that the body
 * stored outside itself. Tables of parameters cover the stack sizes and the misuse of a started
 * thread.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "lib/runtime/thread/thread.h"
#include "tests/lib/runtime/thread/thread_test_support.h"
#include "tests/support/crash_site.h"
#include "tests/support/virtual_board.h"

namespace {

using thread_test::FunctionThread;
using thread_test::run_on_runtime;
using vstm32::RunEnd;

const std::string kThreads = "lib/runtime/thread/thread.cpp";

// Uses expectations that do not stop the test, so the run is returned even when one fails and the
// caller can still compare the crash site.
thread_test::RuntimeRun run_to_failed_check(const std::function<void()>& body) {
    thread_test::RuntimeRun run = thread_test::run_with_runtime(body);
    EXPECT_EQ(run.result.end, RunEnd::Reset) << run.result.detail << "\n" << run.log;
    EXPECT_NE(run.log.find("mavo_check failed"), std::string::npos) << run.log;
    return run;
}

// The body must stop the system at the check of the thread module that holds `check`.
void expect_check_failure(const std::function<void()>& body, const std::string& check) {
    // The text must match the expression in the thread module exactly, so rewording a check there
    // means changing it here too.
    EXPECT_TRUE(vtest::crashed_at(run_to_failed_check(body).result, kThreads, check));
}

TEST(ThreadStackSizeTest, AcceptsWholeWordsUpTo65535Words) {
    size_t size = 0;
    run_on_runtime([&] {
        MavoThread* thread = mavo_thread_alloc();
        // 65535 words of 4 bytes are 262140 bytes, the largest size accepted.
        mavo_thread_set_stack_size(thread, 262140);
        size = thread->stack_size;
        mavo_thread_free(thread);
    });
    EXPECT_EQ(size, 262140u);
}

// A size together with the one check it must fail.
struct BadStackSize {
    size_t size;
    const char* check;
};

// Found by GoogleTest through the argument's namespace, so it has to stay in the same one as the
// struct. Failures then show the size instead of raw bytes.
void PrintTo(const BadStackSize& c, std::ostream* out) {
    *out << c.size;
}

class ThreadStackSizeRejectTest : public ::testing::TestWithParam<BadStackSize> {};

TEST_P(ThreadStackSizeRejectTest, IsFatal) {
    expect_check_failure([] { mavo_thread_set_stack_size(mavo_thread_alloc(), GetParam().size); },
                         GetParam().check);
}

// Each size breaks a single rule. 262144 is whole words but one word too many, 0 is within the
// maximum and divisible by 4, and 4098 leaves a remainder of 2.
INSTANTIATE_TEST_SUITE_P(
    BadSizes, ThreadStackSizeRejectTest,
    ::testing::Values(BadStackSize{262144, "mavo_check(stack_size <= MAVO_THREAD_STACK_SIZE_MAX)"},
                      BadStackSize{0, "mavo_check(stack_size > 0)"},
                      BadStackSize{4098, "mavo_check(stack_size % 4 == 0)"}));

// The misuse is a plain function pointer, so the lambdas in the table cannot capture and get the
// started thread as their argument.
struct StartedThreadMisuse {
    const char* name;
    void (*misuse)(MavoThread* started);
};

class ThreadStartedMisuseTest : public ::testing::TestWithParam<StartedThreadMisuse> {};

// The run ends in the crash path, so the threads' host objects live outside it.
TEST_P(ThreadStartedMisuseTest, IsFatal) {
    // Empty at first because the thread has to be created inside the body, once the runtime is up.
    std::optional<FunctionThread> worker;
    expect_check_failure(
        [&] {
            // Sleeps for 1000 ticks, so the thread has not stopped when the misuse reaches it.
            worker.emplace("Busy", [] {
                mavo_delay_tick(1000);
                return 0;
            });
            mavo_thread_start(worker->get());
            GetParam().misuse(worker->get());
        },
        "mavo_check(thread->state == MavoThreadStateStopped)");
}

INSTANTIATE_TEST_SUITE_P(
    Misuses, ThreadStartedMisuseTest,
    ::testing::Values(StartedThreadMisuse{"configuring",
                                          [](MavoThread* started) {
                                              mavo_thread_set_name(started, "Other");
                                          }},
                      StartedThreadMisuse{"freeing", [](MavoThread* started) { mavo_thread_free(started); }}),
    [](const auto& info) { return std::string(info.param.name); });

// The run ends in the crash path, so the thread's host object lives outside it.
TEST(ThreadMisuseTest, JoiningItselfIsFatal) {
    std::optional<FunctionThread> worker;
    expect_check_failure(
        [&] {
            // The join stops the system before it returns. The conditional only gives the lambda
            // the int result that a thread body needs.
            worker.emplace("Self", [] { return mavo_thread_join(mavo_thread_get_current()) ? 0 : 1; });
            mavo_thread_start(worker->get());
        },
        "mavo_check(thread != mavo_thread_get_current())");
}

TEST(ThreadMisuseTest, PriorityAbove31IsFatal) {
    auto run =
        run_to_failed_check([] { mavo_thread_set_priority(mavo_thread_alloc(), (MavoThreadPriority)32); });
    // The crash is matched by function here and not by the text of a check.
    EXPECT_TRUE(vtest::crashed_in(run.result, kThreads, "mavo_thread_set_priority"));
}

TEST(ThreadMisuseTest, StartWithoutCallbackIsFatal) {
    expect_check_failure(
        [] {
            MavoThread* thread = mavo_thread_alloc();
            // With a valid stack size set, the missing callback is the rule left to break.
            mavo_thread_set_stack_size(thread, 1024);
            mavo_thread_start(thread);
        },
        "mavo_check(thread->callback)");
}

TEST(ThreadAppidTest, BeforeTheSchedulerItIsDriver) {
    vtest::VirtualBoard board;
    MavoThread* early = mavo_thread_alloc(); // the host calls in before the image's scheduler exists
    EXPECT_STREQ(early->appid, "driver");
}

std::string g_child_appid;

TEST(ThreadAppidTest, ThreadsInheritTheParentsAppidAndOthersAreUnknown) {
    std::string from_kernel_task;
    std::string inherited;
    run_on_runtime([&] {
        // The test body runs on a kernel task without a MavoThread.
        from_kernel_task = mavo_thread_alloc()->appid;
        FunctionThread gui("Gui", [&] {
            inherited = mavo_thread_alloc()->appid;
            return 0;
        });
        // Set before the start, so the id is in place when the thread's body allocates its child.
        mavo_thread_set_appid(gui.get(), "gui");
        mavo_thread_start(gui.get());
        mavo_thread_join(gui.get());
    });
    EXPECT_EQ(from_kernel_task, "unknown");
    EXPECT_EQ(inherited, "gui");
}

const char* g_isr_appid;
void appid_from_interrupt() {
    g_isr_appid = mavo_thread_get_appid(mavo_thread_get_current_id());
}

TEST(ThreadAppidTest, AppidLookups) {
    std::string of_thread;
    std::string of_kernel_task;
    std::string of_null;
    vtest::VirtualBoard board;
    std::string log;
    board.install_irq(100, appid_from_interrupt);
    // Cleared because a global keeps its value between runs in one process.
    g_isr_appid = nullptr;
    auto result = board.run_kernel_test([&] {
        thread_test::start_runtime(log);
        FunctionThread gui("Gui", [&] {
            of_thread = mavo_thread_get_appid(mavo_thread_get_current_id());
            // Raised while Gui is running, so the handler interrupts a thread whose id is "gui"
            // and must still be told "system".
            board.raise_irq(100);
            cortex_charge_cycles(1);
            return 0;
        });
        mavo_thread_set_appid(gui.get(), "gui");
        mavo_thread_start(gui.get());
        mavo_thread_join(gui.get());
        // The same task that gives "unknown" to a thread it allocates is itself looked up as
        // "system", as is a null id.
        of_kernel_task = mavo_thread_get_appid(mavo_thread_get_current_id());
        of_null = mavo_thread_get_appid(nullptr);
    });
    ASSERT_EQ(result.end, RunEnd::Finished) << result.detail;
    EXPECT_EQ(of_thread, "gui");
    EXPECT_STREQ(g_isr_appid, "system");
    EXPECT_EQ(of_kernel_task, "system");
    EXPECT_EQ(of_null, "system");
}

TEST(ThreadIdentityTest, TheIdIsTheObjectAndTheCurrentThreadIsFoundFromItsTask) {
    MavoThread* seen = nullptr;
    MavoThreadId seen_id = nullptr;
    MavoThread* object = nullptr;
    // A marker that is never dereferenced. It differs from null, so the null expected below must
    // come from the lookup.
    MavoThread* on_kernel_task = reinterpret_cast<MavoThread*>(1);
    run_on_runtime([&] {
        on_kernel_task = mavo_thread_get_current();
        FunctionThread worker("Me", [&] {
            seen = mavo_thread_get_current();
            seen_id = mavo_thread_get_current_id();
            return 0;
        });
        object = worker.get();
        mavo_thread_start(object);
        mavo_thread_join(object);
    });
    EXPECT_EQ(on_kernel_task, nullptr);
    // The worker is gone by now, so the two pointers are compared as addresses and not followed.
    EXPECT_EQ(seen, object);
    EXPECT_EQ(seen_id, static_cast<MavoThreadId>(object));
}

} // namespace
