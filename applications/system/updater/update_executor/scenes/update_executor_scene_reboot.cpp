// The reboot scene: a turning spinner and "Restarting device" until the device restarts.
#include "applications/services/gui/modules/anim_player/anim_player.h"
#include "applications/system/updater/update_executor/scenes/update_executor_scene.h"
#include "applications/system/updater/update_executor/update_executor_i.h"
#include "lib/runtime/check/check.h"

// Shows an animated spinner beside "Restarting device" on both displays. Entry leaves the building
// to update_executor_scene_show_outcome and passes it a function that creates the spinner; exit
// frees the two boxes that call stored in the scene's data. The scene neither starts the restart
// nor times it: it stays up while the progress callback waits.
static UpdateExecutorRebootScene* reboot_scene_data(UpdateExecutor* executor) {
    return (UpdateExecutorRebootScene*)scene_manager_get_scene_data(executor->scene_manager,
                                                                    UpdateExecutorSceneIdxReboot);
}

// A file that cannot be read shows the load-error icon in its place.
static void reboot_scene_spinner(Widget* parent, const char* source, GuiDisplayId display) {
    // The display makes no difference here, as front and back differ only in their source; the
    // parameter is needed to match the icon function type that the success scene uses too.
    anim_player_set_source(anim_player_alloc(parent), source);
}

void update_executor_reboot_scene_on_enter(void* context) {
    mavo_check(context);
    UpdateExecutor* executor = (UpdateExecutor*)context;
    UpdateExecutorRebootScene* scene = reboot_scene_data(executor);
    update_executor_scene_show_outcome(executor, &scene->front_box, &scene->back_box, "Restarting device",
                                       reboot_scene_spinner, UPDATE_EXECUTOR_SPINNER_FRONT,
                                       UPDATE_EXECUTOR_SPINNER_BACK);
}

bool update_executor_reboot_scene_on_event(const SceneManagerEvent* event, void* context) {
    mavo_check(context);
    return true;
}

void update_executor_reboot_scene_on_exit(void* context) {
    mavo_check(context);
    UpdateExecutor* executor = (UpdateExecutor*)context;
    UpdateExecutorRebootScene* scene = reboot_scene_data(executor);
    update_executor_scene_free_boxes(executor, scene->front_box, scene->back_box);
}
