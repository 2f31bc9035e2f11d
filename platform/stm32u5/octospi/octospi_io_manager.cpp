#include "platform/stm32u5/octospi/octospi_io_manager.h"

namespace vstm32 {

OctospiIoManager::OctospiIoManager(Machine& machine) : RegisterBlock(machine, "OCTOSPIM") {
    declare(Cr);
    declare(Pcr1, 0x07050333); // the reset value: every signal of port 1 from OCTOSPI1, disabled
    declare(Pcr2, 0x07050333);
}

bool OctospiIoManager::port1_carries_octospi1() const {
    uint32_t pcr = reg(Pcr1);
    return (reg(Cr) & 1u) == 0 && (pcr & PcrClken) && !(pcr & PcrClksrc) && (pcr & PcrIolen) &&
           (pcr & PcrIolsrc) == 0;
}

} // namespace vstm32
