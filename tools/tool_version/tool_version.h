#pragma once
// The --version line every host tool prints: its name, the version of this build and its git commit.

#include <string>

namespace vtool {

// "vantrel-pack 0.1.0-ram (git 1a2b3c4d)\n"; the commit is the one the build was configured at, with
// "-dirty" when the tree had changes then.
std::string version_line(const std::string& tool);

} // namespace vtool
