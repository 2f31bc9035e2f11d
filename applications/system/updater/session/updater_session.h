#pragma once
// Which parts of the update package this run installs, from "/ext/.update_session.json". Every part is
// allowed unless the file holds the boolean false under its key; the file is deleted after a successful run,
// so a restriction applies to one update only.

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

#define UPDATER_SESSION_CONFIG_PATH "/ext/.update_session.json"

typedef struct {
    bool do_update_u5_firmware;
    bool do_update_917_firmware;
    bool do_update_917_radio_stack;
    bool do_update_resources;
} UpdaterSessionConfig;

// Fills all four fields; keys that are missing or not booleans are written back as true (a missing or
// unparsable file is recreated). True when the file could be read and any write-back succeeded.
bool updater_session_config_load(UpdaterSessionConfig* config);
// True when the file was removed or did not exist.
bool updater_session_config_delete(void);

#ifdef __cplusplus
}
#endif
