// The standard allocation names, for the image's own code only: hidden, so the host process that loads the
// image keeps its C library's allocator.

#include <stddef.h>

#include "lib/runtime/memmgr/memmgr.h"

#define ALLOC_IMAGE_ONLY __attribute__((visibility("hidden")))

extern "C" {

ALLOC_IMAGE_ONLY void* malloc(size_t size) {
    return pvPortMalloc(size);
}

ALLOC_IMAGE_ONLY void free(void* pointer) {
    vPortFree(pointer);
}

ALLOC_IMAGE_ONLY void* calloc(size_t count, size_t size) {
    return memmgr_calloc(count, size);
}

ALLOC_IMAGE_ONLY void* realloc(void* pointer, size_t size) {
    return memmgr_realloc(pointer, size);
}

ALLOC_IMAGE_ONLY char* strdup(const char* text) {
    return memmgr_strdup(text);
}
}
