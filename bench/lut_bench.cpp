// Table evaluation: one colour at a time through a lut16 AToB table with
// three inputs (tetrahedral) and four inputs (simplex), beside Little CMS
// evaluating the same tag (16-bit pipeline) and a 16-bit transform to Lab
// built without optimisation.
#include "engine/colour/lut.h"

#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <random>
#include <string>
#include <vector>

#include "engine/icc/icc.h"

namespace {

constexpr int kColours = 4096;

struct Table {
    ICCProfile *ours = nullptr;
    cmsHPROFILE theirs = nullptr;
    const ICCLut16Type *lut = nullptr;
    cmsPipeline *pipe = nullptr;
    std::vector<uint16_t> colours;
    int inputs = 0;

    Table(const char *path, const char *tag)
    {
        ours = ICC_Open(path);
        theirs = cmsOpenProfileFromFile(path, "r");
        uint32_t sig = ICC_SIG(tag[0], tag[1], tag[2], tag[3]);
        int k = ours ? ICC_LoadTag(ours, sig) : -1;
        if (k >= 0)
            lut = (const ICCLut16Type *)ours->tagData[k];
        if (theirs)
            pipe = (cmsPipeline *)cmsReadTag(theirs, (cmsTagSignature)sig);
        inputs = lut ? lut->inputs : 0;
        std::mt19937 rng(17);
        colours.resize((size_t)kColours * (inputs ? inputs : 1));
        for (auto &v : colours)
            v = (uint16_t)rng();
    }
    ~Table()
    {
        if (ours)
            ICC_Close(&ours);
        if (theirs)
            cmsCloseProfile(theirs);
    }
    bool ok() const { return lut != nullptr && pipe != nullptr; }
};

const char *kITULab = "/usr/share/color/icc/ITULab.icc";
// The fixture beside the tests: found from this file's own path.
std::string fogra()
{
    std::string here = __FILE__;
    return here.substr(0, here.rfind("/bench/")) + "/tests/data/profiles/fogra39l_ql.icc";
}

void runOurs(benchmark::State &state, Table &t)
{
    if (!t.ok()) {
        state.SkipWithError("profile not found");
        return;
    }
    uint16_t out[3];
    for (auto _ : state) {
        for (int i = 0; i < kColours; i++) {
            const uint16_t *in = &t.colours[(size_t)i * t.inputs];
            if (t.inputs == 3)
                icc_EvalLut16_3to3(t.lut, in, out, 1, 1);
            else
                icc_EvalLut16_4to3(t.lut, in, out, 1, 1);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(state.iterations() * kColours);
}

void runPipeline(benchmark::State &state, Table &t)
{
    if (!t.ok()) {
        state.SkipWithError("profile not found");
        return;
    }
    uint16_t out[3];
    for (auto _ : state) {
        for (int i = 0; i < kColours; i++) {
            cmsPipelineEval16(&t.colours[(size_t)i * t.inputs], out, t.pipe);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(state.iterations() * kColours);
}

void runTransform(benchmark::State &state, Table &t, cmsUInt32Number format)
{
    if (!t.ok()) {
        state.SkipWithError("profile not found");
        return;
    }
    cmsHPROFILE lab = cmsCreateLab2Profile(NULL);
    cmsHTRANSFORM xf = cmsCreateTransform(t.theirs, format, lab, TYPE_LabV2_16,
                                          INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
    cmsCloseProfile(lab);
    uint16_t out[3];
    for (auto _ : state) {
        for (int i = 0; i < kColours; i++) {
            cmsDoTransform(xf, &t.colours[(size_t)i * t.inputs], out, 1);
            benchmark::DoNotOptimize(out);
        }
    }
    cmsDeleteTransform(xf);
    state.SetItemsProcessed(state.iterations() * kColours);
}

void BM_Lut16_3to3_Ours(benchmark::State &state)
{
    Table t(kITULab, "A2B0");
    runOurs(state, t);
}
BENCHMARK(BM_Lut16_3to3_Ours);

void BM_Lut16_3to3_LcmsTag(benchmark::State &state)
{
    Table t(kITULab, "A2B0");
    runPipeline(state, t);
}
BENCHMARK(BM_Lut16_3to3_LcmsTag);

void BM_Lut16_4to3_Ours(benchmark::State &state)
{
    Table t(fogra().c_str(), "A2B1");
    runOurs(state, t);
}
BENCHMARK(BM_Lut16_4to3_Ours);

void BM_Lut16_4to3_LcmsTag(benchmark::State &state)
{
    Table t(fogra().c_str(), "A2B1");
    runPipeline(state, t);
}
BENCHMARK(BM_Lut16_4to3_LcmsTag);

void BM_Lut16_4to3_LcmsTransform(benchmark::State &state)
{
    Table t(fogra().c_str(), "A2B1");
    runTransform(state, t, TYPE_CMYK_16);
}
BENCHMARK(BM_Lut16_4to3_LcmsTransform);

} // namespace
