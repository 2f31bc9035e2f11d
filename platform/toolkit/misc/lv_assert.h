#pragma once

// Misuse checks of the toolkit: the failed expression is logged at error level, then the assert handler
// stops everything.

#include "platform/toolkit/misc/lv_log.h"

// Never returns. The default aborts; the system supplies its own fatal stop.
[[noreturn]] void lv_assert_handler(void);

#define LV_ASSERT_MSG(expr, msg)                                                                             \
    do {                                                                                                     \
        if (!(expr)) {                                                                                       \
            LV_LOG_ERROR("Asserted at expression: %s (%s)", #expr, msg);                                     \
            lv_assert_handler();                                                                             \
        }                                                                                                    \
    } while (0)

#define LV_ASSERT(expr) LV_ASSERT_MSG(expr, "Assert")
#define LV_ASSERT_NULL(p) LV_ASSERT_MSG(p != NULL, "NULL pointer")
