/*
 * Ties the four scenes into the table the scene manager runs from and holds the layout helpers
 * they share. The outcome helper builds a whole two-display screen from one text and an icon
 * function, for the success and reboot scenes; the failure scene uses the smaller helpers
 * directly. The helpers that build a single label or box take no GUI lock and expect the caller to
 * hold it, while the outcome and free helpers take it themselves.
 */
#include "applications/system/updater/update_executor/scenes/update_executor_scene.h"

#include "applications/services/gui/modules/widget/widget.h"
#include "applications/system/updater/update_executor/update_executor_i.h"

// The order is enter, exit, event, data size. Enter and exit have the same signature, so swapping
// them would still compile. The size must be that of the struct the scene's own file casts its
// data to.
const Scene update_executor_internal_scene_install = {
    update_executor_install_scene_on_enter, update_executor_install_scene_on_exit,
    update_executor_install_scene_on_event, sizeof(UpdateExecutorInstallScene)};
const Scene update_executor_internal_scene_failure = {
    update_executor_failure_scene_on_enter, update_executor_failure_scene_on_exit,
    update_executor_failure_scene_on_event, sizeof(UpdateExecutorFailureScene)};
const Scene update_executor_internal_scene_success = {
    update_executor_success_scene_on_enter, update_executor_success_scene_on_exit,
    update_executor_success_scene_on_event, sizeof(UpdateExecutorSuccessScene)};
const Scene update_executor_internal_scene_reboot = {
    update_executor_reboot_scene_on_enter, update_executor_reboot_scene_on_exit,
    update_executor_reboot_scene_on_event, sizeof(UpdateExecutorRebootScene)};

// A scene's place in this array is its id, so the order has to follow UpdateExecutorSceneIdx. With
// two entries swapped, an id would enter the wrong scene, which would then cast another scene's
// data to its own type.
const SceneArray update_executor_internal_scenes[UpdateExecutorSceneIdxsCount] = {
    &update_executor_internal_scene_install,
    &update_executor_internal_scene_failure,
    &update_executor_internal_scene_success,
    &update_executor_internal_scene_reboot,
};

Label* update_executor_scene_label(Widget* parent, const char* text, const char* font_path) {
    Label* label = label_alloc(parent);
    label_set_font(label, font_path);
    label_set_text(label, text);
    return label;
}

// The main and cross alignments place the children inside the box; align places the box itself
// within the container.
FlexBox* update_executor_scene_box(Widget* container, FlexBoxFlow flow, FlexBoxAlign main, FlexBoxAlign cross,
                                   Align align) {
    FlexBox* box = flex_box_alloc(container);
    flex_box_set_flow(box, flow);
    flex_box_set_align(box, main, cross);
    widget_set_align(flex_box_get_base(box), align);
    return box;
}

FlexBox* update_executor_scene_front_row(Widget* container) {
    FlexBox* box = update_executor_scene_box(container, FlexBoxFlowRow, FlexBoxAlignStart, FlexBoxAlignCenter,
                                             AlignLeftMid);
    flex_box_set_spacing(box, 2);
    return box;
}

// Sets no spacing: the outcome screens add 7 afterwards, while the failure scene spaces its labels
// with margins of their own.
FlexBox* update_executor_scene_back_column(Widget* container) {
    return update_executor_scene_box(container, FlexBoxFlowColumn, FlexBoxAlignCenter, FlexBoxAlignCenter,
                                     AlignCenter);
}

// The boxes go out through front_box and back_box so that the scene still has them on exit. The
// icon function runs once per display with the GUI lock held, and before the label is made, which
// puts the icon ahead of the text in the box.
void update_executor_scene_show_outcome(UpdateExecutor* executor, FlexBox** front_box, FlexBox** back_box,
                                        const char* text, UpdateExecutorSceneIcon icon,
                                        const char* front_source, const char* back_source) {
    gui_lock(executor->gui);
    *front_box = update_executor_scene_front_row(executor->front_container);
    Widget* front = flex_box_get_base(*front_box);
    icon(front, front_source, GuiDisplayIdFront);
    update_executor_scene_label(front, text, UPDATE_EXECUTOR_FONT_SMALL);

    *back_box = update_executor_scene_back_column(executor->back_container);
    flex_box_set_spacing(*back_box, 7);
    Widget* back = flex_box_get_base(*back_box);
    icon(back, back_source, GuiDisplayIdBack);
    update_executor_scene_label(back, text, UPDATE_EXECUTOR_FONT_LARGE);
    gui_unlock(executor->gui);
}

// Frees each box along with the icon and label inside it. Scenes call it without holding the GUI
// lock, since it is taken here.
void update_executor_scene_free_boxes(UpdateExecutor* executor, FlexBox* front_box, FlexBox* back_box) {
    gui_lock(executor->gui);
    flex_box_free(back_box);
    flex_box_free(front_box);
    gui_unlock(executor->gui);
}
