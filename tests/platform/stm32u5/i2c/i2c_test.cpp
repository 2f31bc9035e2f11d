// I2C1 in master mode against a register-file device: counted writes and reads, repeated start, reload
// above 255 bytes, NACKs, bus faults and byte timing.
#include <gtest/gtest.h>

#include <vector>

#include "platform/stm32u5/core/bus.h"
#include "platform/stm32u5/core/machine.h"
#include "platform/stm32u5/i2c/i2c.h"

namespace {

using namespace vstm32;

constexpr uint32_t kTiming = 0x10F02A89;
// A 7-bit address; cr2() shifts it left by one to its place in the register.
constexpr uint8_t kAddress = 0x6B;

uint32_t i2c(uint32_t offset) {
    return I2c::kI2c1Base + offset;
}

// A device with 512 byte registers: the first written byte after a start selects the register.
class RegisterFile : public I2cDevice {
  public:
    // Only a write start expects a register number. A read start leaves the pointer alone, so a
    // repeated start reads from where the preceding write put it.
    bool start(bool read) override {
        first_ = !read;
        return true;
    }
    bool write(uint8_t byte) override {
        // The count covers all bytes since the device was made, register numbers included. With
        // nack_after at 1 the first byte is taken and the second refused; a negative value turns
        // refusal off.
        if (nack_after >= 0 && written_total++ >= nack_after)
            return false;
        // The register byte stores no data. Later bytes go to the pointer, which then advances and
        // wraps at 512.
        if (first_)
            pointer_ = byte;
        else
            regs[pointer_++ % regs.size()] = byte;
        first_ = false;
        return true;
    }
    uint8_t read() override { return regs[pointer_++ % regs.size()]; }
    void stop() override { ++stops; }
    std::vector<uint8_t> regs = std::vector<uint8_t>(512);
    int stops = 0;
    int nack_after = -1;
    int written_total = 0;

  private:
    bool first_ = false;
    size_t pointer_ = 0;
};

// Returns the whole status, not just the masked bits, so callers can test other flags from the
// same read. Zero means that none of the flags came within the polling limit.
uint32_t wait_any(uint32_t mask) {
    for (int i = 0; i < 1000000; ++i) {
        uint32_t isr = bus_read32(i2c(I2c::Isr));
        if (isr & mask)
            return isr;
    }
    return 0;
}

uint32_t cr2(uint8_t address, unsigned count, bool read, uint32_t extra) {
    // The count field has eight bits from bit 16. A count above 255 would spill into the reload
    // bit, so callers split longer transfers.
    return (uint32_t{address} << 1) | (count << 16) | (read ? 1u << I2c::Cr2RdWrn : 0) | extra;
}

// Polled master write; answers the ISR at the end (STOPF, NACKF or an error).
uint32_t write_bytes(const std::vector<uint8_t>& data, uint32_t end = 1u << I2c::Cr2Autoend) {
    size_t left = data.size(), next = 0;
    // Transfers above 255 bytes go in chunks: 301 bytes become 255 with RELOAD, then 46 with the
    // end mode the caller chose.
    unsigned chunk = left > 255 ? 255 : static_cast<unsigned>(left);
    uint32_t reload = left > 255 ? 1u << I2c::Cr2Reload : end;
    bus_write32(i2c(I2c::Cr2), cr2(kAddress, chunk, false, reload | (1u << I2c::Cr2Start)));
    for (;;) {
        uint32_t isr =
            wait_any((1u << I2c::IsrTxis) | (1u << I2c::IsrTcr) | (1u << I2c::IsrTc) | (1u << I2c::IsrStopf) |
                     (1u << I2c::IsrNackf) | (1u << I2c::IsrBerr) | (1u << I2c::IsrArlo));
        // Failures are tested first, so no further byte is written when one of them is set
        // together with TXIS.
        if (isr & ((1u << I2c::IsrNackf) | (1u << I2c::IsrBerr) | (1u << I2c::IsrArlo)))
            return isr;
        if (isr & (1u << I2c::IsrTxis)) {
            bus_write32(i2c(I2c::Txdr), data[next++]);
            --left;
        } else if (isr & (1u << I2c::IsrTcr)) {
            chunk = left > 255 ? 255 : static_cast<unsigned>(left);
            reload = left > 255 ? 1u << I2c::Cr2Reload : end;
            // Written without START: the same transfer goes on with a new count.
            bus_write32(i2c(I2c::Cr2), cr2(kAddress, chunk, false, reload));
        } else {
            // Ends on STOPF, or on TC when the caller passed no autoend. A poll that gave up also
            // lands here and returns 0.
            return isr;
        }
    }
}

class I2cTest : public ::testing::Test {
  protected:
    I2cTest() {
        machine.bus().attach(bus, I2c::kI2c1Base, I2c::kSize);
        bus.attach(kAddress, device);
        // Timing is written before PE is set, because TIMINGR must be configured while the
        // peripheral is disabled.
        bus_write32(i2c(I2c::Timingr), kTiming);
        bus_write32(i2c(I2c::Cr1), 1u << I2c::Cr1Pe);
    }
    void run(std::function<void()> body) {
        machine.run(
            [&] {
                body();
                Machine::instance().end_run(RunCause::Finished);
            },
            kPicosPerSecond);
    }
    Machine machine;
    I2c bus{machine, "I2C1", I2c::kI2c1EventIrq, I2c::kI2c1ErrorIrq};
    RegisterFile device;
};

TEST_F(I2cTest, ByteTimeFollowsTheTimingRegister) {
    // PRESC 1, SCLH 0x2A, SCLL 0x89 at 160 MHz: 2 * (43 + 138) clocks per SCL period.
    EXPECT_EQ(bus.byte_time(), 9u * 2u * 181u * Machine::kPicosPerCycle);
}

TEST_F(I2cTest, AutoendWriteReachesTheDeviceAndStops) {
    uint32_t isr = 0, busy_after = 1;
    Picoseconds start = 0, end = 0;
    run([&] {
        start = machine.clock().now();
        // 0x10 selects the register, so 0xAA lands there and 0xBB in 0x11.
        isr = write_bytes({0x10, 0xAA, 0xBB});
        end = machine.clock().now();
        busy_after = bus_read32(i2c(I2c::Isr)) & (1u << I2c::IsrBusy);
    });
    EXPECT_NE(isr & (1u << I2c::IsrStopf), 0u);
    EXPECT_EQ(busy_after, 0u);
    EXPECT_EQ(device.regs[0x10], 0xAA);
    EXPECT_EQ(device.regs[0x11], 0xBB);
    EXPECT_EQ(device.stops, 1);
    // Only a lower bound, because start, stop and polling add time of their own.
    EXPECT_GE(end - start, 4 * bus.byte_time()) << "address and three bytes";
}

TEST_F(I2cTest, WriteThenRepeatedStartReadsRegisters) {
    device.regs[0x20] = 0x5A;
    device.regs[0x21] = 0xC3;
    std::vector<uint8_t> got;
    uint32_t isr_after_pointer = 0, isr_end = 0;
    run([&] {
        // Passing 0 leaves out autoend, so the transfer ends on TC with no stop and the bus stays
        // held.
        isr_after_pointer = write_bytes({0x20}, 0);
        // A START while TC holds the bus is a repeated start, so the device sees no stop between
        // the register byte and the read.
        bus_write32(i2c(I2c::Cr2), cr2(kAddress, 2, true, (1u << I2c::Cr2Autoend) | (1u << I2c::Cr2Start)));
        while (got.size() < 2) {
            wait_any(1u << I2c::IsrRxne);
            got.push_back(static_cast<uint8_t>(bus_read32(i2c(I2c::Rxdr))));
        }
        isr_end = wait_any(1u << I2c::IsrStopf);
    });
    EXPECT_NE(isr_after_pointer & (1u << I2c::IsrTc), 0u) << "no autoend: TC holds the bus";
    EXPECT_EQ(got, (std::vector<uint8_t>{0x5A, 0xC3}));
    EXPECT_NE(isr_end & (1u << I2c::IsrStopf), 0u);
    EXPECT_EQ(device.stops, 1) << "one stop for the whole write-read";
    EXPECT_EQ(bus.starts, 2u);
}

TEST_F(I2cTest, ReloadCarriesTransfersAbove255Bytes) {
    // The leading zero is the register number, so 301 bytes travel for 300 registers, enough to
    // need one reload.
    std::vector<uint8_t> data{0x00};
    for (int i = 0; i < 300; ++i)
        data.push_back(static_cast<uint8_t>(i));
    uint32_t isr = 0;
    run([&] { isr = write_bytes(data); });
    EXPECT_NE(isr & (1u << I2c::IsrStopf), 0u);
    // Registers 256 to 299 hold 0 to 43 again, as the values wrap at one byte; reaching them shows
    // the pointer runs on past 255.
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(device.regs[i], static_cast<uint8_t>(i)) << i;
    EXPECT_EQ(bus.starts, 1u);
}

TEST(I2cNack, NacksOfAddressAndDataEndWithAStop) {
    struct Case {
        const char* what;
        uint8_t address;
        int nack_after;
    } cases[] = {{"nobody at the address", 0x50, -1}, {"device refuses the second byte", kAddress, 1}};
    // Each case gets a new machine, bus and device, so flags and the device's byte count do not
    // carry over.
    for (const Case& c : cases) {
        Machine machine;
        I2c bus(machine, "I2C1", I2c::kI2c1EventIrq, I2c::kI2c1ErrorIrq);
        RegisterFile device;
        device.nack_after = c.nack_after;
        machine.bus().attach(bus, I2c::kI2c1Base, I2c::kSize);
        bus.attach(kAddress, device);
        uint32_t isr = 0;
        machine.run(
            [&] {
                bus_write32(i2c(I2c::Timingr), kTiming);
                bus_write32(i2c(I2c::Cr1), 1u << I2c::Cr1Pe);
                bus_write32(i2c(I2c::Cr2),
                            cr2(c.address, 3, false, (1u << I2c::Cr2Autoend) | (1u << I2c::Cr2Start)));
                // write_bytes() would return at NACKF, before the stop. This loop leaves on the
                // NACK so that the wait below can see STOPF as well.
                for (int i = 0; i < 3; ++i) {
                    if (!(wait_any((1u << I2c::IsrTxis) | (1u << I2c::IsrNackf)) & (1u << I2c::IsrTxis)))
                        break;
                    bus_write32(i2c(I2c::Txdr), 0x42);
                }
                // NACKF is not cleared until after this read, so one status value shows both
                // flags.
                isr = wait_any(1u << I2c::IsrStopf);
                // Bits 4 and 5 clear NACKF and STOPF.
                bus_write32(i2c(I2c::Icr), (1u << 4) | (1u << 5));
                Machine::instance().end_run(RunCause::Finished);
            },
            kPicosPerSecond);
        EXPECT_NE(isr & (1u << I2c::IsrNackf), 0u) << c.what;
        EXPECT_NE(isr & (1u << I2c::IsrStopf), 0u) << c.what;
        EXPECT_EQ(bus.reg(I2c::Isr) & ((1u << I2c::IsrNackf) | (1u << I2c::IsrStopf)), 0u)
            << "cleared by ICR";
    }
}

TEST_F(I2cTest, BusErrorAndArbitrationLossReleaseTheBusWithoutStop) {
    for (bool arbitration : {false, true}) {
        if (arbitration)
            bus.inject_arbitration_loss();
        else
            bus.inject_bus_error();
        uint32_t isr = 0;
        run([&] { isr = write_bytes({0x01, 0x02}); });
        unsigned bit = arbitration ? I2c::IsrArlo : I2c::IsrBerr;
        EXPECT_NE(isr & (1u << bit), 0u);
        EXPECT_EQ(isr & ((1u << I2c::IsrStopf) | (1u << I2c::IsrBusy)), 0u);
        // A flag left set would end the next write_bytes() on its first status read.
        bus_write32(i2c(I2c::Icr), 1u << bit);
    }
    EXPECT_EQ(device.stops, 0);
}

TEST_F(I2cTest, EventAndErrorInterruptLinesFollowTheirEnables) {
    run([&] {
        // CR1 is written whole, so PE must be repeated or the peripheral would be switched off.
        bus_write32(i2c(I2c::Cr1), (1u << I2c::Cr1Pe) | (1u << I2c::Cr1Stopie) | (1u << I2c::Cr1Errie));
        write_bytes({0x00});
    });
    EXPECT_TRUE(machine.nvic().line(I2c::kI2c1EventIrq)) << "STOPF with STOPIE";
    EXPECT_FALSE(machine.nvic().line(I2c::kI2c1ErrorIrq));
    // Bit 5 clears STOPF, the one cause of the event line here.
    bus_write32(i2c(I2c::Icr), 1u << 5);
    EXPECT_FALSE(machine.nvic().line(I2c::kI2c1EventIrq));
    // The fault is armed before the run and strikes the next transfer; ERRIE is still set from the
    // first run.
    bus.inject_bus_error();
    run([&] { write_bytes({0x00}); });
    EXPECT_TRUE(machine.nvic().line(I2c::kI2c1ErrorIrq));
}

} // namespace
