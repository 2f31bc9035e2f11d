#pragma once
// What a package folder holds, for a person: vantrel-pack --list.

#include <filesystem>
#include <ostream>

namespace vpack {

// The manifest's keys with the state of each file they name (the stage's CRC-32 checked), the DfuSe file's
// targets and elements with their address ranges and its CRC, the co-processor images' sizes, and the
// resources archive's entries with the resource Manifest it carries. A part that cannot be read is named
// with the reason and the listing goes on. Throws PackError when the folder holds no readable manifest.
void list_package(const std::filesystem::path& dir, std::ostream& out);

} // namespace vpack
