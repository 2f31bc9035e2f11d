/*
 * Declares storage and reset values for the audio interface, with no behaviour on reads or writes.
 */
#include "platform/stm32u5/sai/sai.h"

namespace vstm32 {

Sai::Sai(Machine& machine) : RegisterBlock(machine, "SAI1") {
    declare(Gcr);
    // Both blocks share one layout 0x20 apart, so block 1 has its Acr1 at 0x24.
    for (unsigned block = 0; block < 2; ++block) {
        uint32_t base = kBlockStride * block;
        declare(base + Acr1, 0x00000040);
        declare(base + Acr2);
        declare(base + Afrcr, 0x00000007);
        declare(base + Aslotr);
        declare(base + Aim);
        declare(base + Asr, 0x00000008); // FIFO empty
        declare(base + 0x1C);            // CLRFR
        declare(base + 0x20);            // DR
    }
    declare(0x44); // PDMCR
    declare(0x48); // PDMDLY
}

} // namespace vstm32
