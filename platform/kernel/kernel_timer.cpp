// Software timers and the timer task that serves them. Callers send commands through the timer task's
// queue; the task keeps the active timers by expiry tick and runs their callbacks. Interrupts defer
// event-group work to it through the same queue.
#include <string.h>

#include "platform/kernel/kernel_internal.h"

namespace {

// The first four kinds carry a timer in target; the last two carry an event group.
enum {
    CommandStart,
    CommandChangePeriod,
    CommandStop,
    CommandDelete,
    CommandSetBits,
    CommandClearBits,
};

typedef struct {
    uint32_t kind;
    uint32_t value;  // new period, or event bits
    uint64_t issued; // tick at which the command was given: a start counts from there
    void* target;    // timer or event group
} TimerCommand;

typedef struct {
    KernelQueueStatic queue;
    uint8_t queue_storage[KERNEL_TIMER_QUEUE_LENGTH * sizeof(TimerCommand)];
    bool queue_created;
    KernelList active; // by expiry tick; touched by the timer task only
} TimerService;

TimerService timers;

// Interrupts are masked because a 64-bit tick takes two loads on a 32-bit core: a tick interrupt
// between them could pair the old half with the new one. The previous mask is put back, so this
// also works where interrupts were already masked.
uint64_t now_tick(void) {
    uint32_t mask = kernel_set_interrupt_mask();
    uint64_t tick = kernel_scheduler.tick;
    kernel_clear_interrupt_mask(mask);
    return tick;
}

// Also called for a timer that is already listed, so it is unlinked before its sort key changes;
// changing the key in place would break the list order. Counting from the issue tick hides queue
// delay: a start issued at 100 with period 10 but handled at 115 gets expiry 110 and fires on the
// next pass.
void activate(KernelTimerStatic* timer, uint64_t from) {
    kernel_list_remove(&timer->item);
    timer->item.value = from + timer->period;
    kernel_list_insert_sorted(&timers.active, &timer->item);
    timer->active = true;
}

void deactivate(KernelTimerStatic* timer) {
    kernel_list_remove(&timer->item);
    timer->active = false;
}

// Runs in the timer task. Both casts view the same pointer, and kind decides which of the two may
// be used.
void process(const TimerCommand* command) {
    auto* timer = static_cast<KernelTimerStatic*>(command->target);
    auto* group = static_cast<KernelEventGroupStatic*>(command->target);
    switch (command->kind) {
    case CommandStart:
        activate(timer, command->issued);
        break;
    case CommandChangePeriod:
        timer->period = command->value;
        // A period change also starts a stopped timer, and a running one counts afresh from the
        // issue tick.
        activate(timer, command->issued);
        break;
    case CommandStop:
    case CommandDelete:
        // Delete only unlinks. The storage is the caller's, and must stay valid until the task has
        // handled the command.
        deactivate(timer);
        break;
    case CommandSetBits:
        kernel_event_group_set_bits(group, command->value);
        break;
    case CommandClearBits:
        kernel_event_group_clear_bits(group, command->value);
        break;
    default:
        kernel_assert(false);
    }
}

// Runs the callbacks of every timer whose expiry has come; an auto-reload timer is put back one period on
// (after its callback has run, so a callback may stop or restart it).
void fire_expired(void) {
    // The clock is read again on each turn, so timers that fall due during a callback are served
    // too.
    while (timers.active.head && timers.active.head->value <= now_tick()) {
        auto* timer = static_cast<KernelTimerStatic*>(timers.active.head->owner);
        kernel_list_remove(&timer->item);
        if (timer->auto_reload) {
            // Steps from the old expiry, not from now, so late service causes no drift. With
            // period 10, expiry 110 and now 135, the callback runs for 110, 120 and 130, and the
            // timer then waits for 140.
            timer->item.value += timer->period;
            kernel_list_insert_sorted(&timers.active, &timer->item);
        } else {
            // Cleared before the callback, so a one-shot timer already reads as inactive inside
            // it.
            timer->active = false;
        }
        timer->callback(timer);
    }
}

uint32_t ticks_to_next_expiry(void) {
    if (!timers.active.head)
        return KERNEL_WAIT_FOREVER;
    uint64_t expiry = timers.active.head->value, now = now_tick();
    // The difference fits 32 bits: an expiry is at most one 32-bit period past a tick that has
    // already been reached. An overdue timer gives 0, so the task does not block.
    return expiry > now ? static_cast<uint32_t>(expiry - now) : 0;
}

void timer_task(void*) {
    for (;;) {
        fire_expired();
        TimerCommand command;
        // Sleeps until a command arrives or the earliest timer is due. Waiting commands are then
        // drained before the next expiry is worked out, since any of them may change which timer
        // comes first.
        if (kernel_queue_receive(&timers.queue, &command, ticks_to_next_expiry())) {
            do {
                process(&command);
            } while (kernel_queue_receive(&timers.queue, &command, 0));
        }
    }
}

// True means only that the command was queued; the timer changes later, when the task handles it.
bool send_command(uint32_t kind, void* target, uint32_t value, uint32_t ticks) {
    kernel_timer_ensure_queue();
    TimerCommand command = {kind, value, now_tick(), target};
    // Before the scheduler runs nobody could wait for space.
    return kernel_queue_send(&timers.queue, &command, kernel_scheduler_started() ? ticks : 0);
}

bool send_command_from_isr(uint32_t kind, void* target, uint32_t value, bool* woken) {
    kernel_timer_ensure_queue();
    TimerCommand command = {kind, value, now_tick(), target};
    return kernel_queue_send_from_isr(&timers.queue, &command, woken);
}

} // namespace

// Every path that uses the queue calls this first, so commands can be sent before the timer task
// exists. The flag keeps a later call from setting the queue up again over commands already
// waiting.
void kernel_timer_ensure_queue(void) {
    if (timers.queue_created)
        return;
    kernel_queue_create_static(KERNEL_TIMER_QUEUE_LENGTH, sizeof(TimerCommand), timers.queue_storage,
                               &timers.queue);
    timers.queue_created = true;
}

void kernel_timer_create_task(void) {
    kernel_timer_ensure_queue();
    KernelTaskStatic* tcb = NULL;
    uint32_t* stack = NULL;
    uint32_t words = 0;
    // The application supplies the control block and the stack, and both must last as long as the
    // task.
    kernel_app_get_timer_task_memory(&tcb, &stack, &words);
    kernel_assert(tcb && stack);
    kernel_task_create_static(timer_task, KERNEL_TIMER_TASK_NAME, words, NULL, KERNEL_TIMER_TASK_PRIORITY,
                              stack, tcb);
}

KernelTimerHandle kernel_timer_create_static(const char* name, uint32_t period, bool auto_reload, void* id,
                                             KernelTimerCallback callback, KernelTimerStatic* timer) {
    // A zero period would keep an auto-reload timer due forever, and fire_expired would never
    // leave its loop.
    kernel_assert(timer && callback && period > 0);
    kernel_timer_ensure_queue();
    memset(timer, 0, sizeof *timer);
    // Only the pointer is kept, so the string must outlive the timer.
    timer->name = name;
    timer->period = period;
    timer->auto_reload = auto_reload;
    timer->id = id;
    timer->callback = callback;
    // Lets fire_expired get from a list item back to its timer.
    timer->item.owner = timer;
    return timer;
}

void* kernel_timer_get_id(KernelTimerHandle timer) {
    kernel_assert(timer);
    return timer->id;
}

bool kernel_timer_start(KernelTimerHandle timer, uint32_t ticks) {
    kernel_assert(timer);
    return send_command(CommandStart, timer, 0, ticks);
}

bool kernel_timer_stop(KernelTimerHandle timer, uint32_t ticks) {
    kernel_assert(timer);
    return send_command(CommandStop, timer, 0, ticks);
}

bool kernel_timer_change_period(KernelTimerHandle timer, uint32_t period, uint32_t ticks) {
    kernel_assert(timer && period > 0);
    return send_command(CommandChangePeriod, timer, period, ticks);
}

bool kernel_timer_delete(KernelTimerHandle timer, uint32_t ticks) {
    kernel_assert(timer);
    return send_command(CommandDelete, timer, 0, ticks);
}

// Shows what the timer task has processed so far: just after a successful start this may still be
// false.
bool kernel_timer_is_active(KernelTimerHandle timer) {
    kernel_assert(timer);
    kernel_enter_critical();
    bool active = timer->active;
    kernel_exit_critical();
    return active;
}

// The bits are set later, in the timer task. A false return means the command was not queued and
// the bits will not change.
bool kernel_event_group_set_bits_from_isr(KernelEventGroupHandle group, uint32_t bits, bool* woken) {
    kernel_assert(group && (bits & ~KERNEL_EVENT_BITS_MASK) == 0);
    return send_command_from_isr(CommandSetBits, group, bits, woken);
}

bool kernel_event_group_clear_bits_from_isr(KernelEventGroupHandle group, uint32_t bits) {
    kernel_assert(group && (bits & ~KERNEL_EVENT_BITS_MASK) == 0);
    return send_command_from_isr(CommandClearBits, group, bits, NULL);
}
