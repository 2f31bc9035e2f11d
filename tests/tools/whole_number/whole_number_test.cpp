// Whole numbers of the command lines: only the full text in decimal, in the option's range; a refused text
// leaves the option as it was.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "tools/whole_number/whole_number.h"

namespace {

using vtools::parse_whole_number;

TEST(WholeNumber, TakesOnlyTheWholeTextInRange) {
    const struct {
        std::string text;
        std::optional<uint32_t> value; // nothing: refused
    } cases[] = {
        {"0", 0u},
        {"42", 42u},
        {"007", 7u},
        {"4294967295", 4294967295u},
        {"4294967296", std::nullopt}, // one past the type's range
        {"", std::nullopt},
        {"-1", std::nullopt},
        {"+1", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"12x", std::nullopt},
        {"0x10", std::nullopt},
        {"1.5", std::nullopt},
    };
    for (const auto& c : cases) {
        uint32_t value = 99;
        EXPECT_EQ(parse_whole_number(c.text, value), c.value.has_value()) << "'" << c.text << "'";
        EXPECT_EQ(value, c.value.value_or(99)) << "'" << c.text << "'";
    }
}

TEST(WholeNumber, AnOptionalIsSetOnlyByANumber) {
    std::optional<uint64_t> option;
    EXPECT_FALSE(parse_whole_number("many", option));
    EXPECT_FALSE(option.has_value());
    EXPECT_TRUE(parse_whole_number("18446744073709551615", option));
    EXPECT_EQ(option, UINT64_MAX);
    EXPECT_FALSE(parse_whole_number("-3", option));
    EXPECT_EQ(option, UINT64_MAX);
}

} // namespace
