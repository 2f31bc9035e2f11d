// MavoString on the board's heap, before any scheduler: the two forms and the growth rule, every operation,
// and misuse being fatal.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "lib/runtime/memmgr/memmgr.h"
#include "lib/runtime/string/string.h"
#include "tests/lib/runtime/memmgr/before_scheduler.h"

namespace {

using heap_test::expect_fatal;
using heap_test::run;

// The object's words: inline form (third word 0) or size, capacity and buffer.
struct Layout {
    // True when the text lives inside the object itself and no buffer is allocated.
    bool inline_form;
    // Bytes available for text including the terminator, so 7 means at most six characters.
    uint32_t capacity;
};

// Reads the object's raw words and so depends on its exact layout: a change to the string's fields
// must be matched here. A zero third word means there is no buffer, and the inline form then has 7
// bytes for text, with the eighth holding the size.
Layout layout_of(const MavoString* string) {
    const auto* words = reinterpret_cast<const uint32_t*>(string);
    if (words[2] == 0) {
        return {true, 7};
    }
    return {false, words[1]};
}

// Uses the reported size and not the terminator, so a wrong size shows up as wrong text.
std::string text_of(const MavoString* string) {
    return std::string(mavo_string_get_cstr(string), mavo_string_size(string));
}

// Runs body with a fresh string set to text, freeing it afterwards.
void with_string(const char* text, const std::function<void(MavoString*)>& body) {
    // The string belongs to this helper: body may change it but must not free it.
    run([&] {
        MavoString* string = mavo_string_alloc_set_str(text);
        body(string);
        mavo_string_free(string);
    });
}

TEST(String, ShortTextsStayInsideTheObject) {
    run([] {
        vPortFree(pvPortMalloc(1)); // the heap's own first allocations
        // Taken after the first allocation and release, so that one-time heap costs do not count
        // against the string.
        size_t before = xPortGetFreeHeapSize();
        MavoString* string = mavo_string_alloc_set_str("abcdef");
        EXPECT_EQ(before - xPortGetFreeHeapSize(), 24u); // the 12-byte object's block, nothing else
        EXPECT_TRUE(layout_of(string).inline_form);
        EXPECT_EQ(mavo_string_size(string), 6u);
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(string)[7], 6u); // the inline size byte
        // The text starts at the object's own address, which proves that no separate buffer
        // exists.
        EXPECT_EQ(mavo_string_get_cstr(string), reinterpret_cast<const char*>(string));

        mavo_string_cat_str(string, "g");
        EXPECT_FALSE(layout_of(string).inline_form);
        EXPECT_EQ(layout_of(string).capacity, 12u); // 8 bytes needed, plus half
        EXPECT_EQ(text_of(string), "abcdefg");
        mavo_string_free(string);
        // Freeing has to return both the object and the buffer it grew into.
        EXPECT_EQ(xPortGetFreeHeapSize(), before);
    });
}

TEST(String, GrowthIsHalfAgainOfWhatIsNeeded) {
    run([] {
        MavoString* string = mavo_string_alloc();
        // Capacity changes only when size plus terminator no longer fits, and then becomes that
        // need plus half of it. 5 characters need 6 and stay inline; 7 need 8 and get 12; 11 need
        // exactly 12 and fit; 12 need 13 and get 19; 25 need 26 and get 39.
        const struct {
            const char* append;
            uint32_t capacity;
        } steps[] = {{"12345", 7}, {"67", 12}, {"89ab", 12}, {"c", 19}, {"defghijklmnop", 39}};
        std::string expected;
        for (const auto& step : steps) {
            mavo_string_cat_str(string, step.append);
            expected += step.append;
            EXPECT_EQ(text_of(string), expected);
            EXPECT_EQ(layout_of(string).capacity, step.capacity) << "after " << expected;
        }
        mavo_string_free(string);
    });
}

TEST(String, PrintfFormatsIntoTheStorageAndGrowsOnce) {
    run([] {
        MavoString* string = mavo_string_alloc();
        EXPECT_EQ(mavo_string_printf(string, "%d", 12345), 5);
        EXPECT_TRUE(layout_of(string).inline_form);
        // Seven characters and the terminator need 8 bytes, one more than the inline form has, so
        // the capacity becomes 12.
        EXPECT_EQ(mavo_string_printf(string, "%s-%d", "abc", 123), 7);
        EXPECT_EQ(text_of(string), "abc-123");
        EXPECT_EQ(layout_of(string).capacity, 12u);
        // The result counts only the appended characters, not the whole text. The total of 10 plus
        // the terminator still fits in 12.
        EXPECT_EQ(mavo_string_cat_printf(string, "/%02x", 10u), 3);
        EXPECT_EQ(text_of(string), "abc-123/0a");
        // Plain printf replaces the earlier text, while the cat form adds to it.
        EXPECT_EQ(mavo_string_printf(string, "%.2f%%", 99.5), 6);
        EXPECT_EQ(text_of(string), "99.50%");
        mavo_string_free(string);

        MavoString* long_text = mavo_string_alloc_printf("%s %s", "a longer text that", "needs the heap");
        EXPECT_EQ(text_of(long_text), "a longer text that needs the heap");
        mavo_string_free(long_text);
    });
}

TEST(String, PrintfFormatErrorEmptiesTheString) {
    with_string("keep", [](MavoString* string) {
        std::string bad = "%y";
        // The result is negative and the old text is gone too, so callers cannot count on keeping
        // it after an error.
        EXPECT_LT(mavo_string_printf(string, bad.c_str(), 0), 0);
        EXPECT_TRUE(mavo_string_empty(string));
    });
}

TEST(String, Searches) {
    with_string("/ext/apps_data/x", [](MavoString* path) {
        // Slashes at 0, 4 and 14.
        for (size_t start : {0u, 4u, 14u}) {
            // Finds the last match at or after start, which is why all three starts give 14.
            EXPECT_EQ(mavo_string_search_rchar(path, '/', start), 14u) << start;
        }
        EXPECT_EQ(mavo_string_search_rchar(path, '/', 15), MAVO_STRING_FAILURE);
        // The text has 16 characters, and a start equal to the size is allowed: it simply finds
        // nothing. One past that is fatal, as the misuse test shows.
        EXPECT_EQ(mavo_string_search_rchar(path, '/', 16), MAVO_STRING_FAILURE);
        EXPECT_EQ(mavo_string_search_char(path, '/', 1), 4u);
        EXPECT_EQ(mavo_string_search_char(path, 'q', 0), MAVO_STRING_FAILURE);
        EXPECT_EQ(mavo_string_search_char(path, 'x', 16), MAVO_STRING_FAILURE);
        EXPECT_EQ(mavo_string_search_str(path, "apps", 0), 5u);
        EXPECT_EQ(mavo_string_search_str(path, "apps", 6), MAVO_STRING_FAILURE);
        // An empty needle matches at the start position itself, even at the very end.
        EXPECT_EQ(mavo_string_search_str(path, "", 16), 16u);
    });
}

TEST(String, ComparisonsAndAffixes) {
    with_string("abc", [](MavoString* string) {
        MavoString* other = mavo_string_alloc_set_str("abd");
        EXPECT_LT(mavo_string_cmp(string, other), 0);
        EXPECT_GT(mavo_string_cmp(other, string), 0);
        EXPECT_EQ(mavo_string_cmp_str(string, "abc"), 0);
        // A longer text sorts after its own prefix. The extra byte 0xff must count as unsigned: as
        // a signed char it would be -1 and sort before the terminator.
        EXPECT_LT(mavo_string_cmp_str(string, "abc\xff"), 0);
        EXPECT_TRUE(mavo_string_start_with_str(string, ""));
        EXPECT_TRUE(mavo_string_start_with_str(string, "ab"));
        EXPECT_FALSE(mavo_string_start_with_str(string, "abcd"));
        EXPECT_TRUE(mavo_string_end_with_str(string, "bc"));
        EXPECT_TRUE(mavo_string_end_with_str(string, ""));
        EXPECT_FALSE(mavo_string_end_with_str(string, "xabc")); // longer than the string
        EXPECT_EQ(mavo_string_get_char(string, 2), 'c');
        mavo_string_free(other);
    });
}

TEST(String, SettingAndAppending) {
    run([] {
        MavoString* string = mavo_string_alloc();
        MavoString* other = mavo_string_alloc_set_str("other text");
        mavo_string_set(string, other);
        EXPECT_EQ(text_of(string), "other text");
        // Setting a string to itself must leave the text intact and not clear the source first.
        mavo_string_set(string, string);
        EXPECT_EQ(text_of(string), "other text");
        mavo_string_set_strn(string, "abcdef", 3);
        EXPECT_EQ(text_of(string), "abc");
        // The count is only an upper limit: copying stops at the terminator after two characters.
        mavo_string_set_strn(string, "ab", 10);
        EXPECT_EQ(text_of(string), "ab");
        mavo_string_push_back(string, '!');
        mavo_string_cat(string, other);
        EXPECT_EQ(text_of(string), "ab!other text");
        // The text doubles from 13 to 26 characters, so the buffer has to grow while it is also
        // the source. A pointer taken before the growth would be stale.
        mavo_string_cat(string, string); // appending itself
        EXPECT_EQ(text_of(string), "ab!other textab!other text");
        // The source lies inside the destination, three characters in, so the copy has to cope
        // with overlap and must not release the buffer first.
        mavo_string_set_str(string, mavo_string_get_cstr(string) + 3); // from its own text
        EXPECT_EQ(text_of(string), "other textab!other text");
        mavo_string_free(other);
        mavo_string_free(string);
    });
}

TEST(String, LeftRightAndReplace) {
    // One edit on a fresh string: the starting text, the operation and the text it must leave.
    struct Case {
        const char* text;
        std::function<void(MavoString*)> edit;
        const char* expected;
    };
    // Left keeps the first n characters and right drops the first n, so 2 gives "ab" and "cdef";
    // counts past the end keep everything or nothing. Replacing takes a position and a length: 1
    // and 2 swap "bc" for the new text, and position 6 with length 0 appends. The last case grows
    // from 7 to 20 characters, so it moves from the object to the heap.
    const Case cases[] = {
        {"abcdef", [](MavoString* s) { mavo_string_left(s, 6); }, "abcdef"},
        {"abcdef", [](MavoString* s) { mavo_string_left(s, 2); }, "ab"},
        {"abcdef", [](MavoString* s) { mavo_string_left(s, 99); }, "abcdef"},
        {"abcdef", [](MavoString* s) { mavo_string_right(s, 6); }, ""},
        {"abcdef", [](MavoString* s) { mavo_string_right(s, 2); }, "cdef"},
        {"abcdef", [](MavoString* s) { mavo_string_right(s, 99); }, ""},
        {"a long path/name", [](MavoString* s) { mavo_string_right(s, 7); }, "path/name"},
        {"abcdef", [](MavoString* s) { mavo_string_replace_at(s, 1, 2, "XYZW"); }, "aXYZWdef"},
        {"abcdef", [](MavoString* s) { mavo_string_replace_at(s, 0, 6, ""); }, ""},
        {"abcdef", [](MavoString* s) { mavo_string_replace_at(s, 6, 0, "gh"); }, "abcdefgh"},
        {"/data/x", [](MavoString* s) { mavo_string_replace_at(s, 0, 5, "/ext/apps_data/app"); },
         "/ext/apps_data/app/x"},
    };
    for (const Case& c : cases) {
        with_string(c.text, [&](MavoString* string) {
            c.edit(string);
            EXPECT_EQ(text_of(string), c.expected) << "from " << c.text;
            // The text is read by size, so a missing terminator would go unnoticed without this
            // check.
            EXPECT_EQ(mavo_string_get_cstr(string)[mavo_string_size(string)], '\0');
        });
    }
}

TEST(String, Trim) {
    struct Case {
        const char* text;
        const char* chars;
        const char* expected;
    };
    // The second text is a set of characters, stripped from both ends in whatever order they
    // appear; matches in the middle stay, as in "a b". A text made only of such characters becomes
    // empty, and an empty set removes nothing.
    const Case cases[] = {
        {"  a b  ", " ", "a b"},          {"    ", " ", ""},       {"", " ", ""},
        {"\r\nline\r\n", "\r\n", "line"}, {"xxabcxx", "x", "abc"}, {"abc", "", "abc"},
        {"/path/", "/", "path"},
    };
    for (const Case& c : cases) {
        with_string(c.text, [&](MavoString* string) {
            mavo_string_trim(string, c.chars);
            EXPECT_EQ(text_of(string), c.expected) << "from \"" << c.text << "\"";
        });
    }
}

TEST(String, ReserveResizesAndMovesBackInside) {
    with_string("abc", [](MavoString* string) {
        // An explicit reservation is taken exactly, without the extra half that appending adds.
        mavo_string_reserve(string, 100);
        EXPECT_EQ(layout_of(string).capacity, 100u);
        EXPECT_EQ(text_of(string), "abc");
        mavo_string_reserve(string, 50); // shrinking is possible
        EXPECT_EQ(layout_of(string).capacity, 50u);
        // The request is raised to the 4 bytes "abc" needs, and as that fits inline, the text
        // moves back into the object.
        mavo_string_reserve(string, 1);
        EXPECT_TRUE(layout_of(string).inline_form);
        EXPECT_EQ(text_of(string), "abc");
        mavo_string_cat_str(string, "defghij");
        // Ten characters and the terminator make 11, so the spare room from the append is given up
        // but no text is lost.
        mavo_string_reserve(string, 0); // never below size + 1
        EXPECT_EQ(layout_of(string).capacity, 11u);
        EXPECT_EQ(text_of(string), "abcdefghij");
    });
}

TEST(String, ResetFreesTheBuffer) {
    run([] {
        MavoString* string = mavo_string_alloc();
        // Measured with the object already allocated, so the difference below is the text buffer
        // alone.
        size_t before = xPortGetFreeHeapSize();
        mavo_string_set_str(string, "a text on the heap");
        EXPECT_LT(xPortGetFreeHeapSize(), before);
        // Reset gives up the buffer but keeps the object, which remains usable and still has to be
        // freed.
        mavo_string_reset(string);
        EXPECT_EQ(xPortGetFreeHeapSize(), before);
        EXPECT_TRUE(layout_of(string).inline_form);
        EXPECT_TRUE(mavo_string_empty(string));
        EXPECT_STREQ(mavo_string_get_cstr(string), "");
        mavo_string_free(string);
    });
}

TEST(StringFatal, Misuse) {
    // The string is "abc" with size 3. Index 3 would be the terminator, start 4 is past the size,
    // and replacing 2 characters at 2 would end at 4. The rest pass null pointers.
    const std::function<void(MavoString*)> misuses[] = {
        [](MavoString* s) { mavo_string_get_char(s, 3); },
        [](MavoString* s) { mavo_string_search_char(s, 'a', 4); },
        [](MavoString* s) { mavo_string_search_rchar(s, 'a', 4); },
        [](MavoString* s) { mavo_string_search_str(s, "a", 4); },
        [](MavoString* s) { mavo_string_replace_at(s, 2, 2, "x"); },
        [](MavoString* s) { mavo_string_set_str(s, nullptr); },
        [](MavoString* s) { mavo_string_cat_str(s, nullptr); },
        [](MavoString*) { mavo_string_free(nullptr); },
        [](MavoString*) { mavo_string_alloc_set_str(nullptr); },
    };
    for (const auto& misuse : misuses) {
        // Each misuse gets its own string and run. The string is not freed, as the fatal error
        // comes first.
        expect_fatal([&] { misuse(mavo_string_alloc_set_str("abc")); });
    }
}

} // namespace
