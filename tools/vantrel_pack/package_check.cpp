/*
 * Replays the updater's checks on a package folder and returns the first fault found.
 * check_package() works from the manifest outwards: its size and syntax, version and target, the
 * stage file and its CRC-32, then the presence of each selected part, and last the inside of the
 * DfuSe file through check_dfu(). The order decides which error is reported when a package has
 * several faults. Nothing in the folder is changed.
 */
#include "tools/vantrel_pack/package_check.h"

#include "tools/vantrel_pack/hex_text.h"
#include "tools/vantrel_pack/dfuse_reader.h"
#include "tools/vantrel_pack/dfuse_writer.h"
#include "tools/vantrel_pack/file_io.h"
#include "tools/vantrel_pack/package_builder.h"

#include <cjson/cJSON.h>
#include <zlib.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace fs = std::filesystem;

namespace vpack {
namespace {

constexpr size_t kManifestMaxSize = 10240; // the most the updater reads
// Exclusive end of page 255, the same bound that the package builder applies. The two have to
// agree, or the builder could produce packages that this check rejects.
constexpr uint64_t kWritableEnd = uint64_t{FLASH_BASE} + 256 * uint64_t{FLASH_PAGE_SIZE};

// Lets each early return free the whole tree. Items looked up in the tree belong to it and must
// not be freed on their own.
struct JsonDeleter {
    void operator()(cJSON* item) const { cJSON_Delete(item); }
};
using Json = std::unique_ptr<cJSON, JsonDeleter>;

// A missing key and a value that is not a string both give an empty text, so callers treat them
// like a name left blank.
std::string text_of(const cJSON* object, const char* key) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, key);
    return cJSON_IsString(item) ? item->valuestring : "";
}

// A missing key or a value that is not a number gives 0, so a manifest without a version is
// reported as "got 0".
uint64_t number_of(const cJSON* object, const char* key) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, key);
    return cJSON_IsNumber(item) ? static_cast<uint64_t>(item->valuedouble) : 0;
}

// Keeps two cases apart: nullopt when there is no regular file, an empty string when the file
// exists but has no bytes.
std::optional<std::string> read_text(const fs::path& file) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) {
        return std::nullopt;
    }
    std::vector<uint8_t> data = read_file(file);
    return std::string(data.begin(), data.end());
}

// A session key left out, or no session file, selects its part.
bool selected(const cJSON* session, const char* key) {
    // cJSON_IsFalse() is false for a null item, which is how a missing session or key counts as
    // selected. Only a literal false deselects a part; the number 0 does not.
    const cJSON* item = session ? cJSON_GetObjectItemCaseSensitive(session, key) : nullptr;
    return !cJSON_IsFalse(item);
}

std::optional<PackageFault> check_dfu(const fs::path& file) {
    DfuContents dfu = read_dfuse(read_file(file));
    if (!dfu.crc_ok) {
        return PackageFault{"DFU file CRC mismatch",
                            file.string() + ": the CRC-32 over the file does not check"};
    }
    if (!dfu.dfuse || dfu.targets.empty() || !dfu.cut_short.empty()) {
        return PackageFault{"DFU file CRC mismatch", file.string() + ": its DfuSe headers do not check"};
    }
    for (const DfuTargetInfo& target : dfu.targets) {
        for (const DfuElementInfo& element : target.elements) {
            uint64_t end = uint64_t{element.address} + element.size;
            // An element outside the flash is no fault, since the updater skips it; the builder
            // only warns about it. The page alignment below is still required of each element,
            // wherever it lies.
            bool in_flash = element.address >= FLASH_BASE && end < uint64_t{FLASH_BASE} + FLASH_SIZE;
            if (element.address % FLASH_PAGE_SIZE != 0) {
                return PackageFault{"Flash write error", "the element at " + hex32(element.address) +
                                                             " is not on a flash page boundary"};
            }
            if (in_flash && end > kWritableEnd) {
                // The first address that cannot be written. An element that starts on page 250 and
                // runs past page 255 is reported with page 256; one that starts on page 300 is
                // reported with page 300.
                uint64_t first_beyond = std::max<uint64_t>(element.address, kWritableEnd);
                return PackageFault{
                    "Flash write error",
                    "Page index " + std::to_string((first_beyond - FLASH_BASE) / FLASH_PAGE_SIZE) +
                        " of address " + hex32(first_beyond) + " is out of range 0..255, stopping"};
            }
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<PackageFault> check_package(const fs::path& dir, uint8_t device_target) {
    const fs::path manifest_path = dir / PACKAGE_MANIFEST_NAME;
    std::optional<std::string> text = read_text(manifest_path);
    if (!text) {
        return PackageFault{"Manifest load error",
                            "Failed to open manifest '" + manifest_path.string() + "'"};
    }
    // An empty or oversized text is not parsed at all; the null pointer then falls into the same
    // error as a syntax fault.
    Json manifest(text->empty() || text->size() > kManifestMaxSize
                      ? nullptr
                      : cJSON_ParseWithLength(text->data(), text->size()));
    if (!manifest || !cJSON_IsObject(manifest.get())) {
        return PackageFault{"Manifest load error",
                            "Failed to read manifest '" + manifest_path.string() + "'"};
    }
    uint64_t version = number_of(manifest.get(), "version");
    if (version != 1) {
        return PackageFault{"Manifest load error",
                            "Manifest version mismatch: expected 1, got " + std::to_string(version)};
    }
    // Only the low byte counts, so a manifest target of 263 compares as 7. A missing target
    // compares as 0.
    uint64_t target = number_of(manifest.get(), "target") & 0xFF;
    if (target != device_target) {
        return PackageFault{"Manifest load error", "Target mismatch: manifest for '" +
                                                       std::to_string(target) + "', device is '" +
                                                       std::to_string(device_target) + "'"};
    }
    std::string stage = text_of(manifest.get(), "updater_stage");
    if (stage.empty()) {
        return PackageFault{"Manifest load error", "Stage path is empty in manifest"};
    }
    std::optional<std::string> stage_data = read_text(dir / stage);
    if (!stage_data) {
        return PackageFault{"Manifest load error", "Failed to open stage file " + (dir / stage).string()};
    }
    uint32_t crc = static_cast<uint32_t>(::crc32(0, reinterpret_cast<const Bytef*>(stage_data->data()),
                                                 static_cast<uInt>(stage_data->size())));
    // JSON numbers are held as doubles, which represent every 32-bit value exactly. Without the
    // key, the expected CRC is 0.
    uint32_t expected = static_cast<uint32_t>(number_of(manifest.get(), "updater_stage_crc32"));
    if (crc != expected) {
        return PackageFault{"Manifest load error",
                            "Stage " + (dir / stage).string() + " CRC mismatch: expected " +
                                hex32(expected).substr(2) + ", got " + hex32(crc).substr(2)};
    }

    std::optional<std::string> session_text = read_text(dir / PACKAGE_SESSION_NAME);
    // Without a session file, or with one that does not parse, this stays null and each part
    // counts as selected.
    Json session(session_text ? cJSON_Parse(session_text->c_str()) : nullptr);
    // The row order is the order of the checks. An empty DFU file passes this table and is left to
    // check_dfu() further down.
    const struct {
        const char* key;
        const char* session_key;
        const char* error;
        bool must_hold_data; // the co-processor's images, which the updater refuses empty
    } parts[] = {
        {"updater_dfu", "do_update_u5_firmware", "No DFU file", false},
        {"updater_sil_fw", "do_update_917_firmware", "No 917 FW file", true},
        {"updater_sil_radio_fw", "do_update_917_radio_stack", "No NWP FW file", true},
        {"updater_resources", "do_update_resources", "No Resources file", false},
    };
    for (const auto& part : parts) {
        std::string name = text_of(manifest.get(), part.key);
        // A part that is unnamed or switched off by the session is skipped entirely, so its file
        // may even be absent.
        if (name.empty() || !selected(session.get(), part.session_key)) {
            continue;
        }
        std::error_code ec;
        if (!fs::is_regular_file(dir / name, ec)) {
            return PackageFault{part.error, (dir / name).string() + ": no such file"};
        }
        if (part.must_hold_data && fs::file_size(dir / name, ec) == 0) {
            return PackageFault{part.error, "Image file is empty: " + (dir / name).string()};
        }
    }
    // The DFU content is examined only after the files of all selected parts were found, so a
    // missing resource archive is reported ahead of a bad DFU CRC.
    std::string dfu = text_of(manifest.get(), "updater_dfu");
    if (!dfu.empty() && selected(session.get(), "do_update_u5_firmware")) {
        return check_dfu(dir / dfu);
    }
    return std::nullopt;
}

} // namespace vpack
