// Pokes a raise service from outside, as another program would:
//   norvane_poke <service> <topic> <item> <data>
// Exit code 0 when the poke was sent, 2 when no connection was accepted.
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
    std::unique_ptr<wxConnectionBase> connection(
        client.MakeConnection("localhost", wxString::FromUTF8(argv[1]), wxString::FromUTF8(argv[2])));
    if (!connection)
        return 2;
    connection->Poke(wxString::FromUTF8(argv[3]), wxString::FromUTF8(argv[4]));
    connection->Disconnect();
    return 0;
}
