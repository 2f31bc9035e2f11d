#pragma once
// A toolkit file-system driver over a host folder, for loading fonts and images in tests. It counts the
// calls the toolkit makes, so tests can see what the per-file cache saves.

#include "platform/toolkit/fs/lv_fs.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vtest {

class HostFileDrive {
  public:
    // Registers the drive; paths the toolkit passes are taken relative to root.
    HostFileDrive(char letter, std::filesystem::path root, uint32_t cache_size = 0);
    // Forgets every registered drive.
    ~HostFileDrive();
    HostFileDrive(const HostFileDrive&) = delete;
    HostFileDrive& operator=(const HostFileDrive&) = delete;

    const std::vector<std::string>& opened_paths() const { return opened_paths_; }
    uint32_t reads() const { return reads_; }
    uint32_t seeks() const { return seeks_; }

  private:
    static HostFileDrive* self(lv_fs_drv_t* drv) { return static_cast<HostFileDrive*>(drv->user_data); }
    static void* open(lv_fs_drv_t* drv, const char* path, lv_fs_mode_t mode);
    static lv_fs_res_t close(lv_fs_drv_t* drv, void* file);
    static lv_fs_res_t read(lv_fs_drv_t* drv, void* file, void* buf, uint32_t btr, uint32_t* br);
    static lv_fs_res_t write(lv_fs_drv_t* drv, void* file, const void* buf, uint32_t btw, uint32_t* bw);
    static lv_fs_res_t seek(lv_fs_drv_t* drv, void* file, uint32_t pos, lv_fs_whence_t whence);
    static lv_fs_res_t tell(lv_fs_drv_t* drv, void* file, uint32_t* pos);

    std::filesystem::path root_;
    lv_fs_drv_t drv_{};
    std::vector<std::string> opened_paths_;
    uint32_t reads_ = 0;
    uint32_t seeks_ = 0;
};

} // namespace vtest
