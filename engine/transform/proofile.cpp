// The full-proofer simulation file: reader and writer.

#include "engine/transform/proofile.h"

#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <string>

#include "engine/brain/brain.h"
#include "engine/brain/fileio.h"
#include "engine/icc/iccnumbers.h"

namespace {

// Moves the grid, K map, input curves and output tables of a CMMProofBlock to and from a file that
// is processed strictly front to back. Reader and writer handle the sections in the same order, so
// a change to one needs its match in the other. The reader fills the caller's block as it goes and
// converts only the curves through a local buffer. The writer prepares comment and curves in
// memory, then writes, closes and renames, in that order. The comment is skipped on reading, so
// the gamut mapping and flags named in it are not restored.
const uint8_t kMagic[4] = {0xC4, 0x5B, 0x01, 0x02};
const char kTrailer[8] = {'K', 'V', 'T', 'I', 'K', 'V', 'T', 'I'};
const char kEngineVersion[] = "M_QUILLAR_CODE.20121113";

// Reads exactly n bytes; true when all came.
bool readAll(FILE *file, void *buffer, size_t n)
{
    return file_Read(file, buffer, n) == n;
}

// Closes the file, so the caller must return at once. The format must hold exactly one %s, which
// receives the path.
int failRead(FILE *file, const char *format, const char *path)
{
    file_Close(file);
    icc_LogPrint(1, format, path);
    return -1;
}

// The comment text of a block; the length written (as snprintf counts).
int formatComment(const CMMProofBlock *block, const char *device, const char *simulation,
                  char *out, size_t size)
{
    time_t now = time(NULL);
    struct tm local;
    // If localtime_r fails, the zeroed fields still print a defined date, 19000100000000.
    memset(&local, 0, sizeof(local));
    localtime_r(&now, &local);
    return snprintf(out, size,
                    "Quillar Full Proofer\nType: 3x3+1\nDevice: %s\nSimulation: %s\n"
                    "Gamut Mapping: %d\nSmoothing: %s\nBlack Point Compensation: %s\n"
                    "Version: %s\nDate: %04d%02d%02d%02d%02d%02d\n",
                    device, simulation, (int)block->gamutMapping,
                    (block->flags & 1) ? "True" : "False", (block->flags & 2) ? "True" : "False",
                    kEngineVersion, local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                    local.tm_hour, local.tm_min, local.tm_sec);
}

} // namespace

int icc_inttostring(int n, char *out)
{
    if (out == NULL || n < 0)
        return -1;
    // The field in the file is six characters wide; a seventh digit would shift all that follows.
    if (n > 999999) {
        icc_LogPrint(0, "icc_inttostring: Error -- %d > 999999, too large.\n", n);
        return -1;
    }
    // n is 0..999999 here: six digits and the terminator.
    snprintf(out, 7, "%06u", (unsigned)n % 1000000u);
    return 0;
}

int icc_ReadFullProofer(const char *path, CMMProofBlock *block)
{
    if (path == NULL || block == NULL)
        return -1;
    FILE *file = file_Open(path, FILE_FLAG_READ | FILE_FLAG_UTF8);
    if (file == NULL)
        return -1;

    uint8_t head[4];
    if (!readAll(file, head, 4) || head[0] != 0xC4 || head[1] != 0x5B || head[2] != 0x01 ||
        (head[3] != 1 && head[3] != 2))
        return failRead(file, "*** icc_ReadFullProofer(%s) FAILED to read magic number or version ***\n",
                        path);
    const int version = head[3];
    // Version 2 is logged as 0102.
    icc_LogPrint(5, "icc_ReadFullProofer: Full Proofer Version: %04X\n", 0x100 + version);

    char digits[6];
    if (!readAll(file, digits, 6))
        return failRead(file, "*** icc_ReadFullProofer(%s) FAILED to read size string ***\n", path);
    long commentLength = 0;
    // Stops at the first non-digit: "000180" gives 180, while "12x456" gives 12.
    for (int i = 0; i < 6 && digits[i] >= '0' && digits[i] <= '9'; ++i)
        commentLength = commentLength * 10 + (digits[i] - '0');
    uint8_t skip[256];
    // Reading in pieces, rather than seeking, notices a comment that is cut short. A length of 600
    // takes reads of 256, 256 and 88 bytes.
    while (commentLength > 0) {
        size_t chunk = commentLength > 256 ? 256 : (size_t)commentLength;
        if (!readAll(file, skip, chunk))
            return failRead(file, "*** icc_ReadFullProofer(%s) FAILED to read comment data ***\n",
                            path);
        commentLength -= (long)chunk;
    }

    // Sized for version 2; version 1 fills only the first 768 of the 1536 bytes.
    uint8_t curves[ICC_FULLPROOFER_CURVE_ENTRIES * 2];
    const size_t curveBytes = version == 1 ? ICC_FULLPROOFER_CURVE_ENTRIES
                                           : ICC_FULLPROOFER_CURVE_ENTRIES * 2;
    if (!readAll(file, block->grid, ICC_FULLPROOFER_GRID_BYTES) ||
        !readAll(file, block->kMap, ICC_FULLPROOFER_KMAP_BYTES) ||
        !readAll(file, curves, curveBytes) ||
        !readAll(file, block->outputTables, ICC_FULLPROOFER_TABLE_BYTES))
        return failRead(file, "*** icc_ReadFullProofer(%s) FAILED to read ***\n", path);
    memset(block->grid + ICC_FULLPROOFER_GRID_BYTES, 0,
           sizeof(block->grid) - ICC_FULLPROOFER_GRID_BYTES);

    // The three curves are treated as one run, so entry 256 is the first of the second curve.
    uint16_t *curveOut = &block->inputCurves[0][0];
    for (int i = 0; i < ICC_FULLPROOFER_CURVE_ENTRIES; ++i) {
        // Multiplying by 257 spreads a byte over the full 16-bit range: 255 becomes 65535 and 128
        // becomes 32896.
        if (version == 1)
            curveOut[i] = (uint16_t)(curves[i] * 257);
        else
            curveOut[i] = (uint16_t)(curves[2 * i] << 8 | curves[2 * i + 1]);
    }
    // No simulated ink must give no proofer ink, the same rule icc_BuildFullSimulationTable
    // applies to its grid.
    block->grid[0] = block->grid[1] = block->grid[2] = 0;

    char trailer[8];
    if (!readAll(file, trailer, 8))
        return failRead(file, "*** icc_ReadFullProofer(%s) FAILED to read trailer string ***\n",
                        path);
    // The binary sections carry no lengths of their own, so a misplaced trailer is what reveals
    // that they were out of step.
    if (memcmp(trailer, kTrailer, 8) != 0)
        return failRead(file,
                        "*** icc_ReadFullProofer(%s) FAILED to get proper trailer string ***\n",
                        path);
    file_Close(file);
    return 0;
}

int icc_WriteFullProofer(const CMMProofBlock *block, const char *deviceName,
                         const char *simulationName, const char *path)
{
    if (block == NULL || path == NULL)
        return -1;
    const char *device = deviceName != NULL ? deviceName : "UNKNOWN";
    const char *simulation = simulationName != NULL ? simulationName : "UNKNOWN";

    // The comment: its length first (formatting twice keeps long names whole).
    int length = formatComment(block, device, simulation, NULL, 0);
    std::string comment;
    // If formatting fails, the comment stays empty and its length is written as 000000.
    if (length > 0) {
        comment.resize((size_t)length + 1);
        formatComment(block, device, simulation, &comment[0], comment.size());
        // Drops the terminator, which needed room in the buffer but must not be counted or
        // written.
        comment.resize(strlen(comment.c_str()));
    }
    char digits[7];
    // The clamp keeps the cast in range; INT_MAX is itself above 999999, so icc_inttostring still
    // refuses it.
    const int commentLength = comment.size() > (size_t)INT_MAX ? INT_MAX : (int)comment.size();
    if (icc_inttostring(commentLength, digits) != 0) {
        // An overlong comment is dropped rather than failing the write. Digits and text must
        // change together, or the reader would skip the wrong number of bytes.
        memcpy(digits, "000000", 7);
        comment.clear();
    }

    uint8_t curves[ICC_FULLPROOFER_CURVE_ENTRIES * 2];
    const uint16_t *curveIn = &block->inputCurves[0][0];
    for (int i = 0; i < ICC_FULLPROOFER_CURVE_ENTRIES; ++i) {
        // High byte first whatever the processor's byte order: 0x1234 is stored as 0x12, 0x34.
        curves[2 * i] = (uint8_t)(curveIn[i] >> 8);
        curves[2 * i + 1] = (uint8_t)(curveIn[i] & 0xFF);
    }

    // The 64 extra bytes leave room for what the temporary name adds to the path.
    std::string temporary(strlen(path) + 64, '\0');
    FILE *file = brain_CreateTemporaryBeside(path, "wb", &temporary[0], temporary.size());
    if (file == NULL)
        return -1;
    temporary.resize(strlen(temporary.c_str()));
    // The chain stops at the first short write. Only six bytes of digits go out, without the NUL.
    bool ok = file_Write(file, kMagic, 4) == 4 && file_Write(file, digits, 6) == 6 &&
              file_Write(file, comment.data(), comment.size()) == comment.size() &&
              file_Write(file, block->grid, ICC_FULLPROOFER_GRID_BYTES) ==
                  ICC_FULLPROOFER_GRID_BYTES &&
              file_Write(file, block->kMap, ICC_FULLPROOFER_KMAP_BYTES) ==
                  ICC_FULLPROOFER_KMAP_BYTES &&
              file_Write(file, curves, sizeof(curves)) == sizeof(curves) &&
              file_Write(file, block->outputTables, ICC_FULLPROOFER_TABLE_BYTES) ==
                  ICC_FULLPROOFER_TABLE_BYTES;
    for (int i = 0; ok && i < 8; ++i)
        ok = file_PutChar(file, kTrailer[i]) == kTrailer[i];
    // Closes even after a failed write. Buffered bytes may reach the disk only now, so a failed
    // close must also prevent the rename.
    if (file_Close(file) != 0)
        ok = false;
    // The destination comes first here, unlike in the C library's rename.
    if (ok && brain_Rename(path, temporary.c_str()) != 0)
        ok = false;
    // Also reached when the rename fails, so the temporary file is removed then too.
    if (!ok) {
        file_Delete(temporary.c_str());
        return -1;
    }
    return 0;
}
