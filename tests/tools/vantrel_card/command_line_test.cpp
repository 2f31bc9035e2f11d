// The command line of vantrel-card: what each command accepts, and usage errors.
#include "tools/vantrel_card/command_line.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using testing::HasSubstr;
using vcard::parse_card_command;

// Each parse is asserted to hold a command before its fields are read: a refused line yields none,
// and the lines below would then dereference nothing.
TEST(CardCommandLine, OptionsMayStandAnywhereAfterTheCommand) {
    auto a = parse_card_command({"mkdir", "c.img", "/ext/a/b", "-p"});
    ASSERT_TRUE(a.command);
    EXPECT_TRUE(a.command->parents);
    EXPECT_EQ(a.command->operands, (std::vector<std::string>{"c.img", "/ext/a/b"}));
    // Here the value shares a word with its option; the usage cases below give it as a separate
    // word.
    auto b = parse_card_command({"create", "--size=300", "c.img", "--force"});
    ASSERT_TRUE(b.command);
    EXPECT_EQ(b.command->size_mib, 300u);
    EXPECT_TRUE(b.command->force);
    // The bare -- ends the options: -r before it still sets recursive, while -odd after it is kept
    // as an operand instead of being refused as unknown.
    auto c = parse_card_command({"ls", "-r", "c.img", "--", "-odd"});
    ASSERT_TRUE(c.command);
    EXPECT_TRUE(c.command->recursive);
    EXPECT_EQ(c.command->operands, (std::vector<std::string>{"c.img", "-odd"}));
    // OUT may be left out of a plain get, but not with -r, which the usage cases refuse for the
    // same two operands.
    auto d = parse_card_command({"get", "c.img", "/ext/a"});
    ASSERT_TRUE(d.command);
    EXPECT_EQ(d.command->operands.size(), 2u);
    // The JSON holds quotes and a space yet stays one word, and must come back unchanged.
    auto e = parse_card_command({"stage", "--session={\"do_update_resources\": false}", "c.img", "pkg"});
    ASSERT_TRUE(e.command);
    EXPECT_EQ(e.command->session, "{\"do_update_resources\": false}");
    EXPECT_EQ(e.command->operands, (std::vector<std::string>{"c.img", "pkg"}));
}

TEST(CardCommandLine, HelpAndVersionGoToStandardOutputWithStatusZero) {
    for (const char* word : {"--help", "-h"}) {
        auto h = parse_card_command({"ls", word});
        // No command together with exit code 0 means the message is the whole result; a usage
        // error also has no command, but carries 64.
        EXPECT_FALSE(h.command);
        EXPECT_EQ(h.exit_code, 0);
        EXPECT_THAT(h.message, HasSubstr("usage: vantrel-card COMMAND IMG"));
    }
    auto v = parse_card_command({"--version"});
    EXPECT_EQ(v.exit_code, 0);
    EXPECT_THAT(v.message, testing::StartsWith("vantrel-card "));
    EXPECT_THAT(v.message, HasSubstr(" (git "));
}

struct UsageCase {
    std::vector<std::string> arguments;
    // Matched as a substring, so a case may give just the telling part of the text.
    const char* message;
};

class CardUsageErrors : public testing::TestWithParam<UsageCase> {};

TEST_P(CardUsageErrors, ExitWithStatus64) {
    auto r = parse_card_command(GetParam().arguments);
    EXPECT_FALSE(r.command);
    EXPECT_EQ(r.exit_code, 64);
    EXPECT_THAT(r.message, HasSubstr(GetParam().message));
}

// An option is checked against the command it follows: -p is in put's usage but refused for ls and
// get. A value is read whole, so 1G is refused rather than taken as 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, CardUsageErrors,
    testing::Values(
        UsageCase{{}, "usage: vantrel-card"}, UsageCase{{"format", "c.img"}, "unknown command 'format'"},
        UsageCase{{"ls", "c.img"}, "usage: vantrel-card ls [-r] IMG PATH"},
        UsageCase{{"get", "c.img", "/ext/a", "out", "more"}, "usage: vantrel-card get [-r] IMG PATH [OUT]"},
        UsageCase{{"get", "-r", "c.img", "/ext/a"}, "get -r needs OUT"},
        UsageCase{{"put", "c.img", "local"}, "usage: vantrel-card put [-p] [-r] IMG LOCAL PATH"},
        UsageCase{{"create", "c.img"}, "create needs --size"},
        UsageCase{{"create", "c.img", "--size"}, "--size needs a size in MiB"},
        UsageCase{{"create", "c.img", "--size", "1G"}, "'1G' is not a whole number of MiB"},
        UsageCase{{"ls", "-p", "c.img", "/ext"}, "unknown option '-p' for ls"},
        UsageCase{{"get", "-p", "c.img", "/ext/a", "o"}, "unknown option '-p' for get"},
        UsageCase{{"fsck", "--size", "3", "c.img"}, "unknown option '--size' for fsck"},
        UsageCase{{"put", "--force", "c.img", "a", "/ext/a"}, "unknown option '--force' for put"},
        UsageCase{{"stage", "c.img"}, "usage: vantrel-card stage IMG PKG_DIR [--session JSON]"},
        UsageCase{{"stage", "c.img", "pkg", "--session"}, "--session needs a JSON object"},
        UsageCase{{"put", "--session", "{}", "c.img", "a", "/ext/a"}, "unknown option '--session' for put"}));

} // namespace
