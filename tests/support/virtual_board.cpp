#include "tests/support/virtual_board.h"

#include <array>
#include <memory>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/stm32u5/core/bus.h"

namespace vtest {
namespace {

using vstm32::Machine;

constexpr unsigned kVectorCount = 16 + vstm32::Nvic::kIrqCount;
std::array<CortexHandler, kVectorCount> g_test_vectors{};

struct TestTask {
    KernelTaskStatic tcb{};
    std::vector<uint32_t> stack = std::vector<uint32_t>(2048);
};

vstm32::Picoseconds seconds_to_picos(double seconds) {
    return static_cast<vstm32::Picoseconds>(seconds * static_cast<double>(vstm32::kPicosPerSecond));
}

} // namespace

vstm32::RunResult VirtualBoard::boot_for(double seconds) {
    return boot(now() + seconds_to_picos(seconds));
}

void VirtualBoard::install_irq(unsigned irq, CortexHandler handler, uint8_t priority) {
    g_test_vectors[16 + irq] = handler;
    machine().nvic().set_priority(16 + irq, priority);
    machine().nvic().set_enabled(irq, true);
}

vstm32::RunResult VirtualBoard::run_kernel_test(std::function<void()> body, double seconds) {
    body_ = std::move(body);
    auto task = std::make_unique<TestTask>();
    return machine().run(
        [this, &task] {
            g_test_vectors[CortexExceptionPendSv] = kernel_pendsv_handler;
            g_test_vectors[CortexExceptionSysTick] = kernel_systick_handler;
            cortex_set_vector_table(g_test_vectors.data(), kVectorCount);
            bus_write8(0xE000ED22, 0xF0); // PendSV and SysTick at the lowest priority
            bus_write8(0xE000ED23, 0xF0);
            bus_write32(0xE000E014, static_cast<uint32_t>(Machine::kCoreHz / KERNEL_TICK_RATE_HZ - 1));
            bus_write32(0xE000E018, 0);
            bus_write32(0xE000E010, 7);
            kernel_task_create_static(
                [](void* self) {
                    static_cast<VirtualBoard*>(self)->body_();
                    Machine::instance().end_run(vstm32::RunEnd::Finished);
                },
                "test", static_cast<uint32_t>(task->stack.size()), this, 10, task->stack.data(), &task->tcb);
            kernel_start_scheduler();
        },
        now() + seconds_to_picos(seconds));
}

} // namespace vtest
