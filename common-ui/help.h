// Online help: the address of a help topic and how it is opened.
//
// A topic's address is GetHelpBaseUrl() + GetHelpLanguageCode(true) + page,
// handed to OpenOnlineHelp. When the computer is offline the local pointer
// page "<program folder>Help/Help_Pointer_Page.html" is opened instead.
#pragma once

#include <functional>

#include <wx/string.h>

namespace commonui {

// Where the help lives and how being online is tested.
struct HelpSettings
{
    // Scheme and host of the online help site and of the test help site.
    wxString helpSite = wxT("https://help.korvanti.com");
    wxString testHelpSite = wxT("https://helptest.korvanti.com");
    // "host:port" of the two TCP connection probes: the maker's site, then
    // a well-known public site. Online when either connects.
    wxString makerProbe = wxT("www.korvanti.com:443");
    wxString publicProbe = wxT("www.wikipedia.org:443");
    // Longest wait of one probe.
    int probeTimeoutMs = 1500;
    // The file whose presence switches to the test help site; empty:
    // "<program folder>update.txt" (never the working folder, which for a
    // program started by the print server is wherever that server runs).
    wxString testSiteSwitchFile;
};

HelpSettings GetHelpSettings();
void SetHelpSettings(const HelpSettings &settings);

// Path part below the site, and the name of the file in the program folder
// that switches to the test site when it exists.
inline constexpr wchar_t kHelpSitePath[] = L"/lmr/4.5/";
inline constexpr wchar_t kHelpTestSiteSwitchFile[] = L"update.txt";
inline constexpr wchar_t kHelpViewerPath[] = L"/wwhelp/wwhimpl/js/html/wwhelp.htm?href=";
inline constexpr wchar_t kHelpOpenFailedText[] = L"Failed to open the URL";

// The help site (or the test site while the switch file
// GetHelpTestSiteSwitchPath() exists as a regular file; tested on every
// call) followed by "/lmr/4.5/".
wxString GetHelpBaseUrl();

// The settings' switch file, by default "<program folder>update.txt".
wxString GetHelpTestSiteSwitchPath();

// The help language of the current wxLocale's canonical name ("de..." ->
// "de-de", "pt..." -> "pt-br", unknown or no locale -> "en-us"), followed by
// kHelpViewerPath when `appendViewerPath` is set.
wxString GetHelpLanguageCode(bool appendViewerPath);
// The same for an explicit canonical locale name.
wxString GetHelpLanguageCodeFor(const wxString &canonicalName, bool appendViewerPath);

// "<program folder>Help/Help_Pointer_Page.html".
wxString GetHelpPointerPagePath();

// True when a TCP connection to "host:port" can be made within `timeoutMs`.
bool ProbeTcpConnection(const wxString &hostAndPort, int timeoutMs);

// Online when either probe of the settings connects (through the probe hook).
bool IsHelpSiteReachable();

// Opens `target` (an address) when online; offline, opens the local pointer
// page instead when it exists. When nothing could be opened, shows "Failed
// to open the URL" (caption "Error", OK, error icon, no parent).
void OpenOnlineHelp(const wxString &target);

// Hooks (tests): each setter answers the hook it replaces; an empty hook
// restores the default. The probe defaults to ProbeTcpConnection with the
// settings' timeout; the browser opener to wxLaunchDefaultBrowser, the
// local-file opener to wxLaunchDefaultApplication. Openers answer success.
using HelpProbe = std::function<bool(const wxString &hostAndPort)>;
using HelpOpener = std::function<bool(const wxString &target)>;
HelpProbe SetHelpProbe(HelpProbe probe);
HelpOpener SetHelpBrowserOpener(HelpOpener opener);
HelpOpener SetHelpFileOpener(HelpOpener opener);

} // namespace commonui
