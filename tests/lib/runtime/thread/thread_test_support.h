#pragma once
// The runtime as start-up leaves it, for tests that run on a kernel task: the reaper queue, the log with the
// test's own output, and a reaper thread at the Init thread's final priority.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "lib/runtime/log/log.h"
#include "lib/runtime/thread/thread.h"
#include "targets/board/cortex/cortex.h"
#include "tests/support/virtual_board.h"

namespace thread_test {

inline void capture(const uint8_t* data, size_t size, void* context) {
    static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(data), size);
}

inline int32_t reaper_body(void*) {
    mavo_thread_scrub();
}

inline MavoThread* alloc_reaper() {
    MavoThread* reaper = mavo_thread_alloc_ex("Init", 4096, reaper_body, nullptr);
    mavo_thread_set_priority(reaper, MavoThreadPriorityHighest);
    return reaper;
}

// Call first in a test body; without the reaper, finished threads stay Stopping.
inline void start_runtime(std::string& log, bool with_reaper = true) {
    mavo_hal_cortex_init_early(); // the cycle counter
    mavo_thread_init();
    mavo_log_init();
    mavo_log_add_handler({capture, &log});
    if (with_reaper)
        mavo_thread_start(alloc_reaper());
}

struct RuntimeRun {
    vstm32::RunResult result;
    std::string log;
};

// Runs body on a kernel task of a fresh board with the runtime started.
inline RuntimeRun run_with_runtime(const std::function<void()>& body) {
    vtest::VirtualBoard board;
    RuntimeRun run;
    run.result = board.run_kernel_test([&] {
        start_runtime(run.log);
        body();
    });
    return run;
}

// As run_with_runtime; the run must end as expected.
inline std::string run_on_runtime(const std::function<void()>& body,
                                  vstm32::RunEnd expected = vstm32::RunEnd::Finished) {
    RuntimeRun run = run_with_runtime(body);
    EXPECT_EQ(run.result.end, expected) << run.result.detail << "\n" << run.log;
    return run.log;
}

// A thread whose body is a std::function; it lives as long as the object.
class FunctionThread {
  public:
    FunctionThread(const char* name, std::function<int32_t()> body, uint32_t stack_size = 4096)
        : body_(std::move(body)), thread_(mavo_thread_alloc_ex(name, stack_size, entry, this)) {}
    MavoThread* get() { return thread_; }

  private:
    static int32_t entry(void* self) { return static_cast<FunctionThread*>(self)->body_(); }
    std::function<int32_t()> body_;
    MavoThread* thread_;
};

} // namespace thread_test
