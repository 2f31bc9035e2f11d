/*
 * Works out what a finished update has to leave, from the package's manifest and the card as it is
 * before the update. A part counts when the manifest names its file and the session on the card
 * does not switch it off; its contents are then loaded from the package for later comparison. It
 * has to run on the starting card, since the session and the old resource list are read from
 * there.
 */
#include "tools/vantrel_sweep/expected_outcome.h"

#include "tools/card_image/card_image.h"
#include "tools/vantrel_pack/dfuse_reader.h"
#include "tools/vantrel_sweep/card_lock.h"
#include "tools/vantrel_sweep/sweep_error.h"

#include <cjson/cJSON.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>

namespace vsweep {
namespace {

namespace fs = std::filesystem;

// 64-bit constants, so the end of the range and sums compared with it cannot wrap at 32 bits.
constexpr uint64_t kFlashBase = 0x08000000;
constexpr uint64_t kFlashSize = 4u << 20;

// Frees the whole tree, so item pointers taken from it are valid only while the owning Json lives.
struct JsonDeleter {
    void operator()(cJSON* item) const { cJSON_Delete(item); }
};
using Json = std::unique_ptr<cJSON, JsonDeleter>;

std::vector<uint8_t> load(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw SweepError(path.string() + ": cannot read the file");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// cJSON_IsObject is false for a null pointer, so text that does not parse and JSON of another type
// both throw.
Json parse(const std::string& text, const std::string& what) {
    Json json(cJSON_Parse(text.c_str()));
    if (!cJSON_IsObject(json.get()))
        throw SweepError(what + ": not a JSON object");
    return json;
}

// The manifest's file name for a part; empty when the package leaves it out.
std::string part(const cJSON* manifest, const char* key) {
    const cJSON* name = cJSON_GetObjectItemCaseSensitive(manifest, key);
    return cJSON_IsString(name) ? name->valuestring : "";
}

// A session key; true unless the session says false.
bool selected(const cJSON* session, const char* key) {
    // Only a literal false deselects a part. A missing key, a 0 or the string "false" leaves it
    // selected.
    return !session || !cJSON_IsFalse(cJSON_GetObjectItemCaseSensitive(session, key));
}

// Refuses a file with a bad CRC or a cut-off end, since expectations taken from it would make
// sound runs look wrong. The data is copied, as the file's buffer ends with this function.
std::vector<FlashElement> flash_elements(const fs::path& dfu_file) {
    std::vector<uint8_t> file = load(dfu_file);
    vpack::DfuContents contents = vpack::read_dfuse(file);
    if (!contents.dfuse || !contents.crc_ok || !contents.cut_short.empty())
        throw SweepError(dfu_file.string() + ": not a sound DfuSe file");
    std::vector<FlashElement> elements;
    for (const vpack::DfuTargetInfo& target : contents.targets) {
        for (const vpack::DfuElementInfo& element : target.elements) {
            // An element must lie wholly inside: one of 4 MiB at 0x08000000 ends exactly at the
            // limit and is kept, while 2 bytes at 0x083FFFFF are skipped. The size is widened so
            // the sum cannot wrap.
            if (element.address < kFlashBase ||
                element.address + uint64_t{element.size} > kFlashBase + kFlashSize)
                continue; // the updater skips what lies outside the flash
            auto data = file.begin() + static_cast<std::ptrdiff_t>(element.offset);
            elements.push_back({element.address, {data, data + element.size}});
        }
    }
    return elements;
}

// The resources the card's old resource Manifest lists ("D:path", "F:md5:size:path"), as card paths.
std::vector<std::string> listed_resources(const std::string& manifest) {
    std::vector<std::string> paths;
    std::istringstream lines(manifest);
    for (std::string line; std::getline(lines, line);) {
        // Lines of other kinds are passed over. In "F:ab:12:x/y" the colons after the first are at
        // 4 and 7, so the path starts at 8; further colons belong to the path. The count of three
        // keeps the nested searches from running off the line.
        if (line.starts_with("D:"))
            paths.push_back("/ext/" + line.substr(2));
        else if (line.starts_with("F:") && std::count(line.begin(), line.end(), ':') >= 3)
            paths.push_back("/ext/" + line.substr(line.find(':', line.find(':', 2) + 1) + 1));
    }
    return paths;
}

} // namespace

// A function-local static gives the process one mutex, and its first use is thread-safe.
std::mutex& card_lock() {
    static std::mutex lock;
    return lock;
}

ExpectedOutcome expect_outcome(const fs::path& package, const fs::path& card) {
    std::vector<uint8_t> manifest_text = load(package / "update.json");
    Json manifest =
        parse(std::string(manifest_text.begin(), manifest_text.end()), (package / "update.json").string());
    std::string session_text;
    std::string old_manifest;
    {
        // The block closes the image before it releases the lock, as locals are destroyed in
        // reverse order. Only plain text leaves it, so parsing needs no lock.
        std::lock_guard<std::mutex> hold(card_lock());
        vcard::CardImage image(card);
        if (image.exists("/ext/.update_session.json")) {
            std::vector<uint8_t> bytes = image.read("/ext/.update_session.json");
            session_text.assign(bytes.begin(), bytes.end());
        }
        if (image.exists("/ext/Manifest")) {
            std::vector<uint8_t> bytes = image.read("/ext/Manifest");
            old_manifest.assign(bytes.begin(), bytes.end());
        }
    }
    // An unreadable session file means every part, as on the device.
    Json session(session_text.empty() ? nullptr : cJSON_Parse(session_text.c_str()));
    const cJSON* parts = cJSON_IsObject(session.get()) ? session.get() : nullptr;

    // Parts not selected keep their empty defaults, and their files are not opened. A selected
    // file that cannot be read throws.
    ExpectedOutcome expected;
    if (std::string dfu = part(manifest.get(), "updater_dfu");
        !dfu.empty() && selected(parts, "do_update_u5_firmware"))
        expected.flash = flash_elements(package / dfu);
    if (std::string radio = part(manifest.get(), "updater_sil_radio_fw");
        !radio.empty() && selected(parts, "do_update_917_radio_stack"))
        expected.radio = load(package / radio);
    if (std::string firmware = part(manifest.get(), "updater_sil_fw");
        !firmware.empty() && selected(parts, "do_update_917_firmware"))
        expected.firmware = load(package / firmware);
    std::string resources = part(manifest.get(), "updater_resources");
    expected.resources = !resources.empty() && selected(parts, "do_update_resources");
    if (expected.resources) {
        expected.resource_entries = tar_entries(load(package / resources));
        // Paths the archive brings again are not expected to vanish: with a and b in the old
        // Manifest and a in the archive, only b goes into old_resources. Without the resources
        // part both lists stay empty.
        std::set<std::string> brought;
        for (const TarEntry& entry : expected.resource_entries)
            brought.insert("/ext/" + entry.path);
        for (const std::string& path : listed_resources(old_manifest)) {
            if (!brought.count(path))
                expected.old_resources.push_back(path);
        }
    }
    return expected;
}

} // namespace vsweep
