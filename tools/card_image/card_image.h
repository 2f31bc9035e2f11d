// A card image as the device sees it: an MBR with the backup volume "/bkp" on partition 1 and the
// user volume "/ext" on partition 2. Files are read and written through the system's FAT layer.
#pragma once

#include "platform/fat/fat.h"
#include "tools/card_image/card_error.h"
#include "tools/card_image/card_path.h"
#include "tools/card_image/image_drive.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <istream>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace vcard {

constexpr uint32_t BACKUP_SECTORS = 524288; // partition 1: 256 MiB
constexpr uint32_t FIRST_PARTITION = 2048;  // partitions start on 1 MiB boundaries
constexpr const char* EXTERNAL_LABEL = "Vantrel SD";

struct CardEntry {
    std::string path; // relative to the listed folder ("a/b.txt"); a listed file: its name
    uint64_t size = 0;
    bool directory = false;
};

struct PartitionEntry {
    uint8_t type = 0;
    uint32_t first = 0;
    uint32_t sectors = 0;
};

class CardImage {
  public:
    // Writes a new sparse image of size_mib MiB (an existing file is replaced): the partition table
    // and both volumes formatted as exFAT, as the device's own repartitioning does; the user
    // volume is labelled EXTERNAL_LABEL.
    static void create(const std::filesystem::path& image, uint64_t size_mib);
    static uint64_t minimum_size_mib();

    // Opens an image and mounts both volumes; a volume that does not mount fails only the
    // operations on it.
    explicit CardImage(const std::filesystem::path& image);
    ~CardImage();
    CardImage(const CardImage&) = delete;
    CardImage& operator=(const CardImage&) = delete;

    // A folder's entries by name (recursive: every descendant, each folder before its contents);
    // a file: that file alone.
    std::vector<CardEntry> list(const std::string& path, bool recursive) const;
    // A file or folder of that name (a volume root always exists).
    bool exists(const std::string& path) const;
    void read(const std::string& path, std::ostream& out) const;
    std::vector<uint8_t> read(const std::string& path) const;
    // Creates or replaces a file. The parent folder must exist unless make_parents is set.
    void write(const std::string& path, std::istream& in, bool make_parents);
    void write(const std::string& path, std::span<const uint8_t> data, bool make_parents);
    // A file or an empty folder; recursive removes a folder with everything in it.
    void remove(const std::string& path, bool recursive);
    // parents: create missing parents too, and accept a folder that exists.
    void make_dir(const std::string& path, bool parents);

    // Every problem our layer finds, one line each: volumes that do not mount, files or folders
    // that cannot be read to their end, free space that cannot be counted, a backup partition the
    // device would refuse. Empty when the card is sound.
    std::vector<std::string> check() const;

    std::array<PartitionEntry, 2> partitions() const { return partitions_; }
    // FS_FAT12..FS_EXFAT, 0 when the volume did not mount.
    uint8_t fs_type(Volume volume) const;
    std::string label(Volume volume) const;

    // Called with the bytes each step of a file's read or write moved, for a progress line.
    std::function<void(uint64_t bytes)> on_bytes;

  private:
    struct Status {
        bool is_dir;
        uint64_t size;
    };
    bool exists(const CardPath& path, Status* status) const;
    Status need(const CardPath& path) const; // throws "no such file or directory"
    void need_mounted(const CardPath& path) const;
    void need_parent(const CardPath& path, bool make_parents);
    void list_into(const CardPath& dir, const std::string& prefix, bool recursive,
                   std::vector<CardEntry>& out) const;
    void make_dirs(const CardPath& path);
    void check_tree(const CardPath& dir, std::vector<std::string>& problems) const;

    ImageDrive drive_;
    std::array<PartitionEntry, 2> partitions_;
    std::array<std::unique_ptr<FatVolume>, 2> volumes_;
    std::array<std::string, 2> unmounted_; // why a volume did not mount; empty when it did
};

// The reason a FAT layer result gives, as a message fragment ("no such file or directory").
std::string fat_reason(FRESULT result);

} // namespace vcard
