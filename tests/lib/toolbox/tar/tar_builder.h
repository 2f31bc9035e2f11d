#pragma once
// Builds ustar archives in memory for tests, entry by entry, and wraps them in the compressed forms.

#include <cstdint>
#include <string>
#include <vector>

namespace tar_test {

using Bytes = std::vector<uint8_t>;

class TarBuilder {
  public:
    TarBuilder& file(const std::string& name, const std::string& data) { return entry(name, '0', data); }
    TarBuilder& dir(const std::string& name) { return entry(name, '5', ""); }
    TarBuilder& symlink(const std::string& name, const std::string& target);
    TarBuilder& entry(const std::string& name, char type, const std::string& data,
                      const std::string& link = "");
    // The archive with its two zero records.
    Bytes finish() const;

  private:
    Bytes data_;
};

Bytes gzip_of(const Bytes& data);
// "HSDS", version 1, window and look-ahead sizes, then the coded archive.
Bytes heatshrink_of(const Bytes& data, int window, int lookahead);

} // namespace tar_test
