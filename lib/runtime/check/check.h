#pragma once
// Fatal checks: misuse stops the system with a crash report, then reboots or halts.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Small message codes the crash path replaces by their texts.
#define MAVO_CRASH_CODE_FATAL_ERROR ((const char*)0)
#define MAVO_CRASH_CODE_ASSERT ((const char*)1)
#define MAVO_CRASH_CODE_CHECK ((const char*)2)

// Common crash entry: prints the report and never returns. Usable from any context.
__attribute__((noreturn, noinline)) void __mavo_crash_implementation(const char* message);

// The fault note saved for a reset when the message itself will not survive it.
extern const char MAVO_CRASH_FAULT_NOTE_SERIAL_LOGS[];

// Board policy: true to reboot, false to halt. dap_debug tells whether a debugger is attached.
bool mavo_crash_handler(bool dap_debug);

#ifdef __cplusplus
}
#endif

// Crash with a text; NULL reports "Fatal Error".
#define mavo_crash(message) __mavo_crash_implementation((const char*)(message))

// Always active, also in release builds.
#define mavo_check(condition)                                                                                \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            __mavo_crash_implementation(MAVO_CRASH_CODE_CHECK);                                              \
        }                                                                                                    \
    } while (0)

#define mavo_assert(condition)                                                                               \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            __mavo_crash_implementation(MAVO_CRASH_CODE_ASSERT);                                             \
        }                                                                                                    \
    } while (0)
