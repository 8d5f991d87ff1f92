#include "common-ui/secrets/secrets.h"

#include <errno.h>
#include <string.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>

namespace commonui {

namespace {

// The memory in which the kernel placed the program's arguments: what other
// processes read as its command line.
struct ArgumentArea
{
    char *start = nullptr;
    std::size_t size = 0;
    // The arguments' copies, one block kept for the life of the program:
    // argv points into it, so a caller that drops an argument from argv
    // (as the password is dropped) loses no memory.
    char *copies = nullptr;
};

ArgumentArea &Area()
{
    static ArgumentArea area;
    return area;
}

} // namespace

bool KeepSecretsOutOfCoreDumps()
{
    struct rlimit limit;
    if (getrlimit(RLIMIT_CORE, &limit) != 0)
        return false;
    if (limit.rlim_cur == 0)
        return true;
    limit.rlim_cur = 0;
    return setrlimit(RLIMIT_CORE, &limit) == 0;
}

void WipeSecret(std::string &secret)
{
    // Bytes past the end from earlier, longer contents too.
    secret.resize(secret.capacity());
    explicit_bzero(secret.data(), secret.size());
    secret.clear();
}

void HideFromCommandLine(int argc, char **argv, const std::vector<int> &hidden)
{
    if (argc <= 0 || argv == nullptr)
        return;
    for (int i = 0; i < argc; ++i)
        if (argv[i] == nullptr)
            return;
    std::vector<bool> hide(static_cast<std::size_t>(argc), false);
    bool any = false;
    for (int index : hidden) {
        if (index >= 0 && index < argc) {
            hide[static_cast<std::size_t>(index)] = true;
            any = true;
        }
    }
    if (!any)
        return;

    ArgumentArea &area = Area();
    if (area.start == nullptr) {
        // First call: the arguments lie one after the other where the
        // kernel put them. Each moves to the heap before that memory is
        // rewritten.
        char *end = argv[0];
        bool contiguous = true;
        for (int i = 0; i < argc && contiguous; ++i) {
            contiguous = argv[i] == end;
            end = argv[i] + strlen(argv[i]) + 1;
        }
        if (!contiguous) {
            // Not main()'s own layout: at least the hidden ones are wiped.
            for (int i = 0; i < argc; ++i)
                if (hide[static_cast<std::size_t>(i)])
                    explicit_bzero(argv[i], strlen(argv[i]));
            return;
        }
        char *const start = argv[0];
        const std::size_t size = static_cast<std::size_t>(end - start);
        char *const copies = static_cast<char *>(std::malloc(size));
        if (copies == nullptr)
            std::abort(); // out of memory before the program even started
        memcpy(copies, start, size);
        for (int i = 0; i < argc; ++i)
            argv[i] = copies + (argv[i] - start);
        area.start = start;
        area.size = size;
        area.copies = copies;
#ifdef __GLIBC__
        // glibc's own messages name the program through these.
        program_invocation_name = argv[0];
        const char *slash = strrchr(argv[0], '/');
        program_invocation_short_name = slash ? const_cast<char *>(slash + 1) : argv[0];
#endif
    }

    std::string title;
    for (int i = 0; i < argc; ++i) {
        if (hide[static_cast<std::size_t>(i)])
            continue;
        if (!title.empty())
            title += ' ';
        title += argv[i];
    }
    explicit_bzero(area.start, area.size);
    if (area.size >= 2) {
        // A last byte that is not NUL makes the kernel show the memory as one
        // text up to its first NUL (as for setproctitle): the title only,
        // without the length of what followed it.
        const std::size_t shown = title.size() < area.size - 2 ? title.size() : area.size - 2;
        memcpy(area.start, title.data(), shown);
        area.start[area.size - 1] = ' ';
    }
    WipeSecret(title);
}

bool ReadSecretFromDescriptor(int fd, std::size_t maxBytes, std::string &secret)
{
    WipeSecret(secret);
    if (fd < 0)
        return false;
    // One buffer, large enough from the start: no reallocation leaves a
    // partial copy behind.
    secret.resize(maxBytes + 1);
    std::size_t total = 0;
    for (;;) {
        if (total == secret.size())
            break;
        const ssize_t n = read(fd, secret.data() + total, secret.size() - total);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            WipeSecret(secret);
            return false;
        }
        if (n == 0)
            break;
        total += static_cast<std::size_t>(n);
    }
    if (total > maxBytes) {
        WipeSecret(secret);
        return false;
    }
    if (total > 0 && secret[total - 1] == '\n') {
        --total;
        if (total > 0 && secret[total - 1] == '\r')
            --total;
    }
    explicit_bzero(secret.data() + total, secret.size() - total);
    secret.resize(total);
    return true;
}

} // namespace commonui
