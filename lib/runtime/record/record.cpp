/*
 * Maps names to published objects through a linked list of entries, each with its own event flag.
 * Whichever of open and create comes first makes the entry; create then fills it in and sets the
 * flag. An opener counts itself as waiting, drops the mutex, blocks on the flag and retakes the
 * mutex to become a holder. mavo_record_init must have run before, since record_check_use treats a
 * NULL registry as fatal.
 */
#include "lib/runtime/record/record.h"

#include <stdlib.h>
#include <string.h>

#include "lib/runtime/check/check.h"
#include "lib/runtime/sync/sync.h"
#include "lib/runtime/thread/thread.h"

#define RECORD_FLAG_READY (1u << 0)
#define RECORD_COUNT_MAX 0xFFFFu

// One entry per name, created by the first open or the create, never removed (so pointers to it stay valid).
typedef struct MavoRecordData {
    struct MavoRecordData* next;
    const char* name;
    MavoThreadId owner;
    MavoEventFlag* flags; // bit 0: published
    void* data;
    uint16_t holders_count;
    uint16_t pending_count; // closes awaited before a removal; nothing is ever removed
    uint16_t waiting_count; // threads inside an open
} MavoRecordData;

typedef struct {
    MavoMutex* mutex; // guards the entries and their counters; never held while waiting for a record
    MavoRecordData* records;
} MavoRecord;

static MavoRecord* record_registry;

static void record_lock(void) {
    mavo_check(mavo_mutex_acquire(record_registry->mutex, MavoWaitForever) == MavoStatusOk);
}

static void record_unlock(void) {
    mavo_check(mavo_mutex_release(record_registry->mutex) == MavoStatusOk);
}

// Compares names by content, not by pointer. The caller holds the registry mutex.
static MavoRecordData* record_find(const char* name) {
    for (MavoRecordData* entry = record_registry->records; entry != NULL; entry = entry->next) {
        if (strcmp(entry->name, name) == 0) {
            return entry;
        }
    }
    return NULL;
}

// The caller holds the mutex across the search and the insertion, otherwise two threads could add
// the same name twice. The entry keeps the pointer of whoever came first, so an opener's name must
// stay valid as long as the creator's. Fields not assigned here rely on zeroed memory.
static MavoRecordData* record_find_or_make(const char* name) {
    MavoRecordData* entry = record_find(name);
    if (entry == NULL) {
        entry = (MavoRecordData*)malloc(sizeof(MavoRecordData));
        entry->name = name;
        entry->flags = mavo_event_flag_alloc();
        entry->next = record_registry->records;
        record_registry->records = entry;
    }
    return entry;
}

static void record_check_use(const char* name) {
    mavo_check(record_registry != NULL);
    mavo_check(name != NULL);
}

void mavo_record_init(void) {
    record_registry = (MavoRecord*)malloc(sizeof(MavoRecord));
    record_registry->mutex = mavo_mutex_alloc(MavoMutexTypeNormal);
}

void mavo_record_create(const char* name, void* data) {
    record_check_use(name);
    mavo_check(data != NULL);
    record_lock();
    MavoRecordData* entry = record_find_or_make(name);
    // A NULL owner and NULL data mean the name is still unpublished, even if openers have already
    // made the entry.
    mavo_check(entry->owner == NULL && entry->data == NULL && entry->pending_count == 0);
    entry->owner = mavo_thread_get_current_id();
    entry->data = data;
    mavo_event_flag_set(entry->flags, RECORD_FLAG_READY);
    record_unlock();
}

void* mavo_record_open(const char* name) {
    return mavo_record_open_ex(name, MavoWaitForever);
}

void* mavo_record_open_ex(const char* name, uint32_t timeout) {
    record_check_use(name);
    uint32_t start = mavo_get_tick();
    record_lock();
    MavoRecordData* entry = record_find_or_make(name);
    mavo_check(entry->waiting_count < RECORD_COUNT_MAX);
    entry->waiting_count++;
    record_unlock();

    void* result = NULL;
    for (;;) {
        uint32_t remaining = MavoWaitForever;
        if (timeout != MavoWaitForever) {
            // Unsigned subtraction survives a tick wrap: start 0xFFFFFFF0 and now 0x10 give 0x20.
            // With timeout 100, elapsed 30 leaves 70 and elapsed 120 leaves 0.
            uint32_t elapsed = mavo_get_tick() - start;
            remaining = elapsed < timeout ? timeout - elapsed : 0;
        }
        // The ready bit stays set for every later opener.
        uint32_t flags = mavo_event_flag_wait(entry->flags, RECORD_FLAG_READY,
                                              MavoFlagWaitAny | MavoFlagNoClear, remaining);
        if ((flags & MavoFlagError) != 0) {
            if (timeout == MavoWaitForever) {
                mavo_crash(MAVO_CRASH_CODE_FATAL_ERROR);
            }
            // The expected error depends on this pass's remaining time, not on the timeout given:
            // a zero wait reports a resource error, a longer one a timeout.
            mavo_check(flags == (remaining == 0 ? MavoFlagErrorResource : MavoFlagErrorTimeout));
            break;
        }
        record_lock();
        if (entry->data != NULL) {
            mavo_check(entry->holders_count < RECORD_COUNT_MAX);
            entry->holders_count++;
            result = entry->data;
        }
        record_unlock();
        if (result != NULL) {
            break;
        }
    }

    record_lock();
    if (entry->waiting_count == 0) {
        mavo_crash("Waiting count mismatch");
    }
    // Dropped only after the holder count went up, so a successful opener is counted at each
    // moment in between.
    entry->waiting_count--;
    record_unlock();
    return result;
}

void mavo_record_close(const char* name) {
    record_check_use(name);
    record_lock();
    MavoRecordData* entry = record_find(name);
    mavo_check(entry != NULL);
    // Checked before the decrement, which would wrap 0 to 65535.
    if (entry->holders_count == 0) {
        mavo_crash("Closed more times than opened");
    }
    entry->holders_count--;
    record_unlock();
}
