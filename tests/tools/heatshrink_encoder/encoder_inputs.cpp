#include "tests/tools/heatshrink_encoder/encoder_inputs.h"

#include <random>

namespace vantrel::test {

std::vector<EncoderInput> encoder_inputs(int window_bits) {
    std::mt19937 random(static_cast<uint32_t>(window_bits));
    auto random_bytes = [&](size_t size) {
        std::vector<uint8_t> bytes(size);
        for (uint8_t& byte : bytes) {
            byte = static_cast<uint8_t>(random());
        }
        return bytes;
    };

    // Words drawn at random: matches of many lengths at many distances.
    static const char* const words[] = {"update ",     "package ",   "resources ", "tar ",
                                        "a",           "flash ",     "\n",         "manifest.json ",
                                        "0x08000000 ", "heatshrink "};
    std::string text;
    while (text.size() < 6000) {
        text += words[random() % std::size(words)];
    }

    // A block repeated at exactly the window's distance, so the longest references span the whole window.
    const size_t window = size_t{1} << window_bits;
    std::vector<uint8_t> block = random_bytes(window);
    std::vector<uint8_t> periodic;
    for (int copy = 0; copy < 3; ++copy) {
        periodic.insert(periodic.end(), block.begin(), block.end());
    }

    // Runs longer than any look-ahead, and zeros that the zero-filled window already holds.
    std::vector<uint8_t> runs(20000, 0);
    for (size_t i = 7000; i < runs.size(); ++i) {
        runs[i] = static_cast<uint8_t>(i < 14000 ? 0xAA : i % 3);
    }

    return {
        {"empty", {}},
        {"one_byte", {0x5A}},
        {"text", std::vector<uint8_t>(text.begin(), text.end())},
        {"random", random_bytes(3000)},
        {"periodic_at_window", periodic},
        {"runs", runs},
    };
}

} // namespace vantrel::test
