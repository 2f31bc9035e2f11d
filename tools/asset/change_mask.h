#pragma once
// A frame's change mask: which pixels the frame sets, in the smallest of the mask encodings, and back.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vasset {

enum class MaskEncoding : uint8_t {
    FullyBlack = 0,
    FullyWhite = 1,
    RleFirstBlack = 2,
    RleFirstWhite = 3,
    Bitmap = 4,
};

struct EncodedMask {
    MaskEncoding encoding = MaskEncoding::FullyBlack;
    std::vector<uint8_t> bytes;
    size_t bits = 0;
};

// present: one flag per pixel in raster order. Fully black or white when no or every pixel is set, otherwise
// the smallest of the run-length and bitmap forms.
EncodedMask encode_mask(const std::vector<bool>& present);
// The mask's flags for a width x height frame; empty when a run length is cut off.
std::optional<std::vector<bool>> decode_mask(MaskEncoding encoding, std::span<const uint8_t> bytes,
                                             size_t bits, size_t width, size_t height);

} // namespace vasset
