// The scene stack on the virtual board: which handlers run on push, replace, events and free, what the data
// blocks keep, and misuse being fatal where the check stands.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "applications/services/gui/scene_manager/scene_manager.h"
#include "tests/support/crash_site.h"
#include "tests/support/virtual_board.h"

namespace {

constexpr const char* kSource = "applications/services/gui/scene_manager/scene_manager.cpp";

// What the handlers saw, in order: "enter 3", "exit 0", "event 1:42".
struct Journal {
    // Handlers append here as they are called, so comparing the whole list also catches an extra,
    // missing or misplaced call.
    std::vector<std::string> lines;
    // The answer the event handlers give. A test flips it between two events to see both results
    // come back through the manager.
    bool consume = true;
};

// Each Id makes a separate function, which is how a journal line can tell whose handler ran. The
// context is the journal pointer given to scene_manager_alloc, and the cast relies on every
// manager here being allocated with one.
template <int Id> void enter(void* context) {
    static_cast<Journal*>(context)->lines.push_back("enter " + std::to_string(Id));
}
template <int Id> void leave(void* context) {
    static_cast<Journal*>(context)->lines.push_back("exit " + std::to_string(Id));
}
// Writes the scene, the event's type and its value: custom event 42 sent to scene 2 becomes "event
// 2:0:42", where the 0 is the type.
template <int Id> bool event(const SceneManagerEvent* e, void* context) {
    auto* journal = static_cast<Journal*>(context);
    journal->lines.push_back("event " + std::to_string(Id) + ":" + std::to_string(e->type) + ":" +
                             std::to_string(e->event));
    return journal->consume;
}

// Scenes 0 and 2 keep 16 bytes of data, 1 and 3 none.
const Scene kScene0 = {enter<0>, leave<0>, event<0>, 16};
// With a data size of 0 the manager hands out a null pointer for this scene instead of a block.
const Scene kScene1 = {enter<1>, leave<1>, event<1>, 0};
const Scene kScene2 = {enter<2>, leave<2>, event<2>, 16};
const Scene kScene3 = {enter<3>, leave<3>, event<3>, 0};
// A scene's id is its index in this table, so the template numbers above must follow the same
// order. The count of 4 is passed separately to scene_manager_alloc and has to change with the
// table.
const SceneArray kScenes[] = {&kScene0, &kScene1, &kScene2, &kScene3};

using Lines = std::vector<std::string>;

// Each call gets a new board and an empty journal, so no state passes from one test to another.
// The journal lives in this frame and outlasts the body, which leaves it readable after the
// manager is freed.
vstm32::RunResult run(const std::function<void(Journal&)>& body) {
    vtest::VirtualBoard board;
    Journal journal;
    return board.run_kernel_test([&] { body(journal); }, 10);
}

// The expectations inside a body count only if they are reached. A run that stopped halfway would
// skip the rest unnoticed if its end were not checked here.
void expect_finished(const vstm32::RunResult& result) {
    EXPECT_EQ(result.end, vstm32::RunEnd::Finished)
        << vstm32::run_end_name(result.end) << ": " << result.detail;
}

TEST(SceneManager, AFreshManagerHasNoSceneAndAnswersNothing) {
    expect_finished(run([](Journal& journal) {
        SceneManager* manager = scene_manager_alloc(kScenes, 4, &journal);
        // With no scene on the stack the id is the largest 32-bit value, which is no index into
        // the table.
        EXPECT_EQ(scene_manager_get_current_scene_id(manager), 0xFFFFFFFFu);
        EXPECT_EQ(scene_manager_get_current_scene(manager), nullptr);
        EXPECT_FALSE(scene_manager_handle_custom_event(manager, 7));
        // Id 1 is in range, so the call gets past the range check and answers false because there
        // is no current scene to replace.
        EXPECT_FALSE(scene_manager_replace_current_scene(manager, 1));
        scene_manager_free(manager);
        EXPECT_EQ(journal.lines, Lines{});
    }));
}

TEST(SceneManager, PushingSeveralExitsOnceAndEntersOnlyTheLast) {
    expect_finished(run([](Journal& journal) {
        SceneManager* manager = scene_manager_alloc(kScenes, 4, &journal);
        scene_manager_next_scene(manager, 0);
        uint32_t ids[] = {1, 2, 3};
        scene_manager_next_scenes(manager, ids, 3);
        // Scenes 1 and 2 are pushed without being entered: scene 0 exits once and only the last
        // id, 3, is entered.
        EXPECT_EQ(journal.lines, (Lines{"enter 0", "exit 0", "enter 3"}));
        EXPECT_EQ(scene_manager_get_current_scene_id(manager), 3u);
        EXPECT_EQ(scene_manager_get_current_scene(manager), &kScene3);
        // The ids below the top stay on the stack: replacing the top leaves them.
        journal.lines.clear();
        EXPECT_TRUE(scene_manager_replace_current_scene(manager, 2));
        EXPECT_EQ(journal.lines, (Lines{"exit 3", "enter 2"}));
        scene_manager_free(manager);
    }));
}

TEST(SceneManager, ReplacingASceneByItselfExitsAndEntersItAgain) {
    expect_finished(run([](Journal& journal) {
        SceneManager* manager = scene_manager_alloc(kScenes, 4, &journal);
        scene_manager_next_scene(manager, 1);
        // Replacing has no shortcut for an equal id, so a scene can be restarted this way.
        EXPECT_TRUE(scene_manager_replace_current_scene(manager, 1));
        EXPECT_EQ(journal.lines, (Lines{"enter 1", "exit 1", "enter 1"}));
        scene_manager_free(manager);
    }));
}

TEST(SceneManager, CustomEventsGoToTheCurrentSceneAndReturnItsAnswer) {
    expect_finished(run([](Journal& journal) {
        SceneManager* manager = scene_manager_alloc(kScenes, 4, &journal);
        scene_manager_next_scene(manager, 2);
        EXPECT_TRUE(scene_manager_handle_custom_event(manager, 42));
        journal.consume = false;
        // The largest value is delivered like any other event, although the same number stands for
        // "no scene" as an id. The journal shows it unsigned, as 4294967295.
        EXPECT_FALSE(scene_manager_handle_custom_event(manager, 0xFFFFFFFF));
        EXPECT_EQ(journal.lines, (Lines{"enter 2", "event 2:0:42", "event 2:0:4294967295"}));
        scene_manager_free(manager);
    }));
}

TEST(SceneManager, FreeExitsTheCurrentSceneOnce) {
    expect_finished(run([](Journal& journal) {
        SceneManager* manager = scene_manager_alloc(kScenes, 4, &journal);
        uint32_t ids[] = {0, 1};
        scene_manager_next_scenes(manager, ids, 2);
        scene_manager_free(manager);
        // The journal is compared after the free because the exit is written during it. Scene 0
        // lies below the top and was never entered, so it gets no exit either.
        EXPECT_EQ(journal.lines, (Lines{"enter 1", "exit 1"}));
    }));
}

// Data blocks start zeroed, survive other scenes being current and are the scene's own.
TEST(SceneManager, ASceneFindsItsDataOfTheLastVisit) {
    expect_finished(run([](Journal& journal) {
        SceneManager* manager = scene_manager_alloc(kScenes, 4, &journal);
        scene_manager_next_scene(manager, 0);
        // Data can be asked for only while its scene is current, which is why each request in this
        // test follows a switch to that scene.
        auto* data0 = static_cast<uint8_t*>(scene_manager_get_scene_data(manager, 0));
        ASSERT_NE(data0, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(data0), 16), std::string(16, '\0'));
        // Index 15 is the last of the 16 bytes, so finding it again later shows the block is kept
        // to its end.
        data0[15] = 0x5A;
        scene_manager_replace_current_scene(manager, 2);
        auto* data2 = static_cast<uint8_t*>(scene_manager_get_scene_data(manager, 2));
        EXPECT_NE(data2, data0);
        EXPECT_EQ(data2[15], 0);
        scene_manager_replace_current_scene(manager, 1);
        EXPECT_EQ(scene_manager_get_scene_data(manager, 1), nullptr);
        scene_manager_replace_current_scene(manager, 0);
        // The same address must come back, not merely equal contents: the block is neither freed
        // nor moved while scenes 2 and 1 are current.
        EXPECT_EQ(scene_manager_get_scene_data(manager, 0), data0);
        EXPECT_EQ(data0[15], 0x5A);
        scene_manager_free(manager);
    }));
}

// A long push grows the stack; the scene below is still there to be replaced at the top.
TEST(SceneManager, TheStackGrowsPastAnyFirstSize) {
    expect_finished(run([](Journal& journal) {
        SceneManager* manager = scene_manager_alloc(kScenes, 4, &journal);
        std::vector<uint32_t> ids(100);
        for (size_t i = 0; i < ids.size(); i++) {
            // The ids run 0, 1, 2, 3 and start over. The last index is 99, and 99 % 4 is 3, so
            // scene 3 ends up current and is the only one entered.
            ids[i] = i % 4;
        }
        scene_manager_next_scenes(manager, ids.data(), ids.size());
        EXPECT_EQ(scene_manager_get_current_scene_id(manager), 3u);
        EXPECT_EQ(journal.lines, Lines{"enter 3"});
        scene_manager_free(manager);
    }));
}

// Each case sets either check or function and leaves the other null; the test picks its comparison
// by whether check is set.
struct FatalCase {
    const char* name;
    std::function<void(Journal&)> body;
    const char* check; // the check's code, or null for one that stands more than once (then: the function)
    const char* function;
};

// GoogleTest finds this overload by the argument's type and prints the case's name in place of its
// raw bytes.
void PrintTo(const FatalCase& c, std::ostream* os) {
    *os << c.name;
}

class SceneManagerMisuse : public ::testing::TestWithParam<FatalCase> {};

TEST_P(SceneManagerMisuse, StopsAtItsCheck) {
    const FatalCase& c = GetParam();
    // Stays false when the body stops at a check, because the line that sets it is never reached.
    // This catches a misuse that the manager let through.
    bool returned = false;
    vstm32::RunResult result = run([&](Journal& journal) {
        c.body(journal);
        returned = true;
    });
    EXPECT_FALSE(returned);
    if (c.check) {
        EXPECT_TRUE(vtest::crashed_at(result, kSource, c.check));
    } else {
        EXPECT_TRUE(vtest::crashed_in(result, kSource, c.function));
    }
}

// The manager comes back with an empty stack. The cases do not free it, since each is expected to
// stop inside the call that follows.
SceneManager* fresh(Journal& journal) {
    return scene_manager_alloc(kScenes, 4, &journal);
}

// Each case breaks one rule and keeps its other arguments valid, so that the named check is the
// one that stops it. Id 4, for example, is the first outside a table of 0 to 3. The names also
// become test names, so they must be unique and hold no spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, SceneManagerMisuse,
    ::testing::Values(
        FatalCase{"NullTable", [](Journal& j) { scene_manager_alloc(nullptr, 4, &j); }, "mavo_check(scenes)",
                  nullptr},
        FatalCase{"ZeroCount", [](Journal& j) { scene_manager_alloc(kScenes, 0, &j); },
                  "mavo_check(scene_count > 0)", nullptr},
        FatalCase{"NullIdList", [](Journal& j) { scene_manager_next_scenes(fresh(j), nullptr, 1); },
                  "mavo_check(scene_ids)", nullptr},
        FatalCase{"EmptyIdList",
                  [](Journal& j) {
                      // A real id is passed so that the null check is satisfied and the count of 0
                      // is what stops the call.
                      uint32_t id = 0;
                      scene_manager_next_scenes(fresh(j), &id, 0);
                  },
                  "mavo_check(scene_ids_count > 0)", nullptr},
        FatalCase{"PushedIdOutOfRange", [](Journal& j) { scene_manager_next_scene(fresh(j), 4); },
                  "mavo_check(scene_ids[i] < manager->scene_count)", nullptr},
        // Checked before the stack is looked at: fatal also with no current scene.
        FatalCase{"ReplacingWithAnIdOutOfRange",
                  [](Journal& j) { scene_manager_replace_current_scene(fresh(j), 4); },
                  "mavo_check(scene_id < manager->scene_count)", nullptr},
        FatalCase{"DataOfASceneNotCurrent",
                  [](Journal& j) {
                      SceneManager* manager = fresh(j);
                      scene_manager_next_scene(manager, 0);
                      // Scene 2 is in the table and has data of its own, so the request fails only
                      // because scene 0 is current.
                      scene_manager_get_scene_data(manager, 2);
                  },
                  "mavo_check(scene_id == scene_manager_get_current_scene_id(manager)", nullptr},
        FatalCase{"DataOnAnEmptyStack", [](Journal& j) { scene_manager_get_scene_data(fresh(j), 0); },
                  "mavo_check(scene_id == scene_manager_get_current_scene_id(manager)", nullptr},
        FatalCase{"NullManager", [](Journal&) { scene_manager_handle_custom_event(nullptr, 1); }, nullptr,
                  "scene_manager_handle_custom_event"}),
    [](const ::testing::TestParamInfo<FatalCase>& info) { return std::string(info.param.name); });

} // namespace
