// Shared pieces of the vantrel-pack tests: scratch folders, files, running commands and the tool, and a
// package built from a small set of inputs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vpack::test {

// A fresh temporary folder per call, named after the running test.
std::filesystem::path pack_test_dir();

std::vector<uint8_t> pattern(size_t n, uint32_t seed);
void save_file(const std::filesystem::path& p, const std::vector<uint8_t>& data);
void save_text(const std::filesystem::path& p, const std::string& text);
std::vector<uint8_t> load_file(const std::filesystem::path& p);
std::string load_text(const std::filesystem::path& p);

struct CommandRun {
    int code;
    std::string out;
    std::string err;
};

// Runs words as one command (each word passed as it is, no shell expansion) in folder dir.
CommandRun run_command(const std::vector<std::string>& words, const std::filesystem::path& dir);
// Runs the built vantrel-pack with the arguments, its packages dated PACK_TEST_TIMESTAMP.
inline constexpr int64_t PACK_TEST_TIMESTAMP = 1700000000;
CommandRun run_pack(const std::vector<std::string>& arguments, const std::filesystem::path& dir);
bool command_exists(const std::string& name);

// Inputs of a full package in dir: stage.bin, two firmware images, two co-processor images and a resources
// folder "res" with nested folders, an empty file and an empty folder.
struct PackInputs {
    std::filesystem::path dir;
    std::vector<std::string> arguments; // everything but --out and --compress
};
PackInputs make_pack_inputs(const std::filesystem::path& dir);

} // namespace vpack::test
