// Stand-in of the suite's profile inspection program, which the matching
// program starts with one argument: a command-line file (a marker line,
// then the arguments one per line). Log lines ("Quessel.log"):
//   started pid=<pid> argc=<count>
//   arg<i>=<argument>            one line per argument after the program
//   arg<i>.line<j>=<text>        each line of an argument that names a
//                                readable regular file, from 1
//   window=<X11 window id>       once its window is mapped
//   no display                   when no X display can be opened
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/simcontrol.h"
#include "platform/standinwindow.h"

int main(int argc, char **argv)
{
    simcontrol::Log("Quessel", "started pid=" + std::to_string(getpid()) +
                                   " argc=" + std::to_string(argc - 1));
    for (int i = 1; i < argc; ++i) {
        const std::string arg = "arg" + std::to_string(i);
        simcontrol::Log("Quessel", arg + "=" + argv[i]);
        struct stat st;
        if (stat(argv[i], &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        std::ifstream in(argv[i]);
        std::string line;
        for (int j = 1; std::getline(in, line); ++j) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            simcontrol::Log("Quessel", arg + ".line" + std::to_string(j) + "=" + line);
        }
    }
    return simcontrol::RunStandInWindow("Quessel", "HalvoQuessel", "Halvo Quessel", "Halvo Quessel");
}
