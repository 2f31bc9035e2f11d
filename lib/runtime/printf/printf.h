#pragma once
// The system's compact formatter: the usual printf conversions into a bounded buffer, with no heap, no locale
// and no host library underneath. The standard names (sprintf, snprintf, vsnprintf) are routed here inside
// the image by libc_printf.cpp.
//
// Conversions: d i u x X o c s p f F e E g G %, flags - + blank 0 #, width and precision (also *), length
// modifiers hh h l ll z j t. The result follows C99: the length the whole text would have, the buffer holding
// as much of it as fits, always terminated when size is non-zero; -1 for an unknown conversion.

#include <stdarg.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

int mavo_vsnprintf(char* buffer, size_t size, const char* format, va_list args);
int mavo_snprintf(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));

#ifdef __cplusplus
}
#endif
