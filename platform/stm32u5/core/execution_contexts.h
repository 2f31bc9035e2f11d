#pragma once
// Execution contexts as fibers on the host thread that runs the machine: only the context that holds the
// processor runs, and handing it over is a user-space stack switch, never a wake of another host thread.
// Hand-offs are explicit (a switch, the end of a run), so the order of everything that happens is fixed by
// the image and the clock.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/stm32u5/core/cortex.h"

namespace vstm32 {
class ExecutionContexts;
}

struct CortexContext {
    std::string name;
    std::function<void()> body;
    vstm32::ExecutionContexts* owner = nullptr;
    void* saved_sp = nullptr; // where its registers were pushed when it last left the processor
    unsigned stack_slot = 0;
    bool started = false;  // has run at least once
    bool killed = false;   // being taken down: it unwinds as soon as it runs
    bool finished = false; // unwound; it never runs again
    uintptr_t stack_top = 0;
    uintptr_t stack_lowest = 0;
};

namespace vstm32 {

// Thrown inside a context that is taken down; it unwinds the context's stack back to where it started.
struct ContextKilled {};

class ExecutionContexts {
  public:
    ExecutionContexts() = default;
    ~ExecutionContexts();
    ExecutionContexts(const ExecutionContexts&) = delete;
    ExecutionContexts& operator=(const ExecutionContexts&) = delete;

    CortexContext* create(std::string name, std::function<void()> body);
    // Takes down a context other than the running one: it unwinds its stack before this returns.
    void destroy(CortexContext* context);
    // The running context hands the processor to next; returns when some later switch hands it back.
    void switch_to(CortexContext* next);
    CortexContext* current() const { return current_; }
    // From the host: gives the processor to the first context; returns when the run ends.
    void run_until_ended(CortexContext* first);
    // From the running context: the run is over; the context is only ever resumed to be taken down.
    [[noreturn]] void end_from_current();
    // From the host, after the run: takes every context down, in the order they were created.
    void kill_all();
    // Records how deep the running context's stack goes; handlers run on the main stack on the device, so
    // only thread-mode use counts.
    void note_stack_use(bool thread_mode = true);

    // Stacks of contexts live below 4 GiB (in the external-memory region of the device's address map), so the
    // address of anything a task keeps on its stack fits a 32-bit register, as a DMA buffer must.
    static constexpr uintptr_t kStackArenaBase = 0x60000000;
    static constexpr size_t kStackSize = 4u << 20;
    static constexpr unsigned kStackSlots = 64;

    // Where a context's stack begins; only the switch calls it.
    static void enter(CortexContext* self);

  private:
    static void* first_frame(CortexContext* context);
    void run_body(CortexContext* self);
    // Leaves whatever runs now (a context, or the host for nullptr) for to; returns when it is resumed.
    void transfer(CortexContext* to);
    // The end of a context that has unwound: back to the one taking it down, for good.
    [[noreturn]] void leave_for_good(CortexContext* self);
    // Tells the sanitizer the switch is done; learns the host stack when the switch came from it.
    void arrived(void* fake_stack);
    void take_down(CortexContext* context);
    unsigned take_stack_slot();
    void** saved_sp_of(CortexContext* context) { return context ? &context->saved_sp : &host_sp_; }

    CortexContext* current_ = nullptr;     // what runs now; nullptr is the host
    CortexContext* leaving_ = nullptr;     // who made the switch that is in progress
    CortexContext* taking_down_ = nullptr; // who resumed a killed context and waits for it to unwind
    void* host_sp_ = nullptr;
    // The sanitizer's view of the host stack, learnt at the first switch away from it.
    const void* host_stack_bottom_ = nullptr;
    size_t host_stack_size_ = 0;
    std::vector<std::unique_ptr<CortexContext>> contexts_;
    std::vector<bool> slot_used_ = std::vector<bool>(kStackSlots);
};

} // namespace vstm32
