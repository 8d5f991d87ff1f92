// Reading a 4,028-patch spectral measurement file as the matching program
// imports it (the file read once, then KVT_IT8File: OpenInEngine, which
// parses it into a profile-creation session and finds its colour model,
// and Read, which also takes the header keywords from the same bytes)
// against Little CMS's cmsIT8LoadFromFile on the same file.
//
// Both sides read the whole file and parse every row into a table; ours
// also passes once more over the header lines for the suite's keywords and
// looks at the column names for the colour model, which Little CMS has no
// counterpart for. Before timing, every header value the suite takes and
// every cell of every data set (all fields of all sets) must agree: texts
// exactly, numbers within 1e-6 relative (ours keeps them as 32-bit floats,
// Little CMS as doubles).

#include "colour-math/app/kvt_it8file.h"
#include "colour-math/app/widetext.h"
#include "engine/api/prof_session.h"
#include "engine/brain/nametable.h"
#include "side_by_side.h"

#include <lcms2.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

constexpr int kPatches = 4028;

const std::string kFile = std::string(QUILLAR_BENCH_DATA) + "/spectral_measurement_4028.txt";

std::wstring WidePath()
{
    std::wstring w;
    widetext::FromUtf8(kFile, w);
    return w;
}

// The file as the import reads it: once, then handed to the engine and
// its header read from the same bytes. 0, or the first failing code.
int ReadAsImported(KVT_IT8File *&file)
{
    std::string bytes;
    if (!KVT_IT8File::ReadFileBytes(WidePath(), bytes))
        return -7;
    file = new KVT_IT8File(WidePath(), 0, std::move(bytes));
    const int rc = file->OpenInEngine();
    return rc != 0 ? rc : file->Read();
}

// A cell of ours as Little CMS would give it: its text, or its number.
bool CellText(const CGATSCell &cell, std::string &text, double &number)
{
    switch (cell.type) {
    case IT8_INTEGER:
        number = cell.value.i;
        return false;
    case IT8_REAL:
        number = cell.value.f;
        return false;
    case IT8_KEYWORD: {
        const char *name = nametable_getText(cell.value.name);
        text = name ? name : "";
        return true;
    }
    case IT8_STRING:
        text = cell.value.text;
        return true;
    default:
        text.clear();
        return true;
    }
}

// Every data set, column name and cell of ours against Little CMS's tables:
// an empty text when all agree, else where they first differ. `worst` gets
// the largest relative difference of the numbers, `cells` how many were
// compared.
std::string compareData(const CGATSFile *ours, cmsHANDLE theirs, double &worst, long &cells)
{
    worst = 0;
    cells = 0;
    int table = 0;
    for (const CGATSDataSet *set = ours ? ours->dataSets : nullptr; set; set = set->next, ++table) {
        if (table >= (int)cmsIT8TableCount(theirs) || cmsIT8SetTable(theirs, (cmsUInt32Number)table) < 0)
            return "Little CMS has fewer data sets";
        char **names = nullptr;
        const int fields = cmsIT8EnumDataFormat(theirs, &names);
        if (fields != set->fieldCount)
            return "data set " + std::to_string(table) + ": " + std::to_string(set->fieldCount) +
                   " fields against " + std::to_string(fields);
        for (int f = 0; f < fields; ++f) {
            const char *name = nametable_getText(set->fields[f].value.name);
            if (!name || !names[f] || std::string(name) != names[f])
                return "field " + std::to_string(f) + " named differently";
        }
        const double sets = cmsIT8GetPropertyDbl(theirs, "NUMBER_OF_SETS");
        if (set->filledRows != set->rowCount || sets != set->rowCount)
            return "data set " + std::to_string(table) + ": " + std::to_string(set->rowCount) +
                   " rows against " + std::to_string((long)sets);
        for (int r = 0; r < set->rowCount; ++r) {
            for (int f = 0; f < fields; ++f) {
                std::string text;
                double number = 0;
                const char *peer = cmsIT8GetDataRowCol(theirs, r, f);
                const std::string where = "row " + std::to_string(r) + " field " + names[f];
                if (CellText(set->rows[r][f], text, number)) {
                    if (!peer || text != peer)
                        return where + ": \"" + text + "\" against \"" + (peer ? peer : "(none)") + "\"";
                } else {
                    const double value = cmsIT8GetDataRowColDbl(theirs, r, f);
                    const double diff = std::fabs(number - value) / std::max(1.0, std::fabs(value));
                    worst = std::max(worst, std::isnan(diff) ? INFINITY : diff);
                    if (!(diff <= 1e-6))
                        return where + ": " + std::to_string(number) + " against " + std::to_string(value);
                }
                ++cells;
            }
        }
    }
    if (table != (int)cmsIT8TableCount(theirs))
        return "Little CMS has more data sets";
    return "";
}

// Both readers take the same header values and the same data from the
// file, and ours sees the spectral columns and the CMYK model.
bench::Check sameHeaderAndData()
{
    bench::Check c;
    KVT_IT8File *ours = nullptr;
    const int read = ReadAsImported(ours);
    cmsHANDLE theirs = cmsIT8LoadFromFile(nullptr, kFile.c_str());
    if (read != 0 || !theirs) {
        c.text = "a reader refused the file";
    } else if (!ours->IsSpectral()) {
        c.text = "spectral columns not seen";
    } else {
        const struct {
            const char *key;
            int (KVT_IT8File::*get)(std::wstring &) const;
        } keys[] = {
            {"TRACKING_ID", &KVT_IT8File::GetTrackingId},
            {"INSTRUMENTATION", &KVT_IT8File::GetInstrumentation},
            {"INSTRUMENTATION_SN", &KVT_IT8File::GetInstrumentationSN},
            {"MAX4LIMIT", &KVT_IT8File::GetMax4Limit},
            {"PRINTER_NAME", &KVT_IT8File::GetPrinterName},
            {"INCLD_SNL_CALIB", &KVT_IT8File::GetIncldSNLCalib},
        };
        c.ok = true;
        for (const auto &k : keys) {
            std::wstring value;
            const char *peer = cmsIT8GetProperty(theirs, k.key);
            if ((ours->*k.get)(value) != 0 || !peer || widetext::ToUtf8(value) != peer) {
                c.ok = false;
                c.text = std::string("header values differ at ") + k.key;
                break;
            }
        }
        std::wstring model;
        if (c.ok && (ours->GetColorSpace(model) != 0 || model != L"CMYK" ||
                     cmsIT8GetPropertyDbl(theirs, "NUMBER_OF_SETS") != kPatches)) {
            c.ok = false;
            c.text = "colour model or patch count wrong";
        }
        double worst = 0;
        long cells = 0;
        const std::string data =
            c.ok && ours->Measurements() ? compareData(ours->Measurements()->measurementFile, theirs, worst, cells)
                                         : std::string("no measurements in the engine");
        if (c.ok && !data.empty()) {
            c.ok = false;
            c.text = "data differ: " + data;
        }
        if (c.ok) {
            char text[160];
            snprintf(text, sizeof text, "same header values, same %ld cells (numbers within %.1e relative)",
                     cells, worst);
            c.text = text;
        }
    }
    delete ours;
    if (theirs)
        cmsIT8Free(theirs);
    return c;
}

void BM_It8FileImport(benchmark::State &state)
{
    if (!bench::passes(state, bench::checkOnce("it8file_import", sameHeaderAndData),
                       "4028 patches x 36 bands"))
        return;
    std::vector<bench::Side> sides = {
        {"ours", false,
         [&] {
             KVT_IT8File *f = nullptr;
             benchmark::DoNotOptimize(ReadAsImported(f));
             delete f;
         }},
        {"lcms", true,
         [&] {
             cmsHANDLE h = cmsIT8LoadFromFile(nullptr, kFile.c_str());
             benchmark::DoNotOptimize(h);
             if (h)
                 cmsIT8Free(h);
         }},
    };
    bench::timeSides(state, sides, kPatches);
}
BENCHMARK(BM_It8FileImport)->Apply(bench::paired)->Unit(benchmark::kMillisecond);

} // namespace
