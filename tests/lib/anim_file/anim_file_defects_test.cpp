// Defective files on a card in the booted image: every defect of the header, the sections and the frames is
// refused with the one error line (a null reader at open, an error flag at a frame), never a crash, and the
// reader stays usable; the borderline frames that are valid; misuse is fatal.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "lib/anim_file/anim_file.h"
#include "tests/lib/anim_file/anim_test_files.h"
#include "tests/lib/toolbox/support/card_test.h"

namespace {

using anim_test::Bytes;
using anim_test::RawAnim;
using anim_test::RawFrame;
using toolbox_test::CardTest;
using toolbox_test::DeviceBuffer;

// Every defect logs this same line, so the tests can tell that a defect was reported but not which
// one.
constexpr char kErrorLine[] = "[E][AnimFile] Error! Enable ANIM_FILE_DETAILED_ERRORS for detail";
// The high digit is the mask encoding and the low digit the pixel encoding: 0x12 is a fully white
// mask with QOI pixels, 0x40 a bitmap mask with raw pixels.
constexpr uint8_t kWhiteRaw = 0x10, kWhiteRle = 0x11, kWhiteQoi = 0x12, kBitmapRaw = 0x40;

Bytes filled(size_t n, uint8_t value = 0x5A) {
    return Bytes(n, value);
}

// Two 2 x 2 BGRA8888 frames, every pixel new in each.
RawAnim two_frames() {
    RawAnim anim;
    // A frame is its encoding byte, the mask length in bits, the mask bytes and the pixel bytes. A
    // fully white mask stores no bits, and 2 x 2 pixels of 4 bytes make the 16.
    anim.frames = {{kWhiteRaw, 0, {}, filled(16, 0x11)}, {kWhiteRaw, 0, {}, filled(16, 0x22)}};
    return anim;
}

// A defective first frame before a good second one in the colour format (0 BGR888, 1 Gray4, 2 BGRA8888).
RawAnim with_first(RawFrame frame, uint8_t color_format = 2) {
    // Raw bytes of four pixels in each format: 4 x 3 = 12, 4 / 2 = 2 and 4 x 4 = 16. The second
    // frame has to be valid in the chosen format, or the step after the defect would fail too. The
    // format indexes this table, so it must be 0 to 2.
    const size_t second_bytes[] = {12, 2, 16};
    RawAnim anim = two_frames();
    anim.color_format = color_format;
    anim.frames[0] = std::move(frame);
    anim.frames[1].pixels = filled(second_bytes[color_format], 0x22);
    return anim;
}

// Writes the value lowest byte first: 1 over four bytes becomes 01 00 00 00. The range must lie
// inside the file, and bytes may be at most 4, the width of the value.
void patch(Bytes& file, size_t offset, uint32_t value, size_t bytes = 1) {
    for (size_t i = 0; i < bytes; i++)
        file[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The change is made to the finished bytes, so it can contradict the lengths and counts already
// written there. Starting from a valid file leaves the change as the only defect.
Bytes patched(std::function<void(Bytes&)> change, RawAnim anim = two_frames()) {
    Bytes file = anim_test::build(anim);
    change(file);
    return file;
}

// Offsets in the file of two_frames(): the header, then "default" at 34.
constexpr size_t kSectionStart = 34, kSectionEnd = 38, kSectionOffset = 42, kSectionName = 46;

class AnimDefectTest : public CardTest {};

TEST_F(AnimDefectTest, DefectiveFilesAreNotOpened) {
    RawAnim more_records = two_frames();
    // Two section records are written while the header counts one, so the sections chunk holds
    // more than its count explains.
    more_records.more_sections = {"extra"};
    more_records.section_count = 1;
    const struct {
        const char* what;
        Bytes file;
    } cases[] = {
        {"shorter than a header", patched([](Bytes& f) { f.resize(20); })},
        {"another signature", patched([](Bytes& f) { f[7] = '2'; })},
        {"flags set", patched([](Bytes& f) { f[8] = 1; })},
        {"no width", patched([](Bytes& f) { f[9] = 0; })},
        {"no height", patched([](Bytes& f) { f[10] = 0; })},
        {"colour format 3", patched([](Bytes& f) { f[11] = 3; })},
        {"no sections", patched([](Bytes& f) { patch(f, 26, 0, 4); })},
        {"no frames", patched([](Bytes& f) { patch(f, 30, 0, 4); })},
        {"one byte longer", patched([](Bytes& f) { f.push_back(0); })},
        {"one byte shorter", patched([](Bytes& f) { f.pop_back(); })},
        {"frames chunk far longer than the file", patched([](Bytes& f) { patch(f, 22, 0xFFFFFFFF, 4); })},
        {"sections chunk of no bytes", patched([](Bytes& f) {
             // The frames chunk takes over the bytes of the sections chunk, so the lengths still
             // add up to the file size: 34 + 0 + (size - 34). Only the empty sections chunk is
             // left to be refused.
             patch(f, 22, static_cast<uint32_t>(f.size() - 34), 4);
             patch(f, 18, 0, 4);
         })},
        {"sections chunk not ending in NUL", patched([](Bytes& f) { f[kSectionName + 7] = '!'; })},
        {"first section not default", patched([](Bytes& f) { f[kSectionName] = 'D'; })},
        {"first section from frame 1", patched([](Bytes& f) { patch(f, kSectionStart, 1, 4); })},
        {"first section short of the last frame", patched([](Bytes& f) { patch(f, kSectionEnd, 0, 4); })},
        {"first section past the last frame", patched([](Bytes& f) { patch(f, kSectionEnd, 2, 4); })},
        {"first section at another offset", patched([](Bytes& f) { f[kSectionOffset] += 5; })},
        {"more section records than counted", anim_test::build(more_records)},
    };
    for (size_t i = 0; i < std::size(cases); i++)
        put("/ext/bad" + std::to_string(i) + ".anim", cases[i].file);
    // One slot more than there are cases: the last is for the missing file.
    std::vector<bool> opened(std::size(cases) + 1);
    std::vector<bool> logged_each(std::size(cases) + 1);
    run([&] {
        auto try_open = [&](size_t i, const std::string& path) {
            // The search starts at the log's present end, so an error line from an earlier case
            // cannot count for this one.
            const size_t before = log().size();
            AnimFile* anim = anim_file_alloc(storage(), path.c_str(), AnimFileOptionNone);
            opened[i] = anim != nullptr;
            logged_each[i] = log().find(kErrorLine, before) != std::string::npos;
            if (anim)
                anim_file_free(anim);
        };
        for (size_t i = 0; i < std::size(cases); i++)
            try_open(i, "/ext/bad" + std::to_string(i) + ".anim");
        try_open(std::size(cases), "/ext/missing.anim");
    });
    for (size_t i = 0; i < std::size(cases); i++) {
        EXPECT_FALSE(opened[i]) << cases[i].what;
        EXPECT_TRUE(logged_each[i]) << cases[i].what;
    }
    EXPECT_FALSE(opened.back()) << "missing file";
    EXPECT_TRUE(logged_each.back()) << "missing file";
}

// kSwitch comes with the first frame delivered from the requested section, even after an error,
// and kLast with the section's final frame.
constexpr uint32_t kError = AnimFileFrameFlagError, kLast = AnimFileFrameFlagLast,
                   kSwitch = AnimFileFrameFlagSwitchToRequested;

// Opening checks the header and sections but not the frames, so each of these files opens and its
// defect shows only when the frame is asked for.
TEST_F(AnimDefectTest, DefectiveFramesAreErrorsAndTheReaderGoesOn) {
    RawAnim cut_header = two_frames();
    // Takes the second frame's 16 pixel bytes and 3 bytes before them off the end. The first frame
    // is whole, so it still arrives, with kSwitch alone, before the errors.
    cut_header.cut = 16 + 3;
    RawAnim cut_pixels = two_frames();
    // With one frame left, cutting 8 bytes leaves half of its 16 pixel bytes.
    cut_pixels.frames.pop_back();
    cut_pixels.cut = 8;
    // Defects found before the frame's data is in are tried again; defects in its data skip the frame.
    const std::vector<uint32_t> retried = {kError, kError};
    // The second call reaches the good frame 1. It is the first one delivered and also ends the
    // section, so both flags come together.
    const std::vector<uint32_t> skipped = {kError, kSwitch | kLast};
    // A white 2 x 2 mask needs exactly 16 BGRA8888 bytes, so 12, 20 and 18 are three, five and
    // four and a half pixels. Three Gray4 bytes hold six pixels, more than one padding nibble can
    // explain. In QOI, 0xFE needs three colour bytes and gets one, and each 0xFD is a run of 62
    // pixels for a frame of four. The six bits of the long mask run are 111 000: code 7 needs
    // eight more bits and only three follow.
    const struct {
        const char* what;
        RawAnim file;
        // The flags expected from successive frame calls; their number is also how many calls are
        // made.
        std::vector<uint32_t> steps;
    } cases[] = {
        {"mask encoding 5", with_first({0x50, 0, {}, filled(16)}), retried},
        {"pixel encoding 3", with_first({0x13, 0, {}, filled(16)}), retried},
        {"fully white mask with bits", with_first({kWhiteRaw, 8, {0xFF}, filled(16)}), retried},
        {"fully black mask with bits", with_first({0x00, 8, {0xFF}, {}}), retried},
        {"mask longer than the header allows", with_first({kBitmapRaw, 72, filled(9, 0xFF), filled(16)}),
         retried},
        {"compressed pixels longer than the header allows", with_first({kWhiteRle, 0, {}, filled(65, 0x81)}),
         retried},
        {"raw pixels longer than the frame buffer", with_first({kWhiteRaw, 0, {}, filled(65)}), retried},
        {"frame header cut off", cut_header, {kSwitch, kError, kError}},
        {"pixels cut off", cut_pixels, {kError, kError}},
        {"fewer pixels than the mask sets", with_first({kWhiteRaw, 0, {}, filled(12)}), skipped},
        {"more pixels than the mask sets", with_first({kWhiteRaw, 0, {}, filled(20)}), skipped},
        {"part of a pixel", with_first({kWhiteRaw, 0, {}, filled(18)}), skipped},
        {"part of a BGR888 pixel", with_first({kWhiteRaw, 0, {}, filled(13)}, 0), skipped},
        {"two Gray4 pixels too many", with_first({kWhiteRaw, 0, {}, filled(3)}, 1), skipped},
        {"run-length output past the buffer", with_first({kWhiteRle, 0, {}, {0x7F, 1, 2, 3, 4}}), skipped},
        {"run-length literals cut off", with_first({kWhiteRle, 0, {}, {0x85, 1, 2, 3, 4, 5, 6, 7, 8}}),
         skipped},
        {"QOI chunk cut off", with_first({kWhiteQoi, 0, {}, {0xFE, 1}}), skipped},
        {"QOI runs past the buffer", with_first({kWhiteQoi, 0, {}, {0xFD, 0xFD}}), skipped},
        {"mask run length cut off", with_first({0x20, 2, {0xC0}, filled(16)}), skipped},
        {"long mask run length cut off", with_first({0x30, 6, {0xE0}, filled(16)}), skipped},
    };
    for (size_t i = 0; i < std::size(cases); i++)
        put("/ext/frame" + std::to_string(i) + ".anim", anim_test::build(cases[i].file));
    std::vector<std::vector<uint32_t>> got(std::size(cases));
    std::vector<bool> logged_each(std::size(cases));
    run([&] {
        for (size_t i = 0; i < std::size(cases); i++) {
            const std::string path = "/ext/frame" + std::to_string(i) + ".anim";
            AnimFile* anim = anim_file_alloc(storage(), path.c_str(), AnimFileOptionNone);
            // A failed assertion leaves only this lambda. The cases not reached keep empty results
            // and fail in the comparison after the run.
            ASSERT_NE(anim, nullptr) << cases[i].what;
            DeviceBuffer out(2 * 2 * 4);
            anim_file_set_out_buf(anim, 2, 2, out.data());
            const size_t before = log().size();
            for (size_t step = 0; step < cases[i].steps.size(); step++)
                got[i].push_back(anim_file_frame(anim).flags);
            // One error line among all the steps is enough here; the flags are what check each
            // single step.
            logged_each[i] = log().find(kErrorLine, before) != std::string::npos;
            anim_file_free(anim);
        }
    });
    for (size_t i = 0; i < std::size(cases); i++) {
        EXPECT_EQ(got[i], cases[i].steps) << cases[i].what;
        EXPECT_TRUE(logged_each[i]) << cases[i].what;
    }
}

// Decodes a single valid frame and returns the whole output buffer, so a test sees both the pixels
// written and those left alone.
class AnimBorderlineTest : public CardTest {
  protected:
    // One frame into an output buffer filled with 0xEE first.
    Bytes decode_one(const RawAnim& anim, uint32_t* flags) {
        put("/ext/one.anim", anim_test::build(anim));
        Bytes result;
        run([&] {
            AnimFile* file = anim_file_alloc(storage(), "/ext/one.anim", AnimFileOptionNone);
            ASSERT_NE(file, nullptr);
            DeviceBuffer out(size_t{anim.width} * anim.height * 4);
            // Bytes that still read 0xEE afterwards were not written, which is how absent pixels
            // are told from decoded ones.
            std::memset(out.data(), 0xEE, out.size());
            anim_file_set_out_buf(file, anim.width, anim.height, out.data());
            *flags = anim_file_frame(file).flags;
            // Copied out while the run lasts, because the device buffer exists only inside it.
            result.assign(out.data(), out.data() + out.size());
            anim_file_free(file);
        });
        return result;
    }
};

TEST_F(AnimBorderlineTest, FullyBlackFrameWithoutPixelsLeavesTheOutput) {
    RawAnim anim;
    anim.frames = {{0x00, 0, {}, {}}};
    uint32_t flags = 0;
    EXPECT_EQ(decode_one(anim, &flags), filled(16, 0xEE));
    // A frame that changes nothing is still delivered: it carries the same flags as one with
    // pixels and no error.
    EXPECT_EQ(flags, kSwitch | kLast);
}

TEST_F(AnimBorderlineTest, Gray4PaddingPixelIsAccepted) {
    // Three present pixels (bitmap 1110) in two bytes: levels 1, 2, 3 and a padding nibble.
    RawAnim anim;
    anim.color_format = 1;
    // The bitmap is read from the top bit, so 0xE0 marks the first three pixels. Three nibbles
    // fill one and a half bytes, and the low nibble of 0x30 pads the second.
    anim.frames = {{kBitmapRaw, 4, {0xE0}, {0x12, 0x30}}};
    uint32_t flags = 0;
    const Bytes out = decode_one(anim, &flags);
    EXPECT_EQ(flags, kSwitch | kLast);
    // Each level comes out times 16 in all three colours with full alpha. The fourth pixel is
    // absent and keeps the fill.
    EXPECT_EQ(out, (Bytes{16, 16, 16, 255, 32, 32, 32, 255, 48, 48, 48, 255, 0xEE, 0xEE, 0xEE, 0xEE}));
}

TEST_F(AnimBorderlineTest, RunCodeSevenTakesTheNextEightBits) {
    // 16 x 13 pixels; present run 7 + 200 (11 bits: 111 11001000), then nothing.
    RawAnim anim;
    anim.width = 16;
    anim.height = 13;
    Bytes pixels;
    // The first byte counts up, so a lost, doubled or shifted pixel would show in the comparison.
    for (size_t i = 0; i < 200; i++)
        pixels.insert(pixels.end(), {static_cast<uint8_t>(i), 1, 2, 3});
    anim.max_pixel_length = 0;
    // Code 7 is not added to the length: the next eight bits alone give 200, which matches the 200
    // pixels supplied. The mask ends there, and the 208 - 200 = 8 pixels it does not mention count
    // as absent, not as a defect.
    anim.frames = {{0x30, 11, {0xF9, 0x00}, pixels}};
    uint32_t flags = 0;
    const Bytes out = decode_one(anim, &flags);
    EXPECT_EQ(flags, kSwitch | kLast);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 800), pixels);
    EXPECT_EQ(Bytes(out.begin() + 800, out.end()), filled(8 * 4, 0xEE));
}

TEST_F(AnimDefectTest, MisuseIsFatal) {
    // The file is valid, so it gives the calls below no reason of its own to fail.
    put("/ext/ok.anim", anim_test::build(two_frames()));
    const struct {
        const char* what;
        std::function<void(Storage*)> body;
    } cases[] = {
        {"no storage", [](Storage*) { anim_file_alloc(nullptr, "/ext/ok.anim", AnimFileOptionNone); }},
        {"no path", [](Storage* s) { anim_file_alloc(s, nullptr, AnimFileOptionNone); }},
        {"option 2", [](Storage* s) { anim_file_alloc(s, "/ext/ok.anim", static_cast<AnimFileOption>(2)); }},
        {"output of another size without the reader's buffer",
         [](Storage* s) {
             // The file's frames are 2 x 2, so a 1 x 1 output does not fit, and no option was
             // given that would let the reader use its own buffer.
             AnimFile* anim = anim_file_alloc(s, "/ext/ok.anim", AnimFileOptionNone);
             DeviceBuffer out(4);
             anim_file_set_out_buf(anim, 1, 1, out.data());
         }},
        {"no output buffer",
         [](Storage* s) {
             anim_file_set_out_buf(anim_file_alloc(s, "/ext/ok.anim", AnimFileOptionNone), 2, 2, nullptr);
         }},
        {"a frame before the output is set",
         [](Storage* s) { anim_file_frame(anim_file_alloc(s, "/ext/ok.anim", AnimFileOptionNone)); }},
        {"no section name",
         [](Storage* s) {
             anim_file_set_section(anim_file_alloc(s, "/ext/ok.anim", AnimFileOptionNone),
                                   AnimFilePlayFlagNone, nullptr);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own expected fatal end, and storage() is called inside the body, not
        // before it. The bodies free nothing, since a fatal check stops them.
        expect_fatal([&] { c.body(storage()); });
    }
}

} // namespace
