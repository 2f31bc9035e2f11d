#pragma once
// From reset to a running system: runtime bring-up before the scheduler, the Init thread that prints the
// banner, starts every service of the service table and the start-up hooks, and then reaps finished threads.

#include <stddef.h>
#include <stdint.h>

#include "lib/runtime/thread/thread.h"
#include "lib/runtime/version/version.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    VantrelInternalApplicationFlagDefault = 0,
    VantrelInternalApplicationFlagInsomniaSafe = 1,
} VantrelInternalApplicationFlag;

// One base service: started with context NULL, it must never return.
typedef struct {
    MavoThreadCallback app;
    const char* name;
    const char* appid;
    size_t stack_size;
    VantrelInternalApplicationFlag flags;
} VantrelInternalApplication;

typedef struct {
    void (*callback)(void);
    size_t stack_size;
} VantrelInternalOnStartHook;

// In start order.
extern const VantrelInternalApplication VANTREL_SERVICES[];
extern const size_t VANTREL_SERVICES_COUNT;
extern const VantrelInternalOnStartHook VANTREL_ON_SYSTEM_START[];
extern const size_t VANTREL_ON_SYSTEM_START_COUNT;

// Before the scheduler: thread reaper queue, log, record registry.
void mavo_init(void);
// Starts the scheduler; returns only if it could not start.
void mavo_run(void);
// The reaper loop, on the calling thread, forever.
void mavo_background(void) __attribute__((noreturn));

int32_t init_task(void* context);
void vantrel_init(void);
void vantrel_print_version(const char* target, const Version* version);
void vantrel_init_services(void);

#ifdef __cplusplus
}
#endif
