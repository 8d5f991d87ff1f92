#ifndef ENGINE_PDF_PDFFONT_H
#define ENGINE_PDF_PDFFONT_H

// Fonts of the PDF writer: the choice of a font for a language, font
// metrics (from an AFM file in the data folder's "afm" folder, else the
// built-in metrics), the glyph names of the 8-bit encodings, and the font,
// font-descriptor and encoding objects of a document. Fonts are named, never
// embedded.

#include <stdint.h>

#include "engine/pdf/pdf.h"

// PDF font-descriptor flags.
#define PDF_FONTFLAG_FIXED_PITCH 1
#define PDF_FONTFLAG_SERIF 2
#define PDF_FONTFLAG_SYMBOLIC 4
#define PDF_FONTFLAG_NONSYMBOLIC 32
#define PDF_FONTFLAG_ITALIC 64
#define PDF_FONTFLAG_FORCE_BOLD (1 << 18)

// Style flags of pdf_fontForLanguage.
#define PDF_LANGSTYLE_COURIER 1
#define PDF_LANGSTYLE_TIMES 2
#define PDF_LANGSTYLE_BOLD 4
#define PDF_LANGSTYLE_ITALIC 8
#define PDF_LANGSTYLE_MAC 16

// The logical folder of AFM files: "<data root>/afm/<font name>.afm".
#define PDF_AFM_FOLDER "/scsi0/afm/"

struct PDFFontRequest {
    int family;
    int style;
    float size;
};

struct PDFLigature {
    char *successor;
    char *ligature;
    PDFLigature *next;
};

// {first, amount} in the list of glyph B: B following `first` moves by
// amount / 1000 of the font size.
struct PDFKernPair {
    char *first;
    int amount;
    PDFKernPair *next;
};

struct PDFCharMetric {
    int code;                 // -1 when the glyph has no code
    int width;
    char *name;               // ".notdef" until set
    PDFLigature *ligatures;   // newest first
    PDFKernPair *kerning;     // newest first
};

struct PDFFontMetrics {
    int family;
    int style;
    float size;
    int isBase14;
    int isCJK;
    float ascender;
    float capHeight;
    float descender;
    int flags;
    int bbox[4];
    char *fontName;
    float italicAngle;
    float xHeight;
    float stemWidth;
    int announcedChars;
    int announcedKerns;
    int kernsRead;
    int charCount;       // records filled
    int charCapacity;    // records allocated
    int firstCode;
    int lastCode;
    int widths[256];
    PDFCharMetric *chars;
    char *encoding;
    int16_t codeMap[256];
};

// Payload of a font object (kind 4).
struct PDFFontData {
    char *name;          // resource name "F%d"; NULL for a descendant font
    char *subtype;       // "Type1", "Type0" or "CIDFontType0"
    char *baseFont;
    PDFFontMetrics *metrics;  // owned; NULL for a descendant font
    int descriptor;
    PDFNumberList descendants;
    int encoding;
    int widths;
    char *registry;
    char *ordering;
    int supplement;
};

// Payload of a font descriptor (kind 13).
struct PDFFontDescriptorData {
    float ascent, capHeight, descent;
    int flags;
    int bbox[4];
    char *fontName;
    float italicAngle, xHeight, stemV;
};

// Payload of an encoding object (kind 14).
struct PDFEncodingData {
    char *names[256];  // NULL for none
};

// ---- Requests ---------------------------------------------------------------

const char *pdf_fontName(const PDFFontRequest *request);
int pdf_isBase14(const PDFFontRequest *request);
int pdf_isCJK(const PDFFontRequest *request);
const char *pdf_cidRegistry(const PDFFontRequest *request);
const char *pdf_cidOrdering(const PDFFontRequest *request);
int pdf_cidSupplement(const PDFFontRequest *request);
int pdf_fontRequestEqual(const PDFFontRequest *a, const PDFFontRequest *b);

// 0, or -1 when the locale is not usable or the encoding cannot be copied.
// *encoding (when not NULL) receives a copy the caller frees with free().
int pdf_fontForLanguage(const char *language, int styleFlags, PDFFontRequest *request,
                        char **encoding);

// ---- Metrics ----------------------------------------------------------------

PDFFontMetrics *afm_loadMetrics(const PDFFontRequest *request, const char *encoding);
void afm_setEncoding(const char *encoding, PDFFontMetrics *metrics);
PDFCharMetric *afm_findChar(const PDFFontMetrics *metrics, const char *glyph, int encodedOnly);
const char *afm_glyphName(const PDFFontMetrics *metrics, int code);
void afm_freeMetrics(PDFFontMetrics **metrics);

// Parsing helpers, exposed for their callers in this folder and for tests.
// afm_nextToken: the token at *cursor, or NULL (see pdffont.cpp).
char *afm_nextToken(char **cursor, const char *delimiters);
// 1 when the line was taken as a character / kerning pair, else 0.
int afm_parseCharMetric(PDFFontMetrics *metrics, char *line);
int afm_parseKernPair(PDFFontMetrics *metrics, char *line);
void afm_computeWidths(PDFFontMetrics *metrics);

// The 256 glyph names of an encoding, or NULL when it has none.
const char *const *pdf_glyphVector(const char *encoding);

// ---- Font objects -----------------------------------------------------------

PDFFontData *pdf_getFont(int *number, const char *encoding, PDFDocument *doc,
                         const PDFFontRequest *request);
int pdf_newFontDescriptor(PDFDocument *doc, const PDFFontMetrics *metrics);
int pdf_newEncoding(PDFDocument *doc, const PDFFontMetrics *metrics);

void pdf_writeFont(PDFDocument *doc, PDFObject *object);
void pdf_writeFontDescriptor(PDFDocument *doc, PDFObject *object);
void pdf_writeEncoding(PDFDocument *doc, PDFObject *object);

// The payload of a font object, or NULL for another object.
PDFFontData *pdf_fontData(PDFObject *object);

#endif
