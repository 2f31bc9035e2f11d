/*
 * Finds a row of the service table whose name matches exactly, allocates a service thread from
 * that row's stack size and entry, gives it the row's app id and starts it. The id is set between
 * allocation and start, so it is in place before the thread first runs. A search that runs off the
 * end of the table crashes instead of returning null.
 */
#include "tests/support/service_start.h"

#include <cstring>

#include "lib/runtime/check/check.h"
#include "lib/runtime/startup/startup.h"

namespace vtest {

MavoThread* start_service(const char* name) {
    for (size_t i = 0; i < VANTREL_SERVICES_COUNT; i++) {
        const VantrelInternalApplication& row = VANTREL_SERVICES[i];
        if (std::strcmp(row.name, name) != 0)
            continue;
        MavoThread* thread =
            mavo_thread_alloc_service(row.name, static_cast<uint32_t>(row.stack_size), row.app, nullptr);
        mavo_thread_set_appid(thread, row.appid);
        mavo_thread_start(thread);
        return thread;
    }
    mavo_crash("no such service in the service table");
}

} // namespace vtest
