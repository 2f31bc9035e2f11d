// Conveniences over the client calls: error texts, existence, directories along a path, free file names.
#include <string.h>

#include "applications/services/storage/storage.h"
#include "lib/runtime/check/check.h"

// Turns the results of storage client calls into simpler answers: a yes or no, or a name ready to
// use. The directory helpers count FSE_EXIST as success, and the path helper falls back on one
// simple mkdir per prefix. Nothing is kept or locked between calls, so another client can change
// the storage between a probe and the use of its answer.
const char* storage_error_get_desc(FS_Error error_id) {
    return filesystem_api_error_get_desc(error_id);
}

bool file_info_is_dir(const FileInfo* fileinfo) {
    mavo_check(fileinfo);
    return (fileinfo->flags & FSF_DIRECTORY) != 0;
}

bool storage_file_exists(Storage* storage, const char* path) {
    FileInfo fileinfo;
    // The order matters: fileinfo holds nothing until the stat succeeds, so its flags are read
    // only after FSE_OK. Any stat error reads as absent.
    return storage_common_stat(storage, path, &fileinfo) == FSE_OK && !file_info_is_dir(&fileinfo);
}

bool storage_simply_mkdir(Storage* storage, const char* path) {
    FS_Error error = storage_common_mkdir(storage, path);
    return error == FSE_OK || error == FSE_EXIST;
}

bool storage_simply_mkpath(Storage* storage, const char* path) {
    mavo_check(path);
    if (storage_simply_mkdir(storage, path)) {
        return true;
    }
    // Every prefix before a '/' past the first character, then the whole path.
    MavoString* prefix = mavo_string_alloc();
    bool made = true;
    // For "/ext/a/b" the loop tries "/ext", then "/ext/a"; the whole path follows after it. The
    // first failure ends the walk.
    for (size_t i = 1; made && path[i] != '\0'; i++) {
        if (path[i] == '/') {
            mavo_string_set_strn(prefix, path, i);
            made = storage_simply_mkdir(storage, mavo_string_get_cstr(prefix));
        }
    }
    mavo_string_free(prefix);
    return made && storage_simply_mkdir(storage, path);
}

void storage_get_next_filename(Storage* storage, const char* dirname, const char* filename,
                               const char* fileextension, MavoString* nextfilename, uint8_t max_len) {
    mavo_check(filename);
    MavoString* candidate = mavo_string_alloc_printf("%s/%s%s", dirname, filename, fileextension);
    uint16_t number = 0;
    // With "log.txt" and "log1.txt" present the loop stops at number 2, and given a max_len above
    // 3 the result is "log2", without directory or extension.
    while (storage_common_stat(storage, mavo_string_get_cstr(candidate), NULL) == FSE_OK) {
        number++;
        mavo_string_printf(candidate, "%s/%s%d%s", dirname, filename, number, fileextension);
    }
    mavo_string_free(candidate);
    if (number > 0 && max_len > strlen(filename)) {
        mavo_string_printf(nextfilename, "%s%d", filename, number);
    } else {
        mavo_string_printf(nextfilename, "%s", filename);
    }
}
