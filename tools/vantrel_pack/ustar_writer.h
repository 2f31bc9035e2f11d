#pragma once
// Writes POSIX ustar archives: directories and regular files, names in the 100-byte name field only (the
// updater's reader does not use the name prefix field).

#include <cstdint>
#include <ostream>
#include <span>
#include <string>

namespace vpack {

inline constexpr size_t TAR_RECORD_SIZE = 512;
inline constexpr size_t TAR_NAME_MAX = 100;

class UstarWriter {
  public:
    // Every entry gets mtime as its modification time (seconds since 1970).
    UstarWriter(std::ostream& out, int64_t mtime) : out_(out), mtime_(mtime) {}

    // name without a trailing "/"; the entry is stored as name + "/".
    void add_directory(const std::string& name);
    void add_file(const std::string& name, std::span<const uint8_t> data);
    // The two zero records that end the archive.
    void finish();

  private:
    void header(const std::string& stored_name, uint64_t size, char type, const char* mode);

    std::ostream& out_;
    int64_t mtime_;
};

} // namespace vpack
