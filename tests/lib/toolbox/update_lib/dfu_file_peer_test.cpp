// DfuSe files written by dfu-util's dfuse-pack and by fwupd, read by the booted image from a card, and our
// test files checked by dfu-suffix.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lib/toolbox/update_lib/dfu_file.h"
#include "tests/lib/toolbox/support/card_test.h"
#include "tests/lib/toolbox/update_lib/dfuse_builder.h"

namespace {

namespace fs = std::filesystem;
using dfu_test::Bytes;
using toolbox_test::CardTest;

// The page callback gets no context argument, so the pages land in a global that check clears
// before each walk.
std::vector<std::string> g_pages;

bool page_task(uint8_t page, const uint8_t*, uint16_t size) {
    g_pages.push_back(std::to_string(page) + ":" + std::to_string(size));
    return true;
}

class DfuPeerTest : public CardTest {
  protected:
    // The 20000 bytes of a.bin span three 8192-byte pages, the last one partial; b.bin fits in
    // one.
    void SetUp() override {
        CardTest::SetUp();
        dir_ = scratch();
        write("a.bin", dfu_test::pattern(20000, 1));
        write("b.bin", dfu_test::pattern(100, 2));
    }
    void write(const std::string& name, const Bytes& data) {
        std::ofstream(dir_ / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), data.size());
    }
    Bytes read(const std::string& name) {
        std::ifstream in(dir_ / name, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    // Runs in the scratch folder, so commands can use bare file names. Zero means that both the cd
    // and the command succeeded.
    int sh(const std::string& command) {
        return std::system(("cd " + dir_.string() + " && " + command).c_str());
    }
    // Targets the reader finds in file, and whether the walk over them succeeds.
    uint8_t check(const Bytes& file, bool* walked) {
        put("/ext/fw.dfu", file);
        g_pages.clear();
        uint8_t targets = 0;
        // A failed ASSERT leaves just this lambda: targets then stays 0 and walked keeps the value
        // the caller gave it.
        run([&] {
            File* dfuf = storage_file_alloc(storage());
            ASSERT_TRUE(storage_file_open(dfuf, "/ext/fw.dfu", FSAM_READ, FSOM_OPEN_EXISTING));
            EXPECT_TRUE(dfu_file_validate_crc(dfuf, nullptr, nullptr));
            // Vendor, product and device to match, the same values dfu_test::Identity has by
            // default.
            DfuValidationParams reference = {0x0483, 0xDF11, 0xFFFF};
            targets = dfu_file_validate_headers(dfuf, &reference);
            DfuUpdateTask task = {page_task, nullptr, nullptr, nullptr};
            *walked = targets > 0 && dfu_file_process_targets(&task, dfuf, targets);
            storage_file_free(dfuf);
        });
        return targets;
    }
    fs::path dir_;
};

TEST_F(DfuPeerTest, DfusePackFilesCountTheSuffixInTheImageSizeAndAreRefused) {
    ASSERT_EQ(sh("dfuse-pack -b 0x08002000:a.bin -b 0x08010000:b.bin -D 0x0483:0xdf11 out.dfu >/dev/null"),
              0);
    bool walked = true;
    // The CRC expectation inside check still has to hold here, so the zero comes from the header
    // check and not from a damaged file.
    EXPECT_EQ(check(read("out.dfu"), &walked), 0);
}

TEST_F(DfuPeerTest, FwupdFilesAreAcceptedAndWalked) {
    std::string xml =
        R"(<firmware gtype="FuDfuseFirmware"><vendor>0x483</vendor><product>0xdf11</product>)"
        R"(<release>0xffff</release><firmware><id>ST...</id><chunks>)"
        R"(<chunk><addr>0x8002000</addr><data>A64</data></chunk>)"
        R"(<chunk><addr>0x8010000</addr><data>B64</data></chunk></chunks></firmware></firmware>)";
    std::ofstream(dir_ / "build.xml.in") << xml;
    // The shell puts the base64 text of both files in place of A64 and B64. Base64 has no "|", so
    // that character can delimit the sed expressions, and -w0 keeps the text on one line.
    ASSERT_EQ(sh("sed -e \"s|A64|$(base64 -w0 a.bin)|\" -e \"s|B64|$(base64 -w0 b.bin)|\" build.xml.in > "
                 "build.xml && "
                 "fwupdtool firmware-build build.xml fw.dfu >/dev/null 2>&1"),
              0);
    bool walked = false;
    EXPECT_EQ(check(read("fw.dfu"), &walked), 1);
    EXPECT_TRUE(walked);
    // Pages count from 0x08000000 in steps of 8192, so 0x08002000 is page 1 and 0x08010000 is page
    // 8. The first element splits as 8192 + 8192 + 3616 = 20000.
    EXPECT_EQ(g_pages, (std::vector<std::string>{"1:8192", "2:8192", "3:3616", "8:100"}));
}

TEST_F(DfuPeerTest, OurSuffixPassesDfuSuffixAndABrokenOneDoesNot) {
    Bytes file = dfu_test::build_dfuse({{{0x08000000, dfu_test::pattern(5000, 3)}}});
    write("ours.dfu", file);
    EXPECT_EQ(sh("dfu-suffix -c ours.dfu >/dev/null 2>&1"), 0);
    // Byte 100 lies in the target prefix, which covers bytes 11 to 284. The suffix itself stays
    // intact, and its stored CRC no longer fits the contents.
    file[100] ^= 1;
    write("broken.dfu", file);
    EXPECT_NE(sh("dfu-suffix -c broken.dfu >/dev/null 2>&1"), 0);
}

} // namespace
