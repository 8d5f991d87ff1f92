#ifndef TESTS_SUPPORT_BOUNDED_CHILD_H
#define TESTS_SUPPORT_BOUNDED_CHILD_H

// Runs code that must neither wait for ever (a named pipe) nor read without
// end (/dev/zero) in a child process with a deadline and a memory limit: a
// regression fails the test instead of hanging it or filling the machine's
// memory. The memory limit is left out under the address and thread
// sanitizers, whose shadow memory needs far more.

#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUILLAR_BOUNDED_CHILD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QUILLAR_BOUNDED_CHILD_SANITIZER 1
#endif
#endif

// The peak resident memory of this process so far, in kilobytes: in a
// child, its growth across a call shows what the call touched.
inline long quillarPeakMemoryKb()
{
    struct rusage usage;
    return getrusage(RUSAGE_SELF, &usage) == 0 ? usage.ru_maxrss : 0;
}

// Runs `work` in a forked child. The child is killed after `seconds`; it may
// use at most `memoryLimit` bytes of address space (not enforced under the
// sanitizers). Answers the exit
// status of `work` (0 .. 255), or -1 when the child was killed or died
// (an exception that leaves `work` kills it).
inline int quillarRunInBoundedChild(const std::function<int()> &work, unsigned seconds = 10,
                                    rlim_t memoryLimit = rlim_t(2) << 30)
{
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        signal(SIGALRM, SIG_DFL);
        alarm(seconds);
#ifndef QUILLAR_BOUNDED_CHILD_SANITIZER
        struct rlimit limit;
        if (getrlimit(RLIMIT_AS, &limit) == 0) {
            limit.rlim_cur = memoryLimit;
            setrlimit(RLIMIT_AS, &limit);
        }
#else
        (void)memoryLimit;
#endif
        // An exception (std::bad_alloc at the memory limit) must not return
        // into the test program, which would go on running in the child:
        // the child dies instead.
        int code = 0;
        try {
            code = work();
        } catch (...) {
            kill(getpid(), SIGKILL);
        }
        _exit(code & 0xFF);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

#endif
