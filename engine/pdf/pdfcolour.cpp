#include "engine/pdf/pdfcolour.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

// Lookups that follow colour-space objects standing for other codes stop
// after this many steps (a chain can only point backwards, but a caller may
// build one of any length).
const int kMaxIndirection = 16;

void freeColorSpaceData(PDFObject *object)
{
    PDFColorSpaceData *cs = (PDFColorSpaceData *)object->payload;
    if (!cs)
        return;
    free(cs->colorant);
    if (cs->names) {
        for (int i = 0; i < cs->count; i++)
            free(cs->names[i]);
        free(cs->names);
    }
    free(cs);
    object->payload = nullptr;
}

void freeFunctionData(PDFObject *object)
{
    PDFFunctionData *f = (PDFFunctionData *)object->payload;
    if (!f)
        return;
    free(f->domain);
    free(f->range);
    free(f->size);
    free(f->encode);
    free(f->decode);
    free(f);
    object->payload = nullptr;
}

PDFFunctionData *functionData(PDFDocument *doc, int number, int kind)
{
    PDFObject *o = pdf_findObject(doc, number);
    if (!o || o->kind != kind || !o->payload)
        return nullptr;
    return (PDFFunctionData *)o->payload;
}

float *copyReals(const float *values, int count)
{
    float *out = (float *)calloc((size_t)(count > 0 ? count : 1), sizeof *out);
    if (out && values && count > 0)
        memcpy(out, values, (size_t)count * sizeof *out);
    return out;
}

// A new colour-space object with the next "Cs%d" name; NULL on failure.
PDFObject *newColorSpaceObject(PDFDocument *doc, int form, PDFColorSpaceData **out)
{
    PDFColorSpaceData *cs = (PDFColorSpaceData *)calloc(1, sizeof *cs);
    if (!cs)
        return nullptr;
    PDFObject *o = pdf_newObject(doc);
    if (!o) {
        free(cs);
        return nullptr;
    }
    doc->colorSpaceCounter++;
    snprintf(cs->name, sizeof cs->name, "Cs%d", doc->colorSpaceCounter);
    cs->form = form;
    o->kind = PDF_KIND_COLORSPACE;
    o->payload = cs;
    o->writeBody = pdf_writeColorSpace;
    o->releasePayload = freeColorSpaceData;
    *out = cs;
    return o;
}

int componentCount(int alternate)
{
    return (alternate == PDF_CS_CMYK || alternate == PDF_CS_RGB || alternate == PDF_CS_GRAY)
               ? -alternate
               : 0;
}

// Bytes outside "!" to "~" are written as #XX; so are "#" itself and the
// delimiters that would end the name early ("/", brackets, parentheses,
// braces, "%"), so that every colorant name reads back as it was given.
void writeEscapedName(PDFDocument *doc, const char *name)
{
    for (const unsigned char *p = (const unsigned char *)(name ? name : ""); *p; p++) {
        if (*p < 0x21 || *p > 0x7E || strchr("#/()<>[]{}%", *p))
            pdf_printf(doc, "#%02X", *p);
        else
            pdf_write(doc, p, 1);
    }
}

// The text of a fixed program: "{\n", the lines, "}\n".
char *joinProgram(const char *const *lines, int count)
{
    size_t length = 5;
    for (int i = 0; i < count; i++)
        length += strlen(lines[i]);
    char *text = (char *)malloc(length);
    if (!text)
        return nullptr;
    strcpy(text, "{\n");
    for (int i = 0; i < count; i++)
        strcat(text, lines[i]);
    strcat(text, "}\n");
    return text;
}

int fixedDeviceN(PDFDocument *doc, int count, const char *const *names,
                 const char *const *lines, int lineCount)
{
    char *program = joinProgram(lines, lineCount);
    if (!program)
        return 0;
    int number = pdf_newDeviceN(doc, count, names, PDF_CS_CMYK, program);
    free(program);
    return number;
}

const char *const kCMYKOG[] = {
    "2 index 7 1 roll\n",
    "3 index 2 index 0.96 mul add 1 index 0.92 mul add 8 1 roll\n",
    "4 index 2 index 0.65 mul add 9 1 roll\n",
    "5 index 1 index 0.74 mul add 10 1 roll\n",
    "pop pop pop pop pop pop\n",
};
const char *const kN5Red[] = {
    "1 index 6 1 roll\n",
    "2 index 1 index 0.5 mul add 7 1 roll\n",
    "3 index 1 index 0.5 mul add 8 1 roll\n",
    "4 index 9 1 roll\n",
    "pop pop pop pop pop\n",
};
const char *const kN5Green[] = {
    "1 index 6 1 roll\n",
    "2 index 1 index 0.5 mul add 7 1 roll\n",
    "3 index 8 1 roll\n",
    "4 index 1 index 0.5 mul add 9 1 roll\n",
    "pop pop pop pop pop\n",
};
const char *const kN5Blue[] = {
    "1 index 6 1 roll\n",
    "2 index 7 1 roll\n",
    "3 index 1 index 0.5 mul add 8 1 roll\n",
    "4 index 1 index 0.5 mul add 9 1 roll\n",
    "pop pop pop pop pop\n",
};
const char *const kN6RedGreen[] = {
    "2 index 7 1 roll\n",
    "3 index 2 index 0.5 mul add 1 index 0.5 mul add 8 1 roll\n",
    "4 index 2 index 0.5 mul add 9 1 roll\n",
    "5 index 1 index 0.5 mul add 10 1 roll\n",
    "pop pop pop pop pop pop\n",
};
const char *const kN6RedBlue[] = {
    "2 index 7 1 roll\n",
    "3 index 2 index 0.5 mul add 8 1 roll\n",
    "4 index 2 index 0.5 mul add 1 index 0.5 mul add 9 1 roll\n",
    "5 index 1 index 0.5 mul add 10 1 roll\n",
    "pop pop pop pop pop pop\n",
};
const char *const kN6GreenBlue[] = {
    "2 index 7 1 roll\n",
    "3 index 2 index 0.5 mul add 8 1 roll\n",
    "4 index 1 index 0.5 mul add 9 1 roll\n",
    "5 index 2 index 0.5 mul add 1 index 0.5 mul add 10 1 roll\n",
    "pop pop pop pop pop pop\n",
};
const char *const kCMYKOGB[] = {
    "3 index 8 1 roll\n",
    "4 index 3 index 0.96 mul add 2 index 0.92 mul add 9 1 roll\n",
    "5 index 3 index 0.65 mul add 1 index 0.5 mul add 10 1 roll\n",
    "6 index 2 index 0.74 mul add 1 index 0.5 mul add 11 1 roll\n",
    "pop pop pop pop pop pop pop\n",
};

template <size_t N>
int lineCount(const char *const (&)[N])
{
    return (int)N;
}

void setColorSpace(PDFDocument *doc, PDFContent *content, int code, const char *selectFormat,
                   const char *colourFormat)
{
    if (!doc || !content)
        return;
    const char *name = pdf_colorSpaceName(doc, code);
    if (!name)
        return;
    pdf_contentPrintf(content, selectFormat, name);
    const char *initial = pdf_initialColor(doc, code);
    if (initial)
        pdf_contentPrintf(content, colourFormat, initial);
}

}  // namespace

PDFColorSpaceData *pdf_colorSpaceData(PDFObject *object)
{
    if (!object || object->kind != PDF_KIND_COLORSPACE || object->writeBody != pdf_writeColorSpace)
        return nullptr;
    return (PDFColorSpaceData *)object->payload;
}

static PDFColorSpaceData *colorSpaceByNumber(PDFDocument *doc, int code)
{
    if (code <= 0)
        return nullptr;
    return pdf_colorSpaceData(pdf_findObject(doc, code));
}

const char *pdf_colorSpaceName(PDFDocument *doc, int code)
{
    switch (code) {
    case PDF_CS_CMYK:
        return "DeviceCMYK";
    case PDF_CS_RGB:
        return "DeviceRGB";
    case PDF_CS_GRAY:
        return "DeviceGray";
    default:
        break;
    }
    PDFColorSpaceData *cs = colorSpaceByNumber(doc, code);
    return cs ? cs->name : nullptr;
}

const char *pdf_inlineColorSpaceName(PDFDocument *doc, int code)
{
    switch (code) {
    case PDF_CS_CMYK:
        return "CMYK";
    case PDF_CS_RGB:
        return "RGB";
    case PDF_CS_GRAY:
        return "G";
    default:
        break;
    }
    PDFColorSpaceData *cs = colorSpaceByNumber(doc, code);
    return cs ? cs->name : nullptr;
}

const char *pdf_initialColor(PDFDocument *doc, int code)
{
    for (int step = 0; step < kMaxIndirection; step++) {
        switch (code) {
        case PDF_CS_GRAY:
            return "0";
        case PDF_CS_RGB:
            return "0 0 0";
        case PDF_CS_CMYK:
            return "0 0 0 1";
        default:
            break;
        }
        PDFColorSpaceData *cs = colorSpaceByNumber(doc, code);
        if (!cs || cs->form == PDF_CS_FORM_DEVICEN)
            return nullptr;
        if (cs->form == PDF_CS_FORM_SEPARATION)
            return "1";
        code = cs->form;
    }
    return nullptr;
}

void pdf_setFillColorSpace(PDFDocument *doc, PDFContent *content, int code)
{
    setColorSpace(doc, content, code, "/%s cs ", "%s scn\n");
}

void pdf_setStrokeColorSpace(PDFDocument *doc, PDFContent *content, int code)
{
    setColorSpace(doc, content, code, "/%s CS ", "%s SCN\n");
}

void pdf_useColorSpace(PDFDocument *doc, PDFContent *content, int code)
{
    if (!doc || !content || code <= 0)
        return;
    PDFObject *resources = pdf_pageResources(doc, content);
    if (!resources || !colorSpaceByNumber(doc, code))
        return;
    pdf_resAddColorSpace(resources->number, doc, code);
}

int pdf_newColorSpace(PDFDocument *doc, int code)
{
    if (!doc)
        return 0;
    PDFColorSpaceData *cs = nullptr;
    PDFObject *o = newColorSpaceObject(doc, code, &cs);
    return o ? o->number : 0;
}

int pdf_newSampledFunction(PDFDocument *doc, int inputs, const float *domain, const int *size,
                           int outputs, const float *range, int bitsPerSample)
{
    if (!doc || inputs < 0 || outputs < 0)
        return 0;
    PDFFunctionData *f = (PDFFunctionData *)calloc(1, sizeof *f);
    if (!f)
        return 0;
    f->inputs = inputs;
    f->outputs = outputs;
    f->bitsPerSample = bitsPerSample;
    f->domain = copyReals(domain, 2 * inputs);
    f->range = copyReals(range, 2 * outputs);
    f->decode = copyReals(range, 2 * outputs);
    f->encode = copyReals(nullptr, 2 * inputs);
    f->size = (int *)calloc((size_t)(inputs > 0 ? inputs : 1), sizeof *f->size);
    PDFObject *o = (f->domain && f->range && f->decode && f->encode && f->size)
                       ? pdf_newObject(doc)
                       : nullptr;
    if (!o) {
        PDFObject tmp{};
        tmp.payload = f;
        freeFunctionData(&tmp);
        return 0;
    }
    for (int i = 0; i < inputs; i++) {
        f->size[i] = size ? size[i] : 0;
        f->encode[2 * i] = 0;
        f->encode[2 * i + 1] = (float)(f->size[i] - 1);
    }
    o->kind = PDF_KIND_SAMPLED_FUNCTION;
    o->payload = f;
    o->writeBody = pdf_writeSampledFunction;
    o->releasePayload = freeFunctionData;
    return o->number;
}

int pdf_sampledFunctionAppend(PDFDocument *doc, int number, const void *bytes, int count)
{
    if (!functionData(doc, number, PDF_KIND_SAMPLED_FUNCTION) || !bytes || count <= 0)
        return -1;
    return pdf_streamAppend(&pdf_findObject(doc, number)->stream, count, bytes);
}

int pdf_newCalculatorFunction(PDFDocument *doc, int inputs, const float *domain, int outputs,
                              const float *range)
{
    if (!doc || inputs < 0 || outputs < 0)
        return 0;
    PDFFunctionData *f = (PDFFunctionData *)calloc(1, sizeof *f);
    if (!f)
        return 0;
    f->inputs = inputs;
    f->outputs = outputs;
    f->domain = copyReals(domain, 2 * inputs);
    f->range = copyReals(range, 2 * outputs);
    PDFObject *o = (f->domain && f->range) ? pdf_newObject(doc) : nullptr;
    if (!o) {
        PDFObject tmp{};
        tmp.payload = f;
        freeFunctionData(&tmp);
        return 0;
    }
    o->kind = PDF_KIND_CALCULATOR_FUNCTION;
    o->payload = f;
    o->writeBody = pdf_writeCalculatorFunction;
    o->releasePayload = freeFunctionData;
    if (doc->majorVersion == 1 && doc->minorVersion < 3)
        doc->minorVersion = 3;
    return o->number;
}

int pdf_calculatorFunctionAppend(PDFDocument *doc, int number, const void *bytes, int count)
{
    if (!functionData(doc, number, PDF_KIND_CALCULATOR_FUNCTION) || !bytes || count <= 0)
        return -1;
    return pdf_streamAppend(&pdf_findObject(doc, number)->stream, count, bytes);
}

int pdf_newSeparation(PDFDocument *doc, const char *colorant, int alternate, const float values[4])
{
    if (!doc)
        return 0;
    PDFColorSpaceData *cs = nullptr;
    PDFObject *o = newColorSpaceObject(doc, PDF_CS_FORM_SEPARATION, &cs);
    if (!o)
        return 0;
    cs->colorant = strdup(colorant ? colorant : "");
    cs->alternate = alternate;

    const int outputs = componentCount(alternate);
    const float domain[2] = {0, 1};
    const int size[1] = {2};
    float range[8];
    for (int i = 0; i < 8; i++)
        range[i] = (float)(i & 1);
    int function = pdf_newSampledFunction(doc, 1, domain, size, outputs, range, 8);
    if (function && outputs > 0) {
        // Tint 0 is paper white, tint 1 the given full-strength colour. In
        // CMYK white is no ink (0); in RGB and grey it is full light (1).
        unsigned char samples[8] = {0};
        const unsigned char white = alternate == PDF_CS_CMYK ? 0 : 255;
        for (int i = 0; i < outputs; i++) {
            float v = values ? values[i] : 0.0f;
            samples[i] = white;
            samples[outputs + i] = (unsigned char)(int)(v * 255.0f + 0.5f);
        }
        pdf_sampledFunctionAppend(doc, function, samples, 2 * outputs);
    }
    cs->function = function;
    return o->number;
}

int pdf_newDeviceN(PDFDocument *doc, int count, const char *const *names, int alternate,
                   const char *program)
{
    if (!doc || count < 0)
        return 0;
    PDFColorSpaceData *cs = nullptr;
    PDFObject *o = newColorSpaceObject(doc, PDF_CS_FORM_DEVICEN, &cs);
    if (!o)
        return 0;
    cs->alternate = alternate;
    if (count > 0) {
        cs->names = (char **)calloc((size_t)count, sizeof *cs->names);
        if (cs->names) {
            cs->count = count;
            for (int i = 0; i < count; i++)
                cs->names[i] = strdup(names && names[i] ? names[i] : "");
        }
    }

    const int outputs = alternate == PDF_CS_CMYK ? 4 : alternate == PDF_CS_RGB ? 3 : 1;
    float *domain = (float *)calloc((size_t)(2 * count + 2), sizeof *domain);
    float range[8];
    for (int i = 0; i < 8; i++)
        range[i] = (float)(i & 1);
    int function = 0;
    if (domain) {
        for (int i = 0; i < count; i++)
            domain[2 * i + 1] = 1;
        function = pdf_newCalculatorFunction(doc, count, domain, outputs, range);
        free(domain);
    }
    if (function) {
        if (program) {
            pdf_calculatorFunctionAppend(doc, function, program, (int)strlen(program));
        } else {
            char text[64];
            PDFStreamBody *body = &pdf_findObject(doc, function)->stream;
            pdf_streamAppend(body, 3, " { ");
            if (alternate == PDF_CS_CMYK) {
                for (int i = 4; i < count; i++)
                    pdf_streamAppend(body, 4, " pop");
                for (int i = count; i < 4; i++)
                    pdf_streamAppend(body, 2, " 0");
            } else if (alternate == PDF_CS_RGB || alternate == PDF_CS_GRAY) {
                for (int i = 1; i < count; i++)
                    pdf_streamAppend(body, 4, " add");
                int n = snprintf(text, sizeof text,
                                 alternate == PDF_CS_RGB ? " %d div dup dup" : " %d div", count);
                pdf_streamAppend(body, n, text);
            }
            pdf_streamAppend(body, 4, " \n}\n");
        }
    }
    cs->function = function;
    return o->number;
}

int pdf_newDeviceNCMYKOG(PDFDocument *doc, const char *const *names)
{
    return fixedDeviceN(doc, 6, names, kCMYKOG, lineCount(kCMYKOG));
}

int pdf_newDeviceN5(PDFDocument *doc, int variant, const char *const *names)
{
    switch (variant) {
    case 1:
        return fixedDeviceN(doc, 5, names, kN5Red, lineCount(kN5Red));
    case 2:
        return fixedDeviceN(doc, 5, names, kN5Green, lineCount(kN5Green));
    case 4:
        return fixedDeviceN(doc, 5, names, kN5Blue, lineCount(kN5Blue));
    default:
        // No single extra ink: there is no mix to write, and a program for
        // it would hand the alternate the tints in the wrong places.
        return 0;
    }
}

int pdf_newDeviceN6(PDFDocument *doc, int variant, const char *const *names)
{
    switch (variant) {
    case 3:
        return fixedDeviceN(doc, 6, names, kN6RedGreen, lineCount(kN6RedGreen));
    case 5:
        return fixedDeviceN(doc, 6, names, kN6RedBlue, lineCount(kN6RedBlue));
    case 6:
        return fixedDeviceN(doc, 6, names, kN6GreenBlue, lineCount(kN6GreenBlue));
    default:
        // Not two of the three extra inks: refused as above.
        return 0;
    }
}

int pdf_newDeviceNCMYKOGB(PDFDocument *doc, const char *const *names)
{
    return fixedDeviceN(doc, 7, names, kCMYKOGB, lineCount(kCMYKOGB));
}

void pdf_writeColorSpace(PDFDocument *doc, PDFObject *object)
{
    PDFColorSpaceData *cs = pdf_colorSpaceData(object);
    if (!doc || !cs)
        return;
    if (cs->form == PDF_CS_FORM_SEPARATION || cs->form == PDF_CS_FORM_DEVICEN) {
        const char *alternate = pdf_colorSpaceName(doc, cs->alternate);
        if (!alternate)
            return;
        if (cs->form == PDF_CS_FORM_SEPARATION) {
            pdf_printf(doc, "[/Separation /");
            writeEscapedName(doc, cs->colorant);
            pdf_printf(doc, " /%s ", alternate);
        } else {
            pdf_printf(doc, "[/DeviceN [");
            for (int i = 0; i < cs->count; i++) {
                pdf_printf(doc, "/");
                writeEscapedName(doc, cs->names[i]);
                pdf_printf(doc, " ");
            }
            pdf_printf(doc, "] /%s ", alternate);
        }
        pdf_writeReference(doc, cs->function);
        pdf_printf(doc, "]\n");
        return;
    }
    const char *name = pdf_colorSpaceName(doc, cs->form);
    if (name)
        pdf_printf(doc, "[/%s]\n", name);
}

void pdf_writeSampledFunction(PDFDocument *doc, PDFObject *object)
{
    if (!doc || !object || object->kind != PDF_KIND_SAMPLED_FUNCTION || !object->payload)
        return;
    const PDFFunctionData *f = (const PDFFunctionData *)object->payload;
    pdf_printf(doc, "/Domain ");
    pdf_writeRealArray(doc, 2 * f->inputs, f->domain);
    pdf_printf(doc, "\n/Range ");
    pdf_writeRealArray(doc, 2 * f->outputs, f->range);
    pdf_printf(doc, "\n/Size [");
    for (int i = 0; i < f->inputs; i++)
        pdf_printf(doc, " %d", f->size[i]);
    pdf_printf(doc, " ]");
    pdf_printf(doc, "\n/Encode ");
    pdf_writeRealArray(doc, 2 * f->inputs, f->encode);
    pdf_printf(doc, "\n/Decode ");
    pdf_writeRealArray(doc, 2 * f->outputs, f->decode);
    pdf_printf(doc, "\n/BitsPerSample %d\n", f->bitsPerSample);
    pdf_writeStream(doc, &object->stream);
}

void pdf_writeCalculatorFunction(PDFDocument *doc, PDFObject *object)
{
    if (!doc || !object || object->kind != PDF_KIND_CALCULATOR_FUNCTION || !object->payload)
        return;
    const PDFFunctionData *f = (const PDFFunctionData *)object->payload;
    pdf_printf(doc, "/Domain ");
    pdf_writeRealArray(doc, 2 * f->inputs, f->domain);
    pdf_printf(doc, "\n");
    pdf_printf(doc, "/Range ");
    pdf_writeRealArray(doc, 2 * f->outputs, f->range);
    pdf_printf(doc, "\n");
    pdf_writeStream(doc, &object->stream);
}
