#pragma once
// Asynchronous serial frames as both ends of a wire see them: start bit, word (least significant bit first,
// the parity bit last when parity is on), stop bits. Times are those of the end that sends or samples.

#include <cstdint>

#include "platform/stm32u5/core/virtual_clock.h"

namespace vstm32 {

enum class Parity { None, Even, Odd };

struct FrameFormat {
    unsigned word_bits = 8; // 7, 8 or 9, the parity bit included
    Parity parity = Parity::None;
    unsigned stop_half_bits = 2; // 1 (0.5 stop bit), 2, 3 or 4

    uint16_t word_mask() const { return static_cast<uint16_t>((1u << word_bits) - 1); }
    unsigned data_bits() const { return word_bits - (parity == Parity::None ? 0 : 1); }
    // Start bit, word and stop bits.
    Picoseconds frame_time(Picoseconds bit_time) const {
        return (1 + word_bits) * bit_time + stop_half_bits * bit_time / 2;
    }
};

// A word as it went over the wire: the raw bits (parity bit included) and what the receiver noticed.
struct ReceivedFrame {
    uint16_t word = 0;
    bool framing_error = false;
    bool noise = false;
    bool parity_error = false;
};

// The word as its frame carries it, bits in sending order: with parity on, the top bit of the word is
// replaced by the parity bit. `word_bits` of them go out.
uint16_t frame_sent_word(uint16_t word, const FrameFormat& format);
// Whether the parity bit of a received word matches its data bits.
bool frame_parity_ok(uint16_t word, const FrameFormat& format);

// Bit time of a rate given in bits per second, to the nearest picosecond.
inline Picoseconds bit_time_of_rate(uint32_t rate) {
    return rate == 0 ? 0 : (kPicosPerSecond + rate / 2) / rate;
}
inline uint32_t rate_of_bit_time(Picoseconds bit_time) {
    return bit_time == 0 ? 0 : static_cast<uint32_t>((kPicosPerSecond + bit_time / 2) / bit_time);
}

} // namespace vstm32
