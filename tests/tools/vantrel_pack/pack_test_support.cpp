#include "tests/tools/vantrel_pack/pack_test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace vpack::test {

fs::path pack_test_dir() {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "suite";
    for (char& c : name) {
        if (c == '/') {
            c = '_';
        }
    }
    fs::path dir =
        fs::temp_directory_path() / ("vantrel_pack_tests_" + std::to_string(getpid()) + "_" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

std::vector<uint8_t> pattern(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    uint32_t x = seed * 2654435761u + 1;
    for (uint8_t& b : v) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    return v;
}

void save_file(const fs::path& p, const std::vector<uint8_t>& data) {
    std::ofstream o(p, std::ios::binary | std::ios::trunc);
    o.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

void save_text(const fs::path& p, const std::string& text) {
    save_file(p, std::vector<uint8_t>(text.begin(), text.end()));
}

std::vector<uint8_t> load_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string load_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

namespace {

std::string quoted(const std::string& word) {
    std::string q = "'";
    for (char c : word) {
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return q + "'";
}

} // namespace

CommandRun run_command(const std::vector<std::string>& words, const fs::path& dir) {
    fs::path capture = fs::temp_directory_path() / ("vantrel_pack_run_" + std::to_string(getpid()));
    fs::create_directories(capture);
    std::string command = "cd " + quoted(dir.string()) + " &&";
    for (const std::string& w : words) {
        command += " " + quoted(w);
    }
    command += " >" + quoted((capture / "out").string()) + " 2>" + quoted((capture / "err").string()) +
               " </dev/null";
    int status = std::system(command.c_str());
    CommandRun run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, load_text(capture / "out"),
                   load_text(capture / "err")};
    fs::remove_all(capture);
    return run;
}

CommandRun run_pack(const std::vector<std::string>& arguments, const fs::path& dir) {
    std::vector<std::string> words = {"env", "SOURCE_DATE_EPOCH=" + std::to_string(PACK_TEST_TIMESTAMP),
                                      std::string(VANTREL_BINARY_DIR) + "/bin/vantrel-pack"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return run_command(words, dir);
}

bool command_exists(const std::string& name) {
    return std::system(("command -v " + quoted(name) + " >/dev/null 2>&1").c_str()) == 0;
}

PackInputs make_pack_inputs(const fs::path& dir) {
    save_file(dir / "stage.bin", pattern(3000, 1));
    save_file(dir / "app.bin", pattern(20000, 2)); // two and a half pages
    save_file(dir / "settings.bin", pattern(100, 3));
    save_file(dir / "radio.rps", pattern(5000, 4));
    save_file(dir / "app.rps", pattern(7000, 5));
    fs::create_directories(dir / "res/apps_assets/shared/fonts");
    fs::create_directories(dir / "res/apps_assets/shared/images");
    fs::create_directories(dir / "res/empty folder");
    save_file(dir / "res/apps_assets/shared/fonts/a.font", pattern(1234, 6));
    save_file(dir / "res/apps_assets/shared/images/logo.bin", pattern(4096, 7));
    save_file(dir / "res/apps_assets/shared/images/empty.bin", {});
    save_text(dir / "res/readme.txt", std::string(10000, 'r'));
    return PackInputs{dir,
                      {"--stage", "stage.bin", "--dfu", "app.bin@0x08000000", "--dfu",
                       "settings.bin@0x081F0000", "--radio", "radio.rps", "--firmware", "app.rps",
                       "--resources", "res", "--name", "Demo", "--target", "7"}};
}

} // namespace vpack::test
