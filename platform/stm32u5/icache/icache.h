#pragma once
// The instruction cache (ICACHE) in front of the flash. Programs that rewrite flash invalidate it; the model
// takes the invalidation's time (BUSYF, then BSYENDF) and counts the requests. Fetches are not modelled.

#include <cstdint>

#include "platform/stm32u5/core/register_block.h"

namespace vstm32 {

class InstructionCache : public RegisterBlock {
  public:
    static constexpr uint32_t kBase = 0x40030400;
    static constexpr uint32_t kSize = 0x400;
    enum : uint32_t { Cr = 0x00, Sr = 0x04, Ier = 0x08, Fcr = 0x0C, Hmonr = 0x10, Mmonr = 0x14 };
    static constexpr uint32_t CrEn = 1u << 0;
    static constexpr uint32_t CrCacheinv = 1u << 1;
    static constexpr uint32_t CrWaysel = 1u << 2;
    static constexpr uint32_t SrBusyf = 1u << 0;
    static constexpr uint32_t SrBsyendf = 1u << 1;
    static constexpr uint32_t SrErrf = 1u << 2;
    static constexpr Picoseconds kInvalidateTime = 256 * Machine::kPicosPerCycle;

    explicit InstructionCache(Machine& machine);
    void reset() override;
    // Test face: invalidations started.
    unsigned invalidations() const { return invalidations_; }

  protected:
    void on_write(uint32_t offset, uint32_t old_value, uint32_t new_value) override;

  private:
    unsigned invalidations_ = 0;
    VirtualClock::EventId event_ = 0;
};

} // namespace vstm32
