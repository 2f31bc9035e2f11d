// vantrel-sweep on a card that had an update installed and has the next one staged: a small stride of every
// kind of cut recovers (a CRC error within the run it hits), and an outcome that is not the package's is
// caught by each of the checks.
#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/support/host_files.h"

namespace {

namespace fs = std::filesystem;

// Runs the built command-line tools in a scratch folder and judges vantrel-sweep by its exit code,
// output and JSON summary. SetUp makes the shared starting state: packages, a card, one package
// staged and run through the simulator, then a second one staged but not run. One test sweeps with
// the staged package and expects every cut to recover; the other hands the sweep a different
// package and expects its checks to complain. This helper gives a tool's path in the build folder.
std::string tool(const std::string& name) {
    return std::string(VANTREL_BINARY_DIR) + "/bin/" + name;
}

class Sweep : public testing::Test {
  protected:
    void SetUp() override {
        dir = vtest::scratch_dir("sweep");
        vtest::save_file(dir / "stage.bin", vtest::pattern(2048, 3));
        vtest::save_file(dir / "app.bin", vtest::pattern(4096, 4));
        vtest::save_file(dir / "radio.rps", vtest::pattern(3000, 1));
        // As long as radio.rps but made with another pattern, so the size alone cannot tell them
        // apart.
        vtest::save_file(dir / "other-radio.rps", vtest::pattern(3000, 9));
        vtest::save_file(dir / "wifi.rps", vtest::pattern(2000, 2));
        // The installed update's resources, the staged one's, and ones the staged update does not bring.
        resources("res1",
                  {{"readme.txt", "first\n"}, {"old/only-old.txt", "kept\n"}, {"gone/bye.txt", "bye\n"}});
        // Against res1 this changes readme.txt, keeps old/only-old.txt, drops gone/bye.txt and
        // adds new/data.bin.
        resources("res2",
                  {{"readme.txt", "second\n"}, {"old/only-old.txt", "kept\n"}, {"new/data.bin", "data\n"}});
        // Leaves out old/only-old.txt, which res2 still brings, so a sweep given this package
        // finds that file as a leftover.
        resources("res3", {{"readme.txt", "third\n"}, {"new/data.bin", "data\n"}});
        pack("pkg1", "res1", "radio.rps");
        pack("pkg2", "res2", "radio.rps");
        pack("other", "res3", "other-radio.rps");
        run({tool("vantrel-card"), "create", "card.img", "--size", "300"});
        run({tool("vantrel-card"), "stage", "card.img", "pkg1"});
        // Installs pkg1 and leaves the result in card.img and flash.bin, from which both tests
        // sweep. It has to run before pkg2 is staged.
        run({tool("vantrel-sim"), "--card", "card.img", "--flash", "flash.bin"});
        run({tool("vantrel-card"), "stage", "card.img", "pkg2", "--session",
             "{\"do_update_resources\": true}"});
    }
    void TearDown() override { fs::remove_all(dir); }

    void resources(const std::string& folder, const std::vector<std::pair<std::string, std::string>>& files) {
        for (const auto& [path, text] : files) {
            // Paths such as old/only-old.txt need their folder in place before the file is
            // written.
            fs::create_directories((dir / folder / path).parent_path());
            vtest::save_text(dir / folder / path, text);
        }
    }
    void pack(const std::string& out, const std::string& res, const std::string& radio) {
        run({tool("vantrel-pack"), "--out", out, "--stage", "stage.bin", "--dfu", "app.bin@0x08010000",
             "--radio", radio, "--firmware", "wifi.rps", "--resources", res});
    }
    void run(const std::vector<std::string>& words) {
        vtest::CommandRun result = vtest::run_command(words, dir);
        // ASSERT_EQ returns from this helper alone, so SetUp goes on to its next command;
        // googletest then skips the test body because a fatal failure was recorded.
        ASSERT_EQ(result.code, 0) << words[0] << ": " << result.err;
    }

    fs::path dir;
};

using Json = std::unique_ptr<cJSON, decltype(&cJSON_Delete)>;

TEST_F(Sweep, EveryKindOfCutRecovers) {
    // The stride of 25 holds for the kinds without their own, and crc takes 68 instead, which
    // keeps the number of runs small.
    vtest::CommandRun sweep = vtest::run_command({tool("vantrel-sweep"), "pkg2", "card.img", "--flash",
                                                  "flash.bin", "--stride", "25", "--stride", "crc=68",
                                                  "--time-step", "1", "--jobs", "4", "--json", "sweep.json"},
                                                 dir);
    ASSERT_EQ(sweep.code, 0) << sweep.out << sweep.err;
    // The deleter is a function pointer, so it has to be passed along with the tree. The items
    // read below belong to this tree and are freed with it.
    Json summary(cJSON_Parse(vtest::load_text(dir / "sweep.json").c_str()), &cJSON_Delete);
    ASSERT_TRUE(summary);
    EXPECT_EQ(cJSON_GetObjectItem(summary.get(), "failed")->valueint, 0);
    std::set<std::string> kinds;
    const cJSON* result = nullptr;
    cJSON_ArrayForEach(result, cJSON_GetObjectItem(summary.get(), "results")) {
        std::string kind = cJSON_GetObjectItem(result, "kind")->valuestring;
        kinds.insert(kind);
        // A run that ended before its cut would prove nothing about recovery.
        EXPECT_TRUE(cJSON_IsTrue(cJSON_GetObjectItem(result, "cut_reached")))
            << kind << " " << cJSON_GetObjectItem(result, "at")->valuestring;
        EXPECT_TRUE(cJSON_IsTrue(cJSON_GetObjectItem(result, "recovered")));
        // After a CRC error the image resets itself and recovers within the same run, so there is
        // no rerun and its outcome stays empty.
        if (kind == "crc") {
            EXPECT_STREQ(cJSON_GetObjectItem(result, "cut_outcome")->valuestring, "reset by the image");
            EXPECT_STREQ(cJSON_GetObjectItem(result, "rerun_outcome")->valuestring, "");
        }
    }
    EXPECT_EQ(kinds, (std::set<std::string>{"writes", "flash", "time", "crc"}));
    // With a stride of 25 the write cuts fall at 0, 25 and so on, so this line belongs to the
    // second of them.
    EXPECT_NE(sweep.out.find("power off (card power cut after 25 block writes)"), std::string::npos)
        << sweep.out;
    EXPECT_NE(sweep.out.find(" recovered, 0 failed (0 never reached)"), std::string::npos) << sweep.out;
}

// The staged package is not the one the sweep is given: the radio stack, a resource and an old resource the
// other package does not bring all differ from what it expects.
TEST_F(Sweep, AnOutcomeOtherThanThePackagesIsCaught) {
    vtest::CommandRun sweep =
        vtest::run_command({tool("vantrel-sweep"), "other", "card.img", "--flash", "flash.bin", "--cuts",
                            "writes", "--jobs", "1", "--work", "work"},
                           dir);
    EXPECT_EQ(sweep.code, 1) << sweep.out << sweep.err;
    for (const char* problem : {"vantrel-sweep: the uncut run does not finish the update",
                                "the radio stack the co-processor installed is not the package's",
                                "/ext/readme.txt differs from the archive's",
                                "/ext/old/only-old.txt, an old resource, is still there"})
        EXPECT_NE(sweep.err.find(problem), std::string::npos) << problem << "\n" << sweep.err;
    // gone/bye.txt came with pkg1 only and goes when pkg2 is installed, so it must not be reported
    // as left over, unlike old/only-old.txt.
    EXPECT_EQ(sweep.err.find("/ext/gone"), std::string::npos) << sweep.err;
}

} // namespace
