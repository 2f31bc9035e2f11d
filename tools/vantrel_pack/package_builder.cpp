/*
 * Assembles an update package in memory and then writes it out as a folder. build_package() first
 * checks the out folder, then reads each input into a list of named files while filling in the
 * manifest fields that refer to them. Only when the list is complete and its names are distinct is
 * an old package cleared and the new one written. An error before that point leaves the out folder
 * as it was.
 */
#include "tools/vantrel_pack/package_builder.h"

#include "tools/vantrel_pack/hex_text.h"
#include "tools/vantrel_pack/compressed_forms.h"
#include "tools/vantrel_pack/dfuse_writer.h"
#include "tools/vantrel_pack/file_io.h"
#include "tools/vantrel_pack/pack_error.h"
#include "tools/vantrel_pack/package_json.h"
#include "tools/vantrel_pack/resource_archive.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace vpack {
namespace {

// One file to be written: its name within the out folder and its whole content, held in memory
// until the write loop.
struct PackageFile {
    std::string name;
    std::vector<uint8_t> data;
};

std::vector<uint8_t> bytes_of(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

// The updater's firmware stage skips an element unless its start and its end address both lie in the flash,
// and hands pages over by an 8-bit index, so a page from 256 on (past the first 2 MiB) stops the stage.
constexpr uint64_t FLASH_END = uint64_t{FLASH_BASE} + FLASH_SIZE;
// First address past page 255. It is an exclusive bound, so an image may end exactly here.
constexpr uint64_t WRITABLE_END = uint64_t{FLASH_BASE} + 256 * uint64_t{FLASH_PAGE_SIZE};

// Half-open range. read_dfu_images() also passes an image's end, which is one past its last byte,
// so an image that reaches FLASH_END counts as not inside.
bool in_flash(uint64_t address) {
    return FLASH_BASE <= address && address < FLASH_END;
}

// Loads the images in the order of the arguments and sorts them into three cases: not inside the
// flash gives a warning and the image stays in the package, inside but past page 255 throws,
// anything else passes silently.
std::vector<DfuImage> read_dfu_images(const std::vector<DfuArgument>& arguments, std::ostream& warnings) {
    std::vector<DfuImage> images;
    for (const DfuArgument& argument : arguments) {
        images.push_back({argument.file.string(), argument.address, read_file(argument.file)});
    }
    check_dfu_images(images);
    for (const DfuImage& image : images) {
        // Summed in 64 bits, so an image near the top of the 32-bit address range cannot wrap
        // round to a small end address.
        uint64_t end = uint64_t{image.address} + image.data.size();
        std::string what = image.source + " (" + hex32(image.address) + ".." + hex32(end) + ")";
        if (!in_flash(image.address) || !in_flash(end)) {
            // Only chooses the wording: an image that ends at or before FLASH_BASE, or starts at
            // or after FLASH_END, shares no byte with the flash, while any other one reaching this
            // branch overlaps it in part.
            bool apart = end <= FLASH_BASE || image.address >= FLASH_END;
            warnings << "vantrel-pack: warning: " << what
                     << (apart ? " lies outside" : " is not wholly inside") << " the internal flash ("
                     << hex32(FLASH_BASE) << ".." << hex32(FLASH_END) << "): the updater skips it\n";
        } else if (end > WRITABLE_END) {
            throw PackError(what + ": the updater writes only the first 2 MiB of flash (" +
                            hex32(FLASH_BASE) + ".." + hex32(WRITABLE_END) +
                            ", pages 0..255); its firmware stage would stop with \"Flash write error\"");
        }
    }
    return images;
}

// A copied input keeps its own file name, which must not clash with another file of the package.
std::string copied_name(const fs::path& source) {
    // A path with a trailing slash has an empty filename(), and "x/.." yields "..", neither of
    // which can name a file in the package.
    std::string name = source.filename().string();
    if (name.empty() || name == "." || name == "..") {
        throw PackError(source.string() + ": not a file name");
    }
    return name;
}

// Whether path names something inside dir (or dir itself).
bool inside(const fs::path& path, const fs::path& dir) {
    // Both paths are made absolute and have links and ".." resolved, so two spellings of one place
    // compare equal.
    fs::path p = fs::weakly_canonical(fs::absolute(path));
    fs::path d = fs::weakly_canonical(fs::absolute(dir));
    // Compares whole path components, not characters: /a/pkg contains /a/pkg/fw.bin but not
    // /a/pkg2/fw.bin. If path is the shorter one, the comparison stops before d.end() and the
    // answer is false.
    return std::mismatch(d.begin(), d.end(), p.begin(), p.end()).first == d.end();
}

// The updater refuses a package whose co-processor image is empty, with `refusal`.
std::vector<uint8_t> read_coprocessor_image(const fs::path& path, const std::string& refusal) {
    std::vector<uint8_t> image = read_file(path);
    if (image.empty()) {
        throw PackError(path.string() +
                        ": an empty co-processor image; the updater would refuse the package with \"" +
                        refusal + "\"");
    }
    return image;
}

// The paths that clearing the out folder must not delete. The session is missing from the list
// because it is given as JSON text, not as a file.
std::vector<fs::path> input_paths(const PackOptions& options) {
    std::vector<fs::path> inputs = {options.stage};
    for (const DfuArgument& argument : options.dfu) {
        inputs.push_back(argument.file);
    }
    for (const auto& input : {options.radio, options.firmware, options.resources}) {
        if (input) {
            inputs.push_back(*input);
        }
    }
    return inputs;
}

// Files of an earlier package would be staged with the new one: the folder must be empty, or hold a package
// that --force clears. True when it is to be cleared.
bool check_out_folder(const PackOptions& options) {
    std::error_code ec;
    // A missing folder needs no clearing. A plain file at this path also returns false here;
    // build_package() throws later, when the path turns out not to be a folder.
    if (!fs::is_directory(options.out, ec) || fs::is_empty(options.out, ec)) {
        return false;
    }
    const std::string out = options.out.string();
    if (!options.force) {
        throw PackError(out + ": the folder is not empty (give --force to clear an earlier package)");
    }
    if (!fs::is_regular_file(options.out / PACKAGE_MANIFEST_NAME, ec)) {
        throw PackError(out + ": holds no " + PACKAGE_MANIFEST_NAME +
                        ", so it is not an earlier package; not clearing it");
    }
    // The inputs are already in memory when the folder is cleared, so the build would still
    // succeed, but the user's source file would be gone.
    for (const fs::path& input : input_paths(options)) {
        if (inside(input, options.out)) {
            throw PackError(out + ": holds the input " + input.string() + "; not clearing it");
        }
    }
    return true;
}

// Deletes the entries but keeps the folder itself.
void clear_folder(const fs::path& dir) {
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
        fs::remove_all(entry.path());
    }
}

} // namespace

void build_package(const PackOptions& options, int64_t timestamp, std::ostream& report,
                   std::ostream& warnings) {
    bool clear = check_out_folder(options);
    std::vector<PackageFile> files;
    UpdateManifestFields manifest;
    manifest.target = options.target;
    manifest.name = options.name;

    std::vector<uint8_t> stage = read_file(options.stage);
    // Computed before the bytes are moved into files. check_package() computes the same CRC-32
    // over the written stage file and compares it with this field.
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
        files.push_back({manifest.sil_radio_fw, read_coprocessor_image(*options.radio, "No NWP FW file")});
    }
    if (options.firmware) {
        manifest.sil_fw = copied_name(*options.firmware);
        files.push_back({manifest.sil_fw, read_coprocessor_image(*options.firmware, "No 917 FW file")});
    }
    if (options.resources) {
        std::vector<ResourceEntry> entries = collect_resources(*options.resources);
        std::ostringstream tar;
        write_resource_tar(entries, resource_manifest_text(entries, timestamp), timestamp, tar);
        std::vector<uint8_t> archive = bytes_of(tar.str());
        // The updater's resources stage reads the plain archive; the compressed form rides along.
        if (options.compress == Compression::Gzip) {
            // Compression has to come before the plain archive is moved into files below. The
            // manifest names only the plain archive, not this file.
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
    // Comes after all the manifest fields are set. As the last entry it is also written last, so a
    // write that throws earlier leaves a folder with no update.json.
    files.push_back({PACKAGE_MANIFEST_NAME, bytes_of(update_manifest_json(manifest))});

    std::set<std::string> names;
    // Catches a stage a/fw.bin and a firmware b/fw.bin, which would both become fw.bin, and an
    // input that bears one of the fixed names such as resources.tar. Without this the later file
    // would overwrite the earlier one.
    for (const PackageFile& file : files) {
        if (!names.insert(file.name).second) {
            throw PackError("two files of the package would be named '" + file.name + "'");
        }
    }

    // The first change made to the disk; everything that can be refused from the inputs has been
    // refused by now.
    if (clear) {
        clear_folder(options.out);
    }
    // The error code is not looked at: the test that follows decides, and it covers both a folder
    // that already existed and one that could not be made.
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
