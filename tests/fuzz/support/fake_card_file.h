#pragma once
// A fuzzer's input as a file on the fake card of a fresh board, opened for the code under test on a kernel
// task with the record "storage" in place.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "applications/services/storage/storage.h"

namespace fuzz_support {

// Runs `body` with the file open for reading (null when it cannot be opened). A run that does not end with
// `body` returning within a minute of virtual time (a fatal check, a hang) traps.
void with_fake_card_file(const std::string& path, const uint8_t* data, size_t size,
                         const std::function<void(File* file)>& body);

} // namespace fuzz_support
