#pragma once
// Decoder tests on the booted image: drawing an image source into an RGB888 buffer, what a picture looks like
// there, and a card fixture that starts the storage driver and the "BIN" decoder and keeps the toolkit's log.

#include "tests/lib/toolbox/support/card_test.h"
#include "tools/asset/rgba_image.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace bin_decoder_test {

// Draws src at the top left of a black w x h RGB888 buffer, in the image.
std::vector<uint8_t> draw(const void* src, int32_t w, int32_t h);

// The picture as an RGB888 buffer shows it over black: blue, green, red a pixel.
std::vector<uint8_t> over_black(const vasset::RgbaImage& image);

class DecoderCardTest : public toolbox_test::CardTest {
  protected:
    // Runs body in the image with the storage driver and the decoder started.
    void decode(const std::function<void()>& body);
    static void clear_toolkit_log();
    static bool toolkit_logged(const std::string& text);
    static const std::string& toolkit_log();
};

} // namespace bin_decoder_test
