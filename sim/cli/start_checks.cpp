/*
 * Probes each path a run will use and answers with a message that opens with the path, or nullopt
 * when it will do. The kind is settled before access is tried, so the message names the first
 * obstacle found.
 */
#include "sim/cli/start_checks.h"

#include <unistd.h>

#include <fstream>

namespace fs = std::filesystem;

namespace vsim {

std::optional<std::string> flash_file_problem(const fs::path& file, uintmax_t flash_size) {
    std::error_code error;
    fs::file_status status = fs::status(file, error);
    // Missing is fine here, unlike for the card image: there is nothing to overwrite.
    if (status.type() == fs::file_type::not_found)
        return std::nullopt;
    if (!fs::is_regular_file(status))
        return file.string() + ": not a regular file";
    uintmax_t size = fs::file_size(file, error);
    if (error || size != flash_size)
        return file.string() + ": " + std::to_string(size) + " bytes, not the flash array's " +
               std::to_string(flash_size) + "; not overwriting it";
    // Opening with in and out together needs an existing file and leaves its bytes alone.
    if (!std::fstream(file, std::ios::binary | std::ios::in | std::ios::out))
        return file.string() + ": cannot be read and written";
    return std::nullopt;
}

std::optional<std::string> card_image_problem(const fs::path& image) {
    std::error_code error;
    fs::file_status status = fs::status(image, error);
    if (status.type() == fs::file_type::not_found)
        return image.string() + ": no such file";
    if (!fs::is_regular_file(status))
        return image.string() + ": not a regular file";
    if (!std::fstream(image, std::ios::binary | std::ios::in | std::ios::out))
        return image.string() + ": cannot be read and written";
    return std::nullopt;
}

std::optional<std::string> output_folder_problem(const fs::path& dir) {
    std::error_code error;
    fs::create_directories(dir, error);
    if (!fs::is_directory(dir))
        return dir.string() + ": cannot create the folder";
    // Making a file in a folder takes search permission as well as write.
    if (::access(dir.c_str(), W_OK | X_OK) != 0)
        return dir.string() + ": cannot write into the folder";
    return std::nullopt;
}

} // namespace vsim
