/*
 * Serves the toolkit's file and folder calls by passing them on to the storage service.
 * Initialisation keeps the opened storage record in the driver's user_data, and both open calls
 * take it from there to allocate a File. That handle goes back to the toolkit as an opaque pointer
 * and returns as file_p or rddir_p in the later calls. Closing frees the handle even when the
 * close itself fails, so it must not be used afterwards.
 */
#include "lib/lvgl_addons/fs/lv_storage_driver.h"

#include "applications/services/storage/storage.h"
#include "lib/runtime/check/check.h"
#include "lib/runtime/record/record.h"
#include "platform/toolkit/fs/lv_fs.h"

#include <stdint.h>

namespace {

// Bytes the toolkit keeps in memory per open file, so small header and glyph reads do not each go to
// the service thread.
constexpr uint32_t LV_STORAGE_DRIVER_CACHE_SIZE = 5120;

// Registered by pointer: lives for the life of the system.
lv_fs_drv_t lv_storage_driver;

lv_fs_res_t lv_storage_driver_result(bool success) {
    return success ? LV_FS_RES_OK : LV_FS_RES_HW_ERR;
}

// Frees a file or folder handle after its close, whatever the close answered.
lv_fs_res_t lv_storage_driver_free(File* file, bool closed) {
    storage_file_free(file);
    return lv_storage_driver_result(closed);
}

Storage* lv_storage_driver_storage(lv_fs_drv_t* drv) {
    return (Storage*)drv->user_data;
}

void* lv_storage_driver_open(lv_fs_drv_t* drv, const char* path, lv_fs_mode_t mode) {
    File* file = storage_file_alloc(lv_storage_driver_storage(drv));
    // A mode other than plain reading, write-only included, opens the file for both reading and
    // writing.
    FS_AccessMode access = mode == LV_FS_MODE_RD ? FSAM_READ : FSAM_READ_WRITE;
    // The toolkit only reads and rewrites files: it never makes one.
    if (!storage_file_open(file, path, access, FSOM_OPEN_EXISTING)) {
        // The toolkit gets no handle from a failed open and so will never close it: it has to be
        // freed here.
        storage_file_free(file);
        return nullptr;
    }
    return file;
}

lv_fs_res_t lv_storage_driver_close(lv_fs_drv_t* drv, void* file_p) {
    (void)drv;
    // The close is an argument, so it has run before the helper frees the handle.
    return lv_storage_driver_free((File*)file_p, storage_file_close((File*)file_p));
}

lv_fs_res_t lv_storage_driver_read(lv_fs_drv_t* drv, void* file_p, void* buf, uint32_t btr, uint32_t* br) {
    (void)drv;
    *br = (uint32_t)storage_file_read((File*)file_p, buf, btr);
    return LV_FS_RES_OK;
}

lv_fs_res_t lv_storage_driver_write(lv_fs_drv_t* drv, void* file_p, const void* buf, uint32_t btw,
                                    uint32_t* bw) {
    (void)drv;
    *bw = (uint32_t)storage_file_write((File*)file_p, buf, btw);
    return LV_FS_RES_OK;
}

lv_fs_res_t lv_storage_driver_seek(lv_fs_drv_t* drv, void* file_p, uint32_t pos, lv_fs_whence_t whence) {
    (void)drv;
    File* file = (File*)file_p;
    uint64_t offset = 0;
    switch (whence) {
    case LV_FS_SEEK_SET:
        offset = pos;
        break;
    case LV_FS_SEEK_CUR:
        offset = storage_file_tell(file) + pos;
        break;
    case LV_FS_SEEK_END: {
        // Here pos counts back from the end: size 1000 and pos 100 give 900. A pos beyond the size
        // gives 0, as the unsigned subtraction would wrap.
        uint64_t size = storage_file_size(file);
        offset = size >= pos ? size - pos : 0;
        break;
    }
    default:
        offset = 0;
        break;
    }
    // One seek serves all the cases, since offset is by now counted from the start of the file.
    return lv_storage_driver_result(storage_file_seek(file, (uint32_t)offset, true));
}

lv_fs_res_t lv_storage_driver_tell(lv_fs_drv_t* drv, void* file_p, uint32_t* pos_p) {
    (void)drv;
    *pos_p = (uint32_t)storage_file_tell((File*)file_p);
    return LV_FS_RES_OK;
}

void* lv_storage_driver_dir_open(lv_fs_drv_t* drv, const char* path) {
    File* dir = storage_file_alloc(lv_storage_driver_storage(drv));
    if (!storage_dir_open(dir, path)) {
        storage_file_free(dir);
        return nullptr;
    }
    return dir;
}

lv_fs_res_t lv_storage_driver_dir_read(lv_fs_drv_t* drv, void* rddir_p, char* fn, uint32_t fn_len) {
    (void)drv;
    // Clamped, not just cast: a buffer of 70000 bytes would otherwise be passed on as 4464.
    uint16_t limit = fn_len > UINT16_MAX ? UINT16_MAX : (uint16_t)fn_len;
    return lv_storage_driver_result(storage_dir_read((File*)rddir_p, nullptr, fn, limit));
}

lv_fs_res_t lv_storage_driver_dir_close(lv_fs_drv_t* drv, void* rddir_p) {
    (void)drv;
    return lv_storage_driver_free((File*)rddir_p, storage_dir_close((File*)rddir_p));
}

} // namespace

void lv_storage_driver_init(void) {
    // The driver is static and starts zeroed, so a set open_cb means that this has already run.
    mavo_check(lv_storage_driver.open_cb == nullptr);
    // Resets the whole structure, so it has to come before the fields are filled in.
    lv_fs_drv_init(&lv_storage_driver);
    lv_storage_driver.letter = LV_FS_DEFAULT_DRIVE_LETTER;
    lv_storage_driver.cache_size = LV_STORAGE_DRIVER_CACHE_SIZE;
    lv_storage_driver.open_cb = lv_storage_driver_open;
    lv_storage_driver.close_cb = lv_storage_driver_close;
    lv_storage_driver.read_cb = lv_storage_driver_read;
    lv_storage_driver.write_cb = lv_storage_driver_write;
    lv_storage_driver.seek_cb = lv_storage_driver_seek;
    lv_storage_driver.tell_cb = lv_storage_driver_tell;
    lv_storage_driver.dir_open_cb = lv_storage_driver_dir_open;
    lv_storage_driver.dir_read_cb = lv_storage_driver_dir_read;
    lv_storage_driver.dir_close_cb = lv_storage_driver_dir_close;
    // Needed before the first open, which allocates its File from this record.
    lv_storage_driver.user_data = mavo_record_open(RECORD_STORAGE);
    lv_fs_drv_register(&lv_storage_driver);
}
