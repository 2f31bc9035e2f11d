#pragma once
// The virtual microcontroller's core: clock, bus, exceptions, execution contexts and the control of a run.
//
// One flow of control: every context is a host thread, but only the one holding the processor runs. A run
// starts at an entry on the "main" context and ends when the image resets, halts or powers off, when virtual
// time reaches its limit, or when a test says so; then every context is taken down.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/stm32u5/core/bus_map.h"
#include "platform/stm32u5/core/cortex.h"
#include "platform/stm32u5/core/nvic.h"
#include "platform/stm32u5/core/poll_watch.h"
#include "platform/stm32u5/core/virtual_clock.h"
#include "platform/stm32u5/regs/dwt.h"
#include "platform/stm32u5/regs/memory.h"

namespace vstm32 {

class SystemControlSpace;
class ExecutionContexts;

enum class RunEnd {
    Running,
    Reset,     // system reset request (software, option reload, watchdog, charger power cycle)
    Halted,    // breakpoint with a debugger, or waiting for interrupts with interrupts masked
    PowerOff,  // the board lost power on purpose
    Jumped,    // the image left for another program
    TimeLimit, // virtual time reached the run's limit
    Deadlock,  // every context waits and no event will ever come
    Finished,  // a test body returned
};
const char* run_end_name(RunEnd end);

// What ended a run; each cause belongs to one kind of end.
enum class RunCause {
    None,               // still running
    ResetRequest,       // SYSRESETREQ written to AIRCR
    OptionByteReload,   // new option bytes take effect through a reset
    PowerCycle,         // the charger cut the system power and gave it back
    PowerCut,           // the charger turned the board off (shutdown or ship mode without an input)
    CardPowerCut,       // the card's power-cut fault
    SupplyCut,          // the supply's power-cut faults: at a time, or at a flash operation
    Breakpoint,         // a breakpoint with a debugger attached
    MaskedWait,         // waiting for interrupts with interrupts masked
    UnhandledException, // an exception whose vector is empty
    SchedulerReturned,  // the reset flow got the processor back
    Strict,             // an access to something not modelled, with the strict knob set
    Jump,               // the image branched into another program
    TimeLimit,
    Deadlock,
    Finished, // the host ended the run: a test body returned, the simulator saw the work end
};
RunEnd run_end_of(RunCause cause);

struct RunResult {
    RunEnd end = RunEnd::Running;
    RunCause cause = RunCause::None;
    std::string detail;
    // Where the context that ended the run stood: its host return addresses, innermost first.
    std::vector<uintptr_t> call_stack;
    // While a fault exception the core raised was being handled: the return address into the code that
    // raised it (the stacked PC of the device); 0 otherwise.
    uintptr_t fault_return = 0;
};

class Machine {
  public:
    static constexpr uint32_t kSramBase = regs::memory::kSramBase;
    static constexpr uint32_t kSramSize = regs::memory::kSramSize;
    static constexpr uint32_t kFlashBase = regs::memory::kFlashBase;
    static constexpr uint32_t kFlashSize = regs::memory::kFlashSize;
    static constexpr uint32_t kSystemMemoryBase = regs::memory::kSystemMemoryBase;
    static constexpr uint32_t kSystemMemorySize = regs::memory::kSystemMemorySize;
    // The core clock (HCLK) of the running system; the core starts at it unless an RCC model sets its own
    // rate.
    static constexpr uint64_t kCoreHz = 160'000'000;
    static constexpr Picoseconds kPicosPerCycle = kPicosPerSecond / kCoreHz;
    static constexpr uint32_t kBusReadCycles = PollWatch::kReadCycles;
    static constexpr uint32_t kCycleCounterAddress = regs::dwt::kCyccnt;

    Machine();
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;
    // The one machine of the process; the image's calls reach it through this.
    static Machine& instance();
    static bool exists();

    VirtualClock& clock() { return clock_; }
    BusMap& bus() { return bus_; }
    Nvic& nvic() { return nvic_; }
    uint8_t* sram() const { return reinterpret_cast<uint8_t*>(uintptr_t{kSramBase}); }
    uint8_t* flash() const { return reinterpret_cast<uint8_t*>(uintptr_t{kFlashBase}); }
    uint8_t* system_memory() const { return reinterpret_cast<uint8_t*>(uintptr_t{kSystemMemoryBase}); }

    // Knobs a test or the simulator sets.
    bool debugger_attached = false;
    bool strict = false;                            // an access to an unmapped register ends the run
    std::function<void(uint8_t)> itm_sink;          // bytes written to ITM stimulus port 0
    std::function<void(uint8_t)> itm_port1_sink;    // bytes written to ITM stimulus port 1
    std::function<void(const std::string&)> report; // the board's own remarks ("sim:" lines)

    // Runs entry on the main context until the run ends or virtual time reaches limit.
    RunResult run(std::function<void()> entry, Picoseconds limit);
    // From inside a run: ends it. Never returns to the caller.
    [[noreturn]] void end_run(RunCause cause, std::string detail = {});
    // Clears what a system reset clears: SRAM, exception state, peripherals (not flash or the backup domain).
    void reset_state();

    // Bus and core services behind the C interface.
    uint32_t bus_read(uint32_t address, unsigned size);
    void bus_write(uint32_t address, uint32_t value, unsigned size);
    void charge(uint64_t cycles);
    // The core clock now; a change keeps the cycle counter and SysTick counting on from where they stood.
    uint64_t core_hz() const { return core_rate_.hz(); }
    const ClockRate& core_rate() const { return core_rate_; }
    void set_core_hz(uint64_t hz);
    void wait_for_interrupt();
    // return_address: where the image goes on after the instruction, the stacked PC of the fault it raises.
    void breakpoint(uintptr_t return_address);
    void take_interrupts();
    void set_vector_table(const CortexHandler* table, uint32_t entries);
    uint32_t cycle_count() const;
    bool cycle_counter_running() const;
    // A pulse on a device interrupt line, or a core exception: pends it once.
    void raise_irq(unsigned irq);
    // A level-sensitive device interrupt line, as peripherals drive it: pending while high, and pended again
    // when its handler returns with the line still high.
    void set_irq_line(unsigned irq, bool high);
    void pend_exception(unsigned exception);

    // Memory a bus master (DMA) may reach: device memory, the image's loaded segments, the task stacks.
    void add_memory_window(uint32_t base, uint32_t size, bool writable);
    bool is_memory(uint32_t address, uint32_t size, bool write) const;

    ExecutionContexts& contexts() { return *contexts_; }
    SystemControlSpace& scs() { return *scs_; }

  private:
    void map_memory();
    void run_handler(unsigned exception);
    void unmapped(uint32_t address, bool is_write);

    VirtualClock clock_;
    BusMap bus_;
    Nvic nvic_;
    std::unique_ptr<ExecutionContexts> contexts_;
    std::unique_ptr<SystemControlSpace> scs_;
    std::vector<CortexHandler> vectors_;
    struct MemoryWindow {
        uint32_t base;
        uint32_t size;
        bool writable;
    };
    std::vector<MemoryWindow> memory_windows_;
    // A DMA transfer reaches into the same window, and into the same register outside every window, beat
    // after beat.
    mutable size_t last_window_ = 0;
    mutable uint32_t last_outside_ = 0;
    mutable uint32_t last_outside_size_ = 0; // 0: none yet
    RunResult result_;
    uintptr_t fault_return_ = 0; // of the last fault the core raised
    std::set<uint32_t> reported_unmapped_;
    ClockRate core_rate_{kCoreHz};
    PollWatch polls_{kCycleCounterAddress, kCoreHz};
    Picoseconds limit_ = 0;
    VirtualClock::EventId limit_event_ = 0;
};

} // namespace vstm32
