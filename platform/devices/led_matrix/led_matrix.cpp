/*
 * Works out which LEDs of the matrix emitted from port bytes, row latches and grey-clock bursts.
 * Port traffic passes through from_port(), which compares the scan's signature before and after
 * and tells the listener if it changed. Each burst stamps the columns selected at that moment with
 * its number and scan line; picture() later judges those stamps by age and fetches the greys from
 * the chain. steady_state() and restore() carry the same state out and back in.
 */
#include "platform/devices/led_matrix/led_matrix.h"

#include <algorithm>

namespace vdev {

bool LedPicture::dark() const {
    return std::all_of(pixels.begin(), pixels.end(), [](const Rgb16& pixel) { return pixel == Rgb16{}; });
}

LedMatrix::LedMatrix(vstm32::VirtualClock& clock, vstm32::PinNets& pins, vstm32::PinId power_pin,
                     vstm32::PinId latch_pin)
    : clock_(clock), pins_(pins), power_pin_(power_pin) {
    chain_.on_misuse = [this](const std::string& text) { misuse(text); };
    chain_.power(pins_.level(power_pin_));
    pins_.listen(power_pin_, [this](bool level) {
        // Comes first, so that the listener is told while the old state still stands.
        touch();
        chain_.power(level);
        rows_.clear();
        lights_ = {};
        // Restarts together with the stamps: an old stamp above a restarted counter would wrap the
        // unsigned age in picture().
        bursts_ = 0;
        reported_unpowered_ = reported_unsynchronised_ = false;
    });
    pins_.listen(latch_pin, [this](bool level) {
        if (level)
            rows_.latch();
    });
}

void LedMatrix::pull_power_low(bool low) {
    touch();
    pins_.set_device_drive(power_pin_, low ? vstm32::Drive::Low : vstm32::Drive::None);
}

std::array<unsigned, 5> LedMatrix::scan_signature() const {
    // The last entry only says whether a vsync has come since enable, so later vsyncs show up
    // through the other entries alone.
    return {chain_.scan_line(), chain_.scan_lines(), chain_.operating(), chain_.powered(),
            chain_.vsyncs_since_enable() == 0};
}

void LedMatrix::from_port(const std::function<void()>& deliver) {
    observe();
    // Taken after observe(), whose callback may itself alter the state, so that only what
    // deliver() does counts as a change.
    std::array<unsigned, 5> before = scan_signature();
    deliver();
    if (on_scan_changed && scan_signature() != before)
        on_scan_changed();
}

void LedMatrix::port_data(std::span<const uint8_t> bytes, unsigned lines) {
    from_port([&] {
        if (!chain_.powered()) {
            // Reported once until the power line next changes; the bytes are dropped each time.
            if (!reported_unpowered_)
                misuse("LED driver: data clocked into the chain while the matrix is unpowered");
            reported_unpowered_ = true;
            return;
        }
        if (lines != 2) {
            misuse("LED driver: the port sends on " + std::to_string(lines) +
                   " data lines, the chain takes 2");
            return;
        }
        for (uint8_t byte : bytes)
            chain_.clock_byte(byte);
    });
}

void LedMatrix::port_idle() {
    from_port([&] {
        if (chain_.powered())
            chain_.lines_low();
    });
}

void LedMatrix::grey_clock(const vstm32::PulseTrain& train) {
    std::optional<unsigned> line = chain_.grey_clock_burst(train.count);
    // A burst for which the chain names no line is not counted and ages no column.
    if (!line)
        return;
    ++bursts_;
    last_burst_ = clock_.now();
    SelectedColumns columns = RowRegister::selected_columns(rows_.outputs());
    // The report does not stop the burst: the columns are stamped below all the same.
    if (!columns.empty() && chain_.vsyncs_since_enable() == 0 && !reported_unsynchronised_) {
        misuse("LED driver: rows lit on data latched without a vsync sequence");
        reported_unsynchronised_ = true;
    }
    for (unsigned column : columns)
        lights_[column] = {true, bursts_, *line};
}

LedPicture LedMatrix::picture() const {
    observe();
    LedPicture picture;
    // Exactly kPersistence after the last burst the picture still stands; any later it is dark.
    if (!chain_.powered() || !chain_.operating() || clock_.now() - last_burst_ > kPersistence)
        return picture;
    for (unsigned column = 0; column < kColumnsPerChip; ++column) {
        const ColumnLight& light = lights_[column];
        // With 24 scan lines and bursts_ at 100, stamps 77 to 100 count and 76 is too old. The
        // line check covers a scan line count that shrank after the stamp was made.
        if (!light.ever || bursts_ - light.burst >= chain_.scan_lines() ||
            light.scan_line >= chain_.scan_lines())
            continue;
        for (unsigned chip = 0; chip < LedDriverChain::kChips; ++chip) {
            for (unsigned output = 0; output < LedDriverChain::kOutputs; ++output) {
                // Output 11 of chip 1 in column 5 is row 3, so its index is 3 * 72 + 24 + 5 = 245.
                unsigned row = output < 8 ? 15 - output : output - 8;
                Rgb16& pixel = picture.pixels[row * LedPicture::kWidth + chip * kColumnsPerChip + column];
                pixel.red = chain_.grey(chip, light.scan_line, output, LedDriverChain::Red);
                pixel.green = chain_.grey(chip, light.scan_line, output, LedDriverChain::Green);
                pixel.blue = chain_.grey(chip, light.scan_line, output, LedDriverChain::Blue);
            }
        }
    }
    return picture;
}

vstm32::SteadyState LedMatrix::steady_state() const {
    vstm32::SteadyState state;
    state.put(rows_.shifted());
    state.put(rows_.outputs());
    for (const ColumnLight& light : lights_) {
        state.put(light.ever);
        state.put(light.scan_line);
        // Advances like bursts_ below, so that a column's age can survive a jump over many
        // repetitions.
        state.put_advancing(light.burst);
    }
    state.put(chain_.scan_line());
    state.put(reported_unpowered_);
    state.put(reported_unsynchronised_);
    state.put_advancing(bursts_);
    state.put_advancing(last_burst_);
    return state;
}

// Reads must follow the order of the puts in steady_state(), as the values carry no names.
void LedMatrix::restore(const vstm32::SteadyState& at, const vstm32::SteadyState& later,
                        uint64_t repetitions) {
    vstm32::SteadyReader in(at, later, repetitions);
    // Read in a statement of its own, because the order in which two get() arguments of one call
    // run is unspecified.
    uint8_t shifted = static_cast<uint8_t>(in.get());
    rows_.restore(shifted, static_cast<uint8_t>(in.get()));
    for (ColumnLight& light : lights_) {
        light.ever = in.get();
        light.scan_line = in.get();
        light.burst = in.get_advancing();
    }
    chain_.restore_scan_line(in.get());
    reported_unpowered_ = in.get();
    reported_unsynchronised_ = in.get();
    bursts_ = in.get_advancing();
    last_burst_ = in.get_advancing();
}

} // namespace vdev
