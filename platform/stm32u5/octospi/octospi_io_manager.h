#pragma once
// The OCTOSPI I/O manager: which OCTOSPI drives the clock, chip select, DQS and data lines of each port.
// Here only OCTOSPI1 on port 1 without multiplexing is wired.

#include "platform/stm32u5/core/register_block.h"

namespace vstm32 {

class OctospiIoManager : public RegisterBlock {
  public:
    static constexpr uint32_t kBase = 0x420C4000;
    static constexpr uint32_t kSize = 0x400;
    enum : uint32_t { Cr = 0x00, Pcr1 = 0x04, Pcr2 = 0x08 };
    enum : uint32_t { PcrClken = 1u << 0, PcrClksrc = 1u << 1, PcrIolen = 1u << 16, PcrIolsrc = 3u << 17 };

    explicit OctospiIoManager(Machine& machine);
    // Port 1 carries OCTOSPI1's clock and its data lines 0..3.
    bool port1_carries_octospi1() const;
};

} // namespace vstm32
