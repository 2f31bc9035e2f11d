/*
 * Models the cache's status flags and the time an invalidation takes. A write of CrCacheinv to Cr
 * raises SrBusyf, and a clock event later swaps it for SrBsyendf, which a program clears through
 * Fcr.
 */
#include "platform/stm32u5/icache/icache.h"

namespace vstm32 {

InstructionCache::InstructionCache(Machine& machine) : RegisterBlock(machine, "ICACHE") {
    declare(Cr, CrWaysel);
    declare(Sr);
    declare(Ier);
    declare(Fcr);
    declare(Hmonr);
    declare(Mmonr);
    for (uint32_t offset = 0x20; offset <= 0x2C; offset += 4)
        declare(offset, 0x00000200); // region configuration
}

void InstructionCache::reset() {
    // A completion still pending would set SrBsyendf in the registers after their reset.
    machine().clock().cancel(event_);
    RegisterBlock::reset();
}

void InstructionCache::on_write(uint32_t offset, uint32_t old_value, uint32_t new_value) {
    if (offset == Sr || offset == Hmonr || offset == Mmonr) {
        set_reg(offset, old_value); // read-only
    } else if (offset == Fcr) {
        set_reg(Sr, reg(Sr) & ~(new_value & (SrBsyendf | SrErrf)));
        set_reg(Fcr, 0);
    } else if (offset == Cr && (new_value & CrCacheinv) && !(reg(Sr) & SrBusyf)) {
        // A request made while SrBusyf is set is not counted and does not restart the time.
        set_reg(Sr, (reg(Sr) | SrBusyf) & ~SrBsyendf);
        ++invalidations_;
        event_ = machine().clock().schedule_in(kInvalidateTime, [this] {
            set_reg(Cr, reg(Cr) & ~CrCacheinv);
            set_reg(Sr, (reg(Sr) & ~SrBusyf) | SrBsyendf);
        });
    }
}

} // namespace vstm32
