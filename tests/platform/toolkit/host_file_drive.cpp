/*
 * Serves the toolkit's file callbacks with C stdio on the host. The constructor fills in a driver
 * record and registers it; after that, the FILE pointer that open returns comes back as the file
 * argument of the other callbacks. Opened paths, reads and seeks are recorded in the object as the
 * calls arrive.
 */
#include "tests/platform/toolkit/host_file_drive.h"

#include <cstdio>

namespace vtest {

HostFileDrive::HostFileDrive(char letter, std::filesystem::path root, uint32_t cache_size)
    : root_(std::move(root)) {
    lv_fs_drv_init(&drv_);
    drv_.letter = letter;
    drv_.cache_size = cache_size;
    drv_.open_cb = open;
    drv_.close_cb = close;
    drv_.read_cb = read;
    drv_.write_cb = write;
    drv_.seek_cb = seek;
    drv_.tell_cb = tell;
    // The callbacks are static and find their object through this pointer, so the object must stay
    // at one address while registered.
    drv_.user_data = this;
    lv_fs_drv_register(&drv_);
}

HostFileDrive::~HostFileDrive() {
    lv_fs_deinit();
}

void* HostFileDrive::open(lv_fs_drv_t* drv, const char* path, lv_fs_mode_t mode) {
    HostFileDrive* drive = self(drv);
    drive->opened_paths_.emplace_back(path);
    // Joining an absolute path would discard root_, so the leading slash is dropped: "/a/b"
    // becomes root_/a/b.
    std::filesystem::path full = drive->root_ / std::filesystem::path(path).relative_path();
    // Like the device's driver: never creates a file.
    return std::fopen(full.c_str(), (mode & LV_FS_MODE_WR) != 0 ? "r+b" : "rb");
}

lv_fs_res_t HostFileDrive::close(lv_fs_drv_t*, void* file) {
    return std::fclose(static_cast<FILE*>(file)) == 0 ? LV_FS_RES_OK : LV_FS_RES_HW_ERR;
}

lv_fs_res_t HostFileDrive::read(lv_fs_drv_t* drv, void* file, void* buf, uint32_t btr, uint32_t* br) {
    ++self(drv)->reads_;
    *br = (uint32_t)std::fread(buf, 1, btr, static_cast<FILE*>(file));
    return LV_FS_RES_OK;
}

lv_fs_res_t HostFileDrive::write(lv_fs_drv_t*, void* file, const void* buf, uint32_t btw, uint32_t* bw) {
    *bw = (uint32_t)std::fwrite(buf, 1, btw, static_cast<FILE*>(file));
    return LV_FS_RES_OK;
}

lv_fs_res_t HostFileDrive::seek(lv_fs_drv_t* drv, void* file, uint32_t pos, lv_fs_whence_t whence) {
    ++self(drv)->seeks_;
    FILE* f = static_cast<FILE*>(file);
    long target = (long)pos;
    if (whence == LV_FS_SEEK_CUR) {
        target += std::ftell(f);
    } else if (whence == LV_FS_SEEK_END) {
        std::fseek(f, 0, SEEK_END);
        long size = std::ftell(f);
        // From the end, pos counts backwards and stops at the start: in a 100-byte file, 10 gives
        // 90 and 150 gives 0.
        target = size >= (long)pos ? size - (long)pos : 0;
    }
    return std::fseek(f, target, SEEK_SET) == 0 ? LV_FS_RES_OK : LV_FS_RES_HW_ERR;
}

lv_fs_res_t HostFileDrive::tell(lv_fs_drv_t*, void* file, uint32_t* pos) {
    *pos = (uint32_t)std::ftell(static_cast<FILE*>(file));
    return LV_FS_RES_OK;
}

} // namespace vtest
