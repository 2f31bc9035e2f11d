#pragma once
// Path joining and cleaning on MavoString. Paths are cleaned of surrounding blanks (space, line feed,
// carriage return, tab) and of trailing "/" before they are cut or joined.

#include "lib/runtime/string/string.h"

#ifdef __cplusplus
extern "C" {
#endif

// Trims blanks at both ends, then every trailing "/" (so "/" itself becomes empty).
void path_cleanup(MavoString* path);
// The cleaned path cut before its last "/"; the whole cleaned path when it has none.
void path_extract_dirname(const char* path, MavoString* dirname);
// Cleans path and appends "/" and suffix trimmed of blanks and of "/" at both ends: "/ext/" + "/a/b/" gives
// "/ext/a/b".
void path_append(MavoString* path, const char* suffix);
// out_path = path, then path_append(out_path, suffix).
void path_concat(const char* path, const char* suffix, MavoString* out_path);

#ifdef __cplusplus
}
#endif
