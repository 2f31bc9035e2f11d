/*
 * Hands out 32-bit words from the random number peripheral by polling, and recovers from its
 * errors. Init has to run first, as it turns on the clock and the generator. A request then loops
 * on the status register in a critical section until a word is ready, going through the reseed
 * sequence on a seed error. A wait that runs out fails a check, so no caller gets a made-up value.
 */
#include "targets/board/random/random.h"

#include "lib/runtime/check/check.h"
#include "lib/runtime/log/log.h"
#include "lib/runtime/thread/kernel_services.h"
#include "platform/stm32u5/core/bus.h"
#include "platform/stm32u5/regs/access.h"
#include "platform/stm32u5/regs/rng.h"
#include "targets/board/bus/bus.h"
#include "targets/board/cortex/cortex.h"
#include "targets/board/poll/poll.h"

#define TAG "MavoHalRandom"

namespace {

namespace r = regs::rng;

// Words are ready within microseconds; reconditioning after a seed error takes longer.
constexpr uint32_t kWordTimeoutUs = 10000;
// After a seed error the first words may come from the bad seed.
constexpr uint32_t kDiscardedAfterReseed = 12;

void reseed(void) {
    uint32_t cr = bus_read32(r::kCr);
    bus_write32(r::kCr, cr | r::kCrCondrst);
    bus_write32(r::kCr, cr & ~r::kCrCondrst);
    mavo_check(mavo_hal_poll_bits(r::kSr, r::kSrSecs, 0, kWordTimeoutUs));
    // The seed error flag is latched; left set, it would send the next request through another
    // reseed.
    regs::clear_bits(r::kSr, r::kSrSeis);
    for (uint32_t i = 0; i < kDiscardedAfterReseed; i++) {
        mavo_check(mavo_hal_poll_bits(r::kSr, r::kSrDrdy, r::kSrDrdy, kWordTimeoutUs));
        (void)bus_read32(r::kDr);
    }
}

} // namespace

void mavo_hal_random_init(void) {
    mavo_hal_bus_enable(MavoHalBusRng);
    regs::set_bits(r::kCr, r::kCrRngen);
    mavo_log_print_format(MavoLogLevelInfo, TAG, "Init OK");
}

uint32_t mavo_hal_random_get(void) {
    __MavoCriticalInfo critical = __mavo_critical_enter();
    uint32_t start = mavo_hal_cpu_get_cycle_count();
    for (;;) {
        uint32_t sr = bus_read32(r::kSr);
        if (sr & r::kSrCeis) {
            bus_write32(r::kSr, sr & ~r::kSrCeis);
        }
        if (sr & (r::kSrSecs | r::kSrSeis)) {
            reseed();
            // Reseeding has time limits of its own, so the wait for a word starts over.
            start = mavo_hal_cpu_get_cycle_count();
        } else if (sr & r::kSrDrdy) {
            uint32_t word = bus_read32(r::kDr);
            __mavo_critical_exit(critical);
            return word;
        }
        // Unsigned subtraction survives a wrap of the counter: from 0xFFFFFFF0 to 0x10 gives 32
        // cycles.
        mavo_check(mavo_hal_cpu_get_cycle_count() - start <
                   kWordTimeoutUs * mavo_hal_cpu_get_cycles_per_us());
    }
}
