// Table evaluation, one colour at a time, through a lut16 AToB table with
// three inputs (tetrahedral; ITULab's A2B0) and four inputs (simplex; the
// FOGRA39L test profile's A2B1), beside Little CMS evaluating the same tag
// (its 16-bit pipeline) and, for four inputs, a Little CMS 16-bit transform
// to version 2 Lab built without optimisation. 4096 random colours; both
// sides timed alternately (side_by_side.h) after an output check in Lab16
// codes (L* 0..100 as 0..65280).
#include "engine/colour/lut.h"

#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <random>
#include <string>
#include <vector>

#include "bench/images.h"
#include "bench/side_by_side.h"
#include "engine/icc/icc.h"

namespace {

constexpr int kColours = 4096;

// Differences allowed between our Lab16 outputs and Little CMS's (worst,
// mean). Three inputs: both interpolate in the same tetrahedra and round
// their own way. Four inputs: Little CMS interpolates by another scheme
// than our 4-D simplices (ours agrees with a plain simplex evaluation in
// floating point within 2 codes); on this table's 5 nodes per axis single
// colours part by up to about 550 codes (0.85 L*), 85 on average. A channel
// mix-up or a wrong table parts by thousands.
constexpr bench::Tolerance kAllowed3 = {4, 1};
constexpr bench::Tolerance kAllowed4 = {640, 100};

struct Table {
    ICCProfile *ours = nullptr;
    cmsHPROFILE theirs = nullptr;
    const ICCLut16Type *lut = nullptr;
    cmsPipeline *pipe = nullptr;
    cmsHTRANSFORM toLab = nullptr;
    std::vector<uint16_t> colours;
    int inputs = 0;

    Table(const std::string &path, const char *tag)
    {
        ours = ICC_Open(path.c_str());
        theirs = cmsOpenProfileFromFile(path.c_str(), "r");
        uint32_t sig = ICC_SIG(tag[0], tag[1], tag[2], tag[3]);
        int k = ours ? ICC_LoadTag(ours, sig) : -1;
        if (k >= 0)
            lut = (const ICCLut16Type *)ours->tagData[k];
        if (theirs)
            pipe = (cmsPipeline *)cmsReadTag(theirs, (cmsTagSignature)sig);
        inputs = lut ? lut->inputs : 0;
        if (theirs && inputs == 4) {
            cmsHPROFILE lab = cmsCreateLab2Profile(NULL);
            toLab = cmsCreateTransform(theirs, TYPE_CMYK_16, lab, TYPE_LabV2_16, INTENT_RELATIVE_COLORIMETRIC,
                                       cmsFLAGS_NOOPTIMIZE);
            cmsCloseProfile(lab);
        }
        std::mt19937 rng(17);
        colours.resize((size_t)kColours * (inputs ? inputs : 1));
        for (auto &v : colours)
            v = (uint16_t)rng();
    }
    ~Table()
    {
        if (toLab)
            cmsDeleteTransform(toLab);
        if (ours)
            ICC_Close(&ours);
        if (theirs)
            cmsCloseProfile(theirs);
    }
    bool ok() const { return lut != nullptr && pipe != nullptr && (inputs == 3 || toLab != nullptr); }
};

Table &ituLab()
{
    static Table t("/usr/share/color/icc/ITULab.icc", "A2B0");
    return t;
}

Table &fogra()
{
    static Table t(bench::fixtureProfile("fogra39l_ql.icc"), "A2B1");
    return t;
}

void runOurs(Table &t, uint16_t *out)
{
    for (int i = 0; i < kColours; i++) {
        const uint16_t *in = &t.colours[(size_t)i * t.inputs];
        if (t.inputs == 3)
            icc_EvalLut16_3to3(t.lut, in, out + 3 * i, 1, 1);
        else
            icc_EvalLut16_4to3(t.lut, in, out + 3 * i, 1, 1);
    }
    benchmark::DoNotOptimize(out);
}

void runPipeline(Table &t, uint16_t *out)
{
    for (int i = 0; i < kColours; i++)
        cmsPipelineEval16(&t.colours[(size_t)i * t.inputs], out + 3 * i, t.pipe);
    benchmark::DoNotOptimize(out);
}

void runTransform(Table &t, uint16_t *out)
{
    for (int i = 0; i < kColours; i++)
        cmsDoTransform(t.toLab, &t.colours[(size_t)i * t.inputs], out + 3 * i, 1);
    benchmark::DoNotOptimize(out);
}

void BM_Lut16_3to3(benchmark::State &state)
{
    Table &t = ituLab();
    if (!t.ok()) {
        state.SkipWithError("profile not found");
        return;
    }
    std::vector<uint16_t> ours(3 * kColours), tag(3 * kColours);
    const bench::Check &check = bench::checkOnce("lut16_3to3", [&] {
        runOurs(t, ours.data());
        runPipeline(t, tag.data());
        return bench::judge(bench::compare(ours.data(), tag.data(), ours.size()), kAllowed3, 3, "Lab16 codes", "ours",
                            "lcms_tag");
    });
    if (!bench::passes(state, check, "ITULab A2B0")) return;
    bench::timeSides(state,
                     {{"ours", false, [&] { runOurs(t, ours.data()); }},
                      {"lcms_tag", true, [&] { runPipeline(t, tag.data()); }}},
                     kColours);
}
BENCHMARK(BM_Lut16_3to3)->Apply(bench::paired);

void BM_Lut16_4to3(benchmark::State &state)
{
    Table &t = fogra();
    if (!t.ok()) {
        state.SkipWithError("profile not found");
        return;
    }
    std::vector<uint16_t> ours(3 * kColours), tag(3 * kColours), xform(3 * kColours);
    const bench::Check &check = bench::checkOnce("lut16_4to3", [&] {
        runOurs(t, ours.data());
        runPipeline(t, tag.data());
        runTransform(t, xform.data());
        bench::Check a = bench::judge(bench::compare(ours.data(), tag.data(), ours.size()), kAllowed4, 3,
                                      "Lab16 codes", "ours", "lcms_tag");
        bench::Check b = bench::judge(bench::compare(ours.data(), xform.data(), ours.size()), kAllowed4, 3,
                                      "Lab16 codes", "ours", "lcms_xform");
        if (!a.ok) return a;
        if (!b.ok) return b;
        return bench::Check{true, "tag " + a.text + "; transform " + b.text};
    });
    if (!bench::passes(state, check, "FOGRA39L A2B1")) return;
    bench::timeSides(state,
                     {{"ours", false, [&] { runOurs(t, ours.data()); }},
                      {"lcms_tag", true, [&] { runPipeline(t, tag.data()); }},
                      {"lcms_xform", true, [&] { runTransform(t, xform.data()); }}},
                     kColours);
}
BENCHMARK(BM_Lut16_4to3)->Apply(bench::paired);

} // namespace
