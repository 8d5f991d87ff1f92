// Stand-in of the colour verifier program. Log lines ("Pellith.log"):
//   started pid=<pid> argc=<count>
//   arg<i>=<argument>            one line per argument after the program
//   window=<X11 window id>       once its window is mapped
//   no display                   when no X display can be opened
#include <unistd.h>

#include <string>

#include "platform/simcontrol.h"
#include "platform/standinwindow.h"

int main(int argc, char **argv)
{
    simcontrol::Log("Pellith", "started pid=" + std::to_string(getpid()) +
                                   " argc=" + std::to_string(argc - 1));
    for (int i = 1; i < argc; ++i)
        simcontrol::Log("Pellith", "arg" + std::to_string(i) + "=" + argv[i]);
    return simcontrol::RunStandInWindow("Pellith", "KVTPellith", "TFrm_Main", "KVT Pellith");
}
