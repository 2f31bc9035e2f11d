#pragma once
// Kernel tests run their body on the board's test task (priority 10) and spawn more tasks as they need.

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/stm32u5/core/cortex.h"
#include "tests/support/virtual_board.h"

namespace ktest {

class KernelTest : public ::testing::Test {
  protected:
    // Runs body on the test task; fails the test unless it returns normally.
    void run(std::function<void()> body) {
        auto result = board_.run_kernel_test(std::move(body));
        EXPECT_EQ(result.end, vstm32::RunEnd::Finished) << result.detail;
    }

    // A task running body, then deleting itself. The storage lives as long as the test.
    KernelTaskHandle spawn(const std::string& name, uint32_t priority, std::function<void()> body,
                           uint32_t stack_words = 1024) {
        Task& task = tasks_.emplace_back();
        task.body = std::move(body);
        task.stack.resize(stack_words);
        return kernel_task_create_static(
            [](void* self) {
                static_cast<Task*>(self)->body();
                kernel_task_delete(nullptr);
            },
            name.c_str(), stack_words, &task, priority, task.stack.data(), &task.tcb);
    }

    // Raises a device interrupt line (its handler installed with board_.install_irq before run) and lets the
    // core take it.
    void interrupt(unsigned irq) {
        board_.raise_irq(irq);
        cortex_charge_cycles(1);
    }

    // Lets virtual time pass on a task without blocking (a busy task).
    static void busy_for_ms(uint32_t ms) {
        uint32_t start = kernel_get_tick_count();
        while (kernel_get_tick_count() - start < ms)
            cortex_charge_cycles(1000);
    }

    // As busy_for_ms, by virtual time rather than ticks (which may stand still while the scheduler is
    // suspended).
    void spin_ms(uint32_t ms) {
        vstm32::Picoseconds end = board_.now() + ms * vstm32::kPicosPerMilli;
        while (board_.now() < end)
            cortex_charge_cycles(1000);
    }

    void note(const std::string& event) { events_.push_back(event); }

    vtest::VirtualBoard board_;
    std::vector<std::string> events_;

  private:
    struct Task {
        KernelTaskStatic tcb{};
        std::vector<uint32_t> stack;
        std::function<void()> body;
    };
    std::deque<Task> tasks_;
};

} // namespace ktest
