#ifndef ENGINE_PDF_PDF_H
#define ENGINE_PDF_PDF_H

// The engine's small PDF 1.3 writer. A document is built in memory as a list
// of numbered objects and written in one pass: header, objects in creation
// order, cross-reference table, trailer. Fonts live in pdffont.h, colour
// spaces and tint functions in pdfcolour.h; their objects belong to the same
// document and are written by the object writer here through the hooks that
// their constructors set on the object.
//
// Output goes to a temporary file beside the target; pdf_writeDocument
// renames it onto the target only when every byte was written and flushed,
// so a failed write never leaves a truncated file under the target name.

#include <stdint.h>
#include <stdio.h>

struct PDFDocument;
struct PDFObject;
struct PDFFontMetrics;  // pdffont.h

// Object kinds.
enum {
    PDF_KIND_CATALOG = 0,
    PDF_KIND_INFO = 1,
    PDF_KIND_PAGES = 2,
    PDF_KIND_PAGE = 3,
    PDF_KIND_FONT = 4,
    PDF_KIND_RESOURCES = 5,
    PDF_KIND_STREAM = 6,
    PDF_KIND_IMAGE = 7,
    PDF_KIND_POSTSCRIPT = 8,
    PDF_KIND_COLORSPACE = 9,
    PDF_KIND_EXTGSTATE = 10,
    PDF_KIND_SAMPLED_FUNCTION = 11,
    PDF_KIND_CALCULATOR_FUNCTION = 12,
    PDF_KIND_FONT_DESCRIPTOR = 13,
    PDF_KIND_ENCODING = 14,
    PDF_KIND_INT_ARRAY = 15,
    PDF_KIND_SEPARATION_INFO = 16,
    PDF_KIND_PAGE_LABELS = 17,
    PDF_KIND_PAGE_LABEL = 18,
};

// Stream filters.
enum { PDF_FILTER_NONE = 0, PDF_FILTER_FLATE = 1, PDF_FILTER_DCT = 2 };

// Colour-space codes of the device spaces (a positive code is the number of
// a colour-space object).
enum { PDF_CS_GRAY = -1, PDF_CS_RGB = -3, PDF_CS_CMYK = -4 };

// A growable list of object numbers.
struct PDFNumberList {
    int count;
    int capacity;
    int *numbers;
};

// 0, or -1 when memory runs out; pdf_listAddUnique leaves a number that is
// already there alone.
int pdf_listAdd(PDFNumberList *list, int number);
int pdf_listAddUnique(PDFNumberList *list, int number);
void pdf_listFree(PDFNumberList *list);

// The body of a stream (kinds 6, 7, 8, 11, 12).
struct PDFStreamBody {
    int length;
    int capacity;
    unsigned char *bytes;
    int filter;  // PDF_FILTER_*
    int raw;     // 1: never offered to the compression hook
};

// Payloads of the kinds built in this folder's document and content code.
struct PDFCatalogData { int pages; int pageLabels; };
struct PDFInfoData { char *title; char *author; char *creator; };  // UTF-8 with BOM
struct PDFPagesData { PDFNumberList kids; int leafCount; int parent; };
struct PDFPageData {
    int x0, y0, x1, y1;
    int resources;
    int separationInfo;
    PDFNumberList contents;
    int parent;
};
struct PDFResourcesData {
    int greyImage;
    int colourImage;
    PDFNumberList fonts, xobjects, colorSpaces, extGStates;
};
struct PDFImageData {
    int width, height, bitsPerComponent;
    int colorSpace;  // colour-space code
};
struct PDFExtGStateData { int strokeAdjust; float smoothness; };
struct PDFSeparationInfoData { int pages; char *colorant; int colorSpace; };
struct PDFPageLabelData { char *prefix; };
struct PDFPageLabelsData { PDFNumberList labels; int catalog; };

// Hooks of kinds whose payload is owned by other files of this folder
// (fonts, font descriptors, encodings, colour spaces, functions): the body
// writer is called after the object's opening text, the release function
// when the document is closed.
typedef void (*PDFBodyWriter)(PDFDocument *doc, PDFObject *object);
typedef void (*PDFPayloadRelease)(PDFObject *object);

struct PDFObject {
    int number;
    int generation;
    int kind;
    PDFObject *next;
    // Resource name of fonts, images, PostScript objects, colour spaces and
    // graphics states ("F1", "Im2", "Ps1", "Cs3", "GS1"); empty for others.
    char name[24];

    // By kind; unused members stay zero.
    PDFCatalogData catalog;
    PDFInfoData info;
    PDFPagesData pages;
    PDFPageData page;
    PDFResourcesData resources;
    PDFStreamBody stream;  // kinds 6, 7, 8 (and 11, 12 when their owner uses it)
    PDFImageData image;
    PDFExtGStateData extgstate;
    PDFNumberList intArray;
    PDFSeparationInfoData separation;
    PDFPageLabelsData pageLabels;
    PDFPageLabelData pageLabel;

    // Kinds 4, 9, 11, 12, 13, 14.
    void *payload;
    PDFBodyWriter writeBody;
    PDFPayloadRelease releasePayload;
};

struct PDFXrefEntry { int free; int offset; int generation; };
struct PDFXrefSection { int first; int count; int capacity; PDFXrefEntry *entries; };
struct PDFXref { int sectionCount; PDFXrefSection *sections; };

struct PDFDocument {
    int majorVersion;
    int minorVersion;
    FILE *file;       // the temporary output file while open
    char *path;       // the target path
    char *tempPath;   // the temporary file beside it; NULL once renamed
    int failed;       // a write of this document failed
    PDFXref *xref;
    int catalog;
    int information;
    int pagesRoot;
    int compress;
    int lastNumber;
    PDFObject *firstObject;
    PDFObject *lastObject;
    int fontCounter;
    int imageCounter;
    int postscriptCounter;
    int colorSpaceCounter;
    int extGStateCounter;
};

// The content builder of one page.
struct PDFContent {
    int page;
    PDFFontMetrics *font;  // not owned
    float penX, penY;
    unsigned char *bytes;
    int length;
    int capacity;
};

// ---- Document -------------------------------------------------------------

// NULL when the path is NULL, names a folder or another non-regular file,
// or the temporary file beside it cannot be created.
PDFDocument *pdf_createDocument(const char *path, int compress);
void pdf_setInfo(PDFDocument *doc, const char *title, const char *author);
// Writes the whole file and, on the first write, moves it onto the target.
// 0, or -1 when any write failed (the target is then left as it was).
int pdf_writeDocument(PDFDocument *doc);
// Closes and frees. A document that was never written completely leaves no
// file. 0, or -1 when closing the output failed.
int pdf_closeDocument(PDFDocument *doc);

// ---- Pages and resources --------------------------------------------------

int pdf_newPages(PDFDocument *doc, int parent);
int pdf_setCatalogPages(PDFObject *catalog, int number);
int pdf_setCatalogPageLabels(PDFObject *catalog, int number);
int pdf_addKid(PDFObject *node, int kid, PDFDocument *doc);
int pdf_newPage(PDFDocument *doc, int parent, int width, int height);
int pdf_getPageSize(PDFDocument *doc, const PDFContent *content, int *width, int *height);
void pdf_resAddFont(int resources, PDFDocument *doc, int number);
void pdf_resAddXObject(int resources, PDFDocument *doc, int number);
void pdf_resAddColorSpace(int resources, PDFDocument *doc, int number);
void pdf_resAddExtGState(int resources, PDFDocument *doc, int number);
void pdf_resSetGreyImage(PDFDocument *doc, int resources);
void pdf_resSetColourImage(PDFDocument *doc, int resources);
// The resources object of the builder's page, or NULL when the page or its
// resources cannot be found.
PDFObject *pdf_pageResources(PDFDocument *doc, const PDFContent *content);
int pdf_newSeparationInfo(PDFDocument *doc);
int pdf_setPageSeparation(PDFDocument *doc, PDFContent *content, int colorSpace);
// The resource name of an object ("F1", "Cs2", ...), "" when it has none.
const char *pdf_resourceName(PDFObject *object);
int pdf_newPageLabels(PDFDocument *doc, int catalog);
int pdf_newPageLabel(PDFDocument *doc, const char *prefix);
int pdf_buildPageLabels(PDFDocument *doc);

// ---- Objects and streams --------------------------------------------------

PDFObject *pdf_newObject(PDFDocument *doc);
PDFObject *pdf_findObject(PDFDocument *doc, int number);
int pdf_newStream(PDFDocument *doc);
int pdf_streamAppend(PDFStreamBody *body, int length, const void *bytes);
int pdf_newIntArray(PDFDocument *doc, int count, const int *values);
// Compression hook: never compresses; reports 1 and no output.
int pdf_compressHook(const unsigned char *in, int inLength, unsigned char **out, int *outLength);

// Shared body writers. Every byte of the file goes through pdf_printf or
// pdf_write so that a failed write marks the document as failed.
int pdf_printf(PDFDocument *doc, const char *format, ...) __attribute__((format(printf, 2, 3)));
int pdf_write(PDFDocument *doc, const void *bytes, size_t length);
void pdf_writeReference(PDFDocument *doc, int number);  // "%d %d R"
void pdf_writeStream(PDFDocument *doc, PDFStreamBody *body);
void pdf_writeIntArray(PDFDocument *doc, int count, const int *values);
void pdf_writeRealArray(PDFDocument *doc, int count, const float *values);
void pdf_writeTextString(PDFDocument *doc, const char *utf8);
// The image dictionary entries and stream (pdfcontent.cpp).
void pdf_writeImageBody(PDFDocument *doc, PDFObject *object);

// ---- Content (pages, paths, text, images, graphics states, marks) ---------

PDFContent *pdf_beginPage(PDFDocument *doc, int width, int height);
void pdf_contentAppend(PDFContent *content, const void *bytes, int length);
// Appends printf-formatted text.
void pdf_contentPrintf(PDFContent *content, const char *format, ...) __attribute__((format(printf, 2, 3)));
void pdf_endPage(PDFDocument *doc, PDFContent *content);
void pdf_freeContent(PDFContent **content);

void pdf_save(PDFContent *c);
void pdf_restore(PDFContent *c);
void pdf_concat(PDFContent *c, float a, float b, float cc, float d, float e, float f);
void pdf_setFillCMYK(PDFContent *c, float cy, float m, float y, float k);
void pdf_setStrokeCMYK(PDFContent *c, float cy, float m, float y, float k);
void pdf_setFillRGB(PDFContent *c, float r, float g, float b);
void pdf_setStrokeRGB(PDFContent *c, float r, float g, float b);
void pdf_setFillColor(PDFContent *c, int count, const float *values);
void pdf_setStrokeColor(PDFContent *c, int count, const float *values);
void pdf_fillRect(PDFContent *c, float x, float y, float width, float height);
void pdf_strokeRect(PDFContent *c, float x, float y, float width, float height);
void pdf_moveTo(PDFContent *c, float x, float y);
void pdf_lineTo(PDFContent *c, float x, float y);
void pdf_curveTo(PDFContent *c, float x1, float y1, float x2, float y2, float x3, float y3);
void pdf_stroke(PDFContent *c);
void pdf_fill(PDFContent *c);
void pdf_closePath(PDFContent *c);
void pdf_closeStroke(PDFContent *c);
void pdf_closeFillStroke(PDFContent *c);
void pdf_beginText(PDFContent *c);
void pdf_endText(PDFContent *c);
void pdf_setTextPos(PDFContent *c, float x, float y);

struct PDFFontRequest;  // pdffont.h
int pdf_setFont(PDFDocument *doc, PDFContent *c, int family, int style, float size, const char *encoding);
PDFFontMetrics *pdf_useFont(PDFDocument *doc, PDFContent *c, const PDFFontRequest *request,
                            const char *encoding);
void pdf_drawText(PDFContent *c, const PDFFontRequest *request, const char *encoding, const char *utf8);
void pdf_showText(PDFContent *c, const char *text);
void pdf_showRawText(PDFContent *c, const unsigned char *bytes, int length);

int pdf_newImage(PDFDocument *doc, int width, int height, int bitsPerComponent, int colorSpace);
void pdf_imageAppend(PDFDocument *doc, int image, const void *bytes, int count, int jpeg);
void pdf_drawImage(PDFDocument *doc, PDFContent *c, int image, const float matrix[6]);
void pdf_inlineImage(PDFDocument *doc, PDFContent *c, int width, int height, int bitsPerComponent,
                     int colorSpace, const void *bytes, int count, const float matrix[6]);
int pdf_newPostScript(PDFDocument *doc, const char *text, int length);
void pdf_drawPostScript(PDFDocument *doc, PDFContent *c, int number);

int pdf_newExtGState(PDFDocument *doc, int strokeAdjust, float smoothness);
void pdf_setExtGState(PDFDocument *doc, PDFContent *c, int number);

void pdf_drawScaledMark(PDFDocument *doc, PDFContent *c, int colorSpace, int extGState);
void pdf_drawSmallMark(PDFDocument *doc, PDFContent *c, int colorSpace, int extGState);
void pdf_drawRotatedMark(PDFDocument *doc, PDFContent *c, int colorSpaceA, int colorSpaceB, int extGState);

#endif
