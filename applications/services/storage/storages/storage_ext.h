#pragma once
// The SD card backend: both storages on the card's two FAT volumes ("/bkp" on volume "0:" = partition 1,
// "/ext" on "1:" = partition 2) through one operation table. Runs on the storage service thread only.

#include <stdint.h>

#include "applications/services/storage/storage_internal.h"
#include "platform/fat/fat.h"

#ifdef __cplusplus
extern "C" {
#endif

// The backend data of one storage.
typedef struct {
    FatVolume* fs;
    char path[4]; // volume path "0:/" or "1:/"
} SDData;

// Partition 1 of a repartitioned card: 256 MiB of 512-byte sectors.
#define STORAGE_EXT_BACKUP_SECTORS 524288u

// Backend data, operation table and the next volume path for the storage.
void storage_ext_init(StorageData* storage, uint32_t logical_unit_number);
// The SD host and card: FSE_OK, or FSE_NOT_READY when the card does not come up.
FS_Error storage_ext_init_bsp(void);
FS_Error storage_ext_mount(StorageData* storage);
FS_Error storage_ext_unmount(StorageData* storage);
// New partition table (256 MiB backup, the rest external) and both volumes formatted as exFAT.
FS_Error storage_ext_mk_partititons(void);

FS_Error storage_ext_parse_error(FRESULT result);

// The card's disk driver for the FAT layer. Links it (once; it serves every volume) and writes the next
// volume path into path: "0:/" first, then "1:/"; false when both are taken.
bool fatfs_init(char path[4]);

#ifdef __cplusplus
}
#endif
