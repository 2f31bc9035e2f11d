// Power cuts while files are rewritten, cut short, grown, created, deleted or renamed: after a cut at every
// sector write of the change, the volume reads back through our layer with each file the change touches in
// one of the states it may leave, the other files intact, and the checker finds nothing worse than leaked
// clusters.
#include "tests/platform/fat/fat_test_support.h"
#include "tests/platform/fat/peer_tools.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>

namespace {

namespace fs = std::filesystem;

constexpr uint64_t PART_START = 2048;

using Content = std::optional<std::vector<uint8_t>>; // none: no such file

struct Change {
    const char* name;
    std::function<void()> apply;                // results ignored: the power may be gone
    std::vector<const char*> paths;             // the files the change touches
    std::vector<std::vector<Content>> outcomes; // what they may hold afterwards, one state per row
};

const std::vector<uint8_t> OLD_DATA = pattern(6000, 11); // several clusters on every kind
const std::vector<uint8_t> NEW_DATA = pattern(117, 12);
const std::vector<uint8_t> EMPTY;
const Content NONE;

void write_ignoring_results(const char* path, const std::vector<uint8_t>& data, uint8_t mode) {
    FatFile f;
    if (f_open(&f, path, mode) == FR_OK) {
        uint32_t done;
        f_write(&f, data.data(), static_cast<uint32_t>(data.size()), &done);
        f_close(&f);
    }
}

std::vector<Change> changes() {
    std::vector<uint8_t> cut(OLD_DATA.begin(), OLD_DATA.begin() + 1500);
    std::vector<uint8_t> grown = OLD_DATA;
    grown.insert(grown.end(), NEW_DATA.begin(), NEW_DATA.end());
    grown.insert(grown.end(), OLD_DATA.begin(), OLD_DATA.end()); // into new clusters
    std::vector<uint8_t> appended(grown.begin() + static_cast<std::ptrdiff_t>(OLD_DATA.size()), grown.end());
    return {
        {"rewrite",
         [] { write_ignoring_results("0:/Manifest", NEW_DATA, FA_WRITE | FA_CREATE_ALWAYS); },
         {"0:/Manifest"},
         {{OLD_DATA}, {EMPTY}, {NEW_DATA}}},
        {"truncate",
         [] {
             FatFile f;
             if (f_open(&f, "0:/Manifest", FA_WRITE) == FR_OK) {
                 f_lseek(&f, 1500);
                 f_truncate(&f);
                 f_close(&f);
             }
         },
         {"0:/Manifest"},
         {{OLD_DATA}, {cut}}},
        {"append",
         [appended] { write_ignoring_results("0:/Manifest", appended, FA_WRITE | FA_OPEN_APPEND); },
         {"0:/Manifest"},
         {{OLD_DATA}, {grown}}},
        // A settings file written back through a scratch copy; on exFAT the first new entry set is the one
        // that would straddle the end of the root's first sector.
        {"scratch write-back",
         [] {
             write_ignoring_results("0:/.update_session.json.new", NEW_DATA, FA_WRITE | FA_CREATE_ALWAYS);
             write_ignoring_results("0:/.update_session.json", NEW_DATA, FA_WRITE | FA_CREATE_ALWAYS);
             f_unlink("0:/.update_session.json.new");
         },
         {"0:/.update_session.json.new", "0:/.update_session.json"},
         {{NONE, NONE},
          {EMPTY, NONE},
          {NEW_DATA, NONE},
          {NEW_DATA, EMPTY},
          {NEW_DATA, NEW_DATA},
          {NONE, NEW_DATA}}},
        {"delete", [] { f_unlink("0:/Manifest"); }, {"0:/Manifest"}, {{OLD_DATA}, {NONE}}},
        {"rename in place",
         [] { f_rename("0:/Manifest", "0:/Manifest.old"); },
         {"0:/Manifest", "0:/Manifest.old"},
         {{OLD_DATA, NONE}, {NONE, OLD_DATA}}},
        // On exFAT the longer name's set cannot take the old one's place in its sector: the old set goes
        // first, so a cut between the two writes leaks the file rather than giving two files one chain.
        {"rename elsewhere",
         [] { f_rename("0:/Manifest", "0:/Manifest.previous"); },
         {"0:/Manifest", "0:/Manifest.previous"},
         {{OLD_DATA, NONE}, {NONE, OLD_DATA}, {NONE, NONE}}},
    };
}

Content content_of(const char* path) {
    FatFileInfo info;
    if (f_stat(path, &info) == FR_NO_FILE)
        return NONE;
    return read_file(path);
}

std::string describe(const std::vector<Content>& state) {
    std::string text;
    for (const Content& c : state)
        text += c ? std::to_string(c->size()) + " bytes; " : "none; ";
    return text;
}

// The checker's findings other than leaked clusters and the free count that goes with them.
std::vector<std::string> worse_than_leaks(const fs::path& image, uint32_t part_sectors, bool exfat) {
    fs::path part = image.parent_path() / "part.img";
    extract_sectors(image, PART_START, part_sectors, part);
    std::string fsck = peer_tool(exfat ? "fsck.exfat" : "fsck.fat");
    if (fsck.empty())
        return {"no checker"};
    ToolRun r = run_tool(fsck + " -n " + shell_quoted(part));
    fs::remove(part);
    if (r.code == 0)
        return {};
    // A file whose chain is longer than its size has its tail reclaimed: leaked, like unreferenced clusters.
    const std::regex harmless(
        "^(fsck\\.|exfatprogs|Leaving|/|\\s*$|\\s+Auto-correcting|"
        "Reclaimed \\d+ unused clusters?|Free cluster summary wrong|"
        "FATs differ but appear to be intact|\\s+Using first FAT|"
        "\\s+File size is \\d+ bytes, cluster chain length is > |\\s+Truncating file to |"
        "ERROR: .*: more clusters are allocated)");
    std::vector<std::string> findings;
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);)
        if (!std::regex_search(line, harmless))
            findings.push_back(line);
    if (!findings.empty())
        findings.push_back(r.output); // the whole report, to read the findings in place
    return findings;
}

class PowerCut : public FormattedVolume {
  protected:
    void prepare() {
        write_file("0:/Manifest", OLD_DATA);
        write_file("0:/keep.bin", pattern(3000, 13));
        // With the volume's own entries and the two above, leaves two free entries at the end of the
        // exFAT root's first sector.
        write_file("0:/a-name-that-takes-three-name-entries.txt", pattern(10, 14));
    }
};

TEST_P(PowerCut, AtEveryWriteOfAChangeLeavesTheOldOrNewStateAndAtWorstLeakedClusters) {
    const bool exfat = GetParam().fs_type == FS_EXFAT;
    const fs::path fresh = disk->path().parent_path() / "fresh.img";
    prepare();
    ASSERT_EQ(f_mount(nullptr, "0:", 0), FR_OK);
    fs::copy_file(disk->path(), fresh, fs::copy_options::overwrite_existing);
    for (const Change& change : changes()) {
        SCOPED_TRACE(change.name);
        // How many sectors the change writes without a cut.
        fs::copy_file(fresh, disk->path(), fs::copy_options::overwrite_existing);
        remount();
        uint64_t before = disk->sectors_written();
        change.apply();
        ASSERT_EQ(f_mount(nullptr, "0:", 0), FR_OK);
        uint64_t writes = disk->sectors_written() - before;
        ASSERT_GT(writes, 0u);
        for (uint64_t cut = 0; cut < writes; cut++) {
            SCOPED_TRACE("cut after " + std::to_string(cut) + " of " + std::to_string(writes) + " writes");
            fs::copy_file(fresh, disk->path(), fs::copy_options::overwrite_existing);
            remount();
            disk->cut_power_after(cut);
            change.apply();
            disk->cut_power_after(std::nullopt);
            remount();
            std::vector<Content> now;
            for (const char* path : change.paths)
                now.push_back(content_of(path));
            EXPECT_NE(std::find(change.outcomes.begin(), change.outcomes.end(), now), change.outcomes.end())
                << describe(now);
            EXPECT_EQ(read_file("0:/keep.bin"), pattern(3000, 13));
            ASSERT_EQ(f_mount(nullptr, "0:", 0), FR_OK);
            EXPECT_EQ(worse_than_leaks(disk->path(), disk->sectors() - PART_START, exfat),
                      std::vector<std::string>{});
        }
    }
    fs::remove(fresh);
}

INSTANTIATE_TEST_SUITE_P(Kinds, PowerCut, testing::ValuesIn(all_kinds()), kind_name);

// Byte offset in the image of the exFAT root directory's first sector.
uint64_t exfat_root_offset(const fs::path& image) {
    std::ifstream in(image, std::ios::binary);
    std::array<uint8_t, 512> boot{};
    in.seekg(static_cast<std::streamoff>(PART_START * 512));
    in.read(reinterpret_cast<char*>(boot.data()), boot.size());
    auto u32 = [&](size_t at) {
        return boot[at] | boot[at + 1] << 8 | boot[at + 2] << 16 | uint32_t{boot[at + 3]} << 24;
    };
    uint64_t heap = u32(88);
    uint64_t root = u32(96);
    uint64_t cluster_sectors = uint64_t{1} << boot[109];
    return (PART_START + heap + (root - 2) * cluster_sectors) * 512;
}

using HalfWrittenSet = PowerCut;

// A card that an earlier layout left with a file entry and its stream entry at the end of a sector and the
// names the power never wrote: the next file created must neither become part of that set nor be hidden by
// it.
TEST_P(HalfWrittenSet, NeitherTakesNorHidesTheNextFile) {
    prepare();
    write_file("0:/.update_session.json", NEW_DATA); // four entries: they start the root's second sector
    ASSERT_EQ(f_mount(nullptr, "0:", 0), FR_OK);
    {
        std::fstream image(disk->path(), std::ios::binary | std::ios::in | std::ios::out);
        uint64_t second = exfat_root_offset(disk->path()) + 512;
        std::array<char, 4 * 32> set{};
        image.seekg(static_cast<std::streamoff>(second));
        image.read(set.data(), set.size());
        ASSERT_EQ(static_cast<uint8_t>(set[0]), 0x85);
        image.seekp(static_cast<std::streamoff>(second - 2 * 32));
        image.write(set.data(), 2 * 32);
        std::array<char, 4 * 32> unused{};
        image.seekp(static_cast<std::streamoff>(second));
        image.write(unused.data(), unused.size());
    }
    remount();
    write_file("0:/next.txt", OLD_DATA);
    EXPECT_EQ(read_file("0:/next.txt"), OLD_DATA);
    std::vector<std::string> names = list_dir("0:/");
    EXPECT_NE(std::find(names.begin(), names.end(), "next.txt"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), ".update_session.json"), names.end());
    ASSERT_EQ(f_mount(nullptr, "0:", 0), FR_OK);
    EXPECT_EQ(worse_than_leaks(disk->path(), disk->sectors() - PART_START, true), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Exfat, HalfWrittenSet, testing::Values(KIND_EXFAT), kind_name);

} // namespace
