// The chart pages: the spectrophotometer, ILS, i1iO and FWA layouts and the
// chart PDF file.

#include "engine/chart/chartpages.h"

#include "engine/brain/clocale.h"

#include <locale.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "engine/api/cmm_colour.h"
#include "engine/api/cmm_tags.h"
#include "engine/calib/tonerreduction.h"
#include "engine/encodings/l10n.h"
#include "engine/pdf/pdfcolour.h"
#include "engine/pdf/pdffont.h"

namespace {

const char kBOM[] = "\xEF\xBB\xBF";

// The most channels an ICC colour space has, and so a device link's input.
const int kLinkChannels = 16;

// Filler counters of the ILS and FWA routines: they live as long as the
// process, so the first filler of a chart may be full or empty.
std::atomic<unsigned> gIlsFillers{0};
std::atomic<unsigned> gFwaFillers{0};

enum ColourKind { KIND_CMYK, KIND_RGB, KIND_EXTRA };

// What every layout routine sets up before its first page.
struct Frame {
    PDFDocument *doc;
    ChartLayout *layout;
    int jobSettings;   // PostScript object, 0 for none
    int extGState;
    int deviceN;       // 0 unless extra colorants
    int separation;
    int channels;
    ColourKind kind;
    int32_t limits[3];
    uint8_t richBlack[4];
    int width, height;
    PDFContent *page;
};

int32_t inkLimit(double percent) { return (int32_t)(percent * 2.55 + 0.5); }

uint8_t toByte(double x) {
    if (!(x > 0.0)) return 0;  // NaN included
    if (x >= 255.0) return 255;
    return (uint8_t)x;
}

// The byte every layout paints for a percentage: the integer nearest to
// percent x 255 / 100, computed in double precision, an exact half going
// down. The target files list RGB patches by the same rule (50 % is 127,
// 70 % is 178), so the printer is given the values the profile is later
// built from.
uint8_t percentByte(double percent) {
    const double x = percent * 255.0 / 100.0;
    if (!(x > 0.0)) return 0;  // NaN included
    if (x >= 255.0) return 255;
    const double down = floor(x);
    return (uint8_t)(x - down > 0.5 ? down + 1.0 : down);
}

void limitInk(const Frame &f, uint8_t cmyk[4]) {
    Patch_tonerReduction(NULL, f.limits, 1, 1, &cmyk[0], &cmyk[1], &cmyk[2], &cmyk[3], 0, 0);
}

// Common set-up; false when a needed object cannot be created.
bool setUp(Frame &f, PDFDocument *doc, ChartLayout *layout, int jobSettings) {
    memset(&f, 0, sizeof f);
    f.doc = doc;
    f.layout = layout;
    f.jobSettings = jobSettings;
    f.width = layout->pageWidth;
    f.height = layout->pageHeight;
    f.extGState = pdf_newExtGState(doc, 1, 0.02f);
    if (!f.extGState) return false;
    // A first lookup settles the colour model: the RGB set turns the
    // record into an RGB chart, which must not be painted as CMYK.
    float probe[CHART_MAX_CHANNELS + 1];
    int probeId = 0;
    const char *probeName = NULL;
    chart_lookupPatch(0, layout, probe, &probeId, &probeName);
    f.channels = chart_getChannelCount(layout);
    if (f.channels < 3 || f.channels > CHART_MAX_CHANNELS) return false;
    uint32_t model = layout->colorModel;
    f.kind = model == 1 ? KIND_RGB : (model >= 2 && model <= 8) ? KIND_EXTRA : KIND_CMYK;
    if (f.kind == KIND_EXTRA) {
        const char *const *names = layout->colorantNames;
        switch (model) {
        case 2: f.deviceN = pdf_newDeviceN5(doc, 1, names); break;
        case 3: f.deviceN = pdf_newDeviceN5(doc, 2, names); break;
        case 4: f.deviceN = pdf_newDeviceN5(doc, 4, names); break;
        case 5: f.deviceN = pdf_newDeviceNCMYKOG(doc, names); break;
        case 6: f.deviceN = pdf_newDeviceN6(doc, 5, names); break;
        case 7: f.deviceN = pdf_newDeviceN6(doc, 6, names); break;
        case 8: f.deviceN = pdf_newDeviceNCMYKOGB(doc, names); break;
        default: f.deviceN = pdf_newDeviceN(doc, f.channels, names, PDF_CS_CMYK, NULL); break;
        }
        if (!f.deviceN) return false;
    }
    static const float kRedAlternate[4] = {0.0f, 0.9f, 0.86f, 0.0f};
    f.separation = pdf_newSeparation(doc, "PANTONE Red 032 C", PDF_CS_CMYK, kRedAlternate);
    if (!f.separation) return false;
    f.limits[0] = inkLimit(layout->totalInkLimit);
    f.limits[1] = inkLimit(layout->threeInkLimit);
    f.limits[2] = inkLimit(layout->twoInkLimit);
    uint8_t rich[4] = {102, 102, 102, 255};
    limitInk(f, rich);
    memcpy(f.richBlack, rich, 4);
    return true;
}

bool beginPage(Frame &f) {
    f.page = pdf_beginPage(f.doc, f.width, f.height);
    if (!f.page) return false;
    if (f.layout->jobSettings != -1 && f.jobSettings) pdf_drawPostScript(f.doc, f.page, f.jobSettings);
    if (f.kind == KIND_EXTRA) pdf_useColorSpace(f.doc, f.page, f.deviceN);
    pdf_save(f.page);
    if (!f.layout->keepUpright)
        pdf_concat(f.page, -1, 0, 0, -1, (float)f.width, (float)f.height);
    return true;
}

void endPage(Frame &f) {
    if (!f.page) return;
    pdf_restore(f.page);
    pdf_endPage(f.doc, f.page);
    pdf_freeContent(&f.page);
}

// Device bytes of chart position n. Padding routines pass their filler
// counter; the others pass NULL and get false for a missing patch.
bool patchBytes(Frame &f, int n, bool throughLink, std::atomic<unsigned> *filler,
                uint8_t bytes[CHART_MAX_CHANNELS]) {
    float values[CHART_MAX_CHANNELS + 1] = {0};
    int id = 0;
    const char *name = NULL;
    if (chart_lookupPatch(n, f.layout, values, &id, &name) != 0) {
        if (!filler) return false;
        unsigned count = filler->fetch_add(1);
        float v = (count % 2 == 0) ? 100.0f : 0.0f;
        for (int i = 0; i < CHART_MAX_CHANNELS; i++) values[i] = v;
    }
    if (f.kind == KIND_RGB) values[3] = 0.0f;
    bool linked = false;
    if (throughLink && f.layout->deviceLink) {
        // Room for every channel a colour space can have: the link reads
        // as many inputs as its own colour space holds (chart_createPDF
        // refuses links with more inputs than a chart has channels).
        float unit[kLinkChannels] = {0}, out[kLinkChannels] = {0};
        for (int i = 0; i < CHART_MAX_CHANNELS; i++) unit[i] = (float)(values[i] / 100.0);
        if (CMM_ApplyDeviceLink(f.layout->deviceLink, unit, out) == 0) {
            for (int i = 0; i < CHART_MAX_CHANNELS; i++) bytes[i] = toByte(out[i] * 255.0 + 0.5);
            linked = true;
        }
    }
    if (!linked)
        for (int i = 0; i < CHART_MAX_CHANNELS; i++) bytes[i] = percentByte(values[i]);
    if (f.kind == KIND_CMYK) limitInk(f, bytes);
    return true;
}

float matrixOf(float m[6], float w, float h, float x, float y) {
    m[0] = w; m[1] = 0; m[2] = 0; m[3] = h; m[4] = x; m[5] = y;
    return 0;
}

// Paints a rectangle in the chart's colour space with the chart's channels.
void paintPatch(Frame &f, float x, float y, float w, float h, const uint8_t *bytes) {
    PDFContent *c = f.page;
    int count = f.kind == KIND_RGB ? 3 : f.kind == KIND_EXTRA ? f.channels : 4;
    int space = f.kind == KIND_RGB ? PDF_CS_RGB : f.kind == KIND_EXTRA ? f.deviceN : PDF_CS_CMYK;
    if (f.layout->vectorPatches) {
        float v[CHART_MAX_CHANNELS];
        for (int i = 0; i < count; i++) v[i] = bytes[i] / 255.0f;
        if (f.kind == KIND_RGB) {
            pdf_setFillRGB(c, v[0], v[1], v[2]);
        } else if (f.kind == KIND_EXTRA) {
            pdf_setFillColorSpace(f.doc, c, f.deviceN);
            pdf_setFillColor(c, count, v);
        } else {
            pdf_setFillCMYK(c, v[0], v[1], v[2], v[3]);
        }
        pdf_fillRect(c, x, y, w, h);
    } else {
        float m[6];
        matrixOf(m, w, h, x, y);
        pdf_inlineImage(f.doc, c, 1, 1, 8, space, bytes, count, m);
    }
}

// Paints a mark in the process space: DeviceRGB for RGB charts, else
// DeviceCMYK. alwaysVector: a filled rectangle whatever the drawing mode.
void paintMark(Frame &f, float x, float y, float w, float h, const uint8_t cmyk[4], bool alwaysVector = false) {
    PDFContent *c = f.page;
    uint8_t rgb[3];
    for (int i = 0; i < 3; i++) {
        int v = 255 - (int)cmyk[i] - (int)cmyk[3];
        rgb[i] = (uint8_t)(v < 0 ? 0 : v);
    }
    bool isRGB = f.kind == KIND_RGB;
    if (f.layout->vectorPatches || alwaysVector) {
        if (isRGB)
            pdf_setFillRGB(c, rgb[0] / 255.0f, rgb[1] / 255.0f, rgb[2] / 255.0f);
        else
            pdf_setFillCMYK(c, cmyk[0] / 255.0f, cmyk[1] / 255.0f, cmyk[2] / 255.0f, cmyk[3] / 255.0f);
        pdf_fillRect(c, x, y, w, h);
    } else {
        float m[6];
        matrixOf(m, w, h, x, y);
        if (isRGB)
            pdf_inlineImage(f.doc, c, 1, 1, 8, PDF_CS_RGB, rgb, 3, m);
        else
            pdf_inlineImage(f.doc, c, 1, 1, 8, PDF_CS_CMYK, cmyk, 4, m);
    }
}

const uint8_t kBlack[4] = {0, 0, 0, 255};
const uint8_t kPaper[4] = {0, 0, 0, 0};
const uint8_t kMagenta[4] = {0, 255, 0, 0};

void useRichBlack(Frame &f) {
    const uint8_t *r = f.richBlack;
    pdf_setFillCMYK(f.page, r[0] / 255.0f, r[1] / 255.0f, r[2] / 255.0f, r[3] / 255.0f);
    pdf_setStrokeCMYK(f.page, r[0] / 255.0f, r[1] / 255.0f, r[2] / 255.0f, r[3] / 255.0f);
}

void useGuideGrey(Frame &f) {
    pdf_setStrokeCMYK(f.page, 0, 0, 0, 0.2f);
    pdf_setFillCMYK(f.page, 0, 0, 0, 0.2f);
}

// A mark text (10 points, Cp1252) at (x, y) under the given rotation.
void markText(Frame &f, float a, float b, float cc, float d, float x, float y, const char *text) {
    PDFContent *c = f.page;
    PDFFontRequest request = {0, 0, 10.0f};
    char utf8[64];
    snprintf(utf8, sizeof utf8, "%s%s", kBOM, text);
    pdf_save(c);
    pdf_concat(c, a, b, cc, d, x, y);
    pdf_beginText(c);
    if (pdf_useFont(f.doc, c, &request, "Cp1252")) {
        pdf_setTextPos(c, 0, 0);
        pdf_drawText(c, &request, "Cp1252", utf8);
    }
    pdf_endText(c);
    pdf_restore(c);
}

// Shows caller text, which may come with or without the byte-order mark
// that the text conversion expects.
void drawCallerText(PDFContent *c, const PDFFontRequest *font, const char *encoding, const char *text) {
    if (strncmp(text, kBOM, 3) == 0) {
        pdf_drawText(c, font, encoding, text);
        return;
    }
    size_t length = strlen(text);
    char *marked = (char *)malloc(length + 4);
    if (!marked) return;
    memcpy(marked, kBOM, 3);
    memcpy(marked + 3, text, length + 1);
    pdf_drawText(c, font, encoding, marked);
    free(marked);
}

void halfTurnText(Frame &f, float x, float y, const char *text) { markText(f, -1, 0, 0, -1, x, y, text); }
void upwardText(Frame &f, float x, float y, const char *text) { markText(f, 0, 1, -1, 0, x, y, text); }

bool addedPagesBlock(const ChartLayout *layout, int *pages) {
    if (layout->patchSet < 11 || layout->patchSet > 16) return false;
    if (layout->labelCount <= CHART_ADDED_PAGES_LABEL || !layout->labels) return false;
    const void *value = layout->labels[CHART_ADDED_PAGES_LABEL].value;
    if (!value) return false;
    int32_t words[4];
    memcpy(words, value, sizeof words);
    *pages = words[1];
    return true;
}

// The identification block of a chart page, in the coordinates of the cell
// centre. spectro: the spectrophotometer's offsets, else the i1iO's.
void identificationBlock(Frame &f, bool spectro, float x0, float y0, int chartPage, int chartPages) {
    const ChartLayout *layout = f.layout;
    if (!layout->labels) return;
    const char *locale = layout->locale[0] ? layout->locale : "en_US";
    int added = 0;
    bool hasBlock = addedPagesBlock(layout, &added);
    for (int i = 0; i < layout->labelCount; i++) {
        PDFFontRequest capFont, valueFont, plainFont;
        char *capEnc = NULL, *valueEnc = NULL, *plainEnc = NULL;
        bool ok = pdf_fontForLanguage(locale, PDF_LANGSTYLE_BOLD, &capFont, &capEnc) == 0 &&
                  pdf_fontForLanguage(locale, 0, &valueFont, &valueEnc) == 0 &&
                  pdf_fontForLanguage("en_US", 0, &plainFont, &plainEnc) == 0;
        if (ok && capEnc && valueEnc && plainEnc) {
            capFont.size = valueFont.size = plainFont.size = 6.0f;
            int column = i / 3;
            float a;
            if (i >= 12)
                a = spectro ? 513.0f : 523.8f;
            else
                a = chart_inchToPoints(column * 1.5f + (column >= 2 ? 0.4f : 0.0f)) - (spectro ? 10.8f : 0.0f);
            float b = ((spectro ? 6.65f : 6.95f) - 0.1f * (i % 3)) * 72.0f;
            PDFContent *c = f.page;
            pdf_save(c);
            pdf_concat(c, 0, 1, -1, 0, x0, y0);
            pdf_concat(c, 1, 0, 0, 1, a, b);
            pdf_setFillCMYK(c, 0, 0, 0, 1);
            pdf_beginText(c);
            pdf_setTextPos(c, 0, 0);
            const ChartLabel &label = layout->labels[i];
            if (label.caption && pdf_useFont(f.doc, c, &capFont, capEnc))
                drawCallerText(c, &capFont, capEnc, label.caption);
            if (i == 2) {
                char counter[64];
                snprintf(counter, sizeof counter, "%s %d/%d", kBOM, chartPage + 1, chartPages);
                if (pdf_useFont(f.doc, c, &plainFont, plainEnc)) pdf_drawText(c, &plainFont, plainEnc, counter);
            } else if (label.value && !(hasBlock && i == CHART_ADDED_PAGES_LABEL)) {
                // The added-pages block is binary data, never text.
                const char *text = (const char *)label.value;
                bool plain = chart_isPlainAscii(text);
                PDFFontRequest *font = plain ? &plainFont : &valueFont;
                const char *enc = plain ? plainEnc : valueEnc;
                if (pdf_useFont(f.doc, c, font, enc)) drawCallerText(c, font, enc, text);
            }
            pdf_endText(c);
            pdf_restore(c);
        }
        free(capEnc);
        free(valueEnc);
        free(plainEnc);
    }
}

// Cells of a sheet: how many chart pages a PDF page carries and where.
struct Cells {
    bool turned;
    int across, down;
    float cellWidth, cellHeight;
};

Cells cellsOf(int width, int height) {
    Cells k;
    int across = width / 595, down = height / 792;
    int across2 = height / 595, down2 = width / 792;
    k.turned = across * down < across2 * down2;
    int sheetWidth = width, sheetHeight = height;
    if (k.turned) {
        across = across2;
        down = down2;
        sheetWidth = height;
        sheetHeight = width;
    }
    if (across < 1) across = 1;
    if (down < 1) down = 1;
    k.across = across;
    k.down = down;
    k.cellWidth = (float)(sheetWidth / across);
    k.cellHeight = (float)(sheetHeight / down);
    return k;
}

// Draws the chart pages of the spectrophotometer and i1iO layouts, cell by
// cell; drawPage draws one chart page around the origin (the cell centre).
template <typename DrawPage>
void drawInCells(Frame &f, int chartPages, DrawPage drawPage) {
    Cells cells = cellsOf(f.width, f.height);
    int perSheet = cells.across * cells.down;
    int k = 0;  // chart page within the sheet
    for (int p = 0; p < chartPages; p++) {
        if (!f.page) {
            if (!beginPage(f)) continue;
            if (cells.turned) pdf_concat(f.page, 0, 1, -1, 0, (float)f.width, 0);
            k = 0;
        }
        int column = cells.across - 1 - (k % cells.across);
        int row = k / cells.across;
        pdf_save(f.page);
        pdf_concat(f.page, 1, 0, 0, 1, column * cells.cellWidth + cells.cellWidth / 2,
                   row * cells.cellHeight + cells.cellHeight / 2);
        drawPage(p);
        pdf_restore(f.page);
        k++;
        if (k >= perSheet || p == chartPages - 1) endPage(f);
    }
}

// A closed strip outline with half-circle ends: the straight sides at
// x - r and x + r from bottom to top.
void capsule(PDFContent *c, float cx, float r, float bottom, float top, float reach) {
    pdf_moveTo(c, cx - r, -314.107f);
    pdf_lineTo(c, cx - r, bottom);
    pdf_curveTo(c, cx - r, bottom - reach, cx + r, bottom - reach, cx + r, bottom);
    pdf_lineTo(c, cx + r, top);
    pdf_curveTo(c, cx + r, top + reach, cx - r, top + reach, cx - r, top);
    pdf_closeStroke(c);
}

void arrow(PDFContent *c, bool start) {
    const float x = 247.064f;
    if (start) {
        pdf_moveTo(c, x, -350.107f);
        pdf_lineTo(c, x, -278.107f);
        pdf_closeStroke(c);
        pdf_moveTo(c, x, -278.107f);
        pdf_lineTo(c, 250.664f, -278.107f);
        pdf_lineTo(c, x, -270.907f);
        pdf_lineTo(c, 243.464f, -278.107f);
        pdf_closeFillStroke(c);
        pdf_moveTo(c, 243.392f, -346.507f);
        pdf_lineTo(c, 250.592f, -346.507f);
        pdf_stroke(c);
        pdf_moveTo(c, 235.814f, -242.107f);
        pdf_lineTo(c, 235.814f, -350.107f);
        pdf_curveTo(c, 235.814f, -364.507f, 258.314f, -364.507f, 258.314f, -350.107f);
        pdf_lineTo(c, 258.314f, -242.107f);
        pdf_stroke(c);
    } else {
        pdf_moveTo(c, x, 364.133f);
        pdf_lineTo(c, x, 292.133f);
        pdf_closeStroke(c);
        pdf_moveTo(c, x, 292.133f);
        pdf_lineTo(c, 250.664f, 292.133f);
        pdf_lineTo(c, x, 284.933f);
        pdf_lineTo(c, 243.464f, 292.133f);
        pdf_closeFillStroke(c);
        pdf_moveTo(c, 243.392f, 360.533f);
        pdf_lineTo(c, 250.592f, 360.533f);
        pdf_stroke(c);
        pdf_moveTo(c, 235.814f, 256.133f);
        pdf_lineTo(c, 235.814f, 364.133f);
        pdf_curveTo(c, 235.814f, 378.533f, 258.314f, 378.533f, 258.314f, 364.133f);
        pdf_lineTo(c, 258.314f, 256.133f);
        pdf_stroke(c);
    }
}

// Rows (strips or columns) on a chart page, and patches in a row, with a
// guard against counts that carry an error.
int rowsOn(const ChartLayout *layout, int page) {
    int rows = chart_getRowCount(layout, page);
    return rows < 0 ? 0 : rows;
}

int patchesIn(const ChartLayout *layout, int page, int row) {
    int n = chart_getRowPatchCount(layout, page, row);
    return n < 0 ? 0 : n;
}

}  // namespace

int chart_isPlainAscii(const char *text) {
    if (!text) return 0;
    const unsigned char *p = (const unsigned char *)text;
    if (p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) p += 3;
    for (; *p; p++)
        if (*p >= 0x80) return 0;
    return 1;
}

int chart_ilsRowLength(const ChartLayout *layout) {
    if (layout->pageWidth > 1190 || layout->pageHeight > 1190) return 21;
    switch (layout->layoutCode) {
    case 2: return 6;
    case 3: return 11;
    case 4:
        if (layout->pageWidth < layout->pageHeight) return 12;
        return layout->patchSet == 8 ? 7 : 8;
    default: return -1;
    }
}

void chart_layoutSpectrometer(PDFDocument *doc, ChartLayout *layout, int jobSettings) {
    Frame f;
    if (!setUp(f, doc, layout, jobSettings)) return;
    const int total = chart_getPatchCount(layout);
    const int pages = chart_getPageCount(layout);
    if (total <= 0 || pages <= 0) return;
    const int perRow = chart_getPatchesPerRow(layout);
    const int perPage = perRow * chart_getRowsPerPage(layout);
    const int counterPages = (total + 233) / 234;
    const float stripWidth = 34.016f, patchHeight = 28.346f, mm = 2.835f;
    drawInCells(f, pages, [&](int p) {
        PDFContent *c = f.page;
        int rows = rowsOn(layout, p);
        for (int s = 0; s < rows; s++) {
            int count = patchesIn(layout, p, s);
            float left = 169.087f - stripWidth * s;
            float cx = left + stripWidth / 2;
            useGuideGrey(f);
            capsule(c, cx, 11.25f, -350.107f, 364.133f, 14.4f);
            if (s == 0) {
                arrow(c, true);
                arrow(c, false);
            }
            for (int j = 0; j < count; j++) {
                int n = p * perPage + s * perRow + j;
                uint8_t bytes[CHART_MAX_CHANNELS];
                if (!patchBytes(f, n, true, NULL, bytes)) continue;
                float bottom = -314.107f + 34.016f * j;
                paintPatch(f, left, bottom, stripWidth, patchHeight, bytes);
                paintMark(f, left, bottom + 28.346f, stripWidth, mm, kBlack);
                paintMark(f, left, bottom + 31.181f, stripWidth, mm, kPaper);
            }
            paintMark(f, left, -314.107f, stripWidth, mm, kBlack);
            useRichBlack(f);
            char letter[32];
            float w;
            if (total == 234) {
                snprintf(letter, sizeof letter, "%c", 'A' + s);
                w = 9;
            } else {
                snprintf(letter, sizeof letter, "%d-%c", p + 1, 'A' + s);
                w = 19;
            }
            halfTurnText(f, cx + w / 2, -368.107f, letter);
            if (s == 0) {
                for (int j = 0; j < count; j++) {
                    char number[16];
                    snprintf(number, sizeof number, "%2d", j + 1);
                    halfTurnText(f, 227.610f, -314.107f + 34.016f * j + 19.173f, number);
                }
            }
        }
        identificationBlock(f, true, 203.102f, -314.107f, p, counterPages);
    });
    endPage(f);
}

void chart_layoutIO(PDFDocument *doc, ChartLayout *layout, int jobSettings) {
    Frame f;
    if (!setUp(f, doc, layout, jobSettings)) return;
    const int total = chart_getPatchCount(layout);
    const int pages = chart_getPageCount(layout);
    if (total <= 0 || pages <= 0) return;
    const bool eight = layout->layoutCode == 8;
    const int perRow = chart_getPatchesPerRow(layout);
    const int perPage = perRow * chart_getRowsPerPage(layout);
    const int counterPages = (total + 524) / 525;
    const float side = 22.677f, bar = 1.890f, barLong = 24.567f, barTall = 26.457f;
    drawInCells(f, pages, [&](int p) {
        int rows = rowsOn(layout, p);
        if (rows <= 0) return;
        auto leftOf = [&](int column) {
            return eight ? -215.967f + side * column : 226.233f - side * column;
        };
        for (int col = 0; col < rows; col++) {
            int count = patchesIn(layout, p, col);
            float left = leftOf(col);
            for (int j = 0; j < count; j++) {
                int n = p * perPage + col * perRow + j;
                uint8_t bytes[CHART_MAX_CHANNELS];
                if (!patchBytes(f, n, true, NULL, bytes)) continue;
                float bottom = -340.696f + 28.346f * j;
                paintPatch(f, left, bottom, side, side, bytes);
                if (j < perRow - 1 && j < count - 1) paintMark(f, left, bottom + 24.567f, side, bar, kBlack);
            }
        }
        float last = leftOf(rows - 1);
        if (!eight) {
            paintMark(f, 226.233f, -344.476f, barLong, bar, kBlack);
            paintMark(f, 250.800f, -344.476f, bar, barTall, kBlack);
            paintMark(f, 226.233f, 364.186f, barLong, bar, kBlack);
            paintMark(f, 250.800f, 339.619f, bar, barTall, kBlack);
            paintMark(f, last - bar, -344.476f, barLong, bar, kBlack);
            paintMark(f, last - 2 * bar, -344.476f, bar, barTall, kBlack);
            useRichBlack(f);
            upwardText(f, 251.568f, -354.331f, "B");
            upwardText(f, 252.158f, 367.957f, "C");
            upwardText(f, last - 2 * bar + 0.768f, -354.331f, "A");
        } else {
            paintMark(f, -217.857f, -344.476f, barLong, bar, kBlack);
            paintMark(f, -219.747f, -344.476f, bar, barTall, kBlack);
            paintMark(f, last, 364.186f, barLong, bar, kBlack);
            paintMark(f, last + barLong, 339.619f, bar, barTall, kBlack);
            paintMark(f, last, -344.476f, barLong, bar, kBlack);
            paintMark(f, last + barLong, -344.476f, bar, barTall, kBlack);
        }
        identificationBlock(f, false, 248.910f, -340.696f, p, counterPages);
    });
    endPage(f);
}

namespace {

// The strip label of ILS page p, patch k (from 0).
void ilsLabel(int p, int k, char *out, size_t size) {
    if (p >= 26)
        snprintf(out, size, "%c%c-%2d", 'A' + (p / 26) - 1, 'A' + (p % 26), k + 1);
    else
        snprintf(out, size, "%c-%2d", 'A' + (p % 26), k + 1);
}

// The three ILS variants differ only in geometry.
struct IlsGeometry {
    float patchX, firstY, patchW, patchH, pitch;
    bool leader;      // black leader and trailer, side bars, solid blocks
    bool marks;       // blue-black patch marks
    float markDX;     // mark x relative to the patch's left edge
    float labelX;     // absolute (leader) or relative to the patch's left edge
};

void drawILS(PDFDocument *doc, ChartLayout *layout, int jobSettings, const IlsGeometry &g) {
    Frame f;
    if (!setUp(f, doc, layout, jobSettings)) return;
    const int length = chart_ilsRowLength(layout);
    int total = chart_getPatchCount(layout);
    if (length <= 0 || total <= 0) return;
    total = (total + length - 1) / length * length;
    const int pages = total / length;
    const float mm = 72.0f / 25.4f;
    for (int p = 0; p < pages; p++) {
        if (!beginPage(f)) continue;
        PDFContent *c = f.page;
        // The mark, in the separation, before the patches.
        pdf_save(c);
        if (g.leader)
            pdf_concat(c, 0, 1, -1, 0, (float)(f.width - 612), (float)(f.height - 162));
        else
            pdf_concat(c, -0.5f, 0, 0, -0.5f, 43.2f, g.firstY + g.pitch * (length - 1) + 16.2f * mm);
        pdf_drawScaledMark(doc, c, f.separation, f.extGState);
        pdf_restore(c);
        if (g.leader) {
            paintMark(f, g.patchX, 22 * mm, g.patchW, 8 * mm, kBlack);
            paintMark(f, g.patchX, g.firstY + g.pitch * length, g.patchW, 8 * mm, kBlack);
            paintMark(f, 16 * mm, 22 * mm, 30 * mm, 3 * mm, kBlack);
            paintMark(f, 16 * mm, 382 * mm, 30 * mm, 3 * mm, kBlack);
            static const float kBlockY[4] = {22, 117, 212, 307};
            for (int ink = 0; ink < 4; ink++) {
                uint8_t cmyk[4] = {0, 0, 0, 0};
                cmyk[ink] = 255;
                uint8_t bytes[CHART_MAX_CHANNELS] = {0};
                if (f.kind == KIND_RGB) {
                    for (int i = 0; i < 3; i++) bytes[i] = (uint8_t)(ink == 3 || ink == i ? 0 : 255);
                } else {
                    memcpy(bytes, cmyk, 4);
                }
                paintPatch(f, 69 * mm, kBlockY[ink] * mm, 63 * mm, 90 * mm, bytes);
                paintPatch(f, 204 * mm, kBlockY[ink] * mm, 63 * mm, 90 * mm, bytes);
            }
        }
        for (int k = 0; k < length; k++) {
            uint8_t bytes[CHART_MAX_CHANNELS];
            patchBytes(f, p * length + k, false, &gIlsFillers, bytes);
            float bottom = g.firstY + g.pitch * k;
            paintPatch(f, g.patchX, bottom, g.patchW, g.patchH, bytes);
            if (g.marks) {
                static const uint8_t kBlueBlack[4] = {255, 255, 0, 255};
                paintMark(f, g.patchX + g.markDX, bottom + 7.5f * mm, 51 * mm, 8.5f * mm, kBlueBlack, true);
            }
        }
        useRichBlack(f);
        for (int k = 0; k < length; k++) {
            char label[16];
            ilsLabel(p, k, label, sizeof label);
            float bottom = g.firstY + g.pitch * k;
            float x = g.leader ? g.labelX : g.patchX + g.labelX;
            halfTurnText(f, x, bottom + 27.678f, label);
        }
        endPage(f);
    }
}

}  // namespace

void chart_layoutILS2(PDFDocument *doc, ChartLayout *layout, int jobSettings) {
    const float mm = 72.0f / 25.4f;
    IlsGeometry g = {145 * mm, 30 * mm, 45 * mm, 16 * mm, 16 * mm, true, false, 0, 183.095f};
    drawILS(doc, layout, jobSettings, g);
}

void chart_layoutILS3(PDFDocument *doc, ChartLayout *layout, int jobSettings) {
    const float mm = 72.0f / 25.4f;
    IlsGeometry g = {45 * mm, 11.5f * mm, 51 * mm, 16 * mm, 17.5f * mm, false, true, 58 * mm, -49.346f};
    drawILS(doc, layout, jobSettings, g);
}

void chart_layoutILS4(PDFDocument *doc, ChartLayout *layout, int jobSettings) {
    const float mm = 72.0f / 25.4f;
    IlsGeometry g = {layout->pageWidth / 2.0f - 151.569f, 54.3f * mm, 51 * mm, 16 * mm, 17.5f * mm, false, true,
                     151.541f, -49.346f};
    drawILS(doc, layout, jobSettings, g);
}

void chart_layoutILS(PDFDocument *doc, ChartLayout *layout, int jobSettings) {
    switch (layout->layoutCode) {
    case 2: chart_layoutILS2(doc, layout, jobSettings); break;
    case 3: chart_layoutILS3(doc, layout, jobSettings); break;
    case 4: chart_layoutILS4(doc, layout, jobSettings); break;
    default: break;
    }
}

namespace {

// 1-based pages of the FWA layout that carry the measuring grid.
bool fwaGridPage(const ChartLayout *layout, int page) {
    int added = 0;
    bool block = addedPagesBlock(layout, &added);
    switch (layout->patchSet) {
    case 11: return page == 11 || (block && page >= 11 && page <= added + 8);
    case 14: return (page >= 11 && page <= 14) || (block && page >= 11 && page <= added + 8);
    case 15: return page == 10 || (block && page == added + 9);
    default: return false;
    }
}

}  // namespace

void chart_layoutFWA(PDFDocument *doc, ChartLayout *layout, int jobSettings) {
    if (layout->layoutCode != 7) return;
    Frame f;
    if (!setUp(f, doc, layout, jobSettings)) return;
    const int perRow = 12, rowsPerPage = 8, perPage = perRow * rowsPerPage;
    int total = chart_getPatchCount(layout);
    if (total <= 0) return;
    total = (total + perRow - 1) / perRow * perRow;
    const int pages = (total + perPage - 1) / perPage;
    const float mm = 72.0f / 25.4f;
    const float y0 = (f.height - 680.315f) / 2;
    int gridPage = 0;
    for (int p = 0; p < pages; p++) {
        if (!beginPage(f)) continue;
        PDFContent *c = f.page;
        int rows = (total - p * perPage) / perRow;
        if (rows > rowsPerPage) rows = rowsPerPage;
        for (int col = 0; col < rows; col++) {
            for (int j = 0; j < perRow; j++) {
                uint8_t bytes[CHART_MAX_CHANNELS];
                patchBytes(f, p * perPage + col * perRow + j, false, &gFwaFillers, bytes);
                paintPatch(f, (30 + 20 * col) * mm, y0 + 20 * j * mm, 20 * mm, 20 * mm, bytes);
            }
        }
        paintMark(f, 10 * mm, y0, 20 * mm, 240 * mm, kBlack);
        paintMark(f, 30 * mm, y0 - 4 * mm, 4 * mm, 4 * mm, kMagenta);
        paintMark(f, 30 * mm, y0 + 240 * mm, 4 * mm, 4 * mm, kMagenta);
        paintMark(f, 186 * mm, y0 - 4 * mm, 4 * mm, 4 * mm, kBlack);
        paintMark(f, 186 * mm, y0 + 240 * mm, 4 * mm, 4 * mm, kBlack);
        if (fwaGridPage(layout, p + 1)) {
            gridPage++;
            for (int j = 0; j <= 12; j++) paintMark(f, 30 * mm, y0 + 20 * j * mm, 160 * mm, 1 * mm, kBlack);
            for (int j = 0; j < 12; j++) {
                float band = y0 + (20 * j + 1) * mm;
                paintMark(f, 30 * mm, band, 160 * mm, 1 * mm, kPaper);
                for (int col = 0; col < rowsPerPage; col++)
                    paintMark(f, (49 + 20 * col) * mm, band, 1 * mm, 1 * mm, kBlack);
            }
            pdf_setFillCMYK(c, 0, 0, 0, 1);
            pdf_setStrokeCMYK(c, 0, 0, 0, 1);
            for (int k = 0; k < rowsPerPage; k++) {
                char label[32];
                snprintf(label, sizeof label, "%d-%c", gridPage, 'A' + k);
                halfTurnText(f, (183.53f - 20 * k) * mm, y0 - 12.47f * mm, label);
            }
        }
        endPage(f);
    }
}

namespace {

const char *jobSettingsText(int variant) {
    static const char kMatchCopy[] =
        "{\n"
        "  %%TORVIN: UseCreateProfileSettings 1\n"
        "  userdict /KVTColordict known {\n"
        "    [\n"
        "      [(MATCHCOPY) /SetCMYKSimulation]\n"
        "      [(.MatchCopy) /SetCMYKSimulation]\n"
        "      [/DisableBlackOverprint]\n"
        "      [/DisablePureBlack]\n"
        "    ]\n"
        "    gsave\n"
        "    {dup KVTColordict exch dup length 1 sub get known {aload pop KVTColordict exch get exec}{pop} ifelse} forall\n"
        "    grestore\n"
        "  } if\n"
        "} bind exec\n";
    static const char kNone[] =
        "{\n"
        "  %%TORVIN: UseCreateProfileSettings 1\n"
        "  userdict /KVTColordict known {\n"
        "    [\n"
        "      [(.None) /SetCMYKSimulation]\n"
        "      [/DisableBlackOverprint]\n"
        "      [/DisablePureBlack]\n"
        "    ]\n"
        "    gsave\n"
        "    {dup KVTColordict exch dup length 1 sub get known {aload pop KVTColordict exch get exec}{pop} ifelse} forall\n"
        "    grestore\n"
        "  } if\n"
        "} bind exec\n";
    return variant == 0 ? kMatchCopy : variant == 1 ? kNone : NULL;
}


}  // namespace

int chart_createPDF(const char *path, ChartLayout *layout) {
    if (!layout || !path) return -1;
    BrainCLocaleScope cLocale;  // numbers the chart formats itself
    if (!layout->locale[0]) snprintf(layout->locale, sizeof layout->locale, "%s", "en_US");
    switch (layout->pageSize) {
    case CHART_PAGE_A4: layout->pageWidth = 595; layout->pageHeight = 842; break;
    case CHART_PAGE_LETTER: layout->pageWidth = 612; layout->pageHeight = 792; break;
    case CHART_PAGE_A3: layout->pageWidth = 842; layout->pageHeight = 1191; break;
    case CHART_PAGE_TABLOID: layout->pageWidth = 792; layout->pageHeight = 1224; break;
    case CHART_PAGE_CUSTOM: break;
    default: return -1;
    }
    const char *title;
    switch (layout->layoutCode) {
    case 1: title = "KVT Lumora Patches for KVT Spectrometer"; break;
    case 2: case 3: case 4: title = "KVT Lumora Patches for Xerox ILS"; break;
    case 6: case 8: title = "KVT Lumora Patches for iO"; break;
    case 7: title = "KVT Lumora Patches for FWA"; break;
    default: return -2;  // no layout: no file is left behind
    }
    // The spectrophotometer and i1iO layouts convert every patch through the
    // device link, which takes one value per channel of its colour space: a
    // link with more input channels than a chart can have is refused.
    if (layout->deviceLink && (layout->layoutCode == 1 || layout->layoutCode == 6 || layout->layoutCode == 8)) {
        const int inputs = CMM_GetChannelCount(layout->deviceLink);
        if (inputs < 1 || inputs > CHART_MAX_CHANNELS) return -1;
    }
    PDFDocument *doc = pdf_createDocument(path, 0);
    if (!doc) return -1;
    int job = 0;
    const char *text = jobSettingsText(layout->jobSettings);
    if (text) job = pdf_newPostScript(doc, text, (int)strlen(text));
    switch (layout->layoutCode) {
    case 1: chart_layoutSpectrometer(doc, layout, job); break;
    case 6: case 8: chart_layoutIO(doc, layout, job); break;
    case 7: chart_layoutFWA(doc, layout, job); break;
    default: chart_layoutILS(doc, layout, job); break;
    }
    char *utf8Title = NULL, *utf8Author = NULL;
    if (L10N_ToUTF8(title, "Cp1252", &utf8Title) == 0 && L10N_ToUTF8("Korvanti, Inc.", "Cp1252", &utf8Author) == 0 &&
        utf8Title && utf8Author)
        pdf_setInfo(doc, utf8Title, utf8Author);
    if (utf8Title) L10N_Free(utf8Title);
    if (utf8Author) L10N_Free(utf8Author);
    int written = pdf_writeDocument(doc);
    int closed = pdf_closeDocument(doc);
    return written == 0 && closed == 0 ? 0 : -1;
}

int PROF_CreatePatchChartPDF(const char *path, ChartLayout *layout) { return chart_createPDF(path, layout); }
