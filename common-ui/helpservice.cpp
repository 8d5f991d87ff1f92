/*
 * Registers a local IPC server under a name derived from the program's module title. Start looks
 * the title up first, since CreateServer needs the service name and registers nothing without one;
 * the server then accepts connections on a single topic.
 */
#include "common-ui/helpservice.h"

#include <wx/log.h>
#include <wx/utils.h>

#include "common-ui/runtimefolder.h"

namespace commonui {

wxString MapModuleTitleToService(const wxString &moduleTitle)
{
    static const struct
    {
        const wchar_t *titleText;
        const wchar_t *service;
    } kModules[] = {
        {L"Halvo Lumora 4", L"AppLauncher"}, {L"Halvo Merisol", L"DeviceLink"},
        {L"Halvo Dravok", L"Printer"},       {L"Halvo Brokka", L"Editor"},
        {L"Halvo Quessel", L"Inspector"},    {L"Kelpin", L"Kelpin"},
        {L"Halvo Tavrin", L"Tavrin"},        {L"Halvo Sandrel", L"Halvo Sandrel"},
    };
    // Looks for the text anywhere in the title, in table order and case-sensitively: "Halvo Brokka
    // - Page 1" gives "Editor".
    for (const auto &row : kModules) {
        if (moduleTitle.Find(row.titleText) != wxNOT_FOUND)
            return row.service;
    }
    return wxString();
}

// The size is in bytes, not characters. The buffer is part of the object, so each connection has
// its own.
CContextualIPCConnection::CContextualIPCConnection() : wxConnection(m_buffer, sizeof(m_buffer)) {}

CContextualIPCConnection::~CContextualIPCConnection() = default;

bool CContextualIPCConnection::OnPoke(const wxString & /*topic*/, const wxString & /*item*/,
                                      const void * /*data*/, size_t /*size*/,
                                      wxIPCFormat /*format*/)
{
    return false;
}

CContextualIPCServer::CContextualIPCServer() = default;

CContextualIPCServer::~CContextualIPCServer() = default;

wxConnectionBase *CContextualIPCServer::OnAcceptConnection(const wxString &topic)
{
    if (topic != kContextualHelpTopic)
        return nullptr;
    return new CContextualIPCConnection;
}

CContextualHelpModule::CContextualHelpModule(const wxString &moduleTitle)
    : m_moduleTitle(moduleTitle)
{
}

CContextualHelpModule::~CContextualHelpModule() = default;

void CContextualHelpModule::Start()
{
    MapModule();
    CreateServer();
}

void CContextualHelpModule::MapModule()
{
    m_serviceName = MapModuleTitleToService(m_moduleTitle);
}

void CContextualHelpModule::CreateServer()
{
    // Drops the former server first, so that its socket is gone before the same path is registered
    // again.
    m_server.reset();
    m_socketPath.clear();
    if (m_serviceName.empty())
        return;
    const wxString path = BuildServiceName(kVendorName, m_serviceName, wxGetUserId());
    if (path.empty())
        return;
    wxLogNull quiet;
    // Held locally until Create succeeds, so a failed registration leaves the server and the
    // socket path empty.
    auto server = std::make_unique<CContextualIPCServer>();
    if (!server->Create(path))
        return;
    m_server = std::move(server);
    m_socketPath = path;
}

} // namespace commonui
