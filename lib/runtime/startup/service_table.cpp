// The base services and start-up hooks of this image, in start order.
#include "lib/runtime/startup/startup.h"

#include "applications/services/back_display/back_display.h"
#include "applications/services/font_registry/font_registry.h"
#include "applications/services/front_display/front_display.h"
#include "applications/services/gui/gui.h"
#include "applications/services/power/power_service/power.h"
#include "applications/services/storage/storage.h"
#include "applications/system/updater/update_executor/update_executor.h"

// Columns are entry function, thread name, app id, stack size and flags. run_all_services walks
// the rows by rising index, so inserting a row shifts the start of those after it.
const VantrelInternalApplication VANTREL_SERVICES[] = {
    {storage_srv, "StorageSrv", "storage", 8192, VantrelInternalApplicationFlagDefault},
    {power_srv_app, "PowerSrv", "power_srv", 2048, VantrelInternalApplicationFlagDefault},
    {back_display_srv, "BackDisplaySrv", "back_display", 4096, VantrelInternalApplicationFlagDefault},
    {front_display_srv, "FrontDisplaySrv", "front_display", 4096, VantrelInternalApplicationFlagDefault},
    {gui_srv, "Gui", "gui", 8192, VantrelInternalApplicationFlagDefault},
    {update_executor_srv, "UpdateExecutorSvc", "update_executor", 2048,
     VantrelInternalApplicationFlagDefault},
};
// Computed here because the header declares the array without a bound, so other files cannot apply
// sizeof to it. Six rows give 6.
const size_t VANTREL_SERVICES_COUNT = sizeof(VANTREL_SERVICES) / sizeof(VANTREL_SERVICES[0]);

// Each callback gets a temporary thread with the given stack size and, unlike a service, is
// expected to return.
const VantrelInternalOnStartHook VANTREL_ON_SYSTEM_START[] = {
    {font_registry_startup, 1024},
};
const size_t VANTREL_ON_SYSTEM_START_COUNT =
    sizeof(VANTREL_ON_SYSTEM_START) / sizeof(VANTREL_ON_SYSTEM_START[0]);
