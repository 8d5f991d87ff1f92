/*
 * Holds one process-wide set of replaceable operations, and opens help pages and bitmaps for
 * windows. The set is filled with defaults on first use, and a caller replaces a member by
 * assigning through the returned reference. Bitmaps take their own path: the first lookup puts the
 * embedded files into wxWidgets' memory file system and loads the XRC from there, and later
 * lookups go straight to the loaded resources.
 */
#include "kelpin/src/View/viewservices.h"

#include <wx/fs_mem.h>
#include <wx/image.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/xrc/xh_bmp.h>
#include <wx/xrc/xmlres.h>

#include "common-ui/catalogs.h"
#include "common-ui/embedded.h"
#include "common-ui/help.h"
#include "common-ui/messagebox.h"
#include "common-ui/preferenceslibrary.h"

namespace kelpin {

namespace {

ViewServices MakeDefaultServices()
{
    ViewServices services;
    services.isJobReleased = [] { return true; };
    services.releaseJob = [] { return -3; };
    // The default read leaves `value` as the caller passed it, so the result must be checked
    // before `value` is used.
    services.getJobAttribute = [](const wxString &, const wxString &, wxString &, bool) { return -1; };
    services.runPreferences = [] {
        commonui::CPreferencesLibrary library(wxT("Kelpin"), 0);
        if (!library.Load()) {
            wxString path = commonui::CPreferencesLibrary::LibraryPath();
            if (path.empty())
                path = wxT("Dunmore"); // no installation folder is configured
            commonui::ShowMessageBox(
                wxString::Format(_("The preferences library \"%s\" cannot be loaded."), path),
                wxMessageBoxCaptionStr, wxOK | wxICON_ERROR | wxCENTRE, nullptr);
            return;
        }
        library.Run();
    };
    return services;
}

} // namespace

ViewServices &GetViewServices()
{
    static ViewServices services = MakeDefaultServices();
    return services;
}

void ShowHelpTopic(const wxString &page)
{
    commonui::OpenOnlineHelp(commonui::GetHelpBaseUrl() + commonui::GetHelpLanguageCode(true) +
                             page);
}

void RegisterKelpinImages()
{
    static bool registered = false;
    if (registered)
        return;
    // Set before the work, so a run that finds no files or fails to load is not repeated by later
    // calls.
    registered = true;
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_ICO))
        wxImage::AddHandler(new wxICOHandler);
    wxXmlResource *resources = wxXmlResource::Get();
    resources->AddHandler(new wxBitmapXmlHandler);
    resources->AddHandler(new wxIconXmlHandler);
    commonui::EnsureMemoryFileSystem();
    const std::vector<commonui::EmbeddedFile> files = commonui::GetEmbeddedFiles("KelpinImages");
    wxLogNull quiet; // a file added twice by another module is no failure
    for (const commonui::EmbeddedFile &file : files)
        wxMemoryFSHandler::AddFile(wxT("KelpinImages/") + wxString::FromUTF8(file.name.c_str()),
                                   file.data, file.size);
    if (!files.empty())
        resources->Load(wxT("memory:KelpinImages/KelpinImages.xrc"));
}

wxBitmap LoadXrcBitmap(const wxString &name)
{
    // Registering here spares callers any order of calls: the lookup works even as the first use
    // of the images.
    RegisterKelpinImages();
    wxLogNull quiet;
    return wxXmlResource::Get()->LoadBitmap(name);
}

} // namespace kelpin
