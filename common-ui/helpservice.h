// The contextual-help service: a program of the suite registers a local
// service named after the suite module it is (the module table below), so
// that the suite's other programs reach it under the topic "IPC START". The
// socket lies in the user's runtime folder, named like the raise services
// (BuildServiceName with the service name as the application).
#pragma once

#include <memory>

#include <wx/ipc.h>
#include <wx/string.h>

namespace commonui {

inline constexpr wchar_t kContextualHelpTopic[] = L"IPC START";

// The service name of a module title: the first row of the module table
// whose title text occurs in `moduleTitle`; empty when none does.
wxString MapModuleTitleToService(const wxString &moduleTitle);

// One connection; pokes are answered as not processed.
class CContextualIPCConnection : public wxConnection
{
public:
    CContextualIPCConnection();
    ~CContextualIPCConnection() override;

    bool OnPoke(const wxString &topic, const wxString &item, const void *data, size_t size,
                wxIPCFormat format) override;

private:
    wchar_t m_buffer[256];
};

class CContextualIPCServer : public wxServer
{
public:
    CContextualIPCServer();
    ~CContextualIPCServer() override;

    // A new connection for the topic "IPC START"; null for any other topic.
    wxConnectionBase *OnAcceptConnection(const wxString &topic) override;
};

class CContextualHelpModule
{
public:
    // Keeps the title; no service name and no server yet.
    explicit CContextualHelpModule(const wxString &moduleTitle);
    // Deletes the server (its socket goes with it).
    ~CContextualHelpModule();

    CContextualHelpModule(const CContextualHelpModule &) = delete;
    CContextualHelpModule &operator=(const CContextualHelpModule &) = delete;

    // MapModule, then CreateServer.
    void Start();
    // Sets the service name from the module table.
    void MapModule();
    // Creates the server and registers it under the service's socket name;
    // keeps it only when registration succeeded (silent otherwise). An
    // empty service name registers nothing.
    void CreateServer();

    const wxString &GetModuleTitle() const { return m_moduleTitle; }
    const wxString &GetServiceName() const { return m_serviceName; }
    // The socket path the server was registered under; empty without one.
    const wxString &GetSocketPath() const { return m_socketPath; }
    CContextualIPCServer *GetServer() const { return m_server.get(); }

private:
    std::unique_ptr<CContextualIPCServer> m_server;
    wxString m_serviceName;
    wxString m_moduleTitle;
    wxString m_socketPath;
};

} // namespace commonui
