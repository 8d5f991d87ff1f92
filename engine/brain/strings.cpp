/*
 * Compares, copies, appends and searches zero-terminated text, with null pointers handled before
 * any byte is read. The functions keep no state and work on the caller's buffers, apart from
 * str_Duplicate, which allocates. Comparisons look at bytes, not at characters of an encoding or
 * at the locale.
 */
#include "engine/brain/strings.h"

#include <stdlib.h>
#include <string.h>

namespace {

// Bytes outside A to Z, those from 0x80 up included, pass through unchanged.
inline unsigned char asciiLower(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

}  // namespace

int str_Compare(const char *a, const char *b)
{
    if (a == nullptr)
        return b == nullptr ? 0 : -1;
    if (b == nullptr)
        return 1;
    const unsigned char *pa = reinterpret_cast<const unsigned char *>(a);
    const unsigned char *pb = reinterpret_cast<const unsigned char *>(b);
    // Testing a for its end is enough: if b ends first, its zero differs from a's byte and stops
    // the loop.
    while (*pa != 0 && *pa == *pb) {
        ++pa;
        ++pb;
    }
    if (*pa == *pb)
        return 0;
    return *pa < *pb ? -1 : 1;
}

int str_CompareNoCase(const char *a, const char *b)
{
    if (a == nullptr)
        return b == nullptr ? 0 : -1;
    if (b == nullptr)
        return 1;
    const unsigned char *pa = reinterpret_cast<const unsigned char *>(a);
    const unsigned char *pb = reinterpret_cast<const unsigned char *>(b);
    for (;; ++pa, ++pb) {
        // The result is the difference of the lowered bytes, not just its sign: '_' against 'Z'
        // gives 95 - 122 = -27. Equal zeros end the loop with 0.
        int ca = asciiLower(*pa);
        int cb = asciiLower(*pb);
        if (ca != cb || ca == 0)
            return ca - cb;
    }
}

int str_CompareN(const char *a, const char *b, size_t n)
{
    if (n == 0)
        return 0;
    if (a == nullptr)
        return b == nullptr ? 0 : -1;
    if (b == nullptr)
        return 1;
    for (size_t i = 0; i < n; ++i) {
        // The explicit signed type gives the same order on platforms where plain char is unsigned.
        signed char ca = static_cast<signed char>(a[i]);
        signed char cb = static_cast<signed char>(b[i]);
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (ca == 0)
            break;
    }
    return 0;
}

char *str_Duplicate(const char *text)
{
    if (text == nullptr)
        text = "";
    size_t size = strlen(text) + 1;
    char *copy = static_cast<char *>(malloc(size));
    if (copy != nullptr)
        memcpy(copy, text, size);
    return copy;
}

void str_Copy(char *destination, const char *source)
{
    // Nothing bounds the copy: the destination must have room for the source and its terminator.
    if (destination != nullptr && source != nullptr)
        strcpy(destination, source);
}

char *str_CopyN(char *destination, const char *source, size_t n)
{
    // As strncpy does, this leaves the destination without a terminator when source has n or more
    // characters, and fills up with zeros when it is shorter.
    if (destination != nullptr && source != nullptr && n != 0)
        strncpy(destination, source, n);
    return destination;
}

char *str_Append(char *destination, const char *source)
{
    if (destination != nullptr && source != nullptr)
        strcat(destination, source);
    return destination;
}

size_t str_AppendN(char *destination, const char *source, size_t size)
{
    if (destination == nullptr || source == nullptr || size == 0)
        return 0;
    const char *end = static_cast<const char *>(memchr(destination, 0, size));
    if (end == nullptr)
        return size;  // no terminator within size: left as it is
    size_t length = static_cast<size_t>(end - destination);
    // The terminator was found inside size, so this cannot wrap below 0. With size 8 and "abc" the
    // room is 4: appending "defgh" stores "defg", puts the zero at index 7 and returns 7.
    size_t room = size - length - 1;
    size_t appended = 0;
    while (appended < room && source[appended] != 0) {
        destination[length + appended] = source[appended];
        ++appended;
    }
    destination[length + appended] = 0;
    return length + appended;
}

char *str_FindCharN(const char *text, int character, size_t n)
{
    if (text == nullptr)
        return nullptr;
    char c = static_cast<char>(character);
    for (size_t i = 0; i < n; ++i) {
        // The character is tested before the end of the text, which is what lets a search for 0
        // succeed.
        if (text[i] == c)
            return const_cast<char *>(text + i);
        if (text[i] == 0)
            break;
    }
    return nullptr;
}

char *str_Find(const char *text, const char *pattern)
{
    return str_FindN(text, -1, pattern);
}

char *str_FindN(const char *text, long n, const char *pattern)
{
    if (text == nullptr || pattern == nullptr)
        return nullptr;
    if (pattern[0] == 0)
        return const_cast<char *>(text + strlen(text));
    for (long i = 0; (n < 0 || i < n) && text[i] != 0; ++i) {
        if (text[i] != pattern[0])
            continue;
        size_t k = 1;
        // The text's terminator never equals a nonzero pattern byte, so the match cannot read past
        // the end of the text.
        while (pattern[k] != 0 && text[i + k] == pattern[k])
            ++k;
        if (pattern[k] == 0)
            return const_cast<char *>(text + i);
    }
    return nullptr;
}
