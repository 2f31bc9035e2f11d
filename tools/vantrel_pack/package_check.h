#pragma once
// Checks a package folder as the updater's manifest and firmware stages will, without a device.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vpack {

struct PackageFault {
    std::string error;  // the updater's error text, as its screen shows it ("Manifest load error")
    std::string reason; // what its log says, with host paths in place of card paths
};

// The first check the package fails, in the updater's order (manifest, version, target, stage file and its
// CRC-32, the files of the parts the package's session selects, the DfuSe file's CRC and elements); none when
// the updater would take it. device_target: the hardware target the image is built for.
std::optional<PackageFault> check_package(const std::filesystem::path& dir, uint8_t device_target);

} // namespace vpack
