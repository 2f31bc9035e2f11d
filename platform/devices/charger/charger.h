#pragma once
// The battery charger on I2C bus 1 (7-bit address 0x6B), with its battery behind it. The host reads and
// writes its register file (auto-incrementing register pointer); status follows the charge cycle, the
// input and the battery; flags latch changes, clear when read and pulse the open-drain interrupt line low
// unless masked; the ADC converts once or continuously; the watchdog returns the registers to their
// power-on values; the ship-FET control cuts the board's power or cycles it.
//
// It is powered by the battery or the input, not by the microcontroller: a reset of the board keeps it.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/devices/charger/battery.h"
#include "platform/devices/charger/charge_cycle.h"
#include "platform/devices/charger/charger_registers.h"
#include "platform/stm32u5/core/virtual_clock.h"
#include "platform/stm32u5/gpio/pin_nets.h"
#include "platform/stm32u5/i2c/i2c_device.h"

namespace vdev {

enum class PowerAction { Cycle, Off };

class Charger : public vstm32::I2cDevice {
  public:
    static constexpr uint8_t kAddress = 0x6B;
    static constexpr vstm32::Picoseconds kStepTime = vstm32::kPicosPerSecond;
    static constexpr vstm32::Picoseconds kInterruptPulse = 256 * vstm32::kPicosPerMicro;
    static constexpr vstm32::Picoseconds kShipDelay = 10 * vstm32::kPicosPerSecond;
    static constexpr double kVbusPresentMv = 3400;

    Charger(vstm32::VirtualClock& clock, vstm32::PinNets& pins, vstm32::PinId interrupt_pin,
            const BatteryConfig& battery = {});
    ~Charger() override;
    Charger(const Charger&) = delete;
    Charger& operator=(const Charger&) = delete;

    // Bus side.
    bool start(bool read) override;
    bool write(uint8_t byte) override;
    uint8_t read() override;
    void stop() override;

    // The outside world, now or at a virtual time.
    void set_vbus_mv(double mv);
    void set_vbus_mv_at(vstm32::Picoseconds when, double mv);
    void set_battery_present(bool present);
    void set_battery_present_at(vstm32::Picoseconds when, bool present);
    void set_faults(uint16_t faults); // fault status bits, 0x20 in the low byte
    double die_temperature_c = 35;
    double ts_percent = 50; // thermistor bias divider, percent of REGN

    // Fault knobs: nothing answers at the address; the next `failing_reads` reads are not acknowledged.
    bool absent = false;
    unsigned failing_reads = 0;

    // The board's power, cut or cycled by the ship FET or lost with battery and input both gone.
    std::function<void(PowerAction, const std::string& why)> on_power_action;

    // Test face.
    struct RegisterWrite {
        vstm32::Picoseconds time;
        uint8_t address;
        uint8_t value;
    };
    const std::vector<RegisterWrite>& writes() const { return writes_; }
    uint8_t peek(uint8_t address) const { return address < bq::kRegisterCount ? regs_[address] : 0; }
    Battery& battery() { return battery_; }
    ChargePhase phase() const { return cycle_.phase(); }
    const ChargeStep& last_step() const { return step_; }
    unsigned interrupt_pulses() const { return interrupt_pulses_; }
    bool vbus_present() const { return vbus_mv_ >= kVbusPresentMv; }

  private:
    void write_register(uint8_t address, uint8_t value);
    uint8_t read_register(uint8_t address);
    void reset_registers();
    ChargeSettings settings() const;
    void advance();
    void schedule_step();
    std::array<uint8_t, 5> current_status() const;
    void refresh_status();
    void raise_flags(uint8_t flag_register, uint8_t bits);
    void pulse_interrupt();
    void restart_watchdog();
    void watchdog_expired();
    void start_adc();
    void adc_cycle_done();
    void store16(uint8_t address, int32_t value);
    void ship_fet(unsigned mode);
    void lose_power_if_unsupplied(const std::string& why);
    vstm32::VirtualClock::EventId at(vstm32::Picoseconds when, std::function<void()> action);

    vstm32::VirtualClock& clock_;
    vstm32::PinNets& pins_;
    vstm32::PinId interrupt_pin_;
    Battery battery_;
    ChargeCycle cycle_;
    ChargeStep step_;
    std::array<uint8_t, bq::kRegisterCount> regs_{};
    double vbus_mv_ = 0;
    uint8_t input_type_ = 0; // the VBUS status field of the last plug-in
    uint16_t faults_ = 0;
    bool watchdog_expired_ = false;
    bool adc_done_ = false;
    bool expect_pointer_ = false;
    uint8_t pointer_ = 0;
    unsigned pending_ship_mode_ = 0; // ship or shutdown waits for the input to go
    bool interrupt_low_ = false;
    unsigned interrupt_pulses_ = 0;
    vstm32::Picoseconds last_step_ = 0;
    vstm32::VirtualClock::EventId step_event_ = 0, watchdog_event_ = 0, adc_event_ = 0;
    std::map<uint64_t, vstm32::VirtualClock::EventId> one_shots_; // not yet due
    uint64_t next_one_shot_ = 0;
    std::vector<RegisterWrite> writes_;
};

} // namespace vdev
