// The command line of vantrel-pack: what each option becomes, and the usage errors (exit status 64).

#include "tools/vantrel_pack/command_line.h"

#include <gtest/gtest.h>

namespace vpack::test {
namespace {

// The trailing 7 is the default target, which --target must override: "0x2A" has to come out as
// 42, so numbers are taken in hexadecimal as well as in decimal. --dfu is the one option given
// twice here, and its images keep the order of the command line.
TEST(PackCommandLine, EveryOptionLandsInItsField) {
    ParsedPack parsed = parse_pack_command({"--out",       "pkg",
                                            "--stage",     "s.bin",
                                            "--dfu",       "a.bin@0x08000000",
                                            "--dfu",       "odd@name.bin@134283264",
                                            "--radio",     "r.rps",
                                            "--firmware",  "f.rps",
                                            "--resources", "res",
                                            "--compress",  "heatshrink",
                                            "--target",    "0x2A",
                                            "--name",      "Spring update",
                                            "--session",   "{}"},
                                           7);
    // Fatal, because the next line dereferences options, which is unset when the command line is
    // refused.
    ASSERT_TRUE(parsed.options) << parsed.message;
    const PackOptions& o = *parsed.options;
    EXPECT_EQ(o.out, "pkg");
    EXPECT_EQ(o.stage, "s.bin");
    // Fatal as well: the checks below index both images.
    ASSERT_EQ(o.dfu.size(), 2u);
    EXPECT_EQ(o.dfu[0].file, "a.bin");
    EXPECT_EQ(o.dfu[0].address, 0x08000000u);
    EXPECT_EQ(o.dfu[1].file, "odd@name.bin"); // the address follows the last "@"
    // The second address was written in decimal: 134283264 is 0x08010000.
    EXPECT_EQ(o.dfu[1].address, 0x08010000u);
    EXPECT_EQ(o.radio, "r.rps");
    EXPECT_EQ(o.firmware, "f.rps");
    EXPECT_EQ(o.resources, "res");
    EXPECT_EQ(o.compress, Compression::Heatshrink);
    EXPECT_EQ(o.target, 42);
    EXPECT_EQ(o.name, "Spring update");
    EXPECT_EQ(o.session, "{}");
}

// An option word is cut at its first "=", so "--stage=s=1.bin" yields the value "s=1.bin". With
// the value in a word of its own nothing is cut, and a word that looks like an option is still a
// value when an option before it waits for one.
TEST(PackCommandLine, ValuesMayFollowAnEqualsSign) {
    ParsedPack parsed = parse_pack_command(
        {"--out=pkg", "--stage=s=1.bin", "--dfu=a.bin@0x08000000", "--force", "--name", "--x=y"}, 7);
    ASSERT_TRUE(parsed.options) << parsed.message;
    EXPECT_EQ(parsed.options->out, "pkg");
    EXPECT_EQ(parsed.options->stage, "s=1.bin");
    ASSERT_EQ(parsed.options->dfu.size(), 1u);
    EXPECT_EQ(parsed.options->dfu[0].file, "a.bin");
    EXPECT_TRUE(parsed.options->force);
    EXPECT_EQ(parsed.options->name, "--x=y"); // a value is taken as it is
}

// Help wins over a missing option: --out stands here without the required --stage, and the exit
// code is still 0.
TEST(PackCommandLine, HelpAndVersionGoToStandardOutput) {
    for (const char* word : {"-h", "--help"}) {
        ParsedPack help = parse_pack_command({"--out", "pkg", word}, 7);
        EXPECT_EQ(help.exit_code, 0);
        EXPECT_TRUE(help.message.starts_with("usage: vantrel-pack")) << word;
    }
    ParsedPack version = parse_pack_command({"--version"}, 7);
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_TRUE(version.message.starts_with("vantrel-pack ")) << version.message;
    EXPECT_NE(version.message.find(" (git "), std::string::npos) << version.message;
}

// Only the two required options are given, in the opposite order to the other cases. The target
// then falls back to the second argument, 7.
TEST(PackCommandLine, DefaultsForWhatIsLeftOut) {
    ParsedPack parsed = parse_pack_command({"--stage", "s.bin", "--out", "pkg"}, 7);
    ASSERT_TRUE(parsed.options) << parsed.message;
    EXPECT_EQ(parsed.options->target, 7);
    EXPECT_TRUE(parsed.options->dfu.empty());
    // These four are unset rather than empty, so leaving one out can be told from giving an empty
    // value. The name, checked below, is a plain string and defaults to "".
    EXPECT_FALSE(parsed.options->radio || parsed.options->firmware || parsed.options->resources ||
                 parsed.options->session);
    EXPECT_EQ(parsed.options->compress, Compression::None);
    EXPECT_EQ(parsed.options->name, "");
}

// The base command line is valid by itself, so each failure comes from the words a case adds.
// Limits are tried one step outside: 0x100000000 is 2^32, the first value past 32 bits, and 256 is
// the first past 255. "zip" comes with --resources so that only the form's name is at fault, and
// "--verbose=1" must be reported as unknown, not as an option that takes no value.
TEST(PackCommandLine, UsageErrors) {
    const std::vector<std::string> base = {"--out", "pkg", "--stage", "s.bin"};
    const struct {
        std::vector<std::string> extra;
        const char* message_part;
    } cases[] = {
        {{"--dfu", "a.bin"}, "expected FILE@ADDR"},
        {{"--dfu", "@0x08000000"}, "expected FILE@ADDR"},
        {{"--dfu", "a.bin@"}, "is not a 32-bit address"},
        {{"--dfu", "a.bin@0x"}, "is not a 32-bit address"},
        {{"--dfu", "a.bin@0x100000000"}, "is not a 32-bit address"},
        {{"--dfu", "a.bin@12ab"}, "is not a 32-bit address"},
        {{"--dfu", "a.bin@-8192"}, "is not a 32-bit address"},
        {{"--target", "256"}, "expected a number 0..255"},
        {{"--target", "seven"}, "expected a number 0..255"},
        {{"--compress", "zip", "--resources", "res"}, "expected gzip or heatshrink"},
        {{"--compress", "gzip"}, "--compress needs --resources"},
        {{"--stage", "t.bin"}, "--stage given twice"},
        {{"--radio"}, "--radio needs a value"},
        {{"--verbose", "1"}, "unknown option '--verbose'"},
        {{"stray"}, "unexpected argument 'stray'"},
        {{"--force=yes"}, "--force takes no value"},
        {{"--verbose=1"}, "unknown option '--verbose'"},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case. The extra words go to the end, which makes "--stage t.bin"
        // the second --stage and leaves "--radio" with no word after it to take as its value.
        std::vector<std::string> arguments = base;
        arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
        ParsedPack parsed = parse_pack_command(arguments, 7);
        EXPECT_FALSE(parsed.options) << c.message_part;
        EXPECT_EQ(parsed.exit_code, EXIT_USAGE) << c.message_part;
        EXPECT_NE(parsed.message.find(c.message_part), std::string::npos) << parsed.message;
    }
    // The required options can't be tested through the table, as its base holds both.
    EXPECT_NE(parse_pack_command({"--stage", "s.bin"}, 7).message.find("--out DIR is required"),
              std::string::npos);
    EXPECT_NE(parse_pack_command({"--out", "pkg"}, 7).message.find("--stage FILE is required"),
              std::string::npos);
    EXPECT_EQ(parse_pack_command({}, 7).exit_code, EXIT_USAGE);
}

// The number shown in the help is the one passed by the caller. Options stay unset for help just
// as for an error, so the exit code is what tells the two apart.
TEST(PackCommandLine, HelpNamesTheDefaultTarget) {
    ParsedPack parsed = parse_pack_command({"--out", "x", "--help"}, 7);
    EXPECT_FALSE(parsed.options);
    EXPECT_EQ(parsed.exit_code, 0);
    EXPECT_NE(parsed.message.find("default: this build's, 7"), std::string::npos);
}

} // namespace
} // namespace vpack::test
