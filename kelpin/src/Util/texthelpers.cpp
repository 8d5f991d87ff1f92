/*
 * Makes the dialog font and converts zero-terminated UTF-8 text, adding a byte-order mark or
 * dropping it on the way to a wxString.
 */
#include "kelpin/src/Util/texthelpers.h"

#include <cstring>

namespace kelpin {

namespace {

const char kBom[] = "\xEF\xBB\xBF";

bool StartsWithBom(const char *text)
{
    // strncmp stops at a terminator, so texts shorter than three bytes are not read past their
    // end.
    return std::strncmp(text, kBom, 3) == 0;
}

} // namespace

wxFont MakeDialogFont(int pointSize, wxFontWeight weight)
{
    return wxFont(pointSize, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, weight, false, wxT("Tahoma"),
                  wxFONTENCODING_DEFAULT);
}

std::unique_ptr<char[]> Utf8AddBom(const char *text)
{
    if (!text)
        return nullptr;
    const size_t length = std::strlen(text);
    const bool hasBom = StartsWithBom(text);
    // "abc" needs 3 + 3 + 1 = 7 bytes, the last for the terminator.
    const size_t size = length + (hasBom ? 0 : 3) + 1;
    std::unique_ptr<char[]> copy(new (std::nothrow) char[size]);
    if (!copy)
        return nullptr;
    char *out = copy.get();
    if (!hasBom) {
        std::memcpy(out, kBom, 3);
        out += 3;
    }
    std::memcpy(out, text, length + 1);
    return copy;
}

wxString Utf8ToWxString(const char *text)
{
    if (!text)
        return wxString();
    if (StartsWithBom(text))
        text += 3;
    if (!*text)
        return wxString();
    // FromUTF8 gives an empty string for invalid input. Empty text has already returned, so an
    // empty result here means the bytes were not UTF-8.
    wxString result = wxString::FromUTF8(text);
    if (result.empty())
        result = wxString(text, wxConvISO8859_1);
    return result;
}

} // namespace kelpin
