#pragma once
// Event loops live on runtime threads: these helpers run a test body on one, above the test task's priority,
// so the test task can act as another thread (or raise interrupts) whenever the loop thread blocks.

#include <functional>

#include "lib/runtime/event_loop/event_loop.h"
#include "lib/runtime/thread/thread.h"
#include "tests/lib/runtime/sync/runtime_test_support.h"

namespace loop_test {

class LoopThread {
  public:
    // Starts body on a new runtime thread; returns once that thread blocks or ends.
    explicit LoopThread(std::function<void()> body) : body_(std::move(body)) {
        done_ = mavo_semaphore_alloc(1, 0);
        thread_ = mavo_thread_alloc_ex("loop", 8192, entry, this);
        mavo_thread_start(thread_);
    }
    // Waits until body has returned.
    void join() { EXPECT_EQ(mavo_semaphore_acquire(done_, MavoWaitForever), MavoStatusOk); }
    MavoThread* thread() const { return thread_; }

  private:
    static int32_t entry(void* context) {
        auto* self = static_cast<LoopThread*>(context);
        self->body_();
        mavo_semaphore_release(self->done_);
        return 0;
    }
    std::function<void()> body_;
    MavoSemaphore* done_ = nullptr;
    MavoThread* thread_ = nullptr;
};

inline void start_runtime() {
    mavo_thread_init();
}

// Runs body on a runtime thread of a fresh board and expects it to finish.
inline void run_on_loop_thread(const std::function<void()>& body) {
    runtime_test::run_test([&](vtest::VirtualBoard&) {
        start_runtime();
        LoopThread thread(body);
        thread.join();
    });
}

// Expects body, run on a runtime thread, to stop the system.
inline void expect_fatal_on_loop_thread(const std::function<void()>& body) {
    runtime_test::expect_fatal([&](vtest::VirtualBoard&) {
        start_runtime();
        LoopThread thread(body);
        thread.join();
    });
}

// A one-shot timer that stops its loop after interval ticks: the end of a test's run.
inline MavoEventLoopTimer* stop_after(MavoEventLoop* loop, uint32_t interval) {
    MavoEventLoopTimer* timer = mavo_event_loop_timer_alloc(
        loop, [](void* context) { mavo_event_loop_stop(static_cast<MavoEventLoop*>(context)); },
        MavoEventLoopTimerTypeOnce, loop);
    mavo_event_loop_timer_start(timer, interval);
    return timer;
}

} // namespace loop_test
