#pragma once
// The resource manifest: a text file listing the installed resource folders and files (with MD5 and size),
// one entry a line, read entry by entry forwards or backwards.

#include <stdint.h>

#include "applications/services/storage/storage.h"
#include "lib/runtime/string/string.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum {
    ResourceManifestEntryTypeUnknown = 0,
    ResourceManifestEntryTypeVersion = 1,
    ResourceManifestEntryTypeTimestamp = 2,
    ResourceManifestEntryTypeDirectory = 3,
    ResourceManifestEntryTypeFile = 4,
} ResourceManifestEntryType;

typedef struct {
    ResourceManifestEntryType type;
    MavoString* name;
    uint32_t size;
    uint8_t hash[16];
} ResourceManifestEntry;

typedef struct ResourceManifestReader ResourceManifestReader;

ResourceManifestReader* resource_manifest_reader_alloc(Storage* storage);
void resource_manifest_reader_free(ResourceManifestReader* resource_manifest);
bool resource_manifest_reader_open(ResourceManifestReader* resource_manifest, const char* manifest_path);
// The reader's own entry, changed by every call: the one after the entry last returned, either way; null at
// the end.
ResourceManifestEntry* resource_manifest_reader_next(ResourceManifestReader* resource_manifest);
// The entry before the one last returned (from the end of the file: the last one); null at the start.
ResourceManifestEntry* resource_manifest_reader_previous(ResourceManifestReader* resource_manifest);
void resource_manifest_rewind(ResourceManifestReader* resource_manifest);

#ifdef __cplusplus
}
#endif
