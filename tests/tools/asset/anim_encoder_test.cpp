// The animation encoder: change masks and pixel codecs both ways, files read back equal to their frames in
// every colour format and encoding, the smallest encoding chosen, and the inputs it refuses.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/host_files.h"
#include "tools/asset/anim_file_writer.h"
#include "tools/asset/asset_error.h"
#include "tools/asset/change_mask.h"
#include "tools/asset/pixel_codecs.h"

namespace vasset {
namespace {

using Bytes = std::vector<uint8_t>;

// One flag per character: '1' is a present (changed) pixel, any other character an absent one.
std::vector<bool> flags(const std::string& text) {
    std::vector<bool> v;
    for (char c : text)
        v.push_back(c == '1');
    return v;
}

TEST(AssetMask, SmallestEncodingAndBack) {
    // 64 flags in all, so a bitmap would need 64 bits against the 22 of the two long runs.
    const std::string block = std::string(20, '0') + std::string(30, '1') + std::string(14, '0');
    // As runs this would be fifteen runs of one at 3 bits each, the last absent one left out: 45
    // bits, where the bitmap takes 16.
    const std::string scattered = "1010101010101010";
    const struct {
        const char* what;
        std::vector<bool> present;
        MaskEncoding encoding;
        size_t bits;
    } cases[] = {
        {"nothing changed", flags("0000"), MaskEncoding::FullyBlack, 0},
        {"everything changed", flags("1111"), MaskEncoding::FullyWhite, 0},
        // absent 20, present 30: two long runs of 11 bits; the trailing absent run is left out.
        {"one block", flags(block), MaskEncoding::RleFirstBlack, 22},
        {"starting present", flags("1110000000000000"), MaskEncoding::RleFirstWhite, 3},
        {"scattered", flags(scattered), MaskEncoding::Bitmap, 16},
        // 600 present: 255, 0, 255, 0, 90 (11 + 3 + 11 + 3 + 11 bits) after an absent run of 1.
        {"run longer than 255", flags("0" + std::string(600, '1') + "0"), MaskEncoding::RleFirstBlack,
         3 + 39},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const EncodedMask mask = encode_mask(c.present);
        EXPECT_EQ(mask.encoding, c.encoding);
        EXPECT_EQ(mask.bits, c.bits);
        // Bits are packed without gaps and only the last byte is filled up: 22 bits take 3 bytes,
        // 42 bits take 6.
        EXPECT_EQ(mask.bytes.size(), (mask.bits + 7) / 8);
        // The flag count has to be passed in because a trailing absent run is not stored: for "one
        // block" the decoder fills in the last 14 of 64 flags itself. A refused decode gives an
        // empty optional, which equals no vector and so fails here too.
        EXPECT_EQ(decode_mask(mask.encoding, mask.bytes, mask.bits, c.present.size(), 1), c.present);
    }
    // Run code 7 escapes to the next 8 bits: 111 11001000 is a present run of 200.
    std::optional<std::vector<bool>> long_run =
        decode_mask(MaskEncoding::RleFirstWhite, Bytes{0xF9, 0x00}, 11, 210, 1);
    ASSERT_TRUE(long_run);
    // The stored run covers 200 of the 210 flags asked for; the other ten must come back absent.
    EXPECT_EQ(std::count(long_run->begin(), long_run->end(), true), 200);
    // 0xE0 with 5 valid bits is the escape 111 followed by only two of the eight length bits.
    EXPECT_FALSE(decode_mask(MaskEncoding::RleFirstBlack, Bytes{0xE0}, 5, 8, 1)) << "escape cut off";
}

TEST(AssetCodecs, RunLengthAndQoiRoundTrip) {
    const Bytes noise = vtest::pattern(3 * 97, 5);
    Bytes flat(4 * 300, 7);
    Bytes steps;
    Bytes fading;
    for (int i = 0; i < 200; i++) {
        // Each pixel adds 1 and 2 to the first two channels and 0 or -1 to the third, with alpha
        // unchanged. The 2 is beyond QOI's one-byte DIFF (-2 to +1) but fits its two-byte form,
        // which the size check below relies on.
        steps.insert(steps.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(i * 2),
                                   static_cast<uint8_t>(100 - i / 4), 255});
        // Alpha is i on every third pixel and 255 on the others, so it keeps changing and the QOI
        // coder must use chunks that carry alpha.
        fading.insert(fading.end(),
                      {static_cast<uint8_t>(i % 7), 9, 9, static_cast<uint8_t>(i % 3 ? 255 : i)});
    }
    const struct {
        const char* what;
        Bytes data;
        size_t block;
    } cases[] = {{"noise", noise, 3},
                 {"flat", flat, 4},
                 {"steps", steps, 4},
                 {"alpha", fading, 4},
                 {"bytes", vtest::pattern(500, 9), 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(rle_decode(rle_encode(c.data, c.block), c.block), c.data);
        // The QOI coder works on four-byte pixels, so the other block sizes only go through the
        // run-length coder.
        if (c.block == 4) {
            EXPECT_EQ(qoi_decode(qoi_encode(c.data)), c.data);
        }
    }
    // Runs shrink what repeats; QOI stores the first pixel whole and each small step after it in two bytes.
    EXPECT_EQ(rle_encode(flat, 4).size(), 3 * 5u);
    // The first pixel takes an RGB chunk of 4 bytes and the 199 after it two bytes each: 402 for
    // 800.
    EXPECT_EQ(qoi_encode(steps).size(), 4 + 199 * 2u);
    // The QOI operations by hand: RGB, DIFF (+1, -1, 0), a run of 3, INDEX of the first colour.
    const Bytes chunks = {0xFE,
                          10,
                          20,
                          30,
                          0x40 | 3 << 4 | 1 << 2 | 2,
                          0xC2,
                          static_cast<uint8_t>((10 * 3 + 20 * 5 + 30 * 7 + 255 * 11) % 64)};
    // The chunks give 1 + 1 + 3 + 1 = 6 pixels, written as blue, green, red, alpha. DIFF stores
    // each step plus 2, a run stores its length less one (0xC2 is 3), and the index is 3145 % 64 =
    // 9, where the first colour was remembered with the starting alpha of 255.
    EXPECT_EQ(qoi_decode(chunks), (Bytes{30, 20, 10, 255, 30, 19, 11, 255, 30, 19, 11, 255,
                                         30, 19, 11, 255, 30, 19, 11, 255, 30, 20, 10, 255}));
    EXPECT_FALSE(qoi_decode(Bytes{0xFE, 1})) << "chunk cut off";
    EXPECT_FALSE(rle_decode(Bytes{0x83, 1}, 1)) << "literals cut off";
}

// Builds a sequence in which each frame keeps most of the one before, so that the change masks
// have something to leave out. The same seed gives the same frames.
std::vector<RgbaImage> frames_of(size_t count, size_t w, size_t h, uint32_t seed, bool grey_levels) {
    std::vector<RgbaImage> frames;
    // Lives outside the loop on purpose: pixels skipped in a later frame keep the value they had
    // in the frame before. Frame 0 skips none, so every pixel has been set by then.
    RgbaImage image(w, h);
    for (size_t f = 0; f < count; f++) {
        const Bytes noise = vtest::pattern(w * h, seed + static_cast<uint32_t>(f));
        for (size_t i = 0; i < w * h; i++) {
            if (f > 0 && noise[i] % 3 != 0)
                continue; // a third of the pixels change
            uint8_t* p = image.rgba.data() + i * 4;
            // Grey levels are multiples of 16 from 0 to 240, which Gray4 stores without rounding:
            // noise 91 gives 91 % 16 = 11, then 176. Without this the frames could not read back
            // equal.
            const uint8_t v = grey_levels ? static_cast<uint8_t>((noise[i] % 16) * 16) : noise[i];
            p[0] = v;
            p[1] = grey_levels ? v : static_cast<uint8_t>(v ^ 0x5A);
            p[2] = grey_levels ? v : static_cast<uint8_t>(v / 2);
            p[3] = 255;
        }
        frames.push_back(image);
    }
    return frames;
}

TEST(AssetAnim, FramesReadBackInEveryFormatAndEncoding) {
    const AnimColor colours[] = {AnimColor::Bgr888, AnimColor::Gray4, AnimColor::Bgra8888};
    const std::optional<PixelEncoding> encodings[] = {PixelEncoding::Raw, PixelEncoding::Rle,
                                                      PixelEncoding::QoiLike, std::nullopt};
    for (AnimColor colour : colours) {
        // Gray4 refuses coloured pixels, so it gets grey frames. All frames are opaque, as Bgr888
        // demands.
        const std::vector<RgbaImage> frames = frames_of(4, 9, 5, 3, colour == AnimColor::Gray4);
        size_t smallest_forced = SIZE_MAX;
        size_t automatic = 0;
        for (const auto& encoding : encodings) {
            SCOPED_TRACE(std::to_string(static_cast<int>(colour)) + "/" +
                         (encoding ? std::to_string(static_cast<int>(*encoding)) : "auto"));
            AnimOptions options;
            options.color = colour;
            options.fps = 25;
            options.encoding = encoding;
            // Covers frames 2 to 3 of 4. The encoder puts a "default" section over all frames in
            // front of it, hence the two sections expected below.
            options.sections = {{"tail", 2, 3}};
            const Bytes file = encode_anim(frames, options);
            const DecodedAnim anim = decode_anim(file, "f");
            EXPECT_EQ(anim.color, colour);
            EXPECT_EQ(anim.fps, 25);
            ASSERT_EQ(anim.frames.size(), frames.size());
            for (size_t i = 0; i < frames.size(); i++) {
                // Compares whole pictures, not just the changed pixels, so a mistake in one
                // frame's mask would also show in the frames built on it.
                EXPECT_EQ(anim.frames[i].image, frames[i]) << "frame " << i;
                // In automatic mode each frame may use a different encoding, so only the file size
                // is checked for it, after the loop.
                if (encoding) {
                    EXPECT_EQ(anim.frames[i].encoding, *encoding) << "frame " << i;
                }
            }
            ASSERT_EQ(anim.sections.size(), 2u);
            EXPECT_EQ(anim.sections[0].name, "default");
            EXPECT_EQ(anim.sections[0].last, 3u);
            EXPECT_EQ(anim.sections[1].name, "tail");
            if (encoding)
                smallest_forced = std::min(smallest_forced, file.size());
            else
                automatic = file.size();
        }
        EXPECT_LE(automatic, smallest_forced) << "the smallest encoding per frame";
    }
}

TEST(AssetAnim, GrayLevelsAreRoundedToSixteenSteps) {
    RgbaImage image(3, 1);
    // The values around the first rounding border and the top: 7 goes down to 0, 8 up to 16, and
    // 255, which would round to 256, is held at the last step, 15 * 16 = 240.
    const uint8_t levels[] = {7, 8, 255};
    for (size_t x = 0; x < 3; x++) {
        std::fill_n(image.pixel(x, 0), 3, levels[x]);
        image.pixel(x, 0)[3] = 255;
    }
    AnimOptions options;
    options.color = AnimColor::Gray4;
    const RgbaImage shown = decode_anim(encode_anim(std::vector{image}, options), "f").frames[0].image;
    EXPECT_EQ(shown.pixel(0, 0)[0], 0);
    EXPECT_EQ(shown.pixel(1, 0)[0], 16);
    EXPECT_EQ(shown.pixel(2, 0)[0], 240);
}

TEST(AssetAnim, InputsThatCannotBeStoredAreRefused) {
    const std::vector<RgbaImage> two = frames_of(2, 4, 4, 1, false);
    RgbaImage translucent = two[0];
    translucent.pixel(1, 1)[3] = 10;
    // Needs no change: frames_of without grey levels makes green the red value XOR 0x5A, so the
    // two differ in every pixel.
    RgbaImage coloured = two[0];
    auto with = [](AnimColor colour, std::vector<AnimSection> sections = {}) {
        AnimOptions o;
        o.color = colour;
        o.sections = std::move(sections);
        return o;
    };
    // Two frames are numbered 0 and 1, so a section 1..2 runs one past the end, and "default" is
    // taken by the section the encoder adds itself. The size case stays within 255 x 255, but its
    // 65025 noisy pixels of four bytes come to 260100 bytes, far above the limit for one frame's
    // changes.
    const struct {
        const char* what;
        std::vector<RgbaImage> frames;
        AnimOptions options;
        const char* message_part;
    } cases[] = {
        {"no frames", {}, {}, "no frames"},
        {"sizes differ", {two[0], RgbaImage(4, 5)}, {}, "frame 1: 4x5, not the 4x4 of frame 0"},
        {"too wide", {RgbaImage(256, 1)}, {}, "not within 1x1..255x255"},
        {"alpha in BGR888", {translucent}, with(AnimColor::Bgr888), "frame 0, pixel 1,1 is not opaque"},
        {"colour in Gray4", {coloured}, with(AnimColor::Gray4), "is not grey"},
        {"section past the end", two, with(AnimColor::Bgra8888, {{"x", 1, 2}}), "section 'x': frames 1..2"},
        {"section backwards", two, with(AnimColor::Bgra8888, {{"x", 1, 0}}), "section 'x'"},
        {"second default", two, with(AnimColor::Bgra8888, {{"default", 0, 1}}), "section 'default'"},
        {"changes above 65535 bytes", frames_of(1, 255, 255, 2, false), with(AnimColor::Bgra8888),
         "more than 65535 bytes"},
    };
    for (const auto& c : cases) {
        try {
            encode_anim(c.frames, c.options);
            // Reached only if nothing was thrown. It records the failure and lets the loop go on,
            // so the remaining cases are still tried.
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const AssetError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos)
                << c.what << ": " << e.what();
        }
    }
}

} // namespace
} // namespace vasset
