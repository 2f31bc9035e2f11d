#include "lib/runtime/memmgr/cjson_heap.h"

#include <stdlib.h>

#include <cjson/cJSON.h>

void cjson_use_system_heap(void) {
    // The image's malloc and free: the system heap.
    cJSON_Hooks hooks = {malloc, free};
    cJSON_InitHooks(&hooks);
}
