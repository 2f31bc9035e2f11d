#pragma once
// What each vantrel-asset command does.

#include <ostream>

#include "tools/asset/command_line.h"

namespace vasset {

// Writes the command's output file and a line about it on `report`; AssetError for inputs that cannot be
// converted.
void run_asset_command(const AssetCommand& command, std::ostream& report);

} // namespace vasset
