#pragma once
// cJSON is a library of the host system: without hooks it allocates from the host process's heap. The image
// hands it the system heap instead, so trees count against the device's memory and go with a reset.

#ifdef __cplusplus
extern "C" {
#endif

// Once at start-up, before any JSON is parsed or printed.
void cjson_use_system_heap(void);

#ifdef __cplusplus
}
#endif
