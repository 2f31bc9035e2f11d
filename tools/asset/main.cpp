// vantrel-asset: makes and shows the updater's screen resources.
#include <iostream>

#include "tools/asset/asset_commands.h"
#include "tools/asset/command_line.h"

int main(int argc, char** argv) {
    vasset::ParsedAsset parsed = vasset::parse_asset_command(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.command) {
        (parsed.exit_code == 0 ? std::cout : std::cerr) << parsed.message;
        return parsed.exit_code;
    }
    try {
        vasset::run_asset_command(*parsed.command, std::cout);
        return 0;
    } catch (const std::exception& e) { // AssetError, and host file errors (std::filesystem)
        std::cout.flush();
        std::cerr << "vantrel-asset: " << e.what() << "\n";
        return 1;
    }
}
