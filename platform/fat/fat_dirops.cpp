// Directory reading and the path operations: stat, unlink, mkdir, rename.
#include "platform/fat/fat_internal.h"

#include <cstring>

namespace {

// Resolves each path to a volume and a directory cursor, then reads, adds, moves or deletes the
// entry found there. The calls share state in the FatVolume: the parsed name, the sector window
// and the exFAT entry set, so an entry's contents must be saved before the next path walk. Once an
// operation has begun changing the disk it leaves through the helper below, which syncs the volume
// even after a failure and reports the earlier error first. An open subdirectory holds a lock from
// f_opendir to f_closedir, and f_unlink and f_rename refuse a locked entry.
FRESULT finish(FatVolume* fs, FRESULT res) {
    FRESULT sync = fat_volume_sync(fs);
    return res != FR_OK ? res : sync;
}

// FAT directories name their parent in "..", with 0 for the root.
uint32_t dotdot_cluster(const FatDir* parent) {
    FatVolume* fs = parent->obj.fs;
    // On FAT32 the root has a real cluster number, which must not appear in "..". With the root at
    // cluster 2, a parent of 2 gives 0 and a parent of 9 gives 9.
    return (fs->fs_type == FS_FAT32 && parent->obj.sclust == fs->dir_base) ? 0 : parent->obj.sclust;
}

// Zeroing first leaves the size field at 0, as FAT expects of a directory. The name is then padded
// with spaces to 11 bytes and copied without its terminator.
void put_dot_entry(uint8_t* e, const char* name, uint32_t clust, uint32_t now) {
    memset(e, 0, FAT_ENTRY_SIZE);
    memset(e, ' ', 11);
    memcpy(e, name, strlen(name));
    e[SFN_ATTR] = AM_DIR;
    fat_st32(e + SFN_CTIME, now);
    fat_st32(e + SFN_MTIME, now);
    // The upper half of the packed time is the date, and the access field has room for nothing
    // else.
    fat_st16(e + SFN_ADATE, static_cast<uint16_t>(now >> 16));
    fat_st16(e + SFN_CLUST_LO, static_cast<uint16_t>(clust));
    fat_st16(e + SFN_CLUST_HI, static_cast<uint16_t>(clust >> 16));
}

} // namespace

FRESULT f_opendir(FatDir* dp, const char* path) {
    if (dp == nullptr) {
        return FR_INVALID_OBJECT;
    }
    FatVolume* fs;
    FRESULT res = fat_volume_get(&path, &fs, false);
    if (res != FR_OK) {
        dp->obj.fs = nullptr;
        return res;
    }
    res = fat_path_follow(dp, fs, path);
    if (res == FR_OK && !dp->at_root) {
        // dp->obj still describes the parent here, so the directory is loaded into a local and
        // replaces it only once the lock is held.
        FatObject dir;
        if ((res = fat_dir_load_object(dp, &dir)) == FR_OK) {
            // The lock is shared, not for writing, and is keyed by the entry's place on disk, the
            // same key f_unlink and f_rename test.
            res = (dir.attr & AM_DIR)
                      ? fat_lock_acquire(fs, dir.parent_sclust, dir.entry_ofs, false, &dp->slot)
                      : FR_NO_PATH;
        }
        if (res == FR_OK) {
            dp->obj = dir;
            if ((res = fat_dir_seek(dp, 0)) != FR_OK) {
                fat_lock_release(fs, dp->slot);
            }
        }
    }
    if (res != FR_OK) {
        dp->obj.fs = nullptr;
        // The whole path has to name a directory, so a missing last segment counts as a missing
        // path.
        return res == FR_NO_FILE ? FR_NO_PATH : res;
    }
    return FR_OK;
}

FRESULT f_closedir(FatDir* dp) {
    FRESULT res = fat_object_validate(&dp->obj);
    // Other validation errors still release the lock and close the object, and are then returned.
    if (res == FR_INVALID_OBJECT) {
        return res;
    }
    fat_lock_release(dp->obj.fs, dp->slot);
    dp->obj.fs = nullptr;
    return res;
}

// A null fno rewinds the directory. The end is reported as FR_OK with fno filled with zeros, so
// callers must test the record and not the result.
FRESULT f_readdir(FatDir* dp, FatFileInfo* fno) {
    FRESULT res = fat_object_validate(&dp->obj);
    if (res != FR_OK) {
        return res;
    }
    if (fno == nullptr) {
        return fat_dir_seek(dp, 0);
    }
    res = fat_dir_read(dp, false);
    if (res == FR_NO_FILE) {
        memset(fno, 0, sizeof(*fno));
        return FR_OK;
    }
    if (res == FR_OK) {
        res = fat_dir_fill_info(dp, fno);
    }
    if (res == FR_OK) {
        // Reading stops on the object without passing it, so the cursor is moved on for the next
        // call. Running off the end here is no error, because fno already holds a valid entry.
        res = fat_dir_next(dp, false);
    }
    return res == FR_NO_FILE ? FR_OK : res;
}

FRESULT f_stat(const char* path, FatFileInfo* fno) {
    FatVolume* fs;
    FRESULT res = fat_volume_get(&path, &fs, false);
    if (res != FR_OK) {
        return res;
    }
    FatDir dj;
    res = fat_path_follow(&dj, fs, path);
    if (res != FR_OK) {
        return res;
    }
    // The root has no entry of its own to describe.
    if (dj.at_root) {
        return FR_INVALID_NAME;
    }
    // With a null fno the call is a plain test for existence.
    return fno ? fat_dir_fill_info(&dj, fno) : FR_OK;
}

FRESULT f_unlink(const char* path) {
    FatVolume* fs;
    FRESULT res = fat_volume_get(&path, &fs, true);
    if (res != FR_OK) {
        return res;
    }
    FatDir dj;
    if ((res = fat_path_follow(&dj, fs, path)) != FR_OK) {
        return res;
    }
    if (dj.at_root) {
        return FR_INVALID_NAME;
    }
    FatObject obj;
    // The start cluster is taken from the entry now, since the entry is gone by the time the chain
    // is freed.
    if ((res = fat_dir_load_object(&dj, &obj)) != FR_OK) {
        return res;
    }
    if (fat_lock_held(fs, obj.parent_sclust, obj.entry_ofs)) {
        return FR_LOCKED;
    }
    if (obj.attr & AM_RDO) {
        return FR_DENIED;
    }
    if (obj.attr & AM_DIR) {
        bool empty;
        if ((res = fat_dir_empty(&obj, &empty)) != FR_OK) {
            return res;
        }
        if (!empty) {
            return FR_DENIED;
        }
    }
    // The chain is freed only if the entry was removed, so a failed removal does not leave a name
    // pointing at freed clusters. A start cluster of 0 means there is no chain to free.
    res = fat_dir_remove(&dj);
    if (res == FR_OK && obj.sclust != 0) {
        res = fat_chain_remove(&obj, obj.sclust, 0);
    }
    return finish(fs, res);
}

// Prepares the new directory's cluster completely before any entry names it: allocate, clear,
// write the dot entries, then register the name and store its fields.
FRESULT f_mkdir(const char* path) {
    FatVolume* fs;
    FRESULT res = fat_volume_get(&path, &fs, true);
    if (res != FR_OK) {
        return res;
    }
    FatDir dj;
    res = fat_path_follow(&dj, fs, path);
    if (res == FR_OK) {
        return FR_EXIST;
    }
    // FR_NO_FILE is the wanted answer: the parent exists, dj stands on it and just the last
    // segment is missing.
    if (res != FR_NO_FILE) {
        return res;
    }
    FatObject dir = {};
    dir.fs = fs;
    uint32_t clust;
    if ((res = fat_chain_stretch(&dir, 0, &clust)) != FR_OK) {
        return finish(fs, res);
    }
    dir.sclust = clust;
    // Old bytes left in the cluster would otherwise be read as directory entries.
    res = fat_cluster_clear(fs, clust);
    if (res == FR_OK && fs->fs_type != FS_EXFAT) {
        uint32_t now = fat_now();
        if ((res = fat_window_move(fs, fat_clust2sect(fs, clust))) == FR_OK) {
            put_dot_entry(fs->win, ".", clust, now);
            put_dot_entry(fs->win + FAT_ENTRY_SIZE, "..", dotdot_cluster(&dj), now);
            fs->win_dirty = 1;
        }
    }
    if (res == FR_OK) {
        res = fat_dir_register(&dj);
    }
    if (res == FR_OK) {
        // exFAT records a directory's length, here one cluster: 8 sectors of 512 bytes give 4096.
        // FAT entries of directories keep 0.
        uint32_t size = fs->fs_type == FS_EXFAT ? fat_cluster_bytes(fs) : 0;
        FatEntryFields fields = {AM_DIR, 0, clust, size, size};
        res = fat_dir_store_fields(&dj, &fields);
    }
    if (res != FR_OK) {
        fat_chain_remove(&dir, clust, 0);
    }
    return finish(fs, res);
}

// Works in one of three ways. A change of letter case removes the old entry and registers the name
// again; an exFAT rename replaces the entry set; a FAT rename writes the new entry, then removes
// the old one. The cluster chain itself is not touched.
FRESULT f_rename(const char* path_old, const char* path_new) {
    FatVolume* fs;
    FRESULT res = fat_volume_get(&path_old, &fs, true);
    if (res != FR_OK) {
        return res;
    }
    FatDir old_dir;
    if ((res = fat_path_follow(&old_dir, fs, path_old)) != FR_OK) {
        return res;
    }
    if (old_dir.at_root) {
        return FR_INVALID_NAME;
    }
    FatObject obj;
    if ((res = fat_dir_load_object(&old_dir, &obj)) != FR_OK) {
        return res;
    }
    if (fat_lock_held(fs, obj.parent_sclust, obj.entry_ofs)) {
        return FR_LOCKED;
    }
    // What the entry holds besides its name.
    uint8_t saved[2 * FAT_ENTRY_SIZE];
    // The walk to the new path reuses the shared set and window, so the fields are copied out
    // first. exFAT needs two entries, file and stream, and FAT one.
    if (fs->fs_type == FS_EXFAT) {
        memcpy(saved, fs->set, sizeof(saved));
    } else {
        uint8_t* e;
        if ((res = fat_dir_entry(&old_dir, &e)) != FR_OK) {
            return res;
        }
        memcpy(saved, e, FAT_ENTRY_SIZE);
    }
    // A drive prefix on the new path is skipped, so "0:/b" becomes "/b" and the volume stays that
    // of the old path.
    if (path_new[0] >= '0' && path_new[0] <= '9' && path_new[1] == ':') {
        path_new += 2;
    }
    FatDir new_dir;
    // Passing a directory's own start cluster makes the walk fail on entering it, which stops /a
    // from being moved to /a/b. Files pass 0, which turns the test off.
    res = fat_path_follow(&new_dir, fs, path_new, (obj.attr & AM_DIR) ? obj.sclust : 0);
    bool same_entry = false;
    if (res == FR_OK) {
        if (new_dir.at_root) {
            return FR_INVALID_NAME;
        }
        same_entry = new_dir.obj.sclust == old_dir.obj.sclust && new_dir.set_ofs == old_dir.set_ofs;
        if (!same_entry) {
            return FR_EXIST;
        }
        // A change of letter case only: the old entries go first, then the new name is written.
        if ((res = fat_dir_remove(&old_dir)) != FR_OK) {
            return finish(fs, res);
        }
    } else if (res != FR_NO_FILE) {
        return res;
    }
    if (fs->fs_type == FS_EXFAT && !same_entry) {
        // Two sets naming one chain is a cross-link: the new set replaces the old one in a single
        // sector write where it fits, else the old one goes first, so that a power cut between
        // the two writes leaks the chain rather than sharing it.
        bool done = false;
        // One sector can hold both sets only within the same directory. When the new set does not
        // fit, done stays false and the longer way below is taken.
        if (new_dir.obj.sclust == old_dir.obj.sclust &&
            (res = fat_exfat_rename_in_sector(&old_dir, saved, &done)) != FR_OK) {
            return finish(fs, res);
        }
        if (done) {
            return finish(fs, FR_OK);
        }
        // Room first: a rename that finds none keeps the file.
        if ((res = fat_dir_alloc(&new_dir, fat_exfat_set_entries(fs->name))) != FR_OK ||
            (res = fat_dir_remove(&old_dir)) != FR_OK || (res = fat_window_sync(fs)) != FR_OK) {
            return finish(fs, res);
        }
        // The set is built from the new name first, then the saved fields overwrite its fresh
        // stamps, size and cluster, so the file keeps its own.
        fat_exfat_build_set(fs, fat_now());
        fat_exfat_take_fields(fs, saved);
        return finish(fs, fat_exfat_write_set(&new_dir));
    }
    if ((res = fat_dir_register(&new_dir)) != FR_OK) {
        return finish(fs, res);
    }
    if (fs->fs_type == FS_EXFAT) {
        fat_exfat_take_fields(fs, saved);
        res = fat_exfat_write_set(&new_dir);
    } else {
        uint8_t* e;
        if ((res = fat_dir_entry(&new_dir, &e)) == FR_OK) {
            // Copies bytes 11 to 31, which is everything after the short name that registering has
            // just written.
            memcpy(e + SFN_ATTR, saved + SFN_ATTR, FAT_ENTRY_SIZE - SFN_ATTR);
            // The copied byte held the lower-case flags of the old name.
            e[SFN_NTRES] = 0;
            fs->win_dirty = 1;
        }
        // A directory that changes parent names the new one in "..".
        if (res == FR_OK && (obj.attr & AM_DIR) && new_dir.obj.sclust != old_dir.obj.sclust &&
            obj.sclust != 0 && (res = fat_window_move(fs, fat_clust2sect(fs, obj.sclust))) == FR_OK) {
            uint8_t* dot = fs->win + FAT_ENTRY_SIZE;
            // The second entry is changed only if it really is "..".
            if (dot[0] == '.' && dot[1] == '.') {
                uint32_t parent = dotdot_cluster(&new_dir);
                fat_st16(dot + SFN_CLUST_LO, static_cast<uint16_t>(parent));
                fat_st16(dot + SFN_CLUST_HI, static_cast<uint16_t>(parent >> 16));
                fs->win_dirty = 1;
            }
        }
    }
    // The old name goes last, so a failure in the steps above leaves it in place. In a case change
    // it has already been removed.
    if (res == FR_OK && !same_entry) {
        res = fat_dir_remove(&old_dir);
    }
    return finish(fs, res);
}
