#pragma once
// MavoString: the system's dynamic byte string, always NUL-terminated. Up to 6 characters live inside the
// 12-byte object; longer texts move to a heap buffer that grows by half again of what is needed. Misuse (NULL
// arguments, indices beyond the size) is fatal; only the printf family reports a format error.

#include <stdarg.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct MavoString MavoString;

// Searches answer this when nothing is found.
#define MAVO_STRING_FAILURE ((size_t)-1)

MavoString* mavo_string_alloc(void);
MavoString* mavo_string_alloc_set_str(const char* cstr);
MavoString* mavo_string_alloc_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
MavoString* mavo_string_alloc_vprintf(const char* format, va_list args);
void mavo_string_free(MavoString* string);
void mavo_string_reset(MavoString* string);
// Capacity becomes max(alloc, size + 1): exactly that on the heap above 7 bytes, back inside the object at 7
// or below.
void mavo_string_reserve(MavoString* string, size_t alloc);

// Valid until the next modification.
const char* mavo_string_get_cstr(const MavoString* string);
size_t mavo_string_size(const MavoString* string);
bool mavo_string_empty(const MavoString* string);
char mavo_string_get_char(const MavoString* string, size_t index);
int mavo_string_cmp(const MavoString* string, const MavoString* other);
int mavo_string_cmp_str(const MavoString* string, const char* cstr);
bool mavo_string_start_with_str(const MavoString* string, const char* prefix);
bool mavo_string_end_with_str(const MavoString* string, const char* suffix);
// start may equal the size (nothing is found) but not exceed it.
size_t mavo_string_search_str(const MavoString* string, const char* needle, size_t start);
size_t mavo_string_search_char(const MavoString* string, char c, size_t start);
size_t mavo_string_search_rchar(const MavoString* string, char c, size_t start); // last one from start on

void mavo_string_set(MavoString* string, const MavoString* source);
void mavo_string_set_str(MavoString* string, const char* cstr);
void mavo_string_set_strn(MavoString* string, const char* cstr, size_t n);
void mavo_string_cat(MavoString* string, const MavoString* other);
void mavo_string_cat_str(MavoString* string, const char* cstr);
void mavo_string_push_back(MavoString* string, char c);
// Replace the content by the formatted text: its length, or negative on a format error (the string is then
// empty).
int mavo_string_printf(MavoString* string, const char* format, ...) __attribute__((format(printf, 2, 3)));
int mavo_string_vprintf(MavoString* string, const char* format, va_list args);
int mavo_string_cat_printf(MavoString* string, const char* format, ...) __attribute__((format(printf, 2, 3)));
int mavo_string_cat_vprintf(MavoString* string, const char* format, va_list args);
void mavo_string_left(MavoString* string, size_t index);  // keeps the first index characters
void mavo_string_right(MavoString* string, size_t index); // drops the first index characters
void mavo_string_trim(MavoString* string, const char* chars);
// pos + len must not exceed the size.
void mavo_string_replace_at(MavoString* string, size_t pos, size_t len, const char* replacement);

#ifdef __cplusplus
}
#endif
