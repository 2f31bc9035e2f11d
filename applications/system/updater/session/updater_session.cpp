/*
 * Fills a caller's struct of four switches from a small JSON file and deletes that file on
 * request. A table pairs each JSON key with the offset of its field, so one loop serves all of
 * them. Load and delete share nothing but the path.
 */
#include "applications/system/updater/session/updater_session.h"

#include <stddef.h>

#include "applications/services/storage/storage.h"
#include "lib/runtime/check/check.h"
#include "lib/runtime/record/record.h"
#include "lib/toolbox/json_config/json_config.h"

namespace {

struct SessionKey {
    const char* key;
    size_t offset;
};

// In the order the keys are read (and so added to a recreated file).
const SessionKey SESSION_KEYS[] = {
    {"do_update_u5_firmware", offsetof(UpdaterSessionConfig, do_update_u5_firmware)},
    {"do_update_917_firmware", offsetof(UpdaterSessionConfig, do_update_917_firmware)},
    {"do_update_917_radio_stack", offsetof(UpdaterSessionConfig, do_update_917_radio_stack)},
    {"do_update_resources", offsetof(UpdaterSessionConfig, do_update_resources)},
};

// Offsets count bytes, hence the char pointer. The cast back holds only while every table entry
// names a bool member.
bool* session_field(UpdaterSessionConfig* config, const SessionKey& key) {
    return (bool*)((char*)config + key.offset);
}

} // namespace

bool updater_session_config_load(UpdaterSessionConfig* config) {
    mavo_check(config);
    const bool allowed = true;

    JsonConfig* store = json_config_alloc();
    JsonConfigStatus open_status = json_config_open(store, UPDATER_SESSION_CONFIG_PATH);
    for (const SessionKey& key : SESSION_KEYS) {
        bool* field = session_field(config, key);
        // A store that failed to open is not read; the fields are still set, so config is usable
        // even when the result is false.
        if (open_status == JsonConfigStatusError) {
            *field = true;
        } else {
            json_config_read_bool(store, key.key, field, &allowed);
        }
    }
    // Freed before the return because this status is part of the result.
    JsonConfigStatus free_status = json_config_free(store);

    return (open_status == JsonConfigStatusOk || open_status == JsonConfigStatusMissing) &&
           free_status == JsonConfigStatusOk;
}

bool updater_session_config_delete(void) {
    Storage* storage = (Storage*)mavo_record_open(RECORD_STORAGE);
    FS_Error error = storage_common_remove(storage, UPDATER_SESSION_CONFIG_PATH);
    mavo_record_close(RECORD_STORAGE);
    return error == FSE_OK || error == FSE_NOT_EXIST;
}
