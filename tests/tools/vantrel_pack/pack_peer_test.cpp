// vantrel-pack's output read by independent tools: dfu-suffix, dfuse-pack and fwupd for the DfuSe file,
// tar and gzip for the archive, md5sum for the Manifest, crc32 for the stage, heatshrink-ts for the
// heatshrink form.

#include "tests/platform/heatshrink/heatshrink_ts.h"
#include "tests/tools/vantrel_pack/pack_test_support.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>

namespace fs = std::filesystem;

namespace vpack::test {
namespace {

// Each case gets its own folder with the inputs and a package built by the real program. Packing
// with gzip leaves both resources.tar and resources.tar.gz in pkg, so one package serves the cases
// for either form.
class PackPeerTest : public testing::Test {
  protected:
    void SetUp() override {
        dir_ = pack_test_dir();
        PackInputs inputs = make_pack_inputs(dir_);
        std::vector<std::string> arguments = inputs.arguments;
        arguments.insert(arguments.end(), {"--out", "pkg", "--compress", "gzip"});
        CommandRun run = run_pack(arguments, dir_);
        // A fatal failure in SetUp keeps the case's body from running on a package that was never
        // built.
        ASSERT_EQ(run.code, 0) << run.err;
    }

    // Kept when a case failed, for a look.
    void TearDown() override {
        if (!HasFailure()) {
            fs::remove_all(dir_);
        }
    }

    fs::path pkg() const { return dir_ / "pkg"; }

    fs::path dir_;
};

// The exit code carries the verdict on the CRC; the text is searched only for the identifiers.
TEST_F(PackPeerTest, DfuSuffixAcceptsTheSuffixAndItsCrc) {
    CommandRun run = run_command({"dfu-suffix", "-c", "firmware.dfu"}, pkg());
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("Vendor ID:\t0x0483"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Product ID:\t0xDF11"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("BCD device:\t0xFFFF"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("BCD DFU:\t0x011A"), std::string::npos) << run.out;
}

TEST_F(PackPeerTest, DfusePackListsAndDumpsEveryElement) {
    // The dumps are named after the file given, so working on a copy in the outer folder keeps
    // them out of the package.
    fs::copy_file(pkg() / "firmware.dfu", dir_ / "dump.dfu");
    CommandRun run = run_command({"dfuse-pack", "-d", "dump.dfu"}, dir_);
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("targets: 1"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("elements: 2"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("0, address: 0x08000000, size: 20000"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("1, address: 0x081f0000, size: 100"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("usb: 0483:df11, device: 0xffff, dfu: 0x011a"), std::string::npos) << run.out;
    // Comparing with the inputs shows that the elements hold the images byte for byte, with no
    // padding up to a page.
    EXPECT_EQ(load_file(dir_ / "dump.dfu.target0.image0.bin"), load_file(dir_ / "app.bin"));
    EXPECT_EQ(load_file(dir_ / "dump.dfu.target0.image1.bin"), load_file(dir_ / "settings.bin"));
}

// The only case that is skipped when its tool isn't installed; without one of the other tools, the
// case that uses it fails.
TEST_F(PackPeerTest, FwupdParsesTheDfuseFile) {
    if (!command_exists("fwupdtool")) {
        GTEST_SKIP() << "fwupdtool not installed";
    }
    CommandRun run = run_command({"fwupdtool", "firmware-parse", "firmware.dfu", "dfuse"}, pkg());
    ASSERT_EQ(run.code, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("<vendor>0x483</vendor>"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("<product>0xdf11</product>"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("<addr>0x8000000</addr>"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("<data size=\"0x4e20\">"), std::string::npos) << run.out; // 20000 bytes
    EXPECT_NE(run.out.find("<addr>0x81f0000</addr>"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("<data size=\"0x64\">"), std::string::npos) << run.out; // 100 bytes
}

TEST_F(PackPeerTest, TarListsAndExtractsTheTree) {
    // tar prints times in the local zone. With UTC set, PACK_TEST_TIMESTAMP, 1700000000, shows as
    // 2023-11-14 22:13 on any machine.
    CommandRun list = run_command({"env", "TZ=UTC", "tar", "-tvf", "resources.tar"}, pkg());
    ASSERT_EQ(list.code, 0) << list.err;
    for (const char* line_part : {" 1234 2023-11-14 22:13 apps_assets/shared/fonts/a.font", "drwxr-xr-x 0/0",
                                  " 10000 2023-11-14 22:13 readme.txt", "empty folder/"}) {
        EXPECT_NE(list.out.find(line_part), std::string::npos) << line_part << " in\n" << list.out;
    }
    fs::create_directories(dir_ / "x");
    CommandRun extract = run_command({"tar", "-xf", (pkg() / "resources.tar").string(), "-C", "x"}, dir_);
    ASSERT_EQ(extract.code, 0) << extract.err;
    for (const char* name : {"apps_assets/shared/fonts/a.font", "apps_assets/shared/images/logo.bin",
                             "apps_assets/shared/images/empty.bin", "readme.txt"}) {
        EXPECT_EQ(load_file(dir_ / "x" / name), load_file(dir_ / "res" / name)) << name;
    }
    // No file would bring this folder into being, so it exists only if the archive has an entry
    // for the folder itself.
    EXPECT_TRUE(fs::is_directory(dir_ / "x/empty folder"));
    EXPECT_TRUE(fs::is_regular_file(dir_ / "x/Manifest"));
}

TEST_F(PackPeerTest, GzipTestsAndDecodesTheCompressedForm) {
    EXPECT_EQ(run_command({"gzip", "-t", "resources.tar.gz"}, pkg()).code, 0);
    CommandRun decoded = run_command({"gzip", "-dc", "resources.tar.gz"}, pkg());
    ASSERT_EQ(decoded.code, 0) << decoded.err;
    std::vector<uint8_t> tar = load_file(pkg() / "resources.tar");
    // The decoded archive was captured as text, so it is turned back into bytes for the
    // comparison.
    EXPECT_EQ(std::vector<uint8_t>(decoded.out.begin(), decoded.out.end()), tar);
}

// Only the Manifest is taken out of the archive; md5sum then runs on the source files in res,
// which ties the recorded digests to the inputs.
TEST_F(PackPeerTest, ManifestDigestsMatchMd5sum) {
    fs::create_directories(dir_ / "x");
    ASSERT_EQ(
        run_command({"tar", "-xf", (pkg() / "resources.tar").string(), "-C", "x", "Manifest"}, dir_).code, 0);
    std::istringstream manifest(load_text(dir_ / "x/Manifest"));
    int files = 0;
    for (std::string line; std::getline(manifest, line);) {
        if (!line.starts_with("F:")) {
            continue;
        }
        ++files;
        // A file's line is "F:", 32 hex digits, a colon, the size, a colon and the name. The
        // digest thus fills offsets 2 to 33 and the size starts at 35; with the size 1234 the next
        // colon is at 39 and the name runs from 40 to the end of the line, spaces included.
        std::string md5 = line.substr(2, 32);
        size_t size_end = line.find(':', 35);
        std::string size = line.substr(35, size_end - 35);
        std::string name = line.substr(size_end + 1);
        CommandRun sum = run_command({"md5sum", name}, dir_ / "res");
        ASSERT_EQ(sum.code, 0) << sum.err;
        EXPECT_EQ(sum.out.substr(0, 32), md5) << name;
        EXPECT_EQ(size, std::to_string(fs::file_size(dir_ / "res" / name))) << name;
    }
    // Without this count, a Manifest with no "F:" lines would pass the loop unchecked.
    EXPECT_EQ(files, 4);
}

TEST_F(PackPeerTest, StageCrcMatchesTheCrc32Command) {
    CommandRun crc = run_command({"crc32", "stage.bin"}, dir_);
    ASSERT_EQ(crc.code, 0) << crc.err;
    std::string text = load_text(pkg() / "update.json");
    cJSON* manifest = cJSON_Parse(text.c_str());
    ASSERT_NE(manifest, nullptr);
    char expected[16];
    // The number is read as a double, which holds each 32-bit value exactly, whereas cJSON's
    // valueint stops at INT_MAX. The zeros in front keep the text at 8 digits, as compared below.
    std::snprintf(expected, sizeof expected, "%08x",
                  static_cast<uint32_t>(cJSON_GetObjectItem(manifest, "updater_stage_crc32")->valuedouble));
    cJSON_Delete(manifest);
    EXPECT_EQ(crc.out.substr(0, 8), expected);
}

TEST_F(PackPeerTest, HeatshrinkTsDecodesTheHeatshrinkForm) {
    // SetUp kept no arguments, so the inputs are written again, with the same bytes, to get them.
    // The package goes to "hs" because "pkg" is already filled.
    std::vector<std::string> arguments = make_pack_inputs(dir_).arguments;
    arguments.insert(arguments.end(), {"--out", "hs", "--compress", "heatshrink"});
    ASSERT_EQ(run_pack(arguments, dir_).code, 0);
    std::vector<uint8_t> hs = load_file(dir_ / "hs/resources.tar.hs");
    ASSERT_GT(hs.size(), 7u);
    // Bytes 5 and 6 of the file are the window and lookahead sizes the decoder needs, and the
    // compressed data starts at byte 7; hence the check for more than 7 bytes above.
    std::vector<std::vector<uint8_t>> decoded =
        vantrel::test::heatshrink_ts_decode({{hs[5], hs[6], std::vector<uint8_t>(hs.begin() + 7, hs.end())}});
    EXPECT_EQ(decoded.at(0), load_file(dir_ / "hs/resources.tar"));
}

} // namespace
} // namespace vpack::test
