/*
 * Keeps a set of bits in a kernel event group that threads and interrupts can change and threads
 * can wait on. Set and clear both run through event_flag_change, which picks the interrupt or
 * thread form from a small table and tells the event-loop link when the result contains a
 * requested bit. Bits and errors share one uint32_t, so a caller has to test MavoFlagError before
 * reading the result as bits. Waiting goes straight to the kernel and is fatal in an interrupt.
 */
#include <stdlib.h>

#include "lib/runtime/check/check.h"
#include "lib/runtime/event_loop/event_loop.h"
#include "lib/runtime/sync/sync.h"
#include "lib/runtime/sync/sync_operation.h"
#include "lib/runtime/thread/thread.h"
#include "platform/kernel/kernel.h"
#include "platform/stm32u5/core/cortex.h"

struct MavoEventFlag {
    KernelEventGroupStatic container; // first: the kernel handle is the object's address
    MavoEventLoopLink event_loop_link;
};

// With 24 usable bits this is 0xFF000000; a mask touching it stops in mavo_check before it reaches
// the kernel.
#define MAVO_EVENT_FLAG_INVALID_BITS (~KERNEL_EVENT_BITS_MASK)

namespace {

// A change of the bits in its two forms; each answers the bits as the caller reports them, or an error.
typedef struct {
    uint32_t (*from_isr)(KernelEventGroupHandle group, uint32_t bits);
    uint32_t (*from_thread)(KernelEventGroupHandle group,
                            uint32_t bits); // bits after setting, before clearing
    MavoEventLoopEvent signals;
} EventFlagChange;

// The kernel answers only whether it accepted the request, so the requested bits are reported
// instead of the group's state: setting 0x3 answers 0x3 even when other bits are set too.
uint32_t set_from_isr(KernelEventGroupHandle group, uint32_t bits) {
    bool woken = false;
    uint32_t result =
        kernel_event_group_set_bits_from_isr(group, bits, &woken) ? bits : MavoFlagErrorResource;
    kernel_yield_from_isr(woken);
    return result;
}

uint32_t clear_from_isr(KernelEventGroupHandle group, uint32_t bits) {
    // Read ahead of the request, which itself reports no bits.
    uint32_t before = kernel_event_group_get_bits(group);
    if (!kernel_event_group_clear_bits_from_isr(group, bits))
        return MavoFlagErrorResource;
    kernel_yield_from_isr(true); // the timer task does the clearing
    return before;
}

const EventFlagChange event_flag_set = {set_from_isr, kernel_event_group_set_bits, MavoEventLoopEventIn};
const EventFlagChange event_flag_clear = {clear_from_isr, kernel_event_group_clear_bits,
                                          MavoEventLoopEventOut};

// One critical section around the change and its notification, so an event loop sees both or neither.
uint32_t event_flag_change(MavoEventFlag* flag, uint32_t flags, const EventFlagChange* change) {
    mavo_check(flag);
    mavo_check((flags & MAVO_EVENT_FLAG_INVALID_BITS) == 0);
    __MavoCriticalInfo critical = __mavo_critical_enter();
    uint32_t result = cortex_get_ipsr() != 0 ? change->from_isr(&flag->container, flags)
                                             : change->from_thread(&flag->container, flags);
    // For a clear, result holds the earlier bits: with 0x5 set, clearing 0x4 leaves 0x4 here and
    // notifies, while clearing 0x2 leaves 0 and stays silent.
    if ((result & MavoFlagError) == 0 && (result & flags) != 0)
        mavo_event_loop_link_notify(&flag->event_loop_link, change->signals);
    __mavo_critical_exit(critical);
    return result;
}

} // namespace

MavoEventFlag* mavo_event_flag_alloc(void) {
    mavo_check(cortex_get_ipsr() == 0);
    MavoEventFlag* flag = (MavoEventFlag*)malloc(sizeof(MavoEventFlag));
    mavo_check(kernel_event_group_create_static(&flag->container) == &flag->container);
    return flag;
}

void mavo_event_flag_free(MavoEventFlag* flag) {
    mavo_check(flag);
    sync_check_free(&flag->event_loop_link);
    free(flag);
}

uint32_t mavo_event_flag_set(MavoEventFlag* flag, uint32_t flags) {
    return event_flag_change(flag, flags, &event_flag_set);
}

uint32_t mavo_event_flag_clear(MavoEventFlag* flag, uint32_t flags) {
    return event_flag_change(flag, flags, &event_flag_clear);
}

uint32_t mavo_event_flag_wait(MavoEventFlag* flag, uint32_t flags, uint32_t options, uint32_t timeout) {
    mavo_check(flag);
    mavo_check(cortex_get_ipsr() == 0);
    mavo_check((flags & MAVO_EVENT_FLAG_INVALID_BITS) == 0);
    bool wait_all = (options & MavoFlagWaitAll) != 0;
    bool clear = (options & MavoFlagNoClear) == 0;
    uint32_t bits = kernel_event_group_wait_bits(&flag->container, flags, clear, wait_all, timeout);
    // The returned bits do not say whether the wait succeeded, so the condition is tested again:
    // waiting for 0x3 and getting 0x1 is enough for any, but not for all.
    bool met = wait_all ? (bits & flags) == flags : (bits & flags) != 0;
    if (!met)
        return timeout != 0 ? MavoFlagErrorTimeout : MavoFlagErrorResource;
    mavo_event_loop_link_notify(&flag->event_loop_link, MavoEventLoopEventOut);
    return bits;
}
