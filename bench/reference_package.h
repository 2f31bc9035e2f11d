// The update benchmark's reference package: 1 MiB of firmware, a 1.5 MiB radio stack, a 1 MiB co-processor
// firmware and 8 MiB of resources in 500 files with the update screens' pictures, made with the package
// builder from contents that neither compress nor repeat, the same every time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace vbench {

constexpr size_t kMiB = 1024 * 1024;
constexpr size_t kReferenceDfuBytes = 1 * kMiB;
constexpr size_t kReferenceRadioBytes = 3 * kMiB / 2;
constexpr size_t kReferenceFirmwareBytes = 1 * kMiB;
constexpr uint64_t kReferenceCardMiB = 1024;

// Writes the package's inputs into dir and the package into dir/"package"; answers the package folder.
// screen_resources: the build's folder holding "apps_assets" with the screens' pictures. target: the
// hardware target the package is for.
std::filesystem::path make_reference_package(const std::filesystem::path& dir,
                                             const std::filesystem::path& screen_resources, uint8_t target);

} // namespace vbench
