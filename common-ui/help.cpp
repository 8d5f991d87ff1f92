/*
 * Works out the address of the online help and opens a help topic, with a local page as the
 * fallback. OpenOnlineHelp probes up to two sites over TCP, then hands the address to the browser
 * or the pointer page to its default application. The settings and the three hooks are
 * process-wide statics read anew on each use, so a change takes effect with the next call. They
 * carry no lock, so setting and using them belongs on one thread.
 */
#include "common-ui/help.h"

#include <chrono>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/icon.h>
#include <wx/intl.h>
#include <wx/utils.h>

#include "common-ui/folders.h"
#include "common-ui/messagebox.h"

namespace commonui {

namespace {

// Built on the first call, so static initialisers elsewhere can use it whatever order they run in;
// the hook accessors below work alike.
HelpSettings &Settings()
{
    static HelpSettings settings;
    return settings;
}

HelpProbe &ProbeHook()
{
    static HelpProbe hook;
    return hook;
}

HelpOpener &BrowserHook()
{
    static HelpOpener hook;
    return hook;
}

HelpOpener &FileHook()
{
    static HelpOpener hook;
    return hook;
}

bool Probe(const wxString &hostAndPort)
{
    if (ProbeHook())
        return ProbeHook()(hostAndPort);
    return ProbeTcpConnection(hostAndPort, Settings().probeTimeoutMs);
}

// One non-blocking connect, waited for at most until `deadline`.
bool ConnectOnce(const addrinfo &address, std::chrono::steady_clock::time_point deadline)
{
    // Non-blocking, so that connect returns at once and poll can bound the wait; close-on-exec
    // keeps the descriptor out of a program started meanwhile.
    const int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                            address.ai_protocol);
    if (fd < 0)
        return false;
    bool connected = false;
    if (::connect(fd, address.ai_addr, address.ai_addrlen) == 0) {
        connected = true;
    } else if (errno == EINPROGRESS) {
        for (;;) {
            // Worked out anew on each pass, so an interrupted poll resumes with the time left
            // instead of the full wait.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0)
                break;
            pollfd waiting{fd, POLLOUT, 0};
            const int ready = ::poll(&waiting, 1, static_cast<int>(left));
            if (ready < 0 && errno == EINTR)
                continue;
            // A refused connection also ends the poll, so SO_ERROR decides: zero means connected.
            if (ready == 1) {
                int error = 0;
                socklen_t length = sizeof(error);
                connected = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 &&
                            error == 0;
            }
            break;
        }
    }
    ::close(fd);
    return connected;
}

} // namespace

HelpSettings GetHelpSettings()
{
    return Settings();
}

void SetHelpSettings(const HelpSettings &settings)
{
    Settings() = settings;
}

wxString GetHelpTestSiteSwitchPath()
{
    if (!Settings().testSiteSwitchFile.empty())
        return Settings().testSiteSwitchFile;
    const wxString folder = GetProgramFolder();
    // An empty folder must give an empty path, since a bare file name would be looked up in the
    // working folder.
    return folder.empty() ? wxString() : folder + kHelpTestSiteSwitchFile;
}

wxString GetHelpBaseUrl()
{
    const wxString switchFile = GetHelpTestSiteSwitchPath();
    const bool test = !switchFile.empty() && wxFileName::FileExists(switchFile);
    return (test ? Settings().testHelpSite : Settings().helpSite) + kHelpSitePath;
}

wxString GetHelpLanguageCodeFor(const wxString &canonicalName, bool appendViewerPath)
{
    static const struct
    {
        const wchar_t *prefix;
        const wchar_t *code;
    } kCodes[] = {{L"fr", L"fr-fr"}, {L"es", L"es-es"}, {L"it", L"it-it"}, {L"de", L"de-de"},
                  {L"ja", L"ja-jp"}, {L"pt", L"pt-br"}, {L"nl", L"nl-nl"}, {L"zh", L"zh-cn"}};
    wxString code = wxT("en-us");
    // The first matching prefix wins and the region is ignored: "pt_PT" gives "pt-br", while an
    // empty name matches no row and keeps "en-us".
    for (const auto &entry : kCodes) {
        if (canonicalName.StartsWith(entry.prefix)) {
            code = entry.code;
            break;
        }
    }
    if (appendViewerPath)
        code += kHelpViewerPath;
    return code;
}

wxString GetHelpLanguageCode(bool appendViewerPath)
{
    const wxLocale *locale = wxGetLocale();
    return GetHelpLanguageCodeFor(locale != nullptr ? locale->GetCanonicalName() : wxString(),
                                  appendViewerPath);
}

wxString GetHelpPointerPagePath()
{
    return GetProgramFolder() + wxT("Help") + wxFileName::GetPathSeparator() +
           wxT("Help_Pointer_Page.html");
}

bool ProbeTcpConnection(const wxString &hostAndPort, int timeoutMs)
{
    // Searches from the end, because an IPv6 host has colons of its own: "[::1]:443" splits into
    // "[::1]" and "443".
    const int colon = hostAndPort.Find(':', true);
    if (colon == wxNOT_FOUND || colon == 0)
        return false;
    std::string host(hostAndPort.Left(colon).utf8_str());
    // getaddrinfo takes an IPv6 address without its brackets.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    const std::string port(hostAndPort.Mid(colon + 1).utf8_str());
    if (port.empty())
        return false;
    // One deadline serves the whole address list and is set before the name lookup, so later
    // addresses get just the time that is left.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || found == nullptr)
        return false;
    bool connected = false;
    for (const addrinfo *address = found; address != nullptr && !connected;
         address = address->ai_next)
        connected = ConnectOnce(*address, deadline);
    ::freeaddrinfo(found);
    return connected;
}

bool IsHelpSiteReachable()
{
    // The second probe runs only when the first fails; with both waits of 1500 ms running out,
    // connecting alone takes about 3000 ms.
    return Probe(Settings().makerProbe) || Probe(Settings().publicProbe);
}

void OpenOnlineHelp(const wxString &target)
{
    bool opened = false;
    if (IsHelpSiteReachable()) {
        opened = BrowserHook() ? BrowserHook()(target) : wxLaunchDefaultBrowser(target);
    } else {
        const wxString page = GetHelpPointerPagePath();
        // A missing page leaves opened false, which leads to the message below.
        if (wxFileName::FileExists(page))
            opened = FileHook() ? FileHook()(page) : wxLaunchDefaultApplication(page);
    }
    if (!opened)
        ShowMessageBox(kHelpOpenFailedText, wxT("Error"), wxOK | wxICON_ERROR, nullptr);
}

HelpProbe SetHelpProbe(HelpProbe probe)
{
    // The former hook is moved out to the caller, who can set it again afterwards.
    return std::exchange(ProbeHook(), std::move(probe));
}

HelpOpener SetHelpBrowserOpener(HelpOpener opener)
{
    return std::exchange(BrowserHook(), std::move(opener));
}

HelpOpener SetHelpFileOpener(HelpOpener opener)
{
    return std::exchange(FileHook(), std::move(opener));
}

} // namespace commonui
