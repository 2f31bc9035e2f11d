#pragma once
// The executor's record, shared by the service and its scenes.

#include <stdint.h>

#include "applications/services/gui/gui.h"
#include "applications/services/gui/scene_manager/scene_manager.h"
#include "applications/services/storage/storage.h"
#include "applications/system/updater/update_executor/update_executor.h"
#include "lib/runtime/event_loop/event_loop.h"

struct UpdateExecutor {
    Gui* gui;
    Storage* storage;
    MavoEventLoop* event_loop;
    UpdateExecutorTask* update_task;
    SceneManager* scene_manager;
    Widget* back_container;  // on the back display's main layer
    Widget* front_container; // on the front display's main layer
    const char* update_status;
    uint8_t update_percent;
};
