// What the verification program's windows need from outside the view: the
// job data provider's release and attribute reads, the preferences
// library's dialog, plus the help opener and the named bitmaps of the
// program's images. The program installs the provider's operations at its
// deferred start; window tests install their own.
#pragma once

#include <functional>

#include <wx/bitmap.h>
#include <wx/string.h>

namespace kelpin {

struct ViewServices
{
    // True when the work job was already released.
    std::function<bool()> isJobReleased;
    // Releases the work job; answers the server result.
    std::function<int()> releaseJob;
    // Reads `key` of job `jobId` (with fall-back to the attribute's default
    // when `fallback` is set) into `value`; answers the result, 0 on success.
    std::function<int(const wxString &jobId, const wxString &key, wxString &value, bool fallback)>
        getJobAttribute;
    // Shows the preferences library's modal dialog for "Kelpin" (language
    // id 0); when the library cannot be loaded, a message names it.
    std::function<void()> runPreferences;
};

// The services in use (process-wide). The defaults: no job (released),
// attribute reads fail, the preferences library through
// commonui::CPreferencesLibrary.
ViewServices &GetViewServices();

// Opens the help page `page` ("KLPSettings.html"): the help base address,
// the help language part and the page, through commonui::OpenOnlineHelp.
void ShowHelpTopic(const wxString &page);

// Registers the program's named images ("LeftNavigationPanel::current",
// "Pellith::Help", "Pellith::InfoImg", ...) with the XML resources, once
// per process.
void RegisterKelpinImages();

// The bitmap of that name from the registered images; invalid when there
// is none.
wxBitmap LoadXrcBitmap(const wxString &name);

} // namespace kelpin
