#ifndef ENGINE_CHART_CHARTPAGES_H
#define ENGINE_CHART_CHARTPAGES_H

// The chart pages: the four instrument layouts that draw a chart into a PDF
// document, and the calls that write a whole chart as a PDF file.
//
// Every layout shares one frame: a graphics state, the DeviceN colour space
// of extra-colorant charts, the "PANTONE Red 032 C" separation of the ILS
// marks and a rich black for letters; each patch goes through the same
// colour pipeline (optional device link, bytes, total-ink limit for CMYK
// charts) and is painted either as a filled rectangle or as a one-pixel
// inline image.
//
// Numbers in the file are always written with a decimal point, whatever the
// caller's locale: the writing thread uses the "C" locale for the duration
// of the call and nothing process-wide is switched.

#include "engine/chart/chart.h"
#include "engine/pdf/pdf.h"

// Writes the chart as a PDF file at path. 0 on success; -1 for an invalid
// page size or, for the spectrophotometer and i1iO layouts, a device link
// with more input channels than CHART_MAX_CHANNELS (nothing is written for
// either), a file that cannot be created or written;
// -2 for a layout code without a layout (no file is left). For page sizes 1
// to 4 sets pageWidth and pageHeight.
int chart_createPDF(const char *path, ChartLayout *layout);
int PROF_CreatePatchChartPDF(const char *path, ChartLayout *layout);

// The layout routines; jobSettings is the PostScript object number, or 0.
void chart_layoutSpectrometer(PDFDocument *doc, ChartLayout *layout, int jobSettings);
void chart_layoutIO(PDFDocument *doc, ChartLayout *layout, int jobSettings);
void chart_layoutILS(PDFDocument *doc, ChartLayout *layout, int jobSettings);
void chart_layoutILS2(PDFDocument *doc, ChartLayout *layout, int jobSettings);
void chart_layoutILS3(PDFDocument *doc, ChartLayout *layout, int jobSettings);
void chart_layoutILS4(PDFDocument *doc, ChartLayout *layout, int jobSettings);
void chart_layoutFWA(PDFDocument *doc, ChartLayout *layout, int jobSettings);

// 1 when the text, after an optional UTF-8 byte-order mark, is plain ASCII;
// 0 for NULL or any byte of 0x80 or above.
int chart_isPlainAscii(const char *text);
// Patches per PDF page of the ILS layouts, from the page's actual size.
int chart_ilsRowLength(const ChartLayout *layout);

inline float chart_inchToPoints(float x) { return x * 72.0f; }
inline float chart_mmToPoints(float x) { return x * 72.0f / 25.4f; }

#endif
