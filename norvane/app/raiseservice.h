// The raise service of the suite's programs: each instance serves
// "<runtime folder>/<vendor>.<application>.<user id>.ipc" (a local socket)
// with the topic "IPC START"; a poke of item "Application" with the text
// "Raise" brings the instance's top window to the front. A second instance
// of a program, and a program that ends (for the suite's launcher), send
// that poke.
#pragma once

#include <wx/ipc.h>
#include <wx/string.h>

#include "common-ui/runtimefolder.h"

namespace norvane {

using commonui::kVendorName;
inline constexpr wchar_t kApplicationName[] = L"Halvo Norvane";
inline constexpr wchar_t kLauncherApplicationName[] = L"Halvo Lumora 4";
inline constexpr wchar_t kRaiseTopic[] = L"IPC START";
inline constexpr wchar_t kRaiseItem[] = L"Application";
inline constexpr wchar_t kRaiseData[] = L"Raise";
using commonui::kServiceSuffix;

// "<vendor>.<application>.<userId>": the single-instance name.
wxString BuildInstanceName(const wxString &vendor, const wxString &application,
                           const wxString &userId);

// The socket path of an instance's raise service (shared with the
// contextual-help service).
using commonui::BuildServiceName;

// One connection of the raise service.
class Lumora3AppLauncherIPCConnection : public wxConnection
{
public:
    Lumora3AppLauncherIPCConnection();
    ~Lumora3AppLauncherIPCConnection() override;

    // True for item "Application" and data "Raise" when the application
    // has a top window that is a wxTopLevelWindow; a shown window is then
    // de-iconized when iconized and raised. Everything else answers false
    // and changes nothing.
    bool OnPoke(const wxString &topic, const wxString &item, const void *data, size_t size,
                wxIPCFormat format) override;

private:
    wchar_t m_buffer[256];
};

class Lumora3AppLauncherIPCServer : public wxServer
{
public:
    Lumora3AppLauncherIPCServer();
    ~Lumora3AppLauncherIPCServer() override;

    // A new connection for the topic "IPC START"; null for any other topic.
    wxConnectionBase *OnAcceptConnection(const wxString &topic) override;
};

// Connects to the raise service `serviceName` on this computer and pokes
// "Raise"; false (and nothing logged) when no connection could be made.
bool PokeRaise(const wxString &serviceName);

} // namespace norvane
