#pragma once
// The core's own register blocks at 0xE0000000: ITM stimulus port 0, DWT cycle counter, SysTick, NVIC, SCB,
// MPU and the debug registers (DHCSR, DEMCR).

#include <array>
#include <cstdint>
#include <map>
#include <optional>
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
    bool cycle_counter_running() const;
    // Around a change of the core clock: what counts cycles stops at the old rate and goes on at the new.
    void hold_core_clock();
    void resume_core_clock();
    const std::array<MpuRegion, kMpuRegions>& mpu_regions() const { return mpu_; }
    uint32_t mpu_ctrl() const { return mpu_ctrl_; }
    uint32_t cfsr = 0;
    uint32_t hfsr = 0;
    uint32_t mmfar = 0;
    uint32_t bfar = 0;

  private:
    // One register block: its address range and its read and write. A read without a value or a write not
    // taken is an unmodelled register.
    struct Block {
        uint32_t first;
        uint32_t size;
        std::optional<uint32_t> (SystemControlSpace::*read)(uint32_t address, unsigned size);
        bool (SystemControlSpace::*write)(uint32_t address, uint32_t value, unsigned size);
    };
    static const Block kBlocks[];
    static const Block* block_at(uint32_t address);

    std::optional<uint32_t> itm_read(uint32_t address, unsigned size);
    bool itm_write(uint32_t address, uint32_t value, unsigned size);
    std::optional<uint32_t> dwt_read(uint32_t address, unsigned size);
    bool dwt_write(uint32_t address, uint32_t value, unsigned size);
    std::optional<uint32_t> systick_read(uint32_t address, unsigned size);
    bool systick_write(uint32_t address, uint32_t value, unsigned size);
    std::optional<uint32_t> nvic_read(uint32_t address, unsigned size);
    bool nvic_write(uint32_t address, uint32_t value, unsigned size);
    std::optional<uint32_t> scb_read(uint32_t address, unsigned size);
    bool scb_write(uint32_t address, uint32_t value, unsigned size);
    std::optional<uint32_t> mpu_read(uint32_t address, unsigned size);
    bool mpu_write(uint32_t address, uint32_t value, unsigned size);
    std::optional<uint32_t> debug_read(uint32_t address, unsigned size);
    bool debug_write(uint32_t address, uint32_t value, unsigned size);
    std::optional<uint32_t> dbgmcu_read(uint32_t address, unsigned size);
    bool dbgmcu_write(uint32_t address, uint32_t value, unsigned size);

    uint32_t priorities_read(uint32_t address, uint32_t first, unsigned first_exception, unsigned size) const;
    void priorities_write(uint32_t address, uint32_t first, unsigned first_exception, uint32_t value,
                          unsigned size);
    uint32_t icsr_read() const;
    void icsr_write(uint32_t value);
    void aircr_write(uint32_t value);
    void restart_cycle_counter(uint32_t count);
    uint64_t cycles_counted() const;
    void systick_write_ctrl(uint32_t value);
    uint64_t systick_hz() const;
    uint64_t systick_counted() const;
    void systick_hold();
    void systick_restart();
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
    Picoseconds systick_started_ = 0; // when the count below was taken
    uint64_t systick_done_ = 0;       // cycles of the current period counted by then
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
    std::map<uint32_t, uint32_t> plain_; // registers kept without behaviour, by address
    std::set<uint32_t> reported_;
};

} // namespace vstm32
