// The POSIX adaptation layer's context: the storage record and a descriptor table that maps 16-bit descriptor
// numbers, in order, to File handles. Nothing in this system opens descriptors, so the table stays empty.
#include <stdlib.h>

#include "applications/services/storage/storage_internal.h"
#include "lib/runtime/check/check.h"

namespace {

struct StoragePosixDescriptor {
    uint16_t descriptor;
    File* file;
    StoragePosixDescriptor* next; // ascending descriptor numbers
};

struct StoragePosixContext {
    Storage* storage;
    StoragePosixDescriptor* descriptors;
};

StoragePosixContext* posix_context = NULL;

} // namespace

void storage_posix_init(Storage* storage) {
    mavo_check(storage);
    mavo_check(posix_context == NULL);
    posix_context = (StoragePosixContext*)malloc(sizeof(StoragePosixContext));
    posix_context->storage = storage;
    posix_context->descriptors = NULL;
}
