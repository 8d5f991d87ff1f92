#include "engine/brain/datapath.h"

#include <fcntl.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <string>

#ifndef QUILLAR_SOURCE_DATA_DIR
#define QUILLAR_SOURCE_DATA_DIR "engine/data"
#endif

namespace {

bool isFolder(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The installed or built-in folder; fixed for the life of the process.
const std::string &fixedRoot()
{
    static std::string root;
    static std::once_flag once;
    std::call_once(once, [] {
        char exe[PATH_MAX];
        ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
        if (n > 0) {
            exe[n] = '\0';
            std::string dir(exe);
            dir.erase(dir.find_last_of('/') == std::string::npos ? 0 : dir.find_last_of('/'));
            if (isFolder(dir + "/engine-data")) {
                root = dir + "/engine-data";
                return;
            }
        }
        root = QUILLAR_SOURCE_DATA_DIR;
    });
    return root;
}

thread_local std::string envRoot;

}  // namespace

const char *brain_DataRoot(void)
{
    const char *env = getenv(BRAIN_DATA_ENV);
    if (env && *env) {
        envRoot = env;
        while (envRoot.size() > 1 && envRoot.back() == '/')
            envRoot.pop_back();
        return envRoot.c_str();
    }
    return fixedRoot().c_str();
}

int brain_DataPath(const char *logical, char *out, size_t size)
{
    if (!logical || !out || size == 0)
        return -1;
    const size_t rootLen = strlen(BRAIN_LOGICAL_ROOT);  // "/scsi0/"
    int n;
    if (strncmp(logical, BRAIN_LOGICAL_ROOT, rootLen) == 0)
        n = snprintf(out, size, "%s/%s", brain_DataRoot(), logical + rootLen);
    else if (strcmp(logical, "/scsi0") == 0)
        n = snprintf(out, size, "%s", brain_DataRoot());
    else
        n = snprintf(out, size, "%s", logical);
    if (n < 0 || (size_t)n >= size) {
        out[0] = '\0';
        return -1;
    }
    return 0;
}

FILE *brain_OpenDataFile(const char *path)
{
    if (path == NULL || path[0] == '\0')
        return NULL;
    // Refused before any open: opening a named pipe for reading waits for a
    // writer, and opening a device can have effects of its own.
    struct stat st;
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode))
        return NULL;
    // The path may have been replaced since the check: the open itself does
    // not wait, and what was opened must still be a regular file.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return NULL;
    int flags;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (flags = fcntl(fd, F_GETFL)) < 0 ||
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        return NULL;
    }
    FILE *stream = fdopen(fd, "rb");
    if (stream == NULL)
        close(fd);
    return stream;
}

int brain_ReadDataFile(const char *path, size_t maxSize, char **bytes, size_t *size)
{
    if (bytes != NULL)
        *bytes = NULL;
    if (size != NULL)
        *size = 0;
    if (bytes == NULL || size == NULL)
        return -1;
    FILE *stream = brain_OpenDataFile(path);
    if (stream == NULL)
        return -1;
    struct stat st;
    if (fstat(fileno(stream), &st) != 0 || st.st_size < 0 || (uint64_t)st.st_size > maxSize ||
        (uint64_t)st.st_size >= SIZE_MAX) {
        fclose(stream);
        return -1;
    }
    const size_t length = (size_t)st.st_size;
    char *buffer = (char *)malloc(length + 1);
    if (buffer == NULL) {
        fclose(stream);
        return -1;
    }
    // A file that shrank meanwhile gives what is left of it.
    size_t got = length > 0 ? fread(buffer, 1, length, stream) : 0;
    const bool failed = ferror(stream) != 0;
    fclose(stream);
    if (failed) {
        free(buffer);
        return -1;
    }
    buffer[got] = '\0';
    *bytes = buffer;
    *size = got;
    return 0;
}
