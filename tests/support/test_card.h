#pragma once
// A card image of the test's own in a folder of its own, both gone with the object: prepared and read on the
// host between runs through the card tool's FAT layer, and put in a board's slot as a high-capacity card.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "sim/board/board.h"

namespace vtest {

class TestCard {
  public:
    // A freshly formatted card of that size, in a folder named after the running test.
    explicit TestCard(uint64_t mib);
    ~TestCard();
    TestCard(const TestCard&) = delete;
    TestCard& operator=(const TestCard&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The test's folder, beside the card, for files of its own.
    const std::filesystem::path& folder() const { return folder_; }
    void insert_into(vsim::Board& board) const;
    // An empty card in place of the one there.
    void reset();

    // Paths begin with a storage root ("/ext", "/bkp"); folders on the way are made.
    void put(const std::string& path, std::span<const uint8_t> data);
    void put(const std::string& path, const std::string& text);
    void remove(const std::string& path);
    std::optional<std::vector<uint8_t>> read(const std::string& path);

  private:
    std::filesystem::path folder_;
    std::filesystem::path path_;
    uint64_t mib_;
};

} // namespace vtest
