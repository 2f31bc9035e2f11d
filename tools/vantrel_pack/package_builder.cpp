#include "tools/vantrel_pack/package_builder.h"

#include "tools/vantrel_pack/compressed_forms.h"
#include "tools/vantrel_pack/dfuse_writer.h"
#include "tools/vantrel_pack/file_io.h"
#include "tools/vantrel_pack/pack_error.h"
#include "tools/vantrel_pack/package_json.h"
#include "tools/vantrel_pack/resource_archive.h"

#include <zlib.h>

#include <cstdio>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace vpack {
namespace {

struct PackageFile {
    std::string name;
    std::vector<uint8_t> data;
};

std::vector<uint8_t> bytes_of(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

std::string hex32(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(value));
    return text;
}

std::vector<DfuImage> read_dfu_images(const std::vector<DfuArgument>& arguments, std::ostream& warnings) {
    std::vector<DfuImage> images;
    for (const DfuArgument& argument : arguments) {
        images.push_back({argument.file.string(), argument.address, read_file(argument.file)});
    }
    check_dfu_images(images);
    for (const DfuImage& image : images) {
        uint64_t end = uint64_t{image.address} + image.data.size();
        if (image.address < FLASH_BASE || end > uint64_t{FLASH_BASE} + FLASH_SIZE) {
            warnings << "vantrel-pack: warning: " << image.source << " (" << hex32(image.address) << ".."
                     << hex32(end) << ") lies outside the internal flash (" << hex32(FLASH_BASE) << ".."
                     << hex32(uint64_t{FLASH_BASE} + FLASH_SIZE) << "): the updater skips it\n";
        }
    }
    return images;
}

// A copied input keeps its own file name, which must not clash with another file of the package.
std::string copied_name(const fs::path& source) {
    std::string name = source.filename().string();
    if (name.empty() || name == "." || name == "..") {
        throw PackError(source.string() + ": not a file name");
    }
    return name;
}

} // namespace

void build_package(const PackOptions& options, int64_t timestamp, std::ostream& report,
                   std::ostream& warnings) {
    std::vector<PackageFile> files;
    UpdateManifestFields manifest;
    manifest.target = options.target;
    manifest.name = options.name;

    std::vector<uint8_t> stage = read_file(options.stage);
    manifest.stage_crc32 = static_cast<uint32_t>(::crc32(0, stage.data(), static_cast<uInt>(stage.size())));
    manifest.stage = copied_name(options.stage);
    files.push_back({manifest.stage, std::move(stage)});

    if (!options.dfu.empty()) {
        std::vector<DfuImage> images = read_dfu_images(options.dfu, warnings);
        manifest.dfu = PACKAGE_DFU_NAME;
        files.push_back({manifest.dfu, build_dfuse_file(images)});
    }
    if (options.radio) {
        manifest.sil_radio_fw = copied_name(*options.radio);
        files.push_back({manifest.sil_radio_fw, read_file(*options.radio)});
    }
    if (options.firmware) {
        manifest.sil_fw = copied_name(*options.firmware);
        files.push_back({manifest.sil_fw, read_file(*options.firmware)});
    }
    if (options.resources) {
        std::vector<ResourceEntry> entries = collect_resources(*options.resources);
        std::ostringstream tar;
        write_resource_tar(entries, resource_manifest_text(entries, timestamp), timestamp, tar);
        std::vector<uint8_t> archive = bytes_of(tar.str());
        // The updater's resources stage reads the plain archive; the compressed form rides along.
        if (options.compress == Compression::Gzip) {
            files.push_back({PACKAGE_RESOURCES_GZIP_NAME, gzip_compress(archive)});
        } else if (options.compress == Compression::Heatshrink) {
            files.push_back({PACKAGE_RESOURCES_HEATSHRINK_NAME, heatshrink_compress(archive)});
        }
        manifest.resources = PACKAGE_RESOURCES_NAME;
        files.push_back({manifest.resources, std::move(archive)});
    }
    if (options.session) {
        files.push_back({PACKAGE_SESSION_NAME, bytes_of(session_json(*options.session))});
    }
    files.push_back({PACKAGE_MANIFEST_NAME, bytes_of(update_manifest_json(manifest))});

    std::set<std::string> names;
    for (const PackageFile& file : files) {
        if (!names.insert(file.name).second) {
            throw PackError("two files of the package would be named '" + file.name + "'");
        }
    }

    std::error_code ec;
    fs::create_directories(options.out, ec);
    if (!fs::is_directory(options.out)) {
        throw PackError(options.out.string() + ": cannot create the package folder");
    }
    for (const PackageFile& file : files) {
        write_file(options.out / file.name, file.data);
        report << file.data.size() << "\t" << (options.out / file.name).string() << "\n";
    }
}

} // namespace vpack
