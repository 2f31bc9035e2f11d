/*
 * Turns a manifest path into a verdict on an update package. A load opens the manifest through the
 * one file handle the object keeps, lets the manifest parser fill the UpdateManifest it owns,
 * joins the paths to the manifest's folder and then checks the result. The same handle serves the
 * stage file afterwards, so the manifest has to be closed before the checks start. The pointer
 * file reader works without an UpdateConfig: it needs only a Storage and gives back a path that a
 * caller can hand to the load.
 */
#include "lib/toolbox/update_lib/update_config.h"

#include <stdlib.h>

#include "lib/runtime/check/check.h"
#include "lib/runtime/log/log.h"
#include "lib/runtime/record/record.h"
#include "lib/toolbox/crc32/crc32_file.h"
#include "lib/toolbox/path/path.h"
#include "targets/board/version/version.h"

#define UPDATER_TAG "Updater"
// Most bytes taken from the pointer file; the buffer has one more for the terminating zero.
#define UPDATE_POINTER_MAX 255
#define UPDATE_MANIFEST_VERSION 1

struct UpdateConfig {
    Storage* storage;
    // Used for the manifest first and the stage file second, and closed after each use.
    File* file;
    // Allocated and freed together with this object, so a pointer got from
    // update_config_get_manifest must not be used after update_config_free.
    UpdateManifest* config;
};

UpdateConfig* update_config_alloc(void) {
    UpdateConfig* update_config = (UpdateConfig*)calloc(1, sizeof(UpdateConfig));
    update_config->storage = (Storage*)mavo_record_open(RECORD_STORAGE);
    update_config->file = storage_file_alloc(update_config->storage);
    update_config->config = updater_manifest_alloc();
    return update_config;
}

void update_config_free(UpdateConfig* update_config) {
    mavo_check(update_config);
    updater_manifest_free(update_config->config);
    storage_file_free(update_config->file);
    // The storage record is given back only after the file that was allocated from it has been
    // freed.
    mavo_record_close(RECORD_STORAGE);
    free(update_config);
}

UpdateManifest* update_config_get_manifest(UpdateConfig* update_config) {
    mavo_check(update_config);
    return update_config->config;
}

bool update_config_read_pointer_file(Storage* storage, MavoString* manifest_path_output) {
    mavo_check(storage);
    mavo_check(manifest_path_output);
    File* file = storage_file_alloc(storage);
    // Emptied before anything can fail, so a false result leaves an empty string and not the
    // caller's earlier path.
    mavo_string_reset(manifest_path_output);
    mavo_log_print_format(MavoLogLevelDebug, UPDATER_TAG, "Reading ptr: %s", UPDATE_POINTER_FILE_PATH);
    bool result = false;
    if (!storage_file_open(file, UPDATE_POINTER_FILE_PATH, FSAM_READ, FSOM_OPEN_EXISTING)) {
        mavo_log_print_format(MavoLogLevelError, UPDATER_TAG, "Ptr open failed: %s, Err: %s",
                              UPDATE_POINTER_FILE_PATH, storage_error_get_desc(storage_file_get_error(file)));
    } else {
        char buffer[UPDATE_POINTER_MAX + 1];
        uint16_t count = (uint16_t)storage_file_read(file, buffer, UPDATE_POINTER_MAX);
        FS_Error error = storage_file_get_error(file);
        // An empty file reads without an error, so the count is tested as well; either case leaves
        // the result false.
        if (error != FSE_OK || count == 0 || count > UPDATE_POINTER_MAX) {
            mavo_log_print_format(MavoLogLevelError, UPDATER_TAG, "Ptr read failed: %s, Bytes: %d",
                                  storage_error_get_desc(error), (int)count);
        } else {
            // The count is 1 to 255 here, so the zero lands at index 255 at the latest, the last
            // byte of the buffer.
            buffer[count] = 0;
            mavo_string_set_str(manifest_path_output, buffer);
            mavo_log_print_format(MavoLogLevelDebug, UPDATER_TAG, "Update path read: '%s'",
                                  mavo_string_get_cstr(manifest_path_output));
            result = true;
        }
    }
    if (storage_file_is_open(file)) {
        storage_file_close(file);
    }
    storage_file_free(file);
    return result;
}

// The checks after parsing, in order; the file handle is closed on entry and on return.
static UpdateConfigValidation update_config_check(UpdateConfig* update_config) {
    UpdateManifest* manifest = update_config->config;
    uint32_t version = updater_manifest_get_version(manifest);
    // A manifest without a numeric "version" reads as 0 and is turned away here, before its other
    // values are looked at.
    if (version != UPDATE_MANIFEST_VERSION) {
        mavo_log_print_format(MavoLogLevelError, UPDATER_TAG,
                              "Manifest version mismatch: expected %d, got %lu", UPDATE_MANIFEST_VERSION,
                              (unsigned long)version);
        return UpdateConfigValidationOutdatedManifestVersion;
    }
    uint8_t target = updater_manifest_get_target(manifest);
    uint8_t device_target = mavo_hal_version_get_hw_target();
    // A missing target reads as 0, so it matches only a device whose own target is 0.
    if (target != device_target) {
        mavo_log_print_format(MavoLogLevelError, UPDATER_TAG,
                              "Target mismatch: manifest for '%u', device is '%u'", (unsigned)target,
                              (unsigned)device_target);
        return UpdateConfigValidationTargetMismatch;
    }
    // Borrowed from the manifest's string; it holds because nothing below changes the manifest.
    const char* stage_path =
        mavo_string_get_cstr(updater_manifest_get_path(manifest, UpdateManifestPathStage));
    // This test relies on updater_manifest_prefix_paths skipping empty paths: had the folder been
    // joined to an empty one, the path would no longer be empty here.
    if (stage_path[0] == 0) {
        mavo_log_print_format(MavoLogLevelError, UPDATER_TAG, "Stage path is empty in manifest");
        return UpdateConfigValidationStageMissing;
    }
    if (!storage_file_open(update_config->file, stage_path, FSAM_READ, FSOM_OPEN_EXISTING)) {
        mavo_log_print_format(MavoLogLevelError, UPDATER_TAG, "Failed to open stage file %s", stage_path);
        storage_file_close(update_config->file);
        return UpdateConfigValidationStageMissing;
    }
    uint32_t crc;
    bool read = crc32_calc_file(update_config->file, &crc, NULL, NULL);
    storage_file_close(update_config->file);
    // crc has no starting value, so it may be compared only once the read is known to have
    // succeeded. A failed read and a wrong checksum give the caller the same result and differ
    // only in the log.
    if (!read) {
        mavo_log_print_format(MavoLogLevelError, UPDATER_TAG, "Failed to read stage file %s", stage_path);
        return UpdateConfigValidationStageIntegrityError;
    }
    // A manifest without this number expects 0, so its stage file passes only if its CRC-32
    // happens to be 0.
    uint32_t expected = updater_manifest_get_updater_stage_crc32(manifest);
    if (crc != expected) {
        mavo_log_print_format(MavoLogLevelError, UPDATER_TAG,
                              "Stage %s CRC mismatch: expected %08lX, got %08lX", stage_path,
                              (unsigned long)expected, (unsigned long)crc);
        return UpdateConfigValidationStageIntegrityError;
    }
    return UpdateConfigValidationOK;
}

// The manifest object is reused from load to load. When the file can't be opened, read or parsed,
// its fields stay as they were, so after such a result the getter still shows the values of an
// earlier load. After a failed check, it shows the new manifest's values.
UpdateConfigValidation update_config_load(UpdateConfig* update_config, const char* update_manifest_path) {
    mavo_check(update_config);
    mavo_check(update_manifest_path);
    MavoString* folder = mavo_string_alloc();
    path_extract_dirname(update_manifest_path, folder);
    UpdateConfigValidation result;
    if (!storage_file_open(update_config->file, update_manifest_path, FSAM_READ, FSOM_OPEN_EXISTING)) {
        mavo_log_print_format(MavoLogLevelError, UPDATER_TAG, "Failed to open manifest '%s'",
                              update_manifest_path);
        storage_file_close(update_config->file);
        result = UpdateConfigValidationManifestPathInvalid;
    } else if (!updater_manifest_init_from_file(update_config->config, update_config->file)) {
        mavo_log_print_format(MavoLogLevelError, UPDATER_TAG, "Failed to read manifest '%s'",
                              update_manifest_path);
        storage_file_close(update_config->file);
        result = UpdateConfigValidationManifestInvalid;
    } else {
        // Closed first because update_config_check opens the stage file on this same handle.
        storage_file_close(update_config->file);
        // The paths are changed in place, so this runs once for each parse; a second run would put
        // the folder in front twice. It has to come before the check, which opens the stage path
        // just as it is stored.
        updater_manifest_prefix_paths(update_config->config, mavo_string_get_cstr(folder));
        mavo_log_print_format(
            MavoLogLevelInfo, UPDATER_TAG, "Updater stage from manifest: %s",
            mavo_string_get_cstr(updater_manifest_get_path(update_config->config, UpdateManifestPathStage)));
        result = update_config_check(update_config);
    }
    mavo_string_free(folder);
    return result;
}
