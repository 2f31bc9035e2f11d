#pragma once
// An in-memory card behind the storage client API, for unit tests of code that reads and writes files. It
// defines the client functions for the image variant vantrel_image_fake_storage, which has no storage service
// and takes them from here. Paths are as the service sees them: "/ext/..." and "/bkp/...".

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "applications/services/storage/storage.h"

namespace fake_storage {

struct Node {
    bool is_dir = false;
    std::vector<uint8_t> data;
};

struct Card {
    std::map<std::string, Node> nodes; // "/ext" and "/bkp" exist from the start
    // Request counters and the sizes of every read request, for tests of caching.
    std::vector<size_t> reads;
    size_t mkdir_requests = 0;
    // Fault knobs: that many next opens for writing fail, mkdirs fail, or reads answer short by one byte.
    int fail_write_opens = 0;
    int fail_mkdirs = 0;
    // A read request covering this byte of any file answers nothing, as a card block that cannot be read.
    std::optional<size_t> unreadable_at;
};

// Resets the card to two empty roots and returns it; the storage object the functions want.
Card& reset();
Card& card();
Storage* storage();

void put(const std::string& path, const std::vector<uint8_t>& data);
void put(const std::string& path, const std::string& text);
std::vector<uint8_t> get(const std::string& path);
std::string get_text(const std::string& path);
bool exists(const std::string& path);
bool is_dir(const std::string& path);
// Paths below (not at) prefix, in order.
std::vector<std::string> list(const std::string& prefix);
// Handles allocated and not freed.
size_t live_handles();

} // namespace fake_storage
