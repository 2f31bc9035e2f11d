#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace vpack {

// Throw PackError naming the path when the file cannot be read or written.
std::vector<uint8_t> read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::span<const uint8_t> data);

} // namespace vpack
