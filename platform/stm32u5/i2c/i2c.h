#pragma once
// An I2C controller in master mode: start with the address, NBYTES counted transfers with reload and
// automatic end, repeated starts, stop, NACK handling, and bus faults a test can inject. Each byte takes
// nine SCL periods of the timing register.

#include <cstdint>
#include <map>
#include <string>

#include "platform/stm32u5/core/register_block.h"
#include "platform/stm32u5/i2c/i2c_device.h"

namespace vstm32 {

class I2c : public RegisterBlock {
  public:
    static constexpr uint32_t kI2c1Base = 0x40005400;
    static constexpr uint32_t kSize = 0x400;
    static constexpr unsigned kI2c1EventIrq = 55;
    static constexpr unsigned kI2c1ErrorIrq = 56;
    enum : uint32_t {
        Cr1 = 0x00,
        Cr2 = 0x04,
        Timingr = 0x10,
        Isr = 0x18,
        Icr = 0x1C,
        Rxdr = 0x24,
        Txdr = 0x28
    };
    enum : unsigned {
        Cr1Pe = 0,
        Cr1Txie = 1,
        Cr1Rxie = 2,
        Cr1Nackie = 4,
        Cr1Stopie = 5,
        Cr1Tcie = 6,
        Cr1Errie = 7
    };
    enum : unsigned { Cr2RdWrn = 10, Cr2Start = 13, Cr2Stop = 14, Cr2Reload = 24, Cr2Autoend = 25 };
    enum : unsigned {
        IsrTxe = 0,
        IsrTxis = 1,
        IsrRxne = 2,
        IsrNackf = 4,
        IsrStopf = 5,
        IsrTc = 6,
        IsrTcr = 7,
        IsrBerr = 8,
        IsrArlo = 9,
        IsrBusy = 15,
    };

    I2c(Machine& machine, std::string name, unsigned event_irq, unsigned error_irq,
        uint64_t kernel_hz = Machine::kCoreHz);
    // The kernel clock as RCC gives it now; transfers and counts that start later run at it.
    void set_kernel_hz(uint64_t hz) { kernel_hz_ = hz; }
    void reset() override;
    // A device at a 7-bit address.
    void attach(uint8_t address, I2cDevice& device) { devices_[address] = &device; }
    // Nine SCL periods of the current timing register.
    Picoseconds byte_time() const;

    // Fault knobs: the next byte on the bus (address or data) meets a misplaced start/stop or loses
    // arbitration.
    void inject_bus_error() { fault_ = Fault::BusError; }
    void inject_arbitration_loss() { fault_ = Fault::ArbitrationLoss; }
    unsigned starts = 0; // address phases sent

  protected:
    void on_read(uint32_t offset) override;
    void on_write(uint32_t offset, uint32_t old_value, uint32_t new_value) override;

  private:
    enum class State { Idle, Address, Transmit, Receive, Waiting, Stopping };
    enum class Fault { None, BusError, ArbitrationLoss };
    void set_flag(unsigned bit, bool on);
    bool flag(unsigned bit) const { return reg(Isr) & (1u << bit); }
    void update_irqs();
    void after(Picoseconds delay, void (I2c::*step)());
    void begin();
    void address_phase();
    void transmit_byte();
    void receive_byte();
    void end_of_count();
    void stop_condition();
    void stop_done();
    bool take_fault();
    void abort();

    unsigned event_irq_, error_irq_;
    uint64_t kernel_hz_;
    std::map<uint8_t, I2cDevice*> devices_;
    I2cDevice* current_ = nullptr;
    State state_ = State::Idle;
    bool reading_ = false;
    unsigned remaining_ = 0;
    uint8_t shift_ = 0;
    Fault fault_ = Fault::None;
    VirtualClock::EventId event_ = 0;
};

} // namespace vstm32
