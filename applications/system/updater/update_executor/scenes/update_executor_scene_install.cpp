// The install scene: title, percentage and bar on both displays, and the stage's text on the back one.
#include "applications/services/gui/modules/icons/icons.h"
#include "applications/services/gui/modules/image/image.h"
#include "applications/system/updater/update_executor/scenes/update_executor_scene.h"
#include "applications/system/updater/update_executor/update_executor_i.h"
#include "lib/runtime/check/check.h"

// Builds a title, a percentage and a bar on each display, then rewrites the numbers whenever a
// progress event arrives. Entering creates the widgets and stores in the scene's data the ones
// that change later; the event handler finds them there and fills them from the percentage and
// status in the executor. The event itself carries no values, so the executor has to be updated
// before it is sent. Leaving frees the two root layouts.
static UpdateExecutorInstallScene* install_scene_data(UpdateExecutor* executor) {
    return (UpdateExecutorInstallScene*)scene_manager_get_scene_data(executor->scene_manager,
                                                                     UpdateExecutorSceneIdxInstall);
}

// Stacks a text row over the bar. The row must have its percentage label before the fader is made,
// because the fader is aligned to that label. The caller holds the GUI lock.
static void install_scene_build_front(UpdateExecutor* executor, UpdateExecutorInstallScene* scene) {
    scene->front_layout = flex_layout_alloc(executor->front_container, FlexLayoutTypeColumn);
    flex_layout_set_spacing(scene->front_layout, 1);
    Widget* column = flex_layout_get_base(scene->front_layout);

    FlexLayout* row = flex_layout_alloc(column, FlexLayoutTypeRow);
    widget_set_height(flex_layout_get_base(row), 9);
    Widget* row_base = flex_layout_get_base(row);
    Label* title = update_executor_scene_label(row_base, "Installing update", UPDATE_EXECUTOR_FONT_SMALL);
    widget_set_size_content(label_get_base(title));
    // Grow 1 here against 0 for the percentage gives the title all the width the percentage
    // leaves, which keeps the percentage at the row's right end.
    flex_layout_set_child_widget_grow(row, label_get_base(title), 1);
    scene->front_percent_label = update_executor_scene_label(row_base, "0%", UPDATE_EXECUTOR_FONT_SMALL);
    widget_set_size_content(label_get_base(scene->front_percent_label));
    flex_layout_set_child_widget_grow(row, label_get_base(scene->front_percent_label), 0);
    // A long title slides under the percentage and fades out before it.
    scene->front_fader = overlap_fader_alloc(row_base);
    overlap_fader_align_to(scene->front_fader, label_get_base(scene->front_percent_label),
                           OverlapFaderSideLeft);
    widget_set_width(overlap_fader_get_base(scene->front_fader), 10);

    scene->front_progress_bar = progress_bar_alloc(column);
    widget_set_height(progress_bar_get_base(scene->front_progress_bar), 4);
}

// Stacks the headline, the bar and the status text from top to bottom in the order they are
// allocated. Like the front builder it takes no lock and relies on the caller's.
static void install_scene_build_back(UpdateExecutor* executor, UpdateExecutorInstallScene* scene) {
    scene->back_layout = flex_layout_alloc(executor->back_container, FlexLayoutTypeColumn);
    flex_layout_set_align(scene->back_layout, FlexLayoutAlignEnd, FlexLayoutAlignStart,
                          FlexLayoutAlignCenter);
    Widget* column = flex_layout_get_base(scene->back_layout);
    widget_set_padding(column, 2, 2, 0, 0);

    FlexBox* headline = flex_box_alloc(column);
    flex_box_set_flow(headline, FlexBoxFlowRow);
    flex_box_set_align(headline, FlexBoxAlignStart, FlexBoxAlignEnd);
    flex_box_set_spacing(headline, 4);
    Widget* headline_base = flex_box_get_base(headline);
    widget_set_margin(headline_base, 0, 0, 0, 7);
    Image* icon = image_alloc(headline_base);
    image_set_source(icon, (const char*)&I_install_back_12x12);
    widget_set_padding(image_get_base(icon), 0, 0, 0, 1);
    update_executor_scene_label(headline_base, "Installing update", UPDATE_EXECUTOR_FONT_LARGE);
    scene->back_percent_label = update_executor_scene_label(headline_base, "0%", UPDATE_EXECUTOR_FONT_LARGE);
    // Left out of the headline's flow, the percentage is placed by its own alignment at the right
    // edge, so going from "9%" to "10%" does not shift the icon or the title.
    widget_set_ignore_layout(label_get_base(scene->back_percent_label), true);
    widget_set_align(label_get_base(scene->back_percent_label), AlignRightMid);

    scene->back_progress_bar = progress_bar_alloc(column);
    Widget* bar = progress_bar_get_base(scene->back_progress_bar);
    widget_set_height(bar, 6);
    widget_set_margin(bar, 0, 0, 0, 15);

    FlexBox* detail = flex_box_alloc(column);
    flex_box_set_flow(detail, FlexBoxFlowRow);
    flex_box_set_align(detail, FlexBoxAlignCenter, FlexBoxAlignCenter);
    flex_box_set_spacing(detail, 3);
    widget_set_padding(flex_box_get_base(detail), 0, 0, 0, 8);
    // Stays empty until the first progress event brings a status text.
    scene->back_detail_label =
        update_executor_scene_label(flex_box_get_base(detail), "", UPDATE_EXECUTOR_FONT_MEDIUM);
    label_set_text_color(scene->back_detail_label, update_executor_grey);
}

// The "0%" texts agree with the executor at this point: its record starts zeroed, and
// update_executor_alloc enters this scene before it starts the worker.
void update_executor_install_scene_on_enter(void* context) {
    mavo_check(context);
    UpdateExecutor* executor = (UpdateExecutor*)context;
    UpdateExecutorInstallScene* scene = install_scene_data(executor);
    // One lock spans both builders, so the GUI is not released with only one display built.
    gui_lock(executor->gui);
    install_scene_build_front(executor, scene);
    install_scene_build_back(executor, scene);
    gui_unlock(executor->gui);
}

// Runs in the thread that sends the event, which for progress is the worker's, so the widgets are
// changed only under the GUI lock.
bool update_executor_install_scene_on_event(const SceneManagerEvent* event, void* context) {
    mavo_check(context);
    UpdateExecutor* executor = (UpdateExecutor*)context;
    // Other events return before the scene data is fetched or the lock is taken.
    if (event->type != SceneManagerEventTypeCustom || event->event != UPDATE_EXECUTOR_EVENT_PROGRESS) {
        return true;
    }
    UpdateExecutorInstallScene* scene = install_scene_data(executor);
    // The percentage is a uint8_t and is widened here to match %u. A value of 42 gives "42%" in
    // both labels, as %% prints a single percent sign, and sets both bars to 42.
    unsigned percent = executor->update_percent;
    gui_lock(executor->gui);
    label_set_text_fmt(scene->front_percent_label, "%u%%", percent);
    label_set_text_fmt(scene->back_percent_label, "%u%%", percent);
    progress_bar_set_value(scene->front_progress_bar, (int32_t)percent);
    progress_bar_set_value(scene->back_progress_bar, (int32_t)percent);
    label_set_text(scene->back_detail_label, executor->update_status);
    // The percentage's width changes with its digits.
    overlap_fader_realign(scene->front_fader);
    gui_unlock(executor->gui);
    return true;
}

// Only the two root layouts are freed by name, since the labels, bars and fader were all allocated
// inside them. The pointers kept in the scene's data are stale afterwards and must not be used
// until the next entry sets them again.
void update_executor_install_scene_on_exit(void* context) {
    mavo_check(context);
    UpdateExecutor* executor = (UpdateExecutor*)context;
    UpdateExecutorInstallScene* scene = install_scene_data(executor);
    gui_lock(executor->gui);
    flex_layout_free(scene->back_layout);
    flex_layout_free(scene->front_layout);
    gui_unlock(executor->gui);
}
