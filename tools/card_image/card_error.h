// What every card operation throws on failure: a message naming the path and the reason.
#pragma once

#include <stdexcept>

namespace vcard {

class CardError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

} // namespace vcard
