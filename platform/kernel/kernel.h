#pragma once
// The real-time kernel: preemptive priority scheduling with a 1 kHz tick, statically created objects, task
// notifications, queues, semaphores, mutexes, event groups, stream buffers and software timers.
//
// Every object is created in storage the caller supplies (the Kernel*Static types), and its handle is the
// address of that storage, so a runtime object that starts with the storage has the handle as its own
// address. Calls named ..._from_isr are the interrupt-safe forms: they never block and report through *woken
// whether a task of higher priority than the interrupted one became ready; the caller then asks for a switch
// with kernel_yield_from_isr(woken).

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "platform/kernel/kernel_objects.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KERNEL_TICK_RATE_HZ 1000u
#define KERNEL_MAX_PRIORITIES 32u
#define KERNEL_MAX_TASK_NAME 32u
#define KERNEL_WAIT_FOREVER 0xFFFFFFFFu
#define KERNEL_TLS_SLOTS 2u
#define KERNEL_NOTIFY_INDICES 3u
// Interrupts at or above this NVIC priority value (numerically) are masked by kernel critical sections; those
// more urgent are never masked and must not call the kernel.
#define KERNEL_MAX_SYSCALL_PRIORITY (5u << 4)
#define KERNEL_TIMER_TASK_PRIORITY 2u
#define KERNEL_TIMER_QUEUE_LENGTH 16u
#define KERNEL_IDLE_TASK_NAME "(-_-)"
#define KERNEL_TIMER_TASK_NAME "TimersSrv"

typedef KernelTaskStatic* KernelTaskHandle;
typedef void (*KernelTaskEntry)(void* parameter);

// The kernel asks the runtime for the memory of its own two tasks (idle: 128 words, timer: 256 words) and for
// the place its assertions go. Both are supplied by the runtime, not by the kernel.
void kernel_app_get_idle_task_memory(KernelTaskStatic** tcb, uint32_t** stack, uint32_t* stack_words);
void kernel_app_get_timer_task_memory(KernelTaskStatic** tcb, uint32_t** stack, uint32_t* stack_words);
void kernel_app_assert_failed(const char* file, int line) __attribute__((noreturn));
#define kernel_assert(condition)                                                                             \
    do {                                                                                                     \
        if (!(condition))                                                                                    \
            kernel_app_assert_failed(__FILE__, __LINE__);                                                    \
    } while (0)

// Scheduler.
void kernel_start_scheduler(void); // returns only if the scheduler could not start
bool kernel_scheduler_started(void);
void kernel_suspend_all(void); // nests; no task switch until the matching resume
bool kernel_resume_all(void);  // true when the resume switched tasks
void kernel_yield(void);
void kernel_yield_from_isr(bool woken);
uint32_t kernel_get_tick_count(void);
uint32_t kernel_get_tick_count_from_isr(void);
// Tick and switch handlers, installed by the board as the SysTick and PendSV vectors.
void kernel_systick_handler(void);
void kernel_pendsv_handler(void);
// Called at every switch with the task that now runs (the board moves the stack guard there).
void kernel_app_task_switched_in(KernelTaskHandle task);

// Critical sections: nesting on tasks; from interrupts the saved mask is returned and restored.
void kernel_enter_critical(void);
void kernel_exit_critical(void);
uint32_t kernel_set_interrupt_mask(void);
void kernel_clear_interrupt_mask(uint32_t saved);

// Tasks. stack_words is the device stack depth in 32-bit words.
KernelTaskHandle kernel_task_create_static(KernelTaskEntry entry, const char* name, uint32_t stack_words,
                                           void* parameter, uint32_t priority, uint32_t* stack,
                                           KernelTaskStatic* storage);
void kernel_task_delete(KernelTaskHandle task); // NULL deletes the caller
void kernel_task_delay(uint32_t ticks);
void kernel_task_suspend(KernelTaskHandle task); // NULL suspends the caller
void kernel_task_resume(KernelTaskHandle task);
KernelTaskHandle kernel_task_get_current(void);
KernelTaskHandle kernel_task_get_idle(void);
const char* kernel_task_get_name(KernelTaskHandle task); // NULL: the caller
uint32_t kernel_task_get_priority(KernelTaskHandle task);
void kernel_task_set_priority(KernelTaskHandle task, uint32_t priority); // NULL: the caller
void kernel_task_set_tls(KernelTaskHandle task, uint32_t slot, void* value);
void* kernel_task_get_tls(KernelTaskHandle task, uint32_t slot);
uint32_t kernel_task_get_stack_high_water_mark(KernelTaskHandle task); // lowest free stack ever, in words

// Task notifications, one value per index per task.
typedef enum {
    KernelNotifyNoAction = 0,
    KernelNotifySetBits = 1,
    KernelNotifyIncrement = 2,
    KernelNotifySetValueWithOverwrite = 3,
    KernelNotifySetValueWithoutOverwrite = 4,
} KernelNotifyAction;
bool kernel_task_notify(KernelTaskHandle task, uint32_t index, uint32_t value, KernelNotifyAction action,
                        uint32_t* previous_value);
bool kernel_task_notify_from_isr(KernelTaskHandle task, uint32_t index, uint32_t value,
                                 KernelNotifyAction action, uint32_t* previous_value, bool* woken);
// Clears clear_on_entry bits, waits for a notification, returns it in *value and clears clear_on_exit bits.
// False on time-out.
bool kernel_task_notify_wait(uint32_t index, uint32_t clear_on_entry, uint32_t clear_on_exit, uint32_t* value,
                             uint32_t ticks);
uint32_t kernel_task_notify_take(uint32_t index, bool clear_on_exit, uint32_t ticks); // counting form
bool kernel_task_notify_state_clear(KernelTaskHandle task, uint32_t index);

// Queues of fixed-size items; semaphores and mutexes are queues of zero-size items.
typedef KernelQueueStatic* KernelQueueHandle;
KernelQueueHandle kernel_queue_create_static(uint32_t length, uint32_t item_size, uint8_t* storage,
                                             KernelQueueStatic* queue);
bool kernel_queue_send(KernelQueueHandle queue, const void* item, uint32_t ticks); // to the back
bool kernel_queue_send_to_front(KernelQueueHandle queue, const void* item, uint32_t ticks);
bool kernel_queue_receive(KernelQueueHandle queue, void* item, uint32_t ticks);
bool kernel_queue_send_from_isr(KernelQueueHandle queue, const void* item, bool* woken);
bool kernel_queue_receive_from_isr(KernelQueueHandle queue, void* item, bool* woken);
uint32_t kernel_queue_messages_waiting(KernelQueueHandle queue);
uint32_t kernel_queue_messages_waiting_from_isr(KernelQueueHandle queue);
uint32_t kernel_queue_spaces_available(KernelQueueHandle queue);

KernelQueueHandle kernel_semaphore_create_binary_static(KernelQueueStatic* queue); // created empty
KernelQueueHandle kernel_semaphore_create_counting_static(uint32_t max_count, uint32_t initial_count,
                                                          KernelQueueStatic* queue);
bool kernel_semaphore_take(KernelQueueHandle semaphore, uint32_t ticks);
bool kernel_semaphore_give(KernelQueueHandle semaphore);
bool kernel_semaphore_take_from_isr(KernelQueueHandle semaphore, bool* woken);
bool kernel_semaphore_give_from_isr(KernelQueueHandle semaphore, bool* woken);
uint32_t kernel_semaphore_get_count(KernelQueueHandle semaphore);

// Mutexes with priority inheritance; only the holder may give; a recursive mutex counts its takes.
KernelQueueHandle kernel_mutex_create_static(KernelQueueStatic* queue);
KernelQueueHandle kernel_mutex_create_recursive_static(KernelQueueStatic* queue);
bool kernel_mutex_take(KernelQueueHandle mutex, uint32_t ticks);
bool kernel_mutex_give(KernelQueueHandle mutex);
bool kernel_mutex_take_recursive(KernelQueueHandle mutex, uint32_t ticks);
bool kernel_mutex_give_recursive(KernelQueueHandle mutex);
KernelTaskHandle kernel_mutex_get_holder(KernelQueueHandle mutex);
KernelTaskHandle kernel_mutex_get_holder_from_isr(KernelQueueHandle mutex);

// Event groups: 24 usable bits. From interrupts, set and clear are deferred to the timer task through its
// command queue (false when that queue is full).
typedef KernelEventGroupStatic* KernelEventGroupHandle;
#define KERNEL_EVENT_BITS_MASK 0x00FFFFFFu
KernelEventGroupHandle kernel_event_group_create_static(KernelEventGroupStatic* group);
uint32_t kernel_event_group_set_bits(KernelEventGroupHandle group, uint32_t bits);   // bits after setting
uint32_t kernel_event_group_clear_bits(KernelEventGroupHandle group, uint32_t bits); // bits before clearing
uint32_t kernel_event_group_get_bits(KernelEventGroupHandle group);
bool kernel_event_group_set_bits_from_isr(KernelEventGroupHandle group, uint32_t bits, bool* woken);
bool kernel_event_group_clear_bits_from_isr(KernelEventGroupHandle group, uint32_t bits);
// Returns the bits at the moment the wait ended (condition met or time-out), before any clearing.
uint32_t kernel_event_group_wait_bits(KernelEventGroupHandle group, uint32_t bits, bool clear_on_exit,
                                      bool wait_for_all, uint32_t ticks);

// Stream buffers: one reader, one writer; a blocked reader wakes when trigger_level bytes are there. The
// storage holds size + 1 bytes for a buffer of size bytes. Waiting uses notification index 0. A send waits
// for room for the whole write (one larger than the buffer: for an empty buffer), then moves what fits.
typedef KernelStreamBufferStatic* KernelStreamBufferHandle;
KernelStreamBufferHandle kernel_stream_buffer_create_static(size_t size, size_t trigger_level,
                                                            uint8_t* storage,
                                                            KernelStreamBufferStatic* buffer);
size_t kernel_stream_buffer_send(KernelStreamBufferHandle buffer, const void* data, size_t length,
                                 uint32_t ticks);
size_t kernel_stream_buffer_receive(KernelStreamBufferHandle buffer, void* data, size_t length,
                                    uint32_t ticks);
size_t kernel_stream_buffer_send_from_isr(KernelStreamBufferHandle buffer, const void* data, size_t length,
                                          bool* woken);
size_t kernel_stream_buffer_receive_from_isr(KernelStreamBufferHandle buffer, void* data, size_t length,
                                             bool* woken);
size_t kernel_stream_buffer_bytes_available(KernelStreamBufferHandle buffer);
size_t kernel_stream_buffer_spaces_available(KernelStreamBufferHandle buffer);

// Software timers, served by the timer task. Commands go through its queue and wait up to ticks for space.
typedef KernelTimerStatic* KernelTimerHandle;
typedef void (*KernelTimerCallback)(KernelTimerHandle timer);
KernelTimerHandle kernel_timer_create_static(const char* name, uint32_t period, bool auto_reload, void* id,
                                             KernelTimerCallback callback, KernelTimerStatic* timer);
void* kernel_timer_get_id(KernelTimerHandle timer);
bool kernel_timer_start(KernelTimerHandle timer, uint32_t ticks);
bool kernel_timer_stop(KernelTimerHandle timer, uint32_t ticks);
bool kernel_timer_change_period(KernelTimerHandle timer, uint32_t period, uint32_t ticks); // also starts it
bool kernel_timer_delete(KernelTimerHandle timer, uint32_t ticks);
bool kernel_timer_is_active(KernelTimerHandle timer); // from when the timer task has taken the start

#ifdef __cplusplus
}
#endif
