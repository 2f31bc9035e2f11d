// The command line of vantrel-asset: what the options become, and the usage errors (exit status 64).

#include "tools/asset/command_line.h"

#include <gtest/gtest.h>

namespace vasset {
namespace {

// Gives a reference into parsed itself, so the ParsedAsset must outlive it: the tests keep it in a
// named variable, or use the result within the one expression that made the temporary. std::get
// throws when the words became some other command than T.
template <typename T> const T& parsed_as(const ParsedAsset& parsed) {
    EXPECT_TRUE(parsed.command) << parsed.message;
    return std::get<T>(*parsed.command);
}

TEST(AssetCommandLine, OptionsLandInTheirFields) {
    const ParsedAsset image =
        parse_asset_command({"image", "a.png", "a.image", "--format", "i4", "--legacy"});
    EXPECT_EQ(parsed_as<ImageCommand>(image).format, ImageFormat::I4);
    EXPECT_TRUE(parsed_as<ImageCommand>(image).legacy);
    EXPECT_EQ(parsed_as<ImageCommand>(image).out, "a.image");

    // The last plain word is the output and those before it are the inputs. Each --section adds an
    // entry, in the order given, and "spin-up=0-1" becomes the name spin-up with first 0 and last
    // 1.
    const ParsedAsset anim =
        parse_asset_command({"anim", "f0.png", "f1.png", "out.anim", "--format", "gray4", "--fps", "30",
                             "--section", "spin-up=0-1", "--section", "idle=1-1", "--encoding", "qoi"});
    const AnimCommand& a = parsed_as<AnimCommand>(anim);
    EXPECT_EQ(a.inputs, (std::vector<std::filesystem::path>{"f0.png", "f1.png"}));
    EXPECT_EQ(a.out, "out.anim");
    EXPECT_EQ(a.options.color, AnimColor::Gray4);
    EXPECT_EQ(a.options.fps, 30);
    EXPECT_EQ(a.options.encoding, PixelEncoding::QoiLike);
    // Stops the test here if the count is wrong, because the next lines index into the list.
    ASSERT_EQ(a.options.sections.size(), 2u);
    EXPECT_EQ(a.options.sections[0].name, "spin-up"); // the name may hold a dash
    EXPECT_EQ(a.options.sections[0].last, 1u);

    // With no options the colour format and the rate have fixed defaults, but the encoding stays
    // unset, so "not chosen" can be told from each named encoding.
    const ParsedAsset plain = parse_asset_command({"anim", "dir", "o.anim"});
    const AnimCommand& defaults = parsed_as<AnimCommand>(plain);
    EXPECT_EQ(defaults.options.color, AnimColor::Bgra8888);
    EXPECT_EQ(defaults.options.fps, 10);
    EXPECT_FALSE(defaults.options.encoding);

    // The extension of the input picks the command: .ttf and .otf become a FontConvertCommand for
    // the outside converter, .bdf a FontCompileCommand.
    const ParsedAsset font =
        parse_asset_command({"font", "f.ttf", "f.font", "--size", "13", "--bpp", "4", "--range", "0x20-0x7F",
                             "--range", "0x410-0x44F", "--lv-font-conv", "/x/conv"});
    const FontConvertCommand& f = parsed_as<FontConvertCommand>(font);
    EXPECT_EQ(f.conversion.size, 13);
    EXPECT_EQ(f.conversion.bpp, 4);
    EXPECT_EQ(f.conversion.ranges, (std::vector<std::string>{"0x20-0x7F", "0x410-0x44F"}));
    EXPECT_EQ(f.converter, "/x/conv");
    // The whole argument list is compared, order included. Each range gets its own -r, the output
    // format is fixed to bin, and the converter's own path is kept apart in f.converter.
    EXPECT_EQ(
        font_converter_arguments(f.conversion),
        (std::vector<std::string>{"--font", "f.ttf", "--size", "13", "--bpp", "4", "--format", "bin", "-o",
                                  "f.font", "-r", "0x20-0x7F", "-r", "0x410-0x44F", "--no-compress"}));
    // An .otf file takes the same way as .ttf. Without --range there is one default range,
    // 0x20-0x7E, so the list handed on is not empty.
    EXPECT_EQ(parsed_as<FontConvertCommand>(parse_asset_command({"font", "f.otf", "o", "--size", "9"}))
                  .conversion.ranges,
              (std::vector<std::string>{"0x20-0x7E"}));

    // A BDF font needs a name, a line height and a base line instead of a size.
    const ParsedAsset compile = parse_asset_command(
        {"font", "5x7.bdf", "out.cpp", "--name", "lv_font_x", "--line-height", "9", "--base-line", "2"});
    const FontCompileCommand& bdf = parsed_as<FontCompileCommand>(compile);
    EXPECT_EQ(bdf.name, "lv_font_x");
    EXPECT_EQ(bdf.line_height, 9);
    EXPECT_EQ(bdf.base_line, 2);

    EXPECT_EQ(parsed_as<ShowCommand>(parse_asset_command({"show", "a.anim", "a.png", "--scale", "4"})).scale,
              4u);
}

TEST(AssetCommandLine, UsageErrors) {
    // Each row breaks one rule of the command line and gives a part of the message it must bring.
    // A lone "only.anim" cannot be both input and output, "=1-2" has a range but an empty name,
    // and --name and --size are each refused for the kind of font that has no use for them.
    const struct {
        std::vector<std::string> words;
        const char* message_part;
    } cases[] = {
        {{"paint"}, "unknown command 'paint'"},
        {{"image", "a.png", "a.image"}, "needs --format"},
        {{"image", "a.png", "a.image", "--format", "rgb565"}, "expected i1, i4, l8, rgb888 or argb8888"},
        {{"image", "a.png", "--format", "i1"}, "image takes IN.png OUT.image"},
        {{"image", "a.png", "b", "--format", "i1", "--format", "i4"}, "--format given twice"},
        {{"image", "a.png", "b", "--format"}, "--format needs a value"},
        {{"image", "a.png", "b", "--colour", "i1"}, "unknown option '--colour'"},
        {{"anim", "only.anim"}, "anim takes"},
        {{"anim", "d", "o", "--fps", "0"}, "expected 1..255"},
        {{"anim", "d", "o", "--format", "rgb"}, "expected bgr888, gray4 or bgra8888"},
        {{"anim", "d", "o", "--section", "idle"}, "expected NAME=FIRST-LAST"},
        {{"anim", "d", "o", "--section", "=1-2"}, "expected NAME=FIRST-LAST"},
        {{"anim", "d", "o", "--encoding", "lz4"}, "expected raw, rle or qoi"},
        {{"font", "f.ttf", "o"}, "needs --size"},
        {{"font", "f.ttf", "o", "--size", "9", "--bpp", "3"}, "expected 1, 2, 4 or 8"},
        {{"font", "f.ttf", "o", "--size", "9", "--name", "x"}, "--name is not for an outline font"},
        {{"font", "f.bdf", "o", "--name", "x"}, "needs --name, --line-height and --base-line"},
        {{"font", "f.bdf", "o", "--name", "x", "--line-height", "9", "--base-line", "2", "--size", "9"},
         "--size is not for a BDF font"},
        {{"show", "a.image", "a.png", "--scale", "0"}, "expected 1..64"},
        {{"image", "a.png", "b", "--format=i1", "--legacy=yes"}, "--legacy takes no value"},
        {{"image", "a.png", "b", "--colour=i1"}, "unknown option '--colour'"},
    };
    // A usage error leaves the command empty, sets the usage status and explains itself. The three
    // are checked apart, so a row refused for the wrong reason still fails on its message.
    for (const auto& c : cases) {
        const ParsedAsset parsed = parse_asset_command(c.words);
        EXPECT_FALSE(parsed.command) << c.message_part;
        EXPECT_EQ(parsed.exit_code, EXIT_USAGE) << c.message_part;
        EXPECT_NE(parsed.message.find(c.message_part), std::string::npos) << parsed.message;
    }
    // No words at all is a usage error as well, not a request for help.
    EXPECT_EQ(parse_asset_command({}).exit_code, EXIT_USAGE);
    // Help wins over the missing file names: "show" alone lacks its operands, yet with --help or
    // -h the status is 0.
    EXPECT_EQ(parse_asset_command({"show", "--help"}).exit_code, 0);
    EXPECT_EQ(parse_asset_command({"show", "-h"}).exit_code, 0);
}

TEST(AssetCommandLine, ValuesMayFollowAnEqualsSignAndVersionNamesTheCommit) {
    // Mixes both ways of giving a value. "--section=idle=1-2" must be cut at its first equals
    // sign, giving the option --section and the value "idle=1-2"; that value is then cut again
    // into the name idle and the frames 1 to 2.
    const ParsedAsset anim =
        parse_asset_command({"anim", "dir", "o.anim", "--fps=30", "--section=idle=1-2", "--format", "gray4"});
    const AnimCommand& a = parsed_as<AnimCommand>(anim);
    EXPECT_EQ(a.options.fps, 30);
    EXPECT_EQ(a.options.color, AnimColor::Gray4);
    ASSERT_EQ(a.options.sections.size(), 1u);
    EXPECT_EQ(a.options.sections[0].name, "idle");
    EXPECT_EQ(a.options.sections[0].first, 1u);

    const ParsedAsset version = parse_asset_command({"--version"});
    EXPECT_EQ(version.exit_code, 0);
    // Only the program name and the start of the git part are fixed, so the test holds for
    // whatever commit it was built from.
    EXPECT_TRUE(version.message.starts_with("vantrel-asset ")) << version.message;
    EXPECT_NE(version.message.find(" (git "), std::string::npos) << version.message;
}

} // namespace
} // namespace vasset
