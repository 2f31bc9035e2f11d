/*
 * Models the charger on virtual time. Bus writes, supply and battery changes and a periodic tick
 * lead to advance(), which runs the charge cycle over the time since last_step_ and then has
 * refresh_status() compare the new state with the status registers. A difference there latches
 * flags, and an unmasked flag pulses the interrupt line. regs_ is shared by all of this:
 * settings() decodes the host's choices from it on demand, and the old status bytes in it are what
 * changes are measured against. Code that changes a condition therefore has to refresh the status
 * afterwards.
 */
#include "platform/devices/charger/charger.h"

#include <algorithm>
#include <cmath>

namespace vdev {
namespace {

using vstm32::Picoseconds;

// A status field and the flag bit that latches its changes.
struct FlagSource {
    uint8_t status_register;
    uint8_t status_mask;
    uint8_t flag_register;
    // Zero stands for a field whose flags sit at the same bit positions as its status. The changed
    // bits themselves are then raised: a step from 0x01 to 0x04 raises 0x05.
    uint8_t flag_bit;
    // Set for "done" and "expired" conditions, whose return to zero latches nothing; the other
    // rows latch a change in either direction.
    bool rising_only;
};
constexpr FlagSource kFlagSources[] = {
    {bq::Status0, 1u << 0, bq::Flag0, 1u << 0, false},      // VBUS present
    {bq::Status0, 1u << 1, bq::Flag0, 1u << 1, false},      // AC1 present
    {bq::Status0, 1u << 2, bq::Flag0, 1u << 2, false},      // AC2 present
    {bq::Status0, 1u << 3, bq::Flag0, 1u << 3, false},      // power good
    {bq::Status0, 1u << 5, bq::Flag0, 1u << 5, true},       // watchdog expired
    {bq::Status0, 1u << 6, bq::Flag0, 1u << 6, false},      // VINDPM
    {bq::Status0, 1u << 7, bq::Flag0, 1u << 7, false},      // IINDPM
    {bq::Status0 + 1, 0x01, bq::Flag0 + 1, 1u << 0, true},  // BC1.2 done
    {bq::Status0 + 1, 0x1E, bq::Flag0 + 1, 1u << 4, false}, // VBUS status
    {bq::Status0 + 1, 0xE0, bq::Flag0 + 1, 1u << 7, false}, // charge status
    {bq::Status0 + 2, 0x01, bq::Flag0 + 1, 1u << 1, false}, // battery present
    {bq::Status0 + 2, 0x04, bq::Flag0 + 1, 1u << 2, false}, // thermal regulation
    {bq::Status0 + 2, 0xC0, bq::Flag0 + 1, 1u << 6, false}, // ICO
    {bq::Status0 + 2, 0x02, bq::Flag0 + 2, 1u << 6, true},  // D+/D- detection done
    {bq::Status0 + 3, 0x20, bq::Flag0 + 2, 1u << 5, true},  // ADC conversion done
    {bq::Status0 + 3, 0x10, bq::Flag0 + 2, 1u << 4, false}, // VSYS regulation
    {bq::Status0 + 4, 0x1F, bq::Flag0 + 3, 0, false},       // temperature windows: same bits
};

// Time of one ADC channel at 15, 14, 13 and 12 bits.
constexpr Picoseconds kAdcChannelTime[4] = {24 * vstm32::kPicosPerMilli, 12 * vstm32::kPicosPerMilli,
                                            6 * vstm32::kPicosPerMilli, 3 * vstm32::kPicosPerMilli};
// In milliseconds, indexed by the low three bits of ChargerControl1. Entry 0 turns the watchdog
// off; the power-on value 0x05 picks 40000, which is 40 s.
constexpr Picoseconds kWatchdogPeriods[8] = {0, 500, 1000, 2000, 20000, 40000, 80000, 160000};
constexpr double kTopOffSeconds[4] = {0, 15 * 60, 30 * 60, 45 * 60};
// Share of the regulation voltage that marks the low-voltage threshold, picked by the top two bits
// of PrechargeControl: 0xC3 >> 6 is 3, so 0.714 of 4200 mV, about 2999 mV.
constexpr double kLowVoltageFraction[4] = {0.15, 0.622, 0.667, 0.714};
constexpr uint8_t kVbusStatUnknownAdapter = 5;
constexpr uint8_t kVbusStatDirect = 11;

} // namespace

Charger::Charger(vstm32::VirtualClock& clock, vstm32::PinNets& pins, vstm32::PinId interrupt_pin,
                 const BatteryConfig& battery)
    : clock_(clock), pins_(pins), interrupt_pin_(interrupt_pin), battery_(battery) {
    // The line's pull-up is on the board; the charger only ever pulls it low.
    pins_.set_device_drive(interrupt_pin_, vstm32::Drive::PullUp);
    // The registers must be filled before restart_watchdog(), which reads its period from them.
    for (uint8_t a = 0; a < bq::kRegisterCount; ++a)
        regs_[a] = bq::kRegisters[a].reset;
    last_step_ = clock_.now();
    restart_watchdog();
    auto status = current_status(); // the state it powers up in latches no flags
    std::copy(status.begin(), status.end(), regs_.begin() + bq::Status0);
    schedule_step();
}

// The scheduled callbacks capture this, so the ones still pending on the clock have to be
// cancelled before the object goes.
Charger::~Charger() {
    clock_.cancel(step_event_);
    clock_.cancel(watchdog_event_);
    clock_.cancel(adc_event_);
    for (auto [token, id] : one_shots_)
        clock_.cancel(id);
}

// The callback must name its own map entry, but the event id is known only after schedule_at()
// returns; the token fills that gap. The entry is erased before the action runs, so one_shots_
// keeps just the events the destructor still has to cancel.
vstm32::VirtualClock::EventId Charger::at(Picoseconds when, std::function<void()> action) {
    uint64_t token = next_one_shot_++;
    auto id = clock_.schedule_at(when, [this, token, action = std::move(action)] {
        one_shots_.erase(token);
        action();
    });
    one_shots_[token] = id;
    return id;
}

// --- bus side -----------------------------------------------------------------------------------------

bool Charger::start(bool read) {
    if (absent)
        return false;
    // Only read starts use up the count. A refused one leaves the pointer alone, so the host can
    // repeat the read at the same register.
    if (read && failing_reads > 0) {
        --failing_reads;
        return false;
    }
    // A write transfer opens with the register address. A read keeps the pointer left by the
    // transfer before it, so the host selects a register by writing its address and then starting
    // a read.
    expect_pointer_ = !read;
    return true;
}

bool Charger::write(uint8_t byte) {
    if (expect_pointer_) {
        pointer_ = byte;
        expect_pointer_ = false;
        return true;
    }
    // Logged before the address and the writable bits are checked, so writes() also lists writes
    // that change nothing. The pointer byte is not logged.
    writes_.push_back({clock_.now(), pointer_, byte});
    write_register(pointer_++, byte);
    return true;
}

uint8_t Charger::read() {
    return read_register(pointer_++);
}

// Takes up a ship-FET request. With 0x44 in ChargerControl2 the mode is (0x44 >> 1) & 3 = 2 and
// the action follows after kShipDelay; 0x45 asks for the same mode without the delay.
void Charger::stop() {
    unsigned mode = (regs_[bq::ChargerControl2] >> bq::kSdrvCtrlShift) & 3u;
    if (mode == 0)
        return;
    // The action waits for the end of the transfer that asked for it.
    Picoseconds delay = (regs_[bq::ChargerControl2] & bq::kSdrvDly) ? 0 : kShipDelay;
    // The request is cleared once taken. Otherwise each later stop, even that of an unrelated
    // read, would schedule it again.
    regs_[bq::ChargerControl2] &= static_cast<uint8_t>(~(3u << bq::kSdrvCtrlShift));
    at(clock_.now() + delay, [this, mode] { ship_fet(mode); });
}

uint8_t Charger::read_register(uint8_t address) {
    if (address >= bq::kRegisterCount)
        return 0;
    uint8_t value = regs_[address];
    // The range 0x22 to 0x27 takes in the fault flags as well. Status and fault registers lie
    // below it and survive a read.
    if (address >= bq::Flag0 && address < bq::Mask0)
        regs_[address] = 0; // flags clear when read
    return value;
}

void Charger::write_register(uint8_t address, uint8_t value) {
    if (address >= bq::kRegisterCount || bq::kRegisters[address].writable == 0)
        return;
    uint8_t mask = bq::kRegisters[address].writable;
    uint8_t old = regs_[address];
    // Read-only bits keep their old value: 0xFF written to ChargeVoltageLimit, whose mask is 0x07,
    // is stored as 0x07. The cases below run after this, so they find the new contents in regs_.
    regs_[address] = static_cast<uint8_t>((old & ~mask) | (value & mask));
    switch (address) {
    case bq::TerminationControl:
        // The reset bit needs no clearing of its own, because the reset puts 0x05 back into this
        // register and that bit is 0 there.
        if (value & bq::kRegRst)
            reset_registers();
        break;
    case bq::ChargerControl1:
        if (value & bq::kWdRst) {
            // The bit is a command, not a setting, so it reads back as 0. The restart then uses
            // the period written in the same byte.
            regs_[address] &= static_cast<uint8_t>(~bq::kWdRst);
            watchdog_expired_ = false;
            restart_watchdog();
        } else if ((old ^ value) & bq::kWatchdogMask) {
            // Writing the same period again does not feed the watchdog; only a changed period or
            // the reset bit restarts it.
            restart_watchdog();
        }
        break;
    case bq::AdcControl:
        // Only a rising enable bit starts a conversion, so rewriting the register during one does
        // not begin it anew.
        if ((value & bq::kAdcEn) && !(old & bq::kAdcEn))
            start_adc();
        if (!(value & bq::kAdcEn)) {
            clock_.cancel(adc_event_);
            adc_event_ = 0;
        }
        break;
    default:
        break;
    }
    advance();
}

// Registers with writable bits return to their power-on values; status, faults, latched flags and
// ADC results stay. The masks go back to 0, which unmasks every flag. The ADC enable bit and the
// watchdog period change too, so both timers have to follow.
void Charger::reset_registers() {
    for (uint8_t a = 0; a < bq::kRegisterCount; ++a)
        if (bq::kRegisters[a].writable)
            regs_[a] = bq::kRegisters[a].reset;
    clock_.cancel(adc_event_);
    adc_event_ = 0;
    restart_watchdog();
}

// --- charging -----------------------------------------------------------------------------------------

ChargeSettings Charger::settings() const {
    auto u16 = [this](uint8_t a) { return (unsigned{regs_[a]} << 8) | regs_[a + 1]; };
    ChargeSettings s;
    s.input_present = vbus_present();
    s.input_mv = vbus_mv_;
    s.input_limit_ma = (u16(bq::InputCurrentLimit) & 0x1FF) * 10.0;
    s.enabled = (regs_[bq::ChargerControl0] & bq::kEnChg) && !(regs_[bq::ChargerControl0] & bq::kEnHiz);
    s.termination = regs_[bq::ChargerControl0] & bq::kEnTerm;
    // At power-on the pair holds 0x01A4, which is 420 steps of 10 mV or 4200 mV. The low-voltage
    // threshold below is a fraction of this value, so it has to be set first.
    s.regulation_mv = (u16(bq::ChargeVoltageLimit) & 0x7FF) * 10.0;
    s.fast_ma = (u16(bq::ChargeCurrentLimit) & 0x1FF) * 10.0;
    s.precharge_ma = (regs_[bq::PrechargeControl] & 0x3F) * 40.0;
    s.low_voltage_mv = s.regulation_mv * kLowVoltageFraction[regs_[bq::PrechargeControl] >> 6];
    s.termination_ma = (regs_[bq::TerminationControl] & 0x1F) * 40.0;
    // The power-on value 0x23 gives 50 + 3 * 50 = 200 mV.
    s.recharge_margin_mv = 50.0 + (regs_[bq::RechargeControl] & 0x0F) * 50.0;
    s.top_off_seconds = kTopOffSeconds[regs_[bq::TimerControl] >> 6];
    // High impedance hides the input from the charge cycle only. The status bits and the ADC ask
    // vbus_present() and go on showing it.
    if (regs_[bq::ChargerControl0] & bq::kEnHiz)
        s.input_present = false;
    return s;
}

// Runs the charge cycle up to now and brings the status registers up to date.
void Charger::advance() {
    Picoseconds now = clock_.now();
    // Repeated calls at one instant run the cycle once. The status is still refreshed, since a
    // register write or a finished conversion can change it without time passing.
    if (now > last_step_) {
        double seconds = static_cast<double>(now - last_step_) / vstm32::kPicosPerSecond;
        step_ = cycle_.step(battery_, settings(), seconds);
        last_step_ = now;
        if (step_.top_off_expired)
            raise_flags(bq::Flag0 + 2, bq::kTopOffTimerFlag);
    }
    refresh_status();
}

// Re-arms itself, so the cycle moves on even when the bus is quiet. A call of advance() in between
// only shortens the next interval, which is measured from last_step_.
void Charger::schedule_step() {
    step_event_ = clock_.schedule_in(kStepTime, [this] {
        step_event_ = 0;
        advance();
        schedule_step();
    });
}

std::array<uint8_t, 5> Charger::current_status() const {
    std::array<uint8_t, 5> s{};
    bool vbus = vbus_present();
    s[0] = static_cast<uint8_t>((vbus ? bq::kVbusPresentStat | bq::kAc1PresentStat | bq::kPowerGoodStat : 0) |
                                (watchdog_expired_ ? bq::kWdStat : 0) |
                                (vbus && step_.input_limited ? bq::kIindpmStat : 0));
    // Fast charging from an adapter of type 5 gives 3 << 5 | 5 << 1 | 1 = 0x6B.
    s[1] = static_cast<uint8_t>((static_cast<unsigned>(cycle_.phase()) << bq::kChgStatShift) |
                                (vbus ? input_type_ << bq::kVbusStatShift : 0) |
                                (vbus && input_type_ == kVbusStatUnknownAdapter ? bq::kBc12DoneStat : 0));
    s[2] = battery_.present() ? bq::kVbatPresentStat : 0;
    s[3] = adc_done_ ? bq::kAdcDoneStat : 0;
    return s;
}

void Charger::refresh_status() {
    std::array<uint8_t, 5> s = current_status();
    // The comparison needs the previous status, so it must finish before the loop below overwrites
    // those registers.
    for (const FlagSource& f : kFlagSources) {
        uint8_t before = regs_[f.status_register] & f.status_mask;
        uint8_t after = s[f.status_register - bq::Status0] & f.status_mask;
        if (before == after || (f.rising_only && after == 0))
            continue;
        raise_flags(f.flag_register, f.flag_bit ? f.flag_bit : static_cast<uint8_t>(before ^ after));
    }
    for (unsigned i = 0; i < s.size(); ++i)
        regs_[bq::Status0 + i] = s[i];
    uint16_t old_faults = static_cast<uint16_t>(regs_[bq::Fault0] | regs_[bq::Fault0 + 1] << 8);
    // Only faults that appear raise a flag; one that goes away just clears its status bit.
    uint16_t risen = faults_ & ~old_faults;
    regs_[bq::Fault0] = static_cast<uint8_t>(faults_);
    regs_[bq::Fault0 + 1] = static_cast<uint8_t>(faults_ >> 8);
    if (risen & 0xFF)
        raise_flags(bq::FaultFlag0, static_cast<uint8_t>(risen));
    if (risen >> 8)
        raise_flags(bq::FaultFlag0 + 1, static_cast<uint8_t>(risen >> 8));
}

void Charger::raise_flags(uint8_t flag_register, uint8_t bits) {
    regs_[flag_register] |= bits;
    // Masks lie in the same order as flags: register 0x24 is masked by 0x2A and fault flag
    // register 0x27 by 0x2D. A masked flag is latched all the same and only the pulse is left out.
    uint8_t mask_register = flag_register < bq::FaultFlag0
                                ? bq::Mask0 + (flag_register - bq::Flag0)
                                : bq::FaultMask0 + (flag_register - bq::FaultFlag0);
    if (bits & ~regs_[mask_register])
        pulse_interrupt();
}

void Charger::pulse_interrupt() {
    // Counts requests, including those that fall into a pulse already under way. Such a request
    // does not lengthen the pulse.
    ++interrupt_pulses_;
    if (interrupt_low_)
        return;
    interrupt_low_ = true;
    pins_.set_device_drive(interrupt_pin_, vstm32::Drive::Low);
    at(clock_.now() + kInterruptPulse, [this] {
        interrupt_low_ = false;
        pins_.set_device_drive(interrupt_pin_, vstm32::Drive::PullUp);
    });
}

// --- watchdog, ADC, ship FET --------------------------------------------------------------------------

void Charger::restart_watchdog() {
    clock_.cancel(watchdog_event_);
    watchdog_event_ = 0;
    Picoseconds period = kWatchdogPeriods[regs_[bq::ChargerControl1] & bq::kWatchdogMask];
    if (period)
        watchdog_event_ = clock_.schedule_in(period * vstm32::kPicosPerMilli, [this] {
            watchdog_event_ = 0;
            watchdog_expired();
        });
}

void Charger::watchdog_expired() {
    // The time up to now has to run under the host's settings before the reset replaces them. The
    // reset also restarts the watchdog, so it can expire again.
    advance();
    reset_registers();
    watchdog_expired_ = true;
    refresh_status();
}

// A cycle takes the channel time multiplied by the enabled channels. With nothing disabled that is
// 7 + 4 = 11 channels, so 33 ms at 12 bits. Counting at least one channel keeps continuous mode
// from rescheduling itself without time passing.
void Charger::start_adc() {
    adc_done_ = false;
    unsigned enabled = 0;
    for (unsigned bit = 1; bit < 8; ++bit)
        enabled += !(regs_[bq::AdcDisable0] & (1u << bit));
    for (unsigned bit = 4; bit < 8; ++bit)
        enabled += !(regs_[bq::AdcDisable1] & (1u << bit));
    Picoseconds cycle =
        kAdcChannelTime[(regs_[bq::AdcControl] >> bq::kAdcSampleShift) & 3u] * std::max(enabled, 1u);
    clock_.cancel(adc_event_);
    adc_event_ = clock_.schedule_in(cycle, [this] {
        adc_event_ = 0;
        adc_cycle_done();
    });
}

// Stores a signed value in two's complement, high byte first: -500 becomes 0xFE and 0x0C. Values
// outside 16 bits stick at the nearest limit instead of wrapping.
void Charger::store16(uint8_t address, int32_t value) {
    auto raw = static_cast<uint16_t>(static_cast<int16_t>(std::clamp(value, -32768, 32767)));
    regs_[address] = static_cast<uint8_t>(raw >> 8);
    regs_[address + 1] = static_cast<uint8_t>(raw);
}

void Charger::adc_cycle_done() {
    // Brings step_ up to this moment, as the currents below are taken from it.
    advance();
    uint8_t off0 = regs_[bq::AdcDisable0], off1 = regs_[bq::AdcDisable1];
    bool vbus = vbus_present();
    double vbat = battery_.present() ? battery_.terminal_mv(step_.battery_ma) : 0;
    double ibat = step_.battery_ma;
    if (ibat < 0 && !(regs_[bq::ChargerControl5] & bq::kEnIbat))
        ibat = 0; // discharge current is only sensed when enabled
    // With an input the system rail is modelled 50 mV above the battery but never under 3500 mV;
    // without one it equals the battery voltage.
    double vsys = vbus ? std::max(vbat + 50, 3500.0) : vbat;
    auto channel = [&](uint8_t disable_register_value, unsigned bit, uint8_t address, double value) {
        // A disabled channel keeps its last result.
        if (!(disable_register_value & (1u << bit)))
            store16(address, static_cast<int32_t>(std::lround(value)));
    };
    channel(off0, 7, bq::IbusAdc, vbus ? step_.input_ma : 0);
    channel(off0, 6, bq::IbatAdc, ibat);
    channel(off0, 5, bq::VbusAdc, vbus_mv_);
    channel(off0, 4, bq::VbatAdc, vbat);
    channel(off0, 3, bq::VsysAdc, vsys);
    channel(off0, 2, bq::TsAdc, ts_percent / 0.0976563);
    channel(off0, 1, bq::TdieAdc, die_temperature_c / 0.5);
    channel(off1, 4, bq::Vac1Adc, vbus_mv_);
    if (regs_[bq::AdcControl] & bq::kAdcOneShot) {
        // Dropping the enable bit lets the host start the next conversion by setting it again,
        // because only a rising bit does so.
        regs_[bq::AdcControl] &= static_cast<uint8_t>(~bq::kAdcEn);
        adc_done_ = true;
        refresh_status();
    } else {
        start_adc();
    }
}

void Charger::ship_fet(unsigned mode) {
    if (mode == 3) {
        if (on_power_action)
            on_power_action(PowerAction::Cycle, "charger: system power reset");
        return;
    }
    // Ship and shutdown modes take effect once the input is gone.
    pending_ship_mode_ = mode;
    lose_power_if_unsupplied("");
}

void Charger::lose_power_if_unsupplied(const std::string& why) {
    if (vbus_present())
        return;
    // A pending ship or shutdown request cuts the power even with a battery present. Without one,
    // power is lost only when the battery is missing too.
    std::string reason = why;
    if (pending_ship_mode_)
        reason = pending_ship_mode_ == 1 ? "charger: shutdown mode" : "charger: ship mode";
    else if (battery_.present())
        return;
    pending_ship_mode_ = 0;
    if (on_power_action)
        on_power_action(PowerAction::Off, reason);
}

// --- the outside world --------------------------------------------------------------------------------

void Charger::set_vbus_mv(double mv) {
    // The time before the change is charged with the old input voltage, so this comes first.
    advance();
    bool was = vbus_present();
    vbus_mv_ = mv;
    // The input type is settled at the moment of plugging in. A voltage change that stays above
    // the threshold keeps it, as does a later change of the detection bit.
    if (vbus_present() && !was)
        input_type_ =
            (regs_[bq::ChargerControl2] & bq::kAutoIndetEn) ? kVbusStatUnknownAdapter : kVbusStatDirect;
    refresh_status();
    if (was && !vbus_present())
        lose_power_if_unsupplied("power: battery and input both gone");
}

void Charger::set_vbus_mv_at(Picoseconds when, double mv) {
    at(when, [this, mv] { set_vbus_mv(mv); });
}

void Charger::set_battery_present(bool present) {
    advance();
    battery_.set_present(present);
    refresh_status();
    if (!present)
        lose_power_if_unsupplied("power: battery and input both gone");
}

void Charger::set_battery_present_at(Picoseconds when, bool present) {
    at(when, [this, present] { set_battery_present(present); });
}

void Charger::set_faults(uint16_t faults) {
    faults_ = faults;
    refresh_status();
}

} // namespace vdev
