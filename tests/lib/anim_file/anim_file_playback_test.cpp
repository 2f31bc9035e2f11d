// Files made by vantrel-asset from PNG frames, played back by the reader on a card in the booted image: every
// frame equal to its picture for each colour format and pixel encoding, cut to a smaller output through the
// reader's own buffer, and the sections' looping, queueing and finishing.

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "lib/anim_file/anim_file.h"
#include "lib/runtime/memmgr/memmgr.h"
#include "tests/lib/anim_file/anim_test_files.h"
#include "tests/lib/toolbox/support/card_test.h"
#include "tests/support/host_files.h"

namespace {

using anim_test::Bytes;
using toolbox_test::CardTest;
using toolbox_test::DeviceBuffer;
using vasset::AnimColor;

// One result of anim_file_frame. The output is a copy, so a later step that draws into the same
// device buffer does not alter it.
struct Step {
    uint32_t flags;
    size_t index;
    Bytes output;
};

// The reader works inside run(), on the booted image. Results leave through captured references,
// and the comparisons against pictures are made afterwards.
class AnimPlaybackTest : public CardTest {
  protected:
    // Steps the file `steps` times into a w x h output (the file's size unless given) and keeps each result.
    std::vector<Step> play(const std::string& path, size_t steps, AnimFileOption option = AnimFileOptionNone,
                           size_t w = 0, size_t h = 0) {
        std::vector<Step> result;
        run([&] {
            AnimFile* anim = anim_file_alloc(storage(), path.c_str(), option);
            ASSERT_NE(anim, nullptr) << path;
            const AnimFileInfo info = anim_file_info(anim);
            // A zero width or height falls back to the file's own value, each on its own.
            const size_t out_w = w ? w : info.width, out_h = h ? h : info.height;
            // Four bytes a pixel for B, G, R, A, whatever the file's colour format: a 12 x 7 file
            // needs 336 bytes. The buffer outlives the reader, which is freed before the lambda
            // ends.
            DeviceBuffer out(out_w * out_h * 4);
            anim_file_set_out_buf(anim, out_w, out_h, out.data());
            for (size_t i = 0; i < steps; i++) {
                AnimFileFrameInfo frame = anim_file_frame(anim);
                // The whole buffer is copied, including pixels this step did not touch. A frame
                // that stores just its changes is therefore compared as the full picture it
                // leaves.
                result.push_back({frame.flags, frame.index, Bytes(out.data(), out.data() + out.size())});
            }
            anim_file_free(anim);
        });
        return result;
    }
};

TEST_F(AnimPlaybackTest, EveryFrameEqualsItsPictureInEachFormatAndEncoding) {
    const char* const colours[] = {"bgr888", "gray4", "bgra8888"};
    // The null entry leaves out --encoding, so the tool picks the encoding itself; that file gets
    // "auto" in its name.
    const char* const encodings[] = {"raw", "rle", "qoi", nullptr};
    // Gathered over every colour and encoding; the check at the end fails if the pictures stop
    // reaching one of the mask kinds.
    std::set<vasset::MaskEncoding> masks;
    for (const char* colour : colours) {
        // The pictures are drawn anew for each colour format, in levels that format can hold
        // exactly. A lossy conversion would break the byte-for-byte comparison below.
        const std::vector<vasset::RgbaImage> frames =
            anim_test::mixed_frames(*vasset::anim_color_from_name(colour));
        std::vector<std::string> args = {std::string(VANTREL_BINARY_DIR) + "/bin/vantrel-asset", "anim"};
        for (size_t i = 0; i < frames.size(); i++) {
            // A bare name is enough because the command runs with scratch() as its directory. The
            // PNG files are overwritten for the next colour.
            const std::string name = "frame" + std::to_string(i) + ".png";
            vasset::write_png(scratch() / name, frames[i]);
            args.push_back(name);
        }
        args.insert(args.end(), {"out.anim", "--format", colour});
        for (const char* encoding : encodings) {
            // A fresh copy for each pass, so that one pass's --encoding does not stay in the next
            // command.
            std::vector<std::string> words = args;
            if (encoding)
                words.insert(words.end(), {"--encoding", encoding});
            const vtest::CommandRun made = vtest::run_command(words, scratch());
            ASSERT_EQ(made.code, 0) << made.err;
            // Each command writes the same out.anim, so it is loaded here before the next pass
            // replaces it.
            const Bytes file = vtest::load_file(scratch() / "out.anim");
            for (const vasset::DecodedFrame& frame : vasset::decode_anim(file, "file").frames) {
                masks.insert(frame.mask);
                // Frames with a FullyBlack mask are left out of the encoding check; the others
                // must use the encoding asked for. The automatic pass accepts whichever was
                // picked.
                if (encoding && frame.mask != vasset::MaskEncoding::FullyBlack) {
                    EXPECT_EQ(frame.encoding, vasset::pixel_encoding_from_name(encoding));
                }
            }
            const std::string path =
                std::string("/ext/") + colour + "_" + (encoding ? encoding : "auto") + ".anim";
            SCOPED_TRACE(path);
            put(path, file);
            // One step more than there are frames: five pictures take six steps, and the sixth
            // shows what happens after the end.
            const std::vector<Step> steps = play(path, frames.size() + 1);
            for (size_t i = 0; i < frames.size(); i++) {
                EXPECT_EQ(steps[i].output, anim_test::bgra_of(frames[i])) << "frame " << i;
                EXPECT_EQ(steps[i].index, i);
                EXPECT_EQ(steps[i].flags & AnimFileFrameFlagError, 0u) << "frame " << i;
            }
            // The flags are compared whole here, so the first frame may carry nothing but the
            // switch and the last nothing but Last. Frames between them are checked just for the
            // error bit.
            EXPECT_EQ(steps[0].flags, static_cast<uint32_t>(AnimFileFrameFlagSwitchToRequested));
            EXPECT_EQ(steps[frames.size() - 1].flags, static_cast<uint32_t>(AnimFileFrameFlagLast));
            // Played once: the step after the last frame finishes and leaves the picture.
            EXPECT_EQ(steps.back().flags, static_cast<uint32_t>(AnimFileFrameFlagFinished));
            EXPECT_EQ(steps.back().output, steps[frames.size() - 1].output);
        }
    }
    // The frames drew on every mask encoding.
    EXPECT_TRUE(masks.count(vasset::MaskEncoding::FullyBlack) &&
                masks.count(vasset::MaskEncoding::FullyWhite) && masks.count(vasset::MaskEncoding::Bitmap) &&
                (masks.count(vasset::MaskEncoding::RleFirstBlack) ||
                 masks.count(vasset::MaskEncoding::RleFirstWhite)));
}

TEST_F(AnimPlaybackTest, SmallerOutputShowsTheTopLeftOfEachFrame) {
    const std::vector<vasset::RgbaImage> frames = anim_test::mixed_frames(AnimColor::Bgra8888);
    put("/ext/cut.anim", vasset::encode_anim(frames, {}));
    // Smaller than the 12 x 7 pictures in both directions, so rows and columns are both cut.
    const size_t w = 5, h = 3;
    const std::vector<Step> steps =
        play("/ext/cut.anim", frames.size(), AnimFileOptionIntermediateInternalBuffer, w, h);
    for (size_t i = 0; i < frames.size(); i++) {
        const Bytes whole = anim_test::bgra_of(frames[i]);
        Bytes corner;
        // Source rows are 48 bytes apart but 20 are kept from each. Row 1, for example, is bytes
        // 48 to 67 of the whole picture, and the three rows pack into 60 bytes without gaps.
        for (size_t y = 0; y < h; y++)
            corner.insert(corner.end(), whole.begin() + static_cast<long>(y * frames[i].width * 4),
                          whole.begin() + static_cast<long>((y * frames[i].width + w) * 4));
        EXPECT_EQ(steps[i].output, corner) << "frame " << i;
    }
}

TEST_F(AnimPlaybackTest, ReaderGivesBackAllItTook) {
    put("/ext/ok.anim", vasset::encode_anim(anim_test::mixed_frames(AnimColor::Gray4), {}));
    // 40 bytes is longer than the 34-byte header that anim_test::build lays out, so the file is
    // not refused merely for being too short to hold one.
    put("/ext/bad.anim", Bytes(40, 'b'));
    run([&] {
        // A full life of one reader, or just the attempt to open it when alloc returns null.
        // Either way the heap must end where it began.
        auto play_through = [&](const char* path, AnimFileOption option) {
            AnimFile* anim = anim_file_alloc(storage(), path, option);
            if (!anim)
                return;
            // 4 x 4 is smaller than the 12 x 7 file, so playback goes through the intermediate
            // buffer.
            DeviceBuffer out(4 * 4 * 4);
            anim_file_set_out_buf(anim, 4, 4, out.data());
            anim_file_set_out_buf(anim, 4, 4, out.data()); // a second output keeps the scratch buffers
            // Seven steps over five frames, so the steps past the end are covered too.
            for (int i = 0; i < 7; i++)
                anim_file_frame(anim);
            anim_file_free(anim);
        };
        play_through("/ext/ok.anim",
                     AnimFileOptionIntermediateInternalBuffer); // the storage service's first use
        // Taken after one complete playback, because what the first use leaves allocated would
        // otherwise look like a leak. The three checks below share this baseline.
        const size_t before = xPortGetFreeHeapSize();
        play_through("/ext/ok.anim", AnimFileOptionIntermediateInternalBuffer);
        EXPECT_EQ(xPortGetFreeHeapSize(), before) << "intermediate buffer";
        play_through("/ext/bad.anim", AnimFileOptionNone);
        EXPECT_EQ(xPortGetFreeHeapSize(), before) << "refused file";
        play_through("/ext/missing.anim", AnimFileOptionNone);
        EXPECT_EQ(xPortGetFreeHeapSize(), before) << "missing file";
    });
}

// Frames 0..3 in colours of their own; "a" is 1..2, "b" the last frame, "dup" twice (0 then 2).
class AnimSectionTest : public AnimPlaybackTest {
  protected:
    // The base set-up comes first because put() needs the card it prepares.
    void SetUp() override {
        AnimPlaybackTest::SetUp();
        vasset::AnimOptions options;
        // Both ends of a range are zero-based and included: {"a", 1, 2} is two frames and {"b", 3,
        // 3} is one. The default section is not listed, yet the first case below plays 0 to 3
        // without a request.
        options.sections = {{"a", 1, 2}, {"b", 3, 3}, {"dup", 0, 0}, {"dup", 2, 2}};
        put("/ext/sections.anim", vasset::encode_anim(anim_test::plain_frames(4), options));
    }
};

struct Request {
    size_t after_step; // set before this step
    const char* name;
    // Held as a plain integer and cast to AnimFilePlayFlag at the call.
    uint32_t flags;
};

// One step's outcome, used both for the table and for what the reader returned.
struct Expect {
    uint32_t flags;
    size_t frame;
};

constexpr uint32_t kSwitch = AnimFileFrameFlagSwitchToRequested, kLast = AnimFileFrameFlagLast,
                   kLooping = AnimFileFrameFlagLooping, kFinished = AnimFileFrameFlagFinished;

TEST_F(AnimSectionTest, SectionsLoopQueueAndFinish) {
    // Entry i of steps is the result of step i, and a request with after_step i is made just
    // before it. In the replacing case "b" is queued before step 1 and "a" before step 2; the
    // default range still runs to frame 3, then "a" plays 1 and 2, and "b" is never shown. When a
    // range loops, kLooping marks the frame after the wrap, not the last one before it.
    const struct {
        const char* what;
        std::vector<Request> requests;
        std::vector<Expect> steps;
    } cases[] = {
        {"default once", {}, {{kSwitch, 0}, {0, 1}, {0, 2}, {kLast, 3}, {kFinished, 3}, {kFinished, 3}}},
        {"a range looping",
         {{0, "a", AnimFilePlayFlagLoop}},
         {{kSwitch, 1}, {kLast, 2}, {kLooping, 1}, {kLast, 2}}},
        {"one frame looping re-decodes it",
         {{0, "b", AnimFilePlayFlagLoop}},
         {{kSwitch | kLast, 3}, {kLooping | kLast, 3}, {kLooping | kLast, 3}}},
        {"queued behind the active range",
         {{1, "b", AnimFilePlayFlagFinishCurrent}},
         {{kSwitch, 0}, {0, 1}, {0, 2}, {kLast, 3}, {kSwitch | kLast, 3}, {kFinished, 3}}},
        {"queued while on the last frame switches at once",
         {{0, "a", AnimFilePlayFlagLoop}, {2, "b", AnimFilePlayFlagFinishCurrent}},
         {{kSwitch, 1}, {kLast, 2}, {kSwitch | kLast, 3}, {kFinished, 3}}},
        {"a later queue replaces an earlier one",
         {{1, "b", AnimFilePlayFlagFinishCurrent}, {2, "a", AnimFilePlayFlagFinishCurrent}},
         {{kSwitch, 0}, {0, 1}, {0, 2}, {kLast, 3}, {kSwitch, 1}, {kLast, 2}, {kFinished, 2}}},
        {"of two sections of one name the later one plays",
         {{0, "dup", AnimFilePlayFlagNone}},
         {{kSwitch | kLast, 2}, {kFinished, 2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Expect> got;
        std::vector<uint32_t> first_pixels;
        run([&] {
            // A new reader for each case, so no queued section or position carries over.
            AnimFile* anim = anim_file_alloc(storage(), "/ext/sections.anim", AnimFileOptionNone);
            ASSERT_NE(anim, nullptr);
            DeviceBuffer out(4 * 3 * 4);
            anim_file_set_out_buf(anim, 4, 3, out.data());
            for (size_t step = 0; step < c.steps.size(); step++) {
                for (const Request& r : c.requests) {
                    // Requests for the same step are made in table order.
                    if (r.after_step == step) {
                        ASSERT_TRUE(
                            anim_file_set_section(anim, static_cast<AnimFilePlayFlag>(r.flags), r.name));
                    }
                }
                AnimFileFrameInfo frame = anim_file_frame(anim);
                uint32_t pixel;
                // Every frame is one solid colour, so the first pixel tells which picture was
                // really drawn.
                std::memcpy(&pixel, out.data(), 4);
                got.push_back({frame.flags, frame.index});
                first_pixels.push_back(pixel);
            }
            // An unknown name is refused with false. It is tried after the recorded steps so it
            // cannot affect them.
            EXPECT_FALSE(anim_file_set_section(anim, AnimFilePlayFlagNone, "missing"));
            anim_file_free(anim);
        });
        // An ASSERT inside the lambda leaves just the lambda, so the size is checked before the
        // entries are indexed.
        ASSERT_EQ(got.size(), c.steps.size());
        for (size_t i = 0; i < got.size(); i++) {
            EXPECT_EQ(got[i].flags, c.steps[i].flags) << "step " << i;
            EXPECT_EQ(got[i].frame, c.steps[i].frame) << "step " << i;
            // The index alone could be right over a stale picture, so the pixel must agree: frame
            // 2 gives 0xFF6090C0.
            EXPECT_EQ(first_pixels[i], anim_test::colour_of(c.steps[i].frame)) << "step " << i;
        }
    }
}

TEST_F(AnimSectionTest, InfoIsTheHeaders) {
    run([&] {
        AnimFile* anim = anim_file_alloc(storage(), "/ext/sections.anim", AnimFileOptionNone);
        ASSERT_NE(anim, nullptr);
        // The size is the default of plain_frames. SetUp sets nothing but sections, so 10 frames a
        // second is the writer's default, and the overlapping sections do not raise the count of
        // 4.
        AnimFileInfo info = anim_file_info(anim);
        EXPECT_EQ(info.width, 4u);
        EXPECT_EQ(info.height, 3u);
        EXPECT_EQ(info.fps, 10u);
        EXPECT_EQ(info.frames, 4u);
        anim_file_free(anim);
    });
}

} // namespace
