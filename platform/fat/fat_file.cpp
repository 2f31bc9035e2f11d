// File objects: open, read, write, seek, truncate, sync and close.
#include "platform/fat/fat_internal.h"

#include <cstring>

namespace {

// Moves data between a caller's buffer and a file's cluster chain, and keeps the directory entry
// in step. While the position is above 0, fp->clust is the cluster holding the byte before it, so
// on a cluster boundary the next cluster is looked up, or allocated, only when data is moved.
// Writing sets this flag to show that the entry on the card is out of date, and f_sync stores the
// entry and clears it. Errors passed through sticky stay in fp->err and block later calls, while
// f_close still releases the lock taken by f_open.
constexpr uint8_t FILE_MODIFIED = 0x40;
// FAT stores file sizes in 32 bits.
constexpr uint64_t FAT_FILE_MAX = 0xFFFFFFFF;
const uint8_t ZEROS[FAT_SECTOR_SIZE] = {};

FRESULT check(const FatFile* fp) {
    FRESULT res = fat_object_validate(&fp->obj);
    return res != FR_OK ? res : fp->err;
}

bool is_exfat(const FatFile* fp) {
    return fp->obj.fs->fs_type == FS_EXFAT;
}

// Sets fp->clust to the cluster that holds fp->pos, which is on a cluster boundary.
FRESULT step_cluster(FatFile* fp, bool grow) {
    uint32_t c;
    FRESULT res = FR_OK;
    // At the start there is no previous cluster to follow, so the chain's first cluster is used,
    // and an empty file gets one when growing.
    if (fp->pos == 0) {
        c = fp->obj.sclust;
        if (c == 0 && grow) {
            res = fat_chain_stretch(&fp->obj, 0, &c);
            fp->obj.sclust = (res == FR_OK) ? c : 0;
        }
    } else {
        // fp->clust still names the cluster before the boundary, so its successor is the one
        // wanted.
        res = fat_chain_next(&fp->obj, fp->clust, &c);
        if (res == FR_OK && c == 0 && grow) {
            res = fat_chain_stretch(&fp->obj, fp->clust, &c);
        }
    }
    if (res != FR_OK) {
        return res;
    }
    if (c == 0) {
        return FR_INT_ERR; // the chain is shorter than the file
    }
    fp->clust = c;
    return FR_OK;
}

// Moves to ofs, at most the file size, along the cluster chain.
FRESULT seek_within(FatFile* fp, uint64_t ofs) {
    if (ofs == 0) {
        fp->pos = 0;
        fp->clust = 0;
        return FR_OK;
    }
    uint32_t cb = fat_cluster_bytes(fp->obj.fs);
    // Uses the byte before ofs, so that a boundary belongs to the cluster it ends: with 4096-byte
    // clusters, 4096 gives index 0 and 4097 gives index 1.
    uint32_t target = static_cast<uint32_t>((ofs - 1) / cb);
    if (fp->obj.sclust == 0) {
        return FR_INT_ERR;
    }
    // A contiguous file needs no chain lookup, as its clusters are numbered in sequence.
    if (fp->obj.contiguous) {
        fp->clust = fp->obj.sclust + target;
        fp->pos = ofs;
        return FR_OK;
    }
    uint32_t clust = fp->obj.sclust;
    uint32_t at = 0;
    // Chains can only be followed forwards, so the walk resumes from the current cluster if the
    // target is not behind it, and otherwise starts over. The position is changed only after the
    // walk succeeds.
    if (fp->pos > 0 && target >= (fp->pos - 1) / cb) {
        clust = fp->clust;
        at = static_cast<uint32_t>((fp->pos - 1) / cb);
    }
    for (; at < target; at++) {
        FRESULT res = fat_chain_next(&fp->obj, clust, &clust);
        if (res != FR_OK) {
            return res;
        }
        if (clust == 0) {
            return FR_INT_ERR;
        }
    }
    fp->clust = clust;
    fp->pos = ofs;
    return FR_OK;
}

// Writes n bytes at the position (src null: zeros); *done counts what was written.
FRESULT write_at(FatFile* fp, const uint8_t* src, uint32_t n, uint32_t* done) {
    FatVolume* fs = fp->obj.fs;
    uint32_t cb = fat_cluster_bytes(fs);
    *done = 0;
    while (n > 0) {
        uint32_t in_sect = static_cast<uint32_t>(fp->pos % FAT_SECTOR_SIZE);
        // With 8 sectors per cluster, position 5000 is byte 392 of sector 1 in its cluster.
        uint32_t csect = static_cast<uint32_t>(fp->pos / FAT_SECTOR_SIZE) % fs->csize;
        FRESULT res;
        // This must come before the sector is worked out, since on a boundary fp->clust is still
        // the previous cluster, or 0 at the start of the file.
        if (fp->pos % cb == 0 && (res = step_cluster(fp, true)) != FR_OK) {
            return res;
        }
        uint32_t sect = fat_clust2sect(fs, fp->clust) + csect;
        uint32_t chunk;
        // Whole sectors bypass the window. A run stops at the cluster's end because the next
        // cluster may lie elsewhere: from sector 6 of 8, a request for 9 sectors writes 2.
        if (in_sect == 0 && n >= FAT_SECTOR_SIZE) {
            uint32_t count = n / FAT_SECTOR_SIZE;
            if (src == nullptr) {
                // The zero buffer is a single sector long.
                count = 1;
            } else if (csect + count > fs->csize) {
                count = fs->csize - csect;
            }
            if ((res = fat_sectors_write(fs, src ? src : ZEROS, sect, count)) != FR_OK) {
                return res;
            }
            chunk = count * FAT_SECTOR_SIZE;
        } else {
            if ((res = fat_window_move(fs, sect)) != FR_OK) {
                return res;
            }
            chunk = FAT_SECTOR_SIZE - in_sect;
            if (chunk > n) {
                chunk = n;
            }
            if (src) {
                memcpy(fs->win + in_sect, src, chunk);
            } else {
                memset(fs->win + in_sect, 0, chunk);
            }
            fs->win_dirty = 1;
        }
        if (src) {
            src += chunk;
        }
        n -= chunk;
        *done += chunk;
        fp->pos += chunk;
        // Size and valid length advance with every chunk, so after a failure partway they match
        // what was written.
        if (fp->pos > fp->obj.size) {
            fp->obj.size = fp->pos;
        }
        if (fp->pos > fp->obj.valid) {
            fp->obj.valid = fp->pos;
        }
        fp->flags |= FILE_MODIFIED;
    }
    return FR_OK;
}

// Fills with zeros from the end of the written data up to target (position ends there).
FRESULT fill_to(FatFile* fp, uint64_t target) {
    // On exFAT the written data can end before the file size does, and the fill has to start
    // there.
    uint64_t from = fp->obj.valid < fp->obj.size ? fp->obj.valid : fp->obj.size;
    FRESULT res = seek_within(fp, from);
    while (res == FR_OK && fp->pos < target) {
        uint64_t gap = target - fp->pos;
        // The gap can exceed 32 bits while write_at takes a 32-bit count, so it goes in pieces of
        // 1 GiB at most; 5 GiB take five rounds.
        uint32_t n = gap > 0x40000000 ? 0x40000000 : static_cast<uint32_t>(gap);
        uint32_t done;
        res = write_at(fp, nullptr, n, &done);
    }
    return res;
}

// FR_DENIED is what a full volume answers, and it does not spoil the file object. Other errors are
// kept, and check returns them from then on.
FRESULT sticky(FatFile* fp, FRESULT res) {
    if (res != FR_OK && res != FR_DENIED) {
        fp->err = res;
    }
    return res;
}

} // namespace

FRESULT f_open(FatFile* fp, const char* path, uint8_t mode) {
    if (fp == nullptr) {
        return FR_INVALID_OBJECT;
    }
    memset(fp, 0, sizeof(*fp));
    mode &= FA_READ | FA_WRITE | FA_CREATE_NEW | FA_CREATE_ALWAYS | FA_OPEN_APPEND;
    FatVolume* fs;
    // Any mode bit other than FA_READ asks for a volume that can be written.
    FRESULT res = fat_volume_get(&path, &fs, (mode & ~FA_READ) != 0);
    if (res != FR_OK) {
        return res;
    }
    FatDir dj;
    res = fat_path_follow(&dj, fs, path);
    if (res == FR_OK && dj.at_root) {
        return FR_INVALID_NAME;
    }
    bool created = false;
    if (res == FR_OK) {
        if ((res = fat_dir_load_object(&dj, &fp->obj)) != FR_OK) {
            return res;
        }
        if (mode & (FA_CREATE_ALWAYS | FA_OPEN_ALWAYS | FA_CREATE_NEW)) {
            if (fp->obj.attr & (AM_RDO | AM_DIR)) {
                return FR_DENIED;
            }
            if (mode & FA_CREATE_NEW) {
                return FR_EXIST;
            }
        } else if (fp->obj.attr & AM_DIR) {
            // A plain open looks for a file, so a directory counts as not found.
            return FR_NO_FILE;
        } else if ((mode & FA_WRITE) && (fp->obj.attr & AM_RDO)) {
            return FR_DENIED;
        }
    } else if (res == FR_NO_FILE && (mode & (FA_CREATE_ALWAYS | FA_OPEN_ALWAYS | FA_CREATE_NEW))) {
        // The new entry is loaded back so that the object knows its place on disk, which serves as
        // the lock key and later as the way back to the entry.
        if ((res = fat_dir_register(&dj)) != FR_OK || (res = fat_dir_load_object(&dj, &fp->obj)) != FR_OK) {
            return res;
        }
        created = true;
    } else {
        return res;
    }
    if ((res = fat_lock_acquire(fs, fp->obj.parent_sclust, fp->obj.entry_ofs, (mode & FA_WRITE) != 0,
                                &fp->slot)) != FR_OK) {
        fp->obj.fs = nullptr;
        return res;
    }
    // A new file passes through here as well, to have its first fields stored; it has no old chain
    // to free.
    if (created || ((mode & FA_CREATE_ALWAYS) && (fp->obj.sclust != 0 || fp->obj.size != 0))) {
        // The entry lets go of the old chain on the card before the chain is freed: a power cut between the
        // two leaks clusters instead of leaving an entry that points at free ones.
        FatObject old = fp->obj;
        fp->obj.attr = AM_ARC;
        fp->obj.sclust = 0;
        fp->obj.size = 0;
        fp->obj.valid = 0;
        fp->obj.contiguous = 0;
        FatEntryFields fields = {AM_ARC, 0, 0, 0, 0};
        // The steps run strictly from left to right and stop at the first failure, which releases
        // the lock again.
        if ((res = fat_dir_parent_cursor(&fp->obj, &dj)) != FR_OK ||
            (res = fat_dir_store_fields(&dj, &fields)) != FR_OK || (res = fat_volume_sync(fs)) != FR_OK ||
            (old.sclust != 0 && ((res = fat_chain_remove(&old, old.sclust, 0)) != FR_OK ||
                                 (res = fat_volume_sync(fs)) != FR_OK))) {
            fat_lock_release(fs, fp->slot);
            fp->obj.fs = nullptr;
            return res;
        }
    }
    fp->flags = mode & (FA_READ | FA_WRITE);
    // The open-always bit is masked out, since it is part of the append mode and would otherwise
    // send plain open-always files to their end.
    if (mode & (FA_OPEN_APPEND & ~FA_OPEN_ALWAYS)) {
        if ((res = seek_within(fp, fp->obj.size)) != FR_OK) {
            fat_lock_release(fs, fp->slot);
            fp->obj.fs = nullptr;
            return res;
        }
    }
    return FR_OK;
}

FRESULT f_read(FatFile* fp, void* buffer, uint32_t btr, uint32_t* br) {
    *br = 0;
    FRESULT res = check(fp);
    if (res != FR_OK) {
        return res;
    }
    if (!(fp->flags & FA_READ)) {
        return FR_DENIED;
    }
    FatVolume* fs = fp->obj.fs;
    // Reading past the end is no error: the count is cut and *br tells how much arrived.
    uint64_t remain = fp->obj.size - fp->pos;
    if (btr > remain) {
        btr = static_cast<uint32_t>(remain);
    }
    uint8_t* dst = static_cast<uint8_t*>(buffer);
    uint32_t cb = fat_cluster_bytes(fs);
    while (btr > 0) {
        uint32_t in_sect = static_cast<uint32_t>(fp->pos % FAT_SECTOR_SIZE);
        uint32_t csect = static_cast<uint32_t>(fp->pos / FAT_SECTOR_SIZE) % fs->csize;
        // Reading does not extend the chain, so one that ends too early is reported as an error.
        if (fp->pos % cb == 0 && (res = step_cluster(fp, false)) != FR_OK) {
            return sticky(fp, res);
        }
        uint32_t sect = fat_clust2sect(fs, fp->clust) + csect;
        uint32_t chunk;
        if (in_sect == 0 && btr >= FAT_SECTOR_SIZE) {
            uint32_t count = btr / FAT_SECTOR_SIZE;
            if (csect + count > fs->csize) {
                count = fs->csize - csect;
            }
            if ((res = fat_sectors_read(fs, dst, sect, count)) != FR_OK) {
                return sticky(fp, res);
            }
            chunk = count * FAT_SECTOR_SIZE;
        } else {
            if ((res = fat_window_move(fs, sect)) != FR_OK) {
                return sticky(fp, res);
            }
            chunk = FAT_SECTOR_SIZE - in_sect;
            if (chunk > btr) {
                chunk = btr;
            }
            memcpy(dst, fs->win + in_sect, chunk);
        }
        // exFAT: what lies beyond the valid data length was never written and reads as zeros.
        if (fp->pos + chunk > fp->obj.valid) {
            // With position 1024, a chunk of 512 and a valid length of 1200, the last 336 bytes
            // are cleared, from offset 176 on. If the position is already past the valid length,
            // the whole chunk is cleared.
            uint64_t from = fp->pos > fp->obj.valid ? fp->pos : fp->obj.valid;
            memset(dst + (from - fp->pos), 0, static_cast<size_t>(fp->pos + chunk - from));
        }
        dst += chunk;
        btr -= chunk;
        *br += chunk;
        fp->pos += chunk;
    }
    return FR_OK;
}

FRESULT f_write(FatFile* fp, const void* buffer, uint32_t btw, uint32_t* bw) {
    *bw = 0;
    FRESULT res = check(fp);
    if (res != FR_OK) {
        return res;
    }
    if (!(fp->flags & FA_WRITE)) {
        return FR_DENIED;
    }
    if (!is_exfat(fp) && fp->pos + btw > FAT_FILE_MAX) {
        // A FAT file stops growing at the limit and the call still succeeds with a smaller *bw: 32
        // bytes at 0xFFFFFFF0 become 15.
        btw = static_cast<uint32_t>(FAT_FILE_MAX - fp->pos);
    }
    // The stretch between the valid length and the position must hold zeros before data lands
    // behind it, because the write moves the valid length past that stretch.
    if (fp->pos > fp->obj.valid) {
        uint64_t at = fp->pos;
        if ((res = fill_to(fp, at)) != FR_OK) {
            return sticky(fp, res);
        }
    }
    return sticky(fp, write_at(fp, static_cast<const uint8_t*>(buffer), btw, bw));
}

// Seeking past the end extends a file open for writing at once, filling it with zeros on the card.
// A file open only for reading stops at its end.
FRESULT f_lseek(FatFile* fp, uint64_t ofs) {
    FRESULT res = check(fp);
    if (res != FR_OK) {
        return res;
    }
    if (!is_exfat(fp) && ofs > FAT_FILE_MAX) {
        ofs = FAT_FILE_MAX;
    }
    if (ofs > fp->obj.size && !(fp->flags & FA_WRITE)) {
        ofs = fp->obj.size;
    }
    if (ofs > fp->obj.size) {
        return sticky(fp, fill_to(fp, ofs));
    }
    return sticky(fp, seek_within(fp, ofs));
}

FRESULT f_truncate(FatFile* fp) {
    FRESULT res = check(fp);
    if (res != FR_OK) {
        return res;
    }
    if (!(fp->flags & FA_WRITE)) {
        return FR_DENIED;
    }
    if (fp->pos >= fp->obj.size) {
        return FR_OK;
    }
    // The chain as it stands, and where its freed part begins: it is freed only once the entry on the card
    // no longer covers it, so a power cut between the two leaks clusters.
    FatObject old = fp->obj;
    uint32_t free_from = 0;
    uint32_t keep_last = 0;
    // At position 0 the whole chain goes. Otherwise fp->clust holds the last byte kept, so freeing
    // starts at the cluster after it.
    if (fp->pos == 0) {
        free_from = fp->obj.sclust;
        fp->obj.sclust = 0;
        fp->obj.contiguous = 0;
    } else if ((res = fat_chain_next(&fp->obj, fp->clust, &free_from)) != FR_OK) {
        return sticky(fp, res);
    } else {
        keep_last = fp->clust;
    }
    fp->obj.size = fp->pos;
    if (fp->obj.valid > fp->pos) {
        fp->obj.valid = fp->pos;
    }
    fp->flags |= FILE_MODIFIED;
    // A free_from of 0 means the cut fell inside the last cluster, and only the entry had to
    // change.
    if ((res = f_sync(fp)) != FR_OK || free_from == 0) {
        return res;
    }
    if ((res = fat_chain_remove(&old, free_from, keep_last)) != FR_OK) {
        return sticky(fp, res);
    }
    return sticky(fp, fat_volume_sync(fp->obj.fs));
}

// Stores the entry only if the file was modified, but syncs the volume either way.
FRESULT f_sync(FatFile* fp) {
    FRESULT res = check(fp);
    if (res != FR_OK) {
        return res;
    }
    if (fp->flags & FILE_MODIFIED) {
        FatDir dj;
        FatEntryFields fields = {static_cast<uint8_t>(fp->obj.attr | AM_ARC), fp->obj.contiguous,
                                 fp->obj.sclust, fp->obj.size, fp->obj.valid};
        if ((res = fat_dir_parent_cursor(&fp->obj, &dj)) != FR_OK ||
            (res = fat_dir_store_fields(&dj, &fields)) != FR_OK) {
            return sticky(fp, res);
        }
        // Cleared only after the entry was stored.
        fp->flags &= static_cast<uint8_t>(~FILE_MODIFIED);
    }
    return sticky(fp, fat_volume_sync(fp->obj.fs));
}

FRESULT f_close(FatFile* fp) {
    // Looks at the object alone and not at fp->err, so a file that has failed can still be closed.
    FRESULT res = fat_object_validate(&fp->obj);
    if (res == FR_INVALID_OBJECT) {
        return res;
    }
    if (res == FR_OK && (fp->flags & FA_WRITE)) {
        res = f_sync(fp);
    }
    // The object is closed even when the last sync failed: nothing more can be done with it.
    fat_lock_release(fp->obj.fs, fp->slot);
    fp->obj.fs = nullptr;
    return res;
}
