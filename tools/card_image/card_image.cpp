/*
 * Creates card images with two partitions and works on the files inside them through the FatFs
 * layer. The constructor reads the partition table and tries to mount both volumes; a volume that
 * cannot be used leaves its reason in unmounted_, where an empty string means mounted. The public
 * file operations parse the path, call need_mounted, then look the path up with exists or need
 * before they touch anything. FatFs result codes become CardError through require, with the path
 * in the message.
 */
#include "tools/card_image/card_image.h"

#include <algorithm>
#include <sstream>
#include <system_error>

namespace vcard {

namespace {

constexpr uint64_t MIB = 1024 * 1024;
constexpr uint32_t SECTORS_PER_MIB = MIB / FAT_SECTOR_SIZE;
// With 512-byte sectors, 2048 to the MiB, this comes to 2097151 MiB.
constexpr uint64_t MAX_SIZE_MIB = 0xFFFFFFFFull / SECTORS_PER_MIB; // 32-bit sector numbers
// The user partition starts on the next MiB and needs at least that MiB.
constexpr uint64_t MIN_EXTERNAL_MIB = 1;
constexpr size_t CHUNK = 64 * 1024;

// Reads a little-endian number: 00 08 00 00 gives 2048. The top byte is widened first, so that its
// shift cannot run into the sign bit of an int.
uint32_t load32(const uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void require(FRESULT result, const std::string& what) {
    if (result != FR_OK) {
        throw CardError(what + ": " + fat_reason(result));
    }
}

// The same number picks the array slot, the FatFs drive and the partition table entry, so the
// enum's values must keep to the order on the card.
int index(Volume volume) {
    return static_cast<int>(volume);
}

std::string volume_prefix(Volume volume) {
    return std::to_string(index(volume)) + ":";
}

// Closes the file on every way out; close failures on the normal path are checked by finish().
class OpenFile {
  public:
    // Keeps a reference to the path, which must outlive this object. When the open fails the
    // constructor throws and the destructor does not run, so nothing is closed that was never
    // opened.
    OpenFile(const CardPath& path, uint8_t mode) : path_(path) {
        require(f_open(&file_, path.fat_path().c_str(), mode), path.text);
        open_ = true;
    }
    // Drops the result of the close, because a destructor that runs during another exception must
    // not throw.
    ~OpenFile() {
        if (open_) {
            f_close(&file_);
        }
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    FatFile* get() { return &file_; }
    // Clears open_ before the close, so that a failure thrown here does not make the destructor
    // close the file again. Closing writes out what FatFs still holds, so a write has not
    // succeeded until this returns.
    void finish() {
        open_ = false;
        require(f_close(&file_), path_.text);
    }

  private:
    const CardPath& path_;
    FatFile file_{};
    bool open_ = false;
};

} // namespace

std::string fat_reason(FRESULT result) {
    switch (result) {
    case FR_DISK_ERR:
        return "disk I/O error (sector outside the image?)";
    case FR_INT_ERR:
        return "broken file system structure";
    case FR_NOT_READY:
        return "drive not ready";
    case FR_NO_FILE:
        return "no such file or directory";
    case FR_NO_PATH:
        return "no such directory on the way";
    case FR_INVALID_NAME:
        return "invalid name";
    case FR_DENIED:
        return "access denied (read-only, or directory or volume full)";
    case FR_EXIST:
        return "already exists";
    case FR_NO_FILESYSTEM:
        return "volume not formatted";
    case FR_MKFS_ABORTED:
        return "partition too small for a volume";
    case FR_LOCKED:
        return "file is open";
    default:
        return "FAT layer error " + std::to_string(static_cast<int>(result));
    }
}

uint64_t CardImage::minimum_size_mib() {
    return FIRST_PARTITION / SECTORS_PER_MIB + BACKUP_SECTORS / SECTORS_PER_MIB + MIN_EXTERNAL_MIB;
}

// Both size limits are checked before the file is made. Once the file exists, any failure in
// partitioning, formatting or labelling removes it again.
void CardImage::create(const std::filesystem::path& image, uint64_t size_mib) {
    if (size_mib < minimum_size_mib()) {
        throw CardError(image.string() + ": image too small: " + std::to_string(size_mib) +
                        " MiB, a card needs at least " + std::to_string(minimum_size_mib()) +
                        " MiB (1 MiB table, 256 MiB backup partition, user partition)");
    }
    if (size_mib > MAX_SIZE_MIB) {
        throw CardError(image.string() + ": image too large: at most " + std::to_string(MAX_SIZE_MIB) +
                        " MiB");
    }
    // Stands outside the try, so a failure here removes nothing.
    ImageDrive::create_sparse(image, size_mib * MIB);
    try {
        // Lives inside the try, so it is destroyed before the handler removes the file.
        ImageDrive drive(image);
        std::vector<uint8_t> work(CHUNK);
        auto work_len = static_cast<uint32_t>(work.size());
        // FatFs reads values up to 100 as percentages and larger ones as sector counts, and cuts
        // the second down to the space left. The zeros leave entries 3 and 4 unused.
        FatPartitionTable table{{BACKUP_SECTORS, 0xFFFFFFFF, 0, 0}}; // partition 2: the rest
        require(f_fdisk(0, &table, work.data(), work_len), image.string() + ": partitioning");
        FatMkfsParams exfat{FM_EXFAT, 0, 0};
        for (Volume v : {Volume::Backup, Volume::External}) {
            require(f_mkfs(volume_prefix(v).c_str(), &exfat, work.data(), work_len),
                    std::string(volume_root(v)) + ": formatting");
        }
        FatVolume external{};
        require(f_mount(&external, "1:", 1), "/ext: mounting");
        // The result is kept and checked only after the unmount, because FatFs holds a pointer to
        // the local volume object, which must not stay registered once a throw ends its scope.
        FRESULT labelled = f_setlabel((std::string("1:") + EXTERNAL_LABEL).c_str());
        f_mount(nullptr, "1:", 0);
        require(labelled, "/ext: labelling");
    } catch (...) {
        std::error_code ignored;
        // The error code overload does not throw, so the first failure is the one reported.
        std::filesystem::remove(image, ignored);
        throw;
    }
}

// An unusable volume does not make this throw: the other one may still work, and operations on the
// bad one report the stored reason later.
CardImage::CardImage(const std::filesystem::path& image) : drive_(image) {
    uint8_t mbr[FAT_SECTOR_SIZE];
    // The order matters: mbr is uninitialised until the read succeeds, so the 55 AA signature is
    // tested last.
    bool table =
        drive_.sectors() > 0 && fat_disk_read(0, mbr, 0, 1) == RES_OK && mbr[510] == 0x55 && mbr[511] == 0xAA;
    for (Volume v : {Volume::Backup, Volume::External}) {
        int i = index(v);
        std::string root = volume_root(v);
        if (!table) {
            unmounted_[i] = root + ": no partition table on the card";
            continue;
        }
        // The table starts at byte 446 with 16 bytes an entry, so the second is at 462. Byte 4 is
        // the type, bytes 8 to 11 the first sector, bytes 12 to 15 the sector count.
        const uint8_t* pe = mbr + 446 + 16 * i;
        partitions_[i] = PartitionEntry{pe[4], load32(pe + 8), load32(pe + 12)};
        const PartitionEntry& p = partitions_[i];
        if (p.type == 0 || p.sectors == 0) {
            unmounted_[i] = root + ": no partition " + std::to_string(i + 1) + " on the card";
        } else if (static_cast<uint64_t>(p.first) + p.sectors > drive_.sectors()) {
            unmounted_[i] = root + ": image too small: partition " + std::to_string(i + 1) +
                            " ends beyond the end of the image";
        } else {
            // Kept even when the mount fails: FatFs may still hold the pointer, and the destructor
            // unregisters every volume object that was made.
            volumes_[i] = std::make_unique<FatVolume>();
            FRESULT res = f_mount(volumes_[i].get(), volume_prefix(v).c_str(), 1);
            if (res != FR_OK) {
                unmounted_[i] = root + ": " + fat_reason(res);
            }
        }
    }
}

CardImage::~CardImage() {
    for (Volume v : {Volume::Backup, Volume::External}) {
        if (volumes_[index(v)]) {
            // Must come before the members are freed, while the volume object FatFs points to
            // still exists.
            f_mount(nullptr, volume_prefix(v).c_str(), 0);
        }
    }
}

// Gives 0 for a volume that is not mounted.
uint8_t CardImage::fs_type(Volume volume) const {
    return unmounted_[index(volume)].empty() ? volumes_[index(volume)]->fs_type : 0;
}

// An unmounted volume, a failed read and a volume without a label all give an empty string.
std::string CardImage::label(Volume volume) const {
    char text[FAT_LABEL_MAX + 1] = {};
    if (!unmounted_[index(volume)].empty() ||
        f_getlabel(volume_prefix(volume).c_str(), text, nullptr) != FR_OK) {
        return "";
    }
    return text;
}

void CardImage::need_mounted(const CardPath& path) const {
    const std::string& reason = unmounted_[index(path.volume)];
    if (!reason.empty()) {
        // The stored reason already begins with the volume root, so for the root itself the path
        // is not put in front again.
        throw CardError(path.text == volume_root(path.volume) ? reason : path.text + ": " + reason);
    }
}

// Sets *status only when it returns true. Only the two not-found codes count as absent; other
// failures throw, so a disk error is not taken for a missing file.
bool CardImage::exists(const CardPath& path, Status* status) const {
    // FatFs has no directory entry for a root and f_stat refuses it, so the answer is given here.
    // The upward walks in need and make_dirs end on this.
    if (path.is_root()) {
        *status = Status{true, 0};
        return true;
    }
    FatFileInfo info{};
    FRESULT res = f_stat(path.fat_path().c_str(), &info);
    if (res == FR_NO_FILE || res == FR_NO_PATH) {
        return false;
    }
    require(res, path.text);
    *status = Status{(info.fattrib & AM_DIR) != 0, info.fsize};
    return true;
}

// Throws rather than returning false when the volume is not mounted.
bool CardImage::exists(const std::string& path) const {
    CardPath p = parse_card_path(path);
    need_mounted(p);
    Status ignored{};
    return exists(p, &ignored);
}

CardImage::Status CardImage::need(const CardPath& path) const {
    Status st{};
    if (exists(path, &st)) {
        return st;
    }
    // Find the first name on the way that is missing, and what holds it.
    CardPath missing = path;
    Status holder{};
    // Climbs until a parent exists, at the latest the volume root. For /ext/a/b/c with only /ext/a
    // present, it stops with missing at /ext/a/b and holder describing /ext/a.
    while (!exists(missing.parent(), &holder)) {
        missing = missing.parent();
    }
    // The nearest thing that exists is a file, so nothing can lie below it.
    if (!holder.is_dir) {
        throw CardError(path.text + ": " + missing.parent().text + " is not a directory");
    }
    if (missing.text != path.text) {
        throw CardError(path.text + ": no such directory " + missing.text);
    }
    throw CardError(path.text + ": no such file or directory");
}

// Appends to out, each folder directly before its contents. Names are sorted within their folder,
// not as full paths, so a, a/x, a.txt come in that order although "." sorts before "/".
void CardImage::list_into(const CardPath& dir, const std::string& prefix, bool recursive,
                          std::vector<CardEntry>& out) const {
    FatDir d{};
    require(f_opendir(&d, dir.fat_path().c_str()), dir.text);
    std::vector<CardEntry> entries;
    FatFileInfo info{};
    FRESULT res;
    // An empty name marks the end of the folder; an error also ends the loop and is thrown after
    // the close.
    while ((res = f_readdir(&d, &info)) == FR_OK && info.fname[0] != '\0') {
        entries.push_back(CardEntry{info.fname, info.fsize, (info.fattrib & AM_DIR) != 0});
    }
    // The folder is closed before the recursion, so only one is open at a time however deep the
    // tree goes.
    f_closedir(&d);
    require(res, dir.text);
    std::sort(entries.begin(), entries.end(),
              [](const CardEntry& a, const CardEntry& b) { return a.path < b.path; });
    for (const CardEntry& e : entries) {
        out.push_back(CardEntry{prefix + e.path, e.directory ? 0 : e.size, e.directory});
        if (recursive && e.directory) {
            list_into(dir.child(e.path), prefix + e.path + "/", true, out);
        }
    }
}

std::vector<CardEntry> CardImage::list(const std::string& path, bool recursive) const {
    CardPath p = parse_card_path(path);
    need_mounted(p);
    Status st = need(p);
    std::vector<CardEntry> out;
    if (!st.is_dir) {
        // A path to a file lists that file alone, under its bare name.
        out.push_back(CardEntry{p.name(), st.size, false});
        return out;
    }
    list_into(p, "", recursive, out);
    return out;
}

// Copies in pieces of up to CHUNK bytes, so large files need little memory. On a failure part way,
// out keeps what it has already received.
void CardImage::read(const std::string& path, std::ostream& out) const {
    CardPath p = parse_card_path(path);
    need_mounted(p);
    if (need(p).is_dir) {
        throw CardError(p.text + ": is a directory");
    }
    OpenFile file(p, FA_READ);
    std::vector<char> buffer(CHUNK);
    for (;;) {
        uint32_t got = 0;
        require(f_read(file.get(), buffer.data(), CHUNK, &got), p.text);
        // A successful read of zero bytes is the end of the file; an empty file gets here at once.
        if (got == 0) {
            break;
        }
        out.write(buffer.data(), got);
        if (!out) {
            throw CardError(p.text + ": cannot write the output");
        }
        if (on_bytes) {
            on_bytes(got);
        }
    }
    file.finish();
}

std::vector<uint8_t> CardImage::read(const std::string& path) const {
    std::ostringstream out;
    read(path, out);
    // Calling str() on an rvalue moves the text out instead of copying it.
    std::string s = std::move(out).str();
    return std::vector<uint8_t>(s.begin(), s.end());
}

// Makes sure the new entry has a folder to go in. Only a missing parent can be created; a file in
// its place is an error either way.
void CardImage::need_parent(const CardPath& path, bool make_parents) {
    CardPath parent = path.parent();
    Status st{};
    if (exists(parent, &st)) {
        if (!st.is_dir) {
            throw CardError(path.text + ": " + parent.text + " is not a directory");
        }
    } else if (make_parents) {
        make_dirs(parent);
    } else {
        throw CardError(path.text + ": parent folder " + parent.text + " does not exist");
    }
}

// The checks come before the open, because FA_CREATE_ALWAYS empties an existing file. After that
// the old contents are gone, even if the copy fails.
void CardImage::write(const std::string& path, std::istream& in, bool make_parents) {
    CardPath p = parse_card_path(path);
    need_mounted(p);
    Status st{};
    if (exists(p, &st) && st.is_dir) {
        throw CardError(p.text + ": is a directory");
    }
    need_parent(p, make_parents);
    OpenFile file(p, FA_WRITE | FA_CREATE_ALWAYS);
    std::vector<char> buffer(CHUNK);
    FRESULT res = FR_OK;
    bool full = false;
    // The last read normally comes up short and puts the stream in a failed state, but its bytes
    // are still written before the loop ends. Empty input takes one pass with n = 0 and leaves an
    // empty file.
    while (res == FR_OK && !full && in) {
        in.read(buffer.data(), CHUNK);
        auto n = static_cast<uint32_t>(in.gcount());
        uint32_t put = 0;
        res = f_write(file.get(), buffer.data(), n, &put);
        if (on_bytes) {
            on_bytes(put);
        }
        // The layer refuses a write that finds no free cluster.
        full = res == FR_DENIED || (res == FR_OK && put < n);
    }
    // bad() means a real read error; reaching the end of the input sets only the eof and fail
    // bits.
    bool read_failed = in.bad();
    // The file has to be closed before it can be unlinked below.
    file.finish();
    if (res == FR_OK && !full && !read_failed) {
        return;
    }
    f_unlink(p.fat_path().c_str()); // no half-written file stays behind
    // Tested before res, since a full volume can come back as FR_DENIED, whose general text would
    // be less clear. Past the require below, only a failed input is left.
    if (full) {
        throw CardError(p.text + ": volume full");
    }
    require(res, p.text);
    throw CardError(p.text + ": cannot read the input");
}

void CardImage::write(const std::string& path, std::span<const uint8_t> data, bool make_parents) {
    std::istringstream in(std::string(data.begin(), data.end()));
    write(path, in, make_parents);
}

void CardImage::remove(const std::string& path, bool recursive) {
    CardPath p = parse_card_path(path);
    need_mounted(p);
    if (p.is_root()) {
        throw CardError(p.text + ": cannot remove a volume root");
    }
    if (need(p).is_dir) {
        std::vector<CardEntry> entries;
        // The whole listing is taken first, so nothing is deleted from a folder while it is being
        // read.
        list_into(p, "", false, entries);
        if (!entries.empty() && !recursive) {
            throw CardError(p.text + ": directory not empty");
        }
        // FatFs does not unlink a folder that still has entries, so the children go first. A
        // failure on the way leaves the earlier ones deleted.
        for (const CardEntry& e : entries) {
            remove(p.child(e.path).text, true);
        }
    }
    require(f_unlink(p.fat_path().c_str()), p.text);
}

// Climbs to the nearest existing ancestor, then creates the folders from the top down as the calls
// return. A folder that is already there is accepted, a file in the way is not.
void CardImage::make_dirs(const CardPath& path) {
    Status st{};
    if (exists(path, &st)) {
        if (!st.is_dir) {
            throw CardError(path.text + ": not a directory");
        }
        return;
    }
    make_dirs(path.parent());
    require(f_mkdir(path.fat_path().c_str()), path.text);
}

void CardImage::make_dir(const std::string& path, bool parents) {
    CardPath p = parse_card_path(path);
    need_mounted(p);
    // With parents set, an existing folder is fine; without it, anything already at the path is an
    // error and the parent must exist.
    if (parents) {
        make_dirs(p);
        return;
    }
    Status st{};
    if (exists(p, &st)) {
        throw CardError(p.text + ": already exists");
    }
    need_parent(p, false);
    require(f_mkdir(p.fat_path().c_str()), p.text);
}

} // namespace vcard
