/*
 * Prints a readable listing of a package folder. list_package() first goes through the manifest,
 * noting the size of each named file and whether the stage matches its CRC-32, and then opens the
 * DFU file and the resource archive to list what they hold. A missing folder or manifest, or a
 * manifest that is not a JSON object, throws; a missing part or a wrong CRC is only remarked on in
 * the output, so the listing goes on.
 */
#include "tools/vantrel_pack/package_listing.h"

#include "tools/vantrel_pack/hex_text.h"
#include "tools/vantrel_pack/dfuse_reader.h"
#include "tools/vantrel_pack/file_io.h"
#include "tools/vantrel_pack/pack_error.h"
#include "tools/vantrel_pack/package_builder.h"
#include "tools/vantrel_pack/ustar_writer.h"

#include <cjson/cJSON.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace vpack {
namespace {

using Bytes = std::vector<uint8_t>;

uint32_t crc32_of(const Bytes& data) {
    return static_cast<uint32_t>(::crc32(0, data.data(), static_cast<uInt>(data.size())));
}

// The DfuSe file's targets and elements, as far as the file holds them.
void list_dfu(const Bytes& file, std::ostream& out) {
    DfuContents dfu = read_dfuse(file);
    // Without DfuSe headers there are no targets to show, so not even the CRC line is printed.
    if (!dfu.dfuse) {
        out << "  not a DfuSe file\n";
        return;
    }
    out << "  CRC: " << (dfu.crc_ok ? "ok" : "MISMATCH") << "\n";
    for (size_t t = 0; t < dfu.targets.size(); ++t) {
        const DfuTargetInfo& target = dfu.targets[t];
        out << "  target " << t << " \"" << target.name << "\", alternate setting " << target.alternate
            << ", " << target.elements.size() << " element(s)\n";
        for (const DfuElementInfo& element : target.elements) {
            out << "    " << hex32(element.address) << ".." << hex32(uint64_t{element.address} + element.size)
                << "  " << element.size << " bytes\n";
        }
    }
    // Printed last, so whatever was read before the cut is still listed above it.
    if (!dfu.cut_short.empty()) {
        out << "  cut short at " << dfu.cut_short << "\n";
    }
}

// Reads up to length octal digits and stops at the first other character, such as the space or NUL
// that ends a tar number: "1750" gives 1000. A field that starts with something else gives 0. The
// field must lie within the record, as nothing here checks that.
uint64_t octal(const Bytes& record, size_t at, size_t length) {
    uint64_t value = 0;
    for (size_t i = at; i < at + length && record[i] >= '0' && record[i] <= '7'; ++i) {
        value = value * 8 + (record[i] - '0');
    }
    return value;
}

// The archive's entries, and the resource Manifest's lines.
void list_tar(const Bytes& archive, std::ostream& out) {
    std::string manifest;
    // A header is read only if a whole record is left. A size that points past the end of the
    // archive moves at beyond it and ends the loop.
    for (size_t at = 0; at + TAR_RECORD_SIZE <= archive.size();) {
        Bytes record(archive.begin() + at, archive.begin() + at + TAR_RECORD_SIZE);
        // A name cannot start with a zero byte, so this is one of the zero records that close a
        // tar archive.
        if (record[0] == 0) {
            break;
        }
        // A name that fills the whole field has no terminating NUL, so the length is bounded by
        // the field.
        std::string name(reinterpret_cast<const char*>(record.data()),
                         ::strnlen(reinterpret_cast<const char*>(record.data()), TAR_NAME_MAX));
        // In a ustar header the size is a 12-byte octal field at offset 124, and the type flag at
        // offset 156 is '5' for a directory.
        uint64_t size = octal(record, 124, 12);
        bool directory = record[156] == '5';
        char line[40];
        std::snprintf(line, sizeof line, "  %12s  ", directory ? "-" : std::to_string(size).c_str());
        out << line << name << "\n";
        at += TAR_RECORD_SIZE;
        // The bounds test keeps the copy inside the archive. If the Manifest's data is cut off,
        // manifest stays empty and its lines are not printed.
        if (name == "Manifest" && at + size <= archive.size()) {
            manifest.assign(archive.begin() + at, archive.begin() + at + size);
        }
        // Data is padded to whole records: with 512-byte records, 1000 bytes advance by 1024, and
        // an empty file advances by 0.
        at += (size + TAR_RECORD_SIZE - 1) / TAR_RECORD_SIZE * TAR_RECORD_SIZE;
    }
    if (!manifest.empty()) {
        out << "  resource Manifest:\n";
        size_t start = 0;
        while (start < manifest.size()) {
            // For a last line without a newline, find() returns npos and substr() stops at the end
            // of the text. A final newline adds no empty line, since start then equals the size.
            size_t end = manifest.find('\n', start);
            out << "    " << manifest.substr(start, end - start) << "\n";
            start = end == std::string::npos ? manifest.size() : end + 1;
        }
    }
}

struct JsonDeleter {
    void operator()(cJSON* item) const { cJSON_Delete(item); }
};

} // namespace

void list_package(const fs::path& dir, std::ostream& out) {
    const fs::path manifest_path = dir / PACKAGE_MANIFEST_NAME;
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
        throw PackError(dir.string() + ": no such folder");
    }
    if (!fs::exists(manifest_path, ec)) {
        throw PackError(dir.string() + ": holds no " + PACKAGE_MANIFEST_NAME +
                        ", so it is not a package folder");
    }
    Bytes manifest_bytes = read_file(manifest_path);
    std::unique_ptr<cJSON, JsonDeleter> manifest(
        cJSON_ParseWithLength(reinterpret_cast<const char*>(manifest_bytes.data()), manifest_bytes.size()));
    if (!manifest || !cJSON_IsObject(manifest.get())) {
        throw PackError(manifest_path.string() + ": not a JSON object");
    }
    out << manifest_path.string() << ":\n";
    // Follows the order of the manifest and shows unknown keys too.
    for (const cJSON* item = manifest->child; item != nullptr; item = item->next) {
        out << "  " << item->string << ": ";
        if (cJSON_IsNumber(item)) {
            out << static_cast<uint64_t>(item->valuedouble);
            if (std::string(item->string) == "updater_stage_crc32") {
                out << " (" << hex32(static_cast<uint64_t>(item->valuedouble)) << ")";
            }
            out << "\n";
            continue;
        }
        if (!cJSON_IsString(item)) {
            out << "(not a number or text)\n";
            continue;
        }
        std::string value = item->valuestring;
        out << "\"" << value << "\"";
        std::string key = item->string;
        // The keys that name files start with "updater_"; "update_name" does not, so its text is
        // not looked up as a file. An empty value means the part is left out, which is not
        // reported as missing.
        if (key.starts_with("updater_") && !value.empty()) {
            std::error_code ec;
            fs::path file = dir / value;
            if (!fs::is_regular_file(file, ec)) {
                out << " MISSING";
            } else {
                out << ", " << fs::file_size(file) << " bytes";
                // Looked up in the tree because the CRC key may stand before or after the stage
                // key. If it is not a number, no remark on the CRC is made.
                const cJSON* crc = cJSON_GetObjectItemCaseSensitive(manifest.get(), "updater_stage_crc32");
                if (key == "updater_stage" && cJSON_IsNumber(crc)) {
                    bool same = crc32_of(read_file(file)) == static_cast<uint32_t>(crc->valuedouble);
                    out << (same ? ", CRC-32 matches" : ", CRC-32 DIFFERS from the manifest's");
                }
            }
        }
        out << "\n";
    }
    // A second pass, so the whole manifest is printed before any file's content. The DFU file
    // comes first, wherever its key stands in the manifest.
    for (const char* key : {"updater_dfu", "updater_resources"}) {
        const cJSON* item = cJSON_GetObjectItemCaseSensitive(manifest.get(), key);
        // Skips a part that is left out, and one whose file the first pass already marked as
        // MISSING.
        if (!cJSON_IsString(item) || item->valuestring[0] == '\0' ||
            !fs::is_regular_file(dir / item->valuestring)) {
            continue;
        }
        fs::path file = dir / item->valuestring;
        out << file.string() << ":\n";
        Bytes data = read_file(file);
        if (std::string(key) == "updater_dfu") {
            list_dfu(data, out);
        } else {
            list_tar(data, out);
        }
    }
}

} // namespace vpack
