// Directory cursors and FAT directory entries: long-name runs, short names with ~N tails,
// finding, creating and deleting entries. exFAT entry sets live in fat_dir_exfat.cpp.
#include "platform/fat/fat_internal.h"

#include <cstring>

namespace {

// Walks directories with a cursor of byte offset, cluster and sector, and looks up, adds, changes
// and removes entries through it. Seeking and stepping place the cursor, fat_dir_entry maps it
// into the volume's single sector window, and the reading functions leave set_ofs on the first
// entry of an item and ofs on its last, the span that removal relies on. The name found goes to
// fs->entry_name, the name wanted is in fs->name, and exFAT sets pass through fs->set; these
// buffers are shared per volume, so another directory operation can overwrite them.
constexpr uint32_t LFN_CHARS = 13;
constexpr uint8_t LFN_LAST = 0x40;
// Means that no long-name run is being followed. Real orders come from six bits and stay below 64,
// so 0xFF cannot be mistaken for one.
constexpr uint32_t NO_ORDER = 0xFF;
constexpr uint8_t LFN_OFFSETS[LFN_CHARS] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
// Tails ~1 to ~256 are checked against a bitmap filled in one pass over the directory; each higher
// tail costs a pass of its own.
constexpr uint32_t TAILS_TRACKED = 256;

bool is_exfat(const FatDir* dp) {
    return dp->obj.fs->fs_type == FS_EXFAT;
}

bool is_free_entry(const FatVolume* fs, const uint8_t* e) {
    return fs->fs_type == FS_EXFAT ? !(e[0] & 0x80) : (e[0] == SFN_DELETED || e[0] == 0);
}

// Takes the characters of one long-name entry of order n; false when they do not fit a name.
bool lfn_take(uint16_t* name, const uint8_t* e, uint32_t n) {
    // Each entry carries 13 characters: order 1 fills name[0] to name[12], order 2 starts at
    // name[13].
    uint32_t pos = (n - 1) * LFN_CHARS;
    for (uint32_t i = 0; i < LFN_CHARS; i++) {
        uint16_t w = fat_ld16(e + LFN_OFFSETS[i]);
        // The terminator ends the copy, so the 0xFFFF padding that follows it never reaches the
        // name.
        if (w == 0) {
            name[pos] = 0;
            return true;
        }
        if (pos >= FAT_NAME_MAX) {
            return false;
        }
        name[pos++] = w;
    }
    return true;
}

void lfn_put(uint8_t* e, const uint16_t* name, uint32_t len, uint32_t n, bool last, uint8_t sum) {
    memset(e, 0, FAT_ENTRY_SIZE);
    e[0] = static_cast<uint8_t>(n | (last ? LFN_LAST : 0));
    e[SFN_ATTR] = AM_LFN;
    e[13] = sum;
    uint32_t pos = (n - 1) * LFN_CHARS;
    for (uint32_t i = 0; i < LFN_CHARS; i++, pos++) {
        // A name that fills its last entry exactly gets no terminator. With 13 characters there is
        // one entry and no 0; with 14, the second entry holds one character, a 0 and eleven
        // 0xFFFF.
        uint16_t w = pos < len ? name[pos] : pos == len ? 0 : 0xFFFF;
        fat_st16(e + LFN_OFFSETS[i], w);
    }
}

// Moves forward to the next file, or to the volume label when label is set. Long-name entries lie
// on disk from the highest order down to 1, so the name is filled from its end while order tracks
// the last piece accepted. The cursor is left on the entry found, and the caller has to step past
// it before reading again.
FRESULT fat_read_entries(FatDir* dp, bool label) {
    FatVolume* fs = dp->obj.fs;
    uint32_t order = NO_ORDER;
    uint8_t sum = 0;
    for (;;) {
        uint8_t* e;
        FRESULT res = fat_dir_entry(dp, &e);
        if (res != FR_OK) {
            return res;
        }
        uint8_t c = e[0];
        uint8_t attr = e[SFN_ATTR] & AM_MASK;
        if (c == 0) {
            return FR_NO_FILE;
        }
        if (c == SFN_DELETED || c == '.') {
            order = NO_ORDER;
        } else if (attr == AM_LFN) {
            uint32_t n = c & 0x3F;
            if (c & LFN_LAST) {
                if (n >= 1 && n <= 20) {
                    order = n;
                    sum = e[13];
                    // Remembers where the run begins, so that fat_dir_remove can delete the
                    // long-name entries together with the short one.
                    dp->set_ofs = dp->ofs;
                    // Terminates the name in advance, since a name that fills its entries exactly
                    // has no 0 on disk: for order 2 this writes name[26]. If the name is shorter,
                    // lfn_take puts a 0 earlier.
                    uint32_t end = n * LFN_CHARS;
                    fs->entry_name[end < FAT_NAME_MAX ? end : FAT_NAME_MAX] = 0;
                } else {
                    order = NO_ORDER;
                }
            } else if (order != NO_ORDER && n == order - 1 && e[13] == sum) {
                order = n;
            } else {
                order = NO_ORDER;
            }
            if (order != NO_ORDER && !lfn_take(fs->entry_name, e, order)) {
                order = NO_ORDER;
            }
        } else if ((attr & ~AM_ARC) == AM_VOL) {
            if (label) {
                dp->set_ofs = dp->ofs;
                return FR_OK;
            }
            order = NO_ORDER;
        } else if (!(attr & AM_VOL)) {
            if (!label) {
                // The long name counts only if the run came down to order 1 and its checksum
                // matches this short entry. Otherwise the run belonged to some other entry, the
                // short name is used, and set_ofs covers this entry alone.
                if (order == 1 && sum == fat_sfn_checksum(e) && fs->entry_name[0] != 0) {
                    return FR_OK;
                }
                fat_sfn_to_name(e, fs->entry_name, true);
                dp->set_ofs = dp->ofs;
                return FR_OK;
            }
            order = NO_ORDER;
        } else {
            order = NO_ORDER;
        }
        if ((res = fat_dir_next(dp, false)) != FR_OK) {
            return res;
        }
    }
}

// Walks every entry of the directory; visit answers true to stop.
template <typename Visit> FRESULT scan_raw(FatDir* dp, Visit visit) {
    // Reaching the end and being stopped by visit both give FR_OK, so a caller must keep what it
    // found in its own captured variables.
    FRESULT res = fat_dir_seek(dp, 0);
    while (res == FR_OK) {
        uint8_t* e;
        if ((res = fat_dir_entry(dp, &e)) != FR_OK || e[0] == 0) {
            return res;
        }
        if (visit(e)) {
            return FR_OK;
        }
        res = fat_dir_next(dp, false);
    }
    return res == FR_NO_FILE ? FR_OK : res;
}

bool is_short_entry(const uint8_t* e) {
    return e[0] != SFN_DELETED && (e[SFN_ATTR] & AM_MASK) != AM_LFN && !(e[SFN_ATTR] & AM_VOL);
}

// Number n of the tail in e when e is basis with the tail ~n, else 0.
uint32_t tail_of(const uint8_t* e, const uint8_t* basis) {
    // The extension is not altered by a tail, so a different one rules the entry out at once.
    if (memcmp(e + 8, basis + 8, 3) != 0) {
        return 0;
    }
    for (uint32_t at = 1; at < 8; at++) {
        if (e[at] != '~') {
            continue;
        }
        uint32_t n = 0;
        uint32_t i = at + 1;
        for (; i < 8 && e[i] >= '0' && e[i] <= '9'; i++) {
            n = n * 10 + (e[i] - '0');
        }
        while (i < 8 && e[i] == ' ') {
            i++;
        }
        if (i != 8 || n == 0) {
            return 0;
        }
        // A tail can shorten the stem, so the entry can't be compared with basis directly. Adding
        // ~n to a copy of basis and comparing all 11 bytes shows whether this basis would give
        // exactly this name.
        uint8_t candidate[11];
        memcpy(candidate, basis, 11);
        fat_sfn_add_tail(candidate, n);
        return memcmp(candidate, e, 11) == 0 ? n : 0;
    }
    return 0;
}

// Picks a short name for fs->name that no entry of the directory has.
FRESULT unique_short_name(FatDir* dp) {
    FatVolume* fs = dp->obj.fs;
    uint8_t basis[11];
    memcpy(basis, fs->sfn, 11);
    // One bit per tail, with n stored at n - 1: tail 33 is bit 0 of used[1].
    uint32_t used[TAILS_TRACKED / 32] = {};
    bool basis_taken = false;
    FRESULT res = scan_raw(dp, [&](const uint8_t* e) {
        if (is_short_entry(e)) {
            basis_taken |= memcmp(e, basis, 11) == 0;
            uint32_t n = tail_of(e, basis);
            if (n > 0 && n <= TAILS_TRACKED) {
                used[(n - 1) / 32] |= 1u << ((n - 1) % 32);
            }
        }
        // Never stops early, because both basis_taken and the bitmap need the whole directory.
        return false;
    });
    if (res != FR_OK) {
        return res;
    }
    // The plain basis is kept only if it needs no tail and no entry already has it.
    if (!(fs->sfn[11] & SFN_NEED_TAIL) && !basis_taken) {
        return FR_OK;
    }
    for (uint32_t n = 1; n <= 999999; n++) {
        // Only the 11 name bytes are restored; the flags in sfn[11] stay. Each try starts from
        // basis, so tails do not pile up.
        memcpy(fs->sfn, basis, 11);
        fat_sfn_add_tail(fs->sfn, n);
        if (n <= TAILS_TRACKED) {
            if (!(used[(n - 1) / 32] & (1u << ((n - 1) % 32)))) {
                return FR_OK;
            }
            continue;
        }
        bool taken = false;
        if ((res = scan_raw(dp, [&](const uint8_t* e) {
                 return taken = is_short_entry(e) && !memcmp(e, fs->sfn, 11);
             })) != FR_OK) {
            return res;
        }
        if (!taken) {
            return FR_OK;
        }
    }
    return FR_DENIED;
}

// Creates a FAT item: picks the short name, reserves a run of entries, writes the long-name
// entries and then the short one. The attribute, cluster and size remain zero until
// fat_dir_store_fields sets them. On success ofs is on the short entry and set_ofs on the first
// entry of the run.
FRESULT fat_register(FatDir* dp) {
    FatVolume* fs = dp->obj.fs;
    bool short_only = fat_sfn_basis(fs);
    FRESULT res;
    if (!short_only && (res = unique_short_name(dp)) != FR_OK) {
        return res;
    }
    uint32_t len = fat_name_length(fs->name);
    // Rounds up to whole entries: 27 characters give (27 + 12) / 13 = 3, plus one for the short
    // entry.
    uint32_t lfn_entries = short_only ? 0 : (len + LFN_CHARS - 1) / LFN_CHARS;
    if ((res = fat_dir_alloc(dp, lfn_entries + 1)) != FR_OK) {
        return res;
    }
    uint8_t sum = fat_sfn_checksum(fs->sfn);
    // The highest order goes first, as fat_read_entries expects. When short_only leaves zero long
    // entries the loop is skipped, so n never has to count below 0.
    for (uint32_t n = lfn_entries; n >= 1; n--) {
        uint8_t* e;
        if ((res = fat_dir_entry(dp, &e)) != FR_OK) {
            return res;
        }
        lfn_put(e, fs->name, len, n, n == lfn_entries, sum);
        fs->win_dirty = 1;
        if ((res = fat_dir_next(dp, false)) != FR_OK) {
            return res;
        }
    }
    uint8_t* e;
    if ((res = fat_dir_entry(dp, &e)) != FR_OK) {
        return res;
    }
    memset(e, 0, FAT_ENTRY_SIZE);
    memcpy(e, fs->sfn, 11);
    // A first byte equal to SFN_DELETED would make the new entry look free, so 0x05 is stored in
    // its place.
    if (e[0] == SFN_DELETED) {
        e[0] = 0x05;
    }
    uint32_t now = fat_now();
    fat_st32(e + SFN_CTIME, now);
    fat_st32(e + SFN_MTIME, now);
    // The packed time has the date in its upper 16 bits, which is all the access stamp holds.
    fat_st16(e + SFN_ADATE, static_cast<uint16_t>(now >> 16));
    fs->win_dirty = 1;
    return FR_OK;
}

} // namespace

void fat_dir_root(FatVolume* fs, FatObject* obj) {
    memset(obj, 0, sizeof(*obj));
    obj->fs = fs;
    obj->mount_id = fs->mount_id;
    obj->attr = AM_DIR;
    // Cluster 0 stands for the fixed FAT12/FAT16 root, whose dir_base is a sector number. On FAT32
    // and exFAT dir_base is a cluster, and the root is walked like any other directory.
    obj->sclust = (fs->fs_type == FS_FAT12 || fs->fs_type == FS_FAT16) ? 0 : fs->dir_base;
}

// Places the cursor by walking the chain from the first cluster, so the cost grows with ofs. The
// cursor fields are written only at the end: after a failure they still hold the old position.
FRESULT fat_dir_seek(FatDir* dp, uint32_t ofs) {
    FatVolume* fs = dp->obj.fs;
    uint32_t limit = fs->fs_type == FS_EXFAT ? FAT_DIR_MAX_EXFAT : FAT_DIR_MAX_FAT;
    if (ofs >= limit || ofs % FAT_ENTRY_SIZE != 0) {
        return FR_INT_ERR;
    }
    uint32_t clust = dp->obj.sclust;
    uint32_t sect;
    if (clust == 0) {
        if (fs->fs_type >= FS_FAT32 || ofs / FAT_ENTRY_SIZE >= fs->n_rootdir) {
            return FR_INT_ERR;
        }
        sect = fs->dir_base + ofs / FAT_SECTOR_SIZE;
    } else {
        uint32_t rest = ofs;
        uint32_t cb = fat_cluster_bytes(fs);
        // With 4096-byte clusters and 512-byte sectors, ofs 4640 takes one step, leaves rest 544
        // and lands in the cluster's second sector.
        while (rest >= cb) {
            uint32_t next;
            FRESULT res = fat_chain_next(&dp->obj, clust, &next);
            if (res != FR_OK) {
                return res;
            }
            if (next == 0) {
                return FR_INT_ERR;
            }
            clust = next;
            rest -= cb;
        }
        sect = fat_clust2sect(fs, clust) + rest / FAT_SECTOR_SIZE;
    }
    dp->ofs = ofs;
    dp->clust = clust;
    dp->sect = sect;
    return FR_OK;
}

// Steps one entry on. At the end it sets sect to 0, which makes later steps fail until a seek,
// while ofs stays on the last entry. With stretch, a directory that has a chain is extended by a
// cluster instead, and FR_DENIED means it cannot grow further.
FRESULT fat_dir_next(FatDir* dp, bool stretch) {
    FatVolume* fs = dp->obj.fs;
    uint32_t ofs = dp->ofs + FAT_ENTRY_SIZE;
    if (dp->sect == 0) {
        return FR_NO_FILE;
    }
    uint32_t limit = fs->fs_type == FS_EXFAT ? FAT_DIR_MAX_EXFAT : FAT_DIR_MAX_FAT;
    if (ofs >= limit) {
        dp->sect = 0;
        return stretch ? FR_DENIED : FR_NO_FILE;
    }
    if (ofs % FAT_SECTOR_SIZE == 0) {
        if (dp->clust == 0) {
            if (ofs / FAT_ENTRY_SIZE >= fs->n_rootdir) {
                dp->sect = 0;
                return stretch ? FR_DENIED : FR_NO_FILE; // the fixed root cannot grow
            }
        } else if ((ofs / FAT_SECTOR_SIZE) % fs->csize == 0) {
            uint32_t next = 0;
            // An exFAT directory other than the root ends where its recorded size ends, so past
            // that size the chain is not asked for a next cluster. The root has no entry set to
            // record a size and ends with its chain.
            bool sized = fs->fs_type == FS_EXFAT && dp->obj.sclust != fs->dir_base;
            if (!sized || ofs < dp->obj.size) {
                FRESULT res = fat_chain_next(&dp->obj, dp->clust, &next);
                if (res != FR_OK) {
                    return res;
                }
            }
            if (next == 0) {
                if (!stretch) {
                    dp->sect = 0;
                    return FR_NO_FILE;
                }
                FRESULT res = fat_chain_stretch(&dp->obj, dp->clust, &next);
                if (res == FR_OK) {
                    // The new cluster must be zeroed, as a first byte of 0 marks an unused entry;
                    // old data left in it would be read as entries.
                    res = fat_cluster_clear(fs, next);
                }
                if (res == FR_OK && sized) {
                    dp->obj.size += fat_cluster_bytes(fs);
                    // Writes the new size to the directory's own set in its parent, which replaces
                    // the contents of fs->set and moves the window.
                    res = fat_exfat_update_dir(&dp->obj);
                }
                if (res != FR_OK) {
                    return res;
                }
            }
            dp->clust = next;
            dp->sect = fat_clust2sect(fs, next);
            dp->ofs = ofs;
            return FR_OK;
        }
        dp->sect++;
    }
    dp->ofs = ofs;
    return FR_OK;
}

// The pointer leads into the shared window and is good only until the window moves to another
// sector. A caller that writes through it must set win_dirty itself.
FRESULT fat_dir_entry(FatDir* dp, uint8_t** entry) {
    FRESULT res = fat_window_move(dp->obj.fs, dp->sect);
    *entry = dp->obj.fs->win + dp->ofs % FAT_SECTOR_SIZE;
    return res;
}

// Finds the next item from the cursor on, including the entry it stands on. For an exFAT file,
// success leaves the whole set in fs->set, the name in fs->entry_name, set_ofs on the file entry
// and ofs on the last entry of the set.
FRESULT fat_dir_read(FatDir* dp, bool label) {
    if (dp->sect == 0) {
        return FR_NO_FILE;
    }
    if (is_exfat(dp)) {
        FatVolume* fs = dp->obj.fs;
        for (;;) {
            uint8_t* e;
            FRESULT res = fat_dir_entry(dp, &e);
            if (res != FR_OK) {
                return res;
            }
            if (e[0] == 0) {
                return FR_NO_FILE;
            }
            if (label && e[0] == XDIR_LABEL) {
                dp->set_ofs = dp->ofs;
                return FR_OK;
            }
            if (!label && e[0] == XDIR_FILE) {
                uint32_t primary = dp->ofs;
                res = fat_exfat_read_set(dp);
                if (res == FR_OK) {
                    uint32_t len = fs->set[XDIR_NLEN];
                    uint32_t names = fs->set[XDIR_COUNT] - 1;
                    // The stated length must fit the name entries present: 20 characters need two,
                    // as 20 <= 2 * 15. A set that fails this is skipped as a whole, since the
                    // cursor is already on its last entry.
                    if (len > 0 && len <= names * 15) {
                        for (uint32_t i = 0; i < len; i++) {
                            // Name entries start at byte 64, after the file and stream entries,
                            // with 15 characters from byte 2 of each. Character 16 is at 64 + 32 +
                            // 2 + 2 = 100.
                            fs->entry_name[i] = fat_ld16(fs->set + 64 + (i / 15) * 32 + 2 + (i % 15) * 2);
                        }
                        fs->entry_name[len] = 0;
                        return FR_OK;
                    }
                } else if (res == FR_INT_ERR) {
                    // A broken set is passed over from its file entry on: what it claims may
                    // hold a set of its own.
                    if ((res = fat_dir_seek(dp, primary)) != FR_OK) {
                        return res;
                    }
                } else {
                    return res; // a disk error is not passed over
                }
            }
            if ((res = fat_dir_next(dp, false)) != FR_OK) {
                return res;
            }
        }
    }
    return fat_read_entries(dp, label);
}

FRESULT fat_dir_find(FatDir* dp) {
    FatVolume* fs = dp->obj.fs;
    FRESULT res = fat_dir_seek(dp, 0);
    while (res == FR_OK) {
        if ((res = fat_dir_read(dp, false)) != FR_OK) {
            return res;
        }
        if (fat_name_equal(fs->entry_name, fs->name)) {
            return FR_OK;
        }
        // A FAT file also answers to its short name, even when it has a long one. The entry is
        // fetched from the window again for this.
        if (!is_exfat(dp)) {
            uint8_t* e;
            if ((res = fat_dir_entry(dp, &e)) != FR_OK) {
                return res;
            }
            uint16_t short_name[13];
            fat_sfn_to_name(e, short_name, false);
            if (fat_name_equal(short_name, fs->name)) {
                return FR_OK;
            }
        }
        res = fat_dir_next(dp, false);
    }
    return res;
}

// Looks for count free entries in a row and leaves both the cursor and set_ofs on the first. A run
// may cross sectors and clusters, and the directory is stretched when its end comes first.
FRESULT fat_dir_alloc(FatDir* dp, uint32_t count) {
    FatVolume* fs = dp->obj.fs;
    if (is_exfat(dp)) {
        return fat_exfat_alloc(dp, count);
    }
    FRESULT res = fat_dir_seek(dp, 0);
    uint32_t n = 0;
    while (res == FR_OK) {
        uint8_t* e;
        if ((res = fat_dir_entry(dp, &e)) != FR_OK) {
            return res;
        }
        if (is_free_entry(fs, e)) {
            if (n == 0) {
                dp->set_ofs = dp->ofs;
            }
            if (++n == count) {
                return fat_dir_seek(dp, dp->set_ofs);
            }
        } else {
            // An entry in use breaks the run; the next free one starts a new count and a new
            // set_ofs.
            n = 0;
        }
        res = fat_dir_next(dp, true);
    }
    return res == FR_NO_FILE ? FR_DENIED : res;
}

FRESULT fat_dir_register(FatDir* dp) {
    if (!is_exfat(dp)) {
        return fat_register(dp);
    }
    FatVolume* fs = dp->obj.fs;
    FRESULT res = fat_dir_alloc(dp, fat_exfat_set_entries(fs->name));
    if (res != FR_OK) {
        return res;
    }
    // The set is built only after the allocation, because growing the directory loads that
    // directory's own set into fs->set and would overwrite a new one built earlier.
    fat_exfat_build_set(fs, fat_now());
    return fat_exfat_write_set(dp);
}

// Expects the cursor as a read or registration leaves it: set_ofs on the first entry, ofs on the
// last. The last offset is saved first because the seek overwrites dp->ofs.
FRESULT fat_dir_remove(FatDir* dp) {
    uint32_t last = dp->ofs;
    FRESULT res = fat_dir_seek(dp, dp->set_ofs);
    while (res == FR_OK) {
        uint8_t* e;
        if ((res = fat_dir_entry(dp, &e)) != FR_OK) {
            return res;
        }
        // exFAT clears only the in-use bit, so 0x85 becomes 0x05 and the type stays readable; FAT
        // overwrites the first byte. The other bytes of the entry are left alone.
        e[0] = is_exfat(dp) ? static_cast<uint8_t>(e[0] & 0x7F) : SFN_DELETED;
        dp->obj.fs->win_dirty = 1;
        if (dp->ofs >= last) {
            return FR_OK;
        }
        res = fat_dir_next(dp, false);
    }
    return res == FR_NO_FILE ? FR_INT_ERR : res;
}

FRESULT fat_dir_load_object(FatDir* dp, FatObject* obj) {
    FatVolume* fs = dp->obj.fs;
    memset(obj, 0, sizeof(*obj));
    obj->fs = fs;
    obj->mount_id = fs->mount_id;
    // The parent's cluster, size and layout are copied so that fat_dir_parent_cursor can later get
    // back to this entry without the path.
    obj->parent_sclust = dp->obj.sclust;
    obj->parent_size = dp->obj.size;
    obj->parent_contiguous = dp->obj.contiguous;
    if (is_exfat(dp)) {
        // Relies on fs->set still holding the set at this cursor; it is not read again here.
        const uint8_t* s = fs->set;
        obj->attr = static_cast<uint8_t>(fat_ld16(s + XDIR_ATTR) & AM_MASK);
        obj->contiguous = (s[XDIR_FLAGS] & XFLAG_CONTIGUOUS) ? 1 : 0;
        obj->sclust = fat_ld32(s + XDIR_SCLUST);
        obj->size = fat_ld64(s + XDIR_SIZE);
        obj->valid = fat_ld64(s + XDIR_VALID);
        obj->entry_ofs = dp->set_ofs;
        return FR_OK;
    }
    uint8_t* e;
    FRESULT res = fat_dir_entry(dp, &e);
    if (res != FR_OK) {
        return res;
    }
    obj->attr = e[SFN_ATTR] & AM_MASK;
    obj->sclust = fat_ld16(e + SFN_CLUST_LO);
    // The upper cluster half is used on FAT32 only; on FAT12 and FAT16 those bytes are ignored.
    if (fs->fs_type == FS_FAT32) {
        obj->sclust |= static_cast<uint32_t>(fat_ld16(e + SFN_CLUST_HI)) << 16;
    }
    obj->size = (obj->attr & AM_DIR) ? 0 : fat_ld32(e + SFN_SIZE);
    obj->valid = obj->size;
    // FAT records the short entry, where the fields are, whereas exFAT above records the first
    // entry of the set.
    obj->entry_ofs = dp->ofs;
    return FR_OK;
}

FRESULT fat_dir_parent_cursor(const FatObject* obj, FatDir* dp) {
    memset(dp, 0, sizeof(*dp));
    dp->obj.fs = obj->fs;
    dp->obj.mount_id = obj->mount_id;
    dp->obj.attr = AM_DIR;
    dp->obj.sclust = obj->parent_sclust;
    dp->obj.size = obj->parent_size;
    dp->obj.contiguous = obj->parent_contiguous;
    FRESULT res = fat_dir_seek(dp, obj->entry_ofs);
    // On FAT the cursor now spans the short entry alone, without its long-name run. On exFAT the
    // read below fills fs->set and moves ofs to the end of the set.
    dp->set_ofs = obj->entry_ofs;
    if (res == FR_OK && is_exfat(dp)) {
        res = fat_exfat_read_set(dp);
    }
    return res;
}

// Saves attribute, cluster and sizes and stamps the current time. On exFAT the changes go into
// fs->set, which must hold this item's set, and writing it back renews the checksum; on FAT the
// short entry at the cursor is changed in the window.
FRESULT fat_dir_store_fields(FatDir* dp, const FatEntryFields* f) {
    FatVolume* fs = dp->obj.fs;
    uint32_t now = fat_now();
    if (is_exfat(dp)) {
        uint8_t* s = fs->set;
        fat_st16(s + XDIR_ATTR, f->attr);
        s[XDIR_FLAGS] = static_cast<uint8_t>(XFLAG_ALLOC | (f->contiguous ? XFLAG_CONTIGUOUS : 0));
        fat_st32(s + XDIR_SCLUST, f->sclust);
        fat_st64(s + XDIR_SIZE, f->size);
        fat_st64(s + XDIR_VALID, f->valid);
        fat_st32(s + XDIR_MTIME, now);
        fat_st32(s + XDIR_ATIME, now);
        // These refine the modification time and give the time zones; values left from an earlier
        // stamp would distort the new one.
        s[XDIR_M10MS] = 0;
        s[XDIR_MTZ] = 0;
        s[XDIR_ATZ] = 0;
        return fat_exfat_write_set(dp);
    }
    uint8_t* e;
    FRESULT res = fat_dir_entry(dp, &e);
    if (res != FR_OK) {
        return res;
    }
    e[SFN_ATTR] = f->attr;
    fat_st16(e + SFN_CLUST_LO, static_cast<uint16_t>(f->sclust));
    fat_st16(e + SFN_CLUST_HI, fs->fs_type == FS_FAT32 ? static_cast<uint16_t>(f->sclust >> 16) : 0);
    fat_st32(e + SFN_SIZE, static_cast<uint32_t>(f->size));
    fat_st32(e + SFN_MTIME, now);
    fat_st16(e + SFN_ADATE, static_cast<uint16_t>(now >> 16));
    fs->win_dirty = 1;
    return FR_OK;
}

FRESULT fat_dir_fill_info(FatDir* dp, FatFileInfo* fno) {
    FatVolume* fs = dp->obj.fs;
    // Takes the name from the last fat_dir_read, so this must run before another lookup on the
    // volume replaces it.
    fat_name_to_latin1(fs->entry_name, fno->fname, sizeof(fno->fname));
    if (is_exfat(dp)) {
        const uint8_t* s = fs->set;
        fno->fattrib = static_cast<uint8_t>(fat_ld16(s + XDIR_ATTR) & AM_MASK);
        fno->fsize = (fno->fattrib & AM_DIR) ? 0 : fat_ld64(s + XDIR_SIZE);
        fno->ftime = fat_ld16(s + XDIR_MTIME);
        fno->fdate = fat_ld16(s + XDIR_MTIME + 2);
        // exFAT has no short names, so there is no alternative name to report.
        fno->altname[0] = '\0';
        return FR_OK;
    }
    uint8_t* e;
    FRESULT res = fat_dir_entry(dp, &e);
    if (res != FR_OK) {
        return res;
    }
    fno->fattrib = e[SFN_ATTR] & AM_MASK;
    fno->fsize = (fno->fattrib & AM_DIR) ? 0 : fat_ld32(e + SFN_SIZE);
    fno->ftime = fat_ld16(e + SFN_MTIME);
    fno->fdate = fat_ld16(e + SFN_MTIME + 2);
    uint16_t short_name[13];
    fat_sfn_to_name(e, short_name, false);
    fat_name_to_latin1(short_name, fno->altname, sizeof(fno->altname));
    return FR_OK;
}

// Looks for a first item with a cursor of its own, so the caller's cursor stays put, but
// fs->entry_name and fs->set may be overwritten. Dot entries do not count, as fat_read_entries
// skips them. On an error empty is false, so a failed read never passes for an empty directory.
FRESULT fat_dir_empty(FatObject* dir, bool* empty) {
    FatDir dj = {};
    dj.obj = *dir;
    FRESULT res = fat_dir_seek(&dj, 0);
    if (res == FR_OK) {
        res = fat_dir_read(&dj, false);
    }
    if (res == FR_NO_FILE) {
        *empty = true;
        return FR_OK;
    }
    *empty = false;
    return res;
}

FRESULT fat_dir_enter(FatDir* dp) {
    // Filled separately because fat_dir_load_object still reads the parent from dp->obj while it
    // works. Until the assignment below, a failure leaves dp->obj on the parent.
    FatObject child;
    FRESULT res = fat_dir_load_object(dp, &child);
    if (res != FR_OK) {
        return res;
    }
    if (!(child.attr & AM_DIR)) {
        return FR_NO_PATH;
    }
    dp->obj = child;
    return fat_dir_seek(dp, 0);
}
