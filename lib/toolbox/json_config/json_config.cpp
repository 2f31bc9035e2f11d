#include "lib/toolbox/json_config/json_config.h"

#include <stdlib.h>
#include <string.h>

#include "applications/services/storage/storage.h"
#include "lib/runtime/check/check.h"
#include "lib/runtime/record/record.h"

JsonConfig* json_config_alloc(void) {
    return (JsonConfig*)calloc(1, sizeof(JsonConfig));
}

static void json_config_start_empty(JsonConfig* config) {
    config->root = cJSON_CreateObject();
    config->write_pending = true;
}

// Reads the open file into the tree.
static JsonConfigStatus json_config_load(JsonConfig* config, File* file) {
    uint32_t size = (uint32_t)storage_file_size(file);
    if (size == 0) {
        json_config_start_empty(config);
        return JsonConfigStatusMissing;
    }
    char* text = (char*)malloc(size + 1u); // zero-filled, so the text is terminated
    size_t count = storage_file_read(file, text, size);
    JsonConfigStatus status = JsonConfigStatusOk;
    if (count < size) {
        status = JsonConfigStatusError;
    } else {
        config->root = cJSON_Parse(text);
        // Keys can only be kept in an object: anything else is replaced like text that does not parse.
        if (!cJSON_IsObject(config->root)) {
            cJSON_Delete(config->root);
            json_config_start_empty(config);
            status = JsonConfigStatusMissing;
        }
    }
    free(text);
    return status;
}

JsonConfigStatus json_config_open(JsonConfig* config, const char* file_path) {
    mavo_check(config);
    mavo_check(file_path);
    mavo_check(config->file_path == NULL);
    config->file_path = strdup(file_path);

    Storage* storage = (Storage*)mavo_record_open(RECORD_STORAGE);
    File* file = storage_file_alloc(storage);
    JsonConfigStatus status = JsonConfigStatusError;
    if (storage_file_open(file, file_path, FSAM_READ_WRITE, FSOM_OPEN_ALWAYS)) {
        status = json_config_load(config, file);
    }
    storage_file_free(file);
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
    config->write_pending = true;
    return JsonConfigStatusOk;
}

static JsonConfigStatus json_config_write_back(JsonConfig* config) {
    Storage* storage = (Storage*)mavo_record_open(RECORD_STORAGE);
    File* file = storage_file_alloc(storage);
    JsonConfigStatus status = JsonConfigStatusError;
    if (storage_file_open(file, config->file_path, FSAM_WRITE, FSOM_CREATE_ALWAYS)) {
        char* text = cJSON_Print(config->root);
        mavo_check(text); // cJSON fails only when out of memory
        size_t length = strlen(text);
        if (storage_file_write(file, text, length) == length) {
            status = JsonConfigStatusOk;
        }
        cJSON_free(text);
    }
    storage_file_free(file);
    mavo_record_close(RECORD_STORAGE);
    return status;
}

JsonConfigStatus json_config_free(JsonConfig* config) {
    mavo_check(config);
    JsonConfigStatus status = JsonConfigStatusOk;
    if (config->write_pending) {
        status = json_config_write_back(config);
    }
    free(config->file_path);
    cJSON_Delete(config->root);
    free(config);
    return status;
}
