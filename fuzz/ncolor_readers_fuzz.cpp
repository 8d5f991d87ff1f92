// The N-colour builder's own CGATS/IT8 readers take measurement files from
// instruments and other tools: any bytes must read as rows, 0 or -1, never
// crash, overflow or leak.

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include "norvane/ncolor/ncolor.h"

namespace {

// The readers take a path: each input goes into one anonymous in-memory file,
// opened again by its /proc/self/fd name, so no name in a shared folder can be
// raced or planted.
int InputFile() {
  static const int fd = memfd_create("ncolor-fuzz", MFD_CLOEXEC);
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const int fd = InputFile();
  if (fd < 0) abort();
  if (ftruncate(fd, 0) != 0) abort();
  size_t done = 0;
  while (done < size) {
    const ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
    if (n <= 0) abort();
    done += static_cast<size_t>(n);
  }
  char path[64];
  snprintf(path, sizeof path, "/proc/self/fd/%d", fd);

  static const char *const kNames[3] = {"NUMBER_OF_SETS", "TARGET_ID", "NUMBER_OF_FIELDS"};
  char *values[3];
  if (ncolorReadCgatsKeywords(path, kNames, values, 3) >= 0)
    for (char *v : values) free(v);

  double *rows = nullptr;
  const int read = ncolorReadCgatsData(path, kNColorColumns, ncolorColumnNames(), &rows);
  if (read > 0) {
    // Touch every row the reader claims to have filled.
    volatile double sum = 0;
    for (size_t i = 0; i < static_cast<size_t>(read) * kNColorColumns; ++i) sum = sum + rows[i];
  }
  free(rows);

  double numbers[8];
  ncolorReadParameterFile(path, numbers, 8);
  return 0;
}
