// CRC-32 of files through the storage service on the virtual board: the value zlib gives for the whole file
// whatever the handle's position, and the progress reports at 512-byte boundaries.

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

#include "lib/toolbox/crc32/crc32_file.h"
#include "tests/applications/services/storage/storage_test_support.h"
#include "tests/support/crash_site.h"

namespace {

using storage_test::StorageTest;

// Checks crc32_calc_file against zlib on files written through the storage service.
// record_progress appends each reported percentage to the vector passed as context, so a case can
// compare the whole sequence of reports. The first test creates, writes, checks and closes one
// file per size through a single handle. The other two cover the failure paths: a card that stops
// transferring after the open, and a handle that was never opened.
void record_progress(uint8_t percent, void* context) {
    static_cast<std::vector<int>*>(context)->push_back(percent);
}

class Crc32FileTest : public StorageTest {};

TEST_F(Crc32FileTest, WholeFileCrcAndItsProgress) {
    const struct {
        size_t size;
        // A report is the bytes read at a full 512-byte boundary as a truncated percentage: of
        // 5000 bytes, the fifth is 2560 * 100 / 5000 = 51 and the ninth 4608 * 100 / 5000 = 92.
        std::vector<int> progress;
    } cases[] = {
        {0, {}},
        {100, {}}, // no 512-byte boundary reached
        {512, {100}},
        {1000, {51}}, // the last report is the last full boundary
        {1536, {33, 66, 100}},
        {5000, {10, 20, 30, 40, 51, 61, 71, 81, 92}},
    };
    std::vector<std::vector<uint8_t>> contents;
    for (const auto& c : cases) {
        contents.push_back(storage_test::pattern(c.size, static_cast<uint32_t>(c.size)));
    }
    run([&] {
        File* file = storage_file_alloc(storage);
        for (size_t i = 0; i < std::size(cases); ++i) {
            const std::vector<uint8_t>& data = contents[i];
            ASSERT_TRUE(storage_file_open(file, "/ext/crc.bin", FSAM_READ_WRITE, FSOM_CREATE_ALWAYS));
            ASSERT_EQ(storage_file_write(file, data.data(), data.size()), data.size());
            // Left at the end of what was written: the CRC still covers the whole file.
            std::vector<int> progress;
            uint32_t crc = 0;
            ASSERT_TRUE(crc32_calc_file(file, &crc, record_progress, &progress));
            EXPECT_EQ(crc, ::crc32(0, data.data(), static_cast<uInt>(data.size())))
                << cases[i].size << " bytes";
            EXPECT_EQ(progress, cases[i].progress) << cases[i].size << " bytes";
            uint32_t again = 0;
            // The same handle has just been read by the first pass, so the two values agree only
            // if the calculation does not depend on where that pass left it.
            EXPECT_TRUE(crc32_calc_file(file, &again, nullptr, nullptr));
            EXPECT_EQ(again, crc) << "without a callback";
            ASSERT_TRUE(storage_file_close(file));
        }
        storage_file_free(file);
    });
}

TEST_F(Crc32FileTest, ACardThatFailsMidFileIsAFailureNotACrc) {
    const std::vector<uint8_t> data = storage_test::pattern(5000, 5);
    run([&] {
        File* file = storage_file_alloc(storage);
        ASSERT_TRUE(storage_file_open(file, "/ext/crc.bin", FSAM_READ_WRITE, FSOM_CREATE_ALWAYS));
        ASSERT_EQ(storage_file_write(file, data.data(), data.size()), data.size());
        ASSERT_TRUE(storage_file_close(file));
        ASSERT_TRUE(storage_file_open(file, "/ext/crc.bin", FSAM_READ, FSOM_OPEN_EXISTING));
        // Set only after the reopen has succeeded, so that the failure falls in the calculation
        // and not in the open.
        storage_test::sd_host().fail_transfers = true;
        // A marker other than 0, to show that a failed calculation leaves the caller's value
        // untouched.
        uint32_t crc = 0x1234;
        EXPECT_FALSE(crc32_calc_file(file, &crc, nullptr, nullptr));
        EXPECT_EQ(crc, 0x1234u);
        // The checks since the flag was set are EXPECTs, which do not return early, so this line
        // is reached even when they fail.
        storage_test::sd_host().fail_transfers = false;
        storage_file_close(file);
        storage_file_free(file);
    });
}

TEST_F(Crc32FileTest, ClosedFileIsFatal) {
    auto result = run_fatal([&] {
        File* file = storage_file_alloc(storage);
        uint32_t crc;
        crc32_calc_file(file, &crc, nullptr, nullptr);
    });
    EXPECT_NE(log.find("mavo_check failed"), std::string::npos) << log;
    // The condition is matched as source text, so rewording that check in crc32_file.cpp means
    // changing it here too.
    EXPECT_TRUE(vtest::crashed_at(result, "lib/toolbox/crc32/crc32_file.cpp",
                                  "mavo_check(storage_file_is_open(file))"));
}

} // namespace
