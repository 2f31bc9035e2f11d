#pragma once
// A small update package as a user makes one with the tools, staged on a card image, for runs of vantrel-sim.

#include <filesystem>
#include <string>
#include <vector>

namespace vtest {

// A program of this build's bin folder.
std::string built_tool(const std::string& name);

// What the package carries for the co-processor: the radio stack (radio.rps) and the firmware (wifi.rps).
std::vector<uint8_t> small_package_radio();
std::vector<uint8_t> small_package_firmware();

// Writes the package's inputs into dir (stage.bin; app.bin, one flash page at 0x08010000; radio.rps;
// wifi.rps; res/readme.txt), makes the package dir/pkg with vantrel-pack and `pack_options`, and stages it on
// a fresh 300 MiB card, dir/card.img. A tool's failure fails the test.
void stage_small_package(const std::filesystem::path& dir, const std::vector<std::string>& pack_options = {});

} // namespace vtest
