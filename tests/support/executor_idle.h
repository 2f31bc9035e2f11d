#pragma once
// The executor's slot in the service table without the executor, for tests of the services beneath it that
// want the displays to themselves: the service tells the trace port that the update is over, as the executor
// does once its run has ended, and idles.

#include <stdint.h>

extern "C" int32_t update_executor_srv(void* context);
