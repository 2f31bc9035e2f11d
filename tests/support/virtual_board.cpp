#include "tests/support/virtual_board.h"

#include <dlfcn.h>

#include <array>
#include <memory>
#include <stdexcept>
#include <vector>

#include "platform/kernel/kernel.h"
#include "platform/stm32u5/core/image_memory.h"

extern "C" const char vantrel_image_marker[];

namespace vtest {
namespace {

using vstm32::Machine;

const vstm32::ImageMemory& image_memory() {
    static const vstm32::ImageMemory memory(vantrel_image_marker);
    return memory;
}

constexpr unsigned kVectorCount = 16 + vstm32::Nvic::kIrqCount;
std::array<CortexHandler, kVectorCount> g_test_vectors{};

struct TestTask {
    KernelTaskStatic tcb{};
    std::vector<uint32_t> stack = std::vector<uint32_t>(2048);
};

} // namespace

VirtualBoard::VirtualBoard() {
    image_memory().restore();
    g_test_vectors.fill(nullptr);
    machine_.bus().attach(tamp_, vstm32::Tamp::kBase, vstm32::Tamp::kSize);
    machine_.itm_sink = [this](uint8_t byte) { itm_.push_back(static_cast<char>(byte)); };
    machine_.report = [this](const std::string& line) { reports_ += line + "\n"; };
}

VirtualBoard::~VirtualBoard() {
    machine_.bus().detach(tamp_);
}

uint64_t VirtualBoard::now_ms() const {
    return const_cast<Machine&>(machine_).clock().now() / vstm32::kPicosPerMilli;
}

vstm32::RunResult VirtualBoard::boot(double seconds) {
    auto reset_handler = reinterpret_cast<void (*)()>(dlsym(RTLD_DEFAULT, "Reset_Handler"));
    if (!reset_handler)
        throw std::runtime_error("the image has no Reset_Handler");
    auto limit = static_cast<vstm32::Picoseconds>(seconds * vstm32::kPicosPerSecond);
    return machine_.run([reset_handler] { reset_handler(); }, machine_.clock().now() + limit);
}

void VirtualBoard::reset_for_reboot() {
    image_memory().restore();
    machine_.reset_state();
}

void VirtualBoard::install_irq(unsigned irq, CortexHandler handler, uint8_t priority) {
    g_test_vectors[16 + irq] = handler;
    machine_.nvic().set_priority(16 + irq, priority);
    machine_.nvic().set_enabled(irq, true);
}

vstm32::RunResult VirtualBoard::run_kernel_test(std::function<void()> body, double seconds) {
    body_ = std::move(body);
    auto task = std::make_unique<TestTask>();
    auto limit = static_cast<vstm32::Picoseconds>(seconds * vstm32::kPicosPerSecond);
    return machine_.run(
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
                    auto* board = static_cast<VirtualBoard*>(self);
                    board->body_();
                    Machine::instance().end_run(vstm32::RunEnd::Finished);
                },
                "test", static_cast<uint32_t>(task->stack.size()), this, 10, task->stack.data(), &task->tcb);
            kernel_start_scheduler();
        },
        machine_.clock().now() + limit);
}

} // namespace vtest
