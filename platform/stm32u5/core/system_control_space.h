#pragma once
// The core's own register blocks at 0xE0000000: ITM stimulus port 0, DWT cycle counter, SysTick, NVIC, SCB,
// MPU and the debug registers (DHCSR, DEMCR).

#include <array>
#include <cstdint>
#include <map>
#include <set>

#include "platform/stm32u5/core/peripheral.h"
#include "platform/stm32u5/core/virtual_clock.h"

namespace vstm32 {

class Machine;

struct MpuRegion {
    uint32_t rbar = 0;
    uint32_t rlar = 0;
};

class SystemControlSpace : public Peripheral {
  public:
    static constexpr uint32_t kBase = 0xE0000000;
    static constexpr uint32_t kSize = 0x00100000;
    static constexpr unsigned kMpuRegions = 8;

    explicit SystemControlSpace(Machine& machine) : machine_(machine) {}
    const char* name() const override { return "SCS"; }
    uint32_t read(uint32_t offset, unsigned size) override;
    void write(uint32_t offset, uint32_t value, unsigned size) override;
    void reset() override;

    uint32_t cycle_count() const;
    bool cycle_counter_running() const { return (demcr_ & (1u << 24)) && (dwt_ctrl_ & 1u); }
    const std::array<MpuRegion, kMpuRegions>& mpu_regions() const { return mpu_; }
    uint32_t mpu_ctrl() const { return mpu_ctrl_; }
    uint32_t cfsr = 0;
    uint32_t hfsr = 0;
    uint32_t mmfar = 0;
    uint32_t bfar = 0;

  private:
    void systick_write_ctrl(uint32_t value);
    void systick_schedule();
    uint32_t systick_value() const;
    void unmodelled(uint32_t offset, bool is_write);

    Machine& machine_;
    uint32_t dwt_ctrl_ = 0;
    uint64_t cycle_base_ = 0;         // counter value when it was last started or written
    Picoseconds cycle_base_time_ = 0; // clock at that moment
    uint32_t demcr_ = 0;
    uint32_t systick_ctrl_ = 0;
    uint32_t systick_load_ = 0;
    Picoseconds systick_started_ = 0;
    VirtualClock::EventId systick_event_ = 0;
    uint32_t vtor_ = 0;
    uint32_t scr_ = 0;
    uint32_t ccr_ = 0;
    uint32_t shcsr_ = 0;
    uint32_t cpacr_ = 0;
    uint32_t aircr_ = 0;
    uint32_t mpu_ctrl_ = 0;
    uint32_t mpu_rnr_ = 0;
    uint32_t mair_[2] = {};
    std::array<MpuRegion, kMpuRegions> mpu_{};
    std::map<uint32_t, uint32_t> plain_; // registers kept without behaviour
    std::set<uint32_t> reported_;
};

} // namespace vstm32
