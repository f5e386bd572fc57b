/*
 * string.h - the memory and string functions the OP-TEE TA kit's libutils
 * offers a TA, declared as the kit declares them: plain C, no extern "C"
 * guard. scripts/check-ta-kit compiles crypto_engine against this header
 * (and the compiler's own freestanding headers) instead of the host's C
 * library, so a TA source that includes <string.h> without giving it C
 * linkage leaves C++-mangled references the check reports.
 */
#ifndef KIT_LIBC_STRING_H
#define KIT_LIBC_STRING_H

#include <stddef.h>

void *memcpy(void *dest, const void *src, size_t n);
void *memmove(void *dest, const void *src, size_t n);
void *memset(void *s, int c, size_t n);
int memcmp(const void *s1, const void *s2, size_t n);
void *memchr(const void *s, int c, size_t n);
size_t strlen(const char *s);
size_t strnlen(const char *s, size_t maxlen);
int strcmp(const char *s1, const char *s2);
int strncmp(const char *s1, const char *s2, size_t n);
char *strchr(const char *s, int c);
char *strrchr(const char *s, int c);

#endif /* KIT_LIBC_STRING_H */
