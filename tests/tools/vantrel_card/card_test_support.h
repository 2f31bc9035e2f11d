// Shared pieces of the card tests: scratch folders, data patterns and running vantrel-card.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

// A fresh temporary folder per call, named after the running test.
std::filesystem::path card_test_dir();

std::vector<uint8_t> pattern(size_t n, uint32_t seed);
void save_file(const std::filesystem::path& p, const std::vector<uint8_t>& data);
std::vector<uint8_t> load_file(const std::filesystem::path& p);

struct CardRun {
    int code;
    std::string out;
    std::string err;
};

// Runs the built vantrel-card with the arguments (each passed as one word, no shell expansion).
CardRun run_card(const std::vector<std::string>& arguments);
