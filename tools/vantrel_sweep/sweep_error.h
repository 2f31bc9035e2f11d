#pragma once
// An error that ends a sweep before it gives a verdict: the message names the file and the reason.

#include <stdexcept>

namespace vsweep {

struct SweepError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

} // namespace vsweep
