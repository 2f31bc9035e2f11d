#pragma once
// Execution contexts on host threads, with one baton: only the context that holds the processor runs; every
// other waits for it. Hand-offs are explicit (a switch, the end of a run), so the order of everything that
// happens is fixed by the image and the clock, never by the host's scheduler.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <pthread.h>
#include <vector>

#include "platform/stm32u5/core/cortex.h"

struct CortexContext {
    std::string name;
    std::function<void()> body;
    pthread_t thread{};
    bool joinable = false;
    unsigned stack_slot = 0;
    std::condition_variable wake;
    bool started = false; // has run at least once
    bool killed = false;
    uintptr_t stack_top = 0;
    uintptr_t stack_lowest = 0;
};

namespace vstm32 {

// Thrown inside a context that is taken down; it unwinds the context's host stack back to its thread's start.
struct ContextKilled {};

class ExecutionContexts {
  public:
    ~ExecutionContexts();

    CortexContext* create(std::string name, std::function<void()> body);
    // Takes down a context that is not running and waits for its thread to end.
    void destroy(CortexContext* context);
    // The running context hands the processor to next and waits until it gets it back.
    void switch_to(CortexContext* next);
    CortexContext* current() const { return current_; }
    // Gives the processor to the first context and waits on the host side until the run ends.
    void run_until_ended(CortexContext* first);
    // From the running context: the run is over; the caller waits to be taken down.
    [[noreturn]] void end_from_current();
    // After the run: takes every context down.
    void kill_all();
    // Records how deep the running context's stack goes; handlers run on the main stack on the device, so
    // only thread-mode use counts.
    void note_stack_use(bool thread_mode = true);

    // Host stacks of contexts live below 4 GiB (in the external-memory region of the device's address map),
    // so
    // the address of anything a task keeps on its stack fits a 32-bit register, as a DMA buffer must.
    static constexpr uintptr_t kStackArenaBase = 0x60000000;
    static constexpr size_t kStackSize = 4u << 20;
    static constexpr unsigned kStackSlots = 64;

  private:
    void park(std::unique_lock<std::mutex>& lock, CortexContext* self);
    void thread_main(CortexContext* self);
    void join(CortexContext* context);
    unsigned take_stack_slot();

    std::mutex mutex_;
    std::condition_variable ended_cv_;
    bool ended_ = false;
    CortexContext* current_ = nullptr;
    std::vector<std::unique_ptr<CortexContext>> contexts_;
    std::vector<bool> slot_used_ = std::vector<bool>(kStackSlots);
};

} // namespace vstm32
