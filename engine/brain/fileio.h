#ifndef ENGINE_BRAIN_FILEIO_H
#define ENGINE_BRAIN_FILEIO_H

// The engine's file wrappers: thin layers over stdio streams that accept
// NULL arguments, take 64-bit file positions and open files by flag bits
// instead of a mode text. Paths are UTF-8 byte paths. No wrapper reports
// anything itself; failures are return values only.

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

// file_Open flag bits.
#define FILE_FLAG_READ 0x0002
#define FILE_FLAG_WRITE 0x0004
#define FILE_FLAG_APPEND 0x0008
#define FILE_FLAG_CREATE 0x0010  // create or truncate, for read-and-write opening
#define FILE_FLAG_TEXT 0x0020    // text mode (otherwise binary)
#define FILE_FLAG_UTF8 0x8000    // the path is UTF-8 (always so on this platform)

// file_MakeDir flag: create the missing parent folders too.
#define FILE_MAKEDIR_PARENTS 0x0200

// file_HasMode bits.
#define FILE_MODE_DIR 0x4000
#define FILE_MODE_REG 0x8000

// Opens a file. The mode follows from the flags ("b" unless FILE_FLAG_TEXT):
//   read without write                      "rb"
//   write without read, with append         "ab"
//   write without read, without append      "wb"
//   read and write, or neither, with append "ab+"
//   read and write, or neither, with create "wb+"
//   read and write, or neither, otherwise   "rb+"
// NULL for a NULL path or when the file cannot be opened.
FILE *file_Open(const char *path, uint32_t flags);

// fclose's result; -1 for NULL.
int file_Close(FILE *stream);

// Reads / writes n one-byte items; the count done, 0 for a NULL argument.
size_t file_Read(FILE *stream, void *buffer, size_t n);
size_t file_Write(FILE *stream, const void *data, size_t n);

// Sets the position to offset from the start (origin 0), the current
// position (1) or the end (2). 0 on success; -1 for NULL, another origin,
// a position before the start or when the position cannot be set.
int file_Seek(FILE *stream, int64_t offset, int origin);

// The current position; -1 for NULL or when it cannot be read.
int64_t file_Tell(FILE *stream);

// Flushes and returns the file's length; the position is kept. 0 for NULL,
// -1 when the length cannot be read back.
int64_t file_GetSize(FILE *stream);

// fgetc / fputc / ungetc; -1 for NULL.
int file_GetChar(FILE *stream);
int file_PutChar(FILE *stream, int character);
int file_UngetChar(FILE *stream, int character);

// fgets into buffer (size bytes); NULL for a NULL argument, size < 1, at
// the end of the file or on an error.
char *file_GetLine(FILE *stream, char *buffer, int size);

// vfprintf: the characters written; -1 for NULL.
int file_Printf(FILE *stream, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

// vfscanf: the conversions assigned, EOF (-1) at the end of input; -1 for
// NULL. Numbers are read as the C library reads them.
int file_Scanf(FILE *stream, const char *format, ...)
    __attribute__((format(scanf, 2, 3)));

// ferror: nonzero on a stream error; 0 for NULL.
int file_Error(FILE *stream);

// clearerr; nothing for NULL.
void file_ClearError(FILE *stream);

// fflush of the one stream; -1 for NULL.
int file_Flush(FILE *stream);

// feof: nonzero at the end of the file; 1 for NULL.
int file_Eof(FILE *stream);

// 1 when the path exists, else 0 (also for NULL). One trailing "/" or "\"
// is ignored (a path of one character is taken as it is).
int file_Exists(const char *path);

// 1 when the path exists and is of a kind named in modeBits: FILE_MODE_DIR
// (a folder) and/or FILE_MODE_REG (a regular file); else 0. Trailing
// separator as for file_Exists.
int file_HasMode(const char *path, int modeBits);
int file_IsDir(const char *path);   // file_HasMode(path, FILE_MODE_DIR)
int file_IsFile(const char *path);  // file_HasMode(path, FILE_MODE_REG)

// Deletes a regular file: 0 only when the path exists, is a regular file
// and is removed; else -1.
int file_Delete(const char *path);

// Creates a folder. An existing path gives 0. Without FILE_MAKEDIR_PARENTS
// one folder is created (0 or -1). With it, every missing folder along the
// path is created in turn, "/" being the separator; the walk stops at the
// first failure (-1). With FILE_MAKEDIR_PARENTS the path, plus a trailing
// "/" when it has none, must fit FILE_MAKEDIR_PATH_SIZE bytes with its
// terminator; a longer missing path gives -1 and nothing is created.
#define FILE_MAKEDIR_PATH_SIZE 260
int file_MakeDir(const char *path, int flags);

#endif
