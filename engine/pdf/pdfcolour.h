#ifndef ENGINE_PDF_PDFCOLOUR_H
#define ENGINE_PDF_PDFCOLOUR_H

// Colour spaces of the PDF writer: device spaces by code (PDF_CS_GRAY,
// PDF_CS_RGB, PDF_CS_CMYK), Separation and DeviceN colour-space objects with
// their tint functions (sampled, type 0, and PostScript calculator, type 4),
// and the content operators that select a colour space.

#include "engine/pdf/pdf.h"

#define PDF_CS_FORM_SEPARATION (-8)
#define PDF_CS_FORM_DEVICEN (-9)

// Payload of a colour-space object (kind 9).
struct PDFColorSpaceData {
    char name[16];       // "Cs%d"
    int form;            // PDF_CS_FORM_*, or the code the object stands for
    char *colorant;      // Separation
    int count;           // DeviceN
    char **names;        // DeviceN, count names
    int alternate;       // colour-space code
    int function;        // tint-function object number
};

// Payload of a function object (kinds 11 and 12); the samples or the program
// text are the object's stream body.
struct PDFFunctionData {
    int inputs;
    int outputs;
    float *domain;   // 2 * inputs
    float *range;    // 2 * outputs
    int *size;       // inputs (sampled only)
    float *encode;   // 2 * inputs (sampled only)
    float *decode;   // 2 * outputs (sampled only)
    int bitsPerSample;
};

const char *pdf_colorSpaceName(PDFDocument *doc, int code);
const char *pdf_inlineColorSpaceName(PDFDocument *doc, int code);
const char *pdf_initialColor(PDFDocument *doc, int code);
void pdf_setFillColorSpace(PDFDocument *doc, PDFContent *content, int code);
void pdf_setStrokeColorSpace(PDFDocument *doc, PDFContent *content, int code);
void pdf_useColorSpace(PDFDocument *doc, PDFContent *content, int code);

int pdf_newColorSpace(PDFDocument *doc, int code);
// A Separation whose tint 0 is paper white and tint 1 the given full-strength
// colour in the alternate space (values: four for CMYK, three for RGB, one
// for grey).
int pdf_newSeparation(PDFDocument *doc, const char *colorant, int alternate, const float values[4]);
int pdf_newDeviceN(PDFDocument *doc, int count, const char *const *names, int alternate,
                   const char *program);
int pdf_newDeviceNCMYKOG(PDFDocument *doc, const char *const *names);
// Fixed CMYK mixes of one extra ink (variant 1 red, 2 green, 4 blue) and of
// two (3 red and green, 5 red and blue, 6 green and blue); any other variant
// is refused with 0.
int pdf_newDeviceN5(PDFDocument *doc, int variant, const char *const *names);
int pdf_newDeviceN6(PDFDocument *doc, int variant, const char *const *names);
int pdf_newDeviceNCMYKOGB(PDFDocument *doc, const char *const *names);

int pdf_newSampledFunction(PDFDocument *doc, int inputs, const float *domain, const int *size,
                           int outputs, const float *range, int bitsPerSample);
int pdf_sampledFunctionAppend(PDFDocument *doc, int number, const void *bytes, int count);
int pdf_newCalculatorFunction(PDFDocument *doc, int inputs, const float *domain, int outputs,
                              const float *range);
int pdf_calculatorFunctionAppend(PDFDocument *doc, int number, const void *bytes, int count);

// The payload of a colour-space object, or NULL for another object.
PDFColorSpaceData *pdf_colorSpaceData(PDFObject *object);

// Body writers called by the document's object writer.
void pdf_writeColorSpace(PDFDocument *doc, PDFObject *object);
void pdf_writeSampledFunction(PDFDocument *doc, PDFObject *object);
void pdf_writeCalculatorFunction(PDFDocument *doc, PDFObject *object);

#endif
