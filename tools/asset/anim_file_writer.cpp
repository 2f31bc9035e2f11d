/*
 * Turns a list of equal-sized RGBA pictures into the bytes of one .anim file, and reads such bytes
 * back into full pictures. encode_anim checks its input, converts each picture to the pixels a
 * reader would show, and has encode_frame keep only those that differ from the converted picture
 * before. The section offsets and header totals depend on the sizes of the encoded frames, so the
 * bytes are put out last. decode_anim goes the other way, painting each frame's pixels over a
 * picture it carries from frame to frame.
 */
#include "tools/asset/anim_file_writer.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "tools/asset/asset_error.h"
#include "tools/asset/pixel_codecs.h"

namespace vasset {
namespace {

constexpr char kSignature[] = "bicycle1";
// Must equal what encode_anim puts ahead of the sections: 8 bytes of signature, 6 single bytes,
// two fields of 2 and four of 4, so 8 + 6 + 4 + 16 = 34. The offsets and the reader both count
// from it.
constexpr size_t kHeaderBytes = 34;
constexpr size_t kFrameHeaderBytes = 5;
constexpr size_t kMaxSide = 255;

using Pixel = std::array<uint8_t, 4>; // B, G, R, A as the reader puts out

std::string frame_name(size_t i) {
    return "frame " + std::to_string(i);
}

// Bytes in the unit that rle_encode and rle_decode are given. For gray4 that is one byte holding
// two pixels, so this is not a pixel size there and raw_pixels packs gray4 on its own.
size_t block_size(AnimColor color) {
    return color == AnimColor::Bgr888 ? 3 : color == AnimColor::Gray4 ? 1 : 4;
}

// What the reader will put out for the picture's pixel.
Pixel shown_pixel(const uint8_t* rgba, AnimColor color, size_t frame, size_t x, size_t y) {
    auto where = [&] { return frame_name(frame) + ", pixel " + std::to_string(x) + "," + std::to_string(y); };
    if (color != AnimColor::Bgra8888 && rgba[3] != 255)
        throw AssetError(where() + " is not opaque, and only bgra8888 holds alpha");
    if (color == AnimColor::Gray4) {
        if (rgba[0] != rgba[1] || rgba[1] != rgba[2])
            throw AssetError(where() + " is not grey, and gray4 holds grey levels only");
        // Rounds to the nearest of 16 levels and keeps the level in the high four bits: 200 gives
        // 208 / 16 = 13, so 208. From 248 up the division gives 16, which min holds at 15, so 255
        // becomes 240.
        const auto level = static_cast<uint8_t>(std::min(15, (rgba[0] + 8) / 16) * 16);
        return {level, level, level, 255};
    }
    return {rgba[2], rgba[1], rgba[0], color == AnimColor::Bgra8888 ? rgba[3] : uint8_t{255}};
}

// The pixels in the file's colour format.
std::vector<uint8_t> raw_pixels(const std::vector<Pixel>& pixels, AnimColor color) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < pixels.size(); i++) {
        const Pixel& p = pixels[i];
        if (color == AnimColor::Gray4) {
            // Two pixels share a byte, the earlier in the high half: levels 0x30 and 0xF0 make
            // 0x3F. An odd count leaves the last low half 0, which the reader turns into one pixel
            // too many and ignores.
            if (i % 2 == 0)
                out.push_back(static_cast<uint8_t>(p[0] & 0xF0));
            else
                out.back() |= static_cast<uint8_t>(p[0] >> 4);
        } else {
            out.insert(out.end(), p.begin(), p.begin() + static_cast<long>(block_size(color)));
        }
    }
    return out;
}

// qoi_encode is handed four bytes a pixel whatever the file's colour format, and decode_anim takes
// what qoi_decode returns as B, G, R, A without converting.
std::vector<uint8_t> full_colour(const std::vector<Pixel>& pixels) {
    std::vector<uint8_t> out;
    for (const Pixel& p : pixels)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct EncodedFrame {
    EncodedMask mask;
    PixelEncoding encoding = PixelEncoding::Raw;
    std::vector<uint8_t> pixels;
};

// A null before marks the first frame, where every pixel counts as changed. The mask covers the
// whole picture, while pixels holds just the changed ones, row by row in the mask's order.
EncodedFrame encode_frame(const std::vector<Pixel>& shown, const std::vector<Pixel>* before, AnimColor color,
                          std::optional<PixelEncoding> forced, size_t index) {
    std::vector<bool> present(shown.size(), true);
    std::vector<Pixel> changed;
    for (size_t i = 0; i < shown.size(); i++) {
        // Compares pixels after conversion, so greys of 200 and 205, both stored as 208, count as
        // no change in gray4.
        present[i] = !before || (*before)[i] != shown[i];
        if (present[i])
            changed.push_back(shown[i]);
    }
    EncodedFrame frame{encode_mask(present), PixelEncoding::Raw, {}};
    if (frame.mask.bits > UINT16_MAX)
        throw AssetError(frame_name(index) + ": its change mask needs more than 65535 bits");
    // An unchanged picture is a frame with an empty mask and no pixels, marked raw even when
    // another encoding is forced.
    if (changed.empty())
        return frame;
    const std::vector<uint8_t> raw = raw_pixels(changed, color);
    std::pair<PixelEncoding, std::vector<uint8_t>> candidates[] = {
        {PixelEncoding::Raw, raw},
        {PixelEncoding::Rle, rle_encode(raw, block_size(color))},
        {PixelEncoding::QoiLike, qoi_encode(full_colour(changed))},
    };
    // The forced encoding is looked up by its value; otherwise the fewest bytes win. min_element
    // returns the first of equals, so raw, listed first, wins a tie.
    auto chosen = forced ? std::find_if(std::begin(candidates), std::end(candidates),
                                        [&](const auto& c) { return c.first == *forced; })
                         : std::min_element(std::begin(candidates), std::end(candidates),
                                            [](const auto& a, const auto& b) {
                                                return a.second.size() < b.second.size();
                                            });
    // The frame header gives this length two bytes. Raw bgra8888 of a wholly changed 128x128
    // picture is 65536 bytes, one too many, so such a frame fits only compressed.
    if (chosen->second.size() > UINT16_MAX)
        throw AssetError(frame_name(index) + ": its " + std::to_string(changed.size()) +
                         " changed pixels need more than 65535 bytes");
    frame.encoding = chosen->first;
    frame.pixels = std::move(chosen->second);
    return frame;
}

// Least significant byte first: 1000 in 2 bytes is E8 03. Bytes of the value beyond the count are
// dropped.
void put(std::vector<uint8_t>& out, uint64_t value, size_t bytes) {
    for (size_t i = 0; i < bytes; i++)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

uint64_t get(std::span<const uint8_t> in, size_t offset, size_t bytes) {
    uint64_t value = 0;
    for (size_t i = 0; i < bytes; i++)
        value |= static_cast<uint64_t>(in[offset + i]) << (8 * i);
    return value;
}

void check_sections(const std::vector<AnimSection>& sections, size_t frames) {
    for (const AnimSection& s : sections) {
        // The file ends a name with a zero byte, so one inside the name would cut it short for the
        // reader.
        if (s.name.empty() || s.name == "default" || s.name.find('\0') != std::string::npos)
            throw AssetError("section '" + s.name +
                             "': a name of its own is needed (\"default\" is every frame)");
        if (s.first > s.last || s.last >= frames)
            throw AssetError("section '" + s.name + "': frames " + std::to_string(s.first) + ".." +
                             std::to_string(s.last) + " are not within 0.." + std::to_string(frames - 1));
    }
}

} // namespace

std::optional<AnimColor> anim_color_from_name(const std::string& name) {
    if (name == "bgr888")
        return AnimColor::Bgr888;
    if (name == "gray4")
        return AnimColor::Gray4;
    if (name == "bgra8888")
        return AnimColor::Bgra8888;
    return std::nullopt;
}

std::optional<PixelEncoding> pixel_encoding_from_name(const std::string& name) {
    if (name == "raw")
        return PixelEncoding::Raw;
    if (name == "rle")
        return PixelEncoding::Rle;
    if (name == "qoi")
        return PixelEncoding::QoiLike;
    return std::nullopt;
}

std::vector<uint8_t> encode_anim(std::span<const RgbaImage> frames, const AnimOptions& options) {
    if (frames.empty())
        throw AssetError("no frames");
    const size_t width = frames[0].width;
    const size_t height = frames[0].height;
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide)
        throw AssetError(frame_name(0) + ": " + std::to_string(width) + "x" + std::to_string(height) +
                         " is not within 1x1..255x255");
    if (options.fps == 0)
        throw AssetError("a rate of 0 frames a second");
    check_sections(options.sections, frames.size());

    std::vector<EncodedFrame> encoded;
    std::vector<Pixel> before;
    for (size_t f = 0; f < frames.size(); f++) {
        const RgbaImage& image = frames[f];
        if (image.width != width || image.height != height)
            throw AssetError(frame_name(f) + ": " + std::to_string(image.width) + "x" +
                             std::to_string(image.height) + ", not the " + std::to_string(width) + "x" +
                             std::to_string(height) + " of frame 0");
        std::vector<Pixel> shown(width * height);
        for (size_t y = 0; y < height; y++)
            for (size_t x = 0; x < width; x++)
                shown[y * width + x] = shown_pixel(image.pixel(x, y), options.color, f, x, y);
        encoded.push_back(
            encode_frame(shown, f == 0 ? nullptr : &before, options.color, options.encoding, f));
        before = std::move(shown);
    }

    std::vector<AnimSection> sections = {{"default", 0, static_cast<uint32_t>(frames.size() - 1)}};
    sections.insert(sections.end(), options.sections.begin(), options.sections.end());
    // Each entry is three 4-byte numbers, the name and its zero byte: "default" takes 12 + 7 + 1 =
    // 20, so without other sections frame 0 starts at 34 + 20 = 54.
    size_t sections_bytes = 0;
    for (const AnimSection& s : sections)
        sections_bytes += 12 + s.name.size() + 1;
    std::vector<uint32_t> offsets;
    size_t offset = kHeaderBytes + sections_bytes;
    size_t max_mask = 0;
    size_t max_pixels = 0;
    for (const EncodedFrame& frame : encoded) {
        // Counted from the start of the file. The sizes added up here must match what the frame
        // loop below writes, or the section offsets point to the wrong place.
        offsets.push_back(static_cast<uint32_t>(offset));
        offset += kFrameHeaderBytes + frame.mask.bytes.size() + frame.pixels.size();
        max_mask = std::max(max_mask, frame.mask.bits);
        if (frame.encoding != PixelEncoding::Raw)
            max_pixels = std::max(max_pixels, frame.pixels.size());
    }
    const size_t frames_bytes = offset - kHeaderBytes - sections_bytes;

    // Eight characters, without the string's closing zero. The order and widths of the fields that
    // follow fix the offsets that decode_anim reads by number, such as fps at 16 and the frame
    // count at 30.
    std::vector<uint8_t> out(kSignature, kSignature + 8);
    put(out, 0, 1); // flags
    put(out, width, 1);
    put(out, height, 1);
    put(out, static_cast<uint8_t>(options.color), 1);
    put(out, max_mask, 2);
    put(out, max_pixels, 2);
    put(out, options.fps, 1);
    put(out, 0, 1);
    put(out, sections_bytes, 4);
    put(out, frames_bytes, 4);
    put(out, sections.size(), 4);
    put(out, frames.size(), 4);
    for (const AnimSection& s : sections) {
        put(out, s.first, 4);
        put(out, s.last, 4);
        put(out, offsets[s.first], 4);
        out.insert(out.end(), s.name.begin(), s.name.end());
        out.push_back(0);
    }
    for (const EncodedFrame& frame : encoded) {
        put(out, static_cast<uint8_t>(frame.mask.encoding) << 4 | static_cast<uint8_t>(frame.encoding), 1);
        put(out, frame.mask.bits, 2);
        put(out, frame.pixels.size(), 2);
        out.insert(out.end(), frame.mask.bytes.begin(), frame.mask.bytes.end());
        out.insert(out.end(), frame.pixels.begin(), frame.pixels.end());
    }
    return out;
}

// Reads the frames in file order and does not use the stored section offsets or the header's
// maxima.
DecodedAnim decode_anim(std::span<const uint8_t> file, const std::string& what) {
    auto fail = [&](const std::string& why) { return AssetError(what + ": " + why); };
    if (file.size() < kHeaderBytes || std::memcmp(file.data(), kSignature, 8) != 0)
        throw fail("not an animation (no \"bicycle1\" header)");
    DecodedAnim anim;
    const size_t width = file[9];
    const size_t height = file[10];
    if (file[11] > 2)
        throw fail("colour format " + std::to_string(file[11]));
    anim.color = static_cast<AnimColor>(file[11]);
    anim.fps = file[16];
    const size_t sections_bytes = get(file, 18, 4);
    const size_t frames_bytes = get(file, 22, 4);
    const size_t frame_count = get(file, 30, 4);
    // With the sizes matching exactly, at starts no further than the end of the file, and the
    // checks in the frame loop keep it there, so file.size() - at cannot wrap below zero.
    if (file.size() != kHeaderBytes + sections_bytes + frames_bytes)
        throw fail("its size is not the header's");
    // An entry needs 12 bytes of numbers and at least the closing zero, hence 13.
    for (size_t at = kHeaderBytes; at + 13 <= kHeaderBytes + sections_bytes;) {
        const char* name = reinterpret_cast<const char*>(file.data() + at + 12);
        const size_t length = strnlen(name, kHeaderBytes + sections_bytes - at - 12);
        anim.sections.push_back({std::string(name, length), static_cast<uint32_t>(get(file, at, 4)),
                                 static_cast<uint32_t>(get(file, at + 4, 4))});
        at += 12 + length + 1;
    }
    // Kept across frames: pixels that a frame's mask leaves unset show what an earlier frame put
    // there, or transparent black if none did.
    std::vector<Pixel> shown(width * height, Pixel{});
    size_t at = kHeaderBytes + sections_bytes;
    for (size_t f = 0; f < frame_count; f++) {
        if (file.size() - at < kFrameHeaderBytes)
            throw fail(frame_name(f) + " is cut off");
        const auto mask_encoding = static_cast<MaskEncoding>(file[at] >> 4);
        const auto encoding = static_cast<PixelEncoding>(file[at] & 0x0F);
        const size_t mask_bits = get(file, at + 1, 2);
        const size_t pixel_bytes = get(file, at + 3, 2);
        const size_t mask_bytes = (mask_bits + 7) / 8;
        at += kFrameHeaderBytes;
        if (file.size() - at < mask_bytes + pixel_bytes || file[at - kFrameHeaderBytes] > 0x42)
            throw fail(frame_name(f) + " is cut off or of an unknown encoding");
        std::optional<std::vector<bool>> present =
            decode_mask(mask_encoding, file.subspan(at, mask_bytes), mask_bits, width, height);
        std::span<const uint8_t> data = file.subspan(at + mask_bytes, pixel_bytes);
        at += mask_bytes + pixel_bytes;
        std::optional<std::vector<uint8_t>> bgra;
        if (encoding == PixelEncoding::QoiLike) {
            bgra = qoi_decode(data);
        } else {
            std::optional<std::vector<uint8_t>> raw =
                encoding == PixelEncoding::Rle
                    ? rle_decode(data, block_size(anim.color))
                    : std::optional(std::vector<uint8_t>(data.begin(), data.end()));
            if (raw) {
                bgra.emplace();
                for (size_t i = 0; i < raw->size();
                     i += anim.color == AnimColor::Gray4 ? 1 : block_size(anim.color)) {
                    const uint8_t* p = raw->data() + i;
                    if (anim.color == AnimColor::Gray4) {
                        const auto hi = static_cast<uint8_t>(p[0] & 0xF0),
                                   lo = static_cast<uint8_t>(p[0] << 4);
                        bgra->insert(bgra->end(), {hi, hi, hi, 255, lo, lo, lo, 255});
                    } else if (i + block_size(anim.color) <= raw->size()) {
                        // A pixel cut short at the end is left out here; the count below fails if
                        // the mask needs it.
                        bgra->insert(bgra->end(), {p[0], p[1], p[2],
                                                   anim.color == AnimColor::Bgr888 ? uint8_t{255} : p[3]});
                    }
                }
            }
        }
        if (!present || !bgra)
            throw fail(frame_name(f) + ": its mask or pixels are cut off");
        size_t used = 0;
        for (size_t i = 0; i < present->size(); i++) {
            if (!(*present)[i])
                continue;
            // used counts pixels of 4 bytes each. Pixels left over at the end are ignored, as
            // gray4's padding half-byte needs.
            if (used * 4 >= bgra->size())
                throw fail(frame_name(f) + ": fewer pixels than its mask sets");
            std::copy_n(bgra->begin() + static_cast<long>(used++ * 4), 4, shown[i].begin());
        }
        DecodedFrame frame{RgbaImage(width, height), mask_encoding, encoding};
        for (size_t i = 0; i < shown.size(); i++)
            std::copy_n(std::array<uint8_t, 4>{shown[i][2], shown[i][1], shown[i][0], shown[i][3]}.begin(), 4,
                        frame.image.rgba.begin() + static_cast<long>(i * 4));
        anim.frames.push_back(std::move(frame));
    }
    return anim;
}

} // namespace vasset
