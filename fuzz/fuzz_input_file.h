// A private folder of the fuzzing process for readers that take a path:
// made once with mkdtemp (no name another user could plant in /tmp), each
// input written to a file in it, everything removed when the process ends.
#ifndef FUZZ_FUZZ_INPUT_FILE_H
#define FUZZ_FUZZ_INPUT_FILE_H

#include <fcntl.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

// The folder, with no trailing "/"; empty when it cannot be made.
inline const std::string &FuzzFolder()
{
    static const std::string folder = [] {
        const char *base = getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/quillar-fuzz-XXXXXX";
        if (mkdtemp(&pattern[0]) == nullptr)
            return std::string();
        static std::string removed = pattern;
        atexit([] {
            std::error_code error;
            std::filesystem::remove_all(removed, error);
        });
        return pattern;
    }();
    return folder;
}

// Writes the input to `name` in the folder (replacing it, mode 0600) and
// answers its path; empty when it cannot be written.
inline std::string WriteFuzzInput(const char *name, const uint8_t *data, size_t size)
{
    if (FuzzFolder().empty())
        return std::string();
    const std::string path = FuzzFolder() + "/" + name;
    unlink(path.c_str());
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::string();
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0) {
            close(fd);
            return std::string();
        }
        done += static_cast<size_t>(n);
    }
    return close(fd) == 0 ? path : std::string();
}

#endif
