// Opens a topic of a local service and pokes it, as another program of the
// suite would:  quillar_ipc_poke <socket path> <topic> <item> <data>
// Exit code 0 when the connection was accepted and the poke sent, 2 when no
// connection was accepted, 3 when the poke could not be sent, 1 on bad
// arguments. (A service's answer to the poke does not reach the client.)
#include <memory>

#include <wx/init.h>
#include <wx/ipc.h>
#include <wx/log.h>
#include <wx/socket.h>

int main(int argc, char **argv)
{
    if (argc != 5)
        return 1;
    wxInitializer initializer;
    if (!initializer.IsOk())
        return 1;
    wxSocketBase::Initialize();
    wxLogNull quiet;
    wxClient client;
    std::unique_ptr<wxConnectionBase> connection(client.MakeConnection(
        "localhost", wxString::FromUTF8(argv[1]), wxString::FromUTF8(argv[2])));
    if (!connection)
        return 2;
    if (!connection->Poke(wxString::FromUTF8(argv[3]), wxString::FromUTF8(argv[4])))
        return 3;
    connection->Disconnect();
    return 0;
}
