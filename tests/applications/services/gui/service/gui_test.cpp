// The GUI service in the booted image: the layers of the back display with its narrower main layer as the
// OLED shows them, frames reaching both display services from their one buffer, widgets styled for the
// display they are created on, key input going down the layers and stopping at the first that consumed it,
// and the toolkit's log lines in the system log.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "applications/services/gui/modules/widget/widget_i.h"
#include "lib/runtime/thread/kernel_services.h"
#include "platform/devices/oled/ssd1320.h"
#include "tests/applications/services/gui/service/gui_run.h"
#include "tests/support/front_display_standin.h"

namespace {

using gui_test::GuiTest;

constexpr unsigned kBackWidth = 160, kBackHeight = 80;
// Longer than a refresh period of the toolkit and a frame-sync period of the panel together.
constexpr uint32_t kShowMs = 100;

lv_obj_t* obj_of(Widget* widget) {
    return reinterpret_cast<lv_obj_t*>(widget);
}

Widget* white_box(Widget* parent) {
    Widget* box = widget_alloc(parent);
    lv_obj_set_style_bg_color(obj_of(box), lv_color_white(), LV_PART_MAIN);
    lv_obj_set_style_bg_opa(obj_of(box), LV_OPA_COVER, LV_PART_MAIN);
    return box;
}

// The right-most lit column of a row of the panel, -1 when the row is dark.
int last_lit_column(const vdev::OledPicture& picture, unsigned y) {
    for (int x = kBackWidth - 1; x >= 0; --x)
        if (picture.grey_at(x, y) != 0)
            return x;
    return -1;
}

TEST_F(GuiTest, AFullSizeWidgetOnTheBackMainLayerEndsTwelveColumnsBeforeTheEdge) {
    struct Case {
        const char* name;
        GuiLayerId layer;
        int32_t right_edge;
        bool seen; // the screen's opaque background hides the bottom layer
    };
    const Case cases[] = {
        {"system", GuiLayerIdSystem, 159, true},
        {"top", GuiLayerIdTop, 159, true},
        {"main", GuiLayerIdMain, 147, true},
        {"bottom", GuiLayerIdBottom, 159, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run_gui([&](Gui* gui) {
            gui_lock(gui);
            Widget* box = white_box(gui_layer_get_root_widget(gui_get_layer(gui, c.layer), GuiDisplayIdBack));
            lv_obj_update_layout(obj_of(box));
            lv_area_t area;
            lv_obj_get_coords(obj_of(box), &area);
            gui_unlock(gui);
            EXPECT_EQ(area.x1, 0);
            EXPECT_EQ(area.x2, c.right_edge);
            EXPECT_EQ(area.y2, static_cast<int32_t>(kBackHeight) - 1);
            mavo_delay_ms(kShowMs);
            vdev::OledPicture picture = board().back_panel().picture();
            for (unsigned y : {0u, kBackHeight / 2, kBackHeight - 1})
                EXPECT_EQ(last_lit_column(picture, y), c.seen ? c.right_edge : -1) << "row " << y;
            if (c.seen) {
                EXPECT_NE(picture.grey_at(0, 0), 0);
            }
            EXPECT_TRUE(board().back_panel().refusals().empty());
        });
    }
}

// Each display's frame goes whole to its own service: the front one as 72 x 16 RGB888, the back one onto
// the panel.
TEST_F(GuiTest, EachDisplaysFramesReachItsOwnService) {
    run_gui([&](Gui* gui) {
        gui_lock(gui);
        Widget* front =
            widget_alloc(gui_layer_get_root_widget(gui_get_layer(gui, GuiLayerIdMain), GuiDisplayIdFront));
        widget_set_width(front, 10);
        lv_obj_set_style_bg_color(obj_of(front), lv_color_make(0x10, 0x20, 0x30), LV_PART_MAIN);
        lv_obj_set_style_bg_opa(obj_of(front), LV_OPA_COVER, LV_PART_MAIN);
        Widget* back =
            white_box(gui_layer_get_root_widget(gui_get_layer(gui, GuiLayerIdMain), GuiDisplayIdBack));
        widget_set_width(back, 20);
        gui_unlock(gui);
        mavo_delay_ms(kShowMs);

        const auto& frames = vtest::front_display_standin_frames();
        ASSERT_FALSE(frames.empty());
        const vtest::FrontFrame& frame = frames.back();
        ASSERT_EQ(frame.size(), 72u * 16 * 3);
        auto pixel = [&](unsigned x, unsigned y) {
            size_t at = (y * 72 + x) * 3;
            return std::vector<uint8_t>(frame.begin() + at, frame.begin() + at + 3);
        };
        EXPECT_EQ(pixel(9, 15), (std::vector<uint8_t>{0x30, 0x20, 0x10})) << "blue, green, red";
        EXPECT_EQ(pixel(10, 0), (std::vector<uint8_t>{0, 0, 0}));

        vdev::OledPicture picture = board().back_panel().picture();
        EXPECT_EQ(last_lit_column(picture, 40), 19);
        EXPECT_EQ(picture.grey_at(19, 40), 15);
    });
}

// The toolkit runs from the service's loop every 8 ms: a timer that asks for every millisecond runs once a
// tick (its first run waits for the time the toolkit asked for before the timer was there, a refresh period
// at most).
TEST_F(GuiTest, TheToolkitRunsEveryEightMilliseconds) {
    run_gui([&](Gui* gui) {
        static std::vector<uint32_t> ran;
        ran.clear();
        gui_lock(gui);
        lv_timer_t* timer = lv_timer_create([](lv_timer_t*) { ran.push_back(mavo_get_tick()); }, 1, nullptr);
        gui_unlock(gui);
        mavo_delay_ms(120);
        gui_lock(gui);
        lv_timer_delete(timer);
        gui_unlock(gui);
        ASSERT_GE(ran.size(), 9u);
        for (size_t i = 1; i < ran.size(); ++i)
            EXPECT_EQ(ran[i] - ran[i - 1], 8u) << "run " << i;
    });
}

// Widgets of a class of the test's own, which notes the styles it is given and the events it is offered.
struct Probe {
    std::string name;
    bool consumes = false;
};

std::map<const Widget*, Probe> g_probes;
std::vector<std::string> g_seen;

bool probe_input(Widget* widget, const InputEvent* event) {
    const Probe& probe = g_probes.at(widget);
    g_seen.push_back(probe.name + " key " + std::to_string(event->key));
    return probe.consumes;
}

void probe_style_front(Widget* widget) {
    g_seen.push_back("front style");
}

void probe_style_back(Widget* widget) {
    g_seen.push_back("back style");
}

const WidgetClassData kProbeData = {
    .input_callback = probe_input,
    .style_callbacks = {probe_style_front, probe_style_back},
    .draw_scrollbar_thumb = nullptr,
};

const lv_obj_class_t kProbeClass = {
    .base_class = &widget_class,
    .constructor_cb = nullptr,
    .destructor_cb = nullptr,
    .event_cb = nullptr,
    .user_data = const_cast<WidgetClassData*>(&kProbeData),
    .name = "test-probe",
    .width_def = LV_PCT(100),
    .height_def = LV_PCT(100),
    .instance_size = sizeof(Widget),
    .theme_inheritable = LV_OBJ_CLASS_THEME_INHERITABLE_TRUE,
};

Widget* probe_alloc(Widget* parent, const std::string& name, bool consumes) {
    lv_obj_t* obj = lv_obj_class_create_obj(&kProbeClass, obj_of(parent));
    lv_obj_class_init_obj(obj);
    Widget* widget = reinterpret_cast<Widget*>(obj);
    g_probes[widget] = Probe{name, consumes};
    return widget;
}

TEST_F(GuiTest, AWidgetIsStyledForTheDisplayItIsCreatedOn) {
    run_gui([&](Gui* gui) {
        g_seen.clear();
        gui_lock(gui);
        GuiLayer* main = gui_get_layer(gui, GuiLayerIdMain);
        probe_alloc(gui_layer_get_root_widget(main, GuiDisplayIdBack), "back", false);
        probe_alloc(gui_layer_get_root_widget(main, GuiDisplayIdFront), "front", false);
        // A plain toolkit object is no widget: no style of the widget classes.
        lv_obj_create(obj_of(gui_layer_get_root_widget(main, GuiDisplayIdBack)));
        gui_unlock(gui);
        EXPECT_EQ(g_seen, (std::vector<std::string>{"back style", "front style"}));
        g_probes.clear();
    });
}

// Input items of the test's own, noting the events they are offered.
struct ItemProbe {
    std::string name;
    bool consumes = false;
};

bool item_input(const InputEvent* event, void* context) {
    auto* probe = static_cast<ItemProbe*>(context);
    g_seen.push_back(probe->name + " key " + std::to_string(event->key));
    return probe->consumes;
}

// On each layer: one probe widget on the front display, two on the back one, and two input items.
struct InputLayout {
    const char* consumer; // the probe that consumes, or none
    std::vector<std::string> seen;
};

const char* const kLayerNames[] = {"system", "top", "main", "bottom"};

std::vector<std::string> layer_visit(const std::string& layer, bool items) {
    std::vector<std::string> seen = {layer + " front", layer + " back a", layer + " back b"};
    if (items) {
        seen.push_back(layer + " item 1");
        seen.push_back(layer + " item 2");
    }
    return seen;
}

std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

TEST_F(GuiTest, InputGoesDownTheLayersAndStopsAtTheFirstThatConsumedIt) {
    const InputLayout cases[] = {
        {nullptr, concat({layer_visit("system", true), layer_visit("top", true), layer_visit("main", true),
                          layer_visit("bottom", true)})},
        // The second back widget still gets it; the top layer's items and the layers below do not.
        {"top back a", concat({layer_visit("system", true), layer_visit("top", false)})},
        {"system front", layer_visit("system", false)},
        {"bottom back b", concat({layer_visit("system", true), layer_visit("top", true),
                                  layer_visit("main", true), layer_visit("bottom", false)})},
        // Both items get it; the bottom layer does not.
        {"main item 1",
         concat({layer_visit("system", true), layer_visit("top", true), layer_visit("main", true)})},
    };
    for (const InputLayout& c : cases) {
        SCOPED_TRACE(c.consumer ? c.consumer : "nobody");
        run_gui([&](Gui* gui) {
            std::vector<ItemProbe> item_probes;
            item_probes.reserve(GuiLayerIdMax * 2);
            std::vector<GuiInputItem> items(GuiLayerIdMax * 2);
            gui_lock(gui);
            for (int id = 0; id < GuiLayerIdMax; ++id) {
                std::string layer_name = kLayerNames[id];
                auto consumes = [&](const std::string& name) { return c.consumer && name == c.consumer; };
                GuiLayer* layer = gui_get_layer(gui, static_cast<GuiLayerId>(id));
                for (const char* name : {"back a", "back b"}) {
                    std::string full = layer_name + " " + name;
                    probe_alloc(gui_layer_get_root_widget(layer, GuiDisplayIdBack), full, consumes(full));
                }
                std::string front = layer_name + " front";
                probe_alloc(gui_layer_get_root_widget(layer, GuiDisplayIdFront), front, consumes(front));
                // Listed in order: item 1, then item 2.
                for (int i = 2; i >= 1; --i) {
                    std::string full = layer_name + " item " + std::to_string(i);
                    item_probes.push_back(ItemProbe{full, consumes(full)});
                    GuiInputItem& item = items[id * 2 + i - 1];
                    item = GuiInputItem{item_input, &item_probes.back(), layer->input_list};
                    layer->input_list = &item;
                }
            }
            g_seen.clear();
            gui_unlock(gui);

            InputEvent event{InputKeyOk, InputTypeShort, 0, 1};
            ASSERT_EQ(mavo_message_queue_put(gui->input_queue, &event, 0), MavoStatusOk);
            mavo_delay_ms(20);
            std::vector<std::string> expected;
            for (const std::string& name : c.seen)
                expected.push_back(name + " key 4");
            EXPECT_EQ(g_seen, expected);

            // The input items live on this thread's stack: off the layers before it goes.
            gui_lock(gui);
            for (int id = 0; id < GuiLayerIdMax; ++id)
                gui_get_layer(gui, static_cast<GuiLayerId>(id))->input_list = nullptr;
            gui_unlock(gui);
            g_probes.clear();
        });
    }
}

// Events that arrive together are each handed down in turn, in the order they came.
TEST_F(GuiTest, QueuedEventsAreHandedDownInOrder) {
    run_gui([&](Gui* gui) {
        gui_lock(gui);
        probe_alloc(gui_layer_get_root_widget(gui_get_layer(gui, GuiLayerIdMain), GuiDisplayIdBack), "main",
                    true);
        g_seen.clear();
        for (uint8_t key : {InputKeyUp, InputKeyDown, InputKeyBack}) {
            InputEvent event{key, InputTypePress, 0, key};
            ASSERT_EQ(mavo_message_queue_put(gui->input_queue, &event, 0), MavoStatusOk);
        }
        // Held here, the lock keeps the GUI from taking any of them yet.
        gui_unlock(gui);
        mavo_delay_ms(20);
        EXPECT_EQ(g_seen, (std::vector<std::string>{"main key 0", "main key 1", "main key 5"}));
        g_probes.clear();
    });
}

TEST_F(GuiTest, AToolkitLogLineReachesTheSystemLogWithoutItsLastCharacter) {
    struct Case {
        lv_log_level_t level;
        const char* line;
        const char* logged;
    };
    const Case cases[] = {
        {LV_LOG_LEVEL_TRACE, "trace line\n", "[D][Gui] trace line\n"},
        {LV_LOG_LEVEL_INFO, "info line\n", "[I][Gui] info line\n"},
        {LV_LOG_LEVEL_WARN, "warn line!", "[W][Gui] warn line\n"},
        {LV_LOG_LEVEL_ERROR, "error line\n", "[E][Gui] error line\n"},
        {LV_LOG_LEVEL_USER, "user line\n", "[D][Gui] user line\n"},
        {LV_LOG_LEVEL_WARN, "", "[W][Gui] \n"},
    };
    run_gui([&](Gui*) {
        for (const Case& c : cases)
            gui_log_callback(c.level, c.line);
        // And through the toolkit's own log, which ends its lines with a line end.
        LV_LOG_WARN("from the toolkit %d", 7);
    });
    std::string text = log();
    for (const Case& c : cases)
        EXPECT_NE(text.find(c.logged), std::string::npos) << c.logged << "\n" << text;
    size_t at = text.find("from the toolkit 7");
    ASSERT_NE(at, std::string::npos) << text;
    size_t start = text.rfind('\n', at) + 1, end = text.find('\n', at);
    std::string line = text.substr(start, end - start);
    EXPECT_EQ(line.rfind("[W][Gui] [Warn]", 0), 0u) << line;
    EXPECT_EQ(line.back(), ')') << "the toolkit's line end is gone: " << line;
    EXPECT_NE(text.substr(end, 2), "\n\n") << "no empty line after it";
}

} // namespace
