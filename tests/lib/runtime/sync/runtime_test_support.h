#pragma once
// Helpers for tests of the runtime primitives on the virtual board: running code in an interrupt handler,
// and telling a fatal stop from a body that finished.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/stm32u5/core/bus.h"
#include "platform/stm32u5/core/machine.h"
#include "tests/support/crash_site.h"
#include "tests/support/virtual_board.h"

namespace runtime_test {

// A device interrupt line no model uses.
constexpr unsigned kTestIrq = 100;

inline std::function<void()>& interrupt_body() {
    static std::function<void()> body;
    return body;
}

inline void test_irq_handler() {
    interrupt_body()();
}

inline void install_test_irq(vtest::VirtualBoard& board) {
    board.install_irq(kTestIrq, test_irq_handler);
}

// Runs body in the test interrupt's handler, at once, the way a device interrupt would preempt the caller.
inline void in_interrupt(std::function<void()> body) {
    interrupt_body() = std::move(body);
    bus_write32(0xE000E200 + 4 * (kTestIrq / 32), 1u << (kTestIrq % 32)); // NVIC set-pending
}

inline uint32_t now_tick() {
    return kernel_get_tick_count();
}

// A kernel task that runs body once and then deletes itself; it starts at once when its priority is above the
// creator's. The object must outlive the task.
class HelperTask {
  public:
    HelperTask(uint32_t priority, std::function<void()> body) : body_(std::move(body)) {
        kernel_task_create_static(entry, "helper", static_cast<uint32_t>(stack_.size()), this, priority,
                                  stack_.data(), &tcb_);
    }
    KernelTaskHandle handle() { return &tcb_; }

  private:
    static void entry(void* self) {
        static_cast<HelperTask*>(self)->body_();
        kernel_task_delete(nullptr);
    }
    KernelTaskStatic tcb_{};
    std::vector<uint32_t> stack_ = std::vector<uint32_t>(1024);
    std::function<void()> body_;
};

// Misuse stops the system through the crash path: the run ends in a reset or a halt and the body never
// reaches its end.
inline void expect_fatal(const std::function<void(vtest::VirtualBoard&)>& body) {
    vtest::VirtualBoard board;
    install_test_irq(board);
    bool returned = false;
    vstm32::RunResult result = board.run_kernel_test(
        [&] {
            body(board);
            returned = true;
        },
        60);
    EXPECT_FALSE(returned);
    EXPECT_TRUE(vtest::crashed(result));
}

// Runs body on a kernel task of the board and expects it to finish.
inline void run_test(const std::function<void(vtest::VirtualBoard&)>& body) {
    vtest::VirtualBoard board;
    install_test_irq(board);
    vstm32::RunResult result = board.run_kernel_test([&] { body(board); }, 60);
    EXPECT_EQ(result.end, vstm32::RunEnd::Finished)
        << vstm32::run_end_name(result.end) << ": " << result.detail;
}

} // namespace runtime_test
