// Shared pieces of the card tests: scratch folders, data patterns and running vantrel-card.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/host_files.h"

using vtest::load_file;
using vtest::pattern;
using vtest::save_file;
using CardRun = vtest::CommandRun;

// A fresh temporary folder per call, named after the running test.
std::filesystem::path card_test_dir();

// Runs the built vantrel-card with the arguments (each passed as one word, no shell expansion).
CardRun run_card(const std::vector<std::string>& arguments);
