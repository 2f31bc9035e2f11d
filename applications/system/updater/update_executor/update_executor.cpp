/*
 * Runs the update service: it sets up the screens, starts the worker and turns each progress
 * report into a scene change or a redraw. A report is first stored in the executor, then traced,
 * and then either a scene is switched or the current one is told to read the new values. The
 * executor's status and percentage are the only link between the reports and the scenes, so they
 * must be written before any scene call.
 */
#include "applications/system/updater/update_executor/update_executor.h"

#include <stdlib.h>

#include "applications/system/updater/update_executor/progress_trace/update_progress_trace.h"
#include "applications/system/updater/update_executor/scenes/update_executor_scene.h"
#include "applications/system/updater/update_executor/update_executor_i.h"
#include "lib/runtime/check/check.h"
#include "lib/runtime/record/record.h"
#include "lib/runtime/thread/kernel_services.h"

// How long the last two screens stay before the device restarts.
#define UPDATE_EXECUTOR_SUCCESS_SCREEN_MS 2500u
#define UPDATE_EXECUTOR_REBOOT_SCREEN_MS 3000u

UpdateExecutor* update_executor_alloc(void) {
    UpdateExecutor* executor = (UpdateExecutor*)calloc(1, sizeof(UpdateExecutor));
    executor->gui = (Gui*)mavo_record_open(RECORD_GUI);
    executor->storage = (Storage*)mavo_record_open(RECORD_STORAGE);
    executor->update_task = update_executor_task_alloc();
    executor->scene_manager =
        scene_manager_alloc(update_executor_internal_scenes, UpdateExecutorSceneIdxsCount, executor);
    executor->event_loop = mavo_event_loop_alloc();
    // The zeroed record would leave this null, and scenes hand it to a label as text.
    executor->update_status = "";

    gui_lock(executor->gui);
    GuiLayer* layer = gui_get_layer(executor->gui, GuiLayerIdMain);
    executor->back_container = widget_alloc(gui_layer_get_root_widget(layer, GuiDisplayIdBack));
    executor->front_container = widget_alloc(gui_layer_get_root_widget(layer, GuiDisplayIdFront));
    gui_unlock(executor->gui);

    // The install scene builds into the two containers, so it comes after them, and before the
    // worker starts, so that the first report finds a scene in place.
    scene_manager_next_scene(executor->scene_manager, UpdateExecutorSceneIdxInstall);

    // Set before the start, so that no early report is missed.
    update_executor_task_set_progress_callback(executor->update_task, update_executor_task_on_progress,
                                               executor);
    update_executor_task_start(executor->update_task);
    return executor;
}

void update_executor_free(UpdateExecutor* executor) {
    mavo_check(executor);
    // The scene manager goes while the containers holding the scenes' widgets and the GUI record
    // still exist.
    scene_manager_free(executor->scene_manager);
    gui_lock(executor->gui);
    widget_free(executor->back_container);
    widget_free(executor->front_container);
    gui_unlock(executor->gui);
    mavo_event_loop_free(executor->event_loop);
    update_executor_task_set_progress_callback(executor->update_task, NULL, NULL);
    update_executor_task_free(executor->update_task);
    // Matches the open in update_executor_alloc. The worker object opens the storage record for
    // itself and closes its own in update_executor_task_free.
    mavo_record_close(RECORD_STORAGE);
    mavo_record_close(RECORD_GUI);
    free(executor);
}

int32_t update_executor_srv(void* context) {
    UpdateExecutor* executor = update_executor_alloc();
    // Nothing is subscribed: every screen change comes from the worker's progress callback.
    mavo_event_loop_run(executor->event_loop);
    update_executor_free(executor);
    return 0;
}

// Replaces the scene only when it differs from the current one. Without the test, a report going
// from 41 to 42 percent would tear down and rebuild the whole install screen instead of updating
// its labels.
static void update_executor_show(UpdateExecutor* executor, UpdateExecutorSceneIdx scene) {
    if (scene_manager_get_current_scene_id(executor->scene_manager) != scene) {
        scene_manager_replace_current_scene(executor->scene_manager, scene);
    }
}

void update_executor_task_on_progress(const char* status, UpdateExecutorTaskStage stage, uint8_t progress,
                                      void* context) {
    mavo_check(context);
    UpdateExecutor* executor = (UpdateExecutor*)context;
    // Only the pointer is kept, so the text must stay valid for as long as a scene may read it.
    executor->update_status = status;
    executor->update_percent = progress;
    update_progress_trace_report(
        status, stage, update_executor_task_get_state(executor->update_task)->stage_progress, progress);

    // Both closing screens are shown from inside this one call, which holds the worker for 2500 +
    // 3000 = 5500 ms. Returning earlier would let the thread end, and the device restart, before
    // they had been seen.
    if (stage == UpdateExecutorTaskStageCompleted) {
        scene_manager_replace_current_scene(executor->scene_manager, UpdateExecutorSceneIdxSuccess);
        mavo_delay_ms(UPDATE_EXECUTOR_SUCCESS_SCREEN_MS);
        scene_manager_replace_current_scene(executor->scene_manager, UpdateExecutorSceneIdxReboot);
        mavo_delay_ms(UPDATE_EXECUTOR_REBOOT_SCREEN_MS);
        // The worker returns 0 next, and its thread's end restarts the device.
        update_progress_trace_end(0);
        return;
    }
    update_executor_show(executor, stage == UpdateExecutorTaskStageError ? UpdateExecutorSceneIdxFailure
                                                                         : UpdateExecutorSceneIdxInstall);
    // Sent after the switch so that it reaches the scene now showing: install redraws its numbers,
    // failure ignores it.
    scene_manager_handle_custom_event(executor->scene_manager, UPDATE_EXECUTOR_EVENT_PROGRESS);
    if (stage == UpdateExecutorTaskStageError) {
        // The worker reports nothing after an error and returns -1.
        update_progress_trace_end(-1);
    }
}
