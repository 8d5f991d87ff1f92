// The verification program proper, "Kelpin-bin", started by the starter
// "Kelpin" (program/launcher.cpp) in its place: the password comes from the
// descriptor the starter hands on (or, when this program is started
// directly, from its fifth argument, which leaves the command line here),
// then wxWidgets creates the application object through CreateKelpinApp
// and runs it.
#include <wx/app.h>

#include "kelpin/src/App/kelpinapp.h"
#include "kelpin/src/App/start/start.h"

int main(int argc, char **argv)
{
    if (!kelpin::TakePasswordArgument(argc, argv))
        return kelpin::kRefusedDescriptorStatus;
    wxApp::SetInitializerFunction(kelpin::CreateKelpinApp);
    return wxEntry(argc, argv);
}
