// The resource manifest walked forwards and backwards over the fake card.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/toolbox/update_lib/resources/resource_manifest.h"
#include "tests/lib/toolbox/support/toolbox_test.h"

namespace {

using toolbox_test::ToolboxTest;

// Holds hex digits in both cases, so a parser that takes just one of them fails the hash
// comparison.
const std::string kMd5 = "0123456789abcdefFEDCBA9876543210";

// "type name size" per entry, as the walk saw them.
std::string describe(const ResourceManifestEntry* entry) {
    // The type is printed as its number. The expected lists use 1 for a V line, 2 for T, 3 for D
    // and 4 for F; entries other than files are expected with size 0.
    return std::to_string(entry->type) + " " + mavo_string_get_cstr(entry->name) + " " +
           std::to_string(entry->size);
}

class ResourceManifestTest : public ToolboxTest {
  protected:
    // Opens text as /ext/Manifest and walks it: every Next, then every Previous.
    void walk(const std::string& text) {
        // Runs both directions on one reader, so the backward walk starts wherever the forward one
        // stopped. The results are copied into the fixture's members, because the reader is freed
        // before the test looks at them.
        fake_storage::put("/ext/Manifest", text);
        forward.clear();
        backward.clear();
        run([&] {
            ResourceManifestReader* reader = resource_manifest_reader_alloc(storage());
            ASSERT_TRUE(resource_manifest_reader_open(reader, "/ext/Manifest"));
            // Null ends the loop both at the end of the file and at a line the reader gives up on;
            // the tests tell these apart by the entries collected.
            while (ResourceManifestEntry* entry = resource_manifest_reader_next(reader)) {
                forward.push_back(describe(entry));
                if (entry->type == ResourceManifestEntryTypeFile)
                    hash.assign(entry->hash, entry->hash + 16);
            }
            // Previous from the end of the file, or from where a stopped forward walk left off.
            while (ResourceManifestEntry* entry = resource_manifest_reader_previous(reader))
                backward.push_back(describe(entry));
            // Checks that a rewind after the backward walk leads to the first entry again, and not
            // to one near the old position.
            resource_manifest_rewind(reader);
            ResourceManifestEntry* first = resource_manifest_reader_next(reader);
            first_after_rewind = first ? describe(first) : "null";
            resource_manifest_reader_free(reader);
        });
        // Freeing the reader has to close its file; an open handle left over shows up here in each
        // test that uses walk.
        EXPECT_EQ(fake_storage::live_handles(), 0u);
    }
    std::vector<std::string> forward, backward;
    std::vector<uint8_t> hash;
    std::string first_after_rewind;
};

TEST_F(ResourceManifestTest, FourLinesForwardsAndBackwards) {
    // One line of each kind. The timestamp ends up in the name as text, and an F line carries
    // hash, size and path separated by colons.
    walk("V:0\nT:1700000000\nD:fonts\nF:" + kMd5 + ":1234:fonts/a.font\n");
    const std::vector<std::string> entries = {"1 0 0", "2 1700000000 0", "3 fonts 0", "4 fonts/a.font 1234"};
    EXPECT_EQ(forward, entries);
    EXPECT_EQ(backward, std::vector<std::string>(entries.rbegin(), entries.rend()));
    EXPECT_EQ(hash, (std::vector<uint8_t>{0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0xfe, 0xdc, 0xba,
                                          0x98, 0x76, 0x54, 0x32, 0x10}));
    EXPECT_EQ(first_after_rewind, "1 0 0");
}

TEST_F(ResourceManifestTest, LinesThatAreNoEntriesArePassedOverBothWays) {
    // Passed over are blank lines, a line of spaces, the unknown letter X and an F line whose hash
    // has 31 digits instead of 32. Of the kept lines, "  D:a b \t" loses its outer white space but
    // not the inner space, V:1 loses its carriage return, and D:last needs no line end.
    walk("\n\nV:1\r\n   \n  D:a b \t\nX:unknown\n\nF:" + kMd5.substr(1) + ":5:short/md5\nD:last");
    const std::vector<std::string> entries = {"1 1 0", "3 a b 0", "3 last 0"};
    EXPECT_EQ(forward, entries);
    EXPECT_EQ(backward, std::vector<std::string>(entries.rbegin(), entries.rend()));
}

TEST_F(ResourceManifestTest, AFileLineWithoutASizeEndsTheForwardWalk) {
    // "abc" stands where the size belongs. Unlike the short hash in the test above, this stops the
    // forward walk, so D:b is not returned.
    walk("D:a\nF:" + kMd5 + ":abc:a/x\nD:b\n");
    EXPECT_EQ(forward, (std::vector<std::string>{"3 a 0"}));
    // The stream stands after the broken line; going back passes over it.
    EXPECT_EQ(backward, (std::vector<std::string>{"3 a 0"}));
}

TEST_F(ResourceManifestTest, EmptyManifestHasNoEntries) {
    walk("");
    EXPECT_TRUE(forward.empty());
    EXPECT_TRUE(backward.empty());
    // With no entries, the first Next after a rewind gives null as well.
    EXPECT_EQ(first_after_rewind, "null");
}

// A manifest longer than the stream's cache, so that the backward walk crosses cache windows.
TEST_F(ResourceManifestTest, LongManifestBackwardsReturnsEveryEntryOnce) {
    std::string text;
    std::vector<std::string> entries;
    for (int i = 0; i < 200; i++) {
        // The number makes each name unique and changes the line length as it grows from one digit
        // to three, so lines do not fall on regular offsets.
        std::string name = "dir" + std::to_string(i) + "/file" + std::to_string(i) + ".bin";
        text += "F:" + kMd5 + ":" + std::to_string(i * 7) + ":" + name + "\n";
        // A blank line after each third entry makes both walks pass over lines throughout the
        // file.
        if (i % 3 == 0)
            text += "\n";
        entries.push_back("4 " + name + " " + std::to_string(i * 7));
    }
    walk(text);
    EXPECT_EQ(forward, entries);
    EXPECT_EQ(backward, std::vector<std::string>(entries.rbegin(), entries.rend()));
}

// A card read failing at a place of the file while it is walked backwards: the walk ends there, having
// returned only whole entries after it.
TEST_F(ResourceManifestTest, AReadErrorEndsTheBackwardWalk) {
    std::string text;
    std::vector<std::string> entries;
    for (int i = 0; i < 200; i++) {
        std::string name = "d" + std::to_string(i) + "/f.bin";
        text += "F:" + kMd5 + ":" + std::to_string(i) + ":" + name + "\n";
        entries.push_back("4 " + name + " " + std::to_string(i));
    }
    // One failure at the very first byte, which the backward walk meets last, and one in the
    // middle of the file.
    for (size_t unreadable : {size_t{0}, text.size() / 2}) {
        SCOPED_TRACE(unreadable);
        fake_storage::reset();
        fake_storage::put("/ext/Manifest", text);
        std::vector<std::string> walked;
        run([&] {
            ResourceManifestReader* reader = resource_manifest_reader_alloc(storage());
            ASSERT_TRUE(resource_manifest_reader_open(reader, "/ext/Manifest"));
            // The forward walk reaches the end while the card still reads well. The failure is set
            // after that, so it can hit the backward walk alone.
            while (resource_manifest_reader_next(reader)) {
            }
            fake_storage::card().unreadable_at = unreadable;
            while (ResourceManifestEntry* entry = resource_manifest_reader_previous(reader))
                walked.push_back(describe(entry));
            resource_manifest_reader_free(reader);
        });
        // At least one entry has to be missing, or the failure had no effect. The check also keeps
        // rbegin() + walked.size() below within the list.
        ASSERT_LT(walked.size(), entries.size());
        // The walked entries have to be the last ones of the file in reverse order, without a gap
        // or a cut name. How many come back before the failure is left open.
        EXPECT_EQ(walked, std::vector<std::string>(entries.rbegin(), entries.rbegin() + walked.size()));
    }
}

// Next and Previous mixed: each goes on from the entry the other returned last, never giving it again.
struct Turn {
    // True calls Next, false calls Previous.
    bool forward;
    const char* expect; // entry name, or null
};

// The name becomes part of the test's name, so it has to be unique and made of letters, digits and
// underscores.
struct TurnCase {
    const char* name;
    std::vector<Turn> turns;
};

// GoogleTest finds this overload through the argument's namespace and shows the case name in place
// of raw bytes.
void PrintTo(const TurnCase& c, std::ostream* os) {
    *os << c.name;
}

class ResourceManifestTurnTest : public ToolboxTest, public testing::WithParamInterface<TurnCase> {};

TEST_P(ResourceManifestTurnTest, GoesOnFromTheEntryLastReturned) {
    // The entries are v, a, b and c. The blank line and the X line lie between them, so turning
    // round also has to pass over lines that are no entries.
    fake_storage::put("/ext/Manifest", "V:v\n\nD:a\nX:skipped\nD:b\nD:c\n");
    std::vector<std::string> seen;
    run([&] {
        ResourceManifestReader* reader = resource_manifest_reader_alloc(storage());
        ASSERT_TRUE(resource_manifest_reader_open(reader, "/ext/Manifest"));
        // All turns of a case use one reader, so each result depends on the position the earlier
        // turns left.
        for (const Turn& turn : GetParam().turns) {
            ResourceManifestEntry* entry = turn.forward ? resource_manifest_reader_next(reader)
                                                        : resource_manifest_reader_previous(reader);
            // The name is copied at once, before the next turn can change the entry.
            seen.push_back(entry ? mavo_string_get_cstr(entry->name) : "null");
        }
        resource_manifest_reader_free(reader);
    });
    std::vector<std::string> expected;
    for (const Turn& turn : GetParam().turns)
        expected.push_back(turn.expect ? turn.expect : "null");
    EXPECT_EQ(seen, expected);
}

constexpr bool kNext = true, kPrevious = false;

// After v, a, b a Previous gives a, since b was the entry returned last. A Previous that finds
// nothing leaves the position alone: after v and a null, Next gives a and not v again. A Next that
// hits the end does the same, so the Previous after it gives c.
INSTANTIATE_TEST_SUITE_P(Walks, ResourceManifestTurnTest,
                         testing::Values(TurnCase{"previous_right_after_next",
                                                  {{kNext, "v"},
                                                   {kNext, "a"},
                                                   {kNext, "b"},
                                                   {kPrevious, "a"},
                                                   {kPrevious, "v"},
                                                   {kPrevious, nullptr}}},
                                         TurnCase{"next_right_after_previous",
                                                  {{kNext, "v"},
                                                   {kNext, "a"},
                                                   {kNext, "b"},
                                                   {kPrevious, "a"},
                                                   {kNext, "b"},
                                                   {kNext, "c"},
                                                   {kNext, nullptr}}},
                                         TurnCase{"previous_of_the_first_entry_then_next",
                                                  {{kNext, "v"}, {kPrevious, nullptr}, {kNext, "a"}}},
                                         TurnCase{"from_the_end_back_and_forth",
                                                  {{kNext, "v"},
                                                   {kNext, "a"},
                                                   {kNext, "b"},
                                                   {kNext, "c"},
                                                   {kNext, nullptr},
                                                   {kPrevious, "c"},
                                                   {kPrevious, "b"},
                                                   {kNext, "c"}}},
                                         TurnCase{"previous_before_any_next",
                                                  {{kPrevious, nullptr}, {kNext, "v"}}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ResourceManifestTest, MissingManifestDoesNotOpen) {
    // Starts as true, so the test cannot pass without the open having reported a failure. The
    // reader is freed all the same, as a failed open does not release it.
    bool opened = true;
    run([&] {
        ResourceManifestReader* reader = resource_manifest_reader_alloc(storage());
        opened = resource_manifest_reader_open(reader, "/ext/Manifest");
        resource_manifest_reader_free(reader);
    });
    EXPECT_FALSE(opened);
}

} // namespace
