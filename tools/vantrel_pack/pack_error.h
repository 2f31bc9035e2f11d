#pragma once

#include <stdexcept>
#include <string>

namespace vpack {

// A package cannot be built: the message names the file or option and the reason.
class PackError : public std::runtime_error {
  public:
    explicit PackError(const std::string& message) : std::runtime_error(message) {}
};

} // namespace vpack
