#include "colour-math/app/widetext.h"

#include <initializer_list>
#include <type_traits>

namespace widetext
{

namespace
{

void AppendUtf8(std::string &out, char32_t c)
{
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        c = 0xFFFD;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Decodes one scalar value at `i`; advances `i` past it. -1 for an
// ill-formed sequence (then `i` moves past its first byte only).
long DecodeOne(std::string_view s, size_t &i)
{
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c0 = b(i);
    if (c0 < 0x80) {
        ++i;
        return c0;
    }
    int n;
    char32_t cp;
    char32_t min;
    if (c0 >= 0xC2 && c0 <= 0xDF) {
        n = 1, cp = c0 & 0x1F, min = 0x80;
    } else if (c0 >= 0xE0 && c0 <= 0xEF) {
        n = 2, cp = c0 & 0x0F, min = 0x800;
    } else if (c0 >= 0xF0 && c0 <= 0xF4) {
        n = 3, cp = c0 & 0x07, min = 0x10000;
    } else {
        ++i;
        return -1;
    }
    if (s.size() - i - 1 < static_cast<size_t>(n)) {
        ++i;
        return -1;
    }
    for (int k = 1; k <= n; ++k) {
        const unsigned char ck = b(i + k);
        if ((ck & 0xC0) != 0x80) {
            ++i;
            return -1;
        }
        cp = (cp << 6) | (ck & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return -1;
    }
    i += n + 1;
    return static_cast<long>(cp);
}

bool DecodeUtf16(const std::string &b, size_t start, bool bigEndian, std::wstring &out)
{
    if ((b.size() - start) % 2 != 0)
        return false;
    std::wstring r;
    r.reserve((b.size() - start) / 2);
    const auto unit = [&](size_t i) -> char32_t {
        const auto lo = static_cast<unsigned char>(b[i]), hi = static_cast<unsigned char>(b[i + 1]);
        return bigEndian ? (char32_t(lo) << 8 | hi) : (char32_t(hi) << 8 | lo);
    };
    for (size_t i = start; i < b.size(); i += 2) {
        char32_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 3 >= b.size())
                return false;
            const char32_t l = unit(i + 2);
            if (l < 0xDC00 || l > 0xDFFF)
                return false;
            u = 0x10000 + ((u - 0xD800) << 10) + (l - 0xDC00);
            i += 2;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return false;
        }
        r += static_cast<wchar_t>(u);
    }
    out.swap(r);
    return true;
}

bool DecodeUtf32(const std::string &b, size_t start, bool bigEndian, std::wstring &out)
{
    if ((b.size() - start) % 4 != 0)
        return false;
    std::wstring r;
    r.reserve((b.size() - start) / 4);
    for (size_t i = start; i < b.size(); i += 4) {
        char32_t u = 0;
        for (int k = 0; k < 4; ++k) {
            const auto byte = static_cast<unsigned char>(b[i + (bigEndian ? k : 3 - k)]);
            u = u << 8 | byte;
        }
        if (u > 0x10FFFF || (u >= 0xD800 && u <= 0xDFFF))
            return false;
        r += static_cast<wchar_t>(u);
    }
    out.swap(r);
    return true;
}

} // namespace

bool IsWellFormedUtf8(std::string_view utf8)
{
    for (size_t i = 0; i < utf8.size();) {
        if (static_cast<unsigned char>(utf8[i]) < 0x80) {
            ++i;
            continue;
        }
        if (DecodeOne(utf8, i) < 0)
            return false;
    }
    return true;
}

std::string ToUtf8(const std::wstring &text)
{
    std::string out;
    out.reserve(text.size());
    for (wchar_t w : text)
        AppendUtf8(out, static_cast<char32_t>(static_cast<std::make_unsigned_t<wchar_t>>(w)));
    return out;
}

bool FromUtf8(const std::string &utf8, std::wstring &out)
{
    std::wstring result;
    result.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        const long cp = DecodeOne(utf8, i);
        if (cp < 0)
            return false;
        result += static_cast<wchar_t>(cp);
    }
    out.swap(result);
    return true;
}

bool DecodeText(const std::string &b, std::wstring &out)
{
    const auto starts = [&](std::initializer_list<unsigned char> mark) {
        if (b.size() < mark.size())
            return false;
        size_t i = 0;
        for (unsigned char m : mark)
            if (static_cast<unsigned char>(b[i++]) != m)
                return false;
        return true;
    };
    if (starts({0xEF, 0xBB, 0xBF}))
        return FromUtf8(b.substr(3), out);
    if (starts({0xFF, 0xFE, 0x00, 0x00}))
        return DecodeUtf32(b, 4, false, out);
    if (starts({0x00, 0x00, 0xFE, 0xFF}))
        return DecodeUtf32(b, 4, true, out);
    if (starts({0xFF, 0xFE}))
        return DecodeUtf16(b, 2, false, out);
    if (starts({0xFE, 0xFF}))
        return DecodeUtf16(b, 2, true, out);
    return FromUtf8(b, out);
}

} // namespace widetext
