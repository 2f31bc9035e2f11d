#pragma once
// What a finished update must have left, worked out from the package and the card it starts from, without
// the image: the DFU payload in flash, the co-processor's images, the archive's resources on the card in
// place of the old ones, no session file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tools/vantrel_sweep/tar_entries.h"

namespace vsweep {

struct FlashElement {
    uint32_t address;
    std::vector<uint8_t> data;
};

struct ExpectedOutcome {
    std::vector<FlashElement> flash; // the DFU file's elements inside the flash
    std::optional<std::vector<uint8_t>> radio;
    std::optional<std::vector<uint8_t>> firmware;
    bool resources = false;
    std::vector<TarEntry> resource_entries;
    std::vector<std::string> old_resources; // card paths the update removes and does not bring back
};

// The parts the manifest names, as far as the card's session file selects them. Takes the card lock.
ExpectedOutcome expect_outcome(const std::filesystem::path& package, const std::filesystem::path& card);

} // namespace vsweep
