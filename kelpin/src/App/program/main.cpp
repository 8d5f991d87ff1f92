// The verification program: the password argument leaves the process's
// argument memory, then wxWidgets creates the application object through
// CreateKelpinApp and runs it.
#include <wx/app.h>

#include "kelpin/src/App/kelpinapp.h"

int main(int argc, char **argv)
{
    kelpin::TakePasswordArgument(argc, argv);
    wxApp::SetInitializerFunction(kelpin::CreateKelpinApp);
    return wxEntry(argc, argv);
}
