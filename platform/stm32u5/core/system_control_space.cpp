/*
 * Answers the image's accesses to the core's own registers and the debug units beside them. read
 * and write look up the block in kBlocks and call its handler; a handler that does not know the
 * register returns nothing or false, and the access is then reported and goes to plain_. The cycle
 * counter and SysTick are not stepped: each keeps a count and the virtual time it was taken, and
 * the present value is worked out on demand. A change of core clock therefore needs
 * hold_core_clock before the new rate is set and resume_core_clock after it.
 */
#include "platform/stm32u5/core/system_control_space.h"

#include <cstdio>

#include "platform/stm32u5/core/machine.h"
#include "platform/stm32u5/regs/debug.h"
#include "platform/stm32u5/regs/dwt.h"
#include "platform/stm32u5/regs/itm.h"
#include "platform/stm32u5/regs/mpu.h"
#include "platform/stm32u5/regs/nvic.h"
#include "platform/stm32u5/regs/scb.h"
#include "platform/stm32u5/regs/systick.h"

namespace vstm32 {
namespace {

namespace scb = regs::scb;
namespace st = regs::systick;

bool within(uint32_t address, uint32_t first, uint32_t size) {
    // One comparison checks both ends: an address below first wraps round to a huge unsigned
    // difference, which is not less than size.
    return address - first < size;
}

// The bit banks of the NVIC: bit b of word w stands for device interrupt 32 w + b.
template <typename Bit> uint32_t bank_read(uint32_t address, uint32_t bank, Bit bit) {
    uint32_t word = (address - bank) / 4, value = 0;
    for (unsigned b = 0; b < 32; ++b) {
        unsigned irq = word * 32 + b;
        // Bits past the last interrupt line read as 0, and the test comes first so that bit is not
        // asked about a line the controller has no entry for.
        if (irq < Nvic::kIrqCount && bit(irq))
            value |= 1u << b;
    }
    return value;
}

template <typename Apply> void bank_write(uint32_t address, uint32_t bank, uint32_t value, Apply apply) {
    uint32_t word = (address - bank) / 4;
    for (unsigned b = 0; b < 32; ++b) {
        unsigned irq = word * 32 + b;
        // Only the ones in value act. Writing 0x8 to the second word of a bank touches interrupt
        // 32 + 3 = 35 and leaves the other 31 as they were.
        if ((value & (1u << b)) && irq < Nvic::kIrqCount)
            apply(irq);
    }
}

} // namespace

// Each block of the space, by address; what no block claims is unmodelled.
const SystemControlSpace::Block SystemControlSpace::kBlocks[] = {
    {regs::itm::kBase, 0x1000, &SystemControlSpace::itm_read, &SystemControlSpace::itm_write},
    {regs::dwt::kBase, 0x1000, &SystemControlSpace::dwt_read, &SystemControlSpace::dwt_write},
    {st::kBase, 0x10, &SystemControlSpace::systick_read, &SystemControlSpace::systick_write},
    {regs::nvic::kIser, regs::nvic::kIpr + Nvic::kIrqCount - regs::nvic::kIser,
     &SystemControlSpace::nvic_read, &SystemControlSpace::nvic_write},
    {scb::kBase, regs::mpu::kBase - scb::kBase, &SystemControlSpace::scb_read,
     &SystemControlSpace::scb_write},
    {regs::mpu::kBase, regs::debug::kDhcsr - regs::mpu::kBase, &SystemControlSpace::mpu_read,
     &SystemControlSpace::mpu_write},
    {regs::debug::kDhcsr, 0x10, &SystemControlSpace::debug_read, &SystemControlSpace::debug_write},
    {regs::debug::kDbgmcuBase, regs::debug::kDbgmcuSize, &SystemControlSpace::dbgmcu_read,
     &SystemControlSpace::dbgmcu_write},
};

// The scheduled tick is cancelled before the state is cleared, or it would fire in the next run of
// the image. reported_ is left alone, so a register already remarked on is not reported again
// after a reset.
void SystemControlSpace::reset() {
    machine_.clock().cancel(systick_event_);
    systick_event_ = 0;
    systick_done_ = 0;
    dwt_ctrl_ = demcr_ = systick_ctrl_ = systick_load_ = 0;
    cycle_base_ = 0;
    cycle_base_time_ = 0;
    vtor_ = scr_ = ccr_ = shcsr_ = cpacr_ = aircr_ = 0;
    mpu_ctrl_ = mpu_rnr_ = 0;
    mair_[0] = mair_[1] = 0;
    mpu_ = {};
    cfsr = hfsr = mmfar = bfar = 0;
    plain_.clear();
}

bool SystemControlSpace::cycle_counter_running() const {
    // Both switches must be on: the trace enable in DEMCR and the counter's own enable in
    // DWT_CTRL.
    return (demcr_ & regs::debug::kDemcrTrcEna) && (dwt_ctrl_ & regs::dwt::kCtrlCyccntEna);
}

uint32_t SystemControlSpace::cycle_count() const {
    // The count is kept in 64 bits; the register shows the low 32 and so wraps round to 0.
    return static_cast<uint32_t>(cycles_counted());
}

uint64_t SystemControlSpace::cycles_counted() const {
    if (!cycle_counter_running())
        return cycle_base_;
    // Elapsed time is converted at the present core rate, so the base must be renewed before that
    // rate changes. With base 1000 and 1 us gone at 160 MHz, the count is 1000 + 160 = 1160.
    return cycle_base_ + machine_.core_rate().whole_clocks_in(machine_.clock().now() - cycle_base_time_);
}

// Fixes both counts as of now while the old rate is still in force. SysTick is held even when it
// is off; what that leaves behind does no harm, since switching the timer on starts a new period.
void SystemControlSpace::hold_core_clock() {
    cycle_base_ = cycles_counted();
    cycle_base_time_ = machine_.clock().now();
    systick_hold();
}

void SystemControlSpace::resume_core_clock() {
    // The scheduled tick was placed by the old rate, so it is placed again from the clocks still
    // to go.
    if (systick_ctrl_ & st::kCtrlEnable)
        systick_schedule();
}

void SystemControlSpace::unmodelled(uint32_t offset, bool is_write) {
    uint32_t address = kBase + offset;
    // end_run does not return, so a strict run gets no further than this.
    if (machine_.strict)
        machine_.end_run(RunCause::Strict, "strict: unmodelled core register 0x" + std::to_string(address));
    if (reported_.insert(address).second && machine_.report) {
        char text[96];
        std::snprintf(text, sizeof text, "unmodelled core register %s 0x%08x", is_write ? "write" : "read",
                      address);
        machine_.report(text);
    }
}

const SystemControlSpace::Block* SystemControlSpace::block_at(uint32_t address) {
    for (const Block& block : kBlocks)
        if (within(address, block.first, block.size))
            return &block;
    return nullptr;
}

uint32_t SystemControlSpace::read(uint32_t offset, unsigned size) {
    uint32_t address = kBase + offset;
    const Block* block = block_at(address);
    // A block can cover an address without knowing the register there. Its empty answer falls
    // through to the report, just as for an address that no block claims.
    if (block)
        if (std::optional<uint32_t> value = (this->*block->read)(address, size))
            return *value;
    unmodelled(offset, false);
    return plain_[address];
}

void SystemControlSpace::write(uint32_t offset, uint32_t value, unsigned size) {
    uint32_t address = kBase + offset;
    const Block* block = block_at(address);
    if (block && (this->*block->write)(address, value, size))
        return;
    unmodelled(offset, true);
    plain_[address] = value;
}

// Stimulus ports: port 0 carries the log, port 1 the update stand-in's records.
std::optional<uint32_t> SystemControlSpace::itm_read(uint32_t address, unsigned) {
    switch (address) {
    case regs::itm::kStim0:
    case regs::itm::kStim1:
        // The port shows room at every read, so an image that waits for the FIFO before sending
        // goes on at once.
        return regs::itm::kStimFifoReady;
    case regs::itm::kTer:
    case regs::itm::kTcr:
        return plain_[address];
    }
    return std::nullopt;
}

bool SystemControlSpace::itm_write(uint32_t address, uint32_t value, unsigned) {
    switch (address) {
    case regs::itm::kStim0:
        // Without a sink the byte is dropped, but the write still counts as handled and is not
        // reported. The check is needed because calling an empty std::function throws.
        if (machine_.itm_sink)
            machine_.itm_sink(static_cast<uint8_t>(value));
        return true;
    case regs::itm::kStim1:
        if (machine_.itm_port1_sink)
            machine_.itm_port1_sink(static_cast<uint8_t>(value));
        return true;
    case regs::itm::kTer:
    case regs::itm::kTcr:
        plain_[address] = value;
        return true;
    }
    return false;
}

std::optional<uint32_t> SystemControlSpace::dwt_read(uint32_t address, unsigned) {
    switch (address) {
    case regs::dwt::kCtrl:
        return dwt_ctrl_;
    case regs::dwt::kCyccnt:
        return cycle_count();
    }
    return std::nullopt;
}

bool SystemControlSpace::dwt_write(uint32_t address, uint32_t value, unsigned) {
    switch (address) {
    case regs::dwt::kCtrl: {
        // The count is taken before the control bits change, because cycle_count depends on them.
        // Restarting from it leaves stopped time out: a counter stopped at 500 and enabled 1 ms
        // later goes on from 500.
        uint32_t now_count = cycle_count();
        dwt_ctrl_ = value;
        restart_cycle_counter(now_count);
        return true;
    }
    case regs::dwt::kCyccnt:
        restart_cycle_counter(value);
        return true;
    }
    return false;
}

// The counter goes on from `count` as of now, running or not as DEMCR and DWT_CTRL now say.
void SystemControlSpace::restart_cycle_counter(uint32_t count) {
    cycle_base_ = count;
    cycle_base_time_ = machine_.clock().now();
}

// The processor clock, or the reference clock RCC gives SysTick by default: HCLK / 8.
uint64_t SystemControlSpace::systick_hz() const {
    // At a core clock of 160 MHz the reference clock is 20 MHz.
    return systick_ctrl_ & st::kCtrlClkSource ? machine_.core_hz() : machine_.core_hz() / 8;
}

uint64_t SystemControlSpace::systick_counted() const {
    // Clocks already done in the period when it was last held, plus those since, at the present
    // rate. It may exceed a period, so callers take the remainder.
    return systick_done_ + whole_clocks_in(machine_.clock().now() - systick_started_, systick_hz());
}

uint32_t SystemControlSpace::systick_value() const {
    if (!(systick_ctrl_ & st::kCtrlEnable))
        return 0;
    // The timer counts from the reload value down to 0, so a period is one clock longer than that
    // value. With a reload of 999 and 1003 clocks counted, 3 are into the new period and the value
    // is 996.
    uint64_t period = uint64_t{systick_load_} + 1;
    return static_cast<uint32_t>(systick_load_ - (systick_counted() % period));
}

// Counts from the period start as of now, at the rate that ran until now.
void SystemControlSpace::systick_hold() {
    // Must come before systick_started_ moves, since systick_counted measures from it. The
    // remainder drops whole periods, which leaves systick_done_ below the period length.
    systick_done_ = systick_counted() % (uint64_t{systick_load_} + 1);
    systick_started_ = machine_.clock().now();
}

void SystemControlSpace::systick_restart() {
    systick_done_ = 0;
    systick_started_ = machine_.clock().now();
}

void SystemControlSpace::systick_schedule() {
    // Replaces the scheduled tick, so that at most one is outstanding. Callers hold or restart the
    // count first, because systick_done_ is taken as the position at this moment.
    machine_.clock().cancel(systick_event_);
    systick_event_ = 0;
    // A reload value of 0 gives no ticks, even with the timer enabled.
    if (!(systick_ctrl_ & st::kCtrlEnable) || systick_load_ == 0)
        return;
    // With a reload of 15999 and 6000 clocks done, 10000 remain: 62.5 us at 160 MHz.
    uint64_t remaining = uint64_t{systick_load_} + 1 - systick_done_;
    systick_event_ = machine_.clock().schedule_in(picos_of_clocks(remaining, systick_hz()), [this] {
        // The next period is set up before the exception is pended, so whatever the pending sets
        // off finds the timer already running on. The count flag is raised even when the tick
        // interrupt is off, for images that poll it.
        systick_ctrl_ |= st::kCtrlCountFlag;
        systick_restart();
        systick_schedule();
        if (systick_ctrl_ & st::kCtrlTickInt)
            machine_.pend_exception(CortexExceptionSysTick);
    });
}

void SystemControlSpace::systick_write_ctrl(uint32_t value) {
    constexpr uint32_t kWritable = st::kCtrlEnable | st::kCtrlTickInt | st::kCtrlClkSource;
    bool was_on = systick_ctrl_ & st::kCtrlEnable;
    // Needs the old control value, as systick_hz reads the clock source from it.
    if (was_on)
        systick_hold(); // a change of clock source counts on from here
    // The count flag is carried over from the old value: writing this register neither sets nor
    // clears it.
    systick_ctrl_ = (systick_ctrl_ & st::kCtrlCountFlag) | (value & kWritable);
    // Switching on begins a full period. A write with the timer already on keeps the clocks held
    // above and only places the tick again, so turning on the interrupt halfway does not begin the
    // period anew.
    if ((value & st::kCtrlEnable) && !was_on) {
        systick_restart();
        systick_schedule();
    } else if (value & st::kCtrlEnable) {
        systick_schedule();
    } else {
        machine_.clock().cancel(systick_event_);
        systick_event_ = 0;
    }
}

std::optional<uint32_t> SystemControlSpace::systick_read(uint32_t address, unsigned) {
    switch (address) {
    case st::kCtrl: {
        uint32_t value = systick_ctrl_;
        systick_ctrl_ &= ~st::kCtrlCountFlag; // clears on read
        return value;
    }
    case st::kLoad:
        return systick_load_;
    case st::kVal:
        return systick_value();
    case st::kCalib:
        return 0;
    }
    return std::nullopt;
}

bool SystemControlSpace::systick_write(uint32_t address, uint32_t value, unsigned) {
    switch (address) {
    case st::kCtrl:
        systick_write_ctrl(value);
        return true;
    case st::kLoad:
        systick_load_ = value & st::kLoadMask;
        return true;
    case st::kVal:
        // The value written does not matter: any write begins the period again and clears the
        // count flag. The restart comes before the scheduling so that the tick lands a full period
        // from now.
        systick_restart();
        systick_ctrl_ &= ~st::kCtrlCountFlag;
        if (systick_ctrl_ & st::kCtrlEnable)
            systick_schedule();
        return true;
    }
    return false;
}

// Priority bytes from `first`, exception `first_exception` at the lowest byte: one per byte of the access.
uint32_t SystemControlSpace::priorities_read(uint32_t address, uint32_t first, unsigned first_exception,
                                             unsigned size) const {
    uint32_t value = 0;
    // A 4-byte read at first + 4 returns exceptions first_exception + 4 to + 7, the lowest in bits
    // 0 to 7; a 1-byte read returns just the one addressed.
    for (unsigned i = 0; i < size; ++i)
        value |= uint32_t{machine_.nvic().priority_byte(first_exception + address - first + i)} << (8 * i);
    return value;
}

void SystemControlSpace::priorities_write(uint32_t address, uint32_t first, unsigned first_exception,
                                          uint32_t value, unsigned size) {
    // Goes through set_priority so that a ready exception moves to its new level. Only the top
    // four bits are kept: writing 0xFF reads back as 0xF0.
    for (unsigned i = 0; i < size; ++i)
        machine_.nvic().set_priority(first_exception + address - first + i,
                                     static_cast<uint8_t>(value >> (8 * i)));
}

std::optional<uint32_t> SystemControlSpace::nvic_read(uint32_t address, unsigned size) {
    namespace nv = regs::nvic;
    Nvic& nvic = machine_.nvic();
    if (within(address, nv::kIpr, Nvic::kIrqCount))
        return priorities_read(address, nv::kIpr, CortexExceptionIrq0, size);
    if (within(address, nv::kIser, nv::kBankBytes))
        return bank_read(address, nv::kIser, [&](unsigned irq) { return nvic.is_enabled(irq); });
    // The clear bank reads the same as the set bank, both showing the present enables; the pending
    // banks below pair up in the same way.
    if (within(address, nv::kIcer, nv::kBankBytes))
        return bank_read(address, nv::kIcer, [&](unsigned irq) { return nvic.is_enabled(irq); });
    if (within(address, nv::kIspr, nv::kBankBytes))
        return bank_read(address, nv::kIspr,
                         [&](unsigned irq) { return nvic.is_pending(CortexExceptionIrq0 + irq); });
    if (within(address, nv::kIcpr, nv::kBankBytes))
        return bank_read(address, nv::kIcpr,
                         [&](unsigned irq) { return nvic.is_pending(CortexExceptionIrq0 + irq); });
    if (within(address, nv::kIabr, nv::kBankBytes))
        return bank_read(address, nv::kIabr,
                         [&](unsigned irq) { return nvic.is_active(CortexExceptionIrq0 + irq); });
    return std::nullopt;
}

bool SystemControlSpace::nvic_write(uint32_t address, uint32_t value, unsigned size) {
    namespace nv = regs::nvic;
    Nvic& nvic = machine_.nvic();
    if (within(address, nv::kIpr, Nvic::kIrqCount)) {
        priorities_write(address, nv::kIpr, CortexExceptionIrq0, value, size);
    } else if (within(address, nv::kIser, nv::kBankBytes)) {
        bank_write(address, nv::kIser, value, [&](unsigned irq) { nvic.set_enabled(irq, true); });
        // An interrupt that was already pending may become ready through this write, so it is
        // given the chance to run now. Disabling or clearing only takes candidates away and needs
        // no such call.
        machine_.take_interrupts();
    } else if (within(address, nv::kIcer, nv::kBankBytes)) {
        bank_write(address, nv::kIcer, value, [&](unsigned irq) { nvic.set_enabled(irq, false); });
    } else if (within(address, nv::kIspr, nv::kBankBytes)) {
        bank_write(address, nv::kIspr, value,
                   [&](unsigned irq) { nvic.set_pending(CortexExceptionIrq0 + irq); });
        // Called after the whole word is applied, so when several interrupts are pended at once,
        // priority decides between them and not bit order.
        machine_.take_interrupts();
    } else if (within(address, nv::kIcpr, nv::kBankBytes)) {
        bank_write(address, nv::kIcpr, value,
                   [&](unsigned irq) { nvic.clear_pending(CortexExceptionIrq0 + irq); });
    } else {
        return false;
    }
    return true;
}

std::optional<uint32_t> SystemControlSpace::scb_read(uint32_t address, unsigned size) {
    if (within(address, scb::kShpr, scb::kShprBytes))
        return priorities_read(address, scb::kShpr, scb::kShprFirstException, size);
    switch (address) {
    case scb::kCpuid:
        return scb::kCpuidCortexM33;
    case scb::kIcsr:
        return icsr_read();
    case scb::kVtor:
        return vtor_;
    case scb::kAircr:
        // The upper half reads as a fixed status pattern, not as the key that was written; of the
        // written bits only the priority grouping is kept.
        return scb::kAircrVectKeyStat | (aircr_ & scb::kAircrPriGroup);
    case scb::kScr:
        return scr_;
    case scb::kCcr:
        return ccr_;
    case scb::kShcsr:
        return shcsr_;
    case scb::kCfsr:
        return cfsr;
    case scb::kHfsr:
        return hfsr;
    case scb::kMmfar:
        return mmfar;
    case scb::kBfar:
        return bfar;
    case scb::kCpacr:
        return cpacr_;
    }
    return std::nullopt;
}

bool SystemControlSpace::scb_write(uint32_t address, uint32_t value, unsigned size) {
    if (within(address, scb::kShpr, scb::kShprBytes)) {
        priorities_write(address, scb::kShpr, scb::kShprFirstException, value, size);
        return true;
    }
    switch (address) {
    case scb::kIcsr:
        icsr_write(value);
        return true;
    case scb::kVtor:
        vtor_ = value;
        return true;
    case scb::kAircr:
        aircr_write(value);
        return true;
    case scb::kScr:
        scr_ = value;
        return true;
    case scb::kCcr:
        ccr_ = value;
        return true;
    case scb::kShcsr:
        shcsr_ = value;
        return true;
    case scb::kCfsr:
        // With 0x8200 held, writing 0x0200 leaves 0x8000, so a handler can clear the flags it has
        // dealt with and keep the rest.
        cfsr &= ~value; // write one to clear
        return true;
    case scb::kHfsr:
        hfsr &= ~value;
        return true;
    case scb::kCpacr:
        cpacr_ = value;
        return true;
    }
    return false;
}

uint32_t SystemControlSpace::icsr_read() const {
    const Nvic& nvic = machine_.nvic();
    // With no exception active ipsr is 0, which is how the image sees that it runs in thread mode.
    uint32_t value = nvic.ipsr() & scb::kIcsrVectActive;
    if (nvic.is_pending(CortexExceptionPendSv))
        value |= scb::kIcsrPendSvSet;
    if (nvic.is_pending(CortexExceptionSysTick))
        value |= scb::kIcsrPendStSet;
    return value;
}

void SystemControlSpace::icsr_write(uint32_t value) {
    Nvic& nvic = machine_.nvic();
    // Clears are applied before sets, so a write holding both bits for one exception leaves it
    // pending. Interrupts are taken once at the end, when both exceptions are in their final
    // state.
    if (value & scb::kIcsrPendSvClr)
        nvic.clear_pending(CortexExceptionPendSv);
    if (value & scb::kIcsrPendStClr)
        nvic.clear_pending(CortexExceptionSysTick);
    if (value & scb::kIcsrPendStSet)
        nvic.set_pending(CortexExceptionSysTick);
    if (value & scb::kIcsrPendSvSet)
        nvic.set_pending(CortexExceptionPendSv);
    machine_.take_interrupts();
}

void SystemControlSpace::aircr_write(uint32_t value) {
    // A write without the right key in its upper half is ignored whole, a reset request included.
    if ((value >> scb::kAircrVectKeyShift) != (scb::kAircrVectKey >> scb::kAircrVectKeyShift))
        return;
    aircr_ = value & scb::kAircrPriGroup;
    // Ends the run and does not return, so the image executes nothing after the write that asks
    // for the reset.
    if (value & scb::kAircrSysResetReq)
        machine_.end_run(RunCause::ResetRequest, "system reset request");
}

std::optional<uint32_t> SystemControlSpace::mpu_read(uint32_t address, unsigned) {
    namespace m = regs::mpu;
    switch (address) {
    case m::kType:
        return kMpuRegions << m::kTypeDregionShift;
    case m::kCtrl:
        return mpu_ctrl_;
    case m::kRnr:
        return mpu_rnr_;
    case m::kRbar:
        // RBAR and RLAR are a window onto the region that RNR selects, so the image must write RNR
        // first. The remainder keeps the index inside the array: a number equal to kMpuRegions
        // reaches region 0.
        return mpu_[mpu_rnr_ % kMpuRegions].rbar;
    case m::kRlar:
        return mpu_[mpu_rnr_ % kMpuRegions].rlar;
    case m::kMair0:
        return mair_[0];
    case m::kMair1:
        return mair_[1];
    }
    return std::nullopt;
}

bool SystemControlSpace::mpu_write(uint32_t address, uint32_t value, unsigned) {
    namespace m = regs::mpu;
    switch (address) {
    case m::kCtrl:
        // The settings and regions are stored to be read back; no access is checked against them
        // here.
        mpu_ctrl_ = value & m::kCtrlMask;
        return true;
    case m::kRnr:
        mpu_rnr_ = value & m::kRnrMask;
        return true;
    case m::kRbar:
        mpu_[mpu_rnr_ % kMpuRegions].rbar = value;
        return true;
    case m::kRlar:
        mpu_[mpu_rnr_ % kMpuRegions].rlar = value;
        return true;
    case m::kMair0:
        mair_[0] = value;
        return true;
    case m::kMair1:
        mair_[1] = value;
        return true;
    }
    return false;
}

std::optional<uint32_t> SystemControlSpace::debug_read(uint32_t address, unsigned) {
    switch (address) {
    case regs::debug::kDhcsr:
        // Only the debug enable bit is ever shown, taken from the knob, so an image that asks
        // whether a debugger is attached gets what the test or simulator chose.
        return machine_.debugger_attached ? regs::debug::kDhcsrCDebugEn : 0u;
    case regs::debug::kDemcr:
        return demcr_;
    }
    return std::nullopt;
}

bool SystemControlSpace::debug_write(uint32_t address, uint32_t value, unsigned) {
    switch (address) {
    case regs::debug::kDhcsr:
        return true; // the debugger owns halting; C_DEBUGEN follows the knob
    case regs::debug::kDemcr: {
        // The trace enable here gates the cycle counter too, so the count is read under the old
        // value and carried over, as for DWT_CTRL.
        uint32_t now_count = cycle_count();
        demcr_ = value;
        restart_cycle_counter(now_count);
        return true;
    }
    }
    return false;
}

// The microcontroller's debug unit (freeze bits, debug in low-power modes): storage only.
std::optional<uint32_t> SystemControlSpace::dbgmcu_read(uint32_t address, unsigned) {
    // The identity code is constant, so a value written to its address is stored but not seen
    // again; the other registers read back from plain_.
    return address == regs::debug::kDbgmcuIdcode ? regs::debug::kDbgmcuIdcodeStm32u5a5 : plain_[address];
}

bool SystemControlSpace::dbgmcu_write(uint32_t address, uint32_t value, unsigned) {
    plain_[address] = value;
    return true;
}

} // namespace vstm32
