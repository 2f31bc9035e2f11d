/*
 * Gives tool tests their files and commands on the host. scratch_dir makes a folder and notes it
 * in a process-wide list whose destructor removes them all at exit. run_command builds one shell
 * line from quoted words, sends both output streams to files, and reads them back with load_text.
 */
#include "tests/support/host_files.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace vtest {
namespace {

// Single quotes stop the shell from expanding anything; a quote inside closes, escapes and reopens
// them, so it's becomes 'it'\''s'.
std::string quoted(const std::string& word) {
    std::string q = "'";
    for (char c : word)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

} // namespace

namespace {

// Scratch folders go when the test process ends, so a run leaves nothing behind in the temporary folder.
struct ScratchFolders {
    std::vector<fs::path> paths;
    ~ScratchFolders() {
        for (const fs::path& path : paths) {
            // The error code overload keeps a failed removal from throwing out of the destructor.
            std::error_code ignored;
            fs::remove_all(path, ignored);
        }
    }
};

ScratchFolders& scratch_folders() {
    // Built on first use and destroyed at normal process exit, which is when the folders go.
    static ScratchFolders folders;
    return folders;
}

} // namespace

fs::path scratch_dir(const std::string& prefix) {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "suite";
    // Parameterized tests have slashes in their names, which would otherwise make nested folders.
    for (char& c : name)
        if (c == '/')
            c = '_';
    fs::path dir = fs::temp_directory_path() / (prefix + "_" + std::to_string(getpid()) + "_" + name);
    // The name depends only on prefix, process and test, so a second call with the same prefix in
    // one test empties and returns the same folder.
    fs::remove_all(dir);
    fs::create_directories(dir);
    scratch_folders().paths.push_back(dir);
    return dir;
}

std::vector<uint8_t> pattern(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    uint32_t x = seed * 2654435761u + 1;
    for (uint8_t& b : v) {
        x = x * 1103515245u + 12345u;
        // The low bits of such a generator repeat quickly, so bits 16 to 23 are taken. Seed 0
        // starts with 198.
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

// A file that cannot be opened reads as empty, the same as an empty one.
std::vector<uint8_t> load_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string load_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

CommandRun run_command(const std::vector<std::string>& words, const fs::path& dir) {
    // One capture folder per process, removed at the end, so calls must not overlap within a
    // process.
    fs::path capture = fs::temp_directory_path() / ("vantrel_run_" + std::to_string(getpid()));
    fs::create_directories(capture);
    std::string command = "cd " + quoted(dir.string()) + " &&";
    for (const std::string& w : words)
        command += " " + quoted(w);
    // The redirections belong to the command, not to the cd before it. With empty input, a command
    // that reads sees the end at once instead of hanging the test.
    command += " >" + quoted((capture / "out").string()) + " 2>" + quoted((capture / "err").string()) +
               " </dev/null";
    int status = std::system(command.c_str());
    CommandRun run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, load_text(capture / "out"),
                   load_text(capture / "err")};
    fs::remove_all(capture);
    return run;
}

bool command_exists(const std::string& name) {
    return std::system(("command -v " + quoted(name) + " >/dev/null 2>&1").c_str()) == 0;
}

} // namespace vtest
