// I2C bus 1 against a register-file device on the controller model: register reads and writes, repeated
// starts, transfers above 255 bytes with reload, and the failures (NACK, bus error, lost arbitration).
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "platform/stm32u5/i2c/i2c.h"
#include "platform/stm32u5/i2c/i2c_device.h"
#include "targets/board/i2c/i2c.h"
#include "tests/lib/runtime/thread/thread_test_support.h"
#include "tests/support/crash_site.h"
#include "tests/support/virtual_board.h"

namespace {

// The tests call the mavo_hal_i2c functions on a kernel task and judge them by what a simulated
// device stored and by its trace of starts and stops. I2cTest attaches the device to bus 1, and
// its run() starts the runtime, initialises the bus and holds it while the test body works.
// Results leave the body through captured locals, which are checked once the run has ended. The
// last test skips run(), because it needs a task that does not hold the bus.
constexpr uint8_t kAddress7 = 0x6B;
// The HAL calls take the address shifted left by one, so 0x6B becomes 0xD6, while the model's
// attach() takes the 7-bit form.
constexpr uint8_t kAddress = kAddress7 << 1;
constexpr uint32_t kTimeout = 100;

// A device with a 256-byte register file and an auto-incrementing pointer; it records what it saw.
class RegisterFile : public vstm32::I2cDevice {
  public:
    bool start(bool read) override {
        trace += read ? "R" : "W";
        // A write start makes the next byte a register number; a read start leaves the pointer
        // alone, so a repeated start reads from the register just chosen.
        first_write_ = !read;
        return true;
    }
    bool write(uint8_t byte) override {
        if (first_write_) {
            pointer_ = byte;
            first_write_ = false;
        } else {
            // The 8-bit pointer wraps from 0xFF to 0, so long transfers go round the 256 registers
            // and never index past the array.
            regs[pointer_++] = byte;
        }
        ++written;
        return true;
    }
    uint8_t read() override { return regs[pointer_++]; }
    void stop() override { trace += "P"; }

    std::array<uint8_t, 256> regs{};
    std::string trace; // W/R per start, P per stop
    size_t written = 0;

  private:
    uint8_t pointer_ = 0;
    bool first_write_ = false;
};

class I2cTest : public ::testing::Test {
  protected:
    I2cTest() { board.i2c1().attach(kAddress7, device); }
    void run(const std::function<void()>& body) {
        std::string log;
        auto result = board.run_kernel_test([&] {
            thread_test::start_runtime(log);
            mavo_hal_i2c_init_early();
            mavo_hal_i2c_acquire(&mavo_hal_i2c_handle_1);
            body();
            mavo_hal_i2c_release(&mavo_hal_i2c_handle_1);
        });
        // ASSERT returns only from this helper, so the test still goes on to its own checks after
        // a failed run.
        ASSERT_EQ(result.end, vstm32::RunEnd::Finished) << result.detail << log;
    }
    vtest::VirtualBoard board;
    RegisterFile device;
};

TEST_F(I2cTest, RegisterWritesAndReads) {
    device.regs[0x20] = 0x5A;
    uint8_t value = 0;
    std::array<uint8_t, 3> mem{};
    bool ok[4] = {};
    run([&] {
        ok[0] = mavo_hal_i2c_write_reg_8(&mavo_hal_i2c_handle_1, kAddress, 0x10, 0xA5, kTimeout);
        ok[1] = mavo_hal_i2c_write_reg_16(&mavo_hal_i2c_handle_1, kAddress, 0x11, 0x1234, kTimeout);
        ok[2] = mavo_hal_i2c_read_reg_8(&mavo_hal_i2c_handle_1, kAddress, 0x20, &value, kTimeout);
        ok[3] =
            mavo_hal_i2c_read_mem(&mavo_hal_i2c_handle_1, kAddress, 0x10, mem.data(), mem.size(), kTimeout);
    });
    for (bool b : ok)
        EXPECT_TRUE(b);
    EXPECT_EQ(device.regs[0x10], 0xA5);
    EXPECT_EQ(device.regs[0x11], 0x12) << "high byte first";
    EXPECT_EQ(device.regs[0x12], 0x34);
    EXPECT_EQ(value, 0x5A);
    EXPECT_EQ(mem, (std::array<uint8_t, 3>{0xA5, 0x12, 0x34}));
    // Each write gives WP; each read gives W for the register number, R for the repeated start and
    // one P.
    EXPECT_EQ(device.trace, "WPWPWRPWRP") << "register reads use a repeated start";
    EXPECT_EQ(board.i2c1().reg(vstm32::I2c::Timingr), MAVO_HAL_I2C_TIMING);
}

TEST_F(I2cTest, TransfersAboveTwoHundredFiftyFiveBytesUseReload) {
    // One register number and 600 data bytes: two full rounds of 256 and 88 more, so registers 0
    // to 87 end with the third round and the rest with the second.
    std::vector<uint8_t> out(601);
    out[0] = 0; // register pointer
    for (size_t i = 1; i < out.size(); ++i)
        out[i] = static_cast<uint8_t>(i * 7);
    std::vector<uint8_t> in(300);
    bool sent = false, received = false;
    run([&] {
        sent = mavo_hal_i2c_tx(&mavo_hal_i2c_handle_1, kAddress, out.data(), out.size(), kTimeout);
        received = mavo_hal_i2c_read_mem(&mavo_hal_i2c_handle_1, kAddress, 0, in.data(), in.size(), kTimeout);
    });
    EXPECT_TRUE(sent);
    EXPECT_TRUE(received);
    EXPECT_EQ(device.written, 601u + 1) << "and the register number of the read";
    std::array<uint8_t, 256> expected{}; // the pointer wraps: later bytes overwrite earlier ones
    for (size_t j = 1; j < out.size(); ++j)
        expected[(j - 1) % 256] = out[j];
    EXPECT_EQ(device.regs, expected);
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_EQ(in[i], expected[i % 256]) << i;
    EXPECT_EQ(device.trace, "WPWRP") << "one start per direction";
}

TEST_F(I2cTest, FailuresAnswerFalseAndTheBusRecovers) {
    // Each result starts as the opposite of what is expected, so a call that never ran fails the
    // test.
    bool nack = true, bus_error = true, arbitration = true, timeout = true, after = false;
    uint8_t value = 0;
    device.regs[3] = 0x33;
    run([&] {
        // No device is attached at 0x20, which is 0x10 in 7-bit form, so nobody acknowledges the
        // address.
        nack = mavo_hal_i2c_write_reg_8(&mavo_hal_i2c_handle_1, 0x20, 1, 2, kTimeout);
        board.i2c1().inject_bus_error();
        bus_error = mavo_hal_i2c_write_reg_8(&mavo_hal_i2c_handle_1, kAddress, 1, 2, kTimeout);
        board.i2c1().inject_arbitration_loss();
        arbitration = mavo_hal_i2c_read_reg_8(&mavo_hal_i2c_handle_1, kAddress, 3, &value, kTimeout);
        std::vector<uint8_t> big(4000);
        big[0] = 0x80; // away from register 3
        // Fewer than 100 bytes may arrive, so a pointer that starts at 0x80 stays far from
        // wrapping round to register 3.
        timeout = mavo_hal_i2c_tx(&mavo_hal_i2c_handle_1, kAddress, big.data(), big.size(), 1);
        after = mavo_hal_i2c_read_reg_8(&mavo_hal_i2c_handle_1, kAddress, 3, &value, kTimeout);
    });
    EXPECT_FALSE(nack);
    EXPECT_FALSE(bus_error);
    EXPECT_FALSE(arbitration);
    EXPECT_FALSE(timeout) << "4000 bytes take longer than 1 ms";
    EXPECT_LT(device.written, 100u) << "the time-out ended the transfer";
    EXPECT_TRUE(after);
    EXPECT_EQ(value, 0x33);
}

TEST_F(I2cTest, TransferWithoutHoldingTheBusIsFatal) {
    std::string log;
    // The bus is initialised but never acquired, so the mutex owner check in the transfer must end
    // the run with a reset.
    auto result = board.run_kernel_test([&] {
        thread_test::start_runtime(log);
        mavo_hal_i2c_init_early();
        uint8_t value = 0;
        mavo_hal_i2c_read_reg_8(&mavo_hal_i2c_handle_1, kAddress, 0, &value, kTimeout);
    });
    EXPECT_EQ(result.end, vstm32::RunEnd::Reset);
    EXPECT_NE(log.find("mavo_check failed"), std::string::npos) << log;
    EXPECT_TRUE(vtest::crashed_at(result, "targets/board/i2c/i2c.cpp",
                                  "mavo_check(mavo_mutex_get_owner(handle->bus->mutex)"));
}

} // namespace
