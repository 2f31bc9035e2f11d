#pragma once
// Records: the system's service directory. A service publishes its main object under a constant name; any
// thread opens it by name, waiting until it is published, so services may start in any order. Records are
// never removed; holders and waiters are counted for integrity only. Misuse is fatal.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Creates the registry; before the scheduler starts.
void mavo_record_init(void);
// Publishes data (non-NULL) under name, owned by the calling thread, and wakes every opener. The name is
// kept, not copied: it must be a constant string. Publishing a name twice is fatal.
void mavo_record_create(const char* name, void* data);
// The published object, waiting for it without a limit; never NULL.
void* mavo_record_open(const char* name);
// The published object, waiting up to timeout ticks; NULL when the time ran out.
void* mavo_record_open_ex(const char* name, uint32_t timeout);
// Releases one holder; closing more often than opened is fatal.
void mavo_record_close(const char* name);

#ifdef __cplusplus
}
#endif
