#include "lib/toolbox/json_config/json_config.h"

#include <stdlib.h>
#include <string.h>

#include "applications/services/storage/storage.h"
#include "lib/runtime/check/check.h"
#include "lib/runtime/record/record.h"

JsonConfig* json_config_alloc(void) {
    return (JsonConfig*)calloc(1, sizeof(JsonConfig));
}

#define JSON_CONFIG_SCRATCH_SUFFIX ".new"

static void json_config_start_empty(JsonConfig* config) {
    config->root = cJSON_CreateObject();
}

// The file's JSON object, or null when the file is empty, unreadable or holds no object.
static cJSON* json_config_parse_file(File* file, bool* read_failed) {
    uint32_t size = (uint32_t)storage_file_size(file);
    if (size == 0) {
        return NULL;
    }
    char* text = (char*)malloc(size + 1u); // zero-filled, so the text is terminated
    cJSON* root = NULL;
    if (storage_file_read(file, text, size) < size) {
        *read_failed = true;
    } else {
        root = cJSON_Parse(text);
        // Keys can only be kept in an object: anything else is replaced like text that does not parse.
        if (!cJSON_IsObject(root)) {
            cJSON_Delete(root);
            root = NULL;
        }
    }
    free(text);
    return root;
}

static char* json_config_scratch_path(const char* file_path) {
    size_t length = strlen(file_path);
    char* path = (char*)malloc(length + sizeof(JSON_CONFIG_SCRATCH_SUFFIX));
    memcpy(path, file_path, length);
    memcpy(path + length, JSON_CONFIG_SCRATCH_SUFFIX, sizeof(JSON_CONFIG_SCRATCH_SUFFIX));
    return path;
}

// The object a cut write-back left complete in the scratch file, or null. Printed text ends with the
// object's closing brace, so a scratch file cut short does not parse.
static cJSON* json_config_load_scratch(Storage* storage, const char* file_path) {
    char* path = json_config_scratch_path(file_path);
    File* file = storage_file_alloc(storage);
    cJSON* root = NULL;
    bool read_failed = false;
    if (storage_file_open(file, path, FSAM_READ, FSOM_OPEN_EXISTING)) {
        root = json_config_parse_file(file, &read_failed);
    }
    storage_file_free(file);
    free(path);
    return root;
}

// Reads the open file into the tree.
static JsonConfigStatus json_config_load(JsonConfig* config, File* file) {
    bool read_failed = false;
    config->root = json_config_parse_file(file, &read_failed);
    if (read_failed) {
        return JsonConfigStatusError;
    }
    if (config->root == NULL) {
        json_config_start_empty(config);
        return JsonConfigStatusMissing;
    }
    config->stored = cJSON_Duplicate(config->root, true);
    return JsonConfigStatusOk;
}

JsonConfigStatus json_config_open(JsonConfig* config, const char* file_path) {
    mavo_check(config);
    mavo_check(file_path);
    mavo_check(config->file_path == NULL);
    config->file_path = strdup(file_path);

    Storage* storage = (Storage*)mavo_record_open(RECORD_STORAGE);
    JsonConfigStatus status = JsonConfigStatusError;
    // The file may be cut short: the scratch's content is written over it on free.
    config->root = json_config_load_scratch(storage, file_path);
    if (config->root) {
        status = JsonConfigStatusOk;
    } else {
        File* file = storage_file_alloc(storage);
        if (storage_file_open(file, file_path, FSAM_READ_WRITE, FSOM_OPEN_ALWAYS)) {
            status = json_config_load(config, file);
        }
        storage_file_free(file);
    }
    mavo_record_close(RECORD_STORAGE);
    return status;
}

JsonConfigStatus json_config_read_bool(JsonConfig* config, const char* key, bool* val,
                                       const bool* val_default) {
    mavo_check(config);
    mavo_check(config->root);
    mavo_check(key);
    mavo_check(val);
    cJSON* item = cJSON_GetObjectItem(config->root, key);
    if (cJSON_IsBool(item)) {
        *val = cJSON_IsTrue(item);
        return JsonConfigStatusOk;
    }
    if (val_default) {
        json_config_write_bool(config, key, *val_default);
        *val = *val_default;
    }
    return JsonConfigStatusMissing;
}

JsonConfigStatus json_config_write_bool(JsonConfig* config, const char* key, bool val) {
    mavo_check(config);
    mavo_check(config->root);
    mavo_check(key);
    cJSON_DeleteItemFromObject(config->root, key);
    cJSON_AddBoolToObject(config->root, key, val);
    return JsonConfigStatusOk;
}

// Whether the whole text is in the file at path and the file is closed.
static bool json_config_write_file(Storage* storage, const char* path, const char* text) {
    File* file = storage_file_alloc(storage);
    size_t length = strlen(text);
    bool written = storage_file_open(file, path, FSAM_WRITE, FSOM_CREATE_ALWAYS) &&
                   storage_file_write(file, text, length) == length;
    written = storage_file_close(file) && written;
    storage_file_free(file);
    return written;
}

static JsonConfigStatus json_config_write_back(JsonConfig* config) {
    Storage* storage = (Storage*)mavo_record_open(RECORD_STORAGE);
    char* text = cJSON_Print(config->root);
    mavo_check(text); // cJSON fails only when out of memory
    char* scratch = json_config_scratch_path(config->file_path);
    JsonConfigStatus status = JsonConfigStatusError;
    if (json_config_write_file(storage, scratch, text) &&
        json_config_write_file(storage, config->file_path, text) &&
        storage_common_remove(storage, scratch) == FSE_OK) {
        status = JsonConfigStatusOk;
    }
    free(scratch);
    cJSON_free(text);
    mavo_record_close(RECORD_STORAGE);
    return status;
}

JsonConfigStatus json_config_free(JsonConfig* config) {
    mavo_check(config);
    JsonConfigStatus status = JsonConfigStatusOk;
    if (config->root && !(config->stored && cJSON_Compare(config->root, config->stored, true))) {
        status = json_config_write_back(config);
    }
    free(config->file_path);
    cJSON_Delete(config->root);
    cJSON_Delete(config->stored);
    free(config);
    return status;
}
