#include "platform/stm32u5/core/system_control_space.h"

#include <cstdio>

#include "platform/stm32u5/core/machine.h"

namespace vstm32 {
namespace {

enum : uint32_t {
    ItmStim0 = 0x0000,
    ItmStim1 = 0x0004,
    ItmTer = 0x0E00,
    ItmTcr = 0x0E80,
    DwtCtrl = 0x1000,
    DwtCyccnt = 0x1004,
    SysTickCtrl = 0xE010,
    SysTickLoad = 0xE014,
    SysTickVal = 0xE018,
    SysTickCalib = 0xE01C,
    NvicIser = 0xE100,
    NvicIcer = 0xE180,
    NvicIspr = 0xE200,
    NvicIcpr = 0xE280,
    NvicIabr = 0xE300,
    NvicIpr = 0xE400,
    NvicIprEnd = NvicIpr + Nvic::kIrqCount,
    ScbCpuid = 0xED00,
    ScbIcsr = 0xED04,
    ScbVtor = 0xED08,
    ScbAircr = 0xED0C,
    ScbScr = 0xED10,
    ScbCcr = 0xED14,
    ScbShpr = 0xED18, // 12 bytes: exceptions 4..15
    ScbShcsr = 0xED24,
    ScbCfsr = 0xED28,
    ScbHfsr = 0xED2C,
    ScbMmfar = 0xED34,
    ScbBfar = 0xED38,
    ScbCpacr = 0xED88,
    MpuType = 0xED90,
    MpuCtrl = 0xED94,
    MpuRnr = 0xED98,
    MpuRbar = 0xED9C,
    MpuRlar = 0xEDA0,
    MpuMair0 = 0xEDC0,
    MpuMair1 = 0xEDC4,
    Dhcsr = 0xEDF0,
    Demcr = 0xEDFC,
};

// The microcontroller's debug unit (freeze bits, debug in low-power modes): storage only.
constexpr uint32_t kDbgmcu = 0x44000;
constexpr uint32_t kIcsrPendSvSet = 1u << 28;
constexpr uint32_t kIcsrPendSvClr = 1u << 27;
constexpr uint32_t kIcsrPendStSet = 1u << 26;
constexpr uint32_t kIcsrPendStClr = 1u << 25;

} // namespace

void SystemControlSpace::reset() {
    machine_.clock().cancel(systick_event_);
    systick_event_ = 0;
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

uint32_t SystemControlSpace::cycle_count() const {
    if (!cycle_counter_running())
        return static_cast<uint32_t>(cycle_base_);
    Picoseconds elapsed = machine_.clock().now() - cycle_base_time_;
    return static_cast<uint32_t>(cycle_base_ + elapsed / Machine::kPicosPerCycle);
}

void SystemControlSpace::unmodelled(uint32_t offset, bool is_write) {
    uint32_t address = kBase + offset;
    if (machine_.strict)
        machine_.end_run(RunCause::Strict, "strict: unmodelled core register 0x" + std::to_string(address));
    if (reported_.insert(address).second && machine_.report) {
        char text[96];
        std::snprintf(text, sizeof text, "unmodelled core register %s 0x%08x", is_write ? "write" : "read",
                      address);
        machine_.report(text);
    }
}

uint32_t SystemControlSpace::systick_value() const {
    if (!(systick_ctrl_ & 1u))
        return 0;
    uint64_t period = uint64_t{systick_load_} + 1;
    uint64_t elapsed = (machine_.clock().now() - systick_started_) / Machine::kPicosPerCycle;
    return static_cast<uint32_t>(systick_load_ - (elapsed % period));
}

void SystemControlSpace::systick_schedule() {
    machine_.clock().cancel(systick_event_);
    systick_event_ = 0;
    if (!(systick_ctrl_ & 1u) || systick_load_ == 0)
        return;
    Picoseconds period = (Picoseconds{systick_load_} + 1) * Machine::kPicosPerCycle;
    systick_event_ = machine_.clock().schedule_in(period, [this] {
        systick_ctrl_ |= 1u << 16;
        systick_started_ = machine_.clock().now();
        systick_schedule();
        if (systick_ctrl_ & 2u)
            machine_.pend_exception(15);
    });
}

void SystemControlSpace::systick_write_ctrl(uint32_t value) {
    bool was_on = systick_ctrl_ & 1u;
    systick_ctrl_ = (systick_ctrl_ & (1u << 16)) | (value & 7u);
    if ((value & 1u) && !was_on) {
        systick_started_ = machine_.clock().now();
        systick_schedule();
    } else if (!(value & 1u)) {
        machine_.clock().cancel(systick_event_);
        systick_event_ = 0;
    }
}

uint32_t SystemControlSpace::read(uint32_t offset, unsigned size) {
    Nvic& nvic = machine_.nvic();
    if (offset >= NvicIpr && offset < NvicIprEnd) {
        uint32_t value = 0;
        for (unsigned i = 0; i < size; ++i)
            value |= uint32_t{nvic.priority_byte(16 + offset - NvicIpr + i)} << (8 * i);
        return value;
    }
    if (offset >= ScbShpr && offset < ScbShpr + 12) {
        uint32_t value = 0;
        for (unsigned i = 0; i < size; ++i)
            value |= uint32_t{nvic.priority_byte(4 + offset - ScbShpr + i)} << (8 * i);
        return value;
    }
    auto bank = [&](uint32_t base, auto bit) {
        uint32_t word = (offset - base) / 4, value = 0;
        for (unsigned b = 0; b < 32; ++b) {
            unsigned irq = word * 32 + b;
            if (irq < Nvic::kIrqCount && bit(irq))
                value |= 1u << b;
        }
        return value;
    };
    if (offset >= NvicIser && offset < NvicIser + 0x40)
        return bank(NvicIser, [&](unsigned irq) { return nvic.is_enabled(irq); });
    if (offset >= NvicIcer && offset < NvicIcer + 0x40)
        return bank(NvicIcer, [&](unsigned irq) { return nvic.is_enabled(irq); });
    if (offset >= NvicIspr && offset < NvicIspr + 0x40)
        return bank(NvicIspr, [&](unsigned irq) { return nvic.is_pending(16 + irq); });
    if (offset >= NvicIcpr && offset < NvicIcpr + 0x40)
        return bank(NvicIcpr, [&](unsigned irq) { return nvic.is_pending(16 + irq); });
    if (offset >= NvicIabr && offset < NvicIabr + 0x40)
        return bank(NvicIabr, [&](unsigned irq) { return nvic.is_active(16 + irq); });
    switch (offset) {
    case ItmStim0:
    case ItmStim1:
        return 1; // FIFO ready
    case ItmTer:
    case ItmTcr:
        return plain_[offset];
    case DwtCtrl:
        return dwt_ctrl_;
    case DwtCyccnt:
        return cycle_count();
    case SysTickCtrl: {
        uint32_t value = systick_ctrl_;
        systick_ctrl_ &= ~(1u << 16); // COUNTFLAG clears on read
        return value;
    }
    case SysTickLoad:
        return systick_load_;
    case SysTickVal:
        return systick_value();
    case SysTickCalib:
        return 0;
    case ScbCpuid:
        return 0x410FD214; // Cortex-M33 r0p4
    case ScbIcsr: {
        uint32_t value = nvic.ipsr() & 0x1FF;
        if (nvic.is_pending(14))
            value |= kIcsrPendSvSet;
        if (nvic.is_pending(15))
            value |= kIcsrPendStSet;
        return value;
    }
    case ScbVtor:
        return vtor_;
    case ScbAircr:
        return 0xFA050000 | (aircr_ & 0x700);
    case ScbScr:
        return scr_;
    case ScbCcr:
        return ccr_;
    case ScbShcsr:
        return shcsr_;
    case ScbCfsr:
        return cfsr;
    case ScbHfsr:
        return hfsr;
    case ScbMmfar:
        return mmfar;
    case ScbBfar:
        return bfar;
    case ScbCpacr:
        return cpacr_;
    case MpuType:
        return kMpuRegions << 8;
    case MpuCtrl:
        return mpu_ctrl_;
    case MpuRnr:
        return mpu_rnr_;
    case MpuRbar:
        return mpu_[mpu_rnr_ % kMpuRegions].rbar;
    case MpuRlar:
        return mpu_[mpu_rnr_ % kMpuRegions].rlar;
    case MpuMair0:
        return mair_[0];
    case MpuMair1:
        return mair_[1];
    case Dhcsr:
        return machine_.debugger_attached ? 1u : 0u;
    case Demcr:
        return demcr_;
    default:
        if (offset >= kDbgmcu && offset < kDbgmcu + 0x100)
            return offset == kDbgmcu ? 0x10006482 : plain_[offset]; // IDCODE of the STM32U5A5
        unmodelled(offset, false);
        return plain_[offset];
    }
}

void SystemControlSpace::write(uint32_t offset, uint32_t value, unsigned size) {
    Nvic& nvic = machine_.nvic();
    if (offset >= NvicIpr && offset < NvicIprEnd) {
        for (unsigned i = 0; i < size; ++i)
            nvic.set_priority(16 + offset - NvicIpr + i, static_cast<uint8_t>(value >> (8 * i)));
        return;
    }
    if (offset >= ScbShpr && offset < ScbShpr + 12) {
        for (unsigned i = 0; i < size; ++i)
            nvic.set_priority(4 + offset - ScbShpr + i, static_cast<uint8_t>(value >> (8 * i)));
        return;
    }
    auto bank = [&](uint32_t base, auto apply) {
        uint32_t word = (offset - base) / 4;
        for (unsigned b = 0; b < 32; ++b) {
            unsigned irq = word * 32 + b;
            if ((value & (1u << b)) && irq < Nvic::kIrqCount)
                apply(irq);
        }
    };
    if (offset >= NvicIser && offset < NvicIser + 0x40) {
        bank(NvicIser, [&](unsigned irq) { nvic.set_enabled(irq, true); });
        machine_.take_interrupts();
        return;
    }
    if (offset >= NvicIcer && offset < NvicIcer + 0x40)
        return bank(NvicIcer, [&](unsigned irq) { nvic.set_enabled(irq, false); });
    if (offset >= NvicIspr && offset < NvicIspr + 0x40) {
        bank(NvicIspr, [&](unsigned irq) { nvic.set_pending(16 + irq); });
        machine_.take_interrupts();
        return;
    }
    if (offset >= NvicIcpr && offset < NvicIcpr + 0x40)
        return bank(NvicIcpr, [&](unsigned irq) { nvic.clear_pending(16 + irq); });
    switch (offset) {
    case ItmStim0:
        if (machine_.itm_sink)
            machine_.itm_sink(static_cast<uint8_t>(value));
        return;
    case ItmStim1:
        if (machine_.itm_port1_sink)
            machine_.itm_port1_sink(static_cast<uint8_t>(value));
        return;
    case ItmTer:
    case ItmTcr:
        plain_[offset] = value;
        return;
    case DwtCtrl: {
        uint32_t now_count = cycle_count();
        dwt_ctrl_ = value;
        cycle_base_ = now_count;
        cycle_base_time_ = machine_.clock().now();
        return;
    }
    case DwtCyccnt:
        cycle_base_ = value;
        cycle_base_time_ = machine_.clock().now();
        return;
    case SysTickCtrl:
        systick_write_ctrl(value);
        return;
    case SysTickLoad:
        systick_load_ = value & 0xFFFFFF;
        return;
    case SysTickVal:
        systick_started_ = machine_.clock().now();
        systick_ctrl_ &= ~(1u << 16);
        if (systick_ctrl_ & 1u)
            systick_schedule();
        return;
    case ScbIcsr:
        if (value & kIcsrPendSvClr)
            nvic.clear_pending(14);
        if (value & kIcsrPendStClr)
            nvic.clear_pending(15);
        if (value & kIcsrPendStSet)
            nvic.set_pending(15);
        if (value & kIcsrPendSvSet)
            nvic.set_pending(14);
        machine_.take_interrupts();
        return;
    case ScbVtor:
        vtor_ = value;
        return;
    case ScbAircr:
        if ((value >> 16) != 0x05FA)
            return;
        aircr_ = value & 0x700;
        if (value & 4u)
            machine_.end_run(RunCause::ResetRequest, "system reset request");
        return;
    case ScbScr:
        scr_ = value;
        return;
    case ScbCcr:
        ccr_ = value;
        return;
    case ScbShcsr:
        shcsr_ = value;
        return;
    case ScbCfsr:
        cfsr &= ~value; // write one to clear
        return;
    case ScbHfsr:
        hfsr &= ~value;
        return;
    case ScbCpacr:
        cpacr_ = value;
        return;
    case MpuCtrl:
        mpu_ctrl_ = value & 7u;
        return;
    case MpuRnr:
        mpu_rnr_ = value & 0xFF;
        return;
    case MpuRbar:
        mpu_[mpu_rnr_ % kMpuRegions].rbar = value;
        return;
    case MpuRlar:
        mpu_[mpu_rnr_ % kMpuRegions].rlar = value;
        return;
    case MpuMair0:
        mair_[0] = value;
        return;
    case MpuMair1:
        mair_[1] = value;
        return;
    case Dhcsr:
        return; // the debugger owns halting; C_DEBUGEN follows the knob
    case Demcr: {
        uint32_t now_count = cycle_count();
        demcr_ = value;
        cycle_base_ = now_count;
        cycle_base_time_ = machine_.clock().now();
        return;
    }
    default:
        if (!(offset >= kDbgmcu && offset < kDbgmcu + 0x100))
            unmodelled(offset, true);
        plain_[offset] = value;
        return;
    }
}

} // namespace vstm32
