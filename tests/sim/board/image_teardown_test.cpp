// What the image leaves in the process's shared libraries goes with its board: host code that runs after a
// boot (the package and card tools of a second run, say) must not reach into the previous board's memory.
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <memory>
#include <string>

#include "tests/support/virtual_board.h"

namespace {

struct JsonText {
    void operator()(char* text) const { cJSON_free(text); }
};

TEST(BoardImageTeardown, HostJsonAllocatesOnTheHostOnceTheBootedImageIsGone) {
    {
        vtest::VirtualBoard board;
        board.boot_for(0.05); // past start-up, where the image hands cJSON its heap
    }
    cJSON* tree = cJSON_Parse(R"({"name":"reference","files":[1,2,3]})");
    ASSERT_NE(tree, nullptr);
    std::unique_ptr<char, JsonText> text(cJSON_PrintUnformatted(tree));
    cJSON_Delete(tree);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text.get()), R"({"name":"reference","files":[1,2,3]})");
}

} // namespace
