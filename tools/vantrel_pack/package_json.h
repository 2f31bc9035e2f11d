#pragma once
// The package's JSON files: the update manifest and the session file.

#include <cstdint>
#include <string>
#include <vector>

namespace vpack {

inline constexpr uint32_t UPDATE_MANIFEST_VERSION = 1;

// File names relative to the manifest's folder; an empty name leaves that part out of the update.
struct UpdateManifestFields {
    uint8_t target = 0;
    uint32_t stage_crc32 = 0;
    std::string stage;
    std::string resources;
    std::string sil_fw;
    std::string sil_radio_fw;
    std::string dfu;
    std::string name;
    uint32_t security_flags = 0;
};

// Every key the updater reads, in formatted JSON.
std::string update_manifest_json(const UpdateManifestFields& fields);

struct ManifestFileName {
    std::string key;  // "updater_stage", "updater_dfu", ...
    std::string name; // relative to the manifest's folder
};

// The files a manifest text names, in the order of its keys, as the updater reads them: a key missing or not
// a string names no file. Throws PackError when the text is not a JSON object.
std::vector<ManifestFileName> manifest_file_names(const std::string& text);

// The session file for a JSON object text whose keys are among "do_update_u5_firmware",
// "do_update_917_firmware", "do_update_917_radio_stack" and "do_update_resources", each a boolean (keys left
// out mean true on the device). Throws PackError otherwise.
std::string session_json(const std::string& text);

} // namespace vpack
