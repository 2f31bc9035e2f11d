#pragma once
// A base service started from a test body as the launcher starts it: its row of the image's service table.

#include "lib/runtime/thread/thread.h"

namespace vtest {

// The service thread of that name ("StorageSrv", "PowerSrv", ...), started; a name not in the table stops
// the system through the crash path.
MavoThread* start_service(const char* name);

} // namespace vtest
