#pragma once
// Checks of the files a run writes, made before the run starts so a long run cannot fail at its end.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vsim {

// A flash file is read at start and written back at the end: one that exists must be a regular file of
// exactly flash_size bytes, so that nothing else is overwritten. The problem, or none.
std::optional<std::string> flash_file_problem(const std::filesystem::path& file, uintmax_t flash_size);

// The card image: a regular file the run reads and writes in place. The problem, or none.
std::optional<std::string> card_image_problem(const std::filesystem::path& image);

// A folder the run writes into: created when missing, and a file can be made in it. The problem, or none.
std::optional<std::string> output_folder_problem(const std::filesystem::path& dir);

} // namespace vsim
