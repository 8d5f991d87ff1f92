/*
 * Lets one program bring another's window to the front over a local wxWidgets IPC connection. The
 * server accepts only connections on the raise topic, and each accepted connection checks the
 * poked item and text before touching the window. PokeRaise is the sending side: it connects,
 * pokes once and disconnects.
 */
#include "norvane/app/raiseservice.h"

#include <memory>

#include <wx/app.h>
#include <wx/log.h>
#include <wx/toplevel.h>

#include "common-ui/runtimefolder.h"

namespace norvane {

wxString BuildInstanceName(const wxString &vendor, const wxString &application,
                           const wxString &userId)
{
    return vendor + wxT(".") + application + wxT(".") + userId;
}

// wxConnection takes the buffer size in bytes, which sizeof gives: 1024 for 256 characters of four
// bytes.
Lumora3AppLauncherIPCConnection::Lumora3AppLauncherIPCConnection()
    : wxConnection(m_buffer, sizeof(m_buffer))
{
}

Lumora3AppLauncherIPCConnection::~Lumora3AppLauncherIPCConnection() = default;

bool Lumora3AppLauncherIPCConnection::OnPoke(const wxString & /*topic*/, const wxString &item,
                                             const void *data, size_t size, wxIPCFormat format)
{
    if (item != kRaiseItem || wxTheApp == nullptr)
        return false;
    wxTopLevelWindow *window = wxDynamicCast(wxTheApp->GetTopWindow(), wxTopLevelWindow);
    if (window == nullptr)
        return false;
    if (data == nullptr || GetTextFromData(data, size, format) != kRaiseData)
        return false;
    // A hidden window is left hidden, yet the poke still counts as handled.
    if (window->IsShown()) {
        if (window->IsIconized())
            window->Iconize(false);
        window->Raise();
    }
    return true;
}

Lumora3AppLauncherIPCServer::Lumora3AppLauncherIPCServer() = default;

Lumora3AppLauncherIPCServer::~Lumora3AppLauncherIPCServer() = default;

wxConnectionBase *Lumora3AppLauncherIPCServer::OnAcceptConnection(const wxString &topic)
{
    if (topic != kRaiseTopic)
        return nullptr;
    return new Lumora3AppLauncherIPCConnection;
}

bool PokeRaise(const wxString &serviceName)
{
    if (serviceName.empty())
        return false;
    wxLogNull quiet;
    wxClient client;
    std::unique_ptr<wxConnectionBase> connection(
        client.MakeConnection(wxT("localhost"), serviceName, kRaiseTopic));
    if (!connection)
        return false;
    connection->Poke(kRaiseItem, wxString(kRaiseData));
    connection->Disconnect();
    // True means that a connection was made; what Poke answered is not looked at.
    return true;
}

} // namespace norvane
