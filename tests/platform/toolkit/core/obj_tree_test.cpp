/*
 * Checks how the toolkit's object tree builds, orders, classifies and deletes its objects. Two
 * chained test classes write each of their constructor and destructor calls to a shared journal,
 * and the tests compare the whole journal with an expected sequence. A third class counts the
 * style events that reach it during and after construction. The fixture starts a toolkit for each
 * test and empties the journal before the body runs.
 */
#include "tests/platform/toolkit/core/toolkit_display.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using vtest::ToolkitDisplay;

// What the classes' constructors and destructors and the objects' events saw, in order.
std::vector<std::string> journal;

// The toolkit's object comes first, so a pointer to it is also a pointer to the whole struct and
// the casts below hold.
struct Tracked {
    lv_obj_t obj;
    const char* name;
};

// Logs the class the object points to at that moment, not the one passed in. A derived object must
// therefore read as "base" while the base constructor runs.
void tracked_constructor(const lv_obj_class_t*, lv_obj_t* obj) {
    journal.push_back("construct " + std::string(obj->class_p->name));
}

// Here the class comes from the argument, and the object's name tells equal classes apart. The
// name must have been set, as make() does.
void tracked_destructor(const lv_obj_class_t* class_p, lv_obj_t* obj) {
    journal.push_back("destruct " + std::string(class_p->name) + " " + ((Tracked*)obj)->name);
}

// sizeof(Tracked) as the instance size is what gives name its storage behind the object.
const lv_obj_class_t base_class = {&lv_obj_class,
                                   tracked_constructor,
                                   tracked_destructor,
                                   nullptr,
                                   nullptr,
                                   "base",
                                   0,
                                   0,
                                   sizeof(Tracked),
                                   LV_OBJ_CLASS_THEME_INHERITABLE_FALSE};
// Shares both callbacks with its base, so one derived object leaves two construct and two destruct
// entries.
const lv_obj_class_t derived_class = {&base_class,
                                      tracked_constructor,
                                      tracked_destructor,
                                      nullptr,
                                      nullptr,
                                      "derived",
                                      0,
                                      0,
                                      sizeof(Tracked),
                                      LV_OBJ_CLASS_THEME_INHERITABLE_FALSE};

// Creation allocates the object and initialisation runs the constructors; the name is stored in
// between, so it is there from the first callback on. Only the pointer is kept, so the string must
// outlive the object, as literals do.
lv_obj_t* make(const lv_obj_class_t* class_p, lv_obj_t* parent, const char* name) {
    lv_obj_t* obj = lv_obj_class_create_obj(class_p, parent);
    ((Tracked*)obj)->name = name;
    lv_obj_class_init_obj(obj);
    return obj;
}

// The event arrives before the destructors run, so the name can still be read.
void on_delete(lv_event_t* e) {
    journal.push_back("delete event " + std::string(((Tracked*)lv_event_get_target_obj(e))->name));
}

class ObjTree : public ::testing::Test {
  protected:
    // The journal is global: without this a test would start with entries of the one before.
    void SetUp() override { journal.clear(); }
    ToolkitDisplay toolkit{72, 16, LV_COLOR_FORMAT_RGB888};
};

TEST_F(ObjTree, ConstructorsRunFromTheBaseDownEachSeeingItsOwnClass) {
    make(&derived_class, toolkit.screen(), "a");
    EXPECT_EQ(journal, (std::vector<std::string>{"construct base", "construct derived"}));
}

TEST_F(ObjTree, DeletingASubtreeSendsDeleteTopDownAndDestructsChildrenFirst) {
    lv_obj_t* top = make(&derived_class, toolkit.screen(), "top");
    lv_obj_t* child = make(&base_class, top, "child");
    make(&base_class, child, "grandchild");
    // Follows the first child from top to grandchild and ends when there is no child at index 0.
    for (lv_obj_t* obj = top; obj; obj = lv_obj_get_child(obj, 0)) {
        lv_obj_add_event_cb(obj, on_delete, LV_EVENT_DELETE, nullptr);
    }
    // Drops the four construct entries: two for top, one for each of the others.
    journal.clear();

    lv_obj_delete(top);

    // All three events precede the first destructor. Top gives two destruct entries, derived
    // before base, the reverse of construction.
    EXPECT_EQ(journal,
              (std::vector<std::string>{"delete event top", "delete event child", "delete event grandchild",
                                        "destruct base grandchild", "destruct base child",
                                        "destruct derived top", "destruct base top"}));
    EXPECT_EQ(lv_obj_get_child_count(toolkit.screen()), 0u);
}

// A constructor that creates children and then styles its own object: the object hears of its styles
// once it is complete, not in the middle of its construction.
struct Composite {
    // Must stay first for the casts. Nothing here initialises the fields below, so the counters
    // rely on creation handing out zeroed memory.
    lv_obj_t obj;
    lv_obj_t* inner;
    bool constructed;
    int early_style_events;
    int style_events;
};

void composite_constructor(const lv_obj_class_t*, lv_obj_t* obj) {
    auto* c = (Composite*)obj;
    c->inner = lv_obj_create(obj);
    lv_obj_set_style_pad_all(obj, 2, LV_PART_MAIN);
    // Set last, so a style event sent while this constructor still runs counts as early.
    c->constructed = true;
}

void composite_event(const lv_obj_class_t* class_p, lv_event_t* e) {
    auto* c = (Composite*)lv_event_get_current_target_obj(e);
    if (lv_event_get_code(e) == LV_EVENT_STYLE_CHANGED) {
        (c->constructed ? c->style_events : c->early_style_events)++;
    }
    // Hands the event on to the handler of the class below composite_class, so the plain object's
    // own handling still happens.
    lv_obj_event_base(class_p, e);
}

const lv_obj_class_t composite_class = {&lv_obj_class,
                                        composite_constructor,
                                        nullptr,
                                        composite_event,
                                        nullptr,
                                        "composite",
                                        0,
                                        0,
                                        sizeof(Composite),
                                        LV_OBJ_CLASS_THEME_INHERITABLE_FALSE};

TEST_F(ObjTree, StyleChangesWaitUntilTheConstructorsHaveRun) {
    lv_obj_t* obj = lv_obj_class_create_obj(&composite_class, toolkit.screen());
    lv_obj_class_init_obj(obj);
    auto* c = (Composite*)obj;
    EXPECT_EQ(c->early_style_events, 0);
    // Setting the padding on all sides still yields a single event, sent after the constructors.
    EXPECT_EQ(c->style_events, 1);
    EXPECT_EQ(lv_obj_get_parent(c->inner), obj);
}

TEST_F(ObjTree, ChildrenKeepTheirOrderWhenOneIsDeleted) {
    lv_obj_t* a = lv_obj_create(toolkit.screen());
    lv_obj_t* b = lv_obj_create(toolkit.screen());
    lv_obj_t* c = lv_obj_create(toolkit.screen());
    // Closes the gap: c moves from index 2 to 1, and index 2 then gives null. Index -1 counts from
    // the end.
    lv_obj_delete(b);
    EXPECT_EQ(lv_obj_get_child(toolkit.screen(), 0), a);
    EXPECT_EQ(lv_obj_get_child(toolkit.screen(), 1), c);
    EXPECT_EQ(lv_obj_get_child(toolkit.screen(), -1), c);
    EXPECT_EQ(lv_obj_get_child(toolkit.screen(), 2), nullptr);
    EXPECT_EQ(lv_obj_get_index(c), 1);
}

// The type check compares the object's own class only, while the class check also climbs the chain
// from derived to base to lv_obj_class.
TEST_F(ObjTree, ClassChecksTellExactClassFromDerivation) {
    lv_obj_t* obj = make(&derived_class, toolkit.screen(), "a");
    EXPECT_TRUE(lv_obj_check_type(obj, &derived_class));
    EXPECT_FALSE(lv_obj_check_type(obj, &base_class));
    EXPECT_TRUE(lv_obj_has_class(obj, &base_class));
    EXPECT_TRUE(lv_obj_has_class(obj, &lv_obj_class));
    EXPECT_FALSE(lv_obj_has_class(lv_obj_create(toolkit.screen()), &base_class));
}

TEST_F(ObjTree, ObjectsOfADisplayKnowItAndTheirScreen) {
    // Two levels below the layer, so both lookups have to climb to the root; a layer counts as the
    // screen of what it holds.
    lv_obj_t* child = lv_obj_create(lv_obj_create(lv_display_get_layer_top(toolkit.display())));
    EXPECT_EQ(lv_obj_get_display(child), toolkit.display());
    EXPECT_EQ(lv_obj_get_screen(child), lv_display_get_layer_top(toolkit.display()));
}

// A death test matches its pattern against stderr, so the log has to go there.
void print_to_stderr(lv_log_level_t, const char* line) {
    fputs(line, stderr);
}

// Misuse is logged with the failed expression and stops.
TEST(ObjTreeDeath, NullObjectIsTheNullPointerAssertion) {
    // The statement runs in a child process, so the callback registered there does not reach other
    // tests. The parentheses are escaped because the message is a regular expression.
    EXPECT_DEATH(
        {
            lv_log_register_print_cb(print_to_stderr);
            lv_obj_get_child_count(nullptr);
        },
        "Asserted at expression: obj != NULL \\(NULL pointer\\)");
}

} // namespace
