// Shared pieces of the vantrel-pack tests: scratch folders, files, running commands and the tool, and a
// package built from a small set of inputs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/host_files.h"

namespace vpack::test {

using vtest::command_exists;
using vtest::load_file;
using vtest::load_text;
using vtest::pattern;
using vtest::run_command;
using vtest::save_file;
using vtest::save_text;
using CommandRun = vtest::CommandRun;

// A fresh temporary folder per call, named after the running test.
std::filesystem::path pack_test_dir();

// Runs the built vantrel-pack with the arguments, its packages dated PACK_TEST_TIMESTAMP.
inline constexpr int64_t PACK_TEST_TIMESTAMP = 1700000000;
CommandRun run_pack(const std::vector<std::string>& arguments, const std::filesystem::path& dir);

// Inputs of a full package in dir: stage.bin, two firmware images, two co-processor images and a resources
// folder "res" with nested folders, an empty file and an empty folder.
struct PackInputs {
    std::filesystem::path dir;
    std::vector<std::string> arguments; // everything but --out and --compress
};
PackInputs make_pack_inputs(const std::filesystem::path& dir);

} // namespace vpack::test
