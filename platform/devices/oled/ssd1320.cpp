/*
 * Takes bus bytes one at a time and sorts them by the data/command line into commands, which
 * change the registers, and data, which fills RAM through a windowed pointer. The scan reads the
 * same registers and calls back at each frame's end, where the picture is composed again if
 * something was marked as changed. Bytes count only after power_up()'s reset time has passed;
 * before that, and with the power off, they are refused.
 */
#include "platform/devices/oled/ssd1320.h"

#include <cstdio>

namespace vdev {
namespace {

std::string hex(uint8_t byte) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", byte);
    return text;
}

// What RAM holds after power comes: not zeros, so a panel that was never cleared shows it.
void fill_with_noise(std::vector<uint8_t>& ram) {
    // A fixed seed makes the noise the same at each power-up, so runs repeat exactly. It must not
    // be zero, as the shifts and xors would then yield only zeros.
    uint32_t state = 0x2545F491u;
    for (uint8_t& byte : ram) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<uint8_t>(state);
    }
}

} // namespace

Ssd1320::Ssd1320(vstm32::VirtualClock& clock, vstm32::PinNets& pins, const OledWiring& wiring)
    : clock_(clock), pins_(pins), wiring_(wiring), ram_(kRamSize), scan_(clock, registers_) {
    pins_.set_device_drive(wiring_.supply_enable, vstm32::Drive::PullDown);
    // Only marks the change; the picture follows at the next frame end.
    pins_.listen(wiring_.supply_enable, [this](bool) { changed_ = true; });
    scan_.on_frame_sync = [this](bool high) {
        pins_.set_device_drive(wiring_.frame_sync, high ? vstm32::Drive::High : vstm32::Drive::Low);
    };
    scan_.on_frame_end = [this] { frame_ended(); };
    power_up();
}

Ssd1320::~Ssd1320() {
    // The callback holds this object's address and must not run after it is gone. The scan cancels
    // its own event.
    clock_.cancel(reset_event_);
}

void Ssd1320::power_up() {
    powered_ = true;
    in_reset_ = true;
    registers_ = Ssd1320Registers{};
    fill_with_noise(ram_);
    pending_ = nullptr;
    window_full_ = false;
    changed_ = true;
    reset_event_ = clock_.schedule_in(kResetTime, [this] {
        reset_event_ = 0;
        in_reset_ = false;
        scan_.start();
    });
}

void Ssd1320::set_logic_supply(bool on) {
    // A repeated "on" must not wipe the registers and RAM again.
    if (on == powered_)
        return;
    if (on) {
        power_up();
        return;
    }
    powered_ = false;
    clock_.cancel(reset_event_);
    reset_event_ = 0;
    // Stopping drives frame sync low through the callback, so the line is released only
    // afterwards.
    scan_.stop();
    pins_.set_device_drive(wiring_.frame_sync, vstm32::Drive::None);
    // No frame end will come to do this once the scan has stopped.
    show_now();
}

bool Ssd1320::lit() const {
    return powered_ && !in_reset_ && registers_.display_on && panel_supply();
}

OledPicture Ssd1320::picture() const {
    return compose_oled_picture(registers_, ram_, lit());
}

void Ssd1320::receive(uint8_t byte, bool chip_select_high) {
    if (chip_select_high)
        return;
    if (!powered_)
        return refuse("a byte while the logic supply is off");
    if (in_reset_)
        return refuse("a byte before the reset has ended");
    if (pins_.level(wiring_.data_command))
        data_byte(byte);
    else
        command_byte(byte);
}

void Ssd1320::command_byte(uint8_t byte) {
    // With no command pending the byte is an opcode, otherwise a parameter. A command without
    // parameters passes the count check below at once.
    if (!pending_) {
        pending_ = ssd1320_command(byte);
        if (!pending_)
            return refuse("unknown command " + hex(byte));
        parameters_.clear();
    } else {
        parameters_.push_back(byte);
    }
    if (parameters_.size() < pending_->parameters)
        return;
    const Ssd1320Command& command = *pending_;
    // Cleared before the checks, so that after a refusal the next command byte is read as a new
    // opcode. The reference stays valid because it points into the constant command table.
    pending_ = nullptr;
    if (command.opcode == 0xAF && !panel_supply())
        return refuse("display on while the panel supply is off");
    if (auto refused = command.apply(registers_, parameters_))
        return refuse(std::string(command.name) + ": " + *refused);
    // Both commands put their pointer back at the window's start, so data is welcome again.
    if (command.opcode == 0x21 || command.opcode == 0x22)
        window_full_ = false;
    changed_ = true;
}

void Ssd1320::data_byte(uint8_t byte) {
    if (pending_) {
        // The name is copied before the pointer to it is dropped. Both the waiting command and
        // this data byte are lost.
        std::string name = pending_->name;
        pending_ = nullptr;
        return refuse("data while the " + name + " command waits for its parameters");
    }
    if (window_full_)
        return refuse("data past the end of the write window");
    std::optional<unsigned> scanned = scan_.scanned_ram_row();
    // The byte is written all the same; the tear is only counted.
    if (scanned && *scanned == registers_.row)
        ++torn_writes_;
    ram_[registers_.row * Ssd1320Registers::kRamColumns + registers_.column] = byte;
    ++data_bytes_;
    changed_ = true;
    window_full_ = !advance_pointer();
}

// Moves to the next byte of the window; false once the window is written to its end.
bool Ssd1320::advance_pointer() {
    Ssd1320Registers& r = registers_;
    uint8_t& inner = r.vertical_addressing ? r.row : r.column;
    uint8_t& outer = r.vertical_addressing ? r.column : r.row;
    const Ssd1320Window& inner_window = r.vertical_addressing ? r.rows : r.columns;
    const Ssd1320Window& outer_window = r.vertical_addressing ? r.columns : r.rows;
    // With columns 10..11 and rows 5..6, horizontal addressing visits (5,10), (5,11), (6,10) and
    // (6,11). The fourth byte returns the pointer to (5,10) and yields false, so a fifth is
    // refused.
    if (inner < inner_window.last) {
        ++inner;
        return true;
    }
    inner = inner_window.first;
    if (outer < outer_window.last) {
        ++outer;
        return true;
    }
    outer = outer_window.first;
    return false;
}

void Ssd1320::refuse(const std::string& what) {
    refusals_.push_back(what);
    if (on_refusal)
        on_refusal(what);
}

void Ssd1320::frame_ended() {
    if (changed_)
        show_now();
}

void Ssd1320::show_now() {
    changed_ = false;
    OledPicture now = picture();
    // A change that leaves the visible picture equal is not announced.
    if (now == shown_)
        return;
    shown_ = now;
    if (on_picture)
        on_picture(shown_, clock_.now());
}

} // namespace vdev
