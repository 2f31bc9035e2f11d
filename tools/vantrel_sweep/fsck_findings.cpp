#include "tools/vantrel_sweep/fsck_findings.h"

#include <regex>
#include <sstream>

namespace vsweep {

FsckFindings sort_fsck_output(const std::string& output) {
    // The checkers' banners, file names and their own remarks on what they would do.
    static const std::regex chatter("^(fsck\\.|exfatprogs|Leaving|/|\\s*$|\\s+Auto-correcting|"
                                    "FATs differ but appear to be intact|\\s+Using first FAT|"
                                    "\\s+Truncating file to |Free cluster summary wrong|"
                                    "Perform changes|Checking|ERROR: bad free count|.*: clean\\b|"
                                    ".*: \\d+ files?, \\d+/\\d+ clusters)");
    static const std::regex reclaimed("^Reclaimed (\\d+) unused clusters?");
    // A file whose chain is longer than its size has its tail reclaimed: leaked, like unreferenced clusters.
    static const std::regex longer_chain("^\\s+File size is \\d+ bytes, cluster chain length is > ");
    static const std::regex exfat_longer_chain("^ERROR: .*: more clusters are allocated");
    FsckFindings findings;
    std::istringstream lines(output);
    std::smatch match;
    for (std::string line; std::getline(lines, line);) {
        if (std::regex_search(line, match, reclaimed))
            findings.leaked_clusters += std::stoull(match[1].str());
        else if (std::regex_search(line, longer_chain) || std::regex_search(line, exfat_longer_chain))
            ++findings.leaked_clusters;
        else if (!std::regex_search(line, chatter))
            findings.worse.push_back(line);
    }
    return findings;
}

} // namespace vsweep
