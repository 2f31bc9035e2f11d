// Board identity from the OTP blocks provisioned in the system memory: which blocks count, what block 1
// gives, the fall-backs, and the target check.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "lib/runtime/version/version.h"
#include "platform/stm32u5/regs/flash.h"
#include "targets/board/version/version.h"
#include "tests/lib/runtime/thread/thread_test_support.h"
#include "tests/support/virtual_board.h"

namespace {

constexpr uint32_t kOtpOffset = 0x10000; // 0x0BFA0000 in the system memory
constexpr uint32_t kBlockSize = 128;

class VersionTest : public ::testing::Test {
  protected:
    // Blocks are numbered from 1, so block 3 lies at 0x10000 + 2 * 128 = 0x10100. The pointer
    // leads straight into the machine's memory: what a test writes there before init() is what the
    // start-up reads.
    uint8_t* block(unsigned number) {
        return board.machine().system_memory() + kOtpOffset + (number - 1) * kBlockSize;
    }
    // A header_number of 0 stands for the block's own number, so a header that really carries 0
    // cannot be made with this helper. Only the header is written; the rest of the block keeps its
    // contents.
    void provision(unsigned number, uint16_t magic = MAVO_HAL_OTP_MAGIC, uint8_t header_number = 0) {
        MavoHalOtpHeader header{magic, static_cast<uint8_t>(header_number ? header_number : number), 0, 0};
        std::memcpy(block(number), &header, sizeof header);
    }
    void provision_block1(uint8_t target) {
        // Zeroed first, so every field not set below reads as 0.
        MavoHalOtpBlock1 b{};
        b.header = {MAVO_HAL_OTP_MAGIC, 1, 0, 1700000000};
        b.board_version = 3;
        b.board_target = target;
        b.board_body = 2;
        b.board_connect = 1;
        // Copies the eight characters without the literal's terminating zero.
        std::memcpy(b.model_code, "VT-DESK1", 8);
        const uint8_t mac[6] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60};
        std::memcpy(b.usb_mac, mac, 6);
        std::memcpy(block(1), &b, sizeof b);
    }
    // Runs version_init on a fresh runtime and returns the log.
    std::string init(const std::function<void()>& after = [] {}) {
        std::string log;
        auto result = board.run_kernel_test([&] {
            thread_test::start_runtime(log);
            mavo_hal_version_init();
            // Runs in the same run as the version start-up and after it, so the getters called
            // from here see its results. Tests carry the values out through captured variables and
            // check them once the run is over.
            after();
        });
        EXPECT_EQ(result.end, vstm32::RunEnd::Finished) << result.detail << log;
        return log;
    }
    // gtest builds a new fixture for each test, so blocks provisioned in one test are gone in the
    // next.
    vtest::VirtualBoard board;
};

TEST_F(VersionTest, LogsWhichBlocksAreProvisioned) {
    provision_block1(version_get_target(nullptr));
    provision(3);
    provision(2, 0x1234);                // wrong magic
    provision(4, MAVO_HAL_OTP_MAGIC, 2); // another block's number
    std::string log = init();
    // Blocks 2 and 4 hold data, yet count as empty: a block is valid only if both the magic and
    // its own number are right.
    EXPECT_NE(log.find("[MavoHalVersion] \x1b[0mOTP1: valid, OTP2: empty, OTP3: valid, OTP4: empty\r\n"),
              std::string::npos)
        << log;
}

TEST_F(VersionTest, BlockOneGivesModelHardwareVersionMacAndTarget) {
    provision_block1(version_get_target(nullptr));
    std::string model, hw;
    uint8_t mac[6] = {};
    bool match = false;
    init([&] {
        model = mavo_hal_version_get_model_code();
        hw = mavo_hal_version_get_hw_version();
        std::memcpy(mac, mavo_hal_version_get_usb_mac(), 6);
        match = mavo_hal_version_check_target_match();
    });
    EXPECT_EQ(model, "VT-DESK1");
    // Put together from provision_block1's fields: board version 3, then F with the target, B with
    // body 2 and C with connect 1. A target of 5 would read "3.F5.B2.C1".
    EXPECT_EQ(hw, "3.F" + std::to_string(version_get_target(nullptr)) + ".B2.C1");
    EXPECT_EQ(std::vector<uint8_t>(mac, mac + 6), (std::vector<uint8_t>{0x10, 0x20, 0x30, 0x40, 0x50, 0x60}));
    EXPECT_TRUE(match);
}

TEST_F(VersionTest, EmptyBlockOneFallsBackAndTheImageTargetMatches) {
    const uint8_t uid[12] = {0xA1, 0xB2, 0xC3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // FLASH_UID_BASE is an address on the chip, while system_memory() is a host pointer to the
    // start of that region, so the region's base is taken off to get an offset.
    std::memcpy(board.machine().system_memory() + (FLASH_UID_BASE - vstm32::Machine::kSystemMemoryBase), uid,
                sizeof uid);
    std::string model, hw;
    uint8_t mac[6] = {};
    uint8_t target = 0;
    bool match = false;
    std::string log = init([&] {
        model = mavo_hal_version_get_model_code();
        hw = mavo_hal_version_get_hw_version();
        std::memcpy(mac, mavo_hal_version_get_usb_mac(), 6);
        target = mavo_hal_version_get_hw_target();
        match = mavo_hal_version_check_target_match();
    });
    EXPECT_NE(log.find("OTP1: empty, OTP2: empty, OTP3: empty, OTP4: empty"), std::string::npos) << log;
    EXPECT_EQ(model, "Unknown");
    EXPECT_EQ(hw, "Unknown");
    // The fall-back address ends in the first three bytes of the unique ID written above. Its own
    // first three bytes are not checked here.
    EXPECT_EQ(std::vector<uint8_t>(mac + 3, mac + 6), (std::vector<uint8_t>{0xA1, 0xB2, 0xC3}));
    // Without block 1 the hardware target is taken from the image, so the target check compares
    // equal values.
    EXPECT_EQ(target, version_get_target(nullptr));
    EXPECT_TRUE(match);
}

TEST_F(VersionTest, AnotherTargetInBlockOneDoesNotMatch) {
    // One more than the image's target always differs from it, even where 255 wraps to 0.
    uint8_t other = static_cast<uint8_t>(version_get_target(nullptr) + 1);
    provision_block1(other);
    uint8_t target = 0;
    // Starts as true, the opposite of the expected answer, so a check that never ran would be
    // noticed.
    bool match = true;
    init([&] {
        target = mavo_hal_version_get_hw_target();
        match = mavo_hal_version_check_target_match();
    });
    EXPECT_EQ(target, other);
    EXPECT_FALSE(match);
}

} // namespace
