#pragma once

// The toolkit's memory: the C allocator, which is the system heap inside the image. Blocks from
// lv_malloc_zeroed start cleared; every record of the toolkit relies on it.

#include <cstddef>
#include <cstdlib>

static inline void* lv_malloc(size_t size) {
    return malloc(size);
}

static inline void* lv_malloc_zeroed(size_t size) {
    return calloc(1, size);
}

static inline void* lv_realloc(void* data, size_t new_size) {
    return realloc(data, new_size);
}

static inline void lv_free(void* data) {
    free(data);
}
