/*
 * Chooses the display text by narrowing from the exact locale to its language and then to the
 * first entry, so a version 4 entry with localized descriptions always yields one of them. The
 * overload without a locale name asks wxWidgets for it and passes an empty name when no locale is
 * set.
 */
#include "norvane/pages/profiledisplayname.h"

#include "platform/Trellan/trellan.h"

#include <wx/intl.h>

namespace norvane {

namespace {

wxString FromUtf8(const std::string &text)
{
    return wxString::FromUTF8(text.data(), text.size());
}

} // namespace

wxString GetProfileDisplayName(const stProfile &profile, const wxString &localeName)
{
    if (profile.version.empty() || profile.version[0] != '4')
        return FromUtf8(profile.description);
    const auto &names = profile.localizedDescriptions;
    if (names.empty())
        return FromUtf8(profile.description);

    const std::string locale(localeName.utf8_str());
    auto exact = names.find(locale);
    if (exact != names.end())
        return FromUtf8(exact->second);

    // With no entry of its own, "de_AT" gives "de", which a key "de_DE" contains, so that text is
    // taken.
    const std::string language = locale.substr(0, locale.find('_'));
    // An empty language part would match every key; it matches none.
    if (!language.empty()) {
        for (const auto &[key, description] : names) {
            if (key.find(language) != std::string::npos)
                return FromUtf8(description);
        }
    }
    return FromUtf8(names.begin()->second);
}

wxString GetProfileDisplayName(const stProfile &profile)
{
    const wxLocale *locale = wxGetLocale();
    return GetProfileDisplayName(profile, locale != nullptr ? locale->GetCanonicalName() : wxString());
}

} // namespace norvane
