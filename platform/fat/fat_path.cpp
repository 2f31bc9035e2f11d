// Following a path from the root directory, segment by segment.
#include "platform/fat/fat_internal.h"

#include <cstring>

// Resolves a path by repeating fat_name_parse, fat_dir_find and fat_dir_enter for each segment,
// leaving dp on the last entry found, or with at_root set when nothing follows the leading
// separators.
FRESULT fat_path_follow(FatDir* dp, FatVolume* fs, const char* path, uint32_t avoid) {
    memset(dp, 0, sizeof(*dp));
    fat_dir_root(fs, &dp->obj);
    while (*path == '/' || *path == '\\') {
        path++;
    }
    FRESULT res = fat_dir_seek(dp, 0);
    if (res != FR_OK) {
        return res;
    }
    if (*path == '\0') {
        dp->at_root = 1;
        return FR_OK;
    }
    for (;;) {
        bool last;
        if ((res = fat_name_parse(fs, &path, &last)) != FR_OK) {
            return res;
        }
        res = fat_dir_find(dp);
        if (res == FR_NO_FILE) {
            // FR_NO_FILE tells the caller that the parent directory exists and only the last name
            // is missing.
            return last ? FR_NO_FILE : FR_NO_PATH;
        }
        if (res != FR_OK || last) {
            return res;
        }
        if ((res = fat_dir_enter(dp)) != FR_OK) {
            return res;
        }
        if (avoid != 0 && dp->obj.sclust == avoid) {
            return FR_INVALID_NAME; // a directory cannot move into itself
        }
    }
}
