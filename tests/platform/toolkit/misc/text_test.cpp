#include "platform/toolkit/misc/lv_text.h"
#include "tests/platform/toolkit/fixture_font.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Every letter 3 pixels wide (the space 2), line height 6.
const vtest::FixtureFont& font() {
    static const vtest::FixtureFont f(
        1, 6, 1, {{'a', 3, 0, 0, {"1"}}, {'b', 3, 0, 0, {"1"}}, {' ', 2, 0, 0, {}}, {0x416, 3, 0, 0, {"1"}}});
    return f;
}

std::vector<std::string> lines_of(const char* text, int32_t max_width, int32_t letter_space = 0) {
    std::vector<std::string> lines;
    uint32_t start = 0;
    while (text[start] != 0) {
        int32_t used = 0;
        uint32_t n = lv_text_get_next_line(text + start, font().font(), letter_space, max_width, &used,
                                           LV_TEXT_FLAG_NONE);
        lines.push_back(std::string(text + start, n) + "|" + std::to_string(used));
        start += n;
    }
    return lines;
}

TEST(Text, LineBreaking) {
    struct Case {
        const char* text;
        int32_t max_width;
        std::vector<std::string> lines; // each line's bytes, then its width
    };
    const Case cases[] = {
        {"ab ab", 100, {"ab ab|14"}},
        {"ab ab", 8, {"ab |6", "ab|6"}}, // breaks after the space, which takes no width
        {"ab  ab", 8, {"ab  |6", "ab|6"}},
        {"abab", 7, {"ab|6", "ab|6"}}, // a word longer than the line breaks between letters
        {"a\nb", 100, {"a\n|3", "b|3"}},
        {"a\r\nb", 100, {"a\r\n|3", "b|3"}},
        {"\xD0\x96\xD0\x96 a", 7, {"\xD0\x96\xD0\x96 |6", "a|3"}}, // two-byte letters count as one
        {"a", 1, {"a|3"}},                                         // one letter per line at the least
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lines_of(c.text, c.max_width), c.lines) << c.text;
    }
    EXPECT_EQ(lines_of("ab ab", 9, 1), (std::vector<std::string>{"ab |7", "ab|7"}));
}

TEST(Text, Size) {
    struct Case {
        const char* text;
        int32_t max_width;
        int32_t line_space;
        lv_point_t size;
    };
    const Case cases[] = {
        {"", 100, 2, {0, 6}},                                // an empty text is one line high
        {"ab", 100, 2, {6, 6}},   {"ab\n", 100, 2, {6, 14}}, // a final line break adds an empty line
        {"ab ab", 8, 2, {6, 14}}, {"a\nab ab", 100, -2, {14, 10}},
    };
    for (const Case& c : cases) {
        lv_point_t size;
        lv_text_get_size(&size, c.text, font().font(), 0, c.line_space, c.max_width, LV_TEXT_FLAG_NONE);
        EXPECT_EQ(size.x, c.size.x) << c.text;
        EXPECT_EQ(size.y, c.size.y) << c.text;
    }
    lv_point_t expanded;
    lv_text_get_size(&expanded, "ab ab", font().font(), 0, 0, 8, LV_TEXT_FLAG_EXPAND);
    EXPECT_EQ(expanded.x, 14);
    EXPECT_EQ(expanded.y, 6);
    EXPECT_EQ(lv_text_get_width("ab ab", 5, font().font(), 1), 18);
}

TEST(Text, Utf8Decoding) {
    struct Case {
        const char* text;
        uint32_t letter;
        uint32_t length;
    };
    const Case cases[] = {
        {"A", 'A', 1},
        {"\xC3\xA9", 0xE9, 2},
        {"\xE2\x82\xAC", 0x20AC, 3},
        {"\xF0\x9F\x98\x80", 0x1F600, 4},
        {"\xE2\x82", 0xE2, 1}, // cut short: the lead byte alone
        {"\x80", 0x80, 1},
    };
    for (const Case& c : cases) {
        uint32_t i = 0;
        EXPECT_EQ(lv_text_encoded_next(c.text, &i), c.letter) << c.text;
        EXPECT_EQ(i, c.length) << c.text;
    }
}

} // namespace
