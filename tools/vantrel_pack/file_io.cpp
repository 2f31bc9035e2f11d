/*
 * Reads and writes whole files in one step and turns failures into a PackError that begins with
 * the path.
 */
#include "tools/vantrel_pack/file_io.h"

#include "tools/vantrel_pack/pack_error.h"

#include <fstream>
#include <iterator>

namespace vpack {

std::vector<uint8_t> read_file(const std::filesystem::path& path) {
    // With an error_code these checks answer false instead of throwing filesystem_error, so a
    // failed lookup ends in a PackError too.
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        throw PackError(path.string() + ": no such file");
    }
    if (!std::filesystem::is_regular_file(path, ec)) {
        throw PackError(path.string() + ": not a regular file");
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw PackError(path.string() + ": cannot open the file");
    }
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        throw PackError(path.string() + ": cannot read the file");
    }
    return data;
}

void write_file(const std::filesystem::path& path, std::span<const uint8_t> data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    // close flushes the buffer, so a full disk may show only here. The one test after it covers
    // opening, writing and closing.
    out.close();
    if (!out) {
        throw PackError(path.string() + ": cannot write the file");
    }
}

} // namespace vpack
