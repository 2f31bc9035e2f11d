#include "platform/stm32u5/usart/serial_frame.h"

#include <bit>

namespace vstm32 {

FrameBits frame_word_bits(uint16_t word, const FrameFormat& format) {
    FrameBits bits;
    unsigned data_bits = format.data_bits();
    unsigned ones = 0;
    for (unsigned i = 0; i < data_bits; ++i) {
        bool bit = (word >> i) & 1u;
        ones += bit;
        bits.levels[bits.count++] = bit;
    }
    if (format.parity != Parity::None)
        bits.levels[bits.count++] = format.parity == Parity::Even ? (ones & 1u) : !(ones & 1u);
    return bits;
}

bool frame_parity_ok(uint16_t word, const FrameFormat& format) {
    if (format.parity == Parity::None)
        return true;
    unsigned ones = std::popcount(static_cast<unsigned>(word & format.word_mask()));
    return format.parity == Parity::Even ? (ones % 2 == 0) : (ones % 2 == 1);
}

} // namespace vstm32
