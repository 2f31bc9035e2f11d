/*
 * A growable, NUL-terminated string held in three words, with short text inside the object and
 * longer text in a heap buffer. The helpers at the top hide which form is in use; code that
 * changes the text asks them again after anything that may move the storage. Set, append and
 * replace go through string_splice, which grows the buffer, shifts the tail and records the new
 * size, while formatting, left and trim write the storage directly. Misuse such as an index out of
 * range crashes with the failed condition as its message.
 */
#include "lib/runtime/string/string.h"

#include <stdlib.h>
#include <string.h>

#include "lib/runtime/check/check.h"
#include "lib/runtime/printf/printf.h"

#define STRING_INLINE_CAPACITY 7u // 6 characters and the terminator; byte 7 holds the size
#define STRING_INLINE_SIZE_BYTE 7u

// The third word tells the forms apart: 0 for the inline form, else the heap buffer (a device address).
struct MavoString {
    union {
        char chars[8];
        struct {
            uint32_t size;
            uint32_t alloc; // buffer bytes, terminator included
        } heap;
    } u;
    uint32_t buffer;
};
static_assert(sizeof(MavoString) == 12, "a string is three words");

// The failed condition's text is the crash message.
#define string_assert(condition)                                                                             \
    do {                                                                                                     \
        if (!(condition)) {                                                                                  \
            mavo_crash(#condition);                                                                          \
        }                                                                                                    \
    } while (0)

static bool string_is_inline(const MavoString* string) {
    return string->buffer == 0;
}

static char* string_data(MavoString* string) {
    return string_is_inline(string) ? string->u.chars : (char*)(uintptr_t)string->buffer;
}

static size_t string_capacity(const MavoString* string) {
    return string_is_inline(string) ? STRING_INLINE_CAPACITY : string->u.heap.alloc;
}

// Records the size in whichever form is active and writes the terminator. An inline size is at
// most 6, so the terminator lands at index 6 or lower and cannot overwrite the size in byte 7.
static void string_set_size(MavoString* string, size_t size) {
    string_assert(size < string_capacity(string));
    if (string_is_inline(string)) {
        string->u.chars[STRING_INLINE_SIZE_BYTE] = (char)size;
    } else {
        string->u.heap.size = (uint32_t)size;
    }
    string_data(string)[size] = '\0';
}

// The inline characters share memory with heap.size and heap.alloc, so the size is read and the
// text copied out before either field is written. capacity must exceed the current size.
static void string_to_heap(MavoString* string, size_t capacity) {
    size_t size = mavo_string_size(string);
    char* buffer = (char*)malloc(capacity);
    memcpy(buffer, string->u.chars, size + 1);
    // The address is kept in a 32-bit word, so a buffer above that range could not be found again.
    string_assert((uintptr_t)buffer <= UINT32_MAX);
    string->u.heap.size = (uint32_t)size;
    string->u.heap.alloc = (uint32_t)capacity;
    string->buffer = (uint32_t)(uintptr_t)buffer;
}

// The buffer address and size are read first: once buffer is 0, string_data and mavo_string_size
// look at the inline bytes. The text must be at most 6 characters, which mavo_string_reserve
// ensures.
static void string_to_inline(MavoString* string) {
    char* buffer = string_data(string);
    size_t size = mavo_string_size(string);
    string->buffer = 0;
    memcpy(string->u.chars, buffer, size + 1);
    string->u.chars[STRING_INLINE_SIZE_BYTE] = (char)size;
    free(buffer);
}

// Can shrink as well as grow. The caller guarantees that capacity covers the text and its
// terminator, since a smaller realloc would cut them off.
static void string_set_capacity(MavoString* string, size_t capacity) {
    if (string_is_inline(string)) {
        string_to_heap(string, capacity);
        return;
    }
    char* buffer = (char*)realloc(string_data(string), capacity);
    string_assert((uintptr_t)buffer <= UINT32_MAX);
    string->u.heap.alloc = (uint32_t)capacity;
    string->buffer = (uint32_t)(uintptr_t)buffer;
}

// Room for needed bytes, terminator included: a larger capacity of needed and half again.
static void string_grow(MavoString* string, size_t needed) {
    size_t capacity = string_capacity(string);
    if (needed <= capacity) {
        return;
    }
    // Computed in 64 bits so that the sum cannot wrap where size_t has 32. Needing 8 bytes with
    // the inline capacity of 7 gives 8 + 4 = 12.
    uint64_t grown = (uint64_t)needed + needed / 2;
    if (grown > UINT32_MAX || grown <= capacity) {
        mavo_crash("AbortHandler");
    }
    string_set_capacity(string, (size_t)grown);
}

// The characters at [pos, pos + len) become text[0, n): the one edit behind set, append and replace.
static void string_splice(MavoString* string, size_t pos, size_t len, const char* text, size_t n) {
    size_t size = mavo_string_size(string);
    char* data = string_data(string);
    char* copy = NULL;
    if (n > 0 && text >= data && text < data + string_capacity(string)) {
        // Text from the string itself: the edit below would move it.
        copy = (char*)malloc(n);
        memcpy(copy, text, n);
        text = copy;
    }
    // For "abcdef" with pos 2, len 3 and text "X", final_size is 6 - 3 + 1 = 4; the tail "f" moves
    // from index 5 to 3 and the result is "abXf".
    size_t final_size = size - len + n;
    string_grow(string, final_size + 1);
    // Fetched again because growing may have moved the text to a new buffer.
    data = string_data(string);
    // The regions may overlap, hence memmove. The terminator is not moved; string_set_size writes
    // a new one.
    memmove(data + pos + n, data + pos + len, size - pos - len);
    if (n > 0) {
        memcpy(data + pos, text, n);
    }
    string_set_size(string, final_size);
    free(copy);
}

MavoString* mavo_string_alloc(void) {
    return (MavoString*)malloc(sizeof(MavoString)); // zero-filled: the empty inline form
}

MavoString* mavo_string_alloc_set_str(const char* cstr) {
    MavoString* string = mavo_string_alloc();
    mavo_string_set_str(string, cstr);
    return string;
}

MavoString* mavo_string_alloc_printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    MavoString* string = mavo_string_alloc_vprintf(format, args);
    va_end(args);
    return string;
}

MavoString* mavo_string_alloc_vprintf(const char* format, va_list args) {
    MavoString* string = mavo_string_alloc();
    mavo_string_vprintf(string, format, args);
    return string;
}

void mavo_string_free(MavoString* string) {
    string_assert(string != NULL);
    mavo_string_reset(string);
    free(string);
}

// Zeroing all three words gives the empty inline form again, so the string stays usable
// afterwards.
void mavo_string_reset(MavoString* string) {
    string_assert(string != NULL);
    if (!string_is_inline(string)) {
        free(string_data(string));
    }
    memset(string, 0, sizeof(*string));
}

// Sets the capacity to alloc but never below the text and its terminator, so a small alloc trims
// spare room. A heap string of 10 characters with alloc 0 is reallocated to 11 bytes; one of 4
// characters needs 5 and moves back inline.
void mavo_string_reserve(MavoString* string, size_t alloc) {
    string_assert(string != NULL);
    size_t size = mavo_string_size(string);
    size_t capacity = alloc > size + 1 ? alloc : size + 1;
    if (capacity > STRING_INLINE_CAPACITY) {
        string_assert(capacity <= UINT32_MAX);
        string_set_capacity(string, capacity);
    } else if (!string_is_inline(string)) {
        string_to_inline(string);
    }
}

// The pointer leads into the object itself for inline text and into the heap buffer otherwise, so
// an edit, reserve, reset or free can make it stale.
const char* mavo_string_get_cstr(const MavoString* string) {
    return string_data((MavoString*)string);
}

size_t mavo_string_size(const MavoString* string) {
    return string_is_inline(string) ? (size_t)(uint8_t)string->u.chars[STRING_INLINE_SIZE_BYTE]
                                    : string->u.heap.size;
}

bool mavo_string_empty(const MavoString* string) {
    string_assert(string != NULL);
    return mavo_string_size(string) == 0;
}

char mavo_string_get_char(const MavoString* string, size_t index) {
    string_assert(string != NULL);
    string_assert(index < mavo_string_size(string));
    return mavo_string_get_cstr(string)[index];
}

// strcmp stops at the first NUL, so characters after an embedded one, which push_back can add, do
// not count.
int mavo_string_cmp(const MavoString* string, const MavoString* other) {
    string_assert(string != NULL);
    string_assert(other != NULL);
    return strcmp(mavo_string_get_cstr(string), mavo_string_get_cstr(other));
}

int mavo_string_cmp_str(const MavoString* string, const char* cstr) {
    string_assert(string != NULL);
    string_assert(cstr != NULL);
    return strcmp(mavo_string_get_cstr(string), cstr);
}

bool mavo_string_start_with_str(const MavoString* string, const char* prefix) {
    string_assert(string != NULL);
    string_assert(prefix != NULL);
    // A string shorter than the prefix differs at its terminator, so no length check is needed. An
    // empty prefix matches.
    return strncmp(mavo_string_get_cstr(string), prefix, strlen(prefix)) == 0;
}

bool mavo_string_end_with_str(const MavoString* string, const char* suffix) {
    string_assert(string != NULL);
    string_assert(suffix != NULL);
    size_t size = mavo_string_size(string);
    size_t length = strlen(suffix);
    // The length test comes first because size - length would wrap for a suffix longer than the
    // string.
    return size >= length && memcmp(mavo_string_get_cstr(string) + size - length, suffix, length) == 0;
}

// start may equal the size, which searches the empty tail. The result is an index from the
// beginning of the string, not from start.
size_t mavo_string_search_str(const MavoString* string, const char* needle, size_t start) {
    string_assert(string != NULL);
    string_assert(needle != NULL);
    string_assert(start <= mavo_string_size(string));
    const char* data = mavo_string_get_cstr(string);
    const char* found = strstr(data + start, needle);
    return found != NULL ? (size_t)(found - data) : MAVO_STRING_FAILURE;
}

size_t mavo_string_search_char(const MavoString* string, char c, size_t start) {
    string_assert(string != NULL);
    size_t size = mavo_string_size(string);
    string_assert(start <= size);
    const char* data = mavo_string_get_cstr(string);
    const char* found = (const char*)memchr(data + start, c, size - start);
    return found != NULL ? (size_t)(found - data) : MAVO_STRING_FAILURE;
}

// start is the lower bound of the search, not where it begins: the scan runs from the end down to
// it. In "a/b/c", '/' is found at 3 with start 0 and not at all with start 4.
size_t mavo_string_search_rchar(const MavoString* string, char c, size_t start) {
    string_assert(string != NULL);
    size_t size = mavo_string_size(string);
    string_assert(start <= size);
    const char* data = mavo_string_get_cstr(string);
    // i stays one above the index examined, so the unsigned counter can stop at start 0 without
    // wrapping.
    for (size_t i = size; i > start; i--) {
        if (data[i - 1] == c) {
            return i - 1;
        }
    }
    return MAVO_STRING_FAILURE;
}

void mavo_string_set(MavoString* string, const MavoString* source) {
    string_assert(string != NULL);
    string_assert(source != NULL);
    // Setting a string to itself changes nothing, so the copy is skipped.
    if (string != source) {
        string_splice(string, 0, mavo_string_size(string), mavo_string_get_cstr(source),
                      mavo_string_size(source));
    }
}

void mavo_string_set_str(MavoString* string, const char* cstr) {
    string_assert(string != NULL);
    string_assert(cstr != NULL);
    string_splice(string, 0, mavo_string_size(string), cstr, strlen(cstr));
}

// strnlen reads at most n bytes, so cstr needs no terminator within them.
void mavo_string_set_strn(MavoString* string, const char* cstr, size_t n) {
    string_assert(string != NULL);
    string_assert(cstr != NULL);
    string_splice(string, 0, mavo_string_size(string), cstr, strnlen(cstr, n));
}

// Appending a string to itself works, because string_splice copies text that lies in its own
// storage first.
void mavo_string_cat(MavoString* string, const MavoString* other) {
    string_assert(string != NULL);
    string_assert(other != NULL);
    string_splice(string, mavo_string_size(string), 0, mavo_string_get_cstr(other), mavo_string_size(other));
}

void mavo_string_cat_str(MavoString* string, const char* cstr) {
    string_assert(string != NULL);
    string_assert(cstr != NULL);
    string_splice(string, mavo_string_size(string), 0, cstr, strlen(cstr));
}

void mavo_string_push_back(MavoString* string, char c) {
    string_assert(string != NULL);
    string_splice(string, mavo_string_size(string), 0, &c, 1);
}

int mavo_string_printf(MavoString* string, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int result = mavo_string_vprintf(string, format, args);
    va_end(args);
    return result;
}

// Replaces the text and returns its length. Arguments must not point into this string, since the
// first pass already overwrites its storage. A negative result empties the string and is returned
// to the caller.
int mavo_string_vprintf(MavoString* string, const char* format, va_list args) {
    string_assert(string != NULL);
    string_assert(format != NULL);
    // First straight into the current storage; only a text that did not fit is formatted again.
    va_list first;
    // Formatting consumes a va_list, so each pass works on its own copy of args.
    va_copy(first, args);
    int result = mavo_vsnprintf(string_data(string), string_capacity(string), format, first);
    va_end(first);
    // A text of exactly capacity - 1 characters also comes through here: 6 inline characters give
    // 7 >= 7, string_grow finds enough room and the second pass repeats the output.
    if (result > 0 && (size_t)result + 1 >= string_capacity(string)) {
        string_grow(string, (size_t)result + 1);
        va_list second;
        va_copy(second, args);
        result = mavo_vsnprintf(string_data(string), string_capacity(string), format, second);
        va_end(second);
        string_assert(result > 0 && (size_t)result < string_capacity(string));
    }
    string_set_size(string, result < 0 ? 0 : (size_t)result);
    return result;
}

int mavo_string_cat_printf(MavoString* string, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int result = mavo_string_cat_vprintf(string, format, args);
    va_end(args);
    return result;
}

int mavo_string_cat_vprintf(MavoString* string, const char* format, va_list args) {
    string_assert(string != NULL);
    // Formatting into a separate string leaves the old text intact until the append, so arguments
    // may point into string. If formatting fails, the separate string is empty and nothing is
    // appended.
    MavoString* formatted = mavo_string_alloc();
    int result = mavo_string_vprintf(formatted, format, args);
    mavo_string_cat(string, formatted);
    mavo_string_free(formatted);
    return result;
}

// Keeps the first index characters; an index at or past the end leaves the text alone. The
// capacity is unchanged.
void mavo_string_left(MavoString* string, size_t index) {
    string_assert(string != NULL);
    if (index < mavo_string_size(string)) {
        string_set_size(string, index);
    }
}

// Drops the first index characters, so "abcdef" with index 2 becomes "cdef". An index past the end
// is clamped and empties the string.
void mavo_string_right(MavoString* string, size_t index) {
    string_assert(string != NULL);
    size_t size = mavo_string_size(string);
    string_splice(string, 0, index < size ? index : size, NULL, 0);
}

static bool string_in_set(const char* chars, char c) {
    // strchr also finds the set's own terminator, so without the first test a NUL character would
    // count as a member.
    return c != '\0' && strchr(chars, c) != NULL;
}

// Trims the end first and then lets begin run only up to it, so text made up of set characters
// alone ends with both at 0 and becomes empty. " ab " with a blank as the set gives end 3 and
// begin 1, hence 2 characters.
void mavo_string_trim(MavoString* string, const char* chars) {
    string_assert(string != NULL);
    string_assert(chars != NULL);
    char* data = string_data(string);
    size_t end = mavo_string_size(string);
    while (end > 0 && string_in_set(chars, data[end - 1])) {
        end--;
    }
    size_t begin = 0;
    while (begin < end && string_in_set(chars, data[begin])) {
        begin++;
    }
    memmove(data, data + begin, end - begin);
    string_set_size(string, end - begin);
}

void mavo_string_replace_at(MavoString* string, size_t pos, size_t len, const char* replacement) {
    string_assert(string != NULL);
    string_assert(replacement != NULL);
    // Comparing len with size - pos avoids the sum pos + len, which could wrap; the first test
    // keeps the subtraction from going below zero.
    string_assert(pos <= mavo_string_size(string) && len <= mavo_string_size(string) - pos);
    string_splice(string, pos, len, replacement, strlen(replacement));
}
