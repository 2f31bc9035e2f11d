#pragma once
// The toolkit's file-system driver over the storage service, on the default drive 'C': fonts and images
// are read from the card with the system's own paths ("/ext/..."), given with or without "C:".

#ifdef __cplusplus
extern "C" {
#endif

// Opens the record "storage" (waiting for it) and registers the driver. Once, after lv_init.
void lv_storage_driver_init(void);

#ifdef __cplusplus
}
#endif
