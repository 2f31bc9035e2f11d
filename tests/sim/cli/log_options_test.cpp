// The device log on stdout is byte for byte what the log port sent; --log keeps a copy of it in a file, and
// --no-color turns both into plain text.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/host_files.h"

namespace {

namespace fs = std::filesystem;

class SimLogOptions : public testing::Test {
  protected:
    void SetUp() override { dir = vtest::scratch_dir("sim_log"); }
    void TearDown() override { fs::remove_all(dir); }

    // A run without a card: the boot's log, with colour codes and error lines, then the failed update.
    vtest::CommandRun run(std::vector<std::string> options) {
        options.insert(options.begin(),
                       {std::string(VANTREL_BINARY_DIR) + "/bin/vantrel-sim", "--until", "5"});
        return vtest::run_command(options, dir);
    }

    fs::path dir;
};

std::string without_colours_and_returns(const std::string& text) {
    std::string plain;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\x1b') {
            while (i < text.size() && !std::isalpha(static_cast<unsigned char>(text[i + 1])))
                ++i;
            ++i; // the ending letter
        } else if (text[i] != '\r') {
            plain += text[i];
        }
    }
    return plain;
}

TEST_F(SimLogOptions, LogFileCopiesStdoutAndNoColorMakesBothPlain) {
    vtest::CommandRun raw = run({});
    ASSERT_EQ(raw.code, 1) << raw.err;
    ASSERT_NE(raw.out.find("\x1b[0;31m[E]"), std::string::npos);
    ASSERT_NE(raw.out.find("\r\n"), std::string::npos);

    vtest::CommandRun logged = run({"--log", "device.log"});
    EXPECT_EQ(logged.out, raw.out);
    EXPECT_EQ(vtest::load_text(dir / "device.log"), raw.out);

    vtest::CommandRun plain = run({"--log=plain.log", "--no-color"});
    EXPECT_EQ(plain.out, without_colours_and_returns(raw.out));
    EXPECT_EQ(vtest::load_text(dir / "plain.log"), plain.out);
    EXPECT_NE(plain.out.find("[E][MavoHalSDMMC] sdmmc_init_mmc failed\n"), std::string::npos) << plain.out;
    EXPECT_EQ(plain.err, raw.err);
}

TEST_F(SimLogOptions, UnwritableLogFileEndsTheRunBeforeItStarts) {
    vtest::CommandRun result = run({"--log", "no/such/folder/device.log"});
    EXPECT_EQ(result.code, 64);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find("vantrel-sim: no/such/folder/device.log: cannot write the file"),
              std::string::npos)
        << result.err;
}

} // namespace
