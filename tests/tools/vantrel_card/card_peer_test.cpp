// vantrel-card against independent tools: cards it makes and fills pass fsck.exfat and read back
// with the Sleuth Kit; a card made with sfdisk, mkfs.fat, mkfs.exfat and mtools is read and
// written by it and still passes fsck.fat; its fsck reports what fsck.exfat finds.
#include "tests/platform/fat/peer_tools.h"
#include "tests/tools/vantrel_card/card_test_support.h"
#include "tools/vantrel_card/peer_fsck.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

// First sectors of the two partitions, in units of 512 bytes: 1 MiB, and 257 MiB or sector 526336.
constexpr uint64_t P1 = 2048;
constexpr uint64_t P2 = 2048 + 524288;

using Contents = std::map<std::string, std::vector<uint8_t>>; // card path -> data

// Paths of `fls -r -p` mapped to their inode numbers.
std::map<std::string, std::string> sleuth_listing(const fs::path& image, uint64_t offset) {
    // The Sleuth Kit takes -o in sectors, so P1 and P2 are passed as they are.
    ToolRun r =
        run_tool(peer_tool("fls") + " -r -p -o " + std::to_string(offset) + " " + shell_quoted(image));
    EXPECT_EQ(r.code, 0) << r.output;
    std::map<std::string, std::string> out;
    // Matches a type pair, an optional star for a deleted entry, the inode, a colon and a tab,
    // then the path. "r/r 38:", a tab and "update/a" give inode "38" and path "update/a". Other
    // lines are skipped.
    std::regex line(R"(^[-a-zA-Z]/[-a-zA-Z] \*?\s*([0-9-]+):\t(.*)$)");
    std::istringstream lines(r.output);
    std::string l;
    std::smatch m;
    while (std::getline(lines, l)) {
        if (std::regex_match(l, m, line)) {
            out[m[2]] = m[1];
        }
    }
    return out;
}

// Type 0x07 is the one used for exFAT on the cards made here.
vcard::PartitionEntry partition(uint32_t first, uint32_t sectors) {
    return vcard::PartitionEntry{0x07, first, sectors};
}

// The partition is copied to a file of its own, so that the checker sees a volume that starts at
// offset 0. With -n it reports and changes nothing. The copy is removed again, `output` must not
// be null, and the exit status is returned for the caller to judge.
int fsck_partition(const fs::path& image, const vcard::PartitionEntry& p, const std::string& tool,
                   std::string* output) {
    fs::path part = image.parent_path() / "partition.img";
    vcard::extract_partition(image, p, part);
    ToolRun r = run_tool(peer_tool(tool) + " -n " + shell_quoted(part));
    fs::remove(part);
    *output = r.output;
    return r.code;
}

TEST(CardPeers, ACardWeMakeAndFillPassesFsckAndReadsBackWithTheSleuthKit) {
    fs::path dir = card_test_dir();
    fs::path image = dir / "card.img";
    ASSERT_EQ(run_card({"create", image.string(), "--size", "300"}).code, 0);
    Contents contents = {
        {"/bkp/recovery/resources/power/factory.bat_cal", pattern(64, 1)},
        {"/bkp/A file with a rather long name.bin", pattern(70000, 2)},
        {"/ext/.sys_update.txt", pattern(40, 3)},
        {"/ext/update/Some Package/updater.dfu", pattern(300000, 4)},
        {"/ext/update/Some Package/empty", {}},
    };
    for (const auto& [path, data] : contents) {
        // The same local file is overwritten for each entry; only the card path differs.
        save_file(dir / "local", data);
        CardRun r = run_card({"put", "-p", image.string(), (dir / "local").string(), path});
        ASSERT_EQ(r.code, 0) << r.err;
    }

    ToolRun table = run_tool(peer_tool("sfdisk") + " -d " + shell_quoted(image));
    // 88064 is what 300 MiB leaves after the first partition: 614400 - 526336 sectors.
    EXPECT_THAT(table.output, HasSubstr("start=        2048, size=      524288, type=7"));
    EXPECT_THAT(table.output, HasSubstr("start=      526336, size=       88064, type=7"));

    const uint32_t p2_sectors = 300 * 2048 - P2;
    std::string out;
    EXPECT_EQ(fsck_partition(image, partition(P1, 524288), "fsck.exfat", &out), 0) << out;
    EXPECT_EQ(fsck_partition(image, partition(P2, p2_sectors), "fsck.exfat", &out), 0) << out;

    std::map<std::string, std::string> inodes[2] = {sleuth_listing(image, P1), sleuth_listing(image, P2)};
    // fls lists the volume label as an entry of its own, which lets an independent reader confirm
    // the label.
    EXPECT_TRUE(inodes[1].count("Vantrel SD (Volume Label Entry)"));
    for (const auto& [path, data] : contents) {
        int v = path.rfind("/ext", 0) == 0 ? 1 : 0;
        // Both roots have four characters, so dropping five also removes the slash and leaves a
        // path as fls prints it, such as "update/Some Package/empty".
        std::string inside = path.substr(5);
        ASSERT_TRUE(inodes[v].count(inside)) << inside;
        fs::path copy = dir / "icat.out";
        // icat reads by inode, so this checks the data on the card without our own reader. The
        // redirection puts the bytes in a file, where they can be compared unchanged.
        ToolRun r = run_tool(peer_tool("icat") + " -o " + std::to_string(v ? P2 : P1) + " " +
                             shell_quoted(image) + " " + inodes[v][inside] + " > " + shell_quoted(copy));
        EXPECT_EQ(r.code, 0) << r.output;
        EXPECT_EQ(load_file(copy), data) << path;
    }
    fs::remove_all(dir);
}

// A card laid out by sfdisk with a FAT32 backup volume by mkfs.fat, filled with mtools, and an
// exFAT user volume by mkfs.exfat.
fs::path peer_made_card(const fs::path& dir) {
    // a.bin and b.txt must already be in dir, because the mcopy steps read them.
    fs::path image = dir / "peer.img";
    std::string img = shell_quoted(image);
    std::string p2 = shell_quoted(dir / "p2.img");
    // 88064 sectors, so the separate exFAT file below has exactly the size of partition 2.
    const uint64_t p2_sectors = 300 * 2048 - P2;
    // The order matters: the image needs its size before sfdisk divides it, and a file system
    // before mtools fills it. mkfs.fat works in place at sector 2048, and 262144 blocks of 1 KiB
    // are 256 MiB. The exFAT volume is made in its own file and copied in by dd, where notrunc
    // keeps the image as it is outside the copied range. "@@1M" is the byte offset of partition 1.
    std::vector<std::string> steps = {
        "truncate -s 300M " + img,
        "printf 'label: dos\\nstart=2048, size=256MiB, type=c\\ntype=7\\n' | " + peer_tool("sfdisk") +
            " -q " + img,
        peer_tool("mkfs.fat") + " -F 32 -s 1 -h 2048 -n PEERBKP --offset 2048 " + img + " 262144",
        "truncate -s " + std::to_string(p2_sectors * 512) + " " + p2,
        peer_tool("mkfs.exfat") + " -L PEEREXT " + p2,
        "dd if=" + p2 + " of=" + img + " bs=512 seek=" + std::to_string(P2) +
            " conv=notrunc,sparse status=none",
        "MTOOLS_SKIP_CHECK=1 " + peer_tool("mmd") + " -i " + img +
            "@@1M ::/recovery '::/recovery/Long Folder Name'",
        "MTOOLS_SKIP_CHECK=1 " + peer_tool("mcopy") + " -i " + img + "@@1M " + shell_quoted(dir / "a.bin") +
            " '::/recovery/Long Folder Name/data file.bin'",
        "MTOOLS_SKIP_CHECK=1 " + peer_tool("mcopy") + " -i " + img + "@@1M " + shell_quoted(dir / "b.txt") +
            " ::/README.TXT",
    };
    for (const std::string& step : steps) {
        ToolRun r = run_tool(step);
        // EXPECT, since ASSERT can't be used in a function that returns a path; the failed command
        // and its output are shown.
        EXPECT_EQ(r.code, 0) << step << "\n" << r.output;
    }
    return image;
}

TEST(CardPeers, ACardMadeByPeerToolsIsReadAndWritten) {
    fs::path dir = card_test_dir();
    // peer_made_card copies these two files onto the card, so they come first.
    save_file(dir / "a.bin", pattern(50000, 7));
    save_file(dir / "b.txt", pattern(20, 8));
    fs::path image = peer_made_card(dir);
    std::string img = image.string();

    CardRun ls = run_card({"ls", "-r", img, "/bkp"});
    EXPECT_EQ(ls.code, 0) << ls.err;
    // The long names written by mtools must come back with their case and spaces, in the same
    // sorted, folder-first form as on our own cards.
    EXPECT_EQ(ls.out, "          20  README.TXT\n"
                      "           -  recovery/\n"
                      "           -  recovery/Long Folder Name/\n"
                      "       50000  recovery/Long Folder Name/data file.bin\n");
    ASSERT_EQ(
        run_card({"get", img, "/bkp/recovery/Long Folder Name/data file.bin", (dir / "got").string()}).code,
        0);
    EXPECT_EQ(load_file(dir / "got"), pattern(50000, 7));
    EXPECT_EQ(run_card({"ls", img, "/ext"}).out, "");

    // Our writes on the FAT32 volume read back with mtools, and fsck.fat finds nothing.
    save_file(dir / "cal", pattern(3000, 9));
    ASSERT_EQ(
        run_card({"put", "-p", img, (dir / "cal").string(), "/bkp/recovery/resources/power/factory.bat_cal"})
            .code,
        0);
    // Removing a file that mtools wrote tests deletion on a directory our layer did not create;
    // mdir below must no longer show it.
    ASSERT_EQ(run_card({"rm", img, "/bkp/README.TXT"}).code, 0);
    ASSERT_EQ(run_card({"put", img, (dir / "a.bin").string(), "/ext/on exfat.bin"}).code, 0);
    ToolRun mtype =
        run_tool("MTOOLS_SKIP_CHECK=1 " + peer_tool("mtype") + " -i " + shell_quoted(image) +
                 "@@1M ::/recovery/resources/power/factory.bat_cal > " + shell_quoted(dir / "mtype.out"));
    EXPECT_EQ(mtype.code, 0) << mtype.output;
    EXPECT_EQ(load_file(dir / "mtype.out"), pattern(3000, 9));
    ToolRun mdir =
        run_tool("MTOOLS_SKIP_CHECK=1 " + peer_tool("mdir") + " -b -i " + shell_quoted(image) + "@@1M ::/");
    EXPECT_THAT(mdir.output, testing::Not(HasSubstr("README")));

    CardRun fsck = run_card({"fsck", img});
    EXPECT_EQ(fsck.code, 0) << fsck.out << fsck.err;
    // The type and label come from the volumes themselves: FAT32 here, though a card made by the
    // create command has exFAT on both.
    EXPECT_THAT(fsck.out, HasSubstr("/bkp: FAT32, label \"PEERBKP\""));
    EXPECT_THAT(fsck.out, HasSubstr("/bkp: fsck.fat -n: clean"));
    EXPECT_THAT(fsck.out, HasSubstr("/ext: exFAT, label \"PEEREXT\""));
    EXPECT_THAT(fsck.out, HasSubstr("/ext: fsck.exfat -n: clean"));
    fs::remove_all(dir);
}

TEST(CardPeers, FsckFailsOnWhatFsckExfatFinds) {
    // A damaged up-case table: our layer does not read it, fsck.exfat verifies its checksum.
    fs::path dir = card_test_dir();
    fs::path image = dir / "card.img";
    ASSERT_EQ(run_card({"create", image.string(), "--size", "300"}).code, 0);
    std::fstream f(image, std::ios::in | std::ios::out | std::ios::binary);
    // The boot sector of partition 1 tells where the clusters start, which is needed to find the
    // table on disk.
    char boot[512];
    f.seekg(P1 * 512);
    f.read(boot, 512);
    // Bytes 88 to 91 hold the start of the cluster heap, little-endian, in sectors from the start
    // of the volume. The casts to uint8_t stop a char of 0x80 or more from being sign-extended,
    // and the last byte is widened to uint32_t because shifting it by 24 could overflow an int.
    uint32_t heap = static_cast<uint8_t>(boot[88]) | static_cast<uint8_t>(boot[89]) << 8 |
                    static_cast<uint8_t>(boot[90]) << 16 |
                    static_cast<uint32_t>(static_cast<uint8_t>(boot[91])) << 24;
    // The compressed table begins with a run of identity mappings: FFFF then its length.
    bool damaged = false;
    // Looks at the first four bytes of each of the first 256 heap sectors and stops at the first
    // match.
    for (uint32_t s = 0; s < 256 && !damaged; s++) {
        char sector[4];
        f.seekg(static_cast<std::streamoff>((P1 + heap + s) * 512));
        f.read(sector, 4);
        if (sector[0] == '\xff' && sector[1] == '\xff') {
            // Skips the marker and the run length, four bytes together, and changes the two 16-bit
            // entries after them. The table keeps its shape, but its checksum no longer fits.
            f.seekp(static_cast<std::streamoff>((P1 + heap + s) * 512 + 4));
            f.write("\x41\x00\x41\x00", 4);
            damaged = true;
        }
    }
    // Flushes the change to disk before the tool opens the image.
    f.close();
    // Without this, a search that found nothing would leave a good card, and the failure below
    // would point at the wrong cause.
    ASSERT_TRUE(damaged);
    CardRun fsck = run_card({"fsck", image.string()});
    EXPECT_EQ(fsck.code, 1);
    EXPECT_THAT(fsck.out, HasSubstr("problem: /bkp: fsck.exfat -n found errors"));
    EXPECT_THAT(fsck.out, HasSubstr("upcase"));
    // The damage is in partition 1 alone, so /ext must stay clean and the total must be one.
    EXPECT_THAT(fsck.out, HasSubstr("/ext: fsck.exfat -n: clean"));
    EXPECT_THAT(fsck.out, HasSubstr(image.string() + ": 1 problem(s)"));
    fs::remove_all(dir);
}

} // namespace
