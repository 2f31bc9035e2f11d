// DfuSe files on the fake card: the CRC, the prefix and suffix checks, and the walk over targets and elements
// with its pages, progress, address check and failures.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/toolbox/update_lib/dfu_file.h"
#include "tests/lib/toolbox/support/toolbox_test.h"
#include "tests/lib/toolbox/update_lib/dfuse_builder.h"

namespace {

using dfu_test::build_dfuse;
using dfu_test::Bytes;
using dfu_test::Element;
using dfu_test::pattern;
using toolbox_test::ToolboxTest;

// Address of page 0; the expected page numbers below are offsets from it divided by kPage.
constexpr uint32_t kFlash = 0x08000000;
constexpr uint32_t kPage = 8192;

// What the callbacks saw during one walk, together with the settings that make them refuse. By
// default nothing is refused: a page count never equals -1, and the addresses used here are all
// below UINT32_MAX.
struct Walk {
    std::vector<std::string> pages; // "page:size"
    Bytes data;
    std::vector<int> progress;
    int fail_at_call = -1;
    uint32_t refuse_from = UINT32_MAX;
};

// The page and address callbacks have no context argument and reach the current Walk through this
// pointer. It has to be set before a walk that uses them; progress gets its Walk as context
// instead.
Walk* g_walk = nullptr;

// The call index is the number of pages accepted so far. With fail_at_call at 1 the first page is
// recorded and the second refused, and a refused page leaves no trace in pages or data.
bool page_task(uint8_t page, const uint8_t* data, uint16_t size) {
    if (static_cast<int>(g_walk->pages.size()) == g_walk->fail_at_call)
        return false;
    g_walk->pages.push_back(std::to_string(page) + ":" + std::to_string(size));
    g_walk->data.insert(g_walk->data.end(), data, data + size);
    return true;
}

void progress(uint8_t percent, void* context) {
    static_cast<Walk*>(context)->progress.push_back(percent);
}

bool below_refusal(uint32_t address) {
    return address < g_walk->refuse_from;
}

class DfuFileTest : public ToolboxTest {
  protected:
    struct Result {
        bool crc_ok = false;
        uint8_t targets = 0;
        bool walked = false;
    };
    // Validates file as the firmware stage does and walks it when its headers pass.
    Result check(const Bytes& file, Walk& walk, bool with_address_check = false) {
        fake_storage::put("/ext/fw.dfu", file);
        // Points the callbacks at the caller's Walk, which has to outlive the run.
        g_walk = &walk;
        Result result;
        run([&] {
            File* dfuf = storage_file_alloc(storage());
            // A failed ASSERT returns from the lambda alone, so the caller then sees the defaults:
            // no CRC, no targets, not walked.
            ASSERT_TRUE(storage_file_open(dfuf, "/ext/fw.dfu", FSAM_READ, FSOM_OPEN_EXISTING));
            result.crc_ok = dfu_file_validate_crc(dfuf, nullptr, nullptr);
            DfuValidationParams reference = {0x0483, 0xDF11, 0xFFFF};
            result.targets = dfu_file_validate_headers(dfuf, &reference);
            // The CRC result does not gate the walk; the header check alone does. A test that
            // expects a refusal by CRC has to look at crc_ok.
            if (result.targets > 0) {
                DfuUpdateTask task = {page_task, progress, with_address_check ? below_refusal : nullptr,
                                      &walk};
                result.walked = dfu_file_process_targets(&task, dfuf, result.targets);
            }
            storage_file_free(dfuf);
        });
        return result;
    }
};

TEST_F(DfuFileTest, ElementOfTwoAndAHalfPagesIsHandedOverPageByPage) {
    // 8192 * 5 / 2 is 20480 bytes, which gives two full pages and one of 4096.
    Bytes data = pattern(kPage * 5 / 2, 1);
    Walk walk;
    Result result = check(build_dfuse({{{kFlash + kPage, data}}}), walk);
    EXPECT_TRUE(result.crc_ok);
    EXPECT_EQ(result.targets, 1);
    EXPECT_TRUE(result.walked);
    EXPECT_EQ(walk.pages, (std::vector<std::string>{"1:8192", "2:8192", "3:4096"}));
    // One report at the start and one after each page: 8192 of 20480 is 40 percent, 16384 is 80.
    EXPECT_EQ(walk.progress, (std::vector<int>{0, 40, 80, 100}));
    EXPECT_EQ(walk.data, data);
}

TEST_F(DfuFileTest, TwoTargetsAreWalkedInFileOrder) {
    Walk walk;
    // The first target holds page 4 before page 0, so a walk that sorted by address would fail
    // here.
    Result result = check(build_dfuse({{{kFlash + 4 * kPage, pattern(100, 2)}, {kFlash, pattern(kPage, 3)}},
                                       {{kFlash + 44 * kPage, pattern(10, 4)}}}),
                          walk);
    EXPECT_EQ(result.targets, 2);
    EXPECT_TRUE(result.walked);
    EXPECT_EQ(walk.pages, (std::vector<std::string>{"4:100", "0:8192", "44:10"})) << log();
}

// Each case has to end with no targets. crc_ok tells the files whose CRC no longer fits from those
// that have a valid CRC and are refused for their header, suffix or size alone.
TEST_F(DfuFileTest, HeaderChecks) {
    const Bytes good = build_dfuse({{{kFlash, pattern(64, 5)}}});
    struct Case {
        const char* what;
        Bytes file;
        bool crc_ok;
    };
    Bytes bad_signature = good;
    // Changed after the CRC was computed, so the CRC fails along with the signature. The same goes
    // for the version byte below.
    bad_signature[0] = 'd';
    Bytes longer = good;
    longer.push_back(0); // one byte more than the image size and suffix say
    Bytes bad_version = good;
    bad_version[5] = 2;
    // The product and device variants go through build_dfuse, which computes the CRC over the
    // changed fields. Their CRC is therefore valid and the identity is the one thing wrong.
    dfu_test::Identity other_product;
    other_product.product = 0xDF12;
    dfu_test::Identity other_device;
    other_device.device = 0x0200;
    const Case cases[] = {
        {"signature", bad_signature, false},
        {"size", longer, true}, // a zero byte after the residue keeps it
        {"version", bad_version, false},
        {"image size counting the suffix", build_dfuse({{{kFlash, pattern(64, 5)}}}, {}, 16), true},
        {"product", build_dfuse({{{kFlash, pattern(64, 5)}}}, other_product), true},
        {"device", build_dfuse({{{kFlash, pattern(64, 5)}}}, other_device), true},
        {"too short", Bytes{'D', 'f', 'u', 'S', 'e'}, false},
    };
    for (const Case& c : cases) {
        Walk walk;
        Result result = check(c.file, walk);
        EXPECT_EQ(result.crc_ok, c.crc_ok) << c.what;
        EXPECT_EQ(result.targets, 0) << c.what;
    }
}

TEST_F(DfuFileTest, SuffixFieldsAreChecked) {
    Bytes good = build_dfuse({{{kFlash, pattern(64, 5)}}});
    const size_t suffix = good.size() - 16;
    // Offset 6 is the low byte of the 0x011A word and offset 11 the suffix length, which turns
    // from 16 into 17. Vendor, product, device and the "UFD" mark stay as they were.
    for (size_t offset : {suffix + 6, suffix + 11}) {
        Bytes file = good;
        file[offset] ^= 0x01;
        Walk walk;
        EXPECT_EQ(check(file, walk).targets, 0) << offset - suffix;
    }
}

// The page task takes an 8-bit page index: pages from 256 on cannot be handed over.
TEST_F(DfuFileTest, ElementBeyondPage255FailsTheWalk) {
    Walk walk;
    Result result = check(build_dfuse({{{kFlash + 255 * kPage, pattern(kPage + 1, 4)}}}), walk);
    EXPECT_FALSE(result.walked);
    EXPECT_EQ(walk.pages, (std::vector<std::string>{"255:8192"}));
    // Page 255 takes the first 8192 bytes and one byte is left over for page 256, at 0x08000000 +
    // 256 * 0x2000 = 0x08200000.
    EXPECT_TRUE(logged("[E][DfuFile] Page index 256 of address 0x08200000 is out of range 0..255, stopping"))
        << log();
}

TEST_F(DfuFileTest, MisalignedElementFailsTheWalk) {
    Walk walk;
    // The first element starts 256 bytes into page 0. The second is aligned, yet it is not handed
    // over either, because the failure ends the whole walk.
    Result result =
        check(build_dfuse({{{kFlash + 256, pattern(100, 6)}, {kFlash + kPage, pattern(10, 7)}}}), walk);
    EXPECT_EQ(result.targets, 1);
    EXPECT_FALSE(result.walked);
    EXPECT_TRUE(walk.pages.empty());
}

TEST_F(DfuFileTest, RefusedAddressSkipsTheElementAndGoesOn) {
    Walk walk;
    // Addresses from page 10 on are refused, so the element at page 20 is skipped and the one at
    // page 1 passes. Page 20 is 20 * 0x2000 = 0x28000 above the flash start, the address in the
    // log line.
    walk.refuse_from = kFlash + 10 * kPage;
    Result result = check(
        build_dfuse({{{kFlash + 20 * kPage, pattern(kPage * 2, 8)}, {kFlash + kPage, pattern(kPage, 9)}}}),
        walk, true);
    EXPECT_TRUE(result.walked);
    EXPECT_EQ(walk.pages, (std::vector<std::string>{"1:8192"}));
    // One page is handed over, yet progress runs from 0 to 100 twice, once for each element.
    EXPECT_EQ(walk.progress, (std::vector<int>{0, 100, 0, 100}));
    EXPECT_TRUE(
        logged("[W][DfuFile] Update task address callback failed for element at 0x08028000, size 16384, "
               "skipping"))
        << log();
}

TEST_F(DfuFileTest, TaskRefusalOrShortElementFails) {
    Walk walk;
    // Accepts page 0 and refuses the second page of the same element.
    walk.fail_at_call = 1;
    EXPECT_FALSE(check(build_dfuse({{{kFlash, pattern(kPage * 2, 10)}}}), walk).walked);
    EXPECT_EQ(walk.pages, (std::vector<std::string>{"0:8192"}));

    // An element whose size runs past the file: the suffix is read as data, then the data end.
    Bytes file = build_dfuse({{{kFlash, pattern(100, 11)}}});
    // Skips the 11-byte file prefix, the 274-byte target prefix and the 4-byte address to reach
    // the low byte of the element size. The size goes from 100 to 255, with just 100 data bytes
    // and the 16-byte suffix left in the file.
    file[11 + 274 + 4] = 0xFF;
    Walk cut;
    fake_storage::put("/ext/fw.dfu", file);
    g_walk = &cut;
    // Starts as true, so the false expected below has to come from the walk. It is called directly
    // with one target, without the CRC and header checks that check makes first.
    bool walked = true;
    run([&] {
        File* dfuf = storage_file_alloc(storage());
        ASSERT_TRUE(storage_file_open(dfuf, "/ext/fw.dfu", FSAM_READ, FSOM_OPEN_EXISTING));
        DfuUpdateTask task = {page_task, progress, nullptr, &cut};
        walked = dfu_file_process_targets(&task, dfuf, 1);
        storage_file_free(dfuf);
    });
    EXPECT_FALSE(walked);
}

TEST_F(DfuFileTest, CrcProgressReachesTheLastFullChunk) {
    Walk walk;
    Bytes file = build_dfuse({{{kFlash, pattern(3000, 12)}}});
    fake_storage::put("/ext/fw.dfu", file);
    bool crc_ok = false;
    run([&] {
        File* dfuf = storage_file_alloc(storage());
        ASSERT_TRUE(storage_file_open(dfuf, "/ext/fw.dfu", FSAM_READ, FSOM_OPEN_EXISTING));
        // The Walk goes in as the context of progress, so g_walk is not needed here.
        crc_ok = dfu_file_validate_crc(dfuf, progress, &walk);
        storage_file_free(dfuf);
    });
    EXPECT_TRUE(crc_ok);
    // 3309 bytes: reports at 512 .. 3072.
    std::vector<int> expected;
    // Percentages are truncated: 512 of 3309 gives 15 and 3072 gives 92. The last 237 bytes do not
    // fill a chunk and bring no report, so the list ends below 100.
    for (uint32_t total = 512; total <= file.size(); total += 512)
        expected.push_back(static_cast<int>(total * 100 / file.size()));
    EXPECT_EQ(walk.progress, expected);
}

} // namespace
