#pragma once
// The system log: leveled, tagged, coloured lines with a millisecond timestamp, written under one recursive
// lock to a list of output handlers (newest first).

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    MavoLogLevelDefault = 0,
    MavoLogLevelNone = 1,
    MavoLogLevelError = 2,
    MavoLogLevelWarn = 3,
    MavoLogLevelInfo = 4,
    MavoLogLevelDebug = 5,
    MavoLogLevelTrace = 6,
} MavoLogLevel;

typedef void (*MavoLogHandlerCallback)(const uint8_t* data, size_t size, void* context);

// Two handlers are equal when both fields are.
typedef struct {
    MavoLogHandlerCallback callback;
    void* context;
} MavoLogHandler;

void mavo_log_init(void);
bool mavo_log_add_handler(MavoLogHandler handler);
bool mavo_log_remove_handler(MavoLogHandler handler);
// Default is stored as Info.
void mavo_log_set_level(MavoLogLevel level);

void mavo_log_print_format(MavoLogLevel level, const char* tag, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Raw output to every handler.
void mavo_log_tx(const uint8_t* data, size_t size);
void mavo_log_puts(const char* text);
void mavo_log_putu32(uint32_t value);
void mavo_log_puthex32(uint32_t value);

#ifdef __cplusplus
}
#endif
