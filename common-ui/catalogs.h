// Message catalogues compiled into a program. The build embeds each
// catalogue as a resource of type "RT_RCDATA" (common-ui/embedded.h) named
// by its language folder and file in capitals, e.g. "DE/PRINTER.MO" or
// "ZH_CN/COMMON.MO". At start-up LoadCatalogResources puts them into the
// memory file system as "./de/Printer.mo", "./zh_CN/Common.mo", ..., and a
// MemoryTranslationsLoader installed on wxTranslations serves them from
// there.
#pragma once

#include <cstddef>

#include <wx/arrstr.h>
#include <wx/string.h>
#include <wx/translation.h>

namespace commonui {

// The resource type the catalogues are embedded under.
inline constexpr char kCatalogResourceType[] = "RT_RCDATA";
// The lookup prefix of the catalogues in the memory file system.
inline constexpr wchar_t kMemoryCatalogPrefix[] = L"memory:.";

// The memory file-system name of a catalogue resource: the catalogue file
// (KLP.MO, PRINTER.MO, COMMON.MO, DISCOVERYUI.MO or
// PROFILEINFOVIEWDETAILED.MO, the first that occurs exactly once) gets its proper letter case, and the
// language part (up to the first "/", or the first "_" when that comes
// earlier, at an index above 0) is lower-cased: "./de/Printer.mo",
// "./zh_CN/Common.mo". Empty for any other name. `languagePart` receives
// the language part as it stood in the name ("DE", "ZH").
wxString CatalogMemoryName(const wxString &resourceName, wxString *languagePart = nullptr);

// Adds a memory file-system handler to wxFileSystem unless one is there.
void EnsureMemoryFileSystem();

// One catalogue resource: when its name is a catalogue name and `data` is
// not null, its bytes are added to the memory file system under
// CatalogMemoryName (replacing an earlier file of that name), and
// `catalogueFound` is set when the language part equals, ignoring case, the
// part before the first "_" of `systemCanonicalName`. Always true (the
// enumeration goes on).
bool LoadCatalogResource(const wxString &resourceName, const void *data, std::size_t size,
                         const wxString &systemCanonicalName, bool &catalogueFound);

// Every embedded catalogue resource through LoadCatalogResource, compared
// with the system language's canonical name (`systemCanonicalName`; empty:
// SystemLanguageCanonicalName()). Ensures the memory file system first.
void LoadCatalogResources(bool &catalogueFound, const wxString &systemCanonicalName = wxString());

// The canonical name of the system's language as wxWidgets determines it
// ("de_DE", "zh_CN", "en_US"); empty when unknown.
wxString SystemLanguageCanonicalName();

// The memory file-system names added by LoadCatalogResource so far.
wxArrayString GetLoadedCatalogNames();

// Loads catalogues "<prefix>/<language>/<domain>.mo" through wxFileSystem
// (the memory file system for kMemoryCatalogPrefix).
class MemoryTranslationsLoader : public wxTranslationsLoader
{
public:
    explicit MemoryTranslationsLoader(const wxString &prefix = kMemoryCatalogPrefix);

    wxMsgCatalog *LoadCatalog(const wxString &domain, const wxString &lang) override;
    wxArrayString GetAvailableTranslations(const wxString &domain) const override;

private:
    wxString m_prefix;
};

} // namespace commonui
