#pragma once
// The backend's pieces shared between its files.

#include "applications/services/storage/storage_internal.h"

#ifdef __cplusplus
extern "C" {
#endif

extern const FS_Api storage_ext_fs_api;

FS_Error sd_format_card(StorageData* storage);
FS_Error sd_card_info(StorageData* storage, SDInfo* info);
const char* storage_ext_prefix(StorageData* storage);

#ifdef __cplusplus
}
#endif
