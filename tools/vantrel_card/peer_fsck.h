// The installed checkers of other implementations (fsck.fat, fsck.exfat) run on a card's
// partitions, each copied out of the image into a file of its own.
#pragma once

#include "tools/card_image/card_image.h"

#include <filesystem>
#include <string>

namespace vcard {

struct PeerCheck {
    enum class Outcome { Clean, Errors, NotInstalled } outcome;
    std::string tool;   // "fsck.exfat -n"
    std::string output; // its standard output and error
};

// The checker for a volume of this type; the caller must not hold the image open for writing.
PeerCheck run_peer_fsck(const std::filesystem::path& image, const PartitionEntry& partition, uint8_t fs_type);

// Copies the sectors of a partition into a file of their own, leaving runs of zeros as holes.
void extract_partition(const std::filesystem::path& image, const PartitionEntry& partition,
                       const std::filesystem::path& out);

} // namespace vcard
