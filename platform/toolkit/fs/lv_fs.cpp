/*
 * Routes file and directory calls to the driver registered under the path's drive letter, and puts
 * a read cache between the caller and drivers that ask for one. An opened file or directory record
 * carries its driver, which the later calls use; a null driver marks a record that is not open.
 * For a cached file the caller's position lives in the cache record, and the driver is moved to it
 * before a read or write reaches the driver. The driver list is one global chain, with no locking
 * here.
 */
#include "platform/toolkit/fs/lv_fs.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// The list owns this node, while the driver record stays with whoever registered it.
struct FsDriverNode {
    lv_fs_drv_t* drv;
    FsDriverNode* next;
};

FsDriverNode* fs_drivers; // newest first

// The driver of path and the path as that driver sees it.
lv_fs_drv_t* fs_resolve(const char* path, const char** real_path) {
    char letter = LV_FS_DEFAULT_DRIVE_LETTER;
    *real_path = path;
    // Only a capital letter is taken as a drive, so "c:/x" goes whole to the default drive.
    if (path[0] >= 'A' && path[0] <= 'Z' && path[1] == ':') {
        letter = path[0];
        *real_path = path + 2;
    }
    return lv_fs_get_drv(letter);
}

// The ready driver of path into *drv and the path it sees into *real_path; otherwise why there is none.
lv_fs_res_t fs_ready_driver(const char* path, lv_fs_drv_t** drv, const char** real_path) {
    if (path == nullptr) {
        return LV_FS_RES_INV_PARAM;
    }
    *drv = fs_resolve(path, real_path);
    if (*drv == nullptr) {
        return LV_FS_RES_NOT_EX;
    }
    // *drv is already set at this point, so callers have to go by the result and not by the
    // pointer.
    if ((*drv)->ready_cb != nullptr && !(*drv)->ready_cb(*drv)) {
        return LV_FS_RES_HW_ERR;
    }
    return LV_FS_RES_OK;
}

// A start above the end is the empty state, which cache_holds refuses for any position.
void cache_clear(lv_fs_file_cache_t* cache) {
    cache->start = UINT32_MAX;
    cache->end = 0;
}

// Both ends are inclusive: start 100 with end 100 holds one byte.
bool cache_holds(const lv_fs_file_cache_t* cache, uint32_t position) {
    return cache->start <= cache->end && position >= cache->start && position <= cache->end;
}

// Reads from the driver at position, wherever the driver's own position is.
lv_fs_res_t driver_read_at(lv_fs_file_t* file_p, uint32_t position, void* buf, uint32_t btr, uint32_t* br) {
    lv_fs_drv_t* drv = file_p->drv;
    lv_fs_res_t res = drv->seek_cb(drv, file_p->file_d, position, LV_FS_SEEK_SET);
    if (res != LV_FS_RES_OK) {
        return res;
    }
    return drv->read_cb(drv, file_p->file_d, buf, btr, br);
}

// Serves the read piece by piece: cached bytes are copied, a remainder of at least the cache size
// goes directly to the driver, and a smaller one refills the cache and loops to copy from it. With
// a 64-byte cache holding 0..63, a read of 100 bytes at position 50 copies 14, then reads the
// other 86 directly.
lv_fs_res_t cached_read(lv_fs_file_t* file_p, uint8_t* out, uint32_t btr, uint32_t* br) {
    lv_fs_file_cache_t* cache = file_p->cache;
    uint32_t cache_size = file_p->drv->cache_size;
    // The buffer is allocated on the first read, so a file that is never read has none;
    // lv_fs_close frees it.
    if (cache->buffer == nullptr) {
        cache->buffer = (uint8_t*)malloc(cache_size);
    }
    uint32_t done = 0;
    lv_fs_res_t res = LV_FS_RES_OK;
    while (done < btr) {
        uint32_t position = cache->file_position;
        if (cache_holds(cache, position)) {
            uint32_t n = std::min(btr - done, cache->end - position + 1);
            memcpy(out + done, cache->buffer + (position - cache->start), n);
            done += n;
            cache->file_position += n;
            continue;
        }
        uint32_t got = 0;
        if (btr - done >= cache_size) {
            // Too large to be worth caching: straight into the caller's buffer.
            res = driver_read_at(file_p, position, out + done, btr - done, &got);
            done += got;
            cache->file_position += got;
            // One direct read ends the loop even when it delivers less than asked; the caller sees
            // that in the count. The cached range stays as it was.
            break;
        }
        // The range is dropped before the buffer is overwritten, so a failed refill cannot leave
        // the old bounds over changed bytes.
        cache_clear(cache);
        res = driver_read_at(file_p, position, cache->buffer, cache_size, &got);
        // No bytes with an OK result is taken as the end of the file: the caller gets OK and a
        // count below btr.
        if (res != LV_FS_RES_OK || got == 0) {
            break;
        }
        cache->start = position;
        // At least one byte arrived, so the inclusive end is not below start: 64 bytes from
        // position 128 give 128..191.
        cache->end = position + got - 1;
    }
    *br = done;
    return res;
}

} // namespace

void lv_fs_drv_init(lv_fs_drv_t* drv) {
    memset(drv, 0, sizeof(*drv));
}

// Inserting at the head is what makes lv_fs_get_drv find the newest driver of a letter first.
void lv_fs_drv_register(lv_fs_drv_t* drv) {
    FsDriverNode* node = (FsDriverNode*)calloc(1, sizeof(FsDriverNode));
    node->drv = drv;
    node->next = fs_drivers;
    fs_drivers = node;
}

// Frees only the list nodes; the driver records are untouched, and files still open keep their
// driver pointers.
void lv_fs_deinit(void) {
    while (fs_drivers != nullptr) {
        FsDriverNode* next = fs_drivers->next;
        free(fs_drivers);
        fs_drivers = next;
    }
}

lv_fs_drv_t* lv_fs_get_drv(char letter) {
    for (FsDriverNode* node = fs_drivers; node != nullptr; node = node->next) {
        if (node->drv->letter == letter) {
            return node->drv;
        }
    }
    return nullptr;
}

bool lv_fs_is_ready(char letter) {
    lv_fs_drv_t* drv = lv_fs_get_drv(letter);
    return drv != nullptr && (drv->ready_cb == nullptr || drv->ready_cb(drv));
}

// A letter is written only at the node a lookup would pick, so one registered twice appears once.
// The buffer needs room for each distinct letter and the terminator.
char* lv_fs_get_letters(char* buf) {
    char* out = buf;
    for (FsDriverNode* node = fs_drivers; node != nullptr; node = node->next) {
        if (lv_fs_get_drv(node->drv->letter) == node->drv) {
            *out++ = node->drv->letter;
        }
    }
    *out = 0;
    return buf;
}

const char* lv_fs_get_ext(const char* fn) {
    const char* dot = strrchr(fn, '.');
    const char* slash = strrchr(fn, '/');
    // A dot before the last slash belongs to a directory: "a.b/c" has no extension, while
    // "a/c.bin" gives "bin".
    if (dot == nullptr || (slash != nullptr && slash > dot)) {
        return "";
    }
    return dot + 1;
}

lv_fs_res_t lv_fs_open(lv_fs_file_t* file_p, const char* path, lv_fs_mode_t mode) {
    // Zeroing first leaves the driver null after any failure, so later calls on the record return
    // an error and reach no driver.
    memset(file_p, 0, sizeof(*file_p));
    lv_fs_drv_t* drv = nullptr;
    const char* real_path = nullptr;
    lv_fs_res_t res = fs_ready_driver(path, &drv, &real_path);
    if (res != LV_FS_RES_OK) {
        return res;
    }
    if (drv->open_cb == nullptr) {
        return LV_FS_RES_NOT_IMP;
    }
    void* file_d = drv->open_cb(drv, real_path, mode);
    if (file_d == nullptr) {
        return LV_FS_RES_UNKNOWN;
    }
    file_p->file_d = file_d;
    file_p->drv = drv;
    if (drv->cache_size != 0) {
        file_p->cache = (lv_fs_file_cache_t*)calloc(1, sizeof(lv_fs_file_cache_t));
        cache_clear(file_p->cache);
    }
    return LV_FS_RES_OK;
}

// Whatever close_cb answers, the cache is freed and the record zeroed, so a failed close cannot be
// retried and a second one returns LV_FS_RES_INV_PARAM.
lv_fs_res_t lv_fs_close(lv_fs_file_t* file_p) {
    if (file_p->drv == nullptr) {
        return LV_FS_RES_INV_PARAM;
    }
    lv_fs_res_t res = file_p->drv->close_cb != nullptr ? file_p->drv->close_cb(file_p->drv, file_p->file_d)
                                                       : LV_FS_RES_NOT_IMP;
    if (file_p->cache != nullptr) {
        free(file_p->cache->buffer);
        free(file_p->cache);
    }
    memset(file_p, 0, sizeof(*file_p));
    return res;
}

lv_fs_res_t lv_fs_read(lv_fs_file_t* file_p, void* buf, uint32_t btr, uint32_t* br) {
    uint32_t done = 0;
    if (br != nullptr) {
        *br = 0;
    }
    if (file_p->drv == nullptr) {
        return LV_FS_RES_INV_PARAM;
    }
    // Cached reads position the driver themselves, so a cache needs seek_cb even if the caller
    // never seeks.
    if (file_p->drv->read_cb == nullptr || (file_p->cache != nullptr && file_p->drv->seek_cb == nullptr)) {
        return LV_FS_RES_NOT_IMP;
    }
    lv_fs_res_t res = file_p->cache != nullptr
                          ? cached_read(file_p, (uint8_t*)buf, btr, &done)
                          : file_p->drv->read_cb(file_p->drv, file_p->file_d, buf, btr, &done);
    if (br != nullptr) {
        *br = done;
    }
    return res;
}

lv_fs_res_t lv_fs_write(lv_fs_file_t* file_p, const void* buf, uint32_t btw, uint32_t* bw) {
    uint32_t done = 0;
    if (bw != nullptr) {
        *bw = 0;
    }
    if (file_p->drv == nullptr) {
        return LV_FS_RES_INV_PARAM;
    }
    lv_fs_drv_t* drv = file_p->drv;
    if (drv->write_cb == nullptr || (file_p->cache != nullptr && drv->seek_cb == nullptr)) {
        return LV_FS_RES_NOT_IMP;
    }
    lv_fs_res_t res = LV_FS_RES_OK;
    if (file_p->cache != nullptr) {
        // The cached bytes may be overwritten: drop them and write where the caller stands.
        cache_clear(file_p->cache);
        // The two positions can differ: after 10 bytes read through a 64-byte cache, the caller
        // stands at 10 but the driver was asked for 64.
        res = drv->seek_cb(drv, file_p->file_d, file_p->cache->file_position, LV_FS_SEEK_SET);
    }
    if (res == LV_FS_RES_OK) {
        res = drv->write_cb(drv, file_p->file_d, buf, btw, &done);
    }
    if (file_p->cache != nullptr) {
        // The count is still 0 when the seek failed, so the position moves only by what the driver
        // reports as written.
        file_p->cache->file_position += done;
    }
    if (bw != nullptr) {
        *bw = done;
    }
    return res;
}

lv_fs_res_t lv_fs_seek(lv_fs_file_t* file_p, uint32_t pos, lv_fs_whence_t whence) {
    if (file_p->drv == nullptr) {
        return LV_FS_RES_INV_PARAM;
    }
    lv_fs_drv_t* drv = file_p->drv;
    if (drv->seek_cb == nullptr) {
        return LV_FS_RES_NOT_IMP;
    }
    lv_fs_file_cache_t* cache = file_p->cache;
    if (cache == nullptr) {
        return drv->seek_cb(drv, file_p->file_d, pos, whence);
    }
    // With a cache the driver is moved only when it must be asked where the end is.
    switch (whence) {
    // The driver is not asked here, so a position past the end is accepted and has an effect only
    // at the next read or write.
    case LV_FS_SEEK_SET:
        cache->file_position = pos;
        return LV_FS_RES_OK;
    case LV_FS_SEEK_CUR:
        // The unsigned sum wraps, so adding 0xFFFFFFFC steps back 4 bytes.
        cache->file_position += pos;
        return LV_FS_RES_OK;
    case LV_FS_SEEK_END: {
        if (drv->tell_cb == nullptr) {
            return LV_FS_RES_NOT_IMP;
        }
        // The driver works out the position from the end and tell_cb brings it into the cache
        // record. The cached bytes stay usable, since moving the driver does not change the range
        // they cover.
        lv_fs_res_t res = drv->seek_cb(drv, file_p->file_d, pos, LV_FS_SEEK_END);
        if (res == LV_FS_RES_OK) {
            res = drv->tell_cb(drv, file_p->file_d, &cache->file_position);
        }
        return res;
    }
    }
    return LV_FS_RES_INV_PARAM;
}

lv_fs_res_t lv_fs_tell(lv_fs_file_t* file_p, uint32_t* pos) {
    *pos = 0;
    if (file_p->drv == nullptr) {
        return LV_FS_RES_INV_PARAM;
    }
    // A refill can leave the driver ahead of the caller, so the answer comes from the cache
    // record.
    if (file_p->cache != nullptr) {
        *pos = file_p->cache->file_position;
        return LV_FS_RES_OK;
    }
    if (file_p->drv->tell_cb == nullptr) {
        return LV_FS_RES_NOT_IMP;
    }
    return file_p->drv->tell_cb(file_p->drv, file_p->file_d, pos);
}

lv_fs_res_t lv_fs_dir_open(lv_fs_dir_t* rddir_p, const char* path) {
    memset(rddir_p, 0, sizeof(*rddir_p));
    lv_fs_drv_t* drv = nullptr;
    const char* real_path = nullptr;
    lv_fs_res_t res = fs_ready_driver(path, &drv, &real_path);
    if (res != LV_FS_RES_OK) {
        return res;
    }
    if (drv->dir_open_cb == nullptr) {
        return LV_FS_RES_NOT_IMP;
    }
    void* dir_d = drv->dir_open_cb(drv, real_path);
    if (dir_d == nullptr) {
        return LV_FS_RES_UNKNOWN;
    }
    rddir_p->dir_d = dir_d;
    rddir_p->drv = drv;
    return LV_FS_RES_OK;
}

lv_fs_res_t lv_fs_dir_read(lv_fs_dir_t* rddir_p, char* fn, uint32_t fn_len) {
    if (fn_len == 0) {
        return LV_FS_RES_INV_PARAM;
    }
    // Emptying the name first means the two errors below leave an empty string instead of old
    // text.
    fn[0] = 0;
    if (rddir_p->drv == nullptr) {
        return LV_FS_RES_INV_PARAM;
    }
    if (rddir_p->drv->dir_read_cb == nullptr) {
        return LV_FS_RES_NOT_IMP;
    }
    return rddir_p->drv->dir_read_cb(rddir_p->drv, rddir_p->dir_d, fn, fn_len);
}

lv_fs_res_t lv_fs_dir_close(lv_fs_dir_t* rddir_p) {
    if (rddir_p->drv == nullptr) {
        return LV_FS_RES_INV_PARAM;
    }
    lv_fs_res_t res = rddir_p->drv->dir_close_cb != nullptr
                          ? rddir_p->drv->dir_close_cb(rddir_p->drv, rddir_p->dir_d)
                          : LV_FS_RES_NOT_IMP;
    // As with files, the record is cleared whatever the driver answers, so a directory is closed
    // only once.
    memset(rddir_p, 0, sizeof(*rddir_p));
    return res;
}
