// Reading a 4,028-patch spectral measurement file as the matching program
// imports it (KVT_IT8File: OpenInEngine, then Read, which hands the file to
// a profile-creation session and reads the header keywords) against Little
// CMS's cmsIT8LoadFromFile on the same file.

#include "colour-math/app/kvt_it8file.h"
#include "colour-math/app/widetext.h"
#include "side_by_side.h"

#include <lcms2.h>
#include <benchmark/benchmark.h>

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

// Both readers take the same header values from the file, and ours sees
// the spectral columns and the CMYK model.
bench::Check sameHeader()
{
    bench::Check c;
    KVT_IT8File ours(WidePath(), 0);
    cmsHANDLE theirs = cmsIT8LoadFromFile(nullptr, kFile.c_str());
    if (ours.OpenInEngine() != 0 || ours.Read() != 0 || !theirs) {
        c.text = "a reader refused the file";
    } else if (!ours.IsSpectral()) {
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
            if ((ours.*k.get)(value) != 0 || !peer || widetext::ToUtf8(value) != peer) {
                c.ok = false;
                c.text = std::string("header values differ at ") + k.key;
                break;
            }
        }
        std::wstring model;
        if (c.ok && (ours.GetColorSpace(model) != 0 || model != L"CMYK" ||
                     cmsIT8GetPropertyDbl(theirs, "NUMBER_OF_SETS") != kPatches)) {
            c.ok = false;
            c.text = "colour model or patch count wrong";
        }
        if (c.ok)
            c.text = "same header values";
    }
    if (theirs)
        cmsIT8Free(theirs);
    return c;
}

void BM_It8FileImport(benchmark::State &state)
{
    if (!bench::passes(state, bench::checkOnce("it8file_import", sameHeader),
                       "4028 patches x 36 bands"))
        return;
    const std::wstring path = WidePath();
    std::vector<bench::Side> sides = {
        {"ours", false,
         [&] {
             KVT_IT8File f(path, 0);
             int rc = f.OpenInEngine();
             rc |= f.Read();
             benchmark::DoNotOptimize(rc);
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
