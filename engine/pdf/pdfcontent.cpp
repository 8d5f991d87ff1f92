// Page content: the content builder, path and colour operators, text with
// ligatures and pair kerning, images, PostScript objects, graphics states
// and the fixed vector marks.

#include <limits.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

#include "engine/brain/clocale.h"
#include "engine/encodings/l10n.h"
#include "engine/pdf/pdf.h"
#include "engine/pdf/pdfcolour.h"
#include "engine/pdf/pdffont.h"

namespace {

// A growing byte buffer; capacity doubles, so appending n bytes costs O(n)
// overall.
struct Buffer {
    unsigned char *bytes = nullptr;
    int length = 0;
    int capacity = 0;
    bool failed = false;

    ~Buffer() { free(bytes); }
    void append(const void *data, int count) {
        if (count <= 0 || failed) return;
        if (!reserve(count)) return;
        memcpy(bytes + length, data, (size_t)count);
        length += count;
    }
    void append(const char *text) { append(text, (int)strlen(text)); }
    void push(unsigned char c) { append(&c, 1); }
    bool reserve(int count) {
        if (length + count <= capacity) return true;
        int wanted = capacity ? capacity : 256;
        while (wanted < length + count) wanted *= 2;
        unsigned char *grown = (unsigned char *)realloc(bytes, (size_t)wanted);
        if (!grown) {
            failed = true;
            return false;
        }
        bytes = grown;
        capacity = wanted;
        return true;
    }
};

bool contentReserve(PDFContent *c, int count) {
    if (count > INT_MAX - c->length) return false;
    if (c->length + count <= c->capacity) return true;
    int wanted = c->capacity ? c->capacity : 1024;
    while (wanted < c->length + count) {
        if (wanted > INT_MAX / 2) {
            wanted = c->length + count;
            break;
        }
        wanted *= 2;
    }
    unsigned char *grown = (unsigned char *)realloc(c->bytes, (size_t)wanted);
    if (!grown) return false;
    c->bytes = grown;
    c->capacity = wanted;
    return true;
}

void appendEscaped(Buffer &out, unsigned char c) {
    if (c == '(' || c == ')' || c == '\\') out.push('\\');
    out.push(c);
}

// The resources object of the builder's page and the object named by a
// resource number, or NULL when either is missing.
PDFObject *resourceTarget(PDFDocument *doc, PDFContent *c, int number, PDFObject **resources) {
    *resources = pdf_pageResources(doc, c);
    if (!*resources) return NULL;
    return pdf_findObject(doc, number);
}

// ---- Marks ------------------------------------------------------------------

const char kScaledMark[] =
    "1 i\n"
    "0 -20 m\n"
    "11.05 -20 20 -11.05 20 0 c\n"
    "20 11.05 11.05 20 0 20 c\n"
    "-11.05 20 -20 11.05 -20 0 c\n"
    "-20 -11.05 -11.05 -20 0 -20 c\n"
    "h\n"
    "0 -16 m\n"
    "-8.84 -16 -16 -8.84 -16 0 c\n"
    "-16 8.84 -8.84 16 0 16 c\n"
    "8.84 16 16 8.84 16 0 c\n"
    "16 -8.84 8.84 -16 0 -16 c\n"
    "h\n"
    "f\n"
    "q\n"
    "0.1 0 0 0.1 0 0 cm\n"
    "1 scn\n"
    "-10 -300 20 600 re\n"
    "-300 -10 600 20 re\n"
    "f\n"
    "Q\n"
    "-2 -2 4 4 re\n"
    "f\n";

const char kSmallMark[] =
    "1 i\n"
    "0 0 m\n"
    "8 0 l\n"
    "8 4.4 4.4 8 0 8 y\n"
    "h\n"
    "f\n"
    "2 2 m\n"
    "2 4 l\n"
    "4 4 l\n"
    "4 2 l\n"
    "h\n"
    "f\n";

const char kRotatedMarkA[] =
    "1 i\n"
    "400 520 m\n"
    "430 520 l\n"
    "430 524 l\n"
    "400 524 l\n"
    "h\n"
    "f\n";

const char kRotatedMarkB[] =
    "1 i\n"
    "412 510 6 24 re\n"
    "f\n"
    "415 505 m\n"
    "420 505 424 509 424 514 c\n"
    "424 519 420 523 415 523 y\n"
    "h\n"
    "f\n";

const char kRotatedMarkC[] =
    "1 i\n"
    "436 510 m\n"
    "446 522 l\n"
    "436 534 l\n"
    "h\n"
    "f\n";

void markPart(PDFDocument *doc, PDFContent *c, int colorSpace, int extGState, const char *drawing) {
    pdf_useColorSpace(doc, c, colorSpace);
    pdf_setFillColorSpace(doc, c, colorSpace);
    pdf_setExtGState(doc, c, extGState);
    pdf_contentAppend(c, drawing, (int)strlen(drawing));
}

}  // namespace

// ---- Builder ----------------------------------------------------------------

PDFContent *pdf_beginPage(PDFDocument *doc, int width, int height) {
    if (!doc) return NULL;
    int page = pdf_newPage(doc, doc->pagesRoot, width, height);
    if (!page) return NULL;
    PDFContent *c = (PDFContent *)calloc(1, sizeof(PDFContent));
    if (!c) return NULL;
    c->page = page;
    return c;
}

void pdf_contentAppend(PDFContent *c, const void *bytes, int length) {
    if (!c || !bytes || length <= 0) return;
    if (!contentReserve(c, length)) return;
    memcpy(c->bytes + c->length, bytes, (size_t)length);
    c->length += length;
}

void pdf_contentPrintf(PDFContent *c, const char *format, ...) {
    if (!c) return;
    BrainCLocaleScope cLocale;  // numbers in the content never follow the caller's locale
    char small[256];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (n < 0) return;
    if (n < (int)sizeof small) {
        pdf_contentAppend(c, small, n);
        return;
    }
    char *big = (char *)malloc((size_t)n + 1);
    if (!big) return;
    va_start(args, format);
    vsnprintf(big, (size_t)n + 1, format, args);
    va_end(args);
    pdf_contentAppend(c, big, n);
    free(big);
}

void pdf_endPage(PDFDocument *doc, PDFContent *c) {
    if (!doc || !c || c->length <= 0) return;
    PDFObject *page = pdf_findObject(doc, c->page);
    if (!page || page->kind != PDF_KIND_PAGE) return;
    int number = pdf_newStream(doc);
    PDFObject *stream = pdf_findObject(doc, number);
    if (!stream) return;
    pdf_streamAppend(&stream->stream, c->length, c->bytes);
    pdf_listAdd(&page->page.contents, number);
}

void pdf_freeContent(PDFContent **c) {
    if (!c || !*c) return;
    free((*c)->bytes);
    free(*c);
    *c = NULL;
}

// ---- Operators --------------------------------------------------------------

void pdf_save(PDFContent *c) { pdf_contentPrintf(c, "q\n"); }
void pdf_restore(PDFContent *c) { pdf_contentPrintf(c, "Q\n"); }

void pdf_concat(PDFContent *c, float a, float b, float cc, float d, float e, float f) {
    pdf_contentPrintf(c, "%g %g %g %g %g %g cm\n", (double)a, (double)b, (double)cc, (double)d, (double)e,
                      (double)f);
}

void pdf_setFillCMYK(PDFContent *c, float cy, float m, float y, float k) {
    pdf_contentPrintf(c, "%g %g %g %g k\n", (double)cy, (double)m, (double)y, (double)k);
}

void pdf_setStrokeCMYK(PDFContent *c, float cy, float m, float y, float k) {
    pdf_contentPrintf(c, "%g %g %g %g K\n", (double)cy, (double)m, (double)y, (double)k);
}

void pdf_setFillRGB(PDFContent *c, float r, float g, float b) {
    pdf_contentPrintf(c, "%g %g %g rg\n", (double)r, (double)g, (double)b);
}

void pdf_setStrokeRGB(PDFContent *c, float r, float g, float b) {
    pdf_contentPrintf(c, "%g %g %g RG\n", (double)r, (double)g, (double)b);
}

static void setColor(PDFContent *c, int count, const float *values, const char *op) {
    if (!c) return;
    for (int i = 0; values && i < count; i++) pdf_contentPrintf(c, "%g ", (double)values[i]);
    pdf_contentPrintf(c, "%s\n", op);
}

void pdf_setFillColor(PDFContent *c, int count, const float *values) { setColor(c, count, values, "scn"); }
void pdf_setStrokeColor(PDFContent *c, int count, const float *values) { setColor(c, count, values, "SCN"); }

void pdf_fillRect(PDFContent *c, float x, float y, float width, float height) {
    pdf_contentPrintf(c, "%g %g %g %g re f\n", (double)x, (double)y, (double)width, (double)height);
}

void pdf_strokeRect(PDFContent *c, float x, float y, float width, float height) {
    pdf_contentPrintf(c, "%g %g %g %g re S\n", (double)x, (double)y, (double)width, (double)height);
}

void pdf_moveTo(PDFContent *c, float x, float y) {
    if (!c) return;
    pdf_contentPrintf(c, "%g %g m\n", (double)x, (double)y);
    c->penX = x;
    c->penY = y;
}

void pdf_lineTo(PDFContent *c, float x, float y) {
    if (!c) return;
    pdf_contentPrintf(c, "%g %g l\n", (double)x, (double)y);
    c->penX = x;
    c->penY = y;
}

void pdf_curveTo(PDFContent *c, float x1, float y1, float x2, float y2, float x3, float y3) {
    if (!c) return;
    pdf_contentPrintf(c, "%g %g %g %g %g %g c\n", (double)x1, (double)y1, (double)x2, (double)y2, (double)x3,
                      (double)y3);
    c->penX = x3;
    c->penY = y3;
}

void pdf_stroke(PDFContent *c) { pdf_contentPrintf(c, "S\n"); }
void pdf_fill(PDFContent *c) { pdf_contentPrintf(c, "f\n"); }
void pdf_closePath(PDFContent *c) { pdf_contentPrintf(c, "h\n"); }
void pdf_closeStroke(PDFContent *c) { pdf_contentPrintf(c, "s\n"); }
void pdf_closeFillStroke(PDFContent *c) { pdf_contentPrintf(c, "b\n"); }
void pdf_beginText(PDFContent *c) { pdf_contentPrintf(c, "BT\n"); }
void pdf_endText(PDFContent *c) { pdf_contentPrintf(c, "ET\n"); }

void pdf_setTextPos(PDFContent *c, float x, float y) {
    pdf_contentPrintf(c, "1 0 0 1 %g %g Tm\n", (double)x, (double)y);
}

// ---- Fonts and text ---------------------------------------------------------

int pdf_setFont(PDFDocument *doc, PDFContent *c, int family, int style, float size, const char *encoding) {
    PDFFontRequest request;
    request.family = family;
    request.style = style;
    request.size = size;
    return pdf_useFont(doc, c, &request, encoding) ? 1 : 0;
}

PDFFontMetrics *pdf_useFont(PDFDocument *doc, PDFContent *c, const PDFFontRequest *request,
                            const char *encoding) {
    if (!doc || !c || !request) return NULL;
    PDFObject *resources = pdf_pageResources(doc, c);
    if (!resources) return NULL;
    int number = 0;
    PDFFontData *font = pdf_getFont(&number, encoding, doc, request);
    if (!font || !font->metrics) return NULL;
    pdf_contentPrintf(c, "/%s %g Tf\n", font->name ? font->name : "", (double)request->size);
    pdf_resAddFont(resources->number, doc, number);
    c->font = font->metrics;
    return font->metrics;
}

void pdf_showRawText(PDFContent *c, const unsigned char *bytes, int length) {
    if (!c || !bytes || length <= 0) return;
    Buffer out;
    out.push('(');
    for (int i = 0; i < length; i++) appendEscaped(out, bytes[i]);
    out.append(") Tj\n");
    if (!out.failed) pdf_contentAppend(c, out.bytes, out.length);
}

void pdf_showText(PDFContent *c, const char *text) {
    if (!c || !text || !*text) return;
    PDFFontMetrics *m = c->font;
    if (!m) {
        pdf_showRawText(c, (const unsigned char *)text, (int)strlen(text));
        return;
    }
    Buffer out;
    out.push(' ');  // placeholder for the array's bracket
    out.push('(');
    float x = c->penX;
    const char *previous = NULL;
    bool kerned = false;
    const unsigned char *p = (const unsigned char *)text;
    for (size_t i = 0; p[i]; i++) {
        int code = p[i];
        int index = m->codeMap[code];
        if (index < 0) {
            previous = NULL;
            continue;
        }
        PDFCharMetric *ch = &m->chars[index];
        int next = p[i + 1];
        if (next && m->codeMap[next] >= 0 && ch->ligatures) {
            const char *nextName = m->chars[m->codeMap[next]].name;
            for (PDFLigature *lig = ch->ligatures; lig; lig = lig->next) {
                if (!lig->successor || !nextName || strcmp(lig->successor, nextName) != 0) continue;
                PDFCharMetric *joined = lig->ligature ? afm_findChar(m, lig->ligature, 1) : NULL;
                if (joined && joined->code >= 0 && joined->code < 256 && m->codeMap[joined->code] >= 0) {
                    i++;
                    code = joined->code;
                    ch = &m->chars[m->codeMap[code]];
                }
                break;
            }
        }
        x += (float)ch->width * m->size / 1000.0f;
        if (previous && ch->kerning) {
            for (PDFKernPair *pair = ch->kerning; pair; pair = pair->next) {
                if (!pair->first || strcmp(pair->first, previous) != 0) continue;
                x += (float)pair->amount * m->size / 1000.0f;
                if (pair->amount != 0) {
                    char number[32];
                    snprintf(number, sizeof number, ") %d (", -pair->amount);
                    out.append(number);
                    kerned = true;
                }
                break;
            }
        }
        appendEscaped(out, (unsigned char)code);
        previous = ch->name;
    }
    c->penX = x;
    out.push(')');
    if (out.failed) return;
    if (kerned) {
        out.bytes[0] = '[';
        out.append("] TJ\n");
        if (!out.failed) pdf_contentAppend(c, out.bytes, out.length);
    } else {
        out.append(" Tj\n");
        if (!out.failed) pdf_contentAppend(c, out.bytes + 1, out.length - 1);
    }
}

void pdf_drawText(PDFContent *c, const PDFFontRequest *request, const char *encoding, const char *utf8) {
    if (!c || !request || !encoding || !utf8) return;
    char *converted = NULL;
    if (pdf_isCJK(request)) {
        if (L10N_FromUTF8(utf8, "Unicode", &converted) != 0 || !converted) return;
        int count = 0;
        if (L10N_CountChars(converted, &count) == 0 && count > 0) {
            unsigned char *bytes = (unsigned char *)converted;
            int length = 2 * count;
            if (bytes[0] == 0xFF && bytes[1] == 0xFE)
                for (int i = 0; i + 1 < length; i += 2) {
                    unsigned char t = bytes[i];
                    bytes[i] = bytes[i + 1];
                    bytes[i + 1] = t;
                }
            pdf_showRawText(c, bytes + 2, length - 2);
        }
    } else {
        if (L10N_FromUTF8(utf8, encoding, &converted) != 0 || !converted) return;
        pdf_showText(c, converted);
    }
    L10N_Free(converted);
}

// ---- Images and PostScript objects ------------------------------------------

int pdf_newImage(PDFDocument *doc, int width, int height, int bitsPerComponent, int colorSpace) {
    PDFObject *object = pdf_newObject(doc);
    if (!object) return 0;
    object->kind = PDF_KIND_IMAGE;
    snprintf(object->name, sizeof object->name, "Im%d", ++doc->imageCounter);
    object->image.width = width;
    object->image.height = height;
    object->image.bitsPerComponent = bitsPerComponent;
    object->image.colorSpace = colorSpace;
    return object->number;
}

void pdf_imageAppend(PDFDocument *doc, int image, const void *bytes, int count, int jpeg) {
    PDFObject *object = pdf_findObject(doc, image);
    if (!object || object->kind != PDF_KIND_IMAGE) return;
    pdf_streamAppend(&object->stream, count, bytes);
    if (jpeg) {
        object->stream.raw = 1;
        object->stream.filter = PDF_FILTER_DCT;
    }
}

void pdf_writeImageBody(PDFDocument *doc, PDFObject *object) {
    const char *space = pdf_colorSpaceName(doc, object->image.colorSpace);
    pdf_printf(doc, "/Subtype /Image\n/Width %d\n/Height %d\n/BitsPerComponent %d\n", object->image.width,
               object->image.height, object->image.bitsPerComponent);
    if (space) pdf_printf(doc, "/ColorSpace /%s\n", space);
    pdf_writeStream(doc, &object->stream);
}

void pdf_drawImage(PDFDocument *doc, PDFContent *c, int image, const float matrix[6]) {
    if (!c || !matrix) return;
    PDFObject *resources = NULL;
    PDFObject *object = resourceTarget(doc, c, image, &resources);
    if (!object || object->kind != PDF_KIND_IMAGE) return;
    pdf_contentPrintf(c, "q\n  %g %g %g %g %g %g cm\n  /%s Do\nQ\n", (double)matrix[0], (double)matrix[1],
                      (double)matrix[2], (double)matrix[3], (double)matrix[4], (double)matrix[5], object->name);
    pdf_resAddXObject(resources->number, doc, image);
}

void pdf_inlineImage(PDFDocument *doc, PDFContent *c, int width, int height, int bitsPerComponent,
                     int colorSpace, const void *bytes, int count, const float matrix[6]) {
    if (!c || !matrix) return;
    const char *space = pdf_inlineColorSpaceName(doc, colorSpace);
    if (!space) return;  // an image without a colour space would not parse
    pdf_contentPrintf(c, "q\n%g %g %g %g %g %g cm\nBI\n  /W %d\n  /H %d\n  /BPC %d\n  /CS /%s\nID\n",
                      (double)matrix[0], (double)matrix[1], (double)matrix[2], (double)matrix[3],
                      (double)matrix[4], (double)matrix[5], width, height, bitsPerComponent, space);
    pdf_contentAppend(c, bytes, count);
    pdf_contentPrintf(c, "\nEI\nQ\n");
    PDFObject *resources = pdf_pageResources(doc, c);
    if (!resources) return;
    if (colorSpace == PDF_CS_GRAY)
        pdf_resSetGreyImage(doc, resources->number);
    else
        pdf_resSetColourImage(doc, resources->number);
}

int pdf_newPostScript(PDFDocument *doc, const char *text, int length) {
    PDFObject *object = pdf_newObject(doc);
    if (!object) return 0;
    object->kind = PDF_KIND_POSTSCRIPT;
    snprintf(object->name, sizeof object->name, "Ps%d", ++doc->postscriptCounter);
    pdf_streamAppend(&object->stream, length, text);
    return object->number;
}

void pdf_drawPostScript(PDFDocument *doc, PDFContent *c, int number) {
    if (!c) return;
    PDFObject *resources = NULL;
    PDFObject *object = resourceTarget(doc, c, number, &resources);
    if (!object || object->kind != PDF_KIND_POSTSCRIPT) return;
    pdf_contentPrintf(c, "/%s Do\n", object->name);
    pdf_resAddXObject(resources->number, doc, number);
}

// ---- Graphics states --------------------------------------------------------

int pdf_newExtGState(PDFDocument *doc, int strokeAdjust, float smoothness) {
    PDFObject *object = pdf_newObject(doc);
    if (!object) return 0;
    object->kind = PDF_KIND_EXTGSTATE;
    snprintf(object->name, sizeof object->name, "GS%d", ++doc->extGStateCounter);
    object->extgstate.strokeAdjust = strokeAdjust;
    object->extgstate.smoothness = smoothness;
    return object->number;
}

void pdf_setExtGState(PDFDocument *doc, PDFContent *c, int number) {
    if (!c) return;
    PDFObject *resources = NULL;
    PDFObject *object = resourceTarget(doc, c, number, &resources);
    if (!object || object->kind != PDF_KIND_EXTGSTATE) return;
    pdf_contentPrintf(c, "/%s gs\n", object->name);
    pdf_resAddExtGState(resources->number, doc, number);
}

// ---- Marks ------------------------------------------------------------------

void pdf_drawScaledMark(PDFDocument *doc, PDFContent *c, int colorSpace, int extGState) {
    if (!doc || !c) return;
    pdf_save(c);
    markPart(doc, c, colorSpace, extGState, kScaledMark);
    pdf_restore(c);
}

void pdf_drawSmallMark(PDFDocument *doc, PDFContent *c, int colorSpace, int extGState) {
    if (!doc || !c) return;
    pdf_save(c);
    markPart(doc, c, colorSpace, extGState, kSmallMark);
    pdf_restore(c);
}

void pdf_drawRotatedMark(PDFDocument *doc, PDFContent *c, int colorSpaceA, int colorSpaceB, int extGState) {
    if (!doc || !c) return;
    pdf_save(c);
    pdf_concat(c, 0, -1, 1, 0, -390, 536);
    markPart(doc, c, colorSpaceA, extGState, kRotatedMarkA);
    markPart(doc, c, colorSpaceB, extGState, kRotatedMarkB);
    markPart(doc, c, colorSpaceA, extGState, kRotatedMarkC);
    pdf_restore(c);
}
