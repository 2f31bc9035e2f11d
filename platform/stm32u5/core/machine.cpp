/*
 * Runs a firmware image on a simulated core inside the host process: device memory is mapped at
 * its real addresses, register accesses go to peripheral blocks, and virtual time advances as
 * cycles are charged or a wait runs the next event. Whenever time moves, due events run and the
 * interrupts they pend are taken as plain calls on the running context's stack. run() gives the
 * processor to a main context, and end_run(), from whatever depth, records the result and switches
 * back to the host. The C functions at the end are the image's way in and reach the one Machine
 * through instance(), so it must exist before the image runs.
 */
#include "platform/stm32u5/core/machine.h"

#include <sys/mman.h>
#include <unwind.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "platform/stm32u5/core/execution_contexts.h"
#include "platform/stm32u5/core/system_control_space.h"

namespace vstm32 {
namespace {

Machine* g_machine = nullptr;

// MAP_FIXED_NOREPLACE refuses to displace an existing mapping, where MAP_FIXED would silently
// replace it. A kernel that doesn't know the flag treats the address as a hint, so comparing the
// result with the request catches both cases.
void map_fixed(uint32_t base, uint32_t size, uint8_t fill) {
    void* want = reinterpret_cast<void*>(uintptr_t{base});
    void* got =
        mmap(want, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (got != want)
        throw std::runtime_error("cannot map device memory at its address");
    std::memset(got, fill, size);
}

// The host return addresses of the calling thread, innermost first.
std::vector<uintptr_t> call_stack() {
    std::vector<uintptr_t> stack;
    _Unwind_Backtrace(
        [](_Unwind_Context* context, void* out) {
            auto& addresses = *static_cast<std::vector<uintptr_t>*>(out);
            addresses.push_back(static_cast<uintptr_t>(_Unwind_GetIP(context)));
            // A code other than _URC_NO_REASON stops the walk, so a stack holds at most 512
            // addresses.
            return addresses.size() < 512 ? _URC_NO_REASON : _URC_END_OF_STACK;
        },
        &stack);
    return stack;
}

bool is_fault(unsigned exception) {
    return exception >= CortexExceptionHardFault && exception <= CortexExceptionUsageFault;
}

struct CauseEnd {
    RunCause cause;
    RunEnd end;
};

// A new RunCause needs a row here, or run_end_of() throws when a run ends with it.
constexpr CauseEnd kCauseEnds[] = {
    {RunCause::None, RunEnd::Running},
    {RunCause::ResetRequest, RunEnd::Reset},
    {RunCause::OptionByteReload, RunEnd::Reset},
    {RunCause::PowerCycle, RunEnd::Reset},
    {RunCause::PowerCut, RunEnd::PowerOff},
    {RunCause::CardPowerCut, RunEnd::PowerOff},
    {RunCause::SupplyCut, RunEnd::PowerOff},
    {RunCause::Breakpoint, RunEnd::Halted},
    {RunCause::MaskedWait, RunEnd::Halted},
    {RunCause::UnhandledException, RunEnd::Halted},
    {RunCause::SchedulerReturned, RunEnd::Halted},
    {RunCause::Strict, RunEnd::Halted},
    {RunCause::Jump, RunEnd::Jumped},
    {RunCause::TimeLimit, RunEnd::TimeLimit},
    {RunCause::Deadlock, RunEnd::Deadlock},
    {RunCause::Finished, RunEnd::Finished},
};

} // namespace

RunEnd run_end_of(RunCause cause) {
    for (const CauseEnd& entry : kCauseEnds) {
        if (entry.cause == cause)
            return entry.end;
    }
    throw std::logic_error("a run cause without its end");
}

const char* run_end_name(RunEnd end) {
    switch (end) {
    case RunEnd::Running:
        return "running";
    case RunEnd::Reset:
        return "reset";
    case RunEnd::Halted:
        return "halted";
    case RunEnd::PowerOff:
        return "power off";
    case RunEnd::Jumped:
        return "jumped";
    case RunEnd::TimeLimit:
        return "time limit";
    case RunEnd::Deadlock:
        return "deadlock";
    case RunEnd::Finished:
        return "finished";
    }
    return "?";
}

Machine::Machine() {
    if (g_machine)
        throw std::logic_error("only one virtual machine per process");
    map_memory();
    contexts_ = std::make_unique<ExecutionContexts>();
    scs_ = std::make_unique<SystemControlSpace>(*this);
    bus_.attach(*scs_, SystemControlSpace::kBase, SystemControlSpace::kSize);
    // Set last, so instance() never hands out a machine whose construction threw.
    g_machine = this;
}

Machine::~Machine() {
    // Contexts go first: unwinding them runs destructors of image code, which may still use device
    // memory or call instance().
    contexts_->kill_all();
    munmap(sram(), kSramSize);
    munmap(flash(), kFlashSize);
    munmap(system_memory(), kSystemMemorySize);
    g_machine = nullptr;
}

Machine& Machine::instance() {
    if (!g_machine)
        throw std::logic_error("no virtual machine");
    return *g_machine;
}

bool Machine::exists() {
    return g_machine != nullptr;
}

void Machine::map_memory() {
    map_fixed(kSramBase, kSramSize, 0);
    map_fixed(kFlashBase, kFlashSize, 0xFF);
    map_fixed(kSystemMemoryBase, kSystemMemorySize, 0xFF);
    add_memory_window(kSramBase, kSramSize, true);
    add_memory_window(kFlashBase, kFlashSize, false); // written through the flash controller only
    add_memory_window(kSystemMemoryBase, kSystemMemorySize, false);
    // 64 slots of 4 MiB make one window from 0x60000000 up to 0x70000000, so a range check accepts
    // buffers that live on a context's stack.
    add_memory_window(ExecutionContexts::kStackArenaBase,
                      ExecutionContexts::kStackSlots * static_cast<uint32_t>(ExecutionContexts::kStackSize),
                      true);
}

void Machine::add_memory_window(uint32_t base, uint32_t size, bool writable) {
    memory_windows_.push_back(MemoryWindow{base, size, writable});
    // A size of 0 drops the remembered miss, since the new window may hold that address.
    last_outside_size_ = 0;
}

// True when the whole range lies in one window and, for a write, that window is writable. The sum
// is taken in 64 bits: 0xFFFFFFF0 plus 0x20 gives 0x100000010 and fails, where 32 bits would wrap
// to 0x10. The last window hit and the last range outside every window are remembered to skip the
// scan. A refused write to a read-only window isn't stored as a miss, because a read there must
// still succeed.
bool Machine::is_memory(uint32_t address, uint32_t size, bool write) const {
    auto holds = [&](const MemoryWindow& window) {
        return address >= window.base && uint64_t{address} + size <= uint64_t{window.base} + window.size;
    };
    if (last_window_ < memory_windows_.size() && holds(memory_windows_[last_window_]))
        return memory_windows_[last_window_].writable || !write;
    if (address == last_outside_ && size == last_outside_size_)
        return false;
    for (size_t i = 0; i < memory_windows_.size(); ++i) {
        if (holds(memory_windows_[i])) {
            last_window_ = i;
            return memory_windows_[i].writable || !write;
        }
    }
    last_outside_ = address;
    last_outside_size_ = size;
    return false;
}

// Clears SRAM but not flash. The vector table goes too, so an exception taken before the image
// sets a new one ends the run as unhandled.
void Machine::reset_state() {
    std::memset(sram(), 0, kSramSize);
    polls_.reset();
    fault_return_ = 0;
    nvic_.reset();
    vectors_.clear();
    bus_.reset_all();
}

// The limit is a point on the clock, not a duration from now. If the entry returns without
// end_run() being called, the result stays as initialised here.
RunResult Machine::run(std::function<void()> entry, Picoseconds limit) {
    result_ = RunResult{};
    limit_ = limit;
    limit_event_ = clock_.schedule_at(limit, [this] { end_run(RunCause::TimeLimit); });
    CortexContext* main = contexts_->create("main", std::move(entry));
    contexts_->run_until_ended(main);
    contexts_->kill_all();
    clock_.cancel(limit_event_);
    // A run that ends inside a handler unwinds past its pop_active(), so the leftover entries are
    // removed here.
    nvic_.active_stack().clear();
    return result_;
}

// Doesn't return normally: end_from_current() switches to the host, and the context is resumed
// later just to unwind. Everything in the result must therefore be recorded before that call, the
// backtrace included, while the frames are still live.
void Machine::end_run(RunCause cause, std::string detail) {
    result_.end = run_end_of(cause);
    result_.cause = cause;
    result_.detail = std::move(detail);
    result_.call_stack = call_stack();
    const auto& active = nvic_.active_stack();
    // The whole active stack is searched, not just its top, so a handler that interrupted a fault
    // handler still reports the fault's return address.
    bool in_fault = std::any_of(active.begin(), active.end(), is_fault);
    result_.fault_return = in_fault ? fault_return_ : 0;
    contexts_->end_from_current();
}

uint32_t Machine::bus_read(uint32_t address, unsigned size) {
    // Charged before the register is read, so events due in that time, and their handlers, have
    // already run when the value is sampled.
    charge(kBusReadCycles);
    uint32_t value = 0;
    Picoseconds steady_until = PollWatch::kNoPromise;
    if (address == kCycleCounterAddress && size == 4) {
        value = scs_->cycle_count(); // the hottest register, spared the decoding
    } else {
        uint32_t offset = 0;
        Peripheral* block = bus_.find(address, offset);
        if (!block) {
            unmapped(address, false);
            return 0;
        }
        value = block->read(offset, size);
        steady_until = block->steady_until(offset);
    }
    // The value and how long its block promises it will hold go to the poll watch, which may ask
    // for more cycles. They are charged after sampling: the caller gets the value from before the
    // extra time, and its next read sees what changed.
    uint64_t extra = polls_.after_read(address, value, clock_.now(), steady_until, clock_.next_event_time());
    if (extra > 0)
        charge(extra);
    return value;
}

void Machine::bus_write(uint32_t address, uint32_t value, unsigned size) {
    // Told before the address is decoded, so a write to an unmodelled register counts as well.
    polls_.after_write();
    uint32_t offset = 0;
    Peripheral* block = bus_.find(address, offset);
    if (!block) {
        unmapped(address, true);
        return;
    }
    block->write(offset, value, size);
}

void Machine::unmapped(uint32_t address, bool is_write) {
    char text[80];
    std::snprintf(text, sizeof text, "unmodelled register %s 0x%08x", is_write ? "write" : "read", address);
    if (strict)
        end_run(RunCause::Strict, std::string("strict: ") + text);
    // insert().second is true the first time an address appears. Reads and writes share the set,
    // so after a reported read, a write to the same address stays silent.
    if (reported_unmapped_.insert(address).second && report)
        report(text);
}

// Lets the given cycles pass. Events up to the target run one at a time with interrupts taken
// after each, so a handler runs before the later events instead of after the whole span. Handlers
// that access the bus charge cycles themselves, so this function nests. An IPSR of 0 means thread
// mode, the one case in which stack depth is recorded.
void Machine::charge(uint64_t cycles) {
    contexts_->note_stack_use(nvic_.ipsr() == 0);
    Picoseconds target = clock_.now() + core_rate_.picos_of(cycles);
    while (clock_.run_next(target))
        take_interrupts();
    clock_.advance_to(target);
    take_interrupts();
}

void Machine::set_core_hz(uint64_t hz) {
    if (hz == 0)
        throw std::logic_error("a core clock of 0 Hz");
    if (hz == core_rate_.hz())
        return;
    // Hold is called while core_rate_ is still the old rate and resume once it is the new one; the
    // assignment has to stay between them.
    scs_->hold_core_clock();
    core_rate_ = ClockRate(hz);
    polls_.set_core_hz(hz);
    scs_->resume_core_clock();
}

void Machine::wait_for_interrupt() {
    for (;;) {
        if (nvic_.primask) {
            // Nothing can wake a core that masked every interrupt and sleeps: the device is stopped for good.
            end_run(RunCause::MaskedWait, "waiting for interrupts with interrupts masked");
        }
        if (nvic_.next_to_take())
            break;
        if (!clock_.has_events())
            end_run(RunCause::Deadlock, "every context waits and no event is due");
        // The largest possible limit, so the next event runs however far off it is. One event per
        // pass, because it may pend the interrupt that ends the wait.
        clock_.run_next(~Picoseconds{0});
    }
    take_interrupts();
}

void Machine::breakpoint(uintptr_t return_address) {
    if (debugger_attached)
        end_run(RunCause::Breakpoint, "breakpoint");
    // Without a debugger the instruction escalates to a HardFault at once.
    fault_return_ = return_address;
    pend_exception(CortexExceptionHardFault);
    take_interrupts();
}

// Copies the table, so later changes to the caller's array have no effect until this is called
// again. The index is the exception number: the handler of IRQ 5 is entry 21.
void Machine::set_vector_table(const CortexHandler* table, uint32_t entries) {
    vectors_.assign(table, table + entries);
}

void Machine::raise_irq(unsigned irq) {
    nvic_.set_pending(16 + irq);
}

// Just a rise from low to high pends the interrupt, so the old level is read before the new one is
// stored. A line that stays high is pended again by run_handler(), and lowering it doesn't
// withdraw a request already pending.
void Machine::set_irq_line(unsigned irq, bool high) {
    bool rising = high && !nvic_.line(irq);
    nvic_.set_line(irq, high);
    if (rising)
        nvic_.set_pending(16 + irq);
}

void Machine::pend_exception(unsigned exception) {
    nvic_.set_pending(exception);
}

// Asks again after each handler, since a handler can pend or unmask others. It is also reached
// from inside handlers through charge(), which is how one exception nests on another.
void Machine::take_interrupts() {
    while (unsigned exception = nvic_.next_to_take())
        run_handler(exception);
}

void Machine::run_handler(unsigned exception) {
    // Cleared before the handler runs, so a request that arrives meanwhile is kept and the handler
    // runs again.
    nvic_.clear_pending(exception);
    CortexHandler handler = exception < vectors_.size() ? vectors_[exception] : nullptr;
    if (!handler) {
        // The default handler of an unused vector spins forever: the device hangs there.
        end_run(RunCause::UnhandledException,
                "exception " + std::to_string(exception) + " without a handler");
    }
    nvic_.push_active(exception);
    handler();
    nvic_.pop_active();
    // Level-triggered behaviour: if the handler left its peripheral's line high, the exception is
    // pended once more. Exceptions below 16 have no line.
    if (exception >= 16 && nvic_.line(exception - 16))
        nvic_.set_pending(exception);
}

uint32_t Machine::cycle_count() const {
    return scs_->cycle_count();
}
bool Machine::cycle_counter_running() const {
    return scs_->cycle_counter_running();
}

} // namespace vstm32

using vstm32::Machine;

extern "C" {

uint32_t bus_read32(uint32_t address) {
    return Machine::instance().bus_read(address, 4);
}
uint16_t bus_read16(uint32_t address) {
    return static_cast<uint16_t>(Machine::instance().bus_read(address, 2));
}
uint8_t bus_read8(uint32_t address) {
    return static_cast<uint8_t>(Machine::instance().bus_read(address, 1));
}
void bus_write32(uint32_t address, uint32_t value) {
    Machine::instance().bus_write(address, value, 4);
}
void bus_write16(uint32_t address, uint16_t value) {
    Machine::instance().bus_write(address, value, 2);
}
void bus_write8(uint32_t address, uint8_t value) {
    Machine::instance().bus_write(address, value, 1);
}

void cortex_disable_irq(void) {
    Machine::instance().nvic().primask = 1;
}
void cortex_enable_irq(void) {
    Machine& machine = Machine::instance();
    machine.nvic().primask = 0;
    // Interrupts held back by the mask run here, before the caller's next statement.
    machine.take_interrupts();
}
uint32_t cortex_get_primask(void) {
    return Machine::instance().nvic().primask;
}
uint32_t cortex_get_basepri(void) {
    return Machine::instance().nvic().basepri;
}
void cortex_set_basepri(uint32_t value) {
    Machine& machine = Machine::instance();
    // BASEPRI is 8 bits wide: 0x150 is stored as 0x50. A lower mask may release pending
    // interrupts, so they are taken at once.
    machine.nvic().basepri = value & 0xFF;
    machine.take_interrupts();
}
uint32_t cortex_get_ipsr(void) {
    return Machine::instance().nvic().ipsr();
}
void cortex_wfi(void) {
    Machine::instance().wait_for_interrupt();
}
void cortex_bkpt(void) {
    // The return address is taken here, in the function the image calls, so it points into the
    // image and not into the machine.
    Machine::instance().breakpoint(reinterpret_cast<uintptr_t>(__builtin_return_address(0)));
}
void cortex_charge_cycles(uint32_t cycles) {
    Machine::instance().charge(cycles);
}
void cortex_jump(uint32_t vector_table) {
    char where[32];
    std::snprintf(where, sizeof where, "to 0x%08x", vector_table);
    Machine::instance().end_run(vstm32::RunCause::Jump, where);
}
void cortex_set_vector_table(const CortexHandler* table, uint32_t entries) {
    Machine::instance().set_vector_table(table, entries);
}

CortexContext* cortex_context_create(CortexContextEntry entry, void* argument, const char* name) {
    // A null name becomes "", because a std::string can't be built from a null pointer. The
    // argument pointer is kept and first used when the context runs, so what it points to must
    // live until then.
    return Machine::instance().contexts().create(name ? name : "", [entry, argument] { entry(argument); });
}
void cortex_context_destroy(CortexContext* context) {
    Machine::instance().contexts().destroy(context);
}

// The active exceptions belong to a context, but the machine has one list, so each context keeps
// its own copy on its stack while switched out. If A's PendSV handler (exception 14) switches to a
// new B, A saves [14] and B starts with an empty list, in thread mode. When A resumes, it puts
// [14] back, and run_handler() pops it as A's handler returns.
void cortex_context_switch(CortexContext* next) {
    Machine& machine = Machine::instance();
    // A context that has never run starts in thread mode; one that was switched out resumes in its PendSV.
    auto& active = machine.nvic().active_stack();
    // Copied by value: the list behind the reference is changed by other contexts before
    // switch_to() returns.
    std::vector<unsigned> saved = active;
    if (!next->started)
        active.clear();
    machine.contexts().switch_to(next);
    active = saved;
}

void cortex_context_start_first(CortexContext* first) {
    Machine& machine = Machine::instance();
    // The first context starts in thread mode even when the call comes from a handler. The old
    // list isn't saved, as the caller's flow doesn't continue.
    machine.nvic().active_stack().clear();
    machine.contexts().switch_to(first);
    // Nothing ever switches back to the reset flow.
    machine.end_run(vstm32::RunCause::SchedulerReturned, "the scheduler returned to the reset flow");
}

CortexContext* cortex_context_current(void) {
    return Machine::instance().contexts().current();
}

// The depth is sampled when cycles are charged and here, so a deeper call between samples goes
// unseen. It counts host bytes, not device bytes, and is 0 for a context that has never run.
uint32_t cortex_context_stack_used(const CortexContext* context) {
    Machine& machine = Machine::instance();
    if (context == machine.contexts().current())
        machine.contexts().note_stack_use(machine.nvic().ipsr() == 0); // the asker's own depth counts too
    return static_cast<uint32_t>(context->stack_top - context->stack_lowest);
}
}
