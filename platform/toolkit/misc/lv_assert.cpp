#include "platform/toolkit/misc/lv_assert.h"

#include <cstdlib>

__attribute__((weak)) void lv_assert_handler(void) {
    abort();
}
