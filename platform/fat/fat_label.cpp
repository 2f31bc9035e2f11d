// Volume labels: FAT keeps one as a root directory entry with the volume attribute, exFAT as a
// label entry of up to 11 UTF-16 characters.
#include "platform/fat/fat_internal.h"

#include <cstring>

namespace {

// The boot sector keeps a copy of the label (FAT32: in its backup too); checkers compare them.
FRESULT store_boot_label(FatVolume* fs, const uint8_t* text11) {
    // The label lies 7 bytes into the extended boot fields, which begin at 64 on FAT32 and at 36
    // on FAT12/16: 64 + 7 = 71, 36 + 7 = 43.
    uint32_t at = fs->fs_type == FS_FAT32 ? 71 : 43;
    FRESULT res = fat_window_move(fs, fs->vol_base);
    if (res != FR_OK) {
        return res;
    }
    // Read while the main boot sector is still in the window; the move below puts another sector
    // into the same buffer.
    uint32_t backup = fs->fs_type == FS_FAT32 ? fat_ld16(fs->win + 50) : 0;
    memcpy(fs->win + at, text11, FAT_LABEL_MAX);
    fs->win_dirty = 1;
    // Zero means the volume has no backup. A sector number at or past the first FAT is ignored
    // too, since writing there would damage the FAT or file data.
    if (backup != 0 && backup < fs->fat_base - fs->vol_base) {
        if ((res = fat_window_move(fs, fs->vol_base + backup)) != FR_OK) {
            return res;
        }
        memcpy(fs->win + at, text11, FAT_LABEL_MAX);
        fs->win_dirty = 1;
    }
    return FR_OK;
}

// The order matters: strchr would also find the terminator for c == 0, but the control range has
// already caught it.
bool invalid_fat_label_char(uint16_t c) {
    return c < 0x20 || c >= 0x80 || strchr("\"*+,./:;<=>?[\\]|", c) != nullptr;
}

} // namespace

// Either output may be null and is then skipped. A volume without a label gives an empty string
// and FR_OK, not an error. The label buffer needs room for 11 characters and the terminator.
FRESULT f_getlabel(const char* path, char* label, uint32_t* vsn) {
    FatVolume* fs;
    FRESULT res = fat_volume_get(&path, &fs, false);
    if (res != FR_OK) {
        return res;
    }
    if (label != nullptr) {
        FatDir dj = {};
        fat_dir_root(fs, &dj.obj);
        res = fat_dir_seek(&dj, 0);
        if (res == FR_OK) {
            res = fat_dir_read(&dj, true);
        }
        label[0] = '\0';
        if (res == FR_OK) {
            uint8_t* e;
            if ((res = fat_dir_entry(&dj, &e)) != FR_OK) {
                return res;
            }
            uint32_t n = 0;
            if (fs->fs_type == FS_EXFAT) {
                // The stored count is capped at 11, so a damaged entry can't run past the entry or
                // the caller's buffer.
                for (uint32_t count = e[1] <= FAT_LABEL_MAX ? e[1] : FAT_LABEL_MAX; n < count; n++) {
                    uint16_t c = fat_ld16(e + 2 + 2 * n);
                    label[n] = static_cast<char>(c <= 0xFF ? c : '?');
                }
            } else {
                memcpy(label, e, FAT_LABEL_MAX);
                n = FAT_LABEL_MAX;
                // FAT pads with spaces: "DISK" followed by seven of them brings n from 11 down to
                // 4.
                while (n > 0 && label[n - 1] == ' ') {
                    n--;
                }
            }
            label[n] = '\0';
        } else if (res != FR_NO_FILE) {
            return res;
        }
    }
    if (vsn != nullptr) {
        // The directory read may have left another sector in the window.
        if ((res = fat_window_move(fs, fs->vol_base)) != FR_OK) {
            return res;
        }
        uint32_t at = fs->fs_type == FS_EXFAT ? 100 : fs->fs_type == FS_FAT32 ? 67 : 39;
        *vsn = fat_ld32(fs->win + at);
    }
    return FR_OK;
}

FRESULT f_setlabel(const char* label) {
    FatVolume* fs;
    const char* text = label;
    FRESULT res = fat_volume_get(&text, &fs, true);
    if (res != FR_OK) {
        return res;
    }
    bool exfat = fs->fs_type == FS_EXFAT;
    uint16_t chars[FAT_LABEL_MAX];
    uint32_t len = 0;
    for (; text[len] != '\0'; len++) {
        uint16_t c = static_cast<uint8_t>(text[len]);
        // Trailing spaces count here, before they are trimmed: a twelfth character is refused even
        // if it is a space.
        if (len >= FAT_LABEL_MAX || (exfat ? c < 0x20 : invalid_fat_label_char(c))) {
            return FR_INVALID_NAME;
        }
        chars[len] = exfat ? c : fat_upcase(c);
    }
    if (!exfat) {
        // A FAT label of nothing but spaces ends up with len 0 and so removes the label.
        while (len > 0 && chars[len - 1] == ' ') {
            len--;
        }
        if (len > 0 && chars[0] == ' ') {
            return FR_INVALID_NAME;
        }
    }
    FatDir dj = {};
    fat_dir_root(fs, &dj.obj);
    res = fat_dir_seek(&dj, 0);
    if (res == FR_OK) {
        res = fat_dir_read(&dj, true);
    }
    // With no entry present, an empty label leaves nothing to do; any other needs a new slot.
    if (res == FR_NO_FILE) {
        if (len == 0) {
            return FR_OK;
        }
        res = fat_dir_alloc(&dj, 1);
    }
    uint8_t* e;
    if (res != FR_OK || (res = fat_dir_entry(&dj, &e)) != FR_OK) {
        return res;
    }
    memset(e, 0, FAT_ENTRY_SIZE);
    if (exfat) {
        e[0] = XDIR_LABEL;
        e[1] = static_cast<uint8_t>(len);
        for (uint32_t i = 0; i < len; i++) {
            fat_st16(e + 2 + 2 * i, chars[i]);
        }
    } else if (len == 0) {
        // The deleted mark is required: a zero first byte would end the directory there and hide
        // the entries after it.
        e[0] = SFN_DELETED;
    } else {
        memset(e, ' ', FAT_LABEL_MAX);
        for (uint32_t i = 0; i < len; i++) {
            e[i] = static_cast<uint8_t>(chars[i]);
        }
        e[SFN_ATTR] = AM_VOL;
        fat_st32(e + SFN_MTIME, fat_now());
    }
    fs->win_dirty = 1;
    if (!exfat) {
        // Copied out first, because e points into the window and store_boot_label moves it.
        uint8_t text[FAT_LABEL_MAX];
        memcpy(text, len == 0 ? "NO NAME    " : reinterpret_cast<const char*>(e), FAT_LABEL_MAX);
        if ((res = store_boot_label(fs, text)) != FR_OK) {
            return res;
        }
    }
    return fat_volume_sync(fs);
}
