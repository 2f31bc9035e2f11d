#pragma once
// Builds an update package folder from the parsed options. Every input is read and checked before the first
// file is written.

#include "tools/vantrel_pack/command_line.h"

#include <cstdint>
#include <ostream>

namespace vpack {

inline constexpr char PACKAGE_MANIFEST_NAME[] = "update.json";
inline constexpr char PACKAGE_DFU_NAME[] = "firmware.dfu";
inline constexpr char PACKAGE_RESOURCES_NAME[] = "resources.tar";
inline constexpr char PACKAGE_RESOURCES_GZIP_NAME[] = "resources.tar.gz";
inline constexpr char PACKAGE_RESOURCES_HEATSHRINK_NAME[] = "resources.tar.hs";
inline constexpr char PACKAGE_SESSION_NAME[] = ".update_session.json";

// The out folder must be empty or missing; with options.force, a folder holding an earlier package (its
// manifest, and none of the inputs) is cleared first.
// report gets one line per file written (size and name), warnings gets remarks that do not stop the build.
// timestamp (seconds since 1970) dates the resource Manifest and the archive's entries. Throws PackError.
void build_package(const PackOptions& options, int64_t timestamp, std::ostream& report,
                   std::ostream& warnings);

} // namespace vpack
