#ifndef TESTS_SUPPORT_CHILDREN_H
#define TESTS_SUPPORT_CHILDREN_H

// Whether a test has left a started program behind. wx frees its record of
// a program it started, and the process object handed to it, only when its
// event loop reaps the ended child, as the programs' own loops do; a test
// that ends first leaves both to the leak checker.

#include <sys/wait.h>

#include <cerrno>

// True once this process has no child left, running or ended but unreaped.
inline bool quillarNoChildLeft()
{
    siginfo_t info = {};
    return waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == -1 && errno == ECHILD;
}

#endif
