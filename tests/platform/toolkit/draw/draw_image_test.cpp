/*
 * Draws small images built in memory or read from files onto a canvas and compares the resulting
 * pixels. The images cover palette and direct colour formats, recolouring, opacity, clipping and
 * descriptors that must be refused. File sources go through a decoder registered by the test,
 * which reads the header, then loads the pixels and frees them on close. The last test checks the
 * decoder registry itself, which is global, so each decoder has to be deleted by the test that
 * made it.
 */
#include "platform/toolkit/draw/lv_draw.h"
#include "platform/toolkit/image/lv_image_decoder.h"
#include "tests/platform/toolkit/host_file_drive.h"
#include "tests/platform/toolkit/toolkit_canvas.h"
#include "tests/support/host_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using vtest::ToolkitCanvas;

// An image in the binary layout, owned by the test: palette (indexed formats) then rows.
struct TestImage {
    std::vector<uint8_t> data;
    // Points into data, so the image must outlive the draws that use it, and a copy's descriptor
    // would still point at the original's bytes.
    lv_image_dsc_t dsc{};

    TestImage(lv_color_format_t cf, uint16_t w, uint16_t h, std::vector<lv_color32_t> palette,
              std::vector<uint8_t> rows) {
        // Each entry goes in as its four bytes in memory order. The caller passes as many entries
        // as the format has indices: 2 for one bit, 16 for four.
        for (const lv_color32_t& entry : palette) {
            const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&entry);
            data.insert(data.end(), bytes, bytes + 4);
        }
        data.insert(data.end(), rows.begin(), rows.end());
        dsc.header.magic = LV_IMAGE_HEADER_MAGIC;
        dsc.header.cf = cf;
        dsc.header.w = w;
        dsc.header.h = h;
        // The rows passed in must already have this stride; the 9 pixel wide one-bit icon needs
        // two bytes a row.
        dsc.header.stride = (uint16_t)lv_draw_buf_width_to_stride(w, cf);
        // Size and pointer are taken after the last insert, because a growing vector moves its
        // storage.
        dsc.data_size = (uint32_t)data.size();
        dsc.data = data.data();
    }
};

// First in the icon's palette, so a 0 bit leaves the background as it is and a 1 bit paints white.
constexpr lv_color32_t kClear = {0, 0, 0, 0};
constexpr lv_color32_t kWhite = {0xFF, 0xFF, 0xFF, 0xFF};

// The back display's 9 x 9 error icon shape: a ring with a bar, 1 bit a pixel, two bytes a row.
TestImage error_icon_1bit() {
    const char* picture[] = {"..#####..", ".#.....#.", "#...#...#", "#...#...#", "#...#...#",
                             "#.......#", "#...#...#", ".#.....#.", "..#####.."};
    std::vector<uint8_t> rows;
    for (const char* row : picture) {
        uint16_t bits = 0;
        for (int x = 0; x < 9; ++x) {
            // Column 0 lands in bit 15 and column 8 in bit 7. The third row, "#...#...#", sets
            // bits 15, 11 and 7, which makes 0x8880 and the bytes 0x88, 0x80.
            bits |= (uint16_t)((row[x] == '#') << (15 - x));
        }
        // High byte first, so the pixels run from left to right through memory.
        rows.push_back((uint8_t)(bits >> 8));
        rows.push_back((uint8_t)bits);
    }
    return TestImage(LV_COLOR_FORMAT_I1, 9, 9, {kClear, kWhite}, rows);
}

// Takes the area by value so that callers can write it in braces. Its ends are inclusive: {1, 1,
// 9, 9} is 9 x 9 pixels.
void draw(ToolkitCanvas& canvas, const lv_draw_image_dsc_t& dsc, lv_area_t area) {
    lv_draw_image(canvas.layer(), &dsc, &area);
}

// The source is either an image descriptor or a path string. Only the pointer is stored, so what
// it points to must last until the draw.
lv_draw_image_dsc_t image_of(const void* src) {
    lv_draw_image_dsc_t dsc;
    lv_draw_image_dsc_init(&dsc);
    dsc.src = src;
    return dsc;
}

// Sets the colour alone and relies on the initialised descriptor being opaque. The buffer's own
// area makes it cover the whole canvas.
void fill(ToolkitCanvas& canvas, uint8_t grey) {
    lv_draw_rect_dsc_t dsc;
    lv_draw_rect_dsc_init(&dsc);
    dsc.bg_color = lv_color_make(grey, grey, grey);
    lv_area_t all = canvas.layer()->buf_area;
    lv_draw_rect(canvas.layer(), &dsc, &all);
}

TEST(DrawImage, OneBitIconOverBackground) {
    TestImage icon = error_icon_1bit();
    // Two pixels larger than the icon, so a one pixel margin shows that nothing is drawn outside
    // the area.
    ToolkitCanvas canvas(11, 11, LV_COLOR_FORMAT_L8);
    fill(canvas, 0x10);
    draw(canvas, image_of(&icon.dsc), {1, 1, 9, 9});
    EXPECT_EQ(canvas.shape(), "...........\n"
                              "...#####...\n"
                              "..#.....#..\n"
                              ".#...#...#.\n"
                              ".#...#...#.\n"
                              ".#...#...#.\n"
                              ".#.......#.\n"
                              ".#...#...#.\n"
                              "..#.....#..\n"
                              "...#####...\n"
                              "...........\n");
    EXPECT_EQ(canvas.grey(3, 3), 0x10); // the transparent palette entry leaves the background
    // Canvas (3,1) is icon pixel (2,0), the first one set in the top row.
    EXPECT_EQ(canvas.grey(3, 1), 0xFF);
}

// The front error icon's kind: 4 bits a pixel, sixteen palette entries, two pixels a byte, high first.
TEST(DrawImage, FourBitPaletteIconOnRgb) {
    std::vector<lv_color32_t> palette;
    for (uint8_t i = 0; i < 16; ++i) {
        // The channels run differently so that swapped ones would show: entry 5 is blue 80, green
        // 175, red 85.
        palette.push_back(lv_color32_t{(uint8_t)(i * 16), (uint8_t)(255 - i * 16), (uint8_t)(i * 17), 0xFF});
    }
    std::vector<uint8_t> rows;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; x += 2) {
            // Even columns take the high half and odd ones the low half, each by a formula of its
            // own. At x = 4, y = 2 the indices are 6 and 5 + 2 * 3 = 11, which gives 0x6B.
            rows.push_back((uint8_t)(((x + y) % 16) << 4 | ((x + 1 + y * 3) % 16)));
        }
    }
    TestImage icon(LV_COLOR_FORMAT_I4, 8, 8, palette, rows);
    ToolkitCanvas canvas(72, 16, LV_COLOR_FORMAT_RGB888);
    draw(canvas, image_of(&icon.dsc), {32, 4, 39, 11});
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            // Repeats the packing for a single pixel; an odd x is already its own column, so (5,2)
            // gives 11 again.
            int index = x % 2 == 0 ? (x + y) % 16 : (x + y * 3) % 16;
            lv_color_t got = canvas.rgb(32 + x, 4 + y);
            EXPECT_EQ(got.blue, palette[index].blue) << x << "," << y;
            EXPECT_EQ(got.green, palette[index].green) << x << "," << y;
            EXPECT_EQ(got.red, palette[index].red) << x << "," << y;
        }
    }
    // The palette's lowest green is 255 - 15 * 16 = 15, so a zero just left and right of the icon
    // means these pixels were not painted.
    EXPECT_EQ(canvas.rgb(31, 4).green, 0);
    EXPECT_EQ(canvas.rgb(40, 11).green, 0);
}

struct SourceCase {
    const char* name;
    lv_color_format_t cf;
    std::vector<uint8_t> rows; // 2 x 1 pixels
    lv_color_t left;
    lv_color_t right;
};

class DrawImageSource : public testing::TestWithParam<SourceCase> {};

// Each source format reaches an RGB target with its colours; ARGB's alpha mixes with the grey below.
TEST_P(DrawImageSource, PixelsArrive) {
    const SourceCase& c = GetParam();
    TestImage image(c.cf, 2, 1, {}, c.rows);
    ToolkitCanvas canvas(2, 1, LV_COLOR_FORMAT_RGB888);
    // 100 is 0x64, the grey that the fully transparent ARGB pixel must leave in place.
    fill(canvas, 100);
    draw(canvas, image_of(&image.dsc), {0, 0, 1, 0});
    EXPECT_TRUE(lv_color_eq(canvas.rgb(0, 0), c.left)) << lv_color_to_u32(canvas.rgb(0, 0));
    EXPECT_TRUE(lv_color_eq(canvas.rgb(1, 0), c.right)) << lv_color_to_u32(canvas.rgb(1, 0));
}

// Colour bytes are stored blue first: 0x30, 0x20, 0x10 is 0x102030. The second ARGB pixel is white
// with alpha 0 and so leaves the 0x646464 background, while the second XRGB pixel also ends in 0
// but arrives white, because that byte is ignored. The closing lambda names each test after its
// format.
INSTANTIATE_TEST_SUITE_P(
    Formats, DrawImageSource,
    testing::Values(
        SourceCase{"L8", LV_COLOR_FORMAT_L8, {0x00, 0xC8}, lv_color_black(), lv_color_hex(0xC8C8C8)},
        SourceCase{"RGB888",
                   LV_COLOR_FORMAT_RGB888,
                   {0x30, 0x20, 0x10, 0xFF, 0x00, 0x80},
                   lv_color_hex(0x102030),
                   lv_color_hex(0x8000FF)},
        SourceCase{"ARGB8888",
                   LV_COLOR_FORMAT_ARGB8888,
                   {0x30, 0x20, 0x10, 0xFF, 0xFF, 0xFF, 0xFF, 0x00},
                   lv_color_hex(0x102030),
                   lv_color_hex(0x646464)},
        SourceCase{"XRGB8888",
                   LV_COLOR_FORMAT_XRGB8888,
                   {0x30, 0x20, 0x10, 0x00, 0xFF, 0xFF, 0xFF, 0x00},
                   lv_color_hex(0x102030),
                   lv_color_white()}),
    [](const testing::TestParamInfo<SourceCase>& info) { return std::string(info.param.name); });

// The inverted style recolours the icon black; the menu icon's grey; and image opacity.
TEST(DrawImage, RecolourAndOpacity) {
    TestImage icon = error_icon_1bit();
    ToolkitCanvas canvas(9, 9, LV_COLOR_FORMAT_L8);
    fill(canvas, 0xFF);
    lv_draw_image_dsc_t dsc = image_of(&icon.dsc);
    dsc.recolor = lv_color_black();
    // Full recolour opacity replaces the icon's white entirely; the transparent entry stays
    // transparent, as pixel (0,0) shows.
    dsc.recolor_opa = LV_OPA_COVER;
    draw(canvas, dsc, {0, 0, 8, 8});
    EXPECT_EQ(canvas.grey(2, 0), 0x00);
    EXPECT_EQ(canvas.grey(0, 0), 0xFF);

    ToolkitCanvas grey(9, 9, LV_COLOR_FORMAT_L8);
    dsc.recolor = lv_color_hex(0xAAAAAA);
    draw(grey, dsc, {0, 0, 8, 8});
    EXPECT_EQ(grey.grey(2, 0), 0xAA);

    ToolkitCanvas faded(9, 9, LV_COLOR_FORMAT_L8);
    // Switches the recolour off, so the icon is white again. LV_OPA_50 is 127, and white at 127 of
    // 255 over black gives 127.
    dsc.recolor_opa = LV_OPA_TRANSP;
    dsc.opa = LV_OPA_50;
    draw(faded, dsc, {0, 0, 8, 8});
    EXPECT_EQ(faded.grey(2, 0), 127);
}

// An area smaller than the image and a clip area both cut it; an image partly off the buffer is drawn
// in the part that is on it.
TEST(DrawImage, ClippedByAreaClipAndBuffer) {
    TestImage image(LV_COLOR_FORMAT_L8, 4, 4, {}, std::vector<uint8_t>(16, 0xFF));
    ToolkitCanvas canvas(6, 6, LV_COLOR_FORMAT_L8);
    // Two columns of a four column image: the area cuts it instead of scaling it.
    draw(canvas, image_of(&image.dsc), {0, 0, 1, 3});
    canvas.set_clip({4, 0, 5, 5});
    // Covers columns and rows 3 to 6. The clip removes column 3 and the buffer ends at 5, which
    // leaves the 2 x 3 block at the lower right.
    draw(canvas, image_of(&image.dsc), {3, 3, 6, 6});
    draw(canvas, image_of(&image.dsc), {-2, -2, 1, 1});
    EXPECT_EQ(canvas.shape(), "##....\n"
                              "##....\n"
                              "##....\n"
                              "##..##\n"
                              "....##\n"
                              "....##\n");
}

// Descriptors whose data does not hold what their header says are not drawn (and not read past).
TEST(DrawImage, RefusesMalformedDescriptors) {
    struct Case {
        const char* name;
        void (*spoil)(lv_image_dsc_t&);
    };
    // Each case spoils one field of a good icon. That icon holds 8 palette bytes and 9 rows of 2,
    // 26 in all, so "short data" claims 25; a stride of 1 byte has room for 8 pixels where a row
    // needs 9.
    const Case cases[] = {
        {"short data", [](lv_image_dsc_t& d) { d.data_size -= 1; }},
        {"stride below width", [](lv_image_dsc_t& d) { d.header.stride = 1; }},
        {"compressed", [](lv_image_dsc_t& d) { d.header.flags = LV_IMAGE_FLAGS_COMPRESSED; }},
        {"unknown format", [](lv_image_dsc_t& d) { d.header.cf = 0x55; }},
        {"no data", [](lv_image_dsc_t& d) { d.data = nullptr; }},
    };
    for (const Case& c : cases) {
        // Built anew for each case, so one case's damage does not carry over into the next.
        TestImage icon = error_icon_1bit();
        c.spoil(icon.dsc);
        ToolkitCanvas canvas(9, 9, LV_COLOR_FORMAT_L8);
        draw(canvas, image_of(&icon.dsc), {0, 0, 8, 8});
        EXPECT_EQ(canvas.bytes(), std::vector<uint8_t>(81, 0)) << c.name;
    }
}

// A decoder of the test's own for files holding the bare binary layout, so file sources can be drawn.
class RawFileDecoder {
  public:
    // Creating the decoder also registers it, so file draws can find it for as long as this object
    // lives.
    RawFileDecoder() {
        decoder_ = lv_image_decoder_create();
        lv_image_decoder_set_info_cb(decoder_, info);
        lv_image_decoder_set_open_cb(decoder_, open);
        lv_image_decoder_set_close_cb(decoder_, close);
        decoder_->name = "RAW";
    }
    ~RawFileDecoder() { lv_image_decoder_delete(decoder_); }
    // A copy would delete the same decoder a second time.
    RawFileDecoder(const RawFileDecoder&) = delete;
    RawFileDecoder& operator=(const RawFileDecoder&) = delete;

  private:
    // What one open source owns: buf points into bytes, and both live from open to close.
    struct Opened {
        std::vector<uint8_t> bytes;
        lv_draw_buf_t buf;
    };

    static lv_result_t info(lv_image_decoder_t*, lv_image_decoder_dsc_t* dsc, lv_image_header_t* header) {
        // The type is tested first, because only a file source may be read as a path string.
        if (dsc->src_type != LV_IMAGE_SRC_FILE || strcmp(lv_fs_get_ext((const char*)dsc->src), "raw") != 0) {
            return LV_RESULT_INVALID;
        }
        uint32_t got = 0;
        lv_fs_read(&dsc->file, header, sizeof(*header), &got);
        // A file shorter than the header leaves got too small and is refused, as is one without
        // the magic.
        return got == sizeof(*header) && header->magic == LV_IMAGE_HEADER_MAGIC ? LV_RESULT_OK
                                                                                : LV_RESULT_INVALID;
    }
    static lv_result_t open(lv_image_decoder_t*, lv_image_decoder_dsc_t* dsc) {
        auto* opened = new Opened;
        dsc->user_data = opened;
        uint8_t chunk[64];
        uint32_t got = 0;
        // The header is not part of the pixel data, so loading starts right behind it.
        lv_fs_seek(&dsc->file, sizeof(lv_image_header_t), LV_FS_SEEK_SET);
        // Reads in pieces until a read brings nothing, so the file's size need not be known.
        while (lv_fs_read(&dsc->file, chunk, sizeof(chunk), &got) == LV_FS_RES_OK && got > 0) {
            opened->bytes.insert(opened->bytes.end(), chunk, chunk + got);
        }
        opened->buf.header = dsc->header;
        // Taken after the loop, since each insert may move the bytes.
        opened->buf.data = opened->bytes.data();
        opened->buf.data_size = (uint32_t)opened->bytes.size();
        // Borrowed by the caller: the buffer is valid only until close deletes it.
        dsc->decoded = &opened->buf;
        return LV_RESULT_OK;
    }
    static void close(lv_image_decoder_t*, lv_image_decoder_dsc_t* dsc) {
        delete static_cast<Opened*>(dsc->user_data);
    }

    lv_image_decoder_t* decoder_;
};

TEST(DrawImage, FileSourcesGoThroughDecoders) {
    const auto dir = vtest::scratch_dir("toolkit-image");
    TestImage icon = error_icon_1bit();
    // The file is the header's bytes followed by the palette and rows, the layout that the decoder
    // expects.
    std::vector<uint8_t> file(reinterpret_cast<const uint8_t*>(&icon.dsc.header),
                              reinterpret_cast<const uint8_t*>(&icon.dsc.header) + sizeof(lv_image_header_t));
    file.insert(file.end(), icon.data.begin(), icon.data.end());
    vtest::save_file(dir / "icon.raw", file);
    // The same bytes under another extension, so only the name makes the decoder refuse them.
    vtest::save_file(dir / "icon.other", file);

    vtest::HostFileDrive drive('C', dir, 5120);
    RawFileDecoder decoder;
    ToolkitCanvas expected(9, 9, LV_COLOR_FORMAT_L8);
    draw(expected, image_of(&icon.dsc), {0, 0, 8, 8});

    ToolkitCanvas from_file(9, 9, LV_COLOR_FORMAT_L8);
    draw(from_file, image_of("C:/icon.raw"), {0, 0, 8, 8});
    EXPECT_EQ(from_file.bytes(), expected.bytes());
    lv_image_header_t header;
    // The path has no drive letter here and still reaches the same file.
    ASSERT_EQ(lv_image_decoder_get_info("/icon.raw", &header), LV_RESULT_OK);
    EXPECT_EQ(header.w, 9);
    EXPECT_EQ(header.cf, LV_COLOR_FORMAT_I1);

    // A file no decoder claims, and one that does not exist, draw nothing.
    ToolkitCanvas unclaimed(9, 9, LV_COLOR_FORMAT_L8);
    draw(unclaimed, image_of("/icon.other"), {0, 0, 8, 8});
    draw(unclaimed, image_of("/missing.raw"), {0, 0, 8, 8});
    EXPECT_EQ(unclaimed.bytes(), std::vector<uint8_t>(81, 0));
    EXPECT_EQ(lv_image_decoder_get_info("/icon.other", &header), LV_RESULT_INVALID);
}

// Decoders are asked newest first; a descriptor in memory that none claims still gives its header.
TEST(ImageDecoder, RegistryOrderAndMemoryFallback) {
    lv_image_decoder_t* older = lv_image_decoder_create();
    lv_image_decoder_t* newer = lv_image_decoder_create();
    // Null asks for the head of the list, and passing a decoder asks for the one registered before
    // it.
    EXPECT_EQ(lv_image_decoder_get_next(nullptr), newer);
    EXPECT_EQ(lv_image_decoder_get_next(newer), older);
    lv_image_decoder_delete(newer);
    EXPECT_EQ(lv_image_decoder_get_next(nullptr), older);
    lv_image_decoder_delete(older);
    // Empty again, which also requires that earlier tests removed their decoders.
    EXPECT_EQ(lv_image_decoder_get_next(nullptr), nullptr);

    TestImage icon = error_icon_1bit();
    lv_image_header_t header;
    // With no decoder registered, the header can only come from the descriptor itself.
    ASSERT_EQ(lv_image_decoder_get_info(&icon.dsc, &header), LV_RESULT_OK);
    EXPECT_EQ(header.w, 9);
    EXPECT_EQ(header.h, 9);
    EXPECT_EQ(lv_image_src_get_type("/ext/x.image"), LV_IMAGE_SRC_FILE);
    EXPECT_EQ(lv_image_src_get_type(&icon.dsc), LV_IMAGE_SRC_VARIABLE);
}

} // namespace
