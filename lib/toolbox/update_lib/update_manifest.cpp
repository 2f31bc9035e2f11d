/*
 * Parses the JSON manifest into a flat struct and hands out its values. Loading from a file reads
 * the whole text into memory and passes it to the memory parser, which looks up each key by
 * itself, so a missing key does not fail the load. The strings are created once, with the
 * manifest, and refilled by each parse. Paths stay as the JSON gives them until
 * updater_manifest_prefix_paths joins them, in place, to a folder.
 */
#include "lib/toolbox/update_lib/update_manifest.h"

#include <cjson/cJSON.h>
#include <stdlib.h>

#include "lib/runtime/check/check.h"
#include "lib/toolbox/path/path.h"

UpdateManifest* updater_manifest_alloc(void) {
    UpdateManifest* manifest = (UpdateManifest*)calloc(1, sizeof(UpdateManifest));
    // The strings must exist before a parse, because manifest_get_string fills them and does not
    // create them.
    manifest->updater_stage = mavo_string_alloc();
    manifest->updater_resources = mavo_string_alloc();
    manifest->updater_sil_fw = mavo_string_alloc();
    manifest->updater_sil_radio_fw = mavo_string_alloc();
    manifest->updater_dfu = mavo_string_alloc();
    manifest->update_name = mavo_string_alloc();
    return manifest;
}

void updater_manifest_free(UpdateManifest* update_manifest) {
    if (update_manifest == NULL) {
        return;
    }
    mavo_string_free(update_manifest->updater_stage);
    mavo_string_free(update_manifest->updater_resources);
    mavo_string_free(update_manifest->updater_sil_fw);
    mavo_string_free(update_manifest->updater_sil_radio_fw);
    mavo_string_free(update_manifest->updater_dfu);
    mavo_string_free(update_manifest->update_name);
    free(update_manifest);
}

bool updater_manifest_init_from_file(UpdateManifest* update_manifest, File* file) {
    mavo_check(update_manifest);
    mavo_check(file);
    uint32_t size = (uint32_t)storage_file_size(file);
    // Keeps the buffer below to at most 10241 bytes, its terminator included. An empty file
    // becomes a plain false here and never reaches the check on json_size in the memory parser.
    if (size < 1 || size > UPDATE_MANIFEST_MAX_SIZE) {
        return false;
    }
    char* text = (char*)malloc(size + 1);
    // The size is that of the whole file, so a file that is not at its start reads short and fails
    // here.
    if (storage_file_read(file, text, size) != size) {
        free(text);
        return false;
    }
    text[size] = 0;
    bool result = updater_manifest_init_from_memory(update_manifest, text, size);
    free(text);
    return result;
}

// The number's integer part modulo 2^32, so values above 0x7FFFFFFF survive; 0 for what has none.
static uint32_t manifest_number_u32(const cJSON* item) {
    double value = item->valuedouble;
    // Written as a negated range so that NaN, which fails both comparisons, gives 0 too. The
    // bounds lie within int64_t, because converting a double outside that range is undefined.
    if (!(value > -9.0e18 && value < 9.0e18)) {
        return 0;
    }
    // Going through int64_t keeps negative and large values defined: 3.9 gives 3, 4294967295 stays
    // whole, 4294967296 gives 0 and -1 gives 4294967295.
    return (uint32_t)(int64_t)value;
}

static uint32_t manifest_get_u32(const cJSON* root, const char* key) {
    const cJSON* item = cJSON_GetObjectItem(root, key);
    // cJSON returns null for a missing key, and cJSON_IsNumber is false for null, so a missing key
    // and a wrong type both end in 0.
    return cJSON_IsNumber(item) ? manifest_number_u32(item) : 0;
}

static void manifest_get_string(const cJSON* root, const char* key, MavoString* field) {
    const cJSON* item = cJSON_GetObjectItem(root, key);
    // The field is written even when the key is missing, so a value from an earlier parse does not
    // linger.
    mavo_string_set_str(field, cJSON_IsString(item) ? item->valuestring : "");
}

bool updater_manifest_init_from_memory(UpdateManifest* update_manifest, const char* json_data,
                                       size_t json_size) {
    mavo_check(update_manifest);
    mavo_check(json_data);
    mavo_check(json_size > 0);
    cJSON* root = cJSON_ParseWithLength(json_data, json_size);
    if (root == NULL) {
        return false;
    }
    update_manifest->version = manifest_get_u32(root, "version");
    const cJSON* target = cJSON_GetObjectItem(root, "target");
    // cJSON keeps the integer value saturated to the int range; the target is its low byte.
    update_manifest->target = cJSON_IsNumber(target) ? (uint8_t)(target->valueint & 0xFF) : 0;
    update_manifest->updater_stage_crc32 = manifest_get_u32(root, "updater_stage_crc32");
    manifest_get_string(root, "updater_stage", update_manifest->updater_stage);
    manifest_get_string(root, "updater_resources", update_manifest->updater_resources);
    manifest_get_string(root, "updater_sil_fw", update_manifest->updater_sil_fw);
    manifest_get_string(root, "updater_sil_radio_fw", update_manifest->updater_sil_radio_fw);
    manifest_get_string(root, "updater_dfu", update_manifest->updater_dfu);
    manifest_get_string(root, "update_name", update_manifest->update_name);
    update_manifest->security_flags = manifest_get_u32(root, "security_flags");
    // Frees the tree with all its valuestring texts, so every field has to be filled before this.
    cJSON_Delete(root);
    return true;
}

void updater_manifest_prefix_paths(UpdateManifest* update_manifest, const char* prefix) {
    mavo_check(update_manifest);
    mavo_check(prefix);
    MavoString* paths[] = {update_manifest->updater_stage, update_manifest->updater_resources,
                           update_manifest->updater_sil_fw, update_manifest->updater_sil_radio_fw,
                           update_manifest->updater_dfu};
    MavoString* scratch = mavo_string_alloc();
    for (MavoString* path : paths) {
        // An empty path means the package names no such file; joined, it would turn into a path
        // made from the folder alone and look present.
        if (mavo_string_empty(path)) {
            continue;
        }
        // The prefix has to come first, so the joined path is built in scratch, which starts
        // afresh for each path, and then replaces the old value.
        mavo_string_set_str(scratch, prefix);
        path_append(scratch, mavo_string_get_cstr(path));
        mavo_string_set(path, scratch);
    }
    mavo_string_free(scratch);
}

MavoString* updater_manifest_get_path(UpdateManifest* update_manifest, UpdateManifestPath path) {
    mavo_check(update_manifest);
    switch (path) {
    case UpdateManifestPathStage:
        return update_manifest->updater_stage;
    case UpdateManifestPathResources:
        return update_manifest->updater_resources;
    case UpdateManifestPath917:
        return update_manifest->updater_sil_fw;
    case UpdateManifestPath917Radio:
        return update_manifest->updater_sil_radio_fw;
    case UpdateManifestPathDfu:
        return update_manifest->updater_dfu;
    default:
        return NULL;
    }
}

uint32_t updater_manifest_get_version(UpdateManifest* update_manifest) {
    mavo_check(update_manifest);
    return update_manifest->version;
}

uint8_t updater_manifest_get_target(UpdateManifest* update_manifest) {
    mavo_check(update_manifest);
    return update_manifest->target;
}

// The value that update_config_check compares with the checksum it works out from the stage file.
uint32_t updater_manifest_get_updater_stage_crc32(UpdateManifest* update_manifest) {
    mavo_check(update_manifest);
    return update_manifest->updater_stage_crc32;
}
