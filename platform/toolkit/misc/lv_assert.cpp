#include "platform/toolkit/misc/lv_assert.h"

#include <cstdlib>

// The C library's abort: in the image it is the system's fatal stop, on the host the process's own.
void lv_assert_handler(void) {
    abort();
}
