#pragma once

// Builds a folder tree in a scratch folder and archives it with GNU tar.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vantrel::test {

inline constexpr int64_t GNU_TAR_MTIME = 1700000000;

class GnuTarTree {
  public:
    GnuTarTree();
    ~GnuTarTree();
    GnuTarTree(const GnuTarTree&) = delete;
    GnuTarTree& operator=(const GnuTarTree&) = delete;

    void add_file(const std::string& name, const std::vector<uint8_t>& bytes, std::filesystem::perms mode);
    void add_folder(const std::string& name, std::filesystem::perms mode);
    void add_symlink(const std::string& name, const std::string& target);

    // The archive of the given names, in that order (folders without their contents), every entry dated
    // GNU_TAR_MTIME. format is a GNU tar --format value.
    std::vector<uint8_t> archive(const std::string& format, const std::vector<std::string>& names) const;

  private:
    std::filesystem::path root_;
};

} // namespace vantrel::test
