// Power cuts while a file is rewritten, cut short or grown: after a cut at every sector write of the change,
// the volume reads back through our layer with the file holding its old or its new content (or nothing, for a
// rewrite), the other files intact, and the checker finds nothing worse than leaked clusters.
#include "tests/platform/fat/fat_test_support.h"
#include "tests/platform/fat/peer_tools.h"

#include <algorithm>
#include <functional>
#include <regex>
#include <sstream>

namespace {

namespace fs = std::filesystem;

constexpr uint64_t PART_START = 2048;

struct Change {
    const char* name;
    std::function<void()> apply;                // results ignored: the power may be gone
    std::vector<std::vector<uint8_t>> outcomes; // what the file may hold afterwards
};

const std::vector<uint8_t> OLD_DATA = pattern(6000, 11); // several clusters on every kind
const std::vector<uint8_t> NEW_DATA = pattern(117, 12);

std::vector<Change> changes() {
    std::vector<uint8_t> cut(OLD_DATA.begin(), OLD_DATA.begin() + 1500);
    std::vector<uint8_t> grown = OLD_DATA;
    grown.insert(grown.end(), NEW_DATA.begin(), NEW_DATA.end());
    grown.insert(grown.end(), OLD_DATA.begin(), OLD_DATA.end()); // into new clusters
    return {
        {"rewrite",
         [] {
             FatFile f;
             if (f_open(&f, "0:/Manifest", FA_WRITE | FA_CREATE_ALWAYS) == FR_OK) {
                 uint32_t done;
                 f_write(&f, NEW_DATA.data(), static_cast<uint32_t>(NEW_DATA.size()), &done);
                 f_close(&f);
             }
         },
         {OLD_DATA, {}, NEW_DATA}},
        {"truncate",
         [] {
             FatFile f;
             if (f_open(&f, "0:/Manifest", FA_WRITE) == FR_OK) {
                 f_lseek(&f, 1500);
                 f_truncate(&f);
                 f_close(&f);
             }
         },
         {OLD_DATA, cut}},
        {"append",
         [grown] {
             FatFile f;
             if (f_open(&f, "0:/Manifest", FA_WRITE | FA_OPEN_APPEND) == FR_OK) {
                 uint32_t done;
                 f_write(&f, grown.data() + OLD_DATA.size(),
                         static_cast<uint32_t>(grown.size() - OLD_DATA.size()), &done);
                 f_close(&f);
             }
         },
         {OLD_DATA, grown}},
    };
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
    }
};

TEST_P(PowerCut, AtEveryWriteOfARewriteTruncateOrAppendLeavesAtWorstLeakedClusters) {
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
            std::vector<uint8_t> now = read_file("0:/Manifest");
            EXPECT_NE(std::find(change.outcomes.begin(), change.outcomes.end(), now), change.outcomes.end())
                << now.size() << " bytes";
            EXPECT_EQ(read_file("0:/keep.bin"), pattern(3000, 13));
            ASSERT_EQ(f_mount(nullptr, "0:", 0), FR_OK);
            EXPECT_EQ(worse_than_leaks(disk->path(), disk->sectors() - PART_START, exfat),
                      std::vector<std::string>{});
        }
    }
    fs::remove(fresh);
}

INSTANTIATE_TEST_SUITE_P(Kinds, PowerCut, testing::ValuesIn(all_kinds()), kind_name);

} // namespace
