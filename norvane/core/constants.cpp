/*
 * Maps the suite's module ids to program files and turns program and library names ending in
 * ".exe" or ".dll" into the names to start here. The two functions are independent of each other.
 */
#include "norvane/core/constants.h"

#include <cwctype>
#include <iterator>

namespace norvane
{

namespace
{

bool EndsWithNoCase(const std::wstring &name, const std::wstring &suffix)
{
    if (name.size() < suffix.size())
        return false;
    const size_t start = name.size() - suffix.size();
    for (size_t i = 0; i < suffix.size(); ++i)
        if (std::towlower(static_cast<wint_t>(name[start + i])) !=
            std::towlower(static_cast<wint_t>(suffix[i])))
            return false;
    return true;
}

} // namespace

const wchar_t *SiblingProgramFile(int moduleId)
{
    // The order must follow the module ids, because the index is the id minus kFirstModuleId: 1004
    // picks entry 3, kNorvaneFile.
    static constexpr const wchar_t *kFiles[] = {
        kPrinterProfilingFile,
        kMonitorProfilingFile,
        kDeviceLinkFile,
        kNorvaneFile,
        kProfileInspectionFile,
        kProfileEditingFile,
        kColourVerificationFile,
        kAutomaticPrintingFile,
        kAutomaticVerificationFile,
    };
    static_assert(std::size(kFiles) == kLastModuleId - kFirstModuleId + 1);
    if (moduleId < kFirstModuleId || moduleId > kLastModuleId)
        return nullptr;
    return kFiles[moduleId - kFirstModuleId];
}

std::wstring FileToStart(const std::wstring &name)
{
    if (EndsWithNoCase(name, L".exe"))
        return name.substr(0, name.size() - 4);
    // The length test keeps a bare ".dll" from becoming "lib.so"; "Abc.DLL" gives "libAbc.so".
    if (EndsWithNoCase(name, L".dll") && name.size() > 4)
        return L"lib" + name.substr(0, name.size() - 4) + L".so";
    return name;
}

} // namespace norvane
