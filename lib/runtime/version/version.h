#pragma once
// The build's version record: one constant instance in the image, filled by the build.

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VERSION_MAGIC 0xBE40u
#define VERSION_MAJOR 1u
#define VERSION_MINOR 1u

typedef struct {
    uint16_t magic;
    uint8_t major;
    uint8_t minor;
    const char* git_hash;
    const char* git_branch;
    const char* build_date; // YYYY-MM-DD
    const char* version;
    uint8_t target;
    bool build_is_dirty;
    const char* firmware_origin;
    const char* git_origin;
} Version;

// The built-in record.
const Version* version_get(void);

// Each getter answers the field; with NULL, the build's own value.
const char* version_get_githash(const Version* version);
const char* version_get_gitbranch(const Version* version);
// The record has no branch number: always "0".
const char* version_get_gitbranchnum(const Version* version);
const char* version_get_builddate(const Version* version);
const char* version_get_version(const Version* version);
uint8_t version_get_target(const Version* version);
// False for NULL.
bool version_get_dirty_flag(const Version* version);

#ifdef __cplusplus
}
#endif
