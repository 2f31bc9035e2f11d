#pragma once
// ".anim" files: a 34-byte header, named sections of frames, then per frame a change mask over the frame
// before and the changed pixels, raw or compressed, whichever is smallest.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tools/asset/change_mask.h"
#include "tools/asset/rgba_image.h"

namespace vasset {

enum class AnimColor : uint8_t { Bgr888 = 0, Gray4 = 1, Bgra8888 = 2 };
enum class PixelEncoding : uint8_t { Raw = 0, Rle = 1, QoiLike = 2 };

std::optional<AnimColor> anim_color_from_name(const std::string& name); // "bgr888", "gray4", "bgra8888"
std::optional<PixelEncoding> pixel_encoding_from_name(const std::string& name); // "raw", "rle", "qoi"

struct AnimSection {
    std::string name;
    uint32_t first = 0;
    uint32_t last = 0; // inclusive
};

struct AnimOptions {
    AnimColor color = AnimColor::Bgra8888;
    uint8_t fps = 10;
    std::vector<AnimSection> sections;     // after "default", which covers every frame
    std::optional<PixelEncoding> encoding; // every frame in this one, in place of the smallest
};

// The file for the frames; AssetError names the frame or section that cannot be stored. Gray4 keeps the
// level (value + 8) / 16 of grey, opaque pixels; BGR888 needs opaque ones.
std::vector<uint8_t> encode_anim(std::span<const RgbaImage> frames, const AnimOptions& options);

// What a file holds, read back: every frame as it shows (the changes over the frame before).
struct DecodedFrame {
    RgbaImage image;
    MaskEncoding mask = MaskEncoding::FullyBlack;
    PixelEncoding encoding = PixelEncoding::Raw;
};
struct DecodedAnim {
    AnimColor color = AnimColor::Bgra8888;
    uint8_t fps = 0;
    std::vector<AnimSection> sections;
    std::vector<DecodedFrame> frames;
};
DecodedAnim decode_anim(std::span<const uint8_t> file, const std::string& what);

} // namespace vasset
