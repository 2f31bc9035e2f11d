// The C library's abort, inside the image only: hidden, so the host process keeps its own.
#include "lib/runtime/check/check.h"

extern "C" __attribute__((visibility("hidden"), noreturn)) void abort(void) {
    mavo_crash("AbortHandler");
}
