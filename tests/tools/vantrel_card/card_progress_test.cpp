// The long commands of vantrel-card draw a progress line when stderr is a terminal (run here on a pseudo
// terminal through script(1)) and clear it before they say anything else; in a pipe they print exactly what
// they print without it.
#include "tests/tools/vantrel_card/card_test_support.h"
#include "tools/vantrel_pack/package_builder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;

struct ProgressCase {
    const char* name;
    std::vector<std::string> arguments; // in the fixture's folder
    std::string line;                   // the progress line's start
    std::string amount;                 // in the progress line
};

void PrintTo(const ProgressCase& c, std::ostream* out) {
    *out << c.name;
}

std::string shell_quoted(const std::string& word) {
    std::string out = "'";
    for (char c : word)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

class CardProgress : public testing::TestWithParam<ProgressCase> {
  protected:
    void SetUp() override {
        dir = card_test_dir();
        fs::create_directories(dir / "tree/fonts");
        save_file(dir / "tree/fonts/a.font", pattern(300000, 1));
        save_file(dir / "tree/readme.txt", pattern(5000, 2));
        save_file(dir / "stage.bin", pattern(3000, 3));
        save_file(dir / "app.bin", pattern(200000, 4));
        vpack::PackOptions o;
        o.out = dir / "pkg";
        o.stage = dir / "stage.bin";
        o.dfu = {{dir / "app.bin", 0x08010000}};
        std::ostringstream report, warnings;
        vpack::build_package(o, 1700000000, report, warnings);
        ASSERT_EQ(run_card({"create", (dir / "card.img").string(), "--size", "300"}).code, 0);
        ASSERT_EQ(
            run_card({"put", "-r", (dir / "card.img").string(), (dir / "tree").string(), "/ext/tree"}).code,
            0);
    }
    void TearDown() override { fs::remove_all(dir); }

    fs::path dir;
};

TEST_P(CardProgress, IsDrawnOnATerminalOnly) {
    std::string tool = std::string(VANTREL_BINARY_DIR) + "/bin/vantrel-card";
    std::vector<std::string> words = {tool};
    words.insert(words.end(), GetParam().arguments.begin(), GetParam().arguments.end());
    CardRun piped = vtest::run_command(words, dir);
    ASSERT_EQ(piped.code, 0) << piped.err;
    EXPECT_EQ(piped.err, "");
    EXPECT_THAT(piped.out, Not(HasSubstr(GetParam().line)));

    std::string command;
    for (const std::string& word : words)
        command += shell_quoted(word) + " ";
    // The terminal shows stdout and stderr together, line ends as the terminal turns them.
    CardRun terminal = vtest::run_command({"script", "-qefc", command, "/dev/null"}, dir);
    ASSERT_EQ(terminal.code, 0) << terminal.out;
    size_t line = terminal.out.find("\r\033[K" + GetParam().line);
    ASSERT_NE(line, std::string::npos) << terminal.out;
    std::string drawn = terminal.out.substr(line + 3, terminal.out.find('\r', line + 1) - line - 3);
    EXPECT_THAT(drawn, HasSubstr(GetParam().amount));
    // Cleared before the command's own output, which is as in the pipe.
    size_t cleared = terminal.out.rfind("\r\033[K");
    std::string after = terminal.out.substr(cleared + 4);
    std::string expected = piped.out;
    for (size_t at = expected.find('\n'); at != std::string::npos; at = expected.find('\n', at + 2))
        expected.replace(at, 1, "\r\n");
    EXPECT_EQ(after, expected);
}

INSTANTIATE_TEST_SUITE_P(
    LongCommands, CardProgress,
    testing::Values(
        ProgressCase{
            "put", {"put", "card.img", "app.bin", "/ext/app.bin"}, "vantrel-card: put: ", "of 0.2 MiB)"},
        ProgressCase{"put_folder",
                     {"put", "-r", "card.img", "tree", "/ext/copy"},
                     "vantrel-card: put: ",
                     "of 0.3 MiB)"},
        ProgressCase{"get_folder",
                     {"get", "-r", "card.img", "/ext/tree", "back"},
                     "vantrel-card: get: ",
                     "of 0.3 MiB)"},
        ProgressCase{"stage", {"stage", "card.img", "pkg"}, "vantrel-card: stage: ", "% ("},
        ProgressCase{"fsck", {"fsck", "card.img"}, "vantrel-card: fsck: read: ", " MiB"}),
    [](const testing::TestParamInfo<ProgressCase>& info) { return std::string(info.param.name); });

} // namespace
