/*
 * Reads the image's free heap and compares it exactly, so a gain traps as well as a loss, after
 * both figures are printed.
 */
#include "tests/fuzz/support/heap_balance.h"

#include <cstdio>

#include "lib/runtime/memmgr/memmgr.h"

namespace fuzz_support {

size_t heap_free_bytes() {
    return xPortGetFreeHeapSize();
}

void expect_heap_back_to(size_t before) {
    size_t now = xPortGetFreeHeapSize();
    if (now != before) {
        std::fprintf(stderr, "heap: %zu bytes free before, %zu after\n", before, now);
        __builtin_trap();
    }
}

} // namespace fuzz_support
