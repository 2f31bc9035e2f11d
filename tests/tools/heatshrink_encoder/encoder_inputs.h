#pragma once

// Inputs that exercise the encoder's corners for a given window size.

#include <cstdint>
#include <string>
#include <vector>

namespace vantrel::test {

struct EncoderInput {
    std::string name;
    std::vector<uint8_t> bytes;
};

std::vector<EncoderInput> encoder_inputs(int window_bits);

} // namespace vantrel::test
