#pragma once
// Synchronisation and messaging primitives over kernel objects: mutex, semaphore, message queue, event flags,
// stream buffer and software timer. Each object is one heap block that starts with the kernel's storage, so
// the kernel handle is the object's address. All but the timer carry an event-loop link and report on it when
// they become readable or writable.
//
// Misuse (NULL object, allocation or freeing from an interrupt, out-of-range arguments) is fatal; expected
// failures are returned as MavoStatus or, for event flags, as MavoFlagError... values.

#include <stddef.h>
#include <stdint.h>

#include "lib/runtime/common/status.h"
#include "lib/runtime/event_loop/event_loop_link.h"
#include "lib/runtime/thread/thread.h"

#ifdef __cplusplus
extern "C" {
#endif

// Mutex: acquire and release only on threads; a recursive mutex may be taken again by its holder.
typedef struct MavoMutex MavoMutex;

typedef enum {
    MavoMutexTypeNormal = 0,
    MavoMutexTypeRecursive = 1,
} MavoMutexType;

MavoMutex* mavo_mutex_alloc(MavoMutexType type);
void mavo_mutex_free(MavoMutex* mutex);
MavoStatus mavo_mutex_acquire(MavoMutex* mutex, uint32_t timeout);
MavoStatus mavo_mutex_release(MavoMutex* mutex);
MavoThreadId mavo_mutex_get_owner(MavoMutex* mutex);

// Semaphore: max_count 1 is a two-state semaphore, larger values count.
typedef struct MavoSemaphore MavoSemaphore;

MavoSemaphore* mavo_semaphore_alloc(uint32_t max_count, uint32_t initial_count);
MavoStatus mavo_semaphore_acquire(MavoSemaphore* semaphore, uint32_t timeout);
MavoStatus mavo_semaphore_release(MavoSemaphore* semaphore);
uint32_t mavo_semaphore_get_count(MavoSemaphore* semaphore);
uint32_t mavo_semaphore_get_space(MavoSemaphore* semaphore);

// Message queue of fixed-size messages, copied in and out; it lives as long as its owner.
typedef struct MavoMessageQueue MavoMessageQueue;

MavoMessageQueue* mavo_message_queue_alloc(uint32_t msg_count, uint32_t msg_size);
MavoStatus mavo_message_queue_put(MavoMessageQueue* queue, const void* msg, uint32_t timeout);
MavoStatus mavo_message_queue_get(MavoMessageQueue* queue, void* msg, uint32_t timeout);
uint32_t mavo_message_queue_get_count(MavoMessageQueue* queue);
uint32_t mavo_message_queue_get_space(MavoMessageQueue* queue);

// Event flags: 24 usable bits; a mask with any of bits 24-31 set is fatal. From an interrupt, set and clear
// are deferred to the kernel's timer task.
typedef struct MavoEventFlag MavoEventFlag;

MavoEventFlag* mavo_event_flag_alloc(void);
void mavo_event_flag_free(MavoEventFlag* flag);
uint32_t mavo_event_flag_set(MavoEventFlag* flag, uint32_t flags);
uint32_t mavo_event_flag_clear(MavoEventFlag* flag, uint32_t flags);
// options: MavoFlagWaitAny or MavoFlagWaitAll, optionally with MavoFlagNoClear.
uint32_t mavo_event_flag_wait(MavoEventFlag* flag, uint32_t flags, uint32_t options, uint32_t timeout);

// Stream buffer of bytes for one reader and one writer; a blocked reader wakes at trigger_level bytes.
typedef struct MavoStreamBuffer MavoStreamBuffer;

MavoStreamBuffer* mavo_stream_buffer_alloc(size_t size, size_t trigger_level);
void mavo_stream_buffer_free(MavoStreamBuffer* buffer);
// Both return the number of bytes moved; from an interrupt the timeout is ignored.
size_t mavo_stream_buffer_send(MavoStreamBuffer* buffer, const void* data, size_t length, uint32_t timeout);
size_t mavo_stream_buffer_receive(MavoStreamBuffer* buffer, void* data, size_t length, uint32_t timeout);
size_t mavo_stream_buffer_bytes_available(MavoStreamBuffer* buffer);

// Software timer whose callback runs on the kernel's timer task (priority 2); callbacks must not block.
typedef struct MavoTimer MavoTimer;
typedef void (*MavoTimerCallback)(void* context);

typedef enum {
    MavoTimerTypeOnce = 0,
    MavoTimerTypePeriodic = 1,
} MavoTimerType;

MavoTimer* mavo_timer_alloc(MavoTimerCallback func, MavoTimerType type, void* context);
// Sets the period and (re)starts the timer.
MavoStatus mavo_timer_start(MavoTimer* timer, uint32_t ticks);
MavoStatus mavo_timer_stop(MavoTimer* timer);

// Event-loop hooks: the object's link, and whether it is readable (In: something to take) or writable (Out:
// room to give).
MavoEventLoopLink* mavo_message_queue_event_loop_get_link(MavoEventLoopObject* object);
bool mavo_message_queue_event_loop_get_level(MavoEventLoopObject* object, MavoEventLoopEvent event);
MavoEventLoopLink* mavo_stream_buffer_event_loop_get_link(MavoEventLoopObject* object);
bool mavo_stream_buffer_event_loop_get_level(MavoEventLoopObject* object, MavoEventLoopEvent event);
MavoEventLoopLink* mavo_semaphore_event_loop_get_link(MavoEventLoopObject* object);
bool mavo_semaphore_event_loop_get_level(MavoEventLoopObject* object, MavoEventLoopEvent event);

extern const MavoEventLoopContract mavo_message_queue_event_loop_contract;
extern const MavoEventLoopContract mavo_stream_buffer_event_loop_contract;
extern const MavoEventLoopContract mavo_semaphore_event_loop_contract;

#ifdef __cplusplus
}
#endif
