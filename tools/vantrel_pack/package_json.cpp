/*
 * Writes and reads the package's JSON through cJSON. update_manifest_json() turns the manifest
 * fields into text, manifest_file_names() extracts the file names from such a text, and
 * session_json() validates a session given by the user and prints it again. Each function keeps
 * its tree in a JsonTree, so the tree is freed when a PackError is thrown as well.
 */
#include "tools/vantrel_pack/package_json.h"

#include "tools/vantrel_pack/pack_error.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string_view>

namespace vpack {
namespace {

struct JsonDeleter {
    void operator()(cJSON* item) const { cJSON_Delete(item); }
};
using JsonTree = std::unique_ptr<cJSON, JsonDeleter>;

// session_json() spells these keys out again in its error text, and check_package() looks them up
// by the same names; a change here has to be made there too.
constexpr std::array<std::string_view, 4> kSessionKeys = {"do_update_u5_firmware", "do_update_917_firmware",
                                                          "do_update_917_radio_stack", "do_update_resources"};

// cJSON allocates the printed text and leaves it to the caller, so it is copied into a string and
// then released with cJSON_free(). A newline is added to end the file.
std::string print(const cJSON* tree) {
    char* text = cJSON_Print(tree);
    if (text == nullptr) {
        throw PackError("cJSON: out of memory");
    }
    std::string result = std::string(text) + "\n";
    cJSON_free(text);
    return result;
}

} // namespace

std::string update_manifest_json(const UpdateManifestFields& f) {
    JsonTree tree(cJSON_CreateObject());
    cJSON* root = tree.get();
    // cJSON keeps the order of insertion, so the order of these calls is the order of the keys in
    // the file.
    cJSON_AddNumberToObject(root, "version", UPDATE_MANIFEST_VERSION);
    cJSON_AddNumberToObject(root, "target", f.target);
    cJSON_AddNumberToObject(root, "updater_stage_crc32", f.stage_crc32);
    cJSON_AddStringToObject(root, "updater_stage", f.stage.c_str());
    cJSON_AddStringToObject(root, "updater_resources", f.resources.c_str());
    cJSON_AddStringToObject(root, "updater_sil_fw", f.sil_fw.c_str());
    cJSON_AddStringToObject(root, "updater_sil_radio_fw", f.sil_radio_fw.c_str());
    cJSON_AddStringToObject(root, "updater_dfu", f.dfu.c_str());
    cJSON_AddStringToObject(root, "update_name", f.name.c_str());
    cJSON_AddNumberToObject(root, "security_flags", f.security_flags);
    return print(root);
}

std::vector<ManifestFileName> manifest_file_names(const std::string& text) {
    JsonTree tree(cJSON_ParseWithLength(text.data(), text.size()));
    if (!tree || !cJSON_IsObject(tree.get())) {
        throw PackError("not a JSON object");
    }
    std::vector<ManifestFileName> names;
    // The result follows this list, whatever the order of the keys in the text.
    for (const char* key :
         {"updater_stage", "updater_dfu", "updater_sil_radio_fw", "updater_sil_fw", "updater_resources"}) {
        const cJSON* item = cJSON_GetObjectItemCaseSensitive(tree.get(), key);
        if (cJSON_IsString(item) && item->valuestring[0] != '\0') {
            names.push_back({key, item->valuestring});
        }
    }
    return names;
}

std::string session_json(const std::string& text) {
    JsonTree tree(cJSON_ParseWithLength(text.data(), text.size()));
    if (!tree || !cJSON_IsObject(tree.get())) {
        throw PackError("--session: not a JSON object: " + text);
    }
    // An empty object has no children, so it passes and leaves each part selected.
    for (const cJSON* item = tree->child; item != nullptr; item = item->next) {
        std::string_view key = item->string;
        if (std::find(kSessionKeys.begin(), kSessionKeys.end(), key) == kSessionKeys.end()) {
            throw PackError("--session: unknown key \"" + std::string(key) +
                            "\" (known: do_update_u5_firmware, do_update_917_firmware, "
                            "do_update_917_radio_stack, do_update_resources)");
        }
        // Numbers and strings such as 0 or "false" are refused here, because check_package() would
        // take them as selecting the part.
        if (!cJSON_IsBool(item)) {
            throw PackError("--session: \"" + std::string(key) + "\" must be true or false");
        }
    }
    return print(tree.get());
}

} // namespace vpack
