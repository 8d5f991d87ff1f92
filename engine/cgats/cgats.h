#ifndef ENGINE_CGATS_CGATS_H
#define ENGINE_CGATS_CGATS_H

// Reader of CGATS / IT8 measurement text files: the lexer that turns the
// bytes of a file into tokens, the grammar that builds a CGATSFile from them,
// merging of two parsed files and header look-ups.
//
// Every read owns its own scanner state, so several files may be read at
// once on different threads. Numbers are converted independently of the
// process and thread locale; a decimal comma (1,5) reads like a full stop.

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

// Token kinds of the lexer; 0 is the end of input. The four value kinds
// IT8_INTEGER .. IT8_STRING are also the cell types of a parsed data table.
enum {
    IT8_INTEGER = 258,
    IT8_REAL = 259,
    IT8_KEYWORD = 260,
    IT8_STRING = 261,
    IT8_KW_ORIGINATOR = 262,
    IT8_KW_DESCRIPTOR = 263,
    IT8_KW_CREATED = 264,
    IT8_KW_NUMBER_OF_FIELDS = 265,
    IT8_KW_BEGIN_DATA_FORMAT = 266,
    IT8_KW_END_DATA_FORMAT = 267,
    IT8_KW_NUMBER_OF_SETS = 268,
    IT8_KW_BEGIN_DATA = 269,
    IT8_KW_END_DATA = 270,
    IT8_KW_KEYWORD = 271,
    IT8_KW_MANUFACTURER = 272,
    IT8_KW_PROD_DATE = 273,
    IT8_KW_SERIAL = 274,
    IT8_KW_MATERIAL = 275,
    IT8_KW_SAMPLE_BACKING = 276,
    IT8_KW_INSTRUMENTATION = 277,
    IT8_KW_MEASUREMENT_GEOMETRY = 278,
    IT8_KW_MEASUREMENT_SOURCE = 279,
    IT8_KW_PRINT_CONDITIONS = 280,
    IT8_KW_ILLUMINANT = 281,
    IT8_KW_OBSERVER = 282,
    IT8_KW_FILTER = 283,
    IT8_KW_FILTER_STATUS = 284,
    IT8_KW_POLARIZATION = 285,
    IT8_KW_FORMAT_VERSION = 286,
    IT8_KW_WEIGHTING_FUNCTION = 287,
    IT8_KW_COMPUTATIONAL_PARAMETER = 288,
    IT8_KW_TARGET_TYPE = 289,
    IT8_KW_COLORANT = 290,
    IT8_KW_PROCESSCOLOR_ID = 291,
    IT8_KW_SPOT_ID = 292,
    IT8_KW_DATA_FORMAT_IDENTIFIER = 293,
    IT8_KW_TABLE_DESCRIPTOR = 294,
    IT8_KW_TABLE_NAME = 295,
    IT8_KW_SAMPLE_ID = 296,
    IT8_KW_STRING = 297,
    IT8_KW_CMYK = 298,
    IT8_KW_D = 299,
    IT8_KW_PC = 300,
    IT8_KW_SPOT = 301,
    IT8_KW_RGB = 302,
    IT8_KW_SPECTRAL = 303,
    IT8_KW_XYZ = 304,
    IT8_KW_XYY = 305,
    IT8_KW_LAB = 306,
    IT8_KW_STDEV = 307,
    IT8_KW_LGOROWLENGTH = 308,
    IT8_KW_ICCOLOR_CSV = 309,
    IT8_KW_DTP70_TDL = 310,
    IT8_KW_LGOMCCMYKSEPARATION = 311,
    IT8_KW_GAPTOPATCHRATIO = 312,
    IT8_KW_NumberOfStrips = 313,
};

// One cell of a data table. type is IT8_INTEGER (value.i), IT8_REAL
// (value.f), IT8_KEYWORD (value.name, a name-table handle), IT8_STRING
// (value.text, the cell's own heap copy) or 0 for an empty cell.
struct CGATSCell {
    int32_t type;
    union {
        int32_t i;
        float f;
        uint32_t name;
        char *text;
    } value;
};

// One header keyword with its value text (an integer value as "%d").
struct CGATSKeyword {
    uint32_t name;   // name-table handle ("ILLUMINATION_NAME" is kept as "ILLUMINANT", ...)
    char *value;     // heap
    CGATSKeyword *next;
};

// An integer cell whose number does not fit 32 bits (the cell's value.i
// holds the nearest 32-bit value): the number as the file writes it.
struct CGATSWideInteger {
    int32_t row, column;
    int64_t value;      // the nearest 64-bit value when the number does not fit 64 bits either
    int32_t beyond64;   // 1 when the number does not fit 64 bits
};

// One data-format block with the rows of its data blocks.
struct CGATSDataSet {
    float whiteX, whiteY, whiteZ;  // white of the measurement illuminant, Y = 1
    int32_t instrumentFlag;        // 1 when INSTRUMENTATION names a Spectrolino or TR-110
    int32_t emissive;              // 1 when the illuminant text holds "Mode=Emissive"
    int32_t fieldCount;
    CGATSCell *fields;             // fieldCount column names, type IT8_KEYWORD
    int32_t rowCount;
    CGATSCell **rows;              // rowCount rows of fieldCount cells
    // Rows 0 .. filledRows-1 were read completely. Only a file that ends
    // inside its data block leaves filledRows below rowCount: the last row
    // is then a cut row whose missing cells are empty. Such a file holds only
    // the rows it began, however many its NUMBER_OF_SETS declares. A value
    // that runs up to the very end of the file may have been cut there and
    // is left empty.
    int32_t filledRows;
    int32_t rowCapacity;           // row pointers allocated by the reader (0 when built elsewhere)
    CGATSDataSet *next;
    // The rows that the NUMBER_OF_SETS of its data blocks declare. A set
    // whose filledRows falls short of it was cut by the end of its file.
    int32_t declaredRows;
    // Its integer cells beyond 32 bits, in the order read (row by row,
    // column by column; heap, none in most files).
    int32_t wideCount;
    CGATSWideInteger *wide;
};

// The number of an integer cell beyond 32 bits, or NULL when the cell at
// (row, column) is none.
const CGATSWideInteger *cgats_wideInteger(const CGATSDataSet *set, int32_t row, int32_t column);

// A parsed measurement file; owned by whoever holds the pointer.
struct CGATSFile {
    int32_t declaredCount;
    uint32_t *declared;            // names declared with KEYWORD, in order, each once
    CGATSKeyword *header;          // most recently added first
    CGATSDataSet *dataSets;        // in file order
};

// State of one read: the lexer's fields and the grammar's counters.
struct CGATSLexer;
struct CGATSParseState {
    int32_t kind;                  // kind of the current token
    union {
        int32_t i;
        float f;
        uint32_t name;
        const char *text;          // the string buffer, valid until the next string token
    } value;
    char *string;
    int32_t stringLength;
    int32_t stringCapacity;
    int32_t eofMark;               // 1 once the lexer met the real end of the input outside a string
    int32_t tokenAtEnd;            // 1 when the current word or number runs up to the end of the
                                   // input (it may have been cut there)
    int64_t wideValue;             // an integer token's number in 64 bits (nearest when beyond)
    int32_t wideBeyond64;          // 1 when an integer token does not fit 64 bits
    int32_t fieldCount;            // 256 until NUMBER_OF_FIELDS
    int32_t column;
    int32_t setCount;
    int32_t row;
    CGATSFile *file;
    CGATSLexer *lexer;             // scanner state of this read
};

// Puts a lexer on the stream (read in full when the first token is asked
// for) and prepares the parse state with an empty CGATSFile. 0, or -1
// without memory.
int cgats_lexBegin(FILE *stream, CGATSParseState *state);
// The kind of the next token (0 at end of input); its value goes to state.
int cgats_lex(CGATSParseState *state);
// Releases the scanner state of the read and the string buffer.
void cgats_lexEnd(CGATSParseState *state);

// Reads a measurement file (a UTF-8 path; utf8 is kept for callers). Only a
// regular file is opened (a named pipe or a device gives NULL at once), and
// only the size it has when opened is read. NULL when the file cannot be
// opened or is not a complete CGATS text; no message is written.
CGATSFile *cgats_readFile(const char *path, int utf8);
// The same for an open stream, read from its current position to its end
// (a regular file: to the size it has when the read begins); the stream
// stays open.
CGATSFile *cgats_readStream(FILE *stream);

// The same for text already in memory (size bytes from bytes, which may be
// NULL when size is 0), read as if it were a file's whole content.
CGATSFile *cgats_readBuffer(const void *bytes, size_t size);

// Frees *file and everything it holds and sets *file to NULL.
void cgats_freeFile(CGATSFile **file);

// A copy of the file that shares nothing with it (header texts and string
// cells copied too); NULL for NULL or when memory runs out.
CGATSFile *cgats_copyFile(const CGATSFile *file);

// One file holding both; *first and *second become NULL. NULL (both left
// untouched) when both are NULL or memory runs out.
CGATSFile *cgats_mergeFiles(CGATSFile **first, CGATSFile **second);

// Value text of the first header entry of that name in list order, or NULL.
const char *cgats_findKeyword(const CGATSFile *file, uint32_t name);
const char *cgats_getKeywordValue(const CGATSFile *file, const char *keyword);

#endif
