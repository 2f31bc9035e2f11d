// Shared pieces of the FAT layer tests: volume kinds, a formatted-volume fixture and small
// file helpers that turn results into test failures.
#pragma once

#include "platform/fat/fat.h"
#include "tests/platform/fat/image_disk.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

inline void PrintTo(FRESULT r, std::ostream* os) {
    *os << "FRESULT " << static_cast<int>(r);
}

// One kind of volume: how to format it and what the layer must then report.
struct VolumeKind {
    const char* name;
    uint64_t disk_bytes; // the drive holds one partition of all but the first MiB
    FatMkfsParams params;
    uint8_t fs_type;
};

inline void PrintTo(const VolumeKind& k, std::ostream* os) {
    *os << k.name;
}

// FAT12 (2 KiB clusters on 4 MiB), FAT16 (2 KiB on 16 MiB), FAT32 (512 B on 33 MiB), exFAT.
extern const VolumeKind KIND_FAT12;
extern const VolumeKind KIND_FAT16;
extern const VolumeKind KIND_FAT32;
extern const VolumeKind KIND_EXFAT;
std::vector<VolumeKind> all_kinds();
std::string kind_name(const testing::TestParamInfo<VolumeKind>& info);

// A fresh temporary folder per test.
std::filesystem::path test_dir();

// Writes an MBR with the partition sizes (0 ends the list) on the registered disk.
void partition(std::vector<uint32_t> sizes);
void format(const char* volume, const FatMkfsParams& params);

std::vector<uint8_t> pattern(size_t n, uint32_t seed);
void write_file(const char* path, const std::vector<uint8_t>& data,
                uint8_t mode = FA_WRITE | FA_CREATE_ALWAYS);
std::vector<uint8_t> read_file(const char* path);
std::vector<std::string> list_dir(const char* path); // names in directory order, directories end in '/'

// An image with one partition formatted as the kind, mounted as volume "0:".
class FormattedVolume : public testing::TestWithParam<VolumeKind> {
  protected:
    void SetUp() override;
    void TearDown() override;
    void remount();

    std::unique_ptr<ImageDisk> disk;
    FatVolume volume{};
};
