#ifndef ENGINE_BRAIN_DATAPATH_H
#define ENGINE_BRAIN_DATAPATH_H

#include <stddef.h>
#include <stdio.h>

// The engine names its data files by fixed logical paths under "/scsi0/"
// ("/scsi0/l10n", "/scsi0/color/compensation"). On this platform they live
// in a real data folder, found in this order:
//   1. the folder named by the environment variable QUILLAR_DATA;
//   2. the folder "engine-data" beside the running program;
//   3. the engine's data folder of the source tree the program was built from.
// A file missing there is simply missing: callers fall back to their defaults.

#define BRAIN_LOGICAL_ROOT "/scsi0/"
#define BRAIN_DATA_ENV "QUILLAR_DATA"

// The real data folder in use, without a trailing "/".
const char *brain_DataRoot(void);

// Writes the real path of a logical path into out (size bytes, always
// terminated). A path under "/scsi0/" (or "/scsi0" itself) is moved under the
// data folder; any other path is copied unchanged. 0 on success, -1 for NULL
// arguments or when the result does not fit (out then holds "").
int brain_DataPath(const char *logical, char *out, size_t size);

// Opens a data file (a real path, as brain_DataPath gives it) for binary
// reading, but only when it is a regular file: a named pipe, a device, a
// socket or a folder there is refused without being opened, so it can never
// block the caller, and the caller treats it as a missing file. NULL for
// NULL, a missing or unreadable file and anything that is not a regular
// file. Close the stream with file_Close (fclose).
FILE *brain_OpenDataFile(const char *path);

// Reads a whole file that brain_OpenDataFile opens (a regular file only)
// into a new heap buffer, followed by a NUL byte that *size does not count;
// free it with free(). The read is bounded by the file's size when it is
// opened, however the file grows meanwhile. 0; -1 for NULL arguments, a
// missing file or one that is not a regular file, a read error, a file of
// more than maxSize bytes, or no memory (then *bytes is NULL and *size 0).
int brain_ReadDataFile(const char *path, size_t maxSize, char **bytes, size_t *size);

#endif
