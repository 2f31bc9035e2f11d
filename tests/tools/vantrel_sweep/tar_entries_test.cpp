// The archive's entries as they land in /ext, read by their headers: ustar prefixes, GNU long names, "." and
// ".." resolved, links and the destination itself passed over, an archive cut short refused.
#include <gtest/gtest.h>

#include <cstring>

#include "tools/vantrel_sweep/sweep_error.h"
#include "tools/vantrel_sweep/tar_entries.h"

namespace {

using vsweep::TarEntry;

// One entry: a header with the name (and ustar prefix), type and size, then the data padded to 512.
void add(std::vector<uint8_t>& archive, const std::string& name, char type, const std::string& data = "",
         const std::string& prefix = "") {
    std::vector<uint8_t> header(512, 0);
    std::memcpy(header.data(), name.data(), std::min<size_t>(name.size(), 100));
    std::snprintf(reinterpret_cast<char*>(&header[124]), 12, "%011zo", data.size());
    header[156] = static_cast<uint8_t>(type);
    std::memcpy(&header[257], "ustar", 5);
    std::memcpy(&header[345], prefix.data(), prefix.size());
    archive.insert(archive.end(), header.begin(), header.end());
    archive.insert(archive.end(), data.begin(), data.end());
    archive.resize((archive.size() + 511) / 512 * 512, 0);
}

TEST(TarEntries, NamesAsTheyLandInTheDestination) {
    std::vector<uint8_t> archive;
    add(archive, "./", '5');
    add(archive, "./data/", '5');
    add(archive, "./data/./a.txt", '0', "alpha");
    add(archive, "data/../inside.txt", '0', "in");
    add(archive, "b.bin", '0', "bee", "deep/er");
    add(archive, "././@LongLink", 'L', std::string("long/") + std::string(120, 'n') + std::string(1, '\0'));
    add(archive, "truncated", '0', "long one");
    add(archive, "link", '2');
    archive.resize(archive.size() + 1024, 0);

    std::vector<TarEntry> entries = vsweep::tar_entries(archive);
    std::vector<std::string> paths;
    for (const TarEntry& entry : entries)
        paths.push_back(entry.path +
                        (entry.directory ? "/" : "=" + std::string(entry.data.begin(), entry.data.end())));
    EXPECT_EQ(paths,
              (std::vector<std::string>{"data/", "data/a.txt=alpha", "inside.txt=in", "deep/er/b.bin=bee",
                                        "long/" + std::string(120, 'n') + "=long one"}));
}

TEST(TarEntries, AnArchiveCutShortIsRefused) {
    std::vector<uint8_t> archive;
    add(archive, "a.txt", '0', std::string(1000, 'x'));
    archive.resize(archive.size() - 512);
    EXPECT_THROW(vsweep::tar_entries(archive), vsweep::SweepError);
}

} // namespace
