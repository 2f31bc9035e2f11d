/*
 * Builds a repeatable update package from generated bytes. make_reference_package fills its input
 * files from noise, each with its own seed, merges the screens' pictures into the resource tree,
 * then passes the paths to vpack::build_package, so the inputs are written first.
 */
#include "bench/reference_package.h"

#include "tools/vantrel_pack/package_builder.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vbench {

namespace {

namespace fs = std::filesystem;

constexpr size_t kResourceBytes = 8 * kMiB;
constexpr size_t kResourceFiles = 500;
constexpr int64_t kTimestamp = 1767225600; // 2026-01-01: the same package every time

// Xorshift generator: the same seed gives the same bytes. A zero state would stay zero, so the + 1
// keeps seed 0 usable.
std::vector<uint8_t> noise(size_t size, uint32_t seed) {
    std::vector<uint8_t> data(size);
    uint32_t x = seed * 2654435761u + 1;
    for (uint8_t& byte : data) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        byte = static_cast<uint8_t>(x);
    }
    return data;
}

void write_file(const fs::path& path, const std::vector<uint8_t>& data) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

} // namespace

// Use a dir without an earlier run's pictures: the copy has no overwrite option and throws on a
// file that exists.
fs::path make_reference_package(const fs::path& dir, const fs::path& screen_resources, uint8_t target) {
    write_file(dir / "stage.bin", noise(8192, 1));
    write_file(dir / "app.bin", noise(kReferenceDfuBytes, 2));
    write_file(dir / "radio.rps", noise(kReferenceRadioBytes, 3));
    write_file(dir / "firmware.rps", noise(kReferenceFirmwareBytes, 4));
    for (size_t i = 0; i < kResourceFiles; ++i) {
        // File 0 takes the remainder so the sum is exact: 8388608 / 500 is 16777, and file 0 gets
        // 108 more, 16885.
        size_t size = kResourceBytes / kResourceFiles + (i == 0 ? kResourceBytes % kResourceFiles : 0);
        char name[64];
        std::snprintf(name, sizeof name, "apps_assets/set%02zu/asset%03zu.bin", i / 50, i);
        // Seeds 100 to 599 stay clear of 1 to 4 above, so no two inputs share a byte sequence.
        write_file(dir / "resources" / name, noise(size, static_cast<uint32_t>(100 + i)));
    }
    // The success and reboot screens' pictures, as the device's own packages carry them.
    fs::copy(screen_resources / "apps_assets", dir / "resources" / "apps_assets",
             fs::copy_options::recursive);
    vpack::PackOptions options;
    options.out = dir / "package";
    options.stage = dir / "stage.bin";
    options.dfu.push_back({dir / "app.bin", 0x08010000});
    options.radio = dir / "radio.rps";
    options.firmware = dir / "firmware.rps";
    options.resources = dir / "resources";
    options.name = "reference";
    options.target = target;
    std::ostringstream report, warnings;
    vpack::build_package(options, kTimestamp, report, warnings);
    return options.out;
}

} // namespace vbench
