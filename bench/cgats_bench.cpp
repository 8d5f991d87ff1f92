// Reading a large spectral measurement file: our CGATS reader against
// Little CMS's cmsIT8LoadFromFile on the same file.

#include "engine/cgats/cgats.h"
#include "side_by_side.h"

#include <lcms2.h>
#include <benchmark/benchmark.h>

#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kPatches = 4028;
constexpr int kBands = 36;  // 380 .. 730 nm

// The file is made once per process in the temporary folder: a chart of
// CMYK patches with 36 spectral bands each, values from a fixed sequence.
const std::string &spectralFile()
{
    static const std::string path = [] {
        const char *dir = getenv("TMPDIR");
        std::string p = std::string(dir && *dir ? dir : "/tmp") + "/quillar_cgats_bench_" +
                        std::to_string(getpid()) + ".ti3";
        FILE *f = fopen(p.c_str(), "wb");
        if (!f)
            return std::string();
        fprintf(f, "CGATS.17\nORIGINATOR \"quillar bench\"\nDESCRIPTOR \"spectral chart\"\n"
                   "CREATED \"December 2026\"\nINSTRUMENTATION \"bench\"\nMEASUREMENT_SOURCE \"Illumination=D50\"\n"
                   "KEYWORD \"SAMPLE_NAME\"\nNUMBER_OF_FIELDS %d\nBEGIN_DATA_FORMAT\n"
                   "SAMPLE_ID SAMPLE_NAME CMYK_C CMYK_M CMYK_Y CMYK_K",
                kBands + 6);
        for (int b = 0; b < kBands; ++b)
            fprintf(f, " SPECTRAL_%d", 380 + 10 * b);
        fprintf(f, "\nEND_DATA_FORMAT\nNUMBER_OF_SETS %d\nBEGIN_DATA\n", kPatches);
        unsigned seed = 12345;
        auto next = [&] {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 8) & 0xffff;
        };
        for (int i = 0; i < kPatches; ++i) {
            fprintf(f, "%d \"P%d\" %.2f %.2f %.2f %.2f", i + 1, i + 1, next() / 655.35, next() / 655.35,
                    next() / 655.35, next() / 655.35);
            for (int b = 0; b < kBands; ++b)
                fprintf(f, " %.5f", next() / 65535.0);
            fputc('\n', f);
        }
        fprintf(f, "END_DATA\n");
        fclose(f);
        return p;
    }();
    return path;
}

struct RemoveFile {
    ~RemoveFile()
    {
        if (!spectralFile().empty())
            unlink(spectralFile().c_str());
    }
} removeAtExit;

bench::Check sameValues()
{
    bench::Check c;
    CGATSFile *ours = cgats_readFile(spectralFile().c_str(), 1);
    cmsHANDLE theirs = cmsIT8LoadFromFile(nullptr, spectralFile().c_str());
    if (!ours || !theirs || !ours->dataSets || ours->dataSets->rowCount != kPatches ||
        ours->dataSets->fieldCount != kBands + 6) {
        c.text = "a reader refused the file";
    } else {
        std::vector<double> a, b;
        const CGATSDataSet *s = ours->dataSets;
        for (int r = 0; r < kPatches; ++r)
            for (int col = 0; col < s->fieldCount; ++col) {
                const CGATSCell &cell = s->rows[r][col];
                if (cell.type == IT8_STRING)
                    continue;
                a.push_back(cell.type == IT8_REAL ? (double)cell.value.f : (double)cell.value.i);
                b.push_back((double)(float)cmsIT8GetDataRowColDbl(theirs, r, col));
            }
        c = bench::judge(bench::compare(a.data(), b.data(), a.size()), {0.0, 0.0}, 1, "");
    }
    if (theirs)
        cmsIT8Free(theirs);
    cgats_freeFile(&ours);
    return c;
}

void BM_CgatsReadSpectral(benchmark::State &state)
{
    if (!bench::passes(state, bench::checkOnce("cgats_spectral", sameValues), "4028 patches x 36 bands"))
        return;
    const std::string &path = spectralFile();
    std::vector<bench::Side> sides = {
        {"ours", false,
         [&] {
             CGATSFile *f = cgats_readFile(path.c_str(), 1);
             benchmark::DoNotOptimize(f);
             cgats_freeFile(&f);
         }},
        {"lcms", true,
         [&] {
             cmsHANDLE h = cmsIT8LoadFromFile(nullptr, path.c_str());
             benchmark::DoNotOptimize(h);
             if (h)
                 cmsIT8Free(h);
         }},
    };
    bench::timeSides(state, sides, kPatches);
}
BENCHMARK(BM_CgatsReadSpectral)->Apply(bench::paired)->Unit(benchmark::kMillisecond);

}  // namespace
