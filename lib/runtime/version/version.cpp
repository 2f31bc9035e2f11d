/*
 * Answers questions about a build, either from a record the caller passes or from the constant one
 * in this image. Text getters return pointers that the caller must not free.
 */
#include "lib/runtime/version/version.h"

#include <stddef.h>

namespace {

// The device's 32-bit record layout; on the host the pointers are wider.
static_assert(sizeof(void*) != 4 || sizeof(Version) == 32, "the version record is 32 bytes");

// C++ wants these initialisers in the order the struct declares its fields, so a new field goes in
// the same place in both.
const Version version = {
    .magic = VERSION_MAGIC,
    .major = VERSION_MAJOR,
    .minor = VERSION_MINOR,
    .git_hash = VANTREL_GIT_HASH,
    .git_branch = VANTREL_GIT_BRANCH,
    .build_date = VANTREL_BUILD_DATE,
    .version = VANTREL_VERSION_TEXT,
    .target = VANTREL_TARGET,
    .build_is_dirty = VANTREL_GIT_DIRTY,
    .firmware_origin = VANTREL_FIRMWARE_ORIGIN,
    .git_origin = VANTREL_GIT_ORIGIN,
};

const Version* version_or_own(const Version* record) {
    return record ? record : &version;
}

} // namespace

const Version* version_get(void) {
    return &version;
}

const char* version_get_githash(const Version* record) {
    return version_or_own(record)->git_hash;
}

const char* version_get_gitbranch(const Version* record) {
    return version_or_own(record)->git_branch;
}

const char* version_get_gitbranchnum(const Version* record) {
    return "0";
}

const char* version_get_builddate(const Version* record) {
    return version_or_own(record)->build_date;
}

const char* version_get_version(const Version* record) {
    return version_or_own(record)->version;
}

uint8_t version_get_target(const Version* record) {
    return version_or_own(record)->target;
}

// Unlike the other field getters this one has no fallback: NULL gives false even when this build
// is dirty. Pass version_get() to ask about the running image.
bool version_get_dirty_flag(const Version* record) {
    return record ? record->build_is_dirty : false;
}
