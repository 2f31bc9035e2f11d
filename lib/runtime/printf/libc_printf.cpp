// The standard names, for the image's own code only: hidden, so the host process that loads the image keeps
// its C library's formatter.

#include <stdarg.h>
#include <stddef.h>

#include "lib/runtime/printf/printf.h"

#define PRINTF_IMAGE_ONLY __attribute__((visibility("hidden")))

extern "C" {

PRINTF_IMAGE_ONLY int vsnprintf(char* buffer, size_t size, const char* format, va_list args) {
    return mavo_vsnprintf(buffer, size, format, args);
}

PRINTF_IMAGE_ONLY int snprintf(char* buffer, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int result = mavo_vsnprintf(buffer, size, format, args);
    va_end(args);
    return result;
}

// Without a size limit, as the standard sprintf.
PRINTF_IMAGE_ONLY int sprintf(char* buffer, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int result = mavo_vsnprintf(buffer, (size_t)-1 >> 1, format, args);
    va_end(args);
    return result;
}
}
