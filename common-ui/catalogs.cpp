/*
 * Turns catalogue resources compiled into the program into files of the wxWidgets memory file
 * system, then serves them to wxTranslations as message catalogues. LoadCatalogResources has to
 * run first: it passes each embedded resource to LoadCatalogResource, which stores the bytes under
 * the name built by CatalogMemoryName. MemoryTranslationsLoader later opens those names through
 * wxFileSystem. LoadedNames records what was added, both for replacing a file and for listing
 * languages; it has no lock, so calls must not overlap between threads.
 */
#include "common-ui/catalogs.h"

#include <memory>
#include <set>

#include <wx/filesys.h>
#include <wx/fs_mem.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/stream.h>

#include "common-ui/embedded.h"

namespace commonui {

namespace {

std::set<wxString> &LoadedNames()
{
    static std::set<wxString> names;
    return names;
}

} // namespace

wxString CatalogMemoryName(const wxString &resourceName, wxString *languagePart)
{
    static const wxChar *const kCatalogues[][2] = {
        {wxT("KLP.MO"), wxT("KLP.mo")},
        {wxT("PRINTER.MO"), wxT("Printer.mo")},
        {wxT("COMMON.MO"), wxT("Common.mo")},
        {wxT("DISCOVERYUI.MO"), wxT("DiscoveryUI.mo")},
        {wxT("PROFILEINFOVIEWDETAILED.MO"), wxT("ProfileInfoViewDetailed.mo")},
    };
    wxString name;
    bool replaced = false;
    for (const auto &catalogue : kCatalogues) {
        // Starts afresh in each round, because a pattern that occurs twice fails the test below
        // but has already changed the string.
        name = resourceName;
        if (name.Replace(catalogue[0], catalogue[1]) == 1) {
            replaced = true;
            break;
        }
    }
    if (!replaced)
        return wxString();

    const int slash = name.Find(wxT('/'));
    if (slash == wxNOT_FOUND || slash <= 0)
        return wxString();
    // The language ends at the slash unless an underscore comes first, so a region keeps its
    // capitals: "ZH_CN/COMMON.MO" has its slash at 5 and underscore at 2, which gives "./zh" plus
    // "_CN/Common.mo".
    int end = slash;
    const int underscore = name.Find(wxT('_'));
    if (underscore != wxNOT_FOUND && underscore > 0 && underscore < slash)
        end = underscore;
    const wxString language = name.Left(end);
    if (languagePart)
        *languagePart = language;
    return wxT("./") + language.Lower() + name.Mid(end);
}

void EnsureMemoryFileSystem()
{
    // The probed file need not exist, as only the protocol counts. wxFileSystem takes ownership of
    // the handler.
    if (!wxFileSystem::HasHandlerForPath(wxT("memory:probe")))
        wxFileSystem::AddHandler(new wxMemoryFSHandler);
}

bool LoadCatalogResource(const wxString &resourceName, const void *data, std::size_t size,
                         const wxString &systemCanonicalName, bool &catalogueFound)
{
    wxString language;
    const wxString memoryName = CatalogMemoryName(resourceName, &language);
    if (memoryName.empty())
        return true;
    // The flag is set here but never cleared, so the caller starts it at false. "DE" matches
    // "de_DE"; an empty system name matches nothing, since the language part has at least one
    // character.
    if (language.IsSameAs(systemCanonicalName.BeforeFirst(wxT('_')), false))
        catalogueFound = true;
    if (data == nullptr)
        return true;

    EnsureMemoryFileSystem();
    const wxString &fsName = memoryName;
    // wxMemoryFSHandler refuses a name it already holds, so the earlier file has to go first.
    if (LoadedNames().count(fsName) != 0) {
        wxMemoryFSHandler::RemoveFile(fsName);
        LoadedNames().erase(fsName);
    }
    wxMemoryFSHandler::AddFile(fsName, data, size);
    LoadedNames().insert(fsName);
    return true;
}

void LoadCatalogResources(bool &catalogueFound, const wxString &systemCanonicalName)
{
    EnsureMemoryFileSystem();
    const wxString system =
        systemCanonicalName.empty() ? SystemLanguageCanonicalName() : systemCanonicalName;
    for (const EmbeddedFile &file : GetEmbeddedFiles(kCatalogResourceType))
        LoadCatalogResource(wxString::FromUTF8(file.name.c_str()), file.data, file.size, system,
                            catalogueFound);
}

wxString SystemLanguageCanonicalName()
{
    const wxLanguageInfo *info = wxLocale::GetLanguageInfo(wxLANGUAGE_DEFAULT);
    return info ? info->CanonicalName : wxString();
}

wxArrayString GetLoadedCatalogNames()
{
    wxArrayString names;
    for (const wxString &name : LoadedNames())
        names.Add(name);
    return names;
}

MemoryTranslationsLoader::MemoryTranslationsLoader(const wxString &prefix) : m_prefix(prefix) {}

wxMsgCatalog *MemoryTranslationsLoader::LoadCatalog(const wxString &domain, const wxString &lang)
{
    // A language without this catalogue is an ordinary case and must not raise an error message.
    wxLogNull quiet;
    wxFileSystem fs;
    std::unique_ptr<wxFSFile> file(fs.OpenFile(m_prefix + wxT("/") + lang + wxT("/") + domain +
                                               wxT(".mo")));
    if (!file || !file->GetStream())
        return nullptr;
    wxInputStream *in = file->GetStream();
    wxMemoryBuffer bytes;
    char chunk[4096];
    while (true) {
        in->Read(chunk, sizeof(chunk));
        const size_t got = in->LastRead();
        if (got == 0)
            break;
        bytes.AppendData(chunk, got);
    }
    if (bytes.GetDataLen() == 0)
        return nullptr;
    // The length is taken first because release() empties the buffer; the block then belongs to
    // `data`, which frees it.
    const size_t length = bytes.GetDataLen();
    wxScopedCharBuffer data =
        wxScopedCharBuffer::CreateOwned(static_cast<char *>(bytes.release()), length);
    return wxMsgCatalog::CreateFromData(data, domain);
}

wxArrayString MemoryTranslationsLoader::GetAvailableTranslations(const wxString &domain) const
{
    wxArrayString languages;
    // Stored names carry no protocol: "memory:." becomes ".", so "./de/Printer.mo" is cut to
    // "de/Printer.mo" and yields "de" for the domain "Printer", whose letter case must match.
    const wxString prefix = m_prefix.AfterFirst(wxT(':'));
    for (const wxString &name : LoadedNames()) {
        if (!name.StartsWith(prefix + wxT("/")))
            continue;
        const wxString rest = name.Mid(prefix.length() + 1);
        if (rest.AfterFirst(wxT('/')) == domain + wxT(".mo"))
            languages.Add(rest.BeforeFirst(wxT('/')));
    }
    return languages;
}

} // namespace commonui
