/*
 * Builds and checks the parity bit that travels as the top bit of a frame's word.
 */
#include "platform/stm32u5/usart/serial_frame.h"

#include <bit>

namespace vstm32 {

uint16_t frame_sent_word(uint16_t word, const FrameFormat& format) {
    unsigned data_bits = format.data_bits();
    uint16_t sent = word & static_cast<uint16_t>((1u << data_bits) - 1);
    if (format.parity == Parity::None)
        return sent;
    bool odd_ones = std::popcount(static_cast<unsigned>(sent)) & 1u;
    // Even parity makes the total count of ones even: 0x07 in an 8-bit word has three ones, so bit
    // 7 is set and 0x87 goes out.
    bool parity = format.parity == Parity::Even ? odd_ones : !odd_ones;
    return static_cast<uint16_t>(sent | (parity ? 1u << data_bits : 0u));
}

bool frame_parity_ok(uint16_t word, const FrameFormat& format) {
    if (format.parity == Parity::None)
        return true;
    unsigned ones = std::popcount(static_cast<unsigned>(word & format.word_mask()));
    return format.parity == Parity::Even ? (ones % 2 == 0) : (ones % 2 == 1);
}

} // namespace vstm32
