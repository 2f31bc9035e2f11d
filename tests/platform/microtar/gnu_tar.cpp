/*
 * Lays out real files, folders and links in a scratch folder and has the system's tar command pack
 * them, so tests get archives written by an independent program. Entries are added first, then
 * archived by name as often as needed; the folder goes away with the object.
 */
#include "tests/platform/microtar/gnu_tar.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <unistd.h>

namespace vantrel::test {

namespace fs = std::filesystem;

GnuTarTree::GnuTarTree() {
    static int counter = 0;
    // The process id separates test programs running at once, the counter the trees within one
    // process.
    root_ = fs::temp_directory_path() /
            ("vantrel-microtar-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
    fs::create_directories(root_ / "tree");
}

GnuTarTree::~GnuTarTree() {
    std::error_code ignored;
    // The error_code form reports failure without throwing, which a destructor must not do.
    fs::remove_all(root_, ignored);
}

void GnuTarTree::add_file(const std::string& name, const std::vector<uint8_t>& bytes, fs::perms mode) {
    const fs::path path = root_ / "tree" / name;
    fs::create_directories(path.parent_path());
    // The temporary stream is closed at the end of this statement, before a mode that may forbid
    // writing is set.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    fs::permissions(path, mode);
}

void GnuTarTree::add_folder(const std::string& name, fs::perms mode) {
    const fs::path path = root_ / "tree" / name;
    fs::create_directories(path);
    // Set explicitly because the umask would otherwise trim the mode.
    fs::permissions(path, mode);
}

void GnuTarTree::add_symlink(const std::string& name, const std::string& target) {
    const fs::path path = root_ / "tree" / name;
    fs::create_directories(path.parent_path());
    fs::create_symlink(target, path);
}

std::vector<uint8_t> GnuTarTree::archive(const std::string& format,
                                         const std::vector<std::string>& names) const {
    // Lies beside the tree, not in it, and is overwritten by each call.
    const fs::path out = root_ / "archive.tar";
    std::string command = "tar --format=" + format +
                          " --no-recursion --owner=0 --group=0 --numeric-owner --mtime=@" +
                          std::to_string(GNU_TAR_MTIME) + " -cf '" + out.string() + "' -C '" +
                          (root_ / "tree").string() + "' --";
    for (const std::string& name : names) {
        // Names are quoted for the shell with single quotes, so they must not contain one.
        command += " '" + name + "'";
    }
    if (std::system(command.c_str()) != 0) {
        throw std::runtime_error("GNU tar failed: " + command);
    }
    std::ifstream in(out, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace vantrel::test
