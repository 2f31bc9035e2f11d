/*
 * Converts between RGBA pictures and the LVGL binary image format. Both directions use one layout:
 * a header, a palette for i1 and i4, then the rows from the top, each starting on a whole byte,
 * with colours stored blue first. Encoding refuses a picture the format cannot hold exactly
 * instead of reducing it. Decoding tells the two headers apart by the first byte and checks the
 * sizes before it reads any pixel.
 */
#include "tools/asset/lvgl_image.h"

#include <algorithm>
#include <array>

#include "tools/asset/asset_error.h"

namespace vasset {
namespace {

// First byte of the 12-byte header. The older header begins with the format code, so no format may
// have this value as its code.
constexpr uint8_t kMagic = 0x19;
constexpr size_t kHeaderBytes = 12;
constexpr size_t kLegacyHeaderBytes = 4;
constexpr size_t kLegacyMaxSide = 2047; // 11 bits each

struct FormatInfo {
    ImageFormat format;
    const char* name;
    unsigned bits_per_pixel;
};

// image_format_name and encode_image use the result of find_format without a null check, so each
// ImageFormat needs a row here. A new row also needs a case in both pixel switches.
constexpr FormatInfo kFormats[] = {
    {ImageFormat::I1, "i1", 1},
    {ImageFormat::I4, "i4", 4},
    {ImageFormat::L8, "l8", 8},
    {ImageFormat::Rgb888, "rgb888", 24},
    {ImageFormat::Argb8888, "argb8888", 32},
};

// Takes the raw code because decode_image reads it from a file, where it may match no format; the
// result is then null.
const FormatInfo* find_format(uint8_t code) {
    for (const FormatInfo& info : kFormats)
        if (static_cast<uint8_t>(info.format) == code)
            return &info;
    return nullptr;
}

// In colours, not bytes; 0 means the format has no palette.
size_t palette_size(ImageFormat format) {
    return format == ImageFormat::I1 ? 2 : format == ImageFormat::I4 ? 16 : 0;
}

// Rounds up to whole bytes: 10 pixels take 2 bytes in i1 and 5 in i4.
size_t row_bytes(const FormatInfo& info, size_t width) {
    return (width * info.bits_per_pixel + 7) / 8;
}

std::array<uint8_t, 4> rgba_at(const RgbaImage& image, size_t x, size_t y) {
    const uint8_t* p = image.pixel(x, y);
    return {p[0], p[1], p[2], p[3]};
}

// The picture's colours in order of first appearance.
std::vector<std::array<uint8_t, 4>> palette_of(const RgbaImage& image, ImageFormat format,
                                               const std::string& what) {
    // Colours that differ only in alpha count as different. The scan goes on past the limit so
    // that the message can give the full count.
    std::vector<std::array<uint8_t, 4>> colours;
    for (size_t y = 0; y < image.height; y++)
        for (size_t x = 0; x < image.width; x++) {
            std::array<uint8_t, 4> c = rgba_at(image, x, y);
            if (std::find(colours.begin(), colours.end(), c) == colours.end())
                colours.push_back(c);
        }
    if (colours.size() > palette_size(format))
        throw AssetError(what + ": " + std::to_string(colours.size()) + " colours do not fit the " +
                         std::to_string(palette_size(format)) + " of " + image_format_name(format));
    return colours;
}

void check_opaque_grey(const RgbaImage& image, bool need_grey, const std::string& what, const char* format) {
    for (size_t y = 0; y < image.height; y++)
        for (size_t x = 0; x < image.width; x++) {
            const uint8_t* p = image.pixel(x, y);
            if (p[3] != 255)
                throw AssetError(what + ": pixel " + std::to_string(x) + "," + std::to_string(y) +
                                 " is not opaque, and " + format + " has no alpha");
            if (need_grey && (p[0] != p[1] || p[1] != p[2]))
                throw AssetError(what + ": pixel " + std::to_string(x) + "," + std::to_string(y) +
                                 " is not grey, and " + format + " holds grey levels only");
        }
}

// Low byte first, as decode_image puts it together again.
void put_u16(std::vector<uint8_t>& out, size_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

std::vector<uint8_t> header(const RgbaImage& image, const FormatInfo& info, bool legacy,
                            const std::string& what) {
    std::vector<uint8_t> out;
    if (legacy) {
        if (image.width > kLegacyMaxSide || image.height > kLegacyMaxSide)
            throw AssetError(what + ": the older header holds sides up to 2047 pixels");
        // The format sits at the bottom, the width in bits 10 to 20 and the height in bits 21 to
        // 31. For 100 x 50 the sides give 0x06419000, stored lowest byte first. A side above 2047
        // would spill out of its field, hence the check before.
        uint32_t word = static_cast<uint32_t>(info.format) | static_cast<uint32_t>(image.width) << 10 |
                        static_cast<uint32_t>(image.height) << 21;
        for (int i = 0; i < 4; i++)
            out.push_back(static_cast<uint8_t>(word >> (8 * i)));
        return out;
    }
    if (image.width > UINT16_MAX || image.height > UINT16_MAX)
        throw AssetError(what + ": sides up to 65535 pixels");
    // Magic, format and two zero bytes, then width, height, bytes per row and two more zero bytes:
    // 12 in all, matching kHeaderBytes.
    out = {kMagic, static_cast<uint8_t>(info.format), 0, 0};
    put_u16(out, image.width);
    put_u16(out, image.height);
    put_u16(out, row_bytes(info, image.width));
    put_u16(out, 0);
    return out;
}

} // namespace

std::optional<ImageFormat> image_format_from_name(const std::string& name) {
    for (const FormatInfo& info : kFormats)
        if (name == info.name)
            return info.format;
    return std::nullopt;
}

const char* image_format_name(ImageFormat format) {
    return find_format(static_cast<uint8_t>(format))->name;
}

std::vector<uint8_t> encode_image(const RgbaImage& image, ImageFormat format, bool legacy_header,
                                  const std::string& what) {
    const FormatInfo& info = *find_format(static_cast<uint8_t>(format));
    std::vector<uint8_t> out = header(image, info, legacy_header, what);
    std::vector<std::array<uint8_t, 4>> palette;
    if (palette_size(format) > 0) {
        palette = palette_of(image, format, what);
        // The palette is written at full size, unused entries as zeros, because the reader expects
        // the pixels at a fixed distance. Three colours in i4 still take 64 bytes.
        for (size_t i = 0; i < palette_size(format); i++) {
            std::array<uint8_t, 4> c = i < palette.size() ? palette[i] : std::array<uint8_t, 4>{};
            out.insert(out.end(), {c[2], c[1], c[0], c[3]});
        }
    } else if (format != ImageFormat::Argb8888) {
        // Argb8888 is left out because it can hold any pixel.
        check_opaque_grey(image, format == ImageFormat::L8, what, info.name);
    }
    const size_t stride = row_bytes(info, image.width);
    for (size_t y = 0; y < image.height; y++) {
        // Has to start as zeros, since palette indexes are ORed into it; spare bits at the row's
        // end stay 0.
        std::vector<uint8_t> row(stride, 0);
        for (size_t x = 0; x < image.width; x++) {
            const uint8_t* p = image.pixel(x, y);
            switch (format) {
            case ImageFormat::I1:
            case ImageFormat::I4: {
                // The search always succeeds, as palette_of collected the colours from this same
                // picture.
                auto index = static_cast<unsigned>(
                    std::find(palette.begin(), palette.end(), rgba_at(image, x, y)) - palette.begin());
                const unsigned bits = info.bits_per_pixel;
                const size_t bit = x * bits;
                // The leftmost pixel takes the highest bits. In i4, pixel 2 starts at bit 8 and is
                // shifted by 4 into the upper half of byte 1; pixel 3 is shifted by 0 into the
                // lower half.
                row[bit / 8] |= static_cast<uint8_t>(index << (8 - bits - bit % 8));
                break;
            }
            case ImageFormat::L8:
                // Any channel would do, as check_opaque_grey has made sure that the three are
                // equal.
                row[x] = p[0];
                break;
            case ImageFormat::Rgb888:
                std::copy_n(std::array<uint8_t, 3>{p[2], p[1], p[0]}.begin(), 3, row.begin() + x * 3);
                break;
            case ImageFormat::Argb8888:
                std::copy_n(std::array<uint8_t, 4>{p[2], p[1], p[0], p[3]}.begin(), 4, row.begin() + x * 4);
                break;
            }
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

RgbaImage decode_image(std::span<const uint8_t> file, const std::string& what) {
    if (file.size() < kLegacyHeaderBytes)
        throw AssetError(what + ": too short for an image header");
    const bool legacy = file[0] != kMagic;
    uint8_t code = 0;
    size_t width = 0;
    size_t height = 0;
    size_t offset = 0;
    if (legacy) {
        // The cast keeps a top byte of 0x80 or more from being shifted into the sign bit of an
        // int.
        uint32_t word = file[0] | file[1] << 8 | file[2] << 16 | static_cast<uint32_t>(file[3]) << 24;
        code = word & 0x1F;
        width = (word >> 10) & 0x7FF;
        // The height fills the topmost bits, so it needs no mask.
        height = word >> 21;
        offset = kLegacyHeaderBytes;
    } else {
        if (file.size() < kHeaderBytes)
            throw AssetError(what + ": too short for an image header");
        code = file[1];
        width = file[4] | file[5] << 8;
        height = file[6] | file[7] << 8;
        offset = kHeaderBytes;
    }
    const FormatInfo* info = find_format(code);
    if (!info)
        throw AssetError(what + ": colour format " + std::to_string(code) +
                         " is none of i1, i4, l8, rgb888, argb8888");
    // The older header has no row length, so its rows are taken as tightly packed. The other one
    // states it, and may state more than the pixels need; the loop then skips the padding.
    const size_t stride = legacy ? row_bytes(*info, width) : static_cast<size_t>(file[8] | file[9] << 8);
    const size_t palette_bytes = palette_size(info->format) * 4;
    // The loop below reads without further checks and depends on both conditions: no row shorter
    // than its pixels, and all rows present. An i4 image of 4 x 2 with the 12-byte header and rows
    // of 2 bytes needs 12 + 64 + 4 = 80 bytes. Extra bytes at the end are ignored.
    if (stride < row_bytes(*info, width) || file.size() < offset + palette_bytes + stride * height)
        throw AssetError(what + ": shorter than its header says");
    std::span<const uint8_t> palette = file.subspan(offset, palette_bytes);
    std::span<const uint8_t> pixels = file.subspan(offset + palette_bytes);
    RgbaImage image(width, height);
    for (size_t y = 0; y < height; y++) {
        const uint8_t* row = pixels.data() + y * stride;
        for (size_t x = 0; x < width; x++) {
            uint8_t* out = image.pixel(x, y);
            switch (info->format) {
            case ImageFormat::I1:
            case ImageFormat::I4: {
                const unsigned bits = info->bits_per_pixel;
                const size_t bit = x * bits;
                // Undoes the shift of encode_image. The mask limits the index to 1 or 15, so it
                // stays within the palette whatever the file holds.
                const unsigned index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                const uint8_t* c = palette.data() + index * 4;
                std::copy_n(std::array<uint8_t, 4>{c[2], c[1], c[0], c[3]}.begin(), 4, out);
                break;
            }
            case ImageFormat::L8:
                std::copy_n(std::array<uint8_t, 4>{row[x], row[x], row[x], 255}.begin(), 4, out);
                break;
            case ImageFormat::Rgb888: {
                const uint8_t* p = row + x * 3;
                std::copy_n(std::array<uint8_t, 4>{p[2], p[1], p[0], 255}.begin(), 4, out);
                break;
            }
            case ImageFormat::Argb8888: {
                const uint8_t* p = row + x * 4;
                std::copy_n(std::array<uint8_t, 4>{p[2], p[1], p[0], p[3]}.begin(), 4, out);
                break;
            }
            }
        }
    }
    return image;
}

} // namespace vasset
