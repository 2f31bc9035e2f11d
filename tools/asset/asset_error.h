#pragma once

#include <stdexcept>
#include <string>

namespace vasset {

// An input the tool cannot convert: the message names the file and the reason.
class AssetError : public std::runtime_error {
  public:
    explicit AssetError(const std::string& message) : std::runtime_error(message) {}
};

} // namespace vasset
