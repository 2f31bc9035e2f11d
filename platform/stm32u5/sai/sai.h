#pragma once
// Serial audio interface 1: register storage with the block enables. The system sets it up and keeps the
// amplifier off; no audio frames are modelled.

#include "platform/stm32u5/core/register_block.h"

namespace vstm32 {

class Sai : public RegisterBlock {
  public:
    static constexpr uint32_t kSai1Base = 0x40015400;
    static constexpr uint32_t kSize = 0x400;
    static constexpr uint32_t kBlockStride = 0x20;
    enum : uint32_t {
        Gcr = 0x00,
        Acr1 = 0x04,
        Acr2 = 0x08,
        Afrcr = 0x0C,
        Aslotr = 0x10,
        Aim = 0x14,
        Asr = 0x18
    };
    enum : unsigned { Cr1SaiEn = 16 };

    explicit Sai(Machine& machine);
    // Block 0 is A, 1 is B.
    bool enabled(unsigned block) const { return reg(Acr1 + kBlockStride * block) & (1u << Cr1SaiEn); }
};

} // namespace vstm32
