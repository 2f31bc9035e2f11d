#pragma once
// Animation files for the reader's tests: frames drawn to show each mask encoding, and files laid out byte by
// byte for the defects the encoder never writes.

#include <cstdint>
#include <string>
#include <vector>

#include "tools/asset/anim_file_writer.h"
#include "tools/asset/rgba_image.h"

namespace anim_test {

using Bytes = std::vector<uint8_t>;

// Five 12 x 7 frames in colours every format holds exactly: all new, a changed block, no change, a
// checkerboard of changes, all changed again.
std::vector<vasset::RgbaImage> mixed_frames(vasset::AnimColor color);
// count frames of w x h, frame i filled with colour_of(i).
std::vector<vasset::RgbaImage> plain_frames(size_t count, size_t w = 4, size_t h = 3);
uint32_t colour_of(size_t frame); // B, G, R, A bytes of the reader's output, little-endian

// What the reader puts out for a picture: B, G, R, A a pixel.
Bytes bgra_of(const vasset::RgbaImage& image);

// A frame as stored: its header fields and bytes.
struct RawFrame {
    uint8_t joint_encoding = 0x10;
    uint16_t mask_length = 0;
    Bytes mask;
    Bytes pixels;
    int pixel_length = -1; // the header's value when it is not the size of pixels
};

struct RawAnim {
    uint8_t width = 2;
    uint8_t height = 2;
    uint8_t color_format = 2;
    uint16_t max_mask_length = 64;
    uint16_t max_pixel_length = 64;
    std::vector<RawFrame> frames;
    std::vector<std::string> more_sections; // after "default", each over every frame
    int section_count = -1;                 // the header's value when it is not the records'
    size_t cut = 0;                         // bytes left off the end, the frames chunk's length to match
};
// The file with a "default" section over every frame and the header's lengths to match.
Bytes build(const RawAnim& anim);

} // namespace anim_test
