// The FAT layer against independent implementations: volumes made by mkfs.fat, mkfs.exfat and
// mtools are read and changed by us; volumes we make and fill pass fsck.fat / fsck.exfat and
// read back with mtools (FAT) and the Sleuth Kit (exFAT).
#include "tests/platform/fat/fat_test_support.h"
#include "tests/platform/fat/peer_tools.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <zlib.h>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// First sector of the partition in the images, the same number as in the sfdisk scripts. Times 512
// it gives byte 1048576, so tools that take sectors and tools that take bytes need different forms
// of it.
constexpr uint64_t PART_START = 2048;

using Contents = std::map<std::string, std::vector<uint8_t>>; // path (no leading slash) -> data

void save(const fs::path& p, const std::vector<uint8_t>& data) {
    // The stream closes when the function returns, so the data is in the file before another
    // program opens it. Truncating matters because callers reuse the same path with shorter data.
    std::ofstream o(p, std::ios::binary | std::ios::trunc);
    o.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// Fills a mounted volume "0:" through our layer, exercising what changes directory structure,
// and answers what it must then hold.
Contents populate() {
    // The map is kept in step with each change made to the volume and becomes the expectation for
    // our own reading and for the other tools. The volume should be empty at the start, as what
    // was there before is not in the map.
    Contents c;
    // Writes a file and records it under the same path. The data is moved into the map after the
    // write has used it.
    auto put = [&](const std::string& path, std::vector<uint8_t> data) {
        write_file(("0:/" + path).c_str(), data);
        c[path] = std::move(data);
    };
    EXPECT_EQ(f_mkdir("0:/Dir.With.Long.Name"), FR_OK);
    put("Dir.With.Long.Name/Some Long File.bin", pattern(100000, 1));
    put("README.TXT", pattern(700, 2));
    put("lower.txt", pattern(10, 3));
    EXPECT_EQ(f_mkdir("0:/many"), FR_OK);
    // Sizes grow from 0 to 11700 bytes, and the seed differs per file, so mixed-up files are
    // noticed.
    for (int i = 0; i < 40; i++) {
        put("many/a file with a rather long name " + std::to_string(i) + ".dat", pattern(i * 300, 10 + i));
    }
    // Removes 0, 3, up to 39, which is 14 of the 40, and leaves holes in the directory that later
    // entries may take. File 1 survives and is the one moved below.
    for (int i = 0; i < 40; i += 3) {
        std::string p = "many/a file with a rather long name " + std::to_string(i) + ".dat";
        EXPECT_EQ(f_unlink(("0:/" + p).c_str()), FR_OK);
        c.erase(p);
    }
    EXPECT_EQ(f_rename("0:/many/a file with a rather long name 1.dat", "0:/Dir.With.Long.Name/moved.dat"),
              FR_OK);
    // Copied before the old key is erased. The references stay valid although the new key is
    // inserted, since a std::map does not move its elements.
    c["Dir.With.Long.Name/moved.dat"] = c["many/a file with a rather long name 1.dat"];
    c.erase("many/a file with a rather long name 1.dat");
    EXPECT_EQ(f_mkdir("0:/many/sub"), FR_OK);
    put("many/sub/inner.txt", pattern(50, 4));
    EXPECT_EQ(f_rename("0:/many/sub", "0:/Dir.With.Long.Name/sub moved"), FR_OK);
    // Renaming the directory moves its file along, so the path of the file changes in the map
    // although the file itself was not touched.
    c["Dir.With.Long.Name/sub moved/inner.txt"] = c["many/sub/inner.txt"];
    c.erase("many/sub/inner.txt");
    // Truncated and seek-extended files.
    put("cut.bin", pattern(20000, 5));
    FatFile f;
    EXPECT_EQ(f_open(&f, "0:/cut.bin", FA_WRITE | FA_READ), FR_OK);
    EXPECT_EQ(f_lseek(&f, 3000), FR_OK);
    EXPECT_EQ(f_truncate(&f), FR_OK);
    // The file is 3000 bytes long here, so this seek extends it by 6000 bytes, over an area that
    // held pattern data before the truncate.
    EXPECT_EQ(f_lseek(&f, 9000), FR_OK);
    uint32_t bw;
    EXPECT_EQ(f_write(&f, "end", 3, &bw), FR_OK);
    EXPECT_EQ(f_close(&f), FR_OK);
    std::vector<uint8_t>& cut = c["cut.bin"];
    // Cutting to 3000 first is what makes the next resize fill with zeros. Going straight to 9000
    // would keep the old bytes, and the map would not notice stale data showing through. With
    // "end" the file has 9003 bytes.
    cut.resize(3000);
    cut.resize(9000, 0);
    cut.insert(cut.end(), {'e', 'n', 'd'});
    EXPECT_EQ(f_setlabel("0:Vantrel SD"), FR_OK);
    return c;
}

// Every file and directory the layer lists, recursively, with the data of the files.
void walk(const std::string& dir, Contents& files, std::set<std::string>& dirs) {
    // dir is empty for the root or ends with a slash, so names can be appended directly. list_dir
    // marks directories with a trailing slash, which keeps this true on the way down.
    for (const std::string& name : list_dir(("0:/" + dir).c_str())) {
        if (name.back() == '/') {
            std::string sub = dir + name;
            // Stored without the slash, so that the set can be compared with the one parents()
            // builds.
            dirs.insert(sub.substr(0, sub.size() - 1));
            walk(sub, files, dirs);
        } else {
            files[dir + name] = read_file(("0:/" + dir + name).c_str());
        }
    }
}

// Derives the directories that must exist from the file paths: "many/sub/inner.txt" gives "many"
// and "many/sub". An empty directory has no path to appear in, so the callers have to keep a file
// in each directory they expect.
std::set<std::string> parents(const Contents& c) {
    std::set<std::string> dirs;
    for (const auto& [path, data] : c) {
        for (size_t at = path.find('/'); at != std::string::npos; at = path.find('/', at + 1)) {
            dirs.insert(path.substr(0, at));
        }
    }
    return dirs;
}

// The volume must be unmounted before this runs, as the checker reads the image file and not what
// a mounted volume may still hold in memory.
void expect_fsck_clean(const fs::path& image, uint32_t part_sectors, bool exfat) {
    fs::path part = image.parent_path() / "part.img";
    // The checker gets the partition as a file of its own, starting with the boot sector and
    // without the partition table before it.
    extract_sectors(image, PART_START, part_sectors, part);
    std::string fsck = peer_tool(exfat ? "fsck.exfat" : "fsck.fat");
    ASSERT_FALSE(fsck.empty());
    // With -n the checker changes nothing, so it cannot repair a problem and the image stays as we
    // left it for the tools that follow.
    ToolRun r = run_tool(fsck + (exfat ? " -n " : " -n -v ") + shell_quoted(part));
    EXPECT_EQ(r.code, 0) << r.output;
    // The exit code alone is not enough, since a checker can print a warning and still return 0.
    EXPECT_EQ(r.output.find("Warning"), std::string::npos) << r.output;
}

// mtools takes the start of the volume as "image@@offset" in bytes, here "@@1048576". The suffix
// is part of the argument and is quoted together with the path.
std::string mtools_image(const fs::path& image) {
    return shell_quoted(image.string() + "@@" + std::to_string(PART_START * 512));
}

// What mtools sees: every path with its data.
void expect_mtools_reads(const fs::path& image, const Contents& expected, const char* label) {
    // Turns off the sanity checks mtools makes on the boot sector before it agrees to read a
    // volume.
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    std::string mdir = peer_tool("mdir"), mcopy = peer_tool("mcopy");
    ASSERT_FALSE(mdir.empty() || mcopy.empty());
    // The options ask for a recursive listing in bare form, with one full path per line starting
    // with "::/".
    ToolRun r = run_tool(mdir + " -i " + mtools_image(image) + " -/ -b ::/");
    ASSERT_EQ(r.code, 0) << r.output;
    std::set<std::string> listed, wanted;
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);) {
        // rfind with position 0 tests whether the line starts with the prefix; other lines are
        // passed over. Dropping three characters leaves a path in the form of the map's keys.
        if (line.rfind("::/", 0) == 0) {
            listed.insert(line.substr(3));
        }
    }
    for (const auto& [path, data] : expected) {
        wanted.insert(path);
    }
    for (const std::string& d : parents(expected)) {
        // mdir ends directories with a slash, so the wanted names get one too. Both sides are
        // sets, so the order of the listing does not matter.
        wanted.insert(d + "/");
    }
    EXPECT_EQ(listed, wanted);
    fs::path out = image.parent_path() / "out.bin";
    for (const auto& [path, data] : expected) {
        // Without this, the file left by the previous round could be compared in place of a copy
        // that was not made.
        fs::remove(out);
        r = run_tool(mcopy + " -n -i " + mtools_image(image) + " " + shell_quoted("::/" + path) + " " +
                     shell_quoted(out));
        ASSERT_EQ(r.code, 0) << path << ": " << r.output;
        EXPECT_EQ(file_bytes(out), data) << path;
    }
    r = run_tool(mdir + " -i " + mtools_image(image) + " ::/");
    EXPECT_NE(r.output.find(std::string("Volume in drive : is ") + label), std::string::npos) << r.output;
}

// The Sleuth Kit prints names in UTF-8; our names are Latin-1.
std::string latin1_from_utf8(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); i++) {
        uint8_t c = static_cast<uint8_t>(s[i]);
        // UTF-8 writes the characters from 0x80 to 0xFF as two bytes, the first of which is 0xC2
        // or 0xC3. Other bytes are copied as they are, and so is such a first byte at the very end
        // of the text.
        if ((c == 0xC2 || c == 0xC3) && i + 1 < s.size()) {
            // The low two bits of the first byte become the top two of the result, and the second
            // byte gives the other six: 0xC3 0xA9 is (3 << 6) | 0x29 = 0xE9. The index moves on
            // here so that the second byte is not read again.
            out += static_cast<char>(((c & 0x03) << 6) | (static_cast<uint8_t>(s[++i]) & 0x3F));
        } else {
            out += s[i];
        }
    }
    return out;
}

// What the Sleuth Kit sees on an exFAT volume: every path with its data.
void expect_sleuthkit_reads(const fs::path& image, const Contents& expected) {
    std::string fls = peer_tool("fls"), icat = peer_tool("icat");
    ASSERT_FALSE(fls.empty() || icat.empty());
    // Here the offset is in sectors, unlike the byte offset for mtools. The options ask for all
    // levels with full paths.
    ToolRun r = run_tool(fls + " -o " + std::to_string(PART_START) + " -r -p " + shell_quoted(image));
    ASSERT_EQ(r.code, 0) << r.output;
    // From path to the number by which icat finds the file, as icat takes no path.
    std::map<std::string, std::string> inodes;
    std::set<std::string> dirs;
    std::vector<std::string> deleted_dirs; // fls still lists what they held
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);) {
        size_t tab = line.find('\t');
        // A removed or moved directory leaves an entry the tool still shows with a star. Its path
        // is remembered with a slash, so that "many/sub" does not also match "many/sub2". This
        // works in one pass because fls prints a directory before what it holds.
        if (tab != std::string::npos && line.rfind("d/d * ", 0) == 0) {
            deleted_dirs.push_back(line.substr(tab + 1) + "/");
        }
        if (tab != std::string::npos &&
            std::any_of(deleted_dirs.begin(), deleted_dirs.end(),
                        [&](const std::string& d) { return line.compare(tab + 1, d.size(), d) == 0; })) {
            continue;
        }
        // Skip deleted entries ("r/r * 12:"), the label and the tool's own metadata files.
        if (tab == std::string::npos || line.find('$') != std::string::npos ||
            line.find(" * ") != std::string::npos || line.find("(Volume Label Entry)") != std::string::npos) {
            continue;
        }
        // A line reaching this point has a tab and looks like "r/r 12:", a tab, then the path. The
        // kind is the first three characters, and the number runs from position 4 to the first
        // colon, here "12".
        std::string kind = line.substr(0, 3);
        std::string inode = line.substr(4, line.find(':') - 4);
        std::string path = latin1_from_utf8(line.substr(tab + 1));
        if (kind == "r/r") {
            inodes[path] = inode;
        } else if (kind == "d/d") {
            dirs.insert(path);
        }
    }
    std::set<std::string> files, wanted;
    for (const auto& [path, inode] : inodes) {
        files.insert(path);
    }
    for (const auto& [path, data] : expected) {
        wanted.insert(path);
    }
    // A failure prints the whole listing, since a name missing here may well stand in a line that
    // was skipped.
    EXPECT_EQ(files, wanted) << r.output;
    EXPECT_EQ(dirs, parents(expected)) << r.output;
    fs::path out = image.parent_path() / "out.bin";
    for (const auto& [path, data] : expected) {
        // A missing path has already failed the comparison above. Going on would insert an empty
        // number into the map and run icat without one.
        if (!inodes.count(path)) {
            continue;
        }
        // icat prints the data to its standard output, so the shell sends it to a file, where
        // binary data can be compared whole.
        r = run_tool(icat + " -o " + std::to_string(PART_START) + " " + shell_quoted(image) + " " +
                     inodes[path] + " > " + shell_quoted(out));
        ASSERT_EQ(r.code, 0) << path << ": " << r.output;
        EXPECT_EQ(file_bytes(out), data) << path;
    }
}

// Volumes we format and fill.
class OurVolumes : public FormattedVolume {};

TEST_P(OurVolumes, PassTheCheckerAndReadBackWithAnotherImplementation) {
    Contents expected = populate();
    const bool exfat = GetParam().fs_type == FS_EXFAT;
    // What we read back ourselves after a remount.
    remount();
    // Our own reading comes first: if it fails as well, the fault is not just a difference in how
    // the other tool understands the volume.
    Contents files;
    std::set<std::string> dirs;
    walk("", files, dirs);
    EXPECT_EQ(files, expected);
    EXPECT_EQ(dirs, parents(expected));
    // Taken while the disk is at hand; the partition is expected to run from PART_START to the end
    // of the image.
    uint32_t part_sectors = disk->sectors() - PART_START;
    // Unmounting comes before the other tools open the image, so that they and our layer do not
    // work on it together.
    f_mount(nullptr, "0:", 0);
    expect_fsck_clean(disk->path(), part_sectors, exfat);
    if (exfat) {
        expect_sleuthkit_reads(disk->path(), expected);
    } else {
        // The label was set as "Vantrel SD", and FAT keeps it in capitals.
        expect_mtools_reads(disk->path(), expected, "VANTREL SD");
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, OurVolumes, testing::ValuesIn(all_kinds()), kind_name);

// Volumes made by mkfs.fat and filled by mtools.
struct PeerFatCase {
    const char* name;
    // mkfs.fat takes the size in units of 1 KiB, so it can be passed on unchanged, while the
    // checker's sector count is twice this number.
    uint32_t part_kib;
    const char* mkfs_options;
    uint8_t fs_type;
};

// GoogleTest finds this function by argument type and prints the name of a failing case instead of
// the raw bytes of the struct.
void PrintTo(const PeerFatCase& c, std::ostream* os) {
    *os << c.name;
}

class PeerFatVolumes : public testing::TestWithParam<PeerFatCase> {};

TEST_P(PeerFatVolumes, AreReadAndChangedByUsAndStayClean) {
    const PeerFatCase& c = GetParam();
    fs::path dir = test_dir();
    fs::path image = dir / "disk.img";
    std::string sfdisk = peer_tool("sfdisk"), mkfs = peer_tool("mkfs.fat"), mmd = peer_tool("mmd"),
                mcopy = peer_tool("mcopy");
    ASSERT_FALSE(sfdisk.empty() || mkfs.empty() || mmd.empty() || mcopy.empty());
    { std::ofstream(image, std::ios::binary); }
    // resize_file needs an existing file, which the line above creates empty. The 4096 KiB case
    // gives 1048576 + 4194304 = 5242880 bytes.
    fs::resize_file(image, (PART_START * 512) + uint64_t{c.part_kib} * 1024);
    ToolRun r =
        run_tool("printf 'label: dos\\nstart=2048, type=c\\n' | " + sfdisk + " -q " + shell_quoted(image));
    ASSERT_EQ(r.code, 0) << r.output;
    // The offset is in sectors and the size in KiB. The size is stated because the partition table
    // lies before the volume in the same file.
    r = run_tool(mkfs + " " + c.mkfs_options + " -n PEERVOL --offset 2048 " + shell_quoted(image) + " " +
                 std::to_string(c.part_kib));
    ASSERT_EQ(r.code, 0) << r.output;
    setenv("MTOOLS_SKIP_CHECK", "1", 1);
    Contents expected = {{"lower.txt", pattern(10, 1)},
                         {"Dir.With.Long.Name/Some Long File.bin", pattern(70000, 2)},
                         {"Dir.With.Long.Name/UPPER.TXT", pattern(5, 3)}};
    // mcopy does not create directories, so this one has to exist before the loop copies files
    // into it.
    ASSERT_EQ(run_tool(mmd + " -i " + mtools_image(image) + " ::/Dir.With.Long.Name").code, 0);
    for (const auto& [path, data] : expected) {
        save(dir / "src.bin", data);
        r = run_tool(mcopy + " -i " + mtools_image(image) + " " + shell_quoted(dir / "src.bin") + " " +
                     shell_quoted("::/" + path));
        ASSERT_EQ(r.code, 0) << r.output;
    }
    {
        // The inner block ends the life of the disk and the volume before the checker and mtools
        // open the image.
        ImageDisk disk(image);
        FatVolume volume{};
        // The last argument mounts at once, so a volume that is not understood fails here and not
        // at the first file access.
        ASSERT_EQ(f_mount(&volume, "0:", 1), FR_OK);
        EXPECT_EQ(volume.fs_type, c.fs_type);
        char label[FAT_LABEL_MAX + 1];
        ASSERT_EQ(f_getlabel("0:", label, nullptr), FR_OK);
        EXPECT_STREQ(label, "PEERVOL");
        Contents files;
        std::set<std::string> dirs;
        walk("", files, dirs);
        EXPECT_EQ(files, expected); // "lower.txt" is a short name with the lower-case flags
        FatFileInfo info;
        ASSERT_EQ(f_stat("0:/Dir.With.Long.Name/Some Long File.bin", &info), FR_OK);
        EXPECT_EQ(info.fsize, 70000u);
        // Our changes on their volume.
        ASSERT_EQ(f_unlink("0:/LOWER.TXT"), FR_OK);
        expected.erase("lower.txt");
        // From here the map follows our changes, so the last check covers files made by both sides
        // on one volume.
        write_file("0:/Dir.With.Long.Name/ours with a long name.bin", pattern(33333, 4));
        expected["Dir.With.Long.Name/ours with a long name.bin"] = pattern(33333, 4);
        ASSERT_EQ(f_mkdir("0:/new dir"), FR_OK);
        write_file("0:/new dir/x", pattern(1, 5));
        expected["new dir/x"] = pattern(1, 5);
        ASSERT_EQ(f_setlabel("0:Vantrel SD"), FR_OK);
        f_mount(nullptr, "0:", 0);
    }
    // Two sectors per KiB: 4096 KiB are 8192 sectors.
    expect_fsck_clean(image, c.part_kib * 2, false);
    expect_mtools_reads(image, expected, "VANTREL SD");
}

// The type of a FAT volume follows from its cluster count, and FAT32 starts at 65525 clusters.
// 33792 KiB in one-sector clusters are 67584 sectors, which still leaves enough after two FATs of
// roughly 520 sectors.
INSTANTIATE_TEST_SUITE_P(Mkfs, PeerFatVolumes,
                         testing::Values(PeerFatCase{"fat12", 4096, "-F 12", FS_FAT12},
                                         PeerFatCase{"fat16", 16384, "-F 16", FS_FAT16},
                                         PeerFatCase{"fat32", 33792, "-F 32 -s 1", FS_FAT32}),
                         [](const testing::TestParamInfo<PeerFatCase>& info) { return info.param.name; });

TEST(PeerFatTrap, AFat32LayoutWithTooFewClustersForFat32IsNoFilesystem) {
    // mkfs.fat -F 32 with 4 KiB clusters on 256 MiB writes a FAT32 layout holding 65404 clusters:
    // by the cluster count that is FAT16, which has no fixed root directory there.
    fs::path image = test_dir() / "disk.img";
    std::string sfdisk = peer_tool("sfdisk"), mkfs = peer_tool("mkfs.fat");
    ASSERT_FALSE(sfdisk.empty() || mkfs.empty());
    { std::ofstream(image, std::ios::binary); }
    // 256 MiB for the partition, the same as the 262144 KiB given to mkfs.fat below.
    fs::resize_file(image, (PART_START * 512) + (256ull << 20));
    ASSERT_EQ(
        run_tool("printf 'label: dos\\nstart=2048, type=c\\n' | " + sfdisk + " -q " + shell_quoted(image))
            .code,
        0);
    ToolRun r = run_tool(mkfs + " -F 32 -s 8 --offset 2048 " + shell_quoted(image) + " 262144");
    ASSERT_EQ(r.code, 0) << r.output;
    ImageDisk disk(image);
    FatVolume volume{};
    // 65404 is below the 65525 clusters at which FAT32 starts, so the layout and the count
    // contradict each other. The mount must refuse and not read the root directory from a wrong
    // place.
    EXPECT_EQ(f_mount(&volume, "0:", 1), FR_NO_FILESYSTEM);
    // The volume is a local variable, so the drive is released before it goes out of scope,
    // although the mount failed.
    f_mount(nullptr, "0:", 0);
}

TEST(PeerExfat, AVolumeMadeByMkfsExfatIsReadAndChangedByUsAndStaysClean) {
    fs::path dir = test_dir();
    fs::path image = dir / "disk.img";
    fs::path part = dir / "p1.img";
    const uint64_t part_sectors = 16384; // 8 MiB
    std::string sfdisk = peer_tool("sfdisk"), mkfs = peer_tool("mkfs.exfat");
    ASSERT_FALSE(sfdisk.empty() || mkfs.empty());
    { std::ofstream(image, std::ios::binary); }
    fs::resize_file(image, (PART_START + part_sectors) * 512);
    { std::ofstream(part, std::ios::binary); }
    fs::resize_file(part, part_sectors * 512);
    ASSERT_EQ(
        run_tool("printf 'label: dos\\nstart=2048, type=7\\n' | " + sfdisk + " -q " + shell_quoted(image))
            .code,
        0);
    ToolRun r = run_tool(mkfs + " -L EXVOL " + shell_quoted(part));
    ASSERT_EQ(r.code, 0) << r.output;
    // Comes after sfdisk and mkfs.exfat: the finished volume is copied to sector 2048, behind the
    // partition table already in the image.
    insert_sectors(part, image, PART_START); // mkfs.exfat has no offset option
    Contents expected;
    {
        ImageDisk disk(image);
        FatVolume volume{};
        ASSERT_EQ(f_mount(&volume, "0:", 1), FR_OK);
        EXPECT_EQ(volume.fs_type, FS_EXFAT);
        char label[FAT_LABEL_MAX + 1];
        ASSERT_EQ(f_getlabel("0:", label, nullptr), FR_OK);
        EXPECT_STREQ(label, "EXVOL");
        FatSpace space{};
        ASSERT_EQ(f_getfree("0:", &space), FR_OK);
        EXPECT_EQ(space.fs_type, FS_EXFAT);
        // The count must match exactly: one cluster for the bitmap, two for the table and one for
        // the root make 4, and n_fatent counts two entries that are no clusters.
        EXPECT_EQ(space.free_clusters, space.n_fatent - 2 - 4); // bitmap, up-case table (2), root
        // Also the condition for populate(), whose map knows nothing of files that were there
        // before.
        EXPECT_TRUE(list_dir("0:/").empty());
        expected = populate();
        f_mount(nullptr, "0:", 0);
    }
    expect_fsck_clean(image, part_sectors, true);
    expect_sleuthkit_reads(image, expected);
}

// Made once with the Linux exfat driver through libguestfs (guestfish --rw -a disk.img, with
// LIBGUESTFS_BACKEND=direct LIBGUESTFS_BACKEND_SETTINGS=force_tcg) on a 9 MiB image whose one
// partition (sector 2048) mkfs.exfat -L LINUXVOL had formatted. The guestfish script made
// "/Linux Directory With A Long Name/nested", uploaded big.bin (linux_pattern) and small.txt
// (LINUX_TEXT) into them, small.txt again as "/café crème.txt" and "/UPPER.TXT", wrote an empty
// "/empty", and made "/deleted" with a file in it and removed both. The driver writes files as
// single runs of clusters without a FAT chain.
const char LINUX_TEXT[] = "written by the Linux exfat driver\n";

// Has to give the same bytes as the big.bin stored in the image, so the formula and the length
// cannot change without making the image again. Byte 4096, for example, is (28672 + 1) % 251 = 59.
std::vector<uint8_t> linux_pattern() {
    std::vector<uint8_t> v(100000);
    for (size_t i = 0; i < v.size(); i++) {
        v[i] = static_cast<uint8_t>((i * 7 + i / 4096) % 251);
    }
    return v;
}

void gunzip(const fs::path& from, const fs::path& to) {
    gzFile in = gzopen(from.c_str(), "rb");
    // A failed ASSERT leaves this function but not the test that called it, which is why the
    // caller wraps the call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_NE(in, nullptr) << from;
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    char buf[65536];
    int n;
    // gzread returns the number of bytes it unpacked, so the last write may be shorter than the
    // buffer. Zero marks the end and a negative number an error; both stop the loop.
    while ((n = gzread(in, buf, sizeof(buf))) > 0) {
        out.write(buf, n);
    }
    gzclose(in);
}

TEST(PeerExfat, FilesWrittenByTheLinuxDriverAreReadAndChangedByUs) {
    fs::path image = test_dir() / "disk.img";
    ASSERT_NO_FATAL_FAILURE(
        gunzip(fs::path(VANTREL_SOURCE_DIR) / "tests/platform/fat/fixtures/linux_exfat.img.gz", image));
    // The array ends with a zero byte that is not part of the file, hence the minus 1.
    const std::vector<uint8_t> text(LINUX_TEXT, LINUX_TEXT + sizeof(LINUX_TEXT) - 1);
    Contents expected = {{"Linux Directory With A Long Name/big.bin", linux_pattern()},
                         {"Linux Directory With A Long Name/nested/small.txt", text},
                         {"caf\xE9 cr\xE8me.txt", text},
                         {"UPPER.TXT", text},
                         {"empty", {}}};
    {
        ImageDisk disk(image);
        FatVolume volume{};
        ASSERT_EQ(f_mount(&volume, "0:", 1), FR_OK);
        // An ASSERT, since the rest of the test is about how exFAT stores files and would say
        // nothing on another type.
        ASSERT_EQ(volume.fs_type, FS_EXFAT);
        char label[FAT_LABEL_MAX + 1];
        ASSERT_EQ(f_getlabel("0:", label, nullptr), FR_OK);
        EXPECT_STREQ(label, "LINUXVOL");
        Contents files;
        std::set<std::string> dirs;
        walk("", files, dirs);
        EXPECT_EQ(files, expected);
        EXPECT_EQ(dirs, parents(expected));
        // 0xC9 and 0xC8 are the capitals of the accented letters in the stored name, so the lookup
        // has to fold case beyond ASCII.
        EXPECT_EQ(read_file("0:/CAF\xC9 CR\xC8ME.TXT"), text);
        // The run without a chain grows into a chained file; others are cut and removed.
        FatFile f;
        // Opens at byte 100000, so the write has to continue the last cluster and then add new
        // ones, for 120000 bytes in the end.
        ASSERT_EQ(f_open(&f, "0:/Linux Directory With A Long Name/big.bin", FA_WRITE | FA_OPEN_APPEND),
                  FR_OK);
        std::vector<uint8_t> more = pattern(20000, 8);
        uint32_t bw;
        ASSERT_EQ(f_write(&f, more.data(), static_cast<uint32_t>(more.size()), &bw), FR_OK);
        ASSERT_EQ(f_close(&f), FR_OK);
        auto& big = expected["Linux Directory With A Long Name/big.bin"];
        big.insert(big.end(), more.begin(), more.end());
        ASSERT_EQ(f_open(&f, "0:/UPPER.TXT", FA_WRITE), FR_OK);
        // Keeps the first 8 bytes, "written ", and cuts the rest of a file that was stored without
        // a chain.
        ASSERT_EQ(f_lseek(&f, 8), FR_OK);
        ASSERT_EQ(f_truncate(&f), FR_OK);
        ASSERT_EQ(f_close(&f), FR_OK);
        expected["UPPER.TXT"].resize(8);
        // The file goes first, because a directory that still holds something cannot be removed.
        ASSERT_EQ(f_unlink("0:/Linux Directory With A Long Name/nested/small.txt"), FR_OK);
        expected.erase("Linux Directory With A Long Name/nested/small.txt");
        ASSERT_EQ(f_unlink("0:/Linux Directory With A Long Name/nested"), FR_OK);
        write_file("0:/Linux Directory With A Long Name/ours.bin", pattern(9000, 9));
        expected["Linux Directory With A Long Name/ours.bin"] = pattern(9000, 9);
        f_mount(nullptr, "0:", 0);
        // Emptied so that the second mount has to read everything from the disk again and the walk
        // shows what was stored, not what was remembered.
        volume = FatVolume{};
        ASSERT_EQ(f_mount(&volume, "0:", 1), FR_OK);
        files.clear();
        dirs.clear();
        walk("", files, dirs);
        EXPECT_EQ(files, expected);
        f_mount(nullptr, "0:", 0);
    }
    // The partition has 16384 sectors, 8 MiB of the 9 MiB image, with the first MiB in front of
    // it.
    expect_fsck_clean(image, 16384, true);
    // The directory removed above may still be listed as deleted, which the parsing skips along
    // with what was in it.
    expect_sleuthkit_reads(image, expected);
}

} // namespace
