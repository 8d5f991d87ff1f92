/*
 * Keeps the strings file path and the two language numbers it is given, in one shared dictionary
 * object and two file-wide variables that start at 0, and logs each call that stores a value while
 * the getters just return it.
 */
#include "platform/Toolery/toolery.h"

#include <locale>
#include <codecvt>

#include "platform/simcontrol.h"

namespace toolery {

namespace {

int g_resourceLanguage = 0;
int g_defaultLanguage = 0;

std::string Utf8(const std::wstring &text)
{
    // With wchar_t as the source type, to_bytes throws std::range_error for text it cannot
    // convert, so the call yields no partial result.
    std::wstring_convert<std::codecvt_utf8<wchar_t>> convert;
    return convert.to_bytes(text);
}

} // namespace

LocStringDictionary *LocStringDictionary::GetDictInstance()
{
    // Built on the first call and shared by later ones, so a path stored through one pointer is
    // seen through another.
    static LocStringDictionary dictionary;
    return &dictionary;
}

int LocStringDictionary::LoadStrings(const std::wstring &path)
{
    m_file = path;
    simcontrol::Log("Toolery", "LoadStrings " + Utf8(path));
    return 0;
}

void FileMissing_LoadDefault_Policy::SetResourceLanguage(int languageId)
{
    g_resourceLanguage = languageId;
    simcontrol::Log("Toolery", "SetResourceLanguage " + std::to_string(languageId));
}

void FileMissing_LoadDefault_Policy::SetDefaultLanguage(int codePage)
{
    g_defaultLanguage = codePage;
    simcontrol::Log("Toolery", "SetDefaultLanguage " + std::to_string(codePage));
}

int FileMissing_LoadDefault_Policy::GetResourceLanguage()
{
    return g_resourceLanguage;
}

int FileMissing_LoadDefault_Policy::GetDefaultLanguage()
{
    return g_defaultLanguage;
}

int LocaleSettings::GetSystemCodePage()
{
    return 65001;
}

} // namespace toolery
