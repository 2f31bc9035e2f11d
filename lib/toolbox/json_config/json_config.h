#pragma once
// A boolean key store in a JSON file on the card. Opening reads the whole file into a tree and releases the
// file; changes stay in the tree and are written back, formatted, when the store is freed and only when the
// tree differs from what the file held. The write goes first to a scratch file beside it (the path with
// ".new" appended), which is removed once the file holds the new text: a power cut leaves either the old
// file or a complete scratch file, which the next open takes.

#include <stdbool.h>

#include <cjson/cJSON.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct {
    char* file_path; // owned copy
    cJSON* root;     // the object tree
    cJSON* stored;   // the tree as the file holds it; null when the file must be written whatever the tree
} JsonConfig;

typedef enum {
    JsonConfigStatusOk = 0,
    JsonConfigStatusMissing = 1, // no such file, an empty or unreadable one, or no such key
    JsonConfigStatusError = 2,   // the file cannot be opened, read or written
} JsonConfigStatus;

JsonConfig* json_config_alloc(void);
// Once per store. A missing file is created empty; a file that is empty or not a JSON object gives an empty
// tree that will replace it. A scratch file that a cut write left complete is taken in the file's place.
JsonConfigStatus json_config_open(JsonConfig* config, const char* file_path);
// Ok with the key's boolean in *val. Otherwise Missing: with a default, the default goes into *val and into
// the tree; without one *val is left as it was.
JsonConfigStatus json_config_read_bool(JsonConfig* config, const char* key, bool* val,
                                       const bool* val_default);
JsonConfigStatus json_config_write_bool(JsonConfig* config, const char* key, bool val);
// Writes a changed tree back (Error when that fails), then frees everything.
JsonConfigStatus json_config_free(JsonConfig* config);

#ifdef __cplusplus
}
#endif
