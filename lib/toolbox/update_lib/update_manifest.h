#pragma once
// The update package's manifest: a small JSON file naming the package's files and the values the updater
// checks. Missing keys and keys of the wrong JSON type read as their defaults (0 or "").

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "applications/services/storage/storage.h"
#include "lib/runtime/string/string.h"

#ifdef __cplusplus
extern "C" {
#endif

#define UPDATE_MANIFEST_MAX_SIZE 10240

typedef struct {
    uint32_t version;
    uint32_t updater_stage_crc32;
    MavoString* updater_stage;
    MavoString* updater_resources;
    MavoString* updater_sil_fw;
    MavoString* updater_sil_radio_fw;
    MavoString* updater_dfu;
    MavoString* update_name;
    uint32_t security_flags;
    uint8_t target;
} UpdateManifest;

typedef enum {
    UpdateManifestPathStage = 0,
    UpdateManifestPathResources = 1,
    UpdateManifestPath917 = 2,
    UpdateManifestPath917Radio = 3,
    UpdateManifestPathDfu = 4,
} UpdateManifestPath;

// Numbers 0, strings empty.
UpdateManifest* updater_manifest_alloc(void);
// Null is ignored.
void updater_manifest_free(UpdateManifest* update_manifest);
// From the file's current position; the file must hold 1 to 10240 bytes.
bool updater_manifest_init_from_file(UpdateManifest* update_manifest, File* file);
// A parse either assigns every field or, on invalid JSON, none.
bool updater_manifest_init_from_memory(UpdateManifest* update_manifest, const char* json_data,
                                       size_t json_size);
// Joins every non-empty path (not the update name) to prefix.
void updater_manifest_prefix_paths(UpdateManifest* update_manifest, const char* prefix);
// Owned by the manifest; null for a value outside the enumeration.
MavoString* updater_manifest_get_path(UpdateManifest* update_manifest, UpdateManifestPath path);
uint32_t updater_manifest_get_version(UpdateManifest* update_manifest);
uint8_t updater_manifest_get_target(UpdateManifest* update_manifest);
uint32_t updater_manifest_get_updater_stage_crc32(UpdateManifest* update_manifest);

#ifdef __cplusplus
}
#endif
