#ifndef ENGINE_BRAIN_STRINGS_H
#define ENGINE_BRAIN_STRINGS_H

// The engine's string functions. Every text is zero-terminated; every
// function accepts NULL pointers as described and never fails on them.

#include <stddef.h>

// Byte-wise comparison as unsigned characters: -1, 0 or 1. NULL sorts
// before every text; two NULLs are equal.
int str_Compare(const char *a, const char *b);

// Comparison without regard to ASCII case (the bytes are compared after
// mapping 'A'..'Z' to 'a'..'z'; independent of the process locale).
// Negative, 0 or positive. A NULL a gives -1 (0 when b is NULL too); a NULL
// b gives 1.
int str_CompareNoCase(const char *a, const char *b);

// Compares at most n characters: -1, 0 or 1. n = 0 gives 0 before anything
// else; then the NULL rules of str_Compare. Unlike str_Compare the first
// differing characters are compared as signed 8-bit values, so bytes
// 0x80-0xFF sort before 0x00-0x7F.
int str_CompareN(const char *a, const char *b, size_t n);

// A copy in newly allocated memory (free it with free()); NULL gives a new
// empty text. NULL only when memory runs out.
char *str_Duplicate(const char *text);

// strcpy when both are non-NULL, else nothing.
void str_Copy(char *destination, const char *source);

// strncpy when both are non-NULL and n != 0, else nothing. Returns
// destination.
char *str_CopyN(char *destination, const char *source, size_t n);

// strcat when both are non-NULL, else nothing. Returns destination.
char *str_Append(char *destination, const char *source);

// Appends source so that destination, terminator included, never exceeds
// size bytes (the result is always terminated). Returns the number of
// characters of destination that were scanned plus the number appended;
// 0 for a NULL argument or size 0. A destination without a terminator
// within size bytes is left unchanged (the result is then size).
size_t str_AppendN(char *destination, const char *source, size_t size);

// The first occurrence of the character among the first n characters of
// text (the scan stops at the terminator, which is itself found when the
// character is 0 and lies within n); NULL when none or for a NULL text.
char *str_FindCharN(const char *text, int character, size_t n);

// The first occurrence of pattern in text; NULL when none or when either is
// NULL. An empty pattern yields the position of the text's terminator.
char *str_Find(const char *text, const char *pattern);

// As str_Find, with the candidate start positions bounded by the first n
// characters of text (n < 0: unbounded). A match may run past n.
char *str_FindN(const char *text, long n, const char *pattern);

#endif
