// A program whose command line the secrets tests read: it hides the
// arguments whose positions $ARGV_PROBE_HIDE lists (comma-separated), then
// writes one line per argument as it still reads it ("arg <i> <text>") and
// "name <program_invocation_name>", then "ready", and waits until its
// standard input ends. It then drops the hidden arguments from argv, as the
// programs drop the password once read.
#include <errno.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common-ui/secrets/secrets.h"

int main(int argc, char **argv)
{
    std::vector<int> hidden;
    if (const char *list = std::getenv("ARGV_PROBE_HIDE")) {
        std::string text(list);
        for (std::size_t start = 0; start <= text.size();) {
            const std::size_t comma = text.find(',', start);
            const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            if (!item.empty())
                hidden.push_back(std::atoi(item.c_str()));
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
    }
    commonui::HideFromCommandLine(argc, argv, hidden);
    for (int i = 0; i < argc; ++i)
        std::printf("arg %d %s\n", i, argv[i]);
    std::printf("name %s\nready\n", program_invocation_name);
    std::fflush(stdout);
    char buffer[64];
    for (;;) {
        const ssize_t n = read(0, buffer, sizeof buffer);
        if (n > 0 || (n < 0 && errno == EINTR))
            continue;
        break;
    }
    for (int index : hidden)
        if (index >= 0 && index < argc)
            argv[index] = nullptr;
    return 0;
}
