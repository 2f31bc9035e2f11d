// Path cleaning, cutting and joining on the board's heap.

#include <gtest/gtest.h>

#include <string>

#include "lib/toolbox/path/path.h"
#include "tests/lib/runtime/memmgr/before_scheduler.h"

namespace {

using heap_test::expect_fatal;
using heap_test::run;

// Runs tables of paths through cleaning, directory extraction and joining, and compares the
// resulting strings. PathCase serves the two tests with a single input; joining has its own table
// with a path and a suffix. Each test reuses one MavoString for its whole table, so a function
// that failed to replace the earlier contents would show up in the next case. Null arguments are
// expected to be fatal.
struct PathCase {
    const char* input;
    const char* expected;
};

TEST(Path, CleanupTrimsBlanksThenTrailingSlashes) {
    const PathCase cases[] = {
        {"/ext/a", "/ext/a"},    {" /ext/a/ \r\n", "/ext/a"}, {"\t/ext/a///", "/ext/a"}, {"/", ""}, {"", ""},
        {"/ext/ a/", "/ext/ a"}, {"/ext/a/ /", "/ext/a/ "}, // blanks go first, so a blank between slashes
                                                            // stays
    };
    run([&] {
        MavoString* path = mavo_string_alloc();
        for (const PathCase& c : cases) {
            mavo_string_set_str(path, c.input);
            // The order matters for " /ext/a/ \r\n": only once the trailing blanks are gone is the
            // last slash at the end, where it can be trimmed to give "/ext/a".
            path_cleanup(path);
            EXPECT_STREQ(mavo_string_get_cstr(path), c.expected) << "'" << c.input << "'";
        }
        mavo_string_free(path);
    });
}

TEST(Path, DirnameCutsBeforeTheLastSlash) {
    const PathCase cases[] = {
        {"/ext/update/f/update.json", "/ext/update/f"},
        {"/ext/a/", "/ext"},
        {" /ext/update/f/update.json\r\n", "/ext/update/f"},
        {"update.json", "update.json"}, // no "/": the whole cleaned path
        {"/ext", ""},
        {"/", ""},
    };
    run([&] {
        // Starts with text in it to show that the result replaces the string's contents, even when
        // the result is empty.
        MavoString* dirname = mavo_string_alloc_set_str("old content");
        for (const PathCase& c : cases) {
            // The input is cleaned before the cut: "/ext/a/" becomes "/ext/a" and then "/ext". In
            // "/ext" the last slash is the first character, so nothing is left.
            path_extract_dirname(c.input, dirname);
            EXPECT_STREQ(mavo_string_get_cstr(dirname), c.expected) << "'" << c.input << "'";
        }
        mavo_string_free(dirname);
    });
}

TEST(Path, AppendAndConcatJoinWithOneSlash) {
    const struct {
        const char* path;
        const char* suffix;
        const char* expected;
    } cases[] = {
        {"/ext/", "/a/b/", "/ext/a/b"},
        {"/ext", "/x/", "/ext/x"},
        {"/ext/update/x", "firmware.dfu", "/ext/update/x/firmware.dfu"},
        {"/ext/update/x", "/fw.dfu", "/ext/update/x/fw.dfu"},
        {"/ext ", " //a.txt\t", "/ext/a.txt"},
        {"/ext", "a long name of more than six characters", "/ext/a long name of more than six characters"},
    };
    run([&] {
        MavoString* out = mavo_string_alloc();
        for (const auto& c : cases) {
            // out still holds the previous case's result here, so concat has to overwrite it.
            path_concat(c.path, c.suffix, out);
            EXPECT_STREQ(mavo_string_get_cstr(out), c.expected) << c.path << " + " << c.suffix;
            // path_append edits its first argument in place, so out is set back to the bare path
            // before the same join is tried that way.
            mavo_string_set_str(out, c.path);
            path_append(out, c.suffix);
            EXPECT_STREQ(mavo_string_get_cstr(out), c.expected) << c.path << " + " << c.suffix;
        }
        mavo_string_free(out);
    });
}

TEST(Path, NullArgumentsAreFatal) {
    expect_fatal([] { path_cleanup(nullptr); });
    // The string is not freed, because the fatal call does not return.
    expect_fatal([] { path_extract_dirname(nullptr, mavo_string_alloc()); });
    expect_fatal([] { path_append(mavo_string_alloc(), nullptr); });
    expect_fatal([] { path_concat("/ext", "a", nullptr); });
}

} // namespace
