#pragma once
// The executor's four scenes: their ids, data records, handlers and the texts' fonts and colour. Every
// handler takes the GUI lock itself; the context is the UpdateExecutor.

#include <stdbool.h>

#include "applications/services/gui/modules/flex_box/flex_box.h"
#include "applications/services/gui/modules/flex_layout/flex_layout.h"
#include "applications/services/gui/modules/label/label.h"
#include "applications/services/gui/modules/overlap_fader/overlap_fader.h"
#include "applications/services/gui/modules/progress_bar/progress_bar.h"
#include "applications/services/gui/scene_manager/scene_manager.h"
#include "applications/system/updater/update_executor/update_executor.h"

#ifdef __cplusplus
extern "C" {
#endif

// Answered by the font registry from its built-in fonts.
#define UPDATE_EXECUTOR_FONT_SMALL "/ext/apps_assets/shared/fonts/tamo_regular_5.font"
#define UPDATE_EXECUTOR_FONT_MEDIUM "/ext/apps_assets/shared/fonts/tamo_regular_7.font"
#define UPDATE_EXECUTOR_FONT_LARGE "/ext/apps_assets/shared/fonts/tamo_regular_9.font"

#define UPDATE_EXECUTOR_CHECKMARK_FRONT "/ext/apps_assets/shared/images/checkmark_front_8x8.image"
#define UPDATE_EXECUTOR_CHECKMARK_BACK "/ext/apps_assets/shared/images/checkmark_back_11x11.image"
#define UPDATE_EXECUTOR_SPINNER_FRONT "/ext/apps_assets/shared/animations/spinner_front_8x8.anim"
#define UPDATE_EXECUTOR_SPINNER_BACK "/ext/apps_assets/shared/animations/spinner_back_16x16.anim"

// The status texts under the back display's headline.
static const Color update_executor_grey = {.b = 0x88, .g = 0x88, .r = 0x88, .a = 0xFF};

// The install scene's one event: the executor holds a new report.
#define UPDATE_EXECUTOR_EVENT_PROGRESS 0u

typedef enum {
    UpdateExecutorSceneIdxInstall = 0,
    UpdateExecutorSceneIdxFailure = 1,
    UpdateExecutorSceneIdxSuccess = 2,
    UpdateExecutorSceneIdxReboot = 3,
    UpdateExecutorSceneIdxsCount = 4,
} UpdateExecutorSceneIdx;

typedef struct {
    FlexLayout* front_layout;
    Label* front_percent_label;
    OverlapFader* front_fader;
    ProgressBar* front_progress_bar;
    FlexLayout* back_layout;
    Label* back_percent_label;
    ProgressBar* back_progress_bar;
    Label* back_detail_label;
} UpdateExecutorInstallScene;

typedef struct {
    FlexBox* front_box;
    FlexBox* back_box;
    Label* back_detail_label;
} UpdateExecutorFailureScene;

typedef struct {
    FlexBox* front_box;
    FlexBox* back_box;
} UpdateExecutorSuccessScene;

typedef struct {
    FlexBox* front_box;
    FlexBox* back_box;
} UpdateExecutorRebootScene;

extern const Scene update_executor_internal_scene_install;
extern const Scene update_executor_internal_scene_failure;
extern const Scene update_executor_internal_scene_success;
extern const Scene update_executor_internal_scene_reboot;
// Indexed by UpdateExecutorSceneIdx.
extern const SceneArray update_executor_internal_scenes[UpdateExecutorSceneIdxsCount];

void update_executor_install_scene_on_enter(void* context);
void update_executor_install_scene_on_exit(void* context);
bool update_executor_install_scene_on_event(const SceneManagerEvent* event, void* context);
void update_executor_failure_scene_on_enter(void* context);
void update_executor_failure_scene_on_exit(void* context);
bool update_executor_failure_scene_on_event(const SceneManagerEvent* event, void* context);
void update_executor_success_scene_on_enter(void* context);
void update_executor_success_scene_on_exit(void* context);
bool update_executor_success_scene_on_event(const SceneManagerEvent* event, void* context);
void update_executor_reboot_scene_on_enter(void* context);
void update_executor_reboot_scene_on_exit(void* context);
bool update_executor_reboot_scene_on_event(const SceneManagerEvent* event, void* context);

// Shared by the scenes.
Label* update_executor_scene_label(Widget* parent, const char* text, const char* font_path);
// A flex box in the given flow, placed on its container, children at (main, cross).
FlexBox* update_executor_scene_box(Widget* container, FlexBoxFlow flow, FlexBoxAlign main, FlexBoxAlign cross,
                                   Align align);
// The front display's line of the last scenes: an icon and a text from the left edge.
FlexBox* update_executor_scene_front_row(Widget* container);
// The back display's centred column of the last scenes.
FlexBox* update_executor_scene_back_column(Widget* container);

// Makes the icon of a last scene from its file on that display.
typedef void (*UpdateExecutorSceneIcon)(Widget* parent, const char* source, GuiDisplayId display);
// The success and reboot scenes: the icon beside the text on the front, above it on the back.
void update_executor_scene_show_outcome(UpdateExecutor* executor, FlexBox** front_box, FlexBox** back_box,
                                        const char* text, UpdateExecutorSceneIcon icon,
                                        const char* front_source, const char* back_source);
// Frees the back box, then the front box, under the GUI lock.
void update_executor_scene_free_boxes(UpdateExecutor* executor, FlexBox* front_box, FlexBox* back_box);

#ifdef __cplusplus
}
#endif
