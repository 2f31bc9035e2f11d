// The failure scene: the device stays on it, naming the error and the stage it happened in.
#include "applications/services/gui/modules/icons/icons.h"
#include "applications/services/gui/modules/image/image.h"
#include "applications/system/updater/update_executor/scenes/update_executor_scene.h"
#include "applications/system/updater/update_executor/update_executor_i.h"
#include "lib/runtime/check/check.h"

// Puts an error icon and "Update failed" on both displays and, on the back one only, the status
// text held in the executor. Entering builds one box per display under a single GUI lock and keeps
// both in the scene's data; leaving hands the same two boxes back to be freed. The text is read
// once, on entry, so the status has to be stored in the executor before the scene is entered.
static UpdateExecutorFailureScene* failure_scene_data(UpdateExecutor* executor) {
    return (UpdateExecutorFailureScene*)scene_manager_get_scene_data(executor->scene_manager,
                                                                     UpdateExecutorSceneIdxFailure);
}

void update_executor_failure_scene_on_enter(void* context) {
    mavo_check(context);
    UpdateExecutor* executor = (UpdateExecutor*)context;
    UpdateExecutorFailureScene* scene = failure_scene_data(executor);
    gui_lock(executor->gui);

    scene->front_box = update_executor_scene_front_row(executor->front_container);
    Widget* front = flex_box_get_base(scene->front_box);
    image_set_source(image_alloc(front), (const char*)&I_error_front_8x8);
    update_executor_scene_label(front, "Update failed", UPDATE_EXECUTOR_FONT_SMALL);

    scene->back_box = update_executor_scene_back_column(executor->back_container);
    Widget* back = flex_box_get_base(scene->back_box);
    Image* icon = image_alloc(back);
    image_set_source(icon, (const char*)&I_error_back_11x11);
    widget_set_padding(image_get_base(icon), 2, 3, 2, 3);
    Label* headline = update_executor_scene_label(back, "Update failed", UPDATE_EXECUTOR_FONT_LARGE);
    widget_set_margin(label_get_base(headline), 0, 0, 6, 0);
    // update_executor_task_on_progress stores the status before it switches scenes, so this reads
    // the error's text and not the previous stage's.
    scene->back_detail_label =
        update_executor_scene_label(back, executor->update_status, UPDATE_EXECUTOR_FONT_MEDIUM);
    label_set_text_color(scene->back_detail_label, update_executor_grey);
    widget_set_margin(label_get_base(scene->back_detail_label), 0, 0, 2, 0);

    gui_unlock(executor->gui);
}

// The progress event sent right after the switch to this scene lands here and needs no work, since
// entry has already drawn the text.
bool update_executor_failure_scene_on_event(const SceneManagerEvent* event, void* context) {
    mavo_check(context);
    return true;
}

void update_executor_failure_scene_on_exit(void* context) {
    mavo_check(context);
    UpdateExecutor* executor = (UpdateExecutor*)context;
    UpdateExecutorFailureScene* scene = failure_scene_data(executor);
    update_executor_scene_free_boxes(executor, scene->front_box, scene->back_box);
}
