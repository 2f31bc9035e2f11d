// Host cost of the kernel on the virtual board: a context switch, a queue round trip between two tasks, and
// how fast virtual time passes when every task sleeps. The benchmark loop runs on the board's test task.
#include <benchmark/benchmark.h>

#include <deque>
#include <functional>
#include <vector>

#include "platform/kernel/kernel.h"
#include "tests/support/virtual_board.h"

namespace {

// Tasks beside the test task, alive for one run.
class Partners {
  public:
    void spawn(uint32_t priority, std::function<void()> body) {
        Task& task = tasks_.emplace_back();
        task.body = std::move(body);
        kernel_task_create_static([](void* self) { static_cast<Task*>(self)->body(); }, "partner",
                                  static_cast<uint32_t>(task.stack.size()), &task, priority,
                                  task.stack.data(), &task.tcb);
    }

  private:
    struct Task {
        KernelTaskStatic tcb{};
        std::vector<uint32_t> stack = std::vector<uint32_t>(1024);
        std::function<void()> body;
    };
    std::deque<Task> tasks_;
};

void run_on_board(benchmark::State& state, const std::function<void(Partners&)>& body) {
    vtest::VirtualBoard board;
    Partners partners;
    auto result = board.run_kernel_test([&] { body(partners); });
    if (result.end != vstm32::RunEnd::Finished)
        state.SkipWithError(result.detail.c_str());
}

// Two tasks of equal priority yielding to each other: two switches per iteration.
void BM_KernelContextSwitch(benchmark::State& state) {
    run_on_board(state, [&](Partners& partners) {
        partners.spawn(10, [] {
            for (;;)
                kernel_yield();
        });
        for (auto _ : state)
            kernel_yield();
    });
    state.SetItemsProcessed(2 * state.iterations());
    state.SetLabel("items: context switches");
}
BENCHMARK(BM_KernelContextSwitch)->UseRealTime();

// A request to a more urgent server task and its answer back, through two queues.
void BM_KernelQueueRoundTrip(benchmark::State& state) {
    run_on_board(state, [&](Partners& partners) {
        KernelQueueStatic requests_storage, answers_storage;
        uint32_t requests_items[4], answers_items[4];
        KernelQueueHandle requests = kernel_queue_create_static(
            4, sizeof(uint32_t), reinterpret_cast<uint8_t*>(requests_items), &requests_storage);
        KernelQueueHandle answers = kernel_queue_create_static(
            4, sizeof(uint32_t), reinterpret_cast<uint8_t*>(answers_items), &answers_storage);
        partners.spawn(11, [&] {
            for (;;) {
                uint32_t value = 0;
                kernel_queue_receive(requests, &value, KERNEL_WAIT_FOREVER);
                value++;
                kernel_queue_send(answers, &value, KERNEL_WAIT_FOREVER);
            }
        });
        uint32_t value = 0;
        for (auto _ : state) {
            kernel_queue_send(requests, &value, KERNEL_WAIT_FOREVER);
            kernel_queue_receive(answers, &value, KERNEL_WAIT_FOREVER);
        }
        benchmark::DoNotOptimize(value);
    });
    state.SetItemsProcessed(state.iterations());
    state.SetLabel("items: round trips");
}
BENCHMARK(BM_KernelQueueRoundTrip)->UseRealTime();

// Every task asleep: the idle task waits for the tick. One iteration is one virtual second, so the rate of
// virtual_seconds is virtual seconds per wall second.
void BM_KernelIdleVirtualTime(benchmark::State& state) {
    run_on_board(state, [&](Partners&) {
        for (auto _ : state)
            kernel_task_delay(KERNEL_TICK_RATE_HZ);
    });
    state.counters["virtual_seconds"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_KernelIdleVirtualTime)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
