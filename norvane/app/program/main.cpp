// The matching program: a password given on the command line leaves the
// visible command line first, then wxWidgets creates the application
// object through CreateNorvaneApp and runs it.
#include <wx/app.h>

#include "norvane/app/norvaneapp.h"
#include "norvane/core/commandline.h"

int main(int argc, char **argv)
{
    norvane::HidePasswordArguments(argc, argv);
    wxApp::SetInitializerFunction(norvane::CreateNorvaneApp);
    return wxEntry(argc, argv);
}
