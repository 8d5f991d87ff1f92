// The verification program's starter "Kelpin": the print server starts it
// with the password as the fifth argument. Before any library of the
// program proper is loaded, the password leaves the command line and is
// handed on through an inherited descriptor to the program proper, which
// runs in this process in the starter's place.
#include "kelpin/src/App/start/start.h"

#ifndef KELPIN_PROGRAM_FILE
#define KELPIN_PROGRAM_FILE kelpin::kKelpinProgramFile
#endif

int main(int argc, char **argv)
{
    return kelpin::StartVerificationProgram(argc, argv, KELPIN_PROGRAM_FILE);
}
