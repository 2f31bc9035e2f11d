#pragma once
// Storage of the kernel's objects. Callers only need their sizes; the fields are the kernel's own.

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct CortexContext CortexContext;
typedef struct KernelTaskStatic KernelTaskStatic;

// An intrusive doubly linked list; items sort by value where the list is ordered (delay lists, event waits).
typedef struct KernelListItem {
    struct KernelListItem* next;
    struct KernelListItem* prev;
    struct KernelList* list;
    uint64_t value;
    void* owner; // the task or timer holding the item
} KernelListItem;

typedef struct KernelList {
    KernelListItem* head;
    KernelListItem* tail;
    uint32_t count;
} KernelList;

struct KernelTaskStatic {
    CortexContext* context;
    void (*entry)(void* parameter);
    void* parameter;
    char name[32];
    uint32_t priority;      // effective: raised while a mutex it holds is wanted by a more urgent task
    uint32_t base_priority; // as set by its owner
    uint32_t mutexes_held;
    uint32_t* stack;
    uint32_t stack_words;
    uint32_t state;            // ready (or running), blocked, suspended, deleted
    KernelListItem state_item; // ready, delayed or termination list
    KernelListItem event_item; // list of tasks waiting on an object, most urgent first
    void* tls[2];
    uint32_t notify_value[3];
    uint8_t notify_state[3];
    // Event group wait: the condition, and the bits that ended it when a setter met the condition.
    uint32_t event_wait_bits;
    bool event_wait_all;
    bool event_clear_on_exit;
    bool event_satisfied;
    uint32_t event_result;
};

typedef struct KernelQueueStatic {
    uint8_t* storage;
    uint32_t length;
    uint32_t item_size;
    uint32_t count;
    uint32_t read_index;
    uint32_t write_index;
    uint32_t kind; // queue, binary/counting semaphore, mutex, recursive mutex
    KernelTaskStatic* holder;
    uint32_t recursion; // takes of a recursive mutex not yet given back
    KernelList waiting_to_send;
    KernelList waiting_to_receive;
} KernelQueueStatic;

typedef struct KernelEventGroupStatic {
    uint32_t bits;
    KernelList waiting;
} KernelEventGroupStatic;

typedef struct KernelStreamBufferStatic {
    uint8_t* storage;
    size_t length; // size + 1
    size_t head;
    size_t tail;
    size_t trigger_level;
    KernelTaskStatic* waiting_reader;
    KernelTaskStatic* waiting_writer;
} KernelStreamBufferStatic;

typedef struct KernelTimerStatic {
    const char* name;
    uint32_t period;
    bool auto_reload;
    bool active; // in the timer task's active list (set when the timer task takes the start command)
    void* id;
    void (*callback)(struct KernelTimerStatic* timer);
    KernelListItem item; // in the timer task's active list, sorted by expiry tick
} KernelTimerStatic;

#ifdef __cplusplus
}
#endif
