#pragma once
// Host-side helpers of tool tests: scratch folders, data patterns, files, and running commands.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vtest {

// A fresh temporary folder per call, named after `prefix` and the running test.
std::filesystem::path scratch_dir(const std::string& prefix);

// n bytes of a repeatable pseudo-random pattern.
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
CommandRun run_command(const std::vector<std::string>& words, const std::filesystem::path& dir = ".");
bool command_exists(const std::string& name);

} // namespace vtest
