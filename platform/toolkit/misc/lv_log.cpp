/*
 * Formats a log line with level, time, function and source position, and hands it to the one
 * registered callback. The callback runs inside lv_log_add and gets a buffer on its stack, so it
 * must copy text it wants to keep.
 */
#include "platform/toolkit/misc/lv_log.h"

#include "platform/toolkit/misc/lv_tick.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

static lv_log_print_g_cb_t log_print_cb;
static uint32_t log_last_tick;

void lv_log_register_print_cb(lv_log_print_g_cb_t print_cb) {
    log_print_cb = print_cb;
}

void lv_log_add(lv_log_level_t level, const char* file, int line, const char* func, const char* format, ...) {
    static const char* const LEVEL_NAMES[] = {"Trace", "Info", "Warn", "Error", "User"};
    // Also keeps level within LEVEL_NAMES. A dropped line leaves log_last_tick alone, so "+"
    // counts from the last line printed.
    if (level < LV_LOG_LEVEL || level >= LV_LOG_LEVEL_NONE || log_print_cb == nullptr) {
        return;
    }
    char text[192];
    va_list args;
    va_start(args, format);
    // Text beyond 191 characters is cut off.
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);

    const char* base = strrchr(file, '/');
    base = base ? base + 1 : file;
    uint32_t now = lv_tick_get();
    char buf[320];
    snprintf(buf, sizeof(buf), "[%s]\t(%u.%03u, +%u)\t %s: %s \t(in %s line #%d)\n", LEVEL_NAMES[level],
             (unsigned)(now / 1000), (unsigned)(now % 1000), (unsigned)(now - log_last_tick), func, text,
             base, line);
    log_last_tick = now;
    log_print_cb(level, buf);
}
