/*
 * Draws the pictures and lays out the raw files that the reader's tests play. The picture makers
 * produce RGBA images, and bgra_of reorders them into the reader's byte order for comparison.
 * mixed_frames paints over one running image and keeps a copy after each change, so a frame
 * differs from the one before just where it was painted. build writes header, section records and
 * frame records in that order, deriving lengths and counts unless a field overrides them.
 */
#include "tests/lib/anim_file/anim_test_files.h"

#include <cstring>

namespace anim_test {
namespace {

// Least significant byte first; higher bits are dropped. 0x1234 in 2 bytes becomes 34 12.
void put(Bytes& out, uint64_t value, size_t bytes) {
    for (size_t i = 0; i < bytes; i++)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A level every format holds: grey steps of 16 for Gray4.
void paint(vasset::RgbaImage& image, size_t x, size_t y, uint8_t level, vasset::AnimColor color,
           uint8_t tint) {
    // Pixels are R, G, B, A here. Outside Gray4 the tint separates the channels: level 203 with
    // tint 3 gives 203, 200, 206.
    uint8_t* p = image.pixel(x, y);
    const bool grey = color == vasset::AnimColor::Gray4;
    p[0] = level;
    p[1] = grey ? level : static_cast<uint8_t>(level ^ tint);
    p[2] = grey ? level : static_cast<uint8_t>(level + tint);
    p[3] = color == vasset::AnimColor::Bgra8888 ? static_cast<uint8_t>(255 - tint) : 255;
}

} // namespace

std::vector<vasset::RgbaImage> mixed_frames(vasset::AnimColor color) {
    const size_t w = 12, h = 7;
    std::vector<vasset::RgbaImage> frames;
    vasset::RgbaImage image(w, h);
    for (size_t y = 0; y < h; y++)
        for (size_t x = 0; x < w; x++)
            paint(image, x, y, static_cast<uint8_t>(16 * ((x + y) % 16)), color, 3);
    // Small steps along the last row, for the encodings that store differences.
    if (color != vasset::AnimColor::Gray4)
        for (size_t x = 0; x < w; x++)
            paint(image, x, h - 1, static_cast<uint8_t>(200 + x), color, 3);
    frames.push_back(image);
    // Under this 7 x 3 block x + y runs from 5 to 13, so the old levels are 80 to 208 and 0xF0
    // differs from each, even in grey.
    for (size_t y = 2; y < 5; y++)
        for (size_t x = 3; x < 10; x++)
            paint(image, x, y, 0xF0, color, 5);
    frames.push_back(image);
    frames.push_back(image);
    for (size_t y = 0; y < h; y++)
        for (size_t x = (y % 2); x < w; x += 2)
            paint(image, x, y, static_cast<uint8_t>(16 * (x % 4)), color, 9);
    frames.push_back(image);
    for (size_t y = 0; y < h; y++)
        for (size_t x = 0; x < w; x++)
            paint(image, x, y, static_cast<uint8_t>(16 * (y + 1)), color, 17);
    frames.push_back(image);
    return frames;
}

uint32_t colour_of(size_t frame) {
    // Reads as 0xAARRGGBB: frame 0 is 0xFF405060, stored as 60 50 40 FF.
    return 0xFF000000u | static_cast<uint32_t>(frame * 0x102030u + 0x405060u);
}

std::vector<vasset::RgbaImage> plain_frames(size_t count, size_t w, size_t h) {
    std::vector<vasset::RgbaImage> frames;
    for (size_t f = 0; f < count; f++) {
        vasset::RgbaImage image(w, h);
        const uint32_t bgra = colour_of(f);
        for (size_t i = 0; i < w * h; i++) {
            uint8_t* p = image.rgba.data() + i * 4;
            p[0] = static_cast<uint8_t>(bgra >> 16);
            p[1] = static_cast<uint8_t>(bgra >> 8);
            p[2] = static_cast<uint8_t>(bgra);
            p[3] = static_cast<uint8_t>(bgra >> 24);
        }
        frames.push_back(image);
    }
    return frames;
}

Bytes bgra_of(const vasset::RgbaImage& image) {
    Bytes out;
    for (size_t i = 0; i < image.width * image.height; i++) {
        const uint8_t* p = image.rgba.data() + i * 4;
        out.insert(out.end(), {p[2], p[1], p[0], p[3]});
    }
    return out;
}

Bytes build(const RawAnim& anim) {
    std::vector<std::string> names = {"default"};
    names.insert(names.end(), anim.more_sections.begin(), anim.more_sections.end());
    // Each record is three 4-byte fields, the name and its zero: "default" takes 20 bytes.
    size_t sections = 0;
    for (const std::string& name : names)
        sections += 12 + name.size() + 1;
    size_t frames = 0;
    for (const RawFrame& f : anim.frames)
        frames += 5 + f.mask.size() + f.pixels.size();
    // The declared length shrinks with the file, so a cut shows as a damaged last frame and not as
    // a length mismatch.
    frames -= anim.cut;
    Bytes out = {'b', 'i', 'c', 'y', 'c', 'l', 'e', '1', 0, anim.width, anim.height, anim.color_format};
    put(out, anim.max_mask_length, 2);
    put(out, anim.max_pixel_length, 2);
    put(out, 10, 1);
    put(out, 0, 1);
    put(out, sections, 4);
    put(out, frames, 4);
    put(out, anim.section_count < 0 ? names.size() : static_cast<size_t>(anim.section_count), 4);
    put(out, anim.frames.size(), 4);
    for (const std::string& name : names) {
        put(out, 0, 4);
        put(out, anim.frames.size() - 1, 4);
        // The first frame's offset, after the 34-byte header and all section records: 54 with
        // "default" alone.
        put(out, 34 + sections, 4);
        out.insert(out.end(), name.begin(), name.end());
        out.push_back(0);
    }
    for (const RawFrame& f : anim.frames) {
        put(out, f.joint_encoding, 1);
        put(out, f.mask_length, 2);
        // The mask length above is written as given, even when it disagrees with the mask's bytes.
        put(out, f.pixel_length < 0 ? f.pixels.size() : static_cast<size_t>(f.pixel_length), 2);
        out.insert(out.end(), f.mask.begin(), f.mask.end());
        out.insert(out.end(), f.pixels.begin(), f.pixels.end());
    }
    out.resize(out.size() - anim.cut);
    return out;
}

} // namespace anim_test
