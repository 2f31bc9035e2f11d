// Running the peer tools (dosfstools, exfatprogs, mtools, the Sleuth Kit, sfdisk) on images.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

struct ToolRun {
    int code;
    std::string output; // stdout and stderr together
};

// Full path of a peer tool from PATH (or the sbin folders); records a test failure naming the
// tool and the setup script when it is missing, and answers an empty string.
std::string peer_tool(const std::string& name);
ToolRun run_tool(const std::string& command);
std::string shell_quoted(const std::filesystem::path& p);

// Copies sectors [first, first + count) of an image into a file of their own, or back.
void extract_sectors(const std::filesystem::path& image, uint64_t first, uint64_t count,
                     const std::filesystem::path& out);
void insert_sectors(const std::filesystem::path& part, const std::filesystem::path& image, uint64_t first);
std::vector<uint8_t> file_bytes(const std::filesystem::path& p);
