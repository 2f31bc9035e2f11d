/*
 * Packs a yes or no for each pixel into few bits and unpacks it again. encode_mask settles
 * all-equal masks without data, and otherwise builds two run-length forms and a plain bitmap and
 * takes the shortest. The length is carried in bits beside the bytes, because decode_mask reads
 * until those bits are used up and has no other end mark.
 */
#include "tools/asset/change_mask.h"

#include <algorithm>

#include "tools/heatshrink_encoder/bit_writer.h"

namespace vasset {
namespace {

constexpr uint32_t kShortRunMax = 6;
constexpr uint32_t kEscape = 7;
constexpr uint32_t kLongRunMax = 255;

struct Bits {
    vantrel::BitWriter writer;
    size_t count = 0;
    void put(uint32_t value, int width) {
        writer.put(value, width);
        count += static_cast<size_t>(width);
    }
};

// Runs of 0 to 6 take 3 bits; 7 is the escape, followed by 8 bits, so a run of 7 costs 11 bits.
void put_run(Bits& bits, uint32_t length) {
    if (length <= kShortRunMax) {
        bits.put(length, 3);
    } else {
        bits.put(kEscape, 3);
        bits.put(length, 8);
    }
}

// Alternating runs, the first of the given type; runs longer than 255 go on after a run of 0 of the other
// type. A trailing absent run is left out.
EncodedMask rle_mask(const std::vector<bool>& present, bool first_present) {
    Bits bits;
    bool type = first_present;
    size_t i = 0;
    // For absent 3, present 2, absent 1 this puts 3, 2 when starting with absent, 6 bits. Starting
    // with present it needs a first run of 0, so 0, 3, 2 in 9 bits.
    while (i < present.size()) {
        size_t length = 0;
        while (i + length < present.size() && present[i + length] == type)
            length++;
        if (!type && i + length == present.size())
            break;
        size_t left = length;
        // A run of 300 goes out as 255, 0, 45: the 0 flips the reader's type back, so both parts
        // are of one type.
        while (left > kLongRunMax) {
            put_run(bits, kLongRunMax);
            put_run(bits, 0);
            left -= kLongRunMax;
        }
        put_run(bits, static_cast<uint32_t>(left));
        i += length;
        type = !type;
    }
    size_t count = bits.count;
    return {first_present ? MaskEncoding::RleFirstWhite : MaskEncoding::RleFirstBlack,
            std::move(bits.writer).finish(), count};
}

EncodedMask bitmap_mask(const std::vector<bool>& present) {
    Bits bits;
    for (bool p : present)
        bits.put(p ? 1 : 0, 1);
    size_t count = bits.count;
    return {MaskEncoding::Bitmap, std::move(bits.writer).finish(), count};
}

class BitReader {
  public:
    BitReader(std::span<const uint8_t> bytes, size_t bits) : bytes_(bytes), bits_(bits) {}
    size_t left() const { return bits_ - pos_; }
    // Highest bit first, without a check of its own: callers ask left() before they read.
    uint32_t read(size_t width) {
        uint32_t value = 0;
        for (size_t i = 0; i < width; i++, pos_++)
            value = value << 1 | ((bytes_[pos_ / 8] >> (7 - pos_ % 8)) & 1);
        return value;
    }

  private:
    std::span<const uint8_t> bytes_;
    size_t bits_;
    size_t pos_ = 0;
};

} // namespace

EncodedMask encode_mask(const std::vector<bool>& present) {
    const auto set = static_cast<size_t>(std::count(present.begin(), present.end(), true));
    // An empty mask also ends here, as its count is 0 too.
    if (set == 0)
        return {MaskEncoding::FullyBlack, {}, 0};
    if (set == present.size())
        return {MaskEncoding::FullyWhite, {}, 0};
    EncodedMask candidates[] = {rle_mask(present, false), rle_mask(present, true), bitmap_mask(present)};
    // Equal lengths go to the earlier candidate, so the run-length forms win over the bitmap.
    return *std::min_element(std::begin(candidates), std::end(candidates),
                             [](const EncodedMask& a, const EncodedMask& b) { return a.bits < b.bits; });
}

std::optional<std::vector<bool>> decode_mask(MaskEncoding encoding, std::span<const uint8_t> bytes,
                                             size_t bits, size_t width, size_t height) {
    std::vector<bool> present(width * height, encoding == MaskEncoding::FullyWhite);
    if (encoding == MaskEncoding::FullyBlack || encoding == MaskEncoding::FullyWhite)
        return present;
    BitReader reader(bytes, bits);
    size_t position = 0;
    if (encoding == MaskEncoding::Bitmap) {
        for (; reader.left() > 0; position++)
            if (reader.read(1) && position < present.size())
                present[position] = true;
        return present;
    }
    bool type = encoding == MaskEncoding::RleFirstWhite;
    while (reader.left() > 0) {
        if (reader.left() < 3)
            return std::nullopt;
        size_t length = reader.read(3);
        if (length == kEscape) {
            if (reader.left() < 8)
                return std::nullopt;
            length = reader.read(8);
        }
        for (size_t i = 0; i < length; i++, position++)
            if (type && position < present.size())
                present[position] = true;
        type = !type;
    }
    // Pixels after the last run stay absent, which is why rle_mask can leave out a trailing absent
    // run.
    return present;
}

} // namespace vasset
