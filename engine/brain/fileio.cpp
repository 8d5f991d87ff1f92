#include "engine/brain/fileio.h"

#include <errno.h>
#include <stdarg.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>

namespace {

// The stdio mode text for a set of file_Open flags.
const char *modeForFlags(uint32_t flags)
{
    const bool read = (flags & FILE_FLAG_READ) != 0;
    const bool write = (flags & FILE_FLAG_WRITE) != 0;
    const bool append = (flags & FILE_FLAG_APPEND) != 0;
    const bool create = (flags & FILE_FLAG_CREATE) != 0;
    const bool text = (flags & FILE_FLAG_TEXT) != 0;

    if (read && !write)
        return text ? "r" : "rb";
    if (write && !read) {
        if (append)
            return text ? "a" : "ab";
        return text ? "w" : "wb";
    }
    if (append)
        return text ? "a+" : "ab+";
    if (create)
        return text ? "w+" : "wb+";
    return text ? "r+" : "rb+";
}

// stat of a path with one trailing "/" or "\" removed (a one-character
// path such as "/" is used as it is). 0 on success.
int statPath(const char *path, struct stat *st)
{
    if (path == nullptr)
        return -1;
    size_t length = strlen(path);
    if (length > 1 && (path[length - 1] == '/' || path[length - 1] == '\\')) {
        std::string copy(path, length - 1);
        return stat(copy.c_str(), st);
    }
    return stat(path, st);
}

// The length of the stream's file, after flushing it; -1 when unknown.
int64_t streamLength(FILE *stream)
{
    if (fflush(stream) != 0)
        return -1;
    int fd = fileno(stream);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0)
        return -1;
    return static_cast<int64_t>(st.st_size);
}

}  // namespace

FILE *file_Open(const char *path, uint32_t flags)
{
    if (path == nullptr)
        return nullptr;
    // File names are UTF-8 byte strings here, so FILE_FLAG_UTF8 needs no
    // conversion: the path is opened as it is.
    return fopen(path, modeForFlags(flags));
}

int file_Close(FILE *stream)
{
    if (stream == nullptr)
        return -1;
    return fclose(stream);
}

size_t file_Read(FILE *stream, void *buffer, size_t n)
{
    if (stream == nullptr || buffer == nullptr)
        return 0;
    return fread(buffer, 1, n, stream);
}

size_t file_Write(FILE *stream, const void *data, size_t n)
{
    if (stream == nullptr || data == nullptr)
        return 0;
    return fwrite(data, 1, n, stream);
}

int file_Seek(FILE *stream, int64_t offset, int origin)
{
    if (stream == nullptr)
        return -1;
    int64_t base;
    switch (origin) {
    case 0:
        base = 0;
        break;
    case 1:
        base = static_cast<int64_t>(ftello(stream));
        if (base < 0)
            return -1;
        break;
    case 2:
        base = streamLength(stream);
        if (base < 0)
            return -1;
        break;
    default:
        return -1;
    }
    int64_t target;
    if (__builtin_add_overflow(base, offset, &target) || target < 0)
        return -1;
    return fseeko(stream, static_cast<off_t>(target), SEEK_SET) == 0 ? 0 : -1;
}

int64_t file_Tell(FILE *stream)
{
    if (stream == nullptr)
        return -1;
    off_t position = ftello(stream);
    return position < 0 ? -1 : static_cast<int64_t>(position);
}

int64_t file_GetSize(FILE *stream)
{
    if (stream == nullptr)
        return 0;
    return streamLength(stream);
}

int file_GetChar(FILE *stream)
{
    if (stream == nullptr)
        return -1;
    return fgetc(stream);
}

int file_PutChar(FILE *stream, int character)
{
    if (stream == nullptr)
        return -1;
    return fputc(character, stream);
}

int file_UngetChar(FILE *stream, int character)
{
    if (stream == nullptr)
        return -1;
    return ungetc(character, stream);
}

char *file_GetLine(FILE *stream, char *buffer, int size)
{
    if (stream == nullptr || buffer == nullptr || size < 1)
        return nullptr;
    return fgets(buffer, size, stream);
}

int file_Printf(FILE *stream, const char *format, ...)
{
    if (stream == nullptr || format == nullptr)
        return -1;
    va_list args;
    va_start(args, format);
    int result = vfprintf(stream, format, args);
    va_end(args);
    return result;
}

int file_Scanf(FILE *stream, const char *format, ...)
{
    if (stream == nullptr || format == nullptr)
        return -1;
    va_list args;
    va_start(args, format);
    int result = vfscanf(stream, format, args);
    va_end(args);
    return result;
}

int file_Error(FILE *stream)
{
    if (stream == nullptr)
        return 0;
    return ferror(stream);
}

void file_ClearError(FILE *stream)
{
    if (stream != nullptr)
        clearerr(stream);
}

int file_Flush(FILE *stream)
{
    if (stream == nullptr)
        return -1;
    return fflush(stream);
}

int file_Eof(FILE *stream)
{
    if (stream == nullptr)
        return 1;
    return feof(stream);
}

int file_Exists(const char *path)
{
    struct stat st;
    return statPath(path, &st) == 0 ? 1 : 0;
}

int file_HasMode(const char *path, int modeBits)
{
    struct stat st;
    if (statPath(path, &st) != 0)
        return 0;
    // The kinds are tested as kinds, not as raw mode bits: other file types
    // (devices, sockets) share some of these bits.
    if ((modeBits & FILE_MODE_DIR) != 0 && S_ISDIR(st.st_mode))
        return 1;
    if ((modeBits & FILE_MODE_REG) != 0 && S_ISREG(st.st_mode))
        return 1;
    return 0;
}

int file_IsDir(const char *path)
{
    return file_HasMode(path, FILE_MODE_DIR);
}

int file_IsFile(const char *path)
{
    return file_HasMode(path, FILE_MODE_REG);
}

int file_Delete(const char *path)
{
    if (!file_IsFile(path))
        return -1;
    return unlink(path) == 0 ? 0 : -1;
}

int file_MakeDir(const char *path, int flags)
{
    if (path == nullptr)
        return -1;
    if (file_Exists(path))
        return 0;
    if ((flags & FILE_MAKEDIR_PARENTS) == 0)
        return mkdir(path, 0777) == 0 ? 0 : -1;

    // Working copy with a trailing separator; refused when it does not fit.
    char buffer[FILE_MAKEDIR_PATH_SIZE];
    size_t length = strlen(path);
    bool needSeparator = length == 0 || path[length - 1] != '/';
    if (length + (needSeparator ? 1 : 0) + 1 > sizeof buffer)
        return -1;
    memcpy(buffer, path, length);
    if (needSeparator)
        buffer[length++] = '/';
    buffer[length] = 0;

    // Each prefix up to and including a separator, shortest first.
    for (size_t i = 0; i < length; ++i) {
        if (buffer[i] != '/')
            continue;
        char saved = buffer[i + 1];
        buffer[i + 1] = 0;
        int result = 0;
        if (!file_Exists(buffer))
            result = file_MakeDir(buffer, 0);
        buffer[i + 1] = saved;
        if (result != 0)
            return result;
    }
    return 0;
}
