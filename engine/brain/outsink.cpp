/*
 * Gives callers one way to write bytes, formatted text and PostScript strings to either of two
 * destinations, plus hexadecimal text to memory. The writers that serve both look at the stream
 * pointer first and the memory array second, so the pointer that creation filled in decides the
 * path. Text bound for memory is built whole in a temporary and appended in one call. A sink lives
 * from OutSinkCreate to OutSinkDestroy. The name and colour space lookups and the engine shutdown
 * stand apart and share no state with the sinks.
 */
#include "engine/brain/outsink.h"

#include <limits.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "engine/brain/filecache.h"
#include "engine/brain/fileio.h"
#include "engine/brain/locks.h"
#include "engine/brain/nametable.h"
#include "engine/brain/strings.h"

namespace {

// Null means that there is nothing to release. It is atomic so that a registration on one thread
// and the read at shutdown do not race on the pointer itself.
std::atomic<void (*)(void)> encodingRelease{nullptr};

// Appends to a memory sink's array: 0 on success.
int appendBytes(OutSink *sink, const void *bytes, int n)
{
    return DArrayAdd(sink->memory, bytes, n);
}

// Writes the text of one PostScript string byte into out (4 bytes at most);
// returns the number of bytes.
int escapePSByte(unsigned char c, char *out)
{
    // Always three octal digits, so that a digit following in the text cannot be taken as part of
    // the escape. The first can be a fixed 0 because both codes are below 64: 13 gives 13 >> 3 = 1
    // and 13 & 7 = 5, hence \015.
    if (c == '\n' || c == '\r') {
        out[0] = '\\';
        out[1] = '0';
        out[2] = static_cast<char>('0' + ((c >> 3) & 7));
        out[3] = static_cast<char>('0' + (c & 7));
        return 4;
    }
    // Parentheses are escaped even when they balance, so no byte needs to know about the others.
    if (c == '(' || c == ')' || c == '\\') {
        out[0] = '\\';
        out[1] = static_cast<char>(c);
        return 2;
    }
    out[0] = static_cast<char>(c);
    return 1;
}

}  // namespace

OutSink *OutSinkCreate(const char *path, uint32_t flags)
{
    OutSink *sink = static_cast<OutSink *>(calloc(1, sizeof(OutSink)));
    if (sink == nullptr)
        return nullptr;
    // calloc left both pointers null and each branch fills in one of them; the other operations
    // rely on that to tell the two kinds apart.
    if (path != nullptr) {
        sink->stream = file_Open(path, flags);
        if (sink->stream == nullptr) {
            free(sink);
            return nullptr;
        }
    } else if (DArrayCreate(&sink->memory, OUTSINK_MEMORY_STEP) != 0) {
        free(sink);
        return nullptr;
    }
    return sink;
}

int OutSinkWrite(OutSink *sink, const void *bytes, int n)
{
    // Null bytes with n = 0 pass this test and reach the destination as an empty write.
    if (sink == nullptr || n < 0 || (bytes == nullptr && n > 0))
        return 0;
    if (sink->stream != nullptr)
        return static_cast<int>(file_Write(sink->stream, bytes, static_cast<size_t>(n)));
    if (sink->memory != nullptr)
        return appendBytes(sink, bytes, n) == 0 ? n : 0;
    return 0;
}

int OutSinkPutChar(OutSink *sink, int character)
{
    if (sink == nullptr)
        return 0;
    if (sink->stream != nullptr)
        return file_PutChar(sink->stream, character);
    if (sink->memory != nullptr) {
        // Just the low 8 bits are kept, so -1 is stored as the byte 255.
        unsigned char byte = static_cast<unsigned char>(character);
        return appendBytes(sink, &byte, 1) == 0 ? 1 : 0;
    }
    return 0;
}

int OutSinkPrintf(OutSink *sink, const char *format, ...)
{
    if (sink == nullptr || format == nullptr)
        return 0;
    char *text = static_cast<char *>(malloc(OUTSINK_PRINTF_TEMP_SIZE));
    if (text == nullptr)
        return 0;

    va_list args;
    va_start(args, format);
    // vsnprintf uses up the argument list it is given. The second formatting pass needs a list
    // still at its start, and this copy must be taken before the first pass runs.
    va_list again;
    va_copy(again, args);
    int length = vsnprintf(text, OUTSINK_PRINTF_TEMP_SIZE, format, args);
    va_end(args);

    // vsnprintf returns the full length without the terminator. A length of 4095 fits, while 4096
    // needs 4097 bytes and so takes this path too, though without the log message.
    if (length >= OUTSINK_PRINTF_TEMP_SIZE) {
        if (length > OUTSINK_PRINTF_TEMP_SIZE)
            colorcom_LogPrint(1, "Exceeded temporary storage space (%d > %d) -- Must Fix!\n",
                              length, OUTSINK_PRINTF_TEMP_SIZE);
        // The text did not fit the temporary: format it again into one
        // that holds it whole.
        char *whole = static_cast<char *>(malloc(static_cast<size_t>(length) + 1));
        if (whole == nullptr) {
            va_end(again);
            free(text);
            return 0;
        }
        // The truncated first attempt is dropped before text is pointed at the new block, so the
        // single free at the end covers both cases.
        free(text);
        text = whole;
        length = vsnprintf(text, static_cast<size_t>(length) + 1, format, again);
    }
    va_end(again);

    int result = length;
    if (length > 0) {
        if (sink->stream != nullptr)
            result = static_cast<int>(file_Write(sink->stream, text, static_cast<size_t>(length)));
        else if (sink->memory != nullptr)
            result = appendBytes(sink, text, length) == 0 ? length : -1;
        else
            result = 0;
    }
    free(text);
    return result;
}

int OutSinkWritePSString(OutSink *sink, const void *bytes, int n, int open, int close)
{
    if (sink == nullptr || n < 0 || (bytes == nullptr && n > 0))
        return 0;
    const unsigned char *in = static_cast<const unsigned char *>(bytes);

    // A file sink gets the characters one at a time, and the result counts those that were
    // accepted, escape characters included.
    if (sink->stream != nullptr) {
        int written = 0;
        char piece[4];
        if (open && file_PutChar(sink->stream, '(') != EOF)
            ++written;
        for (int i = 0; i < n; ++i) {
            int count = escapePSByte(in[i], piece);
            for (int k = 0; k < count; ++k)
                if (file_PutChar(sink->stream, static_cast<unsigned char>(piece[k])) != EOF)
                    ++written;
        }
        if (close && file_PutChar(sink->stream, ')') != EOF)
            ++written;
        return written;
    }
    if (sink->memory == nullptr)
        return 0;

    // At most 4 bytes per input byte plus the parentheses; the count must
    // stay within an int.
    if (n > (INT_MAX - 4) / 4)
        return 0;
    // The largest n let through is 536870910, which gives 2147483644 and still fits an int. Of the
    // 4 extra bytes the parentheses use at most 2.
    char *text = static_cast<char *>(malloc(4 * static_cast<size_t>(n) + 4));
    if (text == nullptr)
        return 0;
    int length = 0;
    if (open)
        text[length++] = '(';
    for (int i = 0; i < n; ++i)
        length += escapePSByte(in[i], text + length);
    if (close)
        text[length++] = ')';
    int result = appendBytes(sink, text, length) == 0 ? length : -1;
    free(text);
    return result;
}

int OutSinkWriteHex(OutSink *sink, const void *bytes, int n, int open, int close)
{
    if (sink == nullptr || sink->memory == nullptr || n < 0 || (bytes == nullptr && n > 0))
        return 0;
    static const char digits[] = "0123456789abcdef";
    const unsigned char *in = static_cast<const unsigned char *>(bytes);
    // Division drops the incomplete group: n = 10 gives 2 groups, and bytes 8 and 9 are not read.
    int groups = n / 4;
    if (groups > (INT_MAX - 3) / 8)
        return 0;
    // Two digits per byte of the complete groups, the brackets, a spare.
    char *text = static_cast<char *>(malloc(8 * static_cast<size_t>(groups) + 3));
    if (text == nullptr)
        return 0;
    int length = 0;
    if (open)
        text[length++] = '<';
    // Groups run backwards but the bytes inside a group run forwards: the bytes 01 02 03 04 05 06
    // 07 08 become 0506070801020304.
    for (int g = groups - 1; g >= 0; --g) {
        for (int k = 0; k < 4; ++k) {
            unsigned char c = in[4 * g + k];
            text[length++] = digits[c >> 4];
            text[length++] = digits[c & 0xF];
        }
    }
    if (close)
        text[length++] = '>';
    int result = appendBytes(sink, text, length) == 0 ? length : -1;
    free(text);
    return result;
}

int OutSinkGetSize(OutSink *sink)
{
    if (sink == nullptr || sink->memory == nullptr)
        return 0;
    // A negative size from the array is reported as an empty sink.
    int size = DArrayGetSize(sink->memory);
    return size < 0 ? 0 : size;
}

unsigned char *OutSinkCopyData(OutSink *sink)
{
    if (sink == nullptr || sink->memory == nullptr)
        return nullptr;
    int size = DArrayGetSize(sink->memory);
    const void *data = DArrayGetData(sink->memory);
    if (size <= 0 || data == nullptr)
        return nullptr;
    // The copy is independent of the sink and stays valid after further writes or OutSinkDestroy.
    unsigned char *copy = static_cast<unsigned char *>(malloc(static_cast<size_t>(size)));
    if (copy != nullptr)
        memcpy(copy, data, static_cast<size_t>(size));
    return copy;
}

void OutSinkDestroy(OutSink **sink)
{
    if (sink == nullptr || *sink == nullptr)
        return;
    if ((*sink)->stream != nullptr)
        file_Close((*sink)->stream);
    if ((*sink)->memory != nullptr)
        DArrayDestroy(&(*sink)->memory);
    free(*sink);
    *sink = nullptr;
}

int Quillar_IntentFromName(const char *name)
{
    if (name == nullptr)
        return -1;
    if (str_CompareNoCase(name, "Absolute") == 0)
        return 3;
    if (str_CompareNoCase(name, "Relative") == 0)
        return 1;
    if (str_CompareNoCase(name, "Presentation") == 0)
        return 2;
    if (str_CompareNoCase(name, "Photographic") == 0)
        return 0;
    return -1;
}

int32_t Quillar_ColorSpaceFromName(const char *name)
{
    if (name == nullptr)
        return -1;
    // A signature is four ASCII characters packed with the first in the highest byte: X 0x58, Y
    // 0x59, Z 0x5A, space 0x20. The three values are positive as int32_t, so -1 cannot be mistaken
    // for one of them.
    if (str_CompareNoCase(name, "xyz") == 0)
        return 0x58595A20;  // 'XYZ '
    if (str_CompareNoCase(name, "lab") == 0)
        return 0x4C616220;  // 'Lab '
    if (str_CompareNoCase(name, "cmyk") == 0)
        return 0x434D594B;  // 'CMYK'
    return -1;
}

int Quillar_ChannelsOfColorSpace(uint32_t signature)
{
    switch (signature) {
    case 0x434D594Bu:  // 'CMYK'
        return 4;
    case 0x58595A20u:  // 'XYZ '
    case 0x4C616220u:  // 'Lab '
        return 3;
    // The -1 of Quillar_ColorSpaceFromName, converted to unsigned, ends here as well, so an
    // unknown name yields 0 channels.
    default:
        return 0;
    }
}

void brain_SetEncodingRelease(void (*release)(void))
{
    encodingRelease.store(release);
}

void Quillar_ShutdownEngine(void)
{
    // Loaded once, so the pointer tested is the pointer called even if a registration changes it
    // in between. It stays registered afterwards, and a second shutdown calls it again.
    void (*release)(void) = encodingRelease.load();
    if (release != nullptr)
        release();
    nametable_destroy();
    Quillar_ClearFileCache();
    Quillar_DestroySemaphores();
}
