// The checkers' reports sorted: leaked clusters (and the free count that goes with them) are counted and
// pass; a chain pointing at free or foreign clusters, a broken entry or anything unknown is worse.
#include <gtest/gtest.h>

#include "tools/vantrel_sweep/fsck_findings.h"

namespace {

using vsweep::sort_fsck_output;

// Feeds sort_fsck_output with reports in the wording of fsck.fat and exfatprogs, then compares the
// leaked cluster count and whether anything worse was found. A wrong free count beside reclaimed
// clusters adds nothing to the worse list, while damage leaves the leak count at 0.
TEST(FsckFindings, LeaksPassAndEverythingElseIsWorse) {
    struct Case {
        const char* name;
        const char* output;
        // Taken from the report where it gives a number, as in "Reclaimed 3"; a chain longer than
        // its file adds 1, since the report names only byte lengths.
        uint64_t leaked;
        // Cross-linked files count as worse although their report also has a "Truncating" line,
        // which appears in the passing case of an overlong chain too.
        bool worse;
    } cases[] = {
        {"clean_fat", "fsck.fat 4.2 (2021-01-31)\np1.img: 3 files, 12/65000 clusters\n", 0, false},
        {"reclaimed_fat",
         "fsck.fat 4.2 (2021-01-31)\nReclaimed 3 unused clusters (6144 bytes) in 2 chains.\n"
         "Free cluster summary wrong (100 vs. really 97)\n  Auto-correcting.\nLeaving filesystem unchanged.\n"
         "p1.img: 3 files, 15/65000 clusters\n",
         3, false},
        {"chain_longer_than_the_file",
         "/Manifest\n  File size is 117 bytes, cluster chain length is > 512 bytes.\n  Truncating file to "
         "117 "
         "bytes.\n",
         1, false},
        {"exfat_chain_longer_than_the_file",
         "exfatprogs version : 1.2.0\nERROR: /Manifest: more clusters are allocated. truncate to 117 bytes. "
         "Truncate (y/N)? no\n",
         1, false},
        {"chain_at_a_free_cluster", "/Manifest\n  Contains a free cluster (5). Assuming EOF.\n", 0, true},
        {"cross_linked", "/a.txt and\n/b.txt\n  share clusters.\n  Truncating second to 0 bytes.\n", 0, true},
        {"exfat_bad_entry", "exfatprogs version : 1.2.0\nERROR: /res: invalid checksum. Fix (y/N)? no\n", 0,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        vsweep::FsckFindings findings = sort_fsck_output(c.output);
        EXPECT_EQ(findings.leaked_clusters, c.leaked);
        // front is read only when the list has an entry, since calling it on an empty vector is
        // undefined.
        EXPECT_EQ(!findings.worse.empty(), c.worse) << (findings.worse.empty() ? "" : findings.worse.front());
    }
}

} // namespace
