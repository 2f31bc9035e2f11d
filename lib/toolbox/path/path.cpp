/*
 * Cleans, cuts and joins path strings. Cutting and joining both run path_cleanup first, so a path
 * with trailing slashes gives the same result as one without them, and results are built in the
 * caller's MavoString.
 */
#include "lib/toolbox/path/path.h"

#include "lib/runtime/check/check.h"

#define PATH_BLANKS "  \n\r\t"

void path_cleanup(MavoString* path) {
    mavo_check(path);
    mavo_string_trim(path, PATH_BLANKS);
    size_t size = mavo_string_size(path);
    while (size > 0 && mavo_string_get_char(path, size - 1) == '/') {
        size--;
    }
    mavo_string_left(path, size);
}

void path_extract_dirname(const char* path, MavoString* dirname) {
    mavo_check(path);
    mavo_check(dirname);
    mavo_string_set_str(dirname, path);
    path_cleanup(dirname);
    // "/ext/a/" is cleaned to "/ext/a" and cut to "/ext"; "/ext" has its only slash at index 0, so
    // it becomes empty.
    size_t last_slash = mavo_string_search_rchar(dirname, '/', 0);
    if (last_slash != MAVO_STRING_FAILURE) {
        mavo_string_left(dirname, last_slash);
    }
}

void path_append(MavoString* path, const char* suffix) {
    mavo_check(path);
    mavo_check(suffix);
    path_cleanup(path);
    MavoString* trimmed = mavo_string_alloc_set_str(suffix);
    mavo_string_trim(trimmed, PATH_BLANKS);
    mavo_string_trim(trimmed, "/");
    mavo_string_cat_printf(path, "/%s", mavo_string_get_cstr(trimmed));
    mavo_string_free(trimmed);
}

void path_concat(const char* path, const char* suffix, MavoString* out_path) {
    mavo_check(path);
    mavo_check(suffix);
    mavo_check(out_path);
    // suffix must not point into out_path, which is overwritten before suffix is read.
    mavo_string_set_str(out_path, path);
    path_append(out_path, suffix);
}
