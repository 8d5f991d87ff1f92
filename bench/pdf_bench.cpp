// Writing a chart-sized PDF: 50 A4 pages, each with a 36 x 28 grid of
// patches (a CMYK fill and a Helvetica label per patch, kerned where the
// font has pairs), a page title, a Separation swatch, a DeviceN strip, the
// job-settings PostScript object and a scaled mark: about 2 MB of content.
// The whole document is built in memory and written once, as the chart code
// does. Counters: the file size, the heap the finished document holds just
// before it is written (glibc mallinfo2, in use minus the baseline), and the
// process's peak resident size (getrusage; includes everything else the
// benchmark program has loaded).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdio.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>

#include "engine/pdf/pdf.h"
#include "engine/pdf/pdfcolour.h"
#include "engine/pdf/pdffont.h"

namespace {

const int kPages = 50;
const int kColumns = 28;
const int kRows = 36;

// Builds and writes the chart; the heap held by the built document.
size_t writeChart(const char *path) {
    size_t baseline = mallinfo2().uordblks;
    PDFDocument *doc = pdf_createDocument(path, 0);
    if (!doc) return 0;
    pdf_setInfo(doc, "\xEF\xBB\xBF" "Benchmark chart", "\xEF\xBB\xBF" "KVT");
    const float red[4] = {0, 0.9f, 0.86f, 0};
    int separation = pdf_newSeparation(doc, "PANTONE Red 032 C", PDF_CS_CMYK, red);
    const char *inks[6] = {"Cyan", "Magenta", "Yellow", "Black", "Orange", "Green"};
    int deviceN = pdf_newDeviceNCMYKOG(doc, inks);
    int gs = pdf_newExtGState(doc, 1, 0.02f);
    const char settings[] = "<< /PageSize [595 842] /ImagingBBox null >> setpagedevice\n";
    int ps = pdf_newPostScript(doc, settings, (int)sizeof settings - 1);
    for (int p = 0; p < kPages; p++) {
        PDFContent *c = pdf_beginPage(doc, 595, 842);
        pdf_drawPostScript(doc, c, ps);
        pdf_setExtGState(doc, c, gs);
        pdf_beginText(c);
        pdf_setFillCMYK(c, 0, 0, 0, 1);
        pdf_setFont(doc, c, 1, 1, 12, "Cp1252");
        pdf_setTextPos(c, 40, 810);
        char title[96];
        snprintf(title, sizeof title, "AVTo WAVe chart page %d of %d", p + 1, kPages);
        pdf_showText(c, title);
        pdf_endText(c);
        for (int r = 0; r < kRows; r++)
            for (int col = 0; col < kColumns; col++) {
                int n = (p * kRows + r) * kColumns + col;
                pdf_setFillCMYK(c, (float)(n % 11) / 10, (float)(n % 7) / 6, (float)(n % 5) / 4,
                                (float)(n % 3) / 2);
                pdf_fillRect(c, 30.5f + col * 19.5f, 40.25f + r * 21.5f, 18, 14);
            }
        pdf_beginText(c);
        pdf_setFillCMYK(c, 0, 0, 0, 1);
        pdf_setFont(doc, c, 1, 0, 4, "Cp1252");
        for (int r = 0; r < kRows; r++)
            for (int col = 0; col < kColumns; col++) {
                char label[16];
                snprintf(label, sizeof label, "%c%d", 'A' + col % 26, r + 1);
                pdf_setTextPos(c, 31 + col * 19.5f, 35 + r * 21.5f);
                pdf_showText(c, label);
            }
        pdf_endText(c);
        pdf_useColorSpace(doc, c, separation);
        pdf_setFillColorSpace(doc, c, separation);
        pdf_fillRect(c, 40, 820, 30, 12);
        pdf_useColorSpace(doc, c, deviceN);
        pdf_setFillColorSpace(doc, c, deviceN);
        const float orange[6] = {0, 0, 0, 0, 1, 0.5f};
        pdf_setFillColor(c, 6, orange);
        pdf_fillRect(c, 80, 820, 30, 12);
        pdf_drawScaledMark(doc, c, separation, gs);
        pdf_endPage(doc, c);
        pdf_freeContent(&c);
    }
    size_t held = mallinfo2().uordblks - baseline;
    pdf_writeDocument(doc);
    pdf_closeDocument(doc);
    return held;
}

void BM_PdfChart50Pages(benchmark::State &state) {
    std::string path = "/tmp/quillar-pdf-bench-" + std::to_string(getpid()) + ".pdf";
    size_t held = 0;
    for (auto _ : state) held = writeChart(path.c_str());
    FILE *f = fopen(path.c_str(), "rb");
    long size = 0;
    if (f) {
        fseek(f, 0, SEEK_END);
        size = ftell(f);
        fclose(f);
    }
    unlink(path.c_str());
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    state.counters["file_MB"] = (double)size / 1e6;
    state.counters["doc_heap_MB"] = (double)held / 1e6;
    state.counters["peak_rss_MB"] = (double)usage.ru_maxrss / 1e3;
    if (size == 0) state.SkipWithError("the chart was not written");
}
BENCHMARK(BM_PdfChart50Pages)->Unit(benchmark::kMillisecond);

}  // namespace
