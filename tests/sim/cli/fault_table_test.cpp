// The fault table: every co-processor knob, card read and write errors at blocks inside each package file
// and in the file systems' structures, the card pulled out in the middle of every stage, and corrupted
// package files. Each row ends with its exit status and the outcome the simulator names; none hangs.
//
// Blocks are found on the card the test makes: a file's block by its content, a structure from the exFAT
// boot sector of its volume. Removal times are the middles of the stages of an uncut run.
#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/host_files.h"

namespace {

namespace fs = std::filesystem;

// The unit in which the fault options count the card: block n starts at byte n * 512 of the image.
constexpr uint64_t kBlock = 512;

std::string tool(const std::string& name) {
    return std::string(VANTREL_BINARY_DIR) + "/bin/" + name;
}

// The first four kinds turn into simulator options and leave the card as staged. Corruption
// changes the card image before the run and adds no option.
enum class Fault {
    Knob,       // simulator options alone
    ReadError,  // --card-read-error at `place`
    WriteError, // --card-write-error at `place`
    Removal,    // --card-remove-at the middle of `place`, a stage's name
    Corruption, // `place` on the card replaced by what `corrupt` makes of the package's file
};

// The ways a file is spoilt.
enum class Spoil { None, CutShort, ByteChanged, HeaderChanged, Emptied, OtherText };

// The builder functions further down fill this by position, so a member that is added or moved
// here must be changed in each of them as well.
struct FaultRow {
    const char* name;
    Fault fault;
    std::vector<std::string> options;
    // ReadError/WriteError: "pkg/FILE@first|middle|last" (a block of the package file), or a structure:
    // "/ext:fat", "/ext:bitmap", "/ext:root", "/ext:pkg" (the package folder's entries), the same on /bkp,
    // "mbr". Removal: a stage. Corruption: the card path.
    std::string place;
    // Read for Corruption rows alone; the other builders pass None.
    Spoil spoil = Spoil::None;
    std::string spoil_text; // OtherText: the new content
    int status = 1;
    // What "sim: outcome: " says before " at "; a "#[S-*]" stands for any progress of stage S, where the
    // moment of a fault inside a stage moves with the image's timing.
    std::string outcome;
    // Left empty, it is not checked. Otherwise it is looked for in the simulator's standard
    // output, where the device log goes, while the outcome comes from stderr.
    std::string last_error; // a part of an error line the device logged, when it says more than the outcome
};

// Without the wildcard the two texts must be equal. With "#[2-*])" the expected text is split
// around the star into a head ending in "#[2-" and a tail "])", so a seen "#[2-57])" leaves "57"
// as the progress.
bool outcome_matches(const std::string& seen, const std::string& expected) {
    size_t any = expected.find("-*]");
    if (any == std::string::npos)
        return seen == expected;
    std::string before = expected.substr(0, any + 1), after = expected.substr(any + 2);
    // The length must be greater than head and tail together. That demands at least one character
    // of progress, so "#[2-])" fails, and it keeps the subtraction in the tail comparison from
    // wrapping below zero.
    if (seen.size() <= before.size() + after.size() || seen.compare(0, before.size(), before) != 0 ||
        seen.compare(seen.size() - after.size(), after.size(), after) != 0)
        return false;
    std::string progress = seen.substr(before.size(), seen.size() - before.size() - after.size());
    // Whatever stands in for the star must be digits throughout, so a different message with the
    // same head and tail is not taken for a match.
    return progress.find_first_not_of("0123456789") == std::string::npos;
}

void PrintTo(const FaultRow& row, std::ostream* out) {
    *out << row.name;
}

// The result is always count * 512 bytes long. The buffer starts as zeros, so blocks beyond the
// end of the image read as zeros and the offsets used by callers stay valid.
std::vector<uint8_t> read_blocks(const fs::path& image, uint64_t first, uint64_t count) {
    std::ifstream in(image, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(first * kBlock));
    std::vector<uint8_t> data(count * kBlock);
    in.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return data;
}

// Copies the bytes instead of casting a pointer, because the fields are not all aligned: the first
// partition's start lies at offset 454. The value takes the host's byte order, so the host has to
// be little-endian. Four bytes must be left from the given offset.
uint32_t le32(const std::vector<uint8_t>& data, size_t at) {
    uint32_t value = 0;
    std::memcpy(&value, data.data() + at, 4);
    return value;
}

// Every row builds its own package and card in a scratch folder, so what one run writes to its
// card, or what a row spoils on it, cannot reach another row.
class FaultTable : public testing::TestWithParam<FaultRow> {
  protected:
    void SetUp() override {
        dir = vtest::scratch_dir("fault_table");
        // The inputs get different pattern arguments because file_block recognises a file on the
        // card by 64 bytes of its content; two files with the same bytes could be taken for each
        // other. The sizes also matter: the progress numbers in the table go with this package.
        vtest::save_file(dir / "stage.bin", vtest::pattern(2048, 3));
        vtest::save_file(dir / "app.bin", vtest::pattern(20000, 4));
        vtest::save_file(dir / "radio.rps", vtest::pattern(3000, 1));
        vtest::save_file(dir / "wifi.rps", vtest::pattern(2500, 2));
        fs::create_directories(dir / "res/sub");
        vtest::save_text(dir / "res/readme.txt", "resources\n");
        vtest::save_file(dir / "res/sub/data.bin", vtest::pattern(5000, 5));
        // The packer needs all the input files above, and its output folder pkg stays on the host
        // afterwards, where file_block and spoil read the files again.
        run({tool("vantrel-pack"), "--out", "pkg", "--stage", "stage.bin", "--dfu", "app.bin@0x08010000",
             "--radio", "radio.rps", "--firmware", "wifi.rps", "--resources", "res"});
        // The card has to be created before the package can be staged on it.
        run({tool("vantrel-card"), "create", "card.img", "--size", "300"});
        run({tool("vantrel-card"), "stage", "card.img", "pkg"});
    }
    void TearDown() override { fs::remove_all(dir); }

    // A failure raised here during SetUp makes googletest skip the test body, so no row runs on a
    // half-made card. Called from the body, it needs ASSERT_NO_FATAL_FAILURE around it.
    void run(const std::vector<std::string>& words) {
        vtest::CommandRun result = vtest::run_command(words, dir);
        ASSERT_EQ(result.code, 0) << words[0] << ": " << result.err;
    }

    // The first block of partition 1 (/bkp) or 2 (/ext).
    uint64_t partition_start(int number) const {
        // The MBR's partition table begins at byte 446 with entries of 16 bytes, and an entry's
        // first block is stored 8 bytes into it. Partition 1 is therefore read at 454 and
        // partition 2 at 446 + 16 + 8 = 470.
        return le32(read_blocks(dir / "card.img", 0, 1), 446 + 16 * (number - 1) + 8);
    }

    // The block of the card that holds what `place` names.
    uint64_t block_of(const std::string& place) const {
        // The partition table is in the card's first block, outside both volumes, so it is
        // answered before any volume is looked up.
        if (place == "mbr")
            return 0;
        // An at sign marks a package file: "pkg/radio.rps@middle" splits into the path on the host
        // and the position. Names without one are volume structures.
        size_t at = place.find('@');
        if (at != std::string::npos)
            return file_block(place.substr(0, at), place.substr(at + 1));
        uint64_t start = partition_start(place.starts_with("/bkp") ? 1 : 2);
        std::vector<uint8_t> boot = read_blocks(dir / "card.img", start, 1);
        // The exFAT boot sector gives the offsets of the FAT (byte 80) and the cluster heap (byte
        // 88) in sectors from the start of the volume, so the partition's start is added to get a
        // block of the card.
        uint64_t fat = start + le32(boot, 80);
        uint64_t heap = start + le32(boot, 88);
        // Byte 109 holds the cluster size as a power of two: a value of 6 would mean 64 blocks, or
        // 32 KiB.
        uint64_t cluster_blocks = uint64_t{1} << boot[109];
        std::string what = place.substr(place.find(':') + 1);
        if (what == "fat")
            return fat;
        if (what == "bitmap")
            return heap; // the allocation bitmap takes the first cluster
        // exFAT numbers its clusters from 2, so the heap begins with cluster 2. A root directory
        // in cluster 5 would lie three clusters after the start of the heap.
        if (what == "root")
            return heap + (le32(boot, 96) - 2) * cluster_blocks;
        // The folder holding update.json: its name as the directory entry stores it, in UTF-16.
        std::vector<uint8_t> name;
        // Each character becomes two bytes, low byte first, so "u" is stored as 75 00 in hex. The
        // 11 characters fit in one exFAT name entry, which holds 15, so the 22 bytes lie together
        // on the card.
        for (char c : std::string("update.json"))
            name.insert(name.end(), {static_cast<uint8_t>(c), 0});
        return find(start, name);
    }

    // A block of a package file: the card's copy found by its content.
    uint64_t file_block(const std::string& file, const std::string& position) const {
        // Works from the host's copy of the file to choose the bytes to look for. The file must
        // not be empty, or there would be no last block.
        std::vector<uint8_t> data = vtest::load_file(dir / file);
        // Rounded up, so a partly filled block counts. The 3000 bytes of radio.rps make 6 blocks,
        // with first, middle and last at index 0, 3 and 5.
        uint64_t blocks = (data.size() + kBlock - 1) / kBlock;
        uint64_t index = position == "first" ? 0 : position == "middle" ? blocks / 2 : blocks - 1;
        // The last block with data: a tar archive ends in blocks of zeros, found anywhere.
        while (index > 0 && std::all_of(data.begin() + static_cast<std::ptrdiff_t>(index * kBlock),
                                        data.end(), [](uint8_t b) { return b == 0; }))
            --index;
        auto from = data.begin() + static_cast<std::ptrdiff_t>(index * kBlock);
        // At most 64 bytes, fewer if the file ends sooner. For the last block of radio.rps, 3000 -
        // 2560 = 440 bytes are left, so the probe is full length; find treats a shorter one
        // differently.
        std::vector<uint8_t> probe(from, from + std::min<std::ptrdiff_t>(64, data.end() - from));
        return find(partition_start(2), probe);
    }

    // The block where `bytes` start, searched from `start` over the first 64 MiB; only a block start counts.
    uint64_t find(uint64_t start, const std::vector<uint8_t>& bytes) const {
        // 64 MiB is 131072 blocks, all held in memory for the search. Anything further into the
        // partition is not found.
        std::vector<uint8_t> area = read_blocks(dir / "card.img", start, (64u << 20) / kBlock);
        // After a rejected match the search goes on from the next byte, so an overlapping
        // occurrence is still seen.
        for (auto at = std::search(area.begin(), area.end(), bytes.begin(), bytes.end()); at != area.end();
             at = std::search(at + 1, area.end(), bytes.begin(), bytes.end())) {
            auto offset = static_cast<uint64_t>(at - area.begin());
            // A 64-byte probe is file content and must sit at a block boundary, where file data
            // starts; the same bytes elsewhere are passed over. The folder name is 22 bytes and
            // lies inside a directory entry, so it may match at any offset.
            if (bytes.size() == 64 && offset % kBlock != 0)
                continue;
            // The division rounds down to the block holding the match: an offset of 1500 gives the
            // third block, start + 2.
            return start + offset / kBlock;
        }
        // The failure does not stop the test, so the run still goes ahead with block 0, but the
        // row is already marked as failed.
        ADD_FAILURE() << "not on the card";
        return 0;
    }

    // The middle of a stage of an uncut run on a copy of the card, in seconds.
    std::string middle_of(const std::string& stage) {
        // The update writes to its card, for one by unpacking the resources. Running on a copy
        // keeps card.img as staged for the run in which the card is pulled out.
        fs::copy_file(dir / "card.img", dir / "uncut.img");
        vtest::CommandRun uncut =
            vtest::run_command({tool("vantrel-sim"), "--card", "uncut.img", "--report", "uncut.json"}, dir);
        EXPECT_EQ(uncut.code, 0) << uncut.err;
        // Owns the parsed report until the function returns; the time is turned into a string
        // before the tree goes away.
        std::unique_ptr<cJSON, decltype(&cJSON_Delete)> report(
            cJSON_Parse(vtest::load_text(dir / "uncut.json").c_str()), &cJSON_Delete);
        const cJSON* item = nullptr;
        cJSON_ArrayForEach(item, cJSON_GetObjectItem(report.get(), "stages")) {
            // The std::string on the right makes this compare the text and not the pointers.
            if (cJSON_GetObjectItem(item, "name")->valuestring == stage) {
                // A stage from 4.0 to 7.0 s gives 5.5, passed on as "5.500000". Taking the middle
                // of a measured stage lets the removal time follow when changes in the image's
                // timing move the stages.
                double middle = (cJSON_GetObjectItem(item, "start_s")->valuedouble +
                                 cJSON_GetObjectItem(item, "end_s")->valuedouble) /
                                2;
                return std::to_string(middle);
            }
        }
        ADD_FAILURE() << "no stage " << stage;
        return "0";
    }

    void spoil(const FaultRow& row) {
        // With "/ext/" taken off, a package path such as /ext/pkg/update.json is also the path of
        // the host's copy under the scratch folder.
        std::string file = row.place.substr(std::string("/ext/").size());
        // The update pointer and the session file are not among the files the test made, so they
        // start as empty data. Their rows use OtherText, which needs no earlier content; the two
        // byte changes would need some.
        std::vector<uint8_t> data =
            fs::exists(dir / file) ? vtest::load_file(dir / file) : std::vector<uint8_t>{};
        switch (row.spoil) {
        case Spoil::CutShort:
            data.resize(data.size() / 2);
            break;
        case Spoil::ByteChanged:
            // Flips one bit in the middle and keeps the length, so the damage shows in the content
            // and not as a short read.
            data[data.size() / 2] ^= 0x20;
            break;
        case Spoil::HeaderChanged: // a byte of the first name, so its header's checksum no longer holds
            data[10] ^= 0x20;
            break;
        case Spoil::Emptied:
            data.clear();
            break;
        case Spoil::OtherText:
            data.assign(row.spoil_text.begin(), row.spoil_text.end());
            break;
        case Spoil::None:
            break;
        }
        // The spoilt bytes go to a separate file that then replaces the one on the card. This
        // happens after staging, so whatever the packer recorded about the file still describes
        // the good version.
        vtest::save_file(dir / "spoilt", data);
        run({tool("vantrel-card"), "put", "card.img", "spoilt", row.place});
    }

    fs::path dir;
};

TEST_P(FaultTable, EndsAsExpected) {
    const FaultRow& row = GetParam();
    // The limit turns a hang into an ordinary failure: the run ends with a time-limit outcome,
    // which no row expects.
    std::vector<std::string> words = {tool("vantrel-sim"), "--card", "card.img", "--until", "600"};
    words.insert(words.end(), row.options.begin(), row.options.end());
    // Places are resolved against the staged card before the simulator starts, since the run
    // itself may move or rewrite what is on it.
    switch (row.fault) {
    case Fault::ReadError:
    case Fault::WriteError:
        words.insert(words.end(), {row.fault == Fault::ReadError ? "--card-read-error" : "--card-write-error",
                                   std::to_string(block_of(row.place))});
        break;
    case Fault::Removal:
        // Costs a complete extra run of the update to learn when the stage takes place.
        words.insert(words.end(), {"--card-remove-at", middle_of(row.place)});
        break;
    case Fault::Corruption:
        ASSERT_NO_FATAL_FAILURE(spoil(row));
        break;
    case Fault::Knob:
        break;
    }
    vtest::CommandRun sim = vtest::run_command(words, dir);
    std::smatch outcome;
    // A dot does not match a line break, so the capture stays on the outcome's own line and ends
    // before the time. The match refers into sim.err, which has to outlive it. Without an outcome
    // line there is nothing to compare, so the test stops here.
    ASSERT_TRUE(std::regex_search(sim.err, outcome, std::regex("sim: outcome: (.*) at \\d+\\.\\d+ s")))
        << sim.err;
    // The outcome and the status are checked separately, and a mismatch in one still lets the
    // other be reported.
    EXPECT_TRUE(outcome_matches(outcome[1].str(), row.outcome)) << row.outcome << "\n" << sim.err;
    EXPECT_EQ(sim.code, row.status) << sim.err;
    if (!row.last_error.empty()) {
        // The device log, not only the outcome's cause: once the update failed, the GUI's font loads can
        // re-initialise the card and log a later, unrelated error.
        EXPECT_NE(sim.out.find(row.last_error), std::string::npos) << sim.out;
    }
}

// The outcome of a completed update. removal compares against it to choose the exit status.
const std::string kInstalled = "reset by the image";

// Rows with no place and no spoilt file: the options alone cause the fault.
FaultRow knob(const char* name, std::vector<std::string> options, int status, std::string outcome,
              std::string last_error = "") {
    return {name,   Fault::Knob,        std::move(options),   "", Spoil::None, "",
            status, std::move(outcome), std::move(last_error)};
}

// For ReadError and WriteError rows; the test looks up the block and adds the option itself, so
// the row's own options stay empty.
FaultRow block(const char* name, Fault fault, std::string place, int status, std::string outcome,
               std::string last_error = "") {
    return {name,
            fault,
            {},
            std::move(place),
            Spoil::None,
            "",
            status,
            std::move(outcome),
            std::move(last_error)};
}

// Takes no status: it is 0 when the expected outcome is an installed update and 1 otherwise. The
// comparison must come before outcome is moved from, which the order of a braced list guarantees.
FaultRow removal(const char* name, std::string stage, std::string outcome, std::string last_error = "") {
    return {name,
            Fault::Removal,
            {},
            std::move(stage),
            Spoil::None,
            "",
            outcome == kInstalled ? 0 : 1,
            std::move(outcome),
            std::move(last_error)};
}

// The text counts with Spoil::OtherText and is ignored for the other kinds, whose rows pass an
// empty string.
FaultRow corruption(const char* name, std::string path, Spoil spoil, std::string text, int status,
                    std::string outcome, std::string last_error = "") {
    return {name,
            Fault::Corruption,
            {},
            std::move(path),
            spoil,
            std::move(text),
            status,
            std::move(outcome),
            std::move(last_error)};
}

// In "#[5-0]" the first number is the stage and the second its progress, so these rows depend on
// stage order and file sizes. The stage reported is where the fault was noticed: a card pulled
// while the radio stack installs fails at "#[7-0]", when the firmware is to be written. Several
// faults must still end in an installed update, such as a refused Kermit packet, a slower top
// rate, a read error in the FAT of /bkp or a broken session file.
INSTANTIATE_TEST_SUITE_P(
    Rows, FaultTable,
    testing::ValuesIn(std::vector<FaultRow>{
        knob("coproc_install_refused", {"--coproc-verdict", "fail"}, 1,
             "update failed (NWP install error #[6-6])"),
        knob("coproc_installs_too_long", {"--coproc-install-time", "60"}, 1,
             "update failed (NWP install error #[6-99])"),
        knob("coproc_silent_at_greeting", {"--coproc-silent-at", "greeting"}, 1,
             "update failed (NWP write error #[5-0])"),
        knob("coproc_silent_at_menu", {"--coproc-silent-at", "menu"}, 1,
             "update failed (NWP write error #[5-0])"),
        knob("coproc_silent_at_speed_menu", {"--coproc-silent-at", "speed-menu"}, 1,
             "update failed (NWP write error #[5-0])"),
        knob("coproc_silent_at_baud_switch", {"--coproc-silent-at", "baud-switch"}, 1,
             "update failed (NWP write error #[5-0])"),
        knob("coproc_silent_at_slot_prompt", {"--coproc-silent-at", "slot-prompt"}, 1,
             "update failed (NWP write error #[5-0])"),
        knob("coproc_silent_at_kermit_prompt", {"--coproc-silent-at", "kermit-prompt"}, 1,
             "update failed (NWP write error #[5-0])"),
        knob("coproc_silent_at_transfer", {"--coproc-silent-at", "transfer"}, 1,
             "update failed (NWP write error #[5-0])"),
        knob("coproc_silent_at_verdict", {"--coproc-silent-at", "verdict"}, 1,
             "update failed (NWP install error #[6-99])"),
        knob("coproc_follows_460800_at_most", {"--coproc-fastest-rate", "460800"}, 0, kInstalled),
        knob("coproc_follows_230400_at_most", {"--coproc-fastest-rate", "230400"}, 0, kInstalled),
        knob("coproc_follows_no_fast_rate", {"--coproc-fastest-rate", "115200"}, 1,
             "update failed (NWP write error #[5-0])"),
        knob("coproc_naks_the_send_init", {"--coproc-nak-packet", "0"}, 0, kInstalled),
        knob("coproc_naks_a_data_packet", {"--coproc-nak-packet", "2"}, 0, kInstalled),
        knob("coproc_naks_the_break", {"--coproc-nak-packet", "4"}, 0, kInstalled),

        block("read_error_in_manifest", Fault::ReadError, "pkg/update.json@first", 1,
              "update failed (Manifest load error #[1-25])",
              "Failed to read manifest '/ext/pkg/update.json'"),
        block("read_error_in_stage_file", Fault::ReadError, "pkg/stage.bin@first", 1,
              "update failed (Manifest load error #[1-25])", "Failed to read stage file /ext/pkg/stage.bin"),
        block("read_error_at_stage_file_end", Fault::ReadError, "pkg/stage.bin@last", 1,
              "update failed (Manifest load error #[1-25])", "Failed to read stage file /ext/pkg/stage.bin"),
        block("read_error_at_dfu_start", Fault::ReadError, "pkg/firmware.dfu@first", 1,
              "update failed (DFU file read error #[2-1])", "Failed to read DFU file"),
        block("read_error_in_dfu_middle", Fault::ReadError, "pkg/firmware.dfu@middle", 1,
              "update failed (DFU file read error #[2-50])"),
        block("read_error_at_dfu_end", Fault::ReadError, "pkg/firmware.dfu@last", 1,
              "update failed (DFU file read error #[2-97])", "Failed to read DFU file"),
        block("read_error_at_radio_start", Fault::ReadError, "pkg/radio.rps@first", 1,
              "update failed (NWP write error #[5-0])"),
        block("read_error_in_radio_middle", Fault::ReadError, "pkg/radio.rps@middle", 1,
              "update failed (NWP write error #[5-0])"),
        block("read_error_at_radio_end", Fault::ReadError, "pkg/radio.rps@last", 1,
              "update failed (NWP write error #[5-0])"),
        block("read_error_at_firmware_start", Fault::ReadError, "pkg/wifi.rps@first", 1,
              "update failed (917 FW write error #[7-0])"),
        block("read_error_at_firmware_end", Fault::ReadError, "pkg/wifi.rps@last", 1,
              "update failed (917 FW write error #[7-0])"),
        block("read_error_at_archive_start", Fault::ReadError, "pkg/resources.tar@first", 1,
              "update failed (SD unpack error #[11-0])", "Archive read failed: could not read"),
        block("read_error_in_archive_middle", Fault::ReadError, "pkg/resources.tar@middle", 1,
              "update failed (SD unpack error #[11-33])", "Archive read failed in '/ext/sub/data.bin'"),
        block("read_error_at_archive_end", Fault::ReadError, "pkg/resources.tar@last", 1,
              "update failed (SD unpack error #[11-33])", "Archive read failed in '/ext/sub/data.bin'"),
        block("read_error_in_partition_table", Fault::ReadError, "mbr", 1,
              "update failed (Manifest pointer error #[1-15])",
              "Ptr open failed: /ext/.sys_update.txt, Err: filesystem not ready"),
        block("read_error_in_ext_fat", Fault::ReadError, "/ext:fat", 1,
              "update failed (DFU file read error #[2-20])"),
        block("read_error_in_ext_bitmap", Fault::ReadError, "/ext:bitmap", 1,
              "update failed (SD unpack error #[11-5])", "Failed to write '/ext/Manifest'"),
        block("read_error_in_ext_root", Fault::ReadError, "/ext:root", 1,
              "update failed (Manifest pointer error #[1-15])"),
        block("read_error_in_package_folder", Fault::ReadError, "/ext:pkg", 1,
              "update failed (Manifest load error #[1-25])",
              "Failed to open manifest '/ext/pkg/update.json'"),
        block("read_error_in_bkp_fat", Fault::ReadError, "/bkp:fat", 0, kInstalled),
        block("read_error_in_bkp_bitmap", Fault::ReadError, "/bkp:bitmap", 1,
              "update failed (Manifest pointer error #[1-15])"),
        block("read_error_in_bkp_root", Fault::ReadError, "/bkp:root", 1,
              "update failed (Manifest pointer error #[1-15])"),
        block("write_error_in_ext_fat", Fault::WriteError, "/ext:fat", 1,
              "update failed (Manifest load error #[1-25])"),
        block("write_error_in_ext_bitmap", Fault::WriteError, "/ext:bitmap", 1,
              "update failed (Manifest load error #[1-25])"),
        block("write_error_in_ext_root", Fault::WriteError, "/ext:root", 1,
              "update failed (Manifest load error #[1-25])"),
        block("write_error_in_package_folder", Fault::WriteError, "/ext:pkg", 0, kInstalled),
        block("write_error_in_bkp_fat", Fault::WriteError, "/bkp:fat", 0, kInstalled),
        block("write_error_in_bkp_bitmap", Fault::WriteError, "/bkp:bitmap", 0, kInstalled),
        block("write_error_in_bkp_root", Fault::WriteError, "/bkp:root", 0, kInstalled),

        removal("removed_loading_the_manifest", "Loading update manifest",
                "update failed (Manifest load error #[1-25])"),
        removal("removed_checking_the_dfu_file", "Checking DFU file",
                "update failed (DFU file read error #[2-*])"),
        removal("removed_writing_flash", "Writing flash", "update failed (Flash write error #[3-83])"),
        removal("removed_validating_flash", "Validating flash",
                "update failed (Flash compare error #[4-98])"),
        removal("removed_writing_the_radio_stack", "Writing 917 Radio FW",
                "update failed (NWP write error #[5-0])"),
        removal("removed_installing_the_radio_stack", "Installing 917 Radio FW",
                "update failed (917 FW write error #[7-0])"),
        removal("removed_writing_the_firmware", "Writing 917 FW",
                "update failed (917 FW write error #[7-0])"),
        removal("removed_installing_the_firmware", "Installing 917 FW",
                "update failed (917 FW install error #[8-100])"),
        removal("removed_extracting_resources", "Extracting resources",
                "update failed (SD unpack error #[11-27])"),
        removal("removed_restarting", "Restarting...", kInstalled),

        corruption("manifest_cut_short", "/ext/pkg/update.json", Spoil::CutShort, "", 1,
                   "update failed (Manifest load error #[1-25])",
                   "Failed to read manifest '/ext/pkg/update.json'"),
        corruption("manifest_emptied", "/ext/pkg/update.json", Spoil::Emptied, "", 1,
                   "update failed (Manifest load error #[1-25])"),
        corruption("stage_file_changed", "/ext/pkg/stage.bin", Spoil::ByteChanged, "", 1,
                   "update failed (Manifest load error #[1-25])", "Stage /ext/pkg/stage.bin CRC mismatch"),
        corruption("dfu_payload_changed", "/ext/pkg/firmware.dfu", Spoil::ByteChanged, "", 1,
                   "update failed (DFU file CRC mismatch #[2-98])"),
        corruption("dfu_cut_short", "/ext/pkg/firmware.dfu", Spoil::CutShort, "", 1,
                   "update failed (DFU file read error #[2-95])"),
        corruption("archive_header_changed", "/ext/pkg/resources.tar", Spoil::HeaderChanged, "", 1,
                   "update failed (SD unpack error #[11-0])"),
        corruption("archive_cut_short", "/ext/pkg/resources.tar", Spoil::CutShort, "", 1,
                   "update failed (SD unpack error #[11-0])", "Archive read failed"),
        corruption("radio_stack_emptied", "/ext/pkg/radio.rps", Spoil::Emptied, "", 1,
                   "update failed (No NWP FW file #[1-75])", "Image file is empty: /ext/pkg/radio.rps"),
        corruption("firmware_emptied", "/ext/pkg/wifi.rps", Spoil::Emptied, "", 1,
                   "update failed (No 917 FW file #[1-65])", "Image file is empty: /ext/pkg/wifi.rps"),
        corruption("pointer_to_no_manifest", "/ext/.sys_update.txt", Spoil::OtherText,
                   "/ext/nothing/update.json", 1, "update failed (Manifest load error #[1-25])",
                   "Failed to open manifest '/ext/nothing/update.json'"),
        corruption("session_file_cut_short", "/ext/.update_session.json", Spoil::OtherText, "{\"do_update", 0,
                   kInstalled),
    }),
    [](const testing::TestParamInfo<FaultRow>& info) { return std::string(info.param.name); });

} // namespace
