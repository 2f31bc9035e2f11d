#pragma once
// The toolkit's OS layer over host threads, as the system's layer is over its kernel, for host tests that
// watch what the toolkit asks of it: the threads it starts and who holds its mutexes.

#include "platform/toolkit/osal/lv_os.h"

#include <cstddef>
#include <string>
#include <thread>

namespace vtest {

struct HostThread {
    std::string name;
    lv_thread_prio_t prio = LV_THREAD_PRIO_LOWEST;
    size_t stack_size = 0;
    std::thread::id id;
};

// The first thread the toolkit started, once it runs.
HostThread first_host_thread();
// How many times the toolkit's mutex behind `handle` (lv_mutex_t::mutex) is held now.
int host_mutex_holds(void* handle);
// The one mutex held exactly once now, or null: after lv_lock, the global lock.
void* host_mutex_held_once();

} // namespace vtest
