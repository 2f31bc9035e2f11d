#pragma once

// The file-system driver interface: drivers registered under a drive letter, and files opened through
// them by path. A path that begins with a capital letter and a colon ("C:/x") goes to that drive with the
// rest of the path ("/x"); any other path goes to the default drive unchanged. A driver with a cache size
// gets a read cache of that many bytes per open file.

#include <cstdint>

#define LV_FS_DEFAULT_DRIVE_LETTER 'C'

typedef enum : uint8_t {
    LV_FS_RES_OK = 0,
    LV_FS_RES_HW_ERR,     // low-level hardware error
    LV_FS_RES_FS_ERR,     // error in the file system structure
    LV_FS_RES_NOT_EX,     // driver, file or directory does not exist
    LV_FS_RES_FULL,       // disk full
    LV_FS_RES_LOCKED,     // the file is already opened
    LV_FS_RES_DENIED,     // access denied
    LV_FS_RES_BUSY,       // the file system cannot handle it now
    LV_FS_RES_TOUT,       // process time-out
    LV_FS_RES_NOT_IMP,    // the driver lacks the operation
    LV_FS_RES_OUT_OF_MEM, // not enough memory for an internal operation
    LV_FS_RES_INV_PARAM,  // invalid parameter
    LV_FS_RES_UNKNOWN,
} lv_fs_res_t;

typedef enum : uint8_t {
    LV_FS_MODE_WR = 0x01,
    LV_FS_MODE_RD = 0x02,
} lv_fs_mode_t;

typedef enum : uint8_t {
    LV_FS_SEEK_SET = 0x00, // from the start
    LV_FS_SEEK_CUR = 0x01, // from the current position
    LV_FS_SEEK_END = 0x02, // back from the end
} lv_fs_whence_t;

struct lv_fs_drv_t;

struct lv_fs_drv_t {
    char letter;
    uint32_t cache_size; // bytes of read cache per open file; 0 for none
    bool (*ready_cb)(lv_fs_drv_t* drv);

    void* (*open_cb)(lv_fs_drv_t* drv, const char* path, lv_fs_mode_t mode); // null on failure
    lv_fs_res_t (*close_cb)(lv_fs_drv_t* drv, void* file_p);
    lv_fs_res_t (*read_cb)(lv_fs_drv_t* drv, void* file_p, void* buf, uint32_t btr, uint32_t* br);
    lv_fs_res_t (*write_cb)(lv_fs_drv_t* drv, void* file_p, const void* buf, uint32_t btw, uint32_t* bw);
    lv_fs_res_t (*seek_cb)(lv_fs_drv_t* drv, void* file_p, uint32_t pos, lv_fs_whence_t whence);
    lv_fs_res_t (*tell_cb)(lv_fs_drv_t* drv, void* file_p, uint32_t* pos_p);

    void* (*dir_open_cb)(lv_fs_drv_t* drv, const char* path); // null on failure
    lv_fs_res_t (*dir_read_cb)(lv_fs_drv_t* drv, void* rddir_p, char* fn, uint32_t fn_len);
    lv_fs_res_t (*dir_close_cb)(lv_fs_drv_t* drv, void* rddir_p);

    void* user_data;
};

// The bytes of a file held in memory: positions start..end of the file (end < start when empty).
typedef struct {
    uint32_t start;
    uint32_t end;
    uint32_t file_position; // the caller's position; the driver's may differ
    uint8_t* buffer;
} lv_fs_file_cache_t;

typedef struct {
    void* file_d;
    lv_fs_drv_t* drv;
    lv_fs_file_cache_t* cache; // null when the driver has no cache size
} lv_fs_file_t;

typedef struct {
    void* dir_d;
    lv_fs_drv_t* drv;
} lv_fs_dir_t;

// Clears every field.
void lv_fs_drv_init(lv_fs_drv_t* drv);
// Adds the driver (kept by pointer) under drv->letter; a later driver of the same letter wins.
void lv_fs_drv_register(lv_fs_drv_t* drv);
lv_fs_drv_t* lv_fs_get_drv(char letter);
// True when a driver has the letter and is ready (a driver without ready_cb always is).
bool lv_fs_is_ready(char letter);
// The registered letters into buf (NUL-terminated); returns buf.
char* lv_fs_get_letters(char* buf);
// The text after the last '.' of the file name; "" when it has none.
const char* lv_fs_get_ext(const char* fn);
// Forgets every registered driver.
void lv_fs_deinit(void);

lv_fs_res_t lv_fs_open(lv_fs_file_t* file_p, const char* path, lv_fs_mode_t mode);
lv_fs_res_t lv_fs_close(lv_fs_file_t* file_p);
lv_fs_res_t lv_fs_read(lv_fs_file_t* file_p, void* buf, uint32_t btr, uint32_t* br);
lv_fs_res_t lv_fs_write(lv_fs_file_t* file_p, const void* buf, uint32_t btw, uint32_t* bw);
// With LV_FS_SEEK_END, pos counts back from the end.
lv_fs_res_t lv_fs_seek(lv_fs_file_t* file_p, uint32_t pos, lv_fs_whence_t whence);
lv_fs_res_t lv_fs_tell(lv_fs_file_t* file_p, uint32_t* pos);

lv_fs_res_t lv_fs_dir_open(lv_fs_dir_t* rddir_p, const char* path);
lv_fs_res_t lv_fs_dir_read(lv_fs_dir_t* rddir_p, char* fn, uint32_t fn_len);
lv_fs_res_t lv_fs_dir_close(lv_fs_dir_t* rddir_p);
