// The N-colour builder's own CGATS/IT8 readers take measurement files from
// instruments and other tools: any bytes must read as rows, 0 or -1, never
// crash, overflow or leak.

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "norvane/ncolor/ncolor.h"

namespace {

const char *InputPath() {
  static char path[64] = "";
  if (path[0] == '\0') snprintf(path, sizeof path, "/tmp/ncolor-fuzz-%d.txt", static_cast<int>(getpid()));
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const char *path = InputPath();
  FILE *f = fopen(path, "wb");
  if (!f) return 0;
  fwrite(data, 1, size, f);
  fclose(f);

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
