/*
 * Finds external programs, runs them through the shell and moves raw sectors between an image and
 * separate files. A test can look up a tool, build a command from quoted paths and check the exit
 * code and captured text. Sector numbers are turned into byte offsets with a fixed 512-byte
 * sector.
 */
#include "tests/platform/fat/peer_tools.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/wait.h>

std::string peer_tool(const std::string& name) {
    std::string dirs = std::getenv("PATH") ? std::getenv("PATH") : "";
    dirs += ":/usr/sbin:/sbin";
    std::stringstream ss(dirs);
    std::string dir;
    // The sbin folders were appended last, so a match in PATH wins. Empty entries are skipped.
    while (std::getline(ss, dir, ':')) {
        std::filesystem::path p = std::filesystem::path(dir) / name;
        if (!dir.empty() && std::filesystem::exists(p)) {
            return p.string();
        }
    }
    ADD_FAILURE() << "peer tool '" << name << "' is not installed (not on PATH): run scripts/setup.sh";
    return "";
}

ToolRun run_tool(const std::string& command) {
    ToolRun r{-1, ""};
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return r;
    }
    std::array<char, 4096> buf;
    size_t n;
    // Output is drained to its end before pclose, since a child blocked on a full pipe would never
    // exit.
    while ((n = fread(buf.data(), 1, buf.size(), pipe)) > 0) {
        r.output.append(buf.data(), n);
    }
    int status = pclose(pipe);
    // An end without a normal exit gives -1, the same code as a failed popen.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::string shell_quoted(const std::filesystem::path& p) {
    return "'" + p.string() + "'";
}

void extract_sectors(const std::filesystem::path& image, uint64_t first, uint64_t count,
                     const std::filesystem::path& out) {
    std::ifstream in(image, std::ios::binary);
    std::ofstream o(out, std::ios::binary | std::ios::trunc);
    in.seekg(static_cast<std::streamoff>(first * 512));
    std::vector<char> buf(1 << 20);
    for (uint64_t left = count * 512; left > 0;) {
        // At most 1 MiB moves per pass: 3000 sectors are 1536000 bytes, copied as 1048576 and then
        // 487424.
        size_t n = static_cast<size_t>(std::min<uint64_t>(left, buf.size()));
        in.read(buf.data(), static_cast<std::streamsize>(n));
        o.write(buf.data(), static_cast<std::streamsize>(n));
        left -= n;
    }
}

void insert_sectors(const std::filesystem::path& part, const std::filesystem::path& image, uint64_t first) {
    std::ifstream in(part, std::ios::binary);
    // Opening for both input and output keeps the existing image; output alone would truncate it.
    std::fstream o(image, std::ios::binary | std::ios::in | std::ios::out);
    o.seekp(static_cast<std::streamoff>(first * 512));
    o << in.rdbuf();
}

std::vector<uint8_t> file_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}
