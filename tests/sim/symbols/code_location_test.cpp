// Code addresses to function, file and line, from the debug information of the process's own objects.
#include "sim/symbols/code_location.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

__attribute__((noinline)) uintptr_t return_address() {
    uintptr_t address = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
    asm volatile("" ::: "memory"); // not a tail call
    return address;
}

TEST(CodeLocation, ACallIsLocatedAtItsOwnLineInTheSourceTree) {
    // clang-format off
    uintptr_t address = return_address(); const unsigned line = __LINE__;
    // clang-format on
    std::optional<vsim::CodeLocation> location = vsim::locate_call(address);
    ASSERT_TRUE(location);
    EXPECT_EQ(location->file, "tests/sim/symbols/code_location_test.cpp");
    EXPECT_EQ(location->line, line);
    EXPECT_EQ(location->function, "TestBody");
    EXPECT_NE(vsim::caller_symbol(address).find("TestBody"), std::string::npos)
        << vsim::caller_symbol(address);
}

TEST(CodeLocation, AnAddressOutsideEveryObjectHasNone) {
    EXPECT_FALSE(vsim::locate_call(0x10));
    EXPECT_EQ(vsim::caller_symbol(0x10), "");
}

} // namespace
