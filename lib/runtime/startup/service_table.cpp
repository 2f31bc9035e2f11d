// The base services and start-up hooks of this image, in start order.
#include "lib/runtime/startup/startup.h"

#if VANTREL_HAVE_STORAGE_SERVICE
#include "applications/services/storage/storage.h"
#endif
#if VANTREL_HAVE_POWER_SERVICE
#include "applications/services/power/power_service/power.h"
#endif
#if VANTREL_HAVE_UPDATE_WORKER_STANDIN
#include "applications/system/updater/update_executor/update_worker_standin.h"
#endif

const VantrelInternalApplication VANTREL_SERVICES[] = {
#if VANTREL_HAVE_STORAGE_SERVICE
    {storage_srv, "StorageSrv", "storage", 8192, VantrelInternalApplicationFlagDefault},
#endif
#if VANTREL_HAVE_POWER_SERVICE
    {power_srv_app, "PowerSrv", "power_srv", 2048, VantrelInternalApplicationFlagDefault},
#endif
#if VANTREL_HAVE_UPDATE_WORKER_STANDIN
    // In the executor service's slot until that service exists.
    {update_worker_standin_srv, "UpdateExecutorSvc", "update_executor", 2048,
     VantrelInternalApplicationFlagDefault},
#endif
};
const size_t VANTREL_SERVICES_COUNT = sizeof(VANTREL_SERVICES) / sizeof(VANTREL_SERVICES[0]);

const VantrelInternalOnStartHook VANTREL_ON_SYSTEM_START[] = {};
const size_t VANTREL_ON_SYSTEM_START_COUNT =
    sizeof(VANTREL_ON_SYSTEM_START) / sizeof(VANTREL_ON_SYSTEM_START[0]);
