// The success scene: a check mark and "Update completed", before the reboot scene.
#include "applications/services/gui/modules/image/image.h"
#include "applications/system/updater/update_executor/scenes/update_executor_scene.h"
#include "applications/system/updater/update_executor/update_executor_i.h"
#include "lib/runtime/check/check.h"

// Shows a check mark with "Update completed" on both displays. Entry passes a function that
// creates the mark to update_executor_scene_show_outcome, which builds both boxes and stores them
// in the scene's data for exit to free. How long the screen stays is decided by the progress
// callback, which waits and then moves on to the reboot scene; events change nothing here.
static UpdateExecutorSuccessScene* success_scene_data(UpdateExecutor* executor) {
    return (UpdateExecutorSuccessScene*)scene_manager_get_scene_data(executor->scene_manager,
                                                                     UpdateExecutorSceneIdxSuccess);
}

// A file that cannot be read shows the load-error icon in its place.
static void success_scene_checkmark(Widget* parent, const char* source, GuiDisplayId display) {
    Image* mark = image_alloc(parent);
    image_set_source(mark, source);
    // Only the back mark is padded, with the same values as the failure scene's back icon. The
    // front mark sits in a tight row and keeps its own size.
    if (display == GuiDisplayIdBack) {
        widget_set_padding(image_get_base(mark), 2, 3, 2, 3);
    }
}

void update_executor_success_scene_on_enter(void* context) {
    mavo_check(context);
    UpdateExecutor* executor = (UpdateExecutor*)context;
    UpdateExecutorSuccessScene* scene = success_scene_data(executor);
    update_executor_scene_show_outcome(executor, &scene->front_box, &scene->back_box, "Update completed",
                                       success_scene_checkmark, UPDATE_EXECUTOR_CHECKMARK_FRONT,
                                       UPDATE_EXECUTOR_CHECKMARK_BACK);
}

bool update_executor_success_scene_on_event(const SceneManagerEvent* event, void* context) {
    mavo_check(context);
    return true;
}

void update_executor_success_scene_on_exit(void* context) {
    mavo_check(context);
    UpdateExecutor* executor = (UpdateExecutor*)context;
    UpdateExecutorSuccessScene* scene = success_scene_data(executor);
    update_executor_scene_free_boxes(executor, scene->front_box, scene->back_box);
}
