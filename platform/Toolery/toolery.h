// Stand-in of the utility library "Toolery": the localised string
// dictionary the verification program loads at start-up. It keeps the
// languages and the strings file it is given and records every call in
// "Toolery.log" (platform/simcontrol.h); it reads no file and holds no
// strings.
#pragma once

#include <string>

namespace toolery {

class LocStringDictionary
{
public:
    static LocStringDictionary *GetDictInstance();
    // Records the file; answers 0 (the stand-in loads nothing).
    int LoadStrings(const std::wstring &path);
    const std::wstring &GetLoadedFile() const { return m_file; }

private:
    std::wstring m_file;
};

class FileMissing_LoadDefault_Policy
{
public:
    static void SetResourceLanguage(int languageId);
    static void SetDefaultLanguage(int codePage);
    static int GetResourceLanguage();
    static int GetDefaultLanguage();
};

class LocaleSettings
{
public:
    // The system's code page: 65001 (UTF-8) on this platform.
    static int GetSystemCodePage();
};

} // namespace toolery
