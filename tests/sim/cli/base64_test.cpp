// Base64 of lengths that need no padding, one or two padding characters, and of bytes beyond ASCII.
#include <gtest/gtest.h>

#include <string>

#include "sim/cli/base64.h"

namespace {

using namespace std::string_literals;

// Passes pointer and size, so zero bytes inside the text are encoded too. The view borrows the
// string's memory, which outlives the call.
std::string base64_of_text(const std::string& text) {
    return vsim::base64_of({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

TEST(Base64, EncodesAsRfc4648) {
    // For "f", 0x66 splits into 011001 and 10 padded to 100000, that is Z and g, then two '='. The
    // s suffix in the last row keeps its trailing zero byte, which a plain literal would lose.
    const std::pair<std::string, std::string> cases[] = {{"", ""},
                                                         {"f", "Zg=="},
                                                         {"fo", "Zm8="},
                                                         {"foo", "Zm9v"},
                                                         {"foob", "Zm9vYg=="},
                                                         {"fooba", "Zm9vYmE="},
                                                         {"foobar", "Zm9vYmFy"},
                                                         {"\xff\xfe\x00"s, "//4A"}};
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(base64_of_text(text), expected) << text;
}

} // namespace
