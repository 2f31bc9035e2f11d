/*
 * Checks how the updater's session file on the card is loaded, completed and deleted. The
 * parameterised test stages one file content or none, loads it on the virtual board, then holds
 * both the returned fields and the keys read back from the file against the same expected values.
 * Two more tests cover a file that needs no change and a deletion called twice. The code under
 * test runs inside run(), and its end is asserted before the captured results are used, because
 * they mean nothing if the run stopped early.
 */
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include <memory>
#include <string>

#include "applications/system/updater/session/updater_session.h"
#include "tests/applications/system/updater/support/updater_board.h"

namespace {

using updater_test::UpdaterBoardTest;
using vstm32::RunEnd;

constexpr const char* kSessionPath = "/ext/.update_session.json";

struct SessionCase {
    const char* name;
    std::optional<std::string> file; // none: no file on the card
    UpdaterSessionConfig expected;
    bool result;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in messages instead
// of a dump of the struct's bytes.
void PrintTo(const SessionCase& c, std::ostream* os) {
    *os << c.name;
}

// The four keys of the file as JSON values: each must be a boolean.
std::map<std::string, bool> booleans_in(const std::string& text) {
    std::map<std::string, bool> keys;
    std::unique_ptr<cJSON, decltype(&cJSON_Delete)> root(cJSON_Parse(text.c_str()), cJSON_Delete);
    // Text that does not parse gives an empty map, which cannot equal the four expected keys.
    if (!root)
        return keys;
    // Members of another type are left out, so a key still stored as the string "false" shows up
    // as missing in the comparison.
    for (cJSON* item = root->child; item; item = item->next)
        if (cJSON_IsBool(item))
            keys[item->string] = cJSON_IsTrue(item);
    return keys;
}

class SessionLoadTest : public UpdaterBoardTest, public testing::WithParamInterface<SessionCase> {};

TEST_P(SessionLoadTest, FillsTheFieldsAndLeavesAllFourKeysAsBooleans) {
    const SessionCase& c = GetParam();
    if (c.file)
        put(kSessionPath, *c.file);
    // All fields start false, so a field the load leaves untouched fails wherever true is
    // expected.
    UpdaterSessionConfig config{};
    bool result = false;
    auto run_result = run([&] { result = updater_session_config_load(&config); });
    ASSERT_EQ(run_result.end, RunEnd::Finished) << run_result.detail << "\n" << log;

    EXPECT_EQ(result, c.result);
    EXPECT_EQ(config.do_update_u5_firmware, c.expected.do_update_u5_firmware);
    EXPECT_EQ(config.do_update_917_firmware, c.expected.do_update_917_firmware);
    EXPECT_EQ(config.do_update_917_radio_stack, c.expected.do_update_917_radio_stack);
    EXPECT_EQ(config.do_update_resources, c.expected.do_update_resources);

    // The file must exist afterwards even in the NoFile case, so the load has to create it.
    auto text = get_text(kSessionPath);
    ASSERT_TRUE(text);
    std::map<std::string, bool> expected_keys = {
        {"do_update_u5_firmware", c.expected.do_update_u5_firmware},
        {"do_update_917_firmware", c.expected.do_update_917_firmware},
        {"do_update_917_radio_stack", c.expected.do_update_917_radio_stack},
        {"do_update_resources", c.expected.do_update_resources},
    };
    EXPECT_EQ(booleans_in(*text), expected_keys) << *text;
}

// A key that is missing or not a boolean counts as true: ResourcesOff gives one key and expects
// the other three back as true, in the struct and in the file. Text that cannot be parsed gives
// four true values, and the load still returns true.
INSTANTIATE_TEST_SUITE_P(
    Files, SessionLoadTest,
    testing::Values(SessionCase{"NoFile", std::nullopt, {true, true, true, true}, true},
                    SessionCase{
                        "ResourcesOff", R"({"do_update_resources": false})", {true, true, true, false}, true},
                    SessionCase{"NotJson", "this is not json", {true, true, true, true}, true},
                    SessionCase{"StringFalseIsNotABoolean",
                                R"({"do_update_u5_firmware": "false"})",
                                {true, true, true, true},
                                true},
                    SessionCase{"AllFourGiven",
                                R"({"do_update_u5_firmware": false, "do_update_917_firmware": true,
                        "do_update_917_radio_stack": false, "do_update_resources": true})",
                                {false, true, false, true},
                                true},
                    SessionCase{"EmptyFile", "", {true, true, true, true}, true}),
    [](const testing::TestParamInfo<SessionCase>& info) { return std::string(info.param.name); });

// The whole text is compared, so a change of spacing or key order would also fail. The one false
// value shows that the fields come from the file and not from the defaults.
TEST_F(UpdaterBoardTest, AFileWithNothingToChangeIsNotRewritten) {
    const std::string text = R"({"do_update_u5_firmware":true,"do_update_917_firmware":false,)"
                             R"("do_update_917_radio_stack":true,"do_update_resources":true})";
    put(kSessionPath, text);
    UpdaterSessionConfig config{};
    auto result = run([&] { EXPECT_TRUE(updater_session_config_load(&config)); });
    ASSERT_EQ(result.end, RunEnd::Finished) << result.detail;
    EXPECT_FALSE(config.do_update_917_firmware);
    EXPECT_EQ(get_text(kSessionPath), text);
}

TEST_F(UpdaterBoardTest, DeleteRemovesTheFileAndAcceptsAMissingOne) {
    put(kSessionPath, "{}");
    bool first = false;
    bool second = false;
    auto result = run([&] {
        // The second call finds the file already gone and must still report success.
        first = updater_session_config_delete();
        second = updater_session_config_delete();
    });
    ASSERT_EQ(result.end, RunEnd::Finished) << result.detail;
    EXPECT_TRUE(first);
    EXPECT_TRUE(second);
    EXPECT_FALSE(get(kSessionPath));
}

} // namespace
