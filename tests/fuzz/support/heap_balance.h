#pragma once
// What a parser allocates from the image's heap for one file it must give back, whether it took the file or
// refused it: a block it forgets is lost for as long as the device runs.

#include <cstddef>

namespace fuzz_support {

// The heap's free bytes now, on a kernel task of the image.
size_t heap_free_bytes();
// Traps, naming both figures, when the free bytes differ from `before`.
void expect_heap_back_to(size_t before);

} // namespace fuzz_support
