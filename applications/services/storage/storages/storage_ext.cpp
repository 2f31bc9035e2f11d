// The backend's file, directory and path operations over the FAT layer. Each handle operation keeps the FAT
// result in the handle (raw and translated); the FAT objects live in the handle's bookkeeping entry.
#include <stdio.h>
#include <stdlib.h>
#include <strings.h>

#include "applications/services/storage/storages/storage_ext.h"
#include "applications/services/storage/storages/storage_ext_internal.h"
#include "lib/runtime/check/check.h"

namespace {

// Carries out storage requests as FAT calls, reached through the table storage_ext_fs_api. An open
// allocates a FAT object and hangs it on the handle's entry in the storage's list; later
// operations fetch it from there, and the close frees it. An operation on a handle therefore needs
// an open before it and a registered entry throughout. Operations on handles leave their error in
// the handle, while those on paths return the translated error directly.
bool set_result(File* file, FRESULT result) {
    file->internal_error_id = (int32_t)result;
    file->error_id = storage_ext_parse_error(result);
    return file->error_id == FSE_OK;
}

// The entry stores an untyped pointer, so the cast is right only for a handle opened as a file;
// dir_object is its counterpart for directories.
FatFile* file_object(StorageData* storage, File* file) {
    return (FatFile*)storage_get_storage_file_data(file, storage);
}

FatDir* dir_object(StorageData* storage, File* file) {
    return (FatDir*)storage_get_storage_file_data(file, storage);
}

void fill_info(FileInfo* fileinfo, const FatFileInfo* fno) {
    fileinfo->size = fno->fsize;
    fileinfo->flags = (fno->fattrib & AM_DIR) ? FSF_DIRECTORY : 0;
}

// The modes are tested bit by bit and may be combined: FSAM_READ and FSAM_WRITE with
// FSOM_OPEN_ALWAYS give FA_READ | FA_WRITE | FA_OPEN_ALWAYS.
uint8_t fat_mode(FS_AccessMode access_mode, FS_OpenMode open_mode) {
    uint8_t mode = 0;
    if (access_mode & FSAM_READ) {
        mode |= FA_READ;
    }
    if (access_mode & FSAM_WRITE) {
        mode |= FA_WRITE;
    }
    // FSOM_OPEN_EXISTING is the FAT layer's default and adds nothing.
    if (open_mode & FSOM_OPEN_ALWAYS) {
        mode |= FA_OPEN_ALWAYS;
    }
    if (open_mode & FSOM_OPEN_APPEND) {
        mode |= FA_OPEN_APPEND;
    }
    if (open_mode & FSOM_CREATE_NEW) {
        mode |= FA_CREATE_NEW;
    }
    if (open_mode & FSOM_CREATE_ALWAYS) {
        mode |= FA_CREATE_ALWAYS;
    }
    return mode;
}

bool file_open(StorageData* storage, File* file, const char* path, FS_AccessMode access_mode,
               FS_OpenMode open_mode) {
    FatFile* object = (FatFile*)malloc(sizeof(FatFile));
    // The object is attached before the result is known. A failed open thus keeps it in the entry,
    // and the handle still has to be closed to free it.
    storage_set_storage_file_data(file, object, storage);
    return set_result(file, f_open(object, path, fat_mode(access_mode, open_mode)));
}

bool file_close(StorageData* storage, File* file) {
    FatFile* object = file_object(storage, file);
    bool result = set_result(file, f_close(object));
    // The object is freed even when f_close fails, and the entry's pointer is cleared so that it
    // does not point to freed memory.
    free(object);
    storage_set_storage_file_data(file, NULL, storage);
    return result;
}

uint16_t file_read(StorageData* storage, File* file, void* buff, uint16_t bytes_to_read) {
    uint32_t done = 0;
    set_result(file, f_read(file_object(storage, file), buff, bytes_to_read, &done));
    // The count fits, because done cannot exceed the 16-bit bytes_to_read. It may be smaller
    // without an error, as at the end of the file.
    return (uint16_t)done;
}

uint16_t file_write(StorageData* storage, File* file, const void* buff, uint16_t bytes_to_write) {
    uint32_t done = 0;
    set_result(file, f_write(file_object(storage, file), buff, bytes_to_write, &done));
    return (uint16_t)done;
}

bool file_seek(StorageData* storage, File* file, uint32_t offset, bool from_start) {
    FatFile* object = file_object(storage, file);
    // A relative move only goes forward.
    uint64_t target = from_start ? offset : f_tell(object) + (uint64_t)offset;
    return set_result(file, f_lseek(object, target));
}

uint64_t file_tell(StorageData* storage, File* file) {
    // f_tell has no result code, so the error is reset by hand; otherwise one from an earlier
    // operation would seem to belong to this call.
    file->error_id = FSE_OK;
    return f_tell(file_object(storage, file));
}

bool file_truncate(StorageData* storage, File* file) {
    return set_result(file, f_truncate(file_object(storage, file)));
}

uint64_t file_size(StorageData* storage, File* file) {
    file->error_id = FSE_OK;
    return f_size(file_object(storage, file));
}

bool file_sync(StorageData* storage, File* file) {
    return set_result(file, f_sync(file_object(storage, file)));
}

bool file_eof(StorageData* storage, File* file) {
    // The answer is the end-of-file state and not success, so false here comes with FSE_OK.
    set_result(file, FR_OK);
    return f_eof(file_object(storage, file));
}

bool dir_open(StorageData* storage, File* file, const char* path) {
    FatDir* object = (FatDir*)malloc(sizeof(FatDir));
    storage_set_storage_file_data(file, object, storage);
    return set_result(file, f_opendir(object, path));
}

bool dir_close(StorageData* storage, File* file) {
    FatDir* object = dir_object(storage, file);
    bool result = set_result(file, f_closedir(object));
    free(object);
    storage_set_storage_file_data(file, NULL, storage);
    return result;
}

bool dir_read(StorageData* storage, File* file, FileInfo* fileinfo, char* name, uint16_t name_length) {
    FatFileInfo* fno = (FatFileInfo*)malloc(sizeof(FatFileInfo));
    bool result = set_result(file, f_readdir(dir_object(storage, file), fno));
    if (result) {
        if (fileinfo != NULL) {
            fill_info(fileinfo, fno);
        }
        if (name != NULL) {
            // A name longer than name_length - 1 characters is cut, and the text still ends in a
            // zero.
            snprintf(name, name_length, "%s", fno->fname);
        }
        // An empty name is the end of the directory.
        if (fno->fname[0] == '\0') {
            // The end is reported as false with FSE_NOT_EXIST, while internal_error_id keeps
            // FR_OK. By then the caller's name is already an empty string.
            file->error_id = FSE_NOT_EXIST;
            result = false;
        }
    }
    free(fno);
    return result;
}

bool dir_rewind(StorageData* storage, File* file) {
    return set_result(file, f_rewinddir(dir_object(storage, file)));
}

FS_Error common_stat(StorageData* storage, const char* path, FileInfo* fileinfo) {
    FatFileInfo* fno = (FatFileInfo*)malloc(sizeof(FatFileInfo));
    FRESULT result = f_stat(path, fno);
    if (fileinfo != NULL) {
        fill_info(fileinfo, fno);
    }
    free(fno);
    return storage_ext_parse_error(result);
}

FS_Error common_remove(StorageData* storage, const char* path) {
    return storage_ext_parse_error(f_unlink(path));
}

FS_Error common_mkdir(StorageData* storage, const char* path) {
    return storage_ext_parse_error(f_mkdir(path));
}

FS_Error common_fs_info(StorageData* storage, const char* fs_path, uint64_t* total_space,
                        uint64_t* free_space) {
    SDData* data = (SDData*)storage->data;
    FatSpace space;
    FRESULT result = f_getfree(data->path, &space);
    // The first two FAT entries stand for no cluster, hence the minus 2. With 1002 entries, 8
    // sectors per cluster and 512-byte sectors the total is 1000 * 8 * 512 = 4096000 bytes. The
    // cast comes before the multiplications, which would overflow 32 bits on a card of 4 GiB or
    // more.
    if (result == FR_OK) {
        if (total_space != NULL) {
            *total_space = (uint64_t)(space.n_fatent - 2) * space.csize * FAT_SECTOR_SIZE;
        }
        if (free_space != NULL) {
            *free_space = (uint64_t)space.free_clusters * space.csize * FAT_SECTOR_SIZE;
        }
    }
    return storage_ext_parse_error(result);
}

bool common_equivalent_path(const char* path1, const char* path2) {
    // FAT names ignore case, so "/ext/A.txt" and "/ext/a.txt" are the same file.
    return strcasecmp(path1, path2) == 0;
}

} // namespace

FS_Error storage_ext_parse_error(FRESULT result) {
    switch (result) {
    case FR_OK:
        return FSE_OK;
    case FR_NOT_READY:
        return FSE_NOT_READY;
    case FR_NO_FILE:
    case FR_NO_PATH:
    // A volume without a file system gives the same answer as a missing file, so callers cannot
    // tell the two apart by this error.
    case FR_NO_FILESYSTEM:
        return FSE_NOT_EXIST;
    case FR_INVALID_NAME:
        return FSE_INVALID_NAME;
    case FR_DENIED:
        return FSE_DENIED;
    case FR_EXIST:
        return FSE_EXIST;
    case FR_INVALID_OBJECT:
    case FR_INVALID_PARAMETER:
        return FSE_INVALID_PARAMETER;
    // Results without a counterpart, such as a disk error or a timeout, end up here; for handles
    // the exact code remains in internal_error_id.
    default:
        return FSE_INTERNAL;
    }
}

// The members are filled by position, so the order must follow FS_Api. Swapping two of the same
// signature, such as file_truncate and file_sync, would compile without complaint.
const FS_Api storage_ext_fs_api = {
    {file_open, file_close, file_read, file_write, file_seek, file_tell, file_truncate, file_size, file_sync,
     file_eof},
    {dir_open, dir_close, dir_read, dir_rewind},
    {common_stat, common_remove, common_mkdir, common_fs_info, common_equivalent_path},
    {storage_ext_mount, storage_ext_unmount, sd_format_card, sd_card_info, storage_ext_prefix},
};
