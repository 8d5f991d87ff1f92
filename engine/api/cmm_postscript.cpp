// PostScript colour-space arrays and colour rendering dictionaries of the
// call interface, to a stream, a path or memory.

#include "engine/api/cmm_postscript.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "engine/brain/brain.h"
#include "engine/postscript/psbaseda.h"
#include "engine/postscript/pscrd.h"
#include "engine/postscript/pscsa.h"

namespace {

// Option bits of the rendering dictionary's PCS-to-device conversion.
const uint32_t kCrdOptions = 1;

// One writer call on a sink: the CSA or the CRD with its arguments.
struct Writer {
    bool csa;
    uint32_t colorSpace;
    int intent;
    ICCProfile *profile;

    int run(OutSink *sink) const
    {
        return csa ? cmm_writeCSA(colorSpace, intent, profile, sink)
                   : cmm_writeCRD(sink, profile, intent);
    }
};

int toStream(const Writer &writer, FILE *stream)
{
    if (writer.profile == nullptr || stream == nullptr)
        return -1;
    // A sink on the caller's stream; it is neither closed nor flushed here.
    OutSink sink = {stream, nullptr};
    return writer.run(&sink);
}

// Writes under a temporary name beside the target and renames it over the
// target when the writer and every write succeeded; otherwise removes it.
int toPath(const Writer &writer, const char *path)
{
    if (writer.profile == nullptr || path == nullptr || path[0] == '\0')
        return -1;
    std::string temp(strlen(path) + 64, '\0');
    FILE *stream = brain_CreateTemporaryBeside(path, "wb", &temp[0], temp.size());
    if (stream == nullptr)
        return -1;
    temp.resize(strlen(temp.c_str()));

    OutSink sink = {stream, nullptr};
    int result = writer.run(&sink);
    bool written = fflush(stream) == 0 && ferror(stream) == 0;
    if (fclose(stream) != 0)
        written = false;
    if (result == 0 && (!written || rename(temp.c_str(), path) != 0))
        result = -1;
    if (result != 0)
        unlink(temp.c_str());
    return result;
}

int toMemory(const Writer &writer, uint8_t **buffer, uint32_t *size)
{
    if (writer.profile == nullptr || buffer == nullptr)
        return -1;
    OutSink *sink = OutSinkCreate(nullptr, 0);
    if (sink == nullptr)
        return -1;
    int result = writer.run(sink);
    int length = OutSinkGetSize(sink);
    uint8_t *bytes = nullptr;
    if (result == 0 && length > 0)
        bytes = OutSinkCopyData(sink);
    OutSinkDestroy(&sink);
    if (result != 0)
        return result;
    if (bytes == nullptr)
        return -1;
    *buffer = bytes;
    if (size != nullptr)
        *size = static_cast<uint32_t>(length);
    return 0;
}

// The interface reports 0 or -1 for whatever a writer returns.
int writerStatus(int status)
{
    return status == 0 ? 0 : -1;
}

} // namespace

int cmm_writeCSA(uint32_t colorSpace, int intent, ICCProfile *profile, OutSink *sink)
{
    if (profile == nullptr || sink == nullptr)
        return -1;
    uint32_t space = colorSpace == CMM_CSA_GRAY ? CMM_CSA_GRAY : ICC_GetColorSpace(profile);
    switch (space) {
    case ICC_SIG('G', 'R', 'A', 'Y'):
        return writerStatus(ICC_WriteCIEBasedA(profile, intent, sink));
    case ICC_SIG('R', 'G', 'B', ' '):
    case ICC_SIG('C', 'M', 'Y', ' '):
    case ICC_SIG('H', 'S', 'V', ' '):
    case ICC_SIG('H', 'L', 'S', ' '):
    case ICC_SIG('L', 'a', 'b', ' '):
    case ICC_SIG('L', 'u', 'v', ' '):
    case ICC_SIG('X', 'Y', 'Z', ' '):
    case ICC_SIG('Y', 'C', 'b', 'r'):
    case ICC_SIG('Y', 'x', 'y', ' '):
    case ICC_SIG('3', 'C', 'L', 'R'):
        return writerStatus(ICC_WriteCIEBasedABCorCIEBasedDEF(profile, intent, sink));
    case ICC_SIG('C', 'M', 'Y', 'K'):
    case ICC_SIG('4', 'C', 'L', 'R'):
        return writerStatus(ICC_WriteCIEBasedDEFG(profile, intent, sink));
    default:
        return -2;
    }
}

int cmm_writeCRD(OutSink *sink, ICCProfile *profile, int intent)
{
    if (profile == nullptr || sink == nullptr)
        return -1;
    return writerStatus(ICC_WriteCRD(profile, intent, kCrdOptions, sink));
}

int CMM_WriteCSAToFile(ICCProfile *profile, int intent, uint32_t colorSpace, FILE *stream)
{
    return toStream(Writer{true, colorSpace, intent, profile}, stream);
}

int CMM_WriteCSAToPath(ICCProfile *profile, int intent, uint32_t colorSpace, const char *path)
{
    return toPath(Writer{true, colorSpace, intent, profile}, path);
}

int CMM_WriteCSAToMemory(ICCProfile *profile, int intent, uint32_t colorSpace,
                         uint8_t **buffer, uint32_t *size)
{
    return toMemory(Writer{true, colorSpace, intent, profile}, buffer, size);
}

int CMM_WriteCRDToFile(ICCProfile *profile, int intent, FILE *stream)
{
    return toStream(Writer{false, 0, intent, profile}, stream);
}

int CMM_WriteCRDToPath(ICCProfile *profile, int intent, const char *path)
{
    return toPath(Writer{false, 0, intent, profile}, path);
}

int CMM_WriteCRDToMemory(ICCProfile *profile, int intent, uint8_t **buffer, uint32_t *size)
{
    return toMemory(Writer{false, 0, intent, profile}, buffer, size);
}
