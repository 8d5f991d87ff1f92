// The colour-math exports: CIEDE2000 and CMC(1:1) on 1e6 random Lab pairs
// beside Little CMS's cmsCIE2000DeltaE and cmsCMCdeltaE (side_by_side.h,
// after an output check in dE), and the patch-set statistics of
// GetWholeSummary on charts of 1,617 and 4,028 patches with measured and
// reference spectra.
#include "colour-math/colourmath.h"

#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "bench/side_by_side.h"

namespace {

constexpr size_t kPairs = 1000000;

struct Pairs {
    std::vector<cmsCIELab> first, second;
};

// Mostly near pairs, as measured patches against their references, a
// quarter far apart.
const Pairs &pairs()
{
    static const Pairs p = [] {
        Pairs out;
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> L(0.0, 100.0), ab(-128.0, 127.0), near(-5.0, 5.0);
        for (size_t i = 0; i < kPairs; ++i) {
            const cmsCIELab x{L(rng), ab(rng), ab(rng)};
            cmsCIELab y{L(rng), ab(rng), ab(rng)};
            if (i % 4 != 0)
                y = {std::clamp(x.L + near(rng), 0.0, 100.0), x.a + near(rng), x.b + near(rng)};
            out.first.push_back(x);
            out.second.push_back(y);
        }
        return out;
    }();
    return p;
}

using Formula = double (*)(double, double, double, double, double, double);

void runPairs(benchmark::State &state, const char *key, Formula ours,
              double (*peer)(const cmsCIELab *, const cmsCIELab *), bench::Tolerance allowed)
{
    const Pairs &p = pairs();
    std::vector<double> outOurs(kPairs), outPeer(kPairs);
    auto runOurs = [&] {
        for (size_t i = 0; i < kPairs; ++i) {
            const cmsCIELab &x = p.first[i], &y = p.second[i];
            outOurs[i] = ours(x.L, x.a, x.b, y.L, y.a, y.b);
        }
        benchmark::DoNotOptimize(outOurs.data());
    };
    auto runPeer = [&] {
        for (size_t i = 0; i < kPairs; ++i)
            outPeer[i] = peer(&p.first[i], &p.second[i]);
        benchmark::DoNotOptimize(outPeer.data());
    };
    const bench::Check &check = bench::checkOnce(key, [&] {
        runOurs();
        runPeer();
        return bench::judge(bench::compare(outOurs.data(), outPeer.data(), kPairs), allowed, 1, "dE");
    });
    if (!bench::passes(state, check))
        return;
    bench::timeSides(state, {{"ours", false, runOurs}, {"lcms", true, runPeer}}, kPairs);
}

double lcmsDE2000(const cmsCIELab *x, const cmsCIELab *y)
{
    return cmsCIE2000DeltaE(x, y, 1, 1, 1);
}

double lcmsCMC(const cmsCIELab *x, const cmsCIELab *y)
{
    return cmsCMCdeltaE(x, y, 1, 1);
}

// Where the two hues lie across the 0/360 seam with a sum above 360, our mean
// hue is 360 degrees above Little CMS's; the rotation term then differs by up
// to about 2e-4 on pairs some 40 dE apart, and by far less elsewhere.
void BM_DeltaE2000(benchmark::State &state)
{
    runPairs(state, "de2000", GetDeltaE_CIE2000, lcmsDE2000, {5e-4, 1e-5});
}
BENCHMARK(BM_DeltaE2000)->Unit(benchmark::kMillisecond)->Apply(bench::paired);

// The two take different branches of the hue weighting where rounding puts
// a hue on the other side of 164 or 345 degrees; those pairs differ by
// about 0.3 % of their hue term.
void BM_DeltaECMC(benchmark::State &state)
{
    runPairs(state, "cmc", GetDeltaE_CIECMC, lcmsCMC, {1e-2, 1e-5});
}
BENCHMARK(BM_DeltaECMC)->Unit(benchmark::kMillisecond)->Apply(bench::paired);

// A chart of smooth spectra (380-730 nm, 10 nm) with CMYK device values,
// measured close to its reference.
struct Chart {
    int n;
    std::vector<SpectRecord> measuredSpectra, referenceSpectra;
    std::vector<ColorTriplex> measuredXYZ, measuredLab, referenceXYZ, referenceLab;
    std::vector<ColorQuadruple> cmyk;
    std::vector<double> dE, dH, dT;
    tagMeasuredDataRecord rec;

    explicit Chart(int patches)
        : n(patches), measuredSpectra(n), referenceSpectra(n), measuredXYZ(n), measuredLab(n), referenceXYZ(n),
          referenceLab(n), cmyk(n), dE(n), dH(n), dT(n)
    {
        std::mt19937 rng(11);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        static const int steps[] = {0, 3, 7, 10, 15, 20, 25, 30, 40, 50, 60, 70, 80, 90, 100};
        for (int i = 0; i < n; ++i) {
            double pct[4];
            for (int k = 0; k < 4; ++k)
                pct[k] = steps[(size_t)(u(rng) * 15) % 15] * (k == 3 && u(rng) < 0.6 ? 0 : 1);
            if (i < 8) // paper, solids and overprints first
                for (int k = 0; k < 4; ++k)
                    pct[k] = (i == 0) ? 0 : (i <= 4 ? (k == i - 1 ? 100 : 0) : (k != i - 4 && k < 3 ? 100 : 0));
            cmyk[(size_t)i] = {{pct[0] * 2.55, pct[1] * 2.55, pct[2] * 2.55, pct[3] * 2.55}};
            // Reflectance: a product of the inks' absorption bands.
            SpectRecord &ref = referenceSpectra[(size_t)i], &mea = measuredSpectra[(size_t)i];
            std::memset(&ref, 0, sizeof ref);
            ref.firstWavelength = 380, ref.step = 10, ref.count = 36;
            for (int s = 0; s < 36; ++s) {
                const double nm = 380 + 10 * s;
                double r = 0.9;
                const double centre[3] = {620, 530, 440};
                for (int k = 0; k < 3; ++k)
                    r *= 1.0 - 0.9 * pct[k] / 100 * std::exp(-std::pow((nm - centre[k]) / 50, 2));
                r *= 1.0 - 0.95 * pct[3] / 100;
                ref.samples[s] = r;
            }
            mea = ref;
            const double drift = 1.0 + 0.04 * (u(rng) - 0.5);
            for (int s = 0; s < 36; ++s)
                mea.samples[s] = ref.samples[s] * drift + 0.004 * (u(rng) - 0.5);
            // The reference Lab as the caller has it when it gives spectra.
            const ColorTriplex xyz = GetXYZfromSPECTRAL(ref);
            ColorTriplex &lab = referenceLab[(size_t)i];
            GetLABfromXYZ(xyz.v[0], xyz.v[1], xyz.v[2], &lab.v[0], &lab.v[1], &lab.v[2], 0);
        }
        std::memset(&rec, 0, sizeof rec);
        rec.patchCount = n;
        rec.measuredSpectra = measuredSpectra.data();
        rec.measuredXYZ = measuredXYZ.data();
        rec.measuredLab = measuredLab.data();
        rec.referenceSpectra = referenceSpectra.data();
        rec.referenceXYZ = referenceXYZ.data();
        rec.referenceLab = referenceLab.data();
        rec.deviceCMYK = cmyk.data();
        rec.deltaE = dE.data();
        rec.deltaH = dH.data();
        rec.deltaT = dT.data();
        rec.deltaEMethod = 4;
        for (double &t : rec.tolerances)
            t = 3.0;
        std::memset(rec.checkEnabled, 1, sizeof rec.checkEnabled);
    }
};

void BM_WholeSummary(benchmark::State &state)
{
    Chart chart((int)state.range(0));
    // GetWholeSummary allocates the RGB device values it completes; the same
    // record is used again, so those are made once and kept.
    if (GetWholeSummary(&chart.rec) != 0 || chart.rec.results[5] <= 0) {
        state.SkipWithError("GetWholeSummary failed on the chart");
        return;
    }
    tagRGBRecord *completed = chart.rec.deviceRGB;
    state.SetLabel("mean dE2000 " + std::to_string(chart.rec.results[5]));
    bench::timeSides(state, {{"ours", false, [&] { benchmark::DoNotOptimize(GetWholeSummary(&chart.rec)); }}},
                     chart.n);
    free(completed);
}
BENCHMARK(BM_WholeSummary)->Arg(1617)->Arg(4028)->Unit(benchmark::kMillisecond)->Apply(bench::paired);

} // namespace
