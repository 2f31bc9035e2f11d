#pragma once
// Finding and checking an update package: the pointer file names the manifest, the manifest's folder holds
// the package, and the manifest must match the device and the package's stage file.

#include <stdbool.h>

#include "applications/services/storage/storage.h"
#include "lib/runtime/string/string.h"
#include "lib/toolbox/update_lib/update_manifest.h"

#ifdef __cplusplus
extern "C" {
#endif

#define UPDATE_POINTER_FILE_PATH "/ext/.sys_update.txt"

typedef struct UpdateConfig UpdateConfig;

typedef enum {
    UpdateConfigValidationOK = 0,
    UpdateConfigValidationManifestPathInvalid = 1,
    UpdateConfigValidationManifestFolderNotFound = 2,
    UpdateConfigValidationManifestInvalid = 3,
    UpdateConfigValidationStageMissing = 4,
    UpdateConfigValidationStageIntegrityError = 5,
    UpdateConfigValidationManifestPointerCreateError = 6,
    UpdateConfigValidationManifestPointerCheckError = 7,
    UpdateConfigValidationTargetMismatch = 8,
    UpdateConfigValidationOutdatedManifestVersion = 9,
    UpdateConfigValidationUnspecifiedError = 10,
} UpdateConfigValidation;

UpdateConfig* update_config_alloc(void);
void update_config_free(UpdateConfig* update_config);
// Always present; meaningful after a load that got past parsing.
UpdateManifest* update_config_get_manifest(UpdateConfig* update_config);
// Parses the manifest, joins its paths to its folder and checks version, target and the stage file's CRC-32;
// the first failing check gives the result.
UpdateConfigValidation update_config_load(UpdateConfig* update_config, const char* update_manifest_path);
// The pointer file's bytes, as they are, into manifest_path_output; false when there are none.
bool update_config_read_pointer_file(Storage* storage, MavoString* manifest_path_output);

#ifdef __cplusplus
}
#endif
