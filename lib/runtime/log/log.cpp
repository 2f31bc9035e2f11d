/*
 * Filters each message by level, formats it into heap text and passes the bytes to the registered
 * handlers. A line goes out in several pieces, so mavo_log_print_format holds the mutex across
 * them, while mavo_log_tx takes it again for each piece; this is why the mutex is recursive. The
 * same mutex guards the handler list. mavo_log_init must run before handlers are added or removed,
 * and until then output is dropped.
 */
#include "lib/runtime/log/log.h"

#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

#include "lib/runtime/check/check.h"
#include "lib/runtime/printf/printf.h"
#include "lib/runtime/sync/sync.h"
#include "lib/runtime/thread/thread.h"

namespace {

typedef struct MavoLogHandlerItem {
    MavoLogHandler handler;
    struct MavoLogHandlerItem* next;
} MavoLogHandlerItem;

typedef struct {
    MavoLogLevel log_level;
    MavoMutex* mutex;
    MavoLogHandlerItem* tx_handlers; // newest first
} MavoLogParams;

MavoLogParams mavo_log;

typedef struct {
    const char* letter;
    const char* colour;
} MavoLogDecoration;

MavoLogDecoration mavo_log_decoration(MavoLogLevel level) {
    switch (level) {
    case MavoLogLevelError:
        return {"E", "\x1b[0;31m"};
    case MavoLogLevelWarn:
        return {"W", "\x1b[0;33m"};
    case MavoLogLevelInfo:
        return {"I", "\x1b[0;32m"};
    case MavoLogLevelDebug:
        return {"D", "\x1b[0;34m"};
    case MavoLogLevelTrace:
        return {"T", "\x1b[0;35m"};
    default:
        return {" ", "\x1b[0m"};
    }
}

// The context counts too, so one callback may be registered several times with different contexts.
bool mavo_log_handler_equal(MavoLogHandler a, MavoLogHandler b) {
    return a.callback == b.callback && a.context == b.context;
}

void mavo_log_lock_forever(void) {
    mavo_check(mavo_mutex_acquire(mavo_log.mutex, MavoWaitForever) == MavoStatusOk);
}

void mavo_log_unlock(void) {
    mavo_check(mavo_mutex_release(mavo_log.mutex) == MavoStatusOk);
}

// Before the scheduler runs nobody can hold the lock, so there is nothing to wait for.
bool mavo_log_try_lock(void) {
    if (mavo_log.mutex == NULL) {
        return false;
    }
    uint32_t timeout = mavo_kernel_is_running() ? MavoWaitForever : 0;
    return mavo_mutex_acquire(mavo_log.mutex, timeout) == MavoStatusOk;
}

// Handlers run one after another in the caller's context, normally under the lock, so a slow
// handler delays every thread that logs.
void mavo_log_send_to_handlers(const uint8_t* data, size_t size) {
    for (MavoLogHandlerItem* item = mavo_log.tx_handlers; item; item = item->next) {
        item->handler.callback(data, size, item->handler.context);
    }
}

// Formats into a fresh heap text of the needed length and sends it.
void mavo_log_send_vformat(const char* format, va_list args) {
    // Measuring consumes an argument list, so it works on a copy and leaves args for the real
    // formatting.
    va_list measure;
    va_copy(measure, args);
    int length = mavo_vsnprintf(NULL, 0, format, measure);
    va_end(measure);
    // An empty result or a formatting error sends nothing.
    if (length <= 0) {
        return;
    }
    // The extra byte holds the terminator, which is not sent.
    char* text = (char*)malloc((size_t)length + 1);
    mavo_vsnprintf(text, (size_t)length + 1, format, args);
    mavo_log_tx((const uint8_t*)text, (size_t)length);
    free(text);
}

void mavo_log_send_format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    mavo_log_send_vformat(format, args);
    va_end(args);
}

} // namespace

void mavo_log_init(void) {
    mavo_log.log_level = MavoLogLevelInfo;
    mavo_log.mutex = mavo_mutex_alloc(MavoMutexTypeRecursive);
    mavo_log.tx_handlers = NULL;
}

// Returns false and leaves the list alone when an equal handler is already there.
bool mavo_log_add_handler(MavoLogHandler handler) {
    mavo_check(handler.callback);
    mavo_log_lock_forever();
    bool listed = false;
    for (MavoLogHandlerItem* item = mavo_log.tx_handlers; item; item = item->next) {
        listed = listed || mavo_log_handler_equal(item->handler, handler);
    }
    if (!listed) {
        MavoLogHandlerItem* item = (MavoLogHandlerItem*)malloc(sizeof(MavoLogHandlerItem));
        item->handler = handler;
        item->next = mavo_log.tx_handlers;
        mavo_log.tx_handlers = item;
    }
    mavo_log_unlock();
    return !listed;
}

bool mavo_log_remove_handler(MavoLogHandler handler) {
    mavo_log_lock_forever();
    bool removed = false;
    // Points at the pointer that leads to the current item, so removing the first item needs no
    // case of its own. After a removal it stays put, as it already leads to the next item.
    MavoLogHandlerItem** link = &mavo_log.tx_handlers;
    while (*link) {
        MavoLogHandlerItem* item = *link;
        if (mavo_log_handler_equal(item->handler, handler)) {
            *link = item->next;
            free(item);
            removed = true;
        } else {
            link = &item->next;
        }
    }
    mavo_log_unlock();
    return removed;
}

void mavo_log_set_level(MavoLogLevel level) {
    mavo_check(level <= MavoLogLevelTrace);
    mavo_log.log_level = level == MavoLogLevelDefault ? MavoLogLevelInfo : level;
}

void mavo_log_print_format(MavoLogLevel level, const char* tag, const char* format, ...) {
    // Higher numbers are more verbose: at Info (4), Debug (5) is dropped and Error (2) passes.
    // With None (1) stored, Error is dropped as well.
    if (level > mavo_log.log_level) {
        return;
    }
    if (!mavo_log_try_lock()) {
        return;
    }
    MavoLogDecoration decoration = mavo_log_decoration(level);
    // The prefix ends with a colour reset, so only the tick, letter and tag are coloured.
    mavo_log_send_format("%lu %s[%s][%s] \x1b[0m", (unsigned long)mavo_get_tick(), decoration.colour,
                         decoration.letter, tag);
    va_list args;
    va_start(args, format);
    mavo_log_send_vformat(format, args);
    va_end(args);
    mavo_log_puts("\r\n");
    mavo_log_unlock();
}

void mavo_log_tx(const uint8_t* data, size_t size) {
    // Before mavo_log_init there is no handler to send to (the crash path may get here that early).
    if (mavo_log.mutex == NULL) {
        return;
    }
    if (mavo_kernel_is_irq_or_masked()) {
        // Interrupts never wait for the lock: whatever a thread is printing must not be interleaved.
        if (mavo_mutex_get_owner(mavo_log.mutex) == NULL) {
            mavo_log_send_to_handlers(data, size);
        }
        return;
    }
    mavo_log_lock_forever();
    mavo_log_send_to_handlers(data, size);
    mavo_log_unlock();
}

void mavo_log_puts(const char* text) {
    mavo_check(text);
    mavo_log_tx((const uint8_t*)text, strlen(text));
}

void mavo_log_putu32(uint32_t value) {
    // Filled from the back, as the lowest digit comes first: 305 puts 5, 0, 3 at indexes 10, 9, 8
    // and sends three bytes from index 8. The largest value has ten digits, and no terminator is
    // needed because the size is passed along.
    char digits[11];
    size_t at = sizeof(digits);
    // Runs at least once, so 0 prints as one digit.
    do {
        digits[--at] = (char)('0' + value % 10);
        value /= 10;
    } while (value != 0);
    mavo_log_tx((const uint8_t*)&digits[at], sizeof(digits) - at);
}

void mavo_log_puthex32(uint32_t value) {
    // Eight digits hold any 32-bit value. Leading zeros are not printed: 0x1A3 gives 1a3.
    char digits[8];
    size_t at = sizeof(digits);
    do {
        digits[--at] = "0123456789abcdef"[value & 0xF];
        value >>= 4;
    } while (value != 0);
    mavo_log_tx((const uint8_t*)&digits[at], sizeof(digits) - at);
}
