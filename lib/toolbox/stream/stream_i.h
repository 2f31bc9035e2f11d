/*
 * Lets code that holds only a Stream* reach the operations of the concrete stream behind it,
 * through a table of function pointers.
 */
#pragma once
// For stream implementations: the operation table every stream object starts with.

#include "lib/toolbox/stream/stream.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    void (*free)(Stream* stream);
    bool (*eof)(Stream* stream);
    void (*clean)(Stream* stream);
    bool (*seek)(Stream* stream, int32_t offset, StreamOffset offset_type);
    size_t (*tell)(Stream* stream);
    size_t (*size)(Stream* stream);
    size_t (*write)(Stream* stream, const uint8_t* data, size_t size);
    size_t (*read)(Stream* stream, uint8_t* data, size_t size);
    bool (*delete_and_insert)(Stream* stream, size_t delete_size, StreamWriteCB write_callback,
                              const void* ctx);
} StreamVTable;

// An implementation places this first in its own struct, so a pointer to either converts by a
// cast.
struct Stream {
    const StreamVTable* vtable;
};

#ifdef __cplusplus
}
#endif
