// The matching program: wxWidgets creates the application object through
// CreateNorvaneApp and runs it.
#include <wx/app.h>

#include "norvane/app/norvaneapp.h"

int main(int argc, char **argv)
{
    wxApp::SetInitializerFunction(norvane::CreateNorvaneApp);
    return wxEntry(argc, argv);
}
