// Profile tables evaluated to and from the PCS, checked against Little CMS
// (an independent engine, used as the oracle) on installed profiles, on the
// colprof fixtures of tests/data/profiles and on version 4 profiles that
// Little CMS builds here; plus the element-chain rules on tags built byte
// by byte.

#include "engine/colour/profilelut.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <string.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "engine/colour/colourenc.h"
#include "engine/colour/curves.h"
#include "engine/colour/lut.h"
#include "engine/icc/icc.h"
#include "engine/icc/tagtypes.h"

namespace {

using Bytes = std::vector<uint8_t>;

const char *kGhostscript = "/usr/share/color/icc/ghostscript/";
const char *kSystem = "/usr/share/color/icc/";

uint32_t sig4(const char *s)
{
    return ICC_SIG(s[0], s[1], s[2], s[3]);
}

Bytes readFile(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::string fixture(const char *name)
{
    return std::string(QUILLAR_TEST_DATA) + "/profiles/" + name;
}

// One profile opened by both engines from the same bytes.
struct Both {
    Bytes bytes;
    ICCProfile *ours = nullptr;
    cmsHPROFILE theirs = nullptr;
    explicit Both(Bytes b) : bytes(std::move(b))
    {
        if (bytes.empty())
            return;
        ours = ICC_OpenBufferSized(bytes.data(), (uint32_t)bytes.size());
        theirs = cmsOpenProfileFromMem(bytes.data(), (cmsUInt32Number)bytes.size());
    }
    ~Both()
    {
        if (ours)
            ICC_Close(&ours);
        if (theirs)
            cmsCloseProfile(theirs);
    }
    const void *tag(const char *s)
    {
        int k = ICC_LoadTag(ours, sig4(s));
        return k < 0 ? nullptr : ours->tagData[k];
    }
};

uint32_t formType(const void *form)
{
    uint32_t t;
    memcpy(&t, form, 4);
    return t;
}

cmsUInt32Number deviceFormat(uint32_t space, int channels)
{
    if (space == sig4("Lab "))
        return TYPE_LabV2_16;
    if (space == sig4("XYZ "))
        return TYPE_XYZ_16;
    if (channels == 1)
        return TYPE_GRAY_16;
    if (channels == 3)
        return TYPE_RGB_16;
    return TYPE_CMYK_16;
}

double dE76(const double a[3], const double b[3])
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// Evaluates a device-to-PCS tag of any kind with its curves to Lab16.
int evalToLab16(const void *tag, uint32_t space, int n, int pcsIsLab, uint16_t *in, uint16_t *out)
{
    uint32_t type = formType(tag);
    if (type == ICC_TYPE_LUT8) {
        auto *lut = (const ICCLut8Type *)tag;
        if (n == 3)
            return icc_EvalLut8_3to3(lut, in, out, pcsIsLab, 1);
        if (n == 4)
            return icc_EvalLut8_4to3(lut, in, out, pcsIsLab, 1);
        return icc_EvalLut8_Nto3(lut, in, out, n, pcsIsLab, 1);
    }
    if (type == ICC_TYPE_LUT16)
        return icc_EvalLut16DeviceToPCS((const ICCLut16Type *)tag, in, out, space, pcsIsLab, 1);
    if (type == ICC_TYPE_MAB)
        return icc_EvalLutABToLab16((const ICCLutABType *)tag, in, out, n, pcsIsLab, 1);
    return -2;
}

int evalFromPCS(const void *tag, int outputs, int pcsIsLab, uint16_t *in, uint16_t *out)
{
    uint32_t type = formType(tag);
    if (type == ICC_TYPE_LUT8)
        return icc_EvalLut8_3toN((const ICCLut8Type *)tag, in, out, outputs, pcsIsLab, 1);
    if (type == ICC_TYPE_LUT16)
        return icc_EvalLut16_3toN((const ICCLut16Type *)tag, in, out, outputs, pcsIsLab, 1);
    if (type == ICC_TYPE_MBA)
        return icc_EvalLutBAFromLab16((const ICCLutABType *)tag, in, out, outputs, pcsIsLab, 1);
    return -2;
}

struct Spread {
    double max = 0, mean = 0;
};

// What the engine is compared with.
enum Oracle {
    // A 16-bit Little CMS transform without optimisation: to version 2 Lab
    // D50 (which keeps Little CMS from forcing black point compensation on
    // perceptual transforms), from version 4 Lab (Little CMS's own version
    // 2 Lab identity moves dark saturated colours by up to 129 codes) or
    // XYZ.
    kTransform,
    // The tag alone, read and evaluated by Little CMS (cmsReadTag and
    // cmsPipelineEval16). Little CMS switches tables with Lab input to
    // trilinear interpolation inside transforms; its tag evaluation stays
    // tetrahedral like ours.
    kTagPipeline,
};

// How the device values of a comparison are drawn.
enum Draw {
    kRandom,      // anywhere in the device cube
    kFirstOnNode, // the first channel on a grid node of `grid` points
    kAllOnNodes,  // every channel on a grid node
};

uint16_t drawValue(std::mt19937 &rng, Draw draw, int channel, int grid, uint32_t top)
{
    if (draw == kAllOnNodes || (draw == kFirstOnNode && channel == 0)) {
        uint32_t node = rng() % (uint32_t)grid;
        return (uint16_t)((node * top + (grid - 1) / 2) / (grid - 1));
    }
    return (uint16_t)(rng() % (top + 1));
}

// Little CMS reads 8-bit and version 4 tables' Lab on the 257 scale
// (version 4 encoding) and lut16 Lab as version 2.
bool tagLabIsV4(const void *tag)
{
    return formType(tag) != ICC_TYPE_LUT16;
}

uint16_t v2ToV4(uint32_t v) { return (uint16_t)std::min<uint32_t>(65535, (v * 257 + 128) / 256); }

void labFromV2(const uint16_t *v, double *lab)
{
    lab[0] = v[0] / 652.8;
    lab[1] = v[1] / 256.0 - 128.0;
    lab[2] = v[2] / 256.0 - 128.0;
}

void labFromV4(const uint16_t *v, double *lab)
{
    lab[0] = v[0] * 100.0 / 65535.0;
    lab[1] = v[1] / 257.0 - 128.0;
    lab[2] = v[2] / 257.0 - 128.0;
}

void labFromXYZ16(const uint16_t *v, double *lab)
{
    cmsCIEXYZ xyz = {v[0] / 32768.0, v[1] / 32768.0, v[2] / 32768.0};
    cmsCIELab l;
    cmsXYZ2Lab(cmsD50_XYZ(), &l, &xyz);
    // Within what Lab16 can hold, as our result is.
    lab[0] = std::clamp(l.L, 0.0, 100.0);
    lab[1] = std::clamp(l.a, -128.0, 127.0 + 255.0 / 256.0);
    lab[2] = std::clamp(l.b, -128.0, 127.0 + 255.0 / 256.0);
}

// Device values -> Lab through the tag against the oracle: dE 76.
Spread compareDeviceToPCS(Both &p, const char *tagName, int intent, Oracle oracle, int samples,
                          Draw draw = kRandom, int grid = 2)
{
    const void *tag = p.tag(tagName);
    EXPECT_NE(nullptr, tag) << tagName;
    EXPECT_NE(nullptr, p.theirs);
    if (tag == nullptr || p.theirs == nullptr)
        return {1e9, 1e9};
    uint32_t space = ICC_GetColorSpace(p.ours);
    int n = icc_GetNumChannels(space);
    int pcsIsLab = ICC_GetPCS(p.ours) == sig4("Lab ");
    bool labDevice = space == sig4("Lab ");
    cmsHTRANSFORM xf = nullptr;
    cmsPipeline *pipe = nullptr;
    if (oracle == kTransform) {
        cmsHPROFILE lab = cmsCreateLab2Profile(NULL);
        xf = cmsCreateTransform(p.theirs, labDevice ? TYPE_Lab_16 : deviceFormat(space, n), lab,
                                TYPE_LabV2_16, (cmsUInt32Number)intent, cmsFLAGS_NOOPTIMIZE);
        cmsCloseProfile(lab);
        EXPECT_NE(nullptr, xf);
        if (xf == nullptr)
            return {1e9, 1e9};
    } else {
        pipe = (cmsPipeline *)cmsReadTag(p.theirs, (cmsTagSignature)sig4(tagName));
        EXPECT_NE(nullptr, pipe);
        if (pipe == nullptr)
            return {1e9, 1e9};
    }

    std::mt19937 rng(1234);
    // Device Lab stays inside the version 2 range, device XYZ inside 0..1.
    uint32_t top = labDevice ? 0xFF00 : space == sig4("XYZ ") ? 0x8000 : 0xFFFF;
    Spread s;
    for (int i = 0; i < samples; i++) {
        uint16_t dev[16], theirIn[16], lab16[3], ref[3];
        for (int k = 0; k < n; k++) {
            if (i < (1 << n)) // the corners of the device cube first
                dev[k] = (i >> k) & 1 ? (uint16_t)top : 0;
            else
                dev[k] = drawValue(rng, draw, k, grid, top);
            // Device Lab goes to Little CMS in its own reading of the table.
            bool v4 = labDevice && (oracle == kTransform || tagLabIsV4(tag));
            theirIn[k] = v4 ? v2ToV4(dev[k]) : dev[k];
        }
        double b[3];
        if (xf) {
            cmsDoTransform(xf, theirIn, ref, 1);
            labFromV2(ref, b);
        } else {
            cmsPipelineEval16(theirIn, ref, pipe);
            if (!pcsIsLab)
                labFromXYZ16(ref, b);
            else if (tagLabIsV4(tag))
                labFromV4(ref, b);
            else
                labFromV2(ref, b);
        }
        EXPECT_EQ(0, evalToLab16(tag, space, n, pcsIsLab, dev, lab16));
        double a[3];
        labFromV2(lab16, a);
        double d = dE76(a, b);
        s.mean += d;
        if (d > s.max)
            s.max = d;
    }
    s.mean /= samples;
    if (xf)
        cmsDeleteTransform(xf);
    return s;
}

// PCS -> device values through the tag against the oracle: the largest
// difference in 16-bit codes.
int comparePCSToDevice(Both &p, const char *tagName, int intent, Oracle oracle, int samples)
{
    const void *tag = p.tag(tagName);
    EXPECT_NE(nullptr, tag) << tagName;
    if (tag == nullptr || p.theirs == nullptr)
        return 1 << 20;
    uint32_t space = ICC_GetColorSpace(p.ours);
    int n = icc_GetNumChannels(space);
    int pcsIsLab = ICC_GetPCS(p.ours) == sig4("Lab ");
    bool labDevice = space == sig4("Lab ");
    cmsHTRANSFORM xf = nullptr;
    cmsPipeline *pipe = nullptr;
    if (oracle == kTransform) {
        cmsHPROFILE pcs = pcsIsLab ? cmsCreateLab4Profile(NULL) : cmsCreateXYZProfile();
        xf = cmsCreateTransform(pcs, pcsIsLab ? TYPE_Lab_16 : TYPE_XYZ_16, p.theirs,
                                labDevice ? TYPE_Lab_16 : deviceFormat(space, n),
                                (cmsUInt32Number)intent, cmsFLAGS_NOOPTIMIZE);
        cmsCloseProfile(pcs);
        EXPECT_NE(nullptr, xf);
        if (xf == nullptr)
            return 1 << 20;
    } else {
        pipe = (cmsPipeline *)cmsReadTag(p.theirs, (cmsTagSignature)sig4(tagName));
        EXPECT_NE(nullptr, pipe);
        if (pipe == nullptr)
            return 1 << 20;
    }
    bool theirLabV4 = oracle == kTransform || tagLabIsV4(tag);
    std::mt19937 rng(99);
    int worst = 0;
    for (int i = 0; i < samples; i++) {
        uint16_t in[3], theirIn[3], out[16], ref[16];
        if (pcsIsLab) {
            for (int k = 0; k < 3; k++) {
                uint32_t v2 = i < 8 ? ((i >> k) & 1 ? 0xFF00 : 0) : rng() % 0xFF01;
                in[k] = (uint16_t)v2;
                theirIn[k] = theirLabV4 ? v2ToV4(v2) : (uint16_t)v2;
            }
        } else {
            // XYZ inside the D50 box, as colours reach it.
            in[0] = (uint16_t)(rng() % (ICC_D50_X16 + 1));
            in[1] = (uint16_t)(rng() % (ICC_D50_Y16 + 1));
            in[2] = (uint16_t)(rng() % (ICC_D50_Z16 + 1));
            memcpy(theirIn, in, sizeof in);
        }
        if (xf)
            cmsDoTransform(xf, theirIn, ref, 1);
        else
            cmsPipelineEval16(theirIn, ref, pipe);
        if (labDevice && theirLabV4 && oracle == kTransform) // device Lab back to version 2
            for (int k = 0; k < 3; k++)
                ref[k] = (uint16_t)((ref[k] * 256u + 128) / 257);
        EXPECT_EQ(0, evalFromPCS(tag, n, pcsIsLab, in, out));
        for (int k = 0; k < n; k++) {
            int d = std::abs(int(out[k]) - int(ref[k]));
            if (d > worst)
                worst = d;
        }
    }
    if (xf)
        cmsDeleteTransform(xf);
    return worst;
}

// --- Version 4 profiles with 'mAB '/'mBA ' tags, built by Little CMS ------

cmsToneCurve *gammaCurve(double g)
{
    return cmsBuildGamma(NULL, g);
}

cmsToneCurve *tableCurve(double g, int n)
{
    std::vector<cmsUInt16Number> t(n);
    for (int i = 0; i < n; i++)
        t[i] = (cmsUInt16Number)std::lround(65535.0 * std::pow(i / double(n - 1), g));
    return cmsBuildTabulatedToneCurve16(NULL, (cmsUInt32Number)n, t.data());
}

cmsStage *curves(std::vector<cmsToneCurve *> c)
{
    cmsStage *s = cmsStageAllocToneCurves(NULL, (cmsUInt32Number)c.size(), c.data());
    for (cmsToneCurve *t : c)
        cmsFreeToneCurve(t);
    return s;
}

// CMYK -> Lab (version 4 encoding) or XYZ: a smooth made-up printer.
int sampleCMYK(const cmsUInt16Number in[], cmsUInt16Number out[], void *cargo)
{
    bool xyz = cargo != nullptr;
    double c = in[0] / 65535.0, m = in[1] / 65535.0, y = in[2] / 65535.0, k = in[3] / 65535.0;
    double L = 95 * (1 - 0.3 * c - 0.45 * m - 0.1 * y) * (1 - 0.85 * k) + 3;
    double a = 60 * m - 35 * c - 5 * y;
    double b = 70 * y - 45 * c - 20 * m;
    if (!xyz) {
        out[0] = (cmsUInt16Number)std::lround(L / 100 * 65535);
        out[1] = (cmsUInt16Number)std::lround((a + 128) * 257);
        out[2] = (cmsUInt16Number)std::lround((b + 128) * 257);
    } else {
        cmsCIELab lab = {L, a, b};
        cmsCIEXYZ X;
        cmsLab2XYZ(cmsD50_XYZ(), &X, &lab);
        const double v[3] = {X.X, X.Y, X.Z};
        for (int i = 0; i < 3; i++)
            out[i] = (cmsUInt16Number)std::lround(std::clamp(v[i], 0.0, 1.99) * 32768);
    }
    return 1;
}

// Three PCS channels -> CMYK, smooth.
int sampleToCMYK(const cmsUInt16Number in[], cmsUInt16Number out[], void *)
{
    double l = in[0] / 65535.0, a = in[1] / 65535.0, b = in[2] / 65535.0;
    out[0] = (cmsUInt16Number)std::lround(65535 * (1 - l) * (0.3 + 0.7 * a) * 0.9);
    out[1] = (cmsUInt16Number)std::lround(65535 * (1 - l) * (0.2 + 0.5 * b));
    out[2] = (cmsUInt16Number)std::lround(65535 * (1 - l * l) * 0.8 * (1 - a * b));
    out[3] = (cmsUInt16Number)std::lround(65535 * (1 - l) * (1 - l) * 0.95);
    return 1;
}

Bytes saveProfile(cmsHPROFILE h)
{
    cmsUInt32Number n = 0;
    cmsSaveProfileToMem(h, NULL, &n);
    Bytes b(n);
    cmsSaveProfileToMem(h, b.data(), &n);
    cmsCloseProfile(h);
    return b;
}

// A CMYK printer profile with AToB1 and BToA1 tables. Version 4 gives
// 'mAB '/'mBA ' tags (withMatrix adds M curves and a matrix to both),
// version 2 gives lut16 tags. The first A curve is the identity so that a
// device value on a grid node stays on it.
Bytes makePrinter(bool v4, bool withMatrix, bool xyz)
{
    cmsHPROFILE h = cmsCreateProfilePlaceholder(NULL);
    cmsSetProfileVersion(h, v4 ? 4.3 : 2.4);
    cmsSetDeviceClass(h, cmsSigOutputClass);
    cmsSetColorSpace(h, cmsSigCmykData);
    cmsSetPCS(h, xyz ? cmsSigXYZData : cmsSigLabData);
    cmsWriteTag(h, cmsSigMediaWhitePointTag, cmsD50_XYZ());

    const double mat[9] = {0.9, 0.05, 0.0, 0.02, 0.85, 0.06, 0.0, 0.1, 0.8};
    const double off[3] = {0.04, 0.03, 0.05};

    // lut16 tables hold one entry count per curve set: version 2 curves are
    // all tables of 256 entries; version 4 mixes 'para' and 'curv' of any length.
    auto g = [v4](double gamma, int entries) {
        return v4 && entries == 0 ? gammaCurve(gamma) : tableCurve(gamma, v4 ? entries : 256);
    };

    cmsPipeline *a2b = cmsPipelineAlloc(NULL, 4, 3);
    cmsPipelineInsertStage(a2b, cmsAT_END, curves({g(1.0, 0), g(0.8, 256), g(1.4, 0), g(1.2, 40)}));
    const cmsUInt32Number grid4[4] = {5, 7, 6, 9};
    const cmsUInt32Number even4[4] = {9, 9, 9, 9};
    cmsStage *clut4 = cmsStageAllocCLut16bitGranular(NULL, v4 ? grid4 : even4, 4, 3, NULL);
    cmsStageSampleCLut16bit(clut4, sampleCMYK, xyz ? (void *)1 : nullptr, 0);
    cmsPipelineInsertStage(a2b, cmsAT_END, clut4);
    if (withMatrix) {
        cmsPipelineInsertStage(a2b, cmsAT_END, curves({g(0.9, 100), g(1.1, 0), g(1.0, 0)}));
        cmsPipelineInsertStage(a2b, cmsAT_END, cmsStageAllocMatrix(NULL, 3, 3, mat, off));
    }
    cmsPipelineInsertStage(a2b, cmsAT_END, curves({g(1.05, 512), g(1.0, 0), g(0.95, 0)}));
    cmsWriteTag(h, cmsSigAToB1Tag, a2b);
    cmsPipelineFree(a2b);

    cmsPipeline *b2a = cmsPipelineAlloc(NULL, 3, 4);
    cmsPipelineInsertStage(b2a, cmsAT_END, curves({g(0.95, 300), g(1.0, 0), g(1.05, 0)}));
    if (withMatrix) {
        cmsPipelineInsertStage(b2a, cmsAT_END, cmsStageAllocMatrix(NULL, 3, 3, mat, off));
        cmsPipelineInsertStage(b2a, cmsAT_END, curves({g(1.2, 0), g(1.0, 2), g(0.9, 0)}));
    }
    const cmsUInt32Number grid3[3] = {9, 11, 7};
    const cmsUInt32Number even3[3] = {11, 11, 11};
    cmsStage *clut3 = cmsStageAllocCLut16bitGranular(NULL, v4 ? grid3 : even3, 3, 4, NULL);
    cmsStageSampleCLut16bit(clut3, sampleToCMYK, nullptr, 0);
    cmsPipelineInsertStage(b2a, cmsAT_END, clut3);
    cmsPipelineInsertStage(b2a, cmsAT_END, curves({g(1.1, 0), g(0.9, 64), g(1.0, 0), g(1.3, 1024)}));
    cmsWriteTag(h, cmsSigBToA1Tag, b2a);
    cmsPipelineFree(b2a);
    return saveProfile(h);
}

} // namespace

// --- Device to PCS against Little CMS ----------------------------------------
//
// Where the figures cannot reach the thresholds the check is against the
// measured figure and the comment says why:
// - four-input tables: simplex interpolation over four dimensions, where
//   Little CMS interpolates linearly along the first input between two
//   tetrahedral interpolations. With the first input on a grid node both
//   reduce to the same tetrahedral interpolation (checked to 0.1 below);
// - XYZ tables: corners are converted to Lab and blended in Lab; Little
//   CMS blends XYZ. Near black, between a black node and a lighter one, the
//   two differ by tens of dE. On grid nodes they agree (checked to 0.1);
// - lut8 tables on a Lab device space: the device-side input rule reads
//   16-bit input on the 257 scale (65535 = entry 255) while version 2 Lab
//   is on the 256 scale, so the table is read 1/257 off (up to 1.5 dE at
//   the ends of a* and b*).

TEST(ProfileLutOracle, DeviceToPCSAgreesWithLittleCMS)
{
    struct Case {
        std::string path;
        const char *tag;
        int intent;
        Oracle oracle;
        Draw draw;
        int grid;
        double limit; // dE 76
    } cases[] = {
        {std::string(kGhostscript) + "default_cmyk.icc", "A2B0", INTENT_PERCEPTUAL, kTransform, kRandom, 2, 0.6},
        {std::string(kGhostscript) + "default_cmyk.icc", "A2B1", INTENT_RELATIVE_COLORIMETRIC, kTransform, kRandom, 2, 0.6},
        {std::string(kGhostscript) + "ps_cmyk.icc", "A2B0", INTENT_RELATIVE_COLORIMETRIC, kTransform, kRandom, 2, 55.0},
        {std::string(kGhostscript) + "ps_cmyk.icc", "A2B0", INTENT_RELATIVE_COLORIMETRIC, kTransform, kAllOnNodes, 5, 0.1},
        {std::string(kGhostscript) + "gray_to_k.icc", "A2B0", INTENT_RELATIVE_COLORIMETRIC, kTransform, kRandom, 2, 40.0},
        {std::string(kGhostscript) + "gray_to_k.icc", "A2B0", INTENT_RELATIVE_COLORIMETRIC, kTransform, kAllOnNodes, 5, 0.1},
        {std::string(kGhostscript) + "lab.icc", "A2B0", INTENT_RELATIVE_COLORIMETRIC, kTagPipeline, kRandom, 2, 1.6},
        {std::string(kSystem) + "ITULab.icc", "A2B0", INTENT_RELATIVE_COLORIMETRIC, kTagPipeline, kRandom, 2, 0.1},
        {std::string(kSystem) + "LCMSXYZI.ICM", "A2B0", INTENT_PERCEPTUAL, kTransform, kRandom, 2, 1.0},
        {std::string(kSystem) + "LCMSXYZI.ICM", "A2B0", INTENT_PERCEPTUAL, kTagPipeline, kRandom, 2, 0.1},
        {fixture("fogra39l_ql.icc"), "A2B0", INTENT_PERCEPTUAL, kTransform, kRandom, 2, 2.1},
        {fixture("fogra39l_ql.icc"), "A2B1", INTENT_RELATIVE_COLORIMETRIC, kTransform, kRandom, 2, 2.1},
        {fixture("fogra39l_xyz_ql.icc"), "A2B1", INTENT_RELATIVE_COLORIMETRIC, kTransform, kRandom, 2, 13.0},
    };
    for (const Case &c : cases) {
        Both p(readFile(c.path));
        ASSERT_NE(nullptr, p.ours) << c.path;
        Spread s = compareDeviceToPCS(p, c.tag, c.intent, c.oracle, 20000, c.draw, c.grid);
        printf("  device to PCS %-50s %s %s%s: max dE %.4f, mean %.4f\n", c.path.c_str(), c.tag,
               c.oracle == kTransform ? "transform" : "tag",
               c.draw == kAllOnNodes ? " (grid nodes)" : "", s.max, s.mean);
        EXPECT_LT(s.max, c.limit) << c.path << " " << c.tag;
    }
}

TEST(ProfileLutOracle, BuiltPrinterTablesAgreeWithLittleCMS)
{
    struct Case {
        bool v4, matrix, xyz;
        Draw draw;
        double limit;
    } cases[] = {
        {false, false, false, kFirstOnNode, 0.1}, {false, false, false, kRandom, 0.5},
        {false, false, true, kRandom, 3.5},
        {true, false, false, kFirstOnNode, 0.1},  {true, true, false, kFirstOnNode, 0.1},
        {true, false, false, kRandom, 0.5},       {true, true, true, kFirstOnNode, 0.2},
        {true, false, true, kFirstOnNode, 0.2},   {true, false, true, kRandom, 5.0},
    };
    // XYZ tables on a node of the first input still differ by up to 0.2 dE:
    // near black one code of XYZ16 is worth about 0.03 dE, and Little CMS
    // evaluates 'mAB ' in floating point.
    for (const Case &c : cases) {
        Both p(makePrinter(c.v4, c.matrix, c.xyz));
        ASSERT_NE(nullptr, p.ours);
        const void *tag = p.tag("A2B1");
        ASSERT_NE(nullptr, tag);
        ASSERT_EQ(c.v4 ? ICC_TYPE_MAB : ICC_TYPE_LUT16, formType(tag));
        int grid = c.v4 ? 5 : 9;
        Spread s = compareDeviceToPCS(p, "A2B1", INTENT_RELATIVE_COLORIMETRIC, kTransform, 20000,
                                      c.draw, grid);
        printf("  device to PCS built v%d matrix %d xyz %d draw %d: max dE %.4f, mean %.4f\n",
               c.v4 ? 4 : 2, c.matrix, c.xyz, int(c.draw), s.max, s.mean);
        EXPECT_LT(s.max, c.limit) << "v4 " << c.v4 << " matrix " << c.matrix << " xyz " << c.xyz
                                  << " draw " << int(c.draw);
    }
}

// The two readings of tables with XYZ output, checked on tables whose input
// and output tables are identities: Little CMS gives the XYZ of each corner
// node, which is blended with simplex weights computed here, as XYZ
// (ICC_LUT16_XYZ_GRID, the reading of these profiles' maker) or converted
// to Lab first (ICC_LUT16_XYZ_LAB_CORNERS, the reading of the tables this
// engine makes).
TEST(ProfileLutOracle, XYZTablesBlendTheirCornersAsTheReadingSays)
{
    for (const char *name : {"ps_cmyk.icc", "gray_to_k.icc"}) {
        Both p(readFile(std::string(kGhostscript) + name));
        ASSERT_NE(nullptr, p.ours);
        auto *lut = (const ICCLut16Type *)p.tag("A2B0");
        ASSERT_NE(nullptr, lut);
        ASSERT_EQ(2, lut->inputEntries); // identity tables: nodes are device values
        cmsPipeline *pipe = (cmsPipeline *)cmsReadTag(p.theirs, cmsSigAToB0Tag);
        ASSERT_NE(nullptr, pipe);
        const int g = lut->gridPoints;
        std::mt19937 rng(8);
        double worst[2] = {0, 0}, apart = 0;
        for (int i = 0; i < 5000; i++) {
            uint16_t dev[4];
            int base[4], order[4] = {0, 1, 2, 3};
            double frac[4];
            for (int k = 0; k < 4; k++) {
                dev[k] = (uint16_t)rng();
                double pos = dev[k] / 65535.0 * (g - 1);
                base[k] = std::min((int)pos, g - 2);
                frac[k] = pos - base[k];
            }
            std::sort(order, order + 4, [&](int a, int b) { return frac[a] > frac[b]; });
            double labBlend[3] = {0, 0, 0}, xyzBlend[3] = {0, 0, 0};
            int node[4] = {base[0], base[1], base[2], base[3]};
            for (int c = 0; c <= 4; c++) {
                if (c > 0)
                    node[order[c - 1]]++;
                double w = c == 0 ? 1 - frac[order[0]]
                                  : frac[order[c - 1]] - (c < 4 ? frac[order[c]] : 0.0);
                cmsUInt16Number at[4], xyz[3];
                for (int k = 0; k < 4; k++)
                    at[k] = (cmsUInt16Number)std::lround(node[k] * 65535.0 / (g - 1));
                cmsPipelineEval16(at, xyz, pipe);
                double lab[3];
                labFromXYZ16(xyz, lab);
                for (int k = 0; k < 3; k++) {
                    labBlend[k] += w * lab[k];
                    xyzBlend[k] += w * xyz[k];
                }
            }
            const cmsUInt16Number blended[3] = {
                (cmsUInt16Number)std::lround(xyzBlend[0]), (cmsUInt16Number)std::lround(xyzBlend[1]),
                (cmsUInt16Number)std::lround(xyzBlend[2])};
            double expected[2][3];
            memcpy(expected[0], labBlend, sizeof labBlend);
            labFromXYZ16(blended, expected[1]);
            const int readings[2] = {ICC_LUT16_XYZ_LAB_CORNERS, ICC_LUT16_XYZ_GRID};
            double got[2][3];
            for (int r = 0; r < 2; r++) {
                uint16_t copy[4] = {dev[0], dev[1], dev[2], dev[3]}, lab16[3];
                ASSERT_EQ(0, icc_EvalLut16DeviceToPCSReading(lut, copy, lab16, sig4("CMYK"), 0, 1,
                                                             readings[r]));
                labFromV2(lab16, got[r]);
                worst[r] = std::max(worst[r], dE76(got[r], expected[r]));
            }
            apart = std::max(apart, dE76(got[0], got[1]));
            // The evaluator without a reading reads as this engine does.
            uint16_t copy[4] = {dev[0], dev[1], dev[2], dev[3]}, plain[3];
            ASSERT_EQ(0, icc_EvalLut16DeviceToPCS(lut, copy, plain, sig4("CMYK"), 0, 1));
            double plainLab[3];
            labFromV2(plain, plainLab);
            ASSERT_EQ(0.0, dE76(plainLab, got[0]));
        }
        printf("  XYZ corners of %s: Lab blend max dE %.4f, XYZ blend max dE %.4f, readings up "
               "to %.1f apart\n",
               name, worst[0], worst[1], apart);
        EXPECT_LT(worst[0], 0.1) << name;
        EXPECT_LT(worst[1], 0.1) << name;
        EXPECT_GT(apart, 10.0) << name;
    }
}

// --- PCS to device against Little CMS ----------------------------------------

TEST(ProfileLutOracle, PCSToDeviceAgreesWithLittleCMSWithinOneEightBitCode)
{
    struct Case {
        std::string path;
        const char *tag;
        int intent;
        Oracle oracle; // Lab PCS: the tag (Little CMS transforms go trilinear)
        int limit;     // 16-bit codes
    } cases[] = {
        // lut8 with Lab input: the input stretch keeps a* = b* = 0 (0x8000)
        // at the middle of the grid, where Little CMS reads the 8-bit 128
        // (0x8080), half an 8-bit step further: up to 2.25 8-bit codes.
        {std::string(kGhostscript) + "default_cmyk.icc", "B2A0", INTENT_PERCEPTUAL, kTagPipeline, 600},
        {std::string(kGhostscript) + "default_cmyk.icc", "B2A1", INTENT_RELATIVE_COLORIMETRIC, kTagPipeline, 600},
        {std::string(kGhostscript) + "lab.icc", "B2A0", INTENT_RELATIVE_COLORIMETRIC, kTagPipeline, 257},
        {std::string(kGhostscript) + "ps_cmyk.icc", "B2A0", INTENT_RELATIVE_COLORIMETRIC, kTransform, 257},
        {std::string(kGhostscript) + "gray_to_k.icc", "B2A0", INTENT_RELATIVE_COLORIMETRIC, kTransform, 257},
        {std::string(kSystem) + "ITULab.icc", "B2A0", INTENT_RELATIVE_COLORIMETRIC, kTagPipeline, 257},
        {fixture("fogra39l_ql.icc"), "B2A1", INTENT_RELATIVE_COLORIMETRIC, kTagPipeline, 257},
        {fixture("fogra39l_xyz_ql.icc"), "B2A1", INTENT_RELATIVE_COLORIMETRIC, kTransform, 257},
    };
    for (const Case &c : cases) {
        Both p(readFile(c.path));
        ASSERT_NE(nullptr, p.ours) << c.path;
        int worst = comparePCSToDevice(p, c.tag, c.intent, c.oracle, 20000);
        printf("  PCS to device %-50s %s %s: max difference %d (16-bit codes)\n", c.path.c_str(),
               c.tag, c.oracle == kTransform ? "transform" : "tag", worst);
        EXPECT_LE(worst, c.limit) << c.path << " " << c.tag;
    }
    for (bool v4 : {false, true})
        for (bool matrix : {false, true})
            for (bool xyz : {false, true}) {
                if (matrix && !v4)
                    continue;
                Both p(makePrinter(v4, matrix, xyz));
                ASSERT_NE(nullptr, p.ours);
                const void *tag = p.tag("B2A1");
                ASSERT_NE(nullptr, tag);
                ASSERT_EQ(v4 ? ICC_TYPE_MBA : ICC_TYPE_LUT16, formType(tag));
                Oracle oracle = xyz ? kTransform : kTagPipeline;
                int worst = comparePCSToDevice(p, "B2A1", INTENT_RELATIVE_COLORIMETRIC, oracle, 20000);
                printf("  PCS to device built v%d matrix %d xyz %d: max difference %d\n",
                       v4 ? 4 : 2, matrix, xyz, worst);
                EXPECT_LE(worst, 257) << "v4 " << v4 << " matrix " << matrix << " xyz " << xyz;
            }
}

// --- Element chains on tags built byte by byte -------------------------------

namespace {

void be32(Bytes &b, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        b.push_back((uint8_t)(v >> s));
}

void be16(Bytes &b, uint16_t v)
{
    b.push_back((uint8_t)(v >> 8));
    b.push_back((uint8_t)v);
}

void pad4(Bytes &b)
{
    while (b.size() % 4)
        b.push_back(0);
}

Bytes curv(std::vector<uint16_t> entries)
{
    Bytes b;
    be32(b, ICC_TYPE_CURV);
    be32(b, 0);
    be32(b, (uint32_t)entries.size());
    for (uint16_t e : entries)
        be16(b, e);
    pad4(b);
    return b;
}

Bytes paraGamma(double g)
{
    Bytes b;
    be32(b, ICC_TYPE_PARA);
    be32(b, 0);
    be16(b, 0);
    be16(b, 0);
    be32(b, (uint32_t)(int32_t)std::lround(g * 65536));
    return b;
}

Bytes run(std::initializer_list<Bytes> curves)
{
    Bytes b;
    for (const Bytes &c : curves)
        b.insert(b.end(), c.begin(), c.end());
    return b;
}

Bytes matrixElement(const double m[9], const double off[3])
{
    Bytes b;
    for (int k = 0; k < 9; k++)
        be32(b, (uint32_t)(int32_t)std::lround(m[k] * 65536));
    for (int k = 0; k < 3; k++)
        be32(b, (uint32_t)(int32_t)std::lround(off[k] * 65536));
    return b;
}

// 16-bit CLUT with 2 points per input; output o < n follows input o, further
// outputs are 0.
Bytes identityClut(int n, int outputs = -1)
{
    if (outputs < 0)
        outputs = n;
    Bytes b(16, 0);
    for (int k = 0; k < n; k++)
        b[k] = 2;
    b.push_back(2);
    b.push_back(0);
    b.push_back(0);
    b.push_back(0);
    for (int node = 0; node < (1 << n); node++)
        for (int o = 0; o < outputs; o++)
            be16(b, o < n && (node >> (n - 1 - o)) & 1 ? 65535 : 0);
    pad4(b);
    return b;
}

struct Elements {
    Bytes B, matrix, M, clut, A;
};

// Lays out an 'mAB '/'mBA ' tag and decodes it with the tag loader.
std::unique_ptr<ICCLutABType, void (*)(void *)> makeAB(uint32_t sig, int in, int out,
                                                       const Elements &e)
{
    Bytes b;
    be32(b, sig);
    be32(b, 0);
    b.push_back((uint8_t)in);
    b.push_back((uint8_t)out);
    b.push_back(0);
    b.push_back(0);
    b.resize(32, 0);
    uint32_t offsets[5] = {0, 0, 0, 0, 0};
    const Bytes *parts[5] = {&e.B, &e.matrix, &e.M, &e.clut, &e.A};
    for (int k = 0; k < 5; k++) {
        if (parts[k]->empty())
            continue;
        offsets[k] = (uint32_t)b.size();
        b.insert(b.end(), parts[k]->begin(), parts[k]->end());
        pad4(b);
    }
    for (int k = 0; k < 5; k++)
        for (int s = 0; s < 4; s++)
            b[12 + 4 * k + s] = (uint8_t)(offsets[k] >> (24 - 8 * s));
    void *form = icc_LoadTagType(b.data(), (uint32_t)b.size(), nullptr);
    return {(ICCLutABType *)form, free};
}

uint16_t curveAt(const std::vector<uint16_t> &t, uint16_t v)
{
    return icc_Interp1D16(v, t.data(), (int)t.size(), 0);
}

} // namespace

TEST(ProfileLutChain, OuterCurveFlagsFollowTheElementRules)
{
    const std::vector<uint16_t> reverse = {65535, 0};
    const std::vector<uint16_t> bend = {1000, 30000, 60000};
    const std::vector<uint16_t> in3 = {5000, 32768, 60000};

    // 'mAB ' with A curves, CLUT and B curves: A follows the flag, B runs.
    auto acb = makeAB(ICC_TYPE_MAB, 3, 3,
                      {run({curv(bend), curv(bend), curv(bend)}), {}, {}, identityClut(3),
                       run({curv(reverse), curv(reverse), curv(reverse)})});
    ASSERT_NE(nullptr, acb.get());
    uint16_t out[3], out2[3];
    icc_EvalLutAB(acb.get(), in3.data(), out, 3, 3, 0, 0);
    for (int k = 0; k < 3; k++)
        EXPECT_NEAR(curveAt(bend, in3[k]), out[k], 1) << k;
    icc_EvalLutAB(acb.get(), in3.data(), out, 3, 3, 1, 0);
    for (int k = 0; k < 3; k++)
        EXPECT_NEAR(curveAt(bend, (uint16_t)(65535 - in3[k])), out[k], 1) << k;

    // 'mAB ' of B curves only: the flag alone decides.
    auto bOnly = makeAB(ICC_TYPE_MAB, 3, 3, {run({curv(bend), paraGamma(2.0), curv({})}), {}, {}, {}, {}});
    ASSERT_NE(nullptr, bOnly.get());
    icc_EvalLutAB(bOnly.get(), in3.data(), out, 3, 3, 1, 0);
    EXPECT_EQ(0, memcmp(out, in3.data(), sizeof out));
    icc_EvalLutAB(bOnly.get(), in3.data(), out, 3, 3, 0, 1);
    EXPECT_EQ(curveAt(bend, in3[0]), out[0]);
    EXPECT_NEAR(65535.0 * std::pow(in3[1] / 65535.0, 2.0), out[1], 1.0);
    EXPECT_EQ(in3[2], out[2]);

    // 'mBA ' with B curves, matrix and M curves: M only with the last-curves flag.
    const double unit[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1}, zero[3] = {0, 0, 0};
    auto bmm = makeAB(ICC_TYPE_MBA, 3, 3,
                      {run({curv({}), curv({}), curv({})}), matrixElement(unit, zero),
                       run({curv(reverse), curv(reverse), curv(reverse)}), {}, {}});
    ASSERT_NE(nullptr, bmm.get());
    icc_EvalLutBA(bmm.get(), in3.data(), out, 3, 3, 1, 0);
    EXPECT_EQ(0, memcmp(out, in3.data(), sizeof out));
    icc_EvalLutBA(bmm.get(), in3.data(), out, 3, 3, 1, 1);
    for (int k = 0; k < 3; k++)
        EXPECT_EQ(65535 - in3[k], out[k]);

    // Counts that differ from the tag's, a tag of the other kind, an 'mBA '
    // without B curves: the output stays as it was.
    auto noB = makeAB(ICC_TYPE_MBA, 3, 3, {{}, {}, {}, identityClut(3), {}});
    ASSERT_NE(nullptr, noB.get());
    const uint16_t marker[3] = {7, 7, 7};
    memcpy(out2, marker, sizeof out2);
    icc_EvalLutAB(acb.get(), in3.data(), out2, 3, 2, 1, 1);
    icc_EvalLutAB(acb.get(), in3.data(), out2, 4, 3, 1, 1);
    icc_EvalLutAB(bmm.get(), in3.data(), out2, 3, 3, 1, 1);
    icc_EvalLutBA(acb.get(), in3.data(), out2, 3, 3, 1, 1);
    icc_EvalLutBA(noB.get(), in3.data(), out2, 3, 3, 1, 1);
    icc_EvalLutAB(nullptr, in3.data(), out2, 3, 3, 1, 1);
    EXPECT_EQ(0, memcmp(out2, marker, sizeof out2));
}

TEST(ProfileLutChain, MatrixResultsAreClampedBeforeTheNextElement)
{
    // Row 0: -x gives -3 for the input 3; row 1: x + 0.1 gives about 72000 for
    // 65535; row 2: 0.5 x + 0.25. B curves lift 0 to 1000 and bring 65535 to 60000.
    const double m[9] = {-1, 0, 0, 0, 1, 0, 0, 0, 0.5}, off[3] = {0, 0.1, 0.25};
    const std::vector<uint16_t> lift = {1000, 60000};
    auto tag = makeAB(ICC_TYPE_MAB, 3, 3,
                      {run({curv(lift), curv(lift), curv({})}), matrixElement(m, off), {}, {}, {}});
    ASSERT_NE(nullptr, tag.get());
    const uint16_t in[3] = {3, 65535, 40000};
    uint16_t out[3];
    icc_EvalLutAB(tag.get(), in, out, 3, 3, 0, 0); // the matrix applied: B curves run
    EXPECT_EQ(1000, out[0]);
    EXPECT_EQ(60000, out[1]);
    EXPECT_NEAR(40000 * 0.5 + 0.25 * 65535, out[2], 1.0);
}

TEST(ProfileLutChain, PCSConversionsAndRefusals)
{
    const std::vector<uint16_t> none;
    auto ab = makeAB(ICC_TYPE_MAB, 3, 3, {run({curv(none), curv(none), curv(none)}), {}, {}, {}, {}});
    auto ba = makeAB(ICC_TYPE_MBA, 3, 3, {run({curv(none), curv(none), curv(none)}), {}, {}, {}, {}});
    auto ba4 = makeAB(ICC_TYPE_MBA, 3, 4, {run({curv(none), curv(none), curv(none)}), {}, {}, identityClut(3, 4), {}});
    auto baNoB = makeAB(ICC_TYPE_MBA, 3, 3, {{}, {}, {}, identityClut(3), {}});
    ASSERT_TRUE(ab && ba && ba4 && baNoB);

    // Version 4 white to version 2; XYZ16 D50 to Lab16 white.
    const uint16_t white4[3] = {65535, 0x8080, 0x8080};
    uint16_t lab[3];
    ASSERT_EQ(0, icc_EvalLutABToLab16(ab.get(), white4, lab, 3, 1, 1));
    EXPECT_EQ(65280, lab[0]);
    EXPECT_EQ(0x8000, lab[1]);
    EXPECT_EQ(0x8000, lab[2]);
    const uint16_t d50[3] = {ICC_D50_X16, ICC_D50_Y16, ICC_D50_Z16};
    ASSERT_EQ(0, icc_EvalLutABToLab16(ab.get(), d50, lab, 3, 0, 1));
    EXPECT_NEAR(65280, lab[0], 1);
    EXPECT_NEAR(0x8000, lab[1], 1);
    EXPECT_NEAR(0x8000, lab[2], 1);

    const uint16_t white2[3] = {65280, 0x8000, 0x8000};
    uint16_t dev[4];
    ASSERT_EQ(0, icc_EvalLutBAFromLab16(ba.get(), white2, dev, 3, 1, 1));
    EXPECT_EQ(65535, dev[0]);
    EXPECT_EQ(0x8080, dev[1]);
    ASSERT_EQ(0, icc_EvalLutBAFromLab16(ba.get(), white2, dev, 3, 0, 1)); // XYZ taken as it is
    EXPECT_EQ(0, memcmp(dev, white2, 6));

    uint16_t keep[4] = {9, 9, 9, 9};
    struct Case {
        const char *what;
        int result;
    } cases[] = {
        {"mAB input count", icc_EvalLutABToLab16(ab.get(), white4, keep, 4, 1, 1)},
        {"mAB of four outputs", icc_EvalLutABToLab16((const ICCLutABType *)ba4.get(), white4, keep, 3, 1, 1)},
        {"mBA given as mAB", icc_EvalLutABToLab16(ba.get(), white4, keep, 3, 1, 1)},
        {"mAB null", icc_EvalLutABToLab16(nullptr, white4, keep, 3, 1, 1)},
        {"mBA output count", icc_EvalLutBAFromLab16(ba4.get(), white2, keep, 3, 1, 1)},
        {"mBA without B curves", icc_EvalLutBAFromLab16(baNoB.get(), white2, keep, 3, 1, 1)},
        {"mAB given as mBA", icc_EvalLutBAFromLab16(ab.get(), white2, keep, 3, 1, 1)},
        {"mBA null output", icc_EvalLutBAFromLab16(ba.get(), white2, nullptr, 3, 1, 1)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(-1, c.result) << c.what;
    for (uint16_t v : keep)
        EXPECT_EQ(9, v);
}

TEST(ProfileLut16, ChannelCountsSignaturesAndXYZMatrix)
{
    Both cmyk(readFile(std::string(kGhostscript) + "default_cmyk.icc"));
    ASSERT_NE(nullptr, cmyk.ours);
    auto *lut = (const ICCLut16Type *)cmyk.tag("A2B0");
    ASSERT_NE(nullptr, lut);
    std::mt19937 rng(4);
    for (int i = 0; i < 200; i++) {
        uint16_t a[4], b[4], la[3], lb[3];
        for (int k = 0; k < 4; k++)
            a[k] = b[k] = (uint16_t)rng();
        ASSERT_EQ(0, icc_EvalLut16DeviceToPCS(lut, a, la, sig4("CMYK"), 1, 1));
        ASSERT_EQ(0, icc_EvalLut16DeviceToPCSByCount(lut, b, lb, 4, 1, 1));
        ASSERT_EQ(0, memcmp(la, lb, sizeof la));
    }
    uint16_t in[4] = {1, 2, 3, 4}, out[3] = {9, 9, 9};
    for (int count : {0, 3, 5, 17, -1})
        EXPECT_EQ(-1, icc_EvalLut16DeviceToPCSByCount(lut, in, out, count, 1, 1)) << count;
    EXPECT_EQ(-1, icc_EvalLut16DeviceToPCS(lut, in, out, sig4("RGB "), 1, 1));
    EXPECT_EQ(-1, icc_EvalLut16DeviceToPCS(lut, in, out, sig4("what"), 1, 1));
    EXPECT_EQ(9, out[0]);

    // 'XYZ ' device space: the matrix result replaces the input.
    Both xyz(readFile(std::string(kSystem) + "LCMSXYZI.ICM"));
    ASSERT_NE(nullptr, xyz.ours);
    int k = ICC_LoadTag(xyz.ours, sig4("A2B0"));
    ASSERT_GE(k, 0);
    uint32_t size = xyz.ours->tagDataSize[k];
    Bytes copy(size);
    memcpy(copy.data(), xyz.ours->tagData[k], size);
    auto *mine = (ICCLut16Type *)copy.data();
    memset(mine->matrix, 0, sizeof mine->matrix);
    mine->matrix[1] = 0x10000; // X' = Y
    mine->matrix[3] = 0x8000;  // Y' = X / 2
    mine->matrix[8] = 0x20000; // Z' = 2 Z
    uint16_t v[3] = {20000, 30000, 40000};
    uint16_t lab[3];
    ASSERT_EQ(0, icc_EvalLut16DeviceToPCS(mine, v, lab, sig4("XYZ "), 0, 1));
    EXPECT_EQ(30000, v[0]);
    EXPECT_EQ(10000, v[1]);
    EXPECT_EQ(65535, v[2]);
}

// --- Maximum total ink --------------------------------------------------------

namespace {

// A version 2 CMYK printer profile with lut16 BToA tables: B2A0 whose output
// tables are all 65535, B2A1 whose CLUT is 0 except one node (65535, 32768,
// 0, 0) with identity output tables. No B2A2.
Bytes makeInkProfile(cmsProfileClassSignature cls, cmsColorSpaceSignature space)
{
    cmsHPROFILE h = cmsCreateProfilePlaceholder(NULL);
    cmsSetProfileVersion(h, 2.4);
    cmsSetDeviceClass(h, cls);
    cmsSetColorSpace(h, space);
    cmsSetPCS(h, cmsSigLabData);
    int outputs = cmsChannelsOf(space);
    for (int which = 0; which < 2; which++) {
        cmsPipeline *p = cmsPipelineAlloc(NULL, 3, outputs);
        std::vector<cmsToneCurve *> in3 = {tableCurve(1, 256), tableCurve(1, 256), tableCurve(1, 256)};
        cmsPipelineInsertStage(p, cmsAT_END, curves(in3));
        const cmsUInt32Number grid[3] = {5, 5, 5};
        std::vector<cmsUInt16Number> table(125 * outputs, 0);
        table[62 * outputs + 0] = 65535; // the middle node
        table[62 * outputs + 1] = 32768;
        cmsPipelineInsertStage(p, cmsAT_END,
                               cmsStageAllocCLut16bitGranular(NULL, grid, 3, outputs, table.data()));
        std::vector<cmsToneCurve *> outC;
        for (int k = 0; k < outputs; k++) {
            std::vector<cmsUInt16Number> t(256, 65535);
            outC.push_back(which == 0 ? cmsBuildTabulatedToneCurve16(NULL, 256, t.data())
                                      : tableCurve(1, 256));
        }
        cmsPipelineInsertStage(p, cmsAT_END, curves(outC));
        cmsWriteTag(h, which == 0 ? cmsSigBToA0Tag : cmsSigBToA1Tag, p);
        cmsPipelineFree(p);
    }
    return saveProfile(h);
}

} // namespace

TEST(ProfileLutInk, MaximumTotalInkByIntentAndTableKind)
{
    Both ink(makeInkProfile(cmsSigOutputClass, cmsSigCmykData));
    ASSERT_NE(nullptr, ink.ours);
    ASSERT_EQ(ICC_TYPE_LUT16, formType(ink.tag("B2A0")));
    struct Case {
        int intent, expect;
    } cases[] = {{0, 1020}, {1, 255 + 128}, {3, 255 + 128}, {2, -1}, {4, -1}, {-1, -1}};
    for (const Case &c : cases)
        EXPECT_EQ(c.expect, icc_GetMaxTotalInk(ink.ours, c.intent)) << c.intent;

    Both monitor(makeInkProfile(cmsSigDisplayClass, cmsSigCmykData));
    Both rgb(makeInkProfile(cmsSigOutputClass, cmsSigRgbData));
    EXPECT_EQ(-1, icc_GetMaxTotalInk(monitor.ours, 0));
    EXPECT_EQ(-1, icc_GetMaxTotalInk(rgb.ours, 0));
    EXPECT_EQ(-1, icc_GetMaxTotalInk(nullptr, 0));

    // Real profiles: the fixture was made with a total ink limit of 300 %.
    Both fogra(readFile(fixture("fogra39l_ql.icc")));
    int fograInk = icc_GetMaxTotalInk(fogra.ours, 1);
    printf("  max total ink: fogra39l_ql %d (%.1f %%)\n", fograInk, fograInk / 2.55);
    EXPECT_GE(fograInk, 290 * 255 / 100);
    EXPECT_LE(fograInk, 300 * 255 / 100 + 4);
    Both gs(readFile(std::string(kGhostscript) + "default_cmyk.icc"));
    int gsInk = icc_GetMaxTotalInk(gs.ours, 0); // lut8
    printf("  max total ink: default_cmyk %d (%.0f %%)\n", gsInk, gsInk / 2.55);
    EXPECT_GT(gsInk, 500);
    EXPECT_LE(gsInk, 1020);

    // 'mBA ': every CLUT node through the A curves, evaluated independently
    // by Little CMS on curves built as makePrinter builds them.
    Bytes v4 = makePrinter(true, false, false);
    Both built(v4);
    cmsToneCurve *a[4] = {gammaCurve(1.1), tableCurve(0.9, 64), gammaCurve(1.0),
                          tableCurve(1.3, 1024)};
    long expect = 0;
    const int g[3] = {9, 11, 7};
    for (int i = 0; i < g[0]; i++)
        for (int j = 0; j < g[1]; j++)
            for (int k = 0; k < g[2]; k++) {
                cmsUInt16Number node[3] = {(cmsUInt16Number)(i * 65535 / (g[0] - 1)),
                                           (cmsUInt16Number)(j * 65535 / (g[1] - 1)),
                                           (cmsUInt16Number)(k * 65535 / (g[2] - 1))};
                cmsUInt16Number cmyk[4];
                sampleToCMYK(node, cmyk, nullptr);
                long sum = 0;
                for (int c = 0; c < 4; c++)
                    sum += cmsEvalToneCurve16(a[c], cmyk[c]);
                expect = std::max(expect, sum >> 8);
            }
    for (cmsToneCurve *c : a)
        cmsFreeToneCurve(c);
    int got = icc_GetMaxTotalInk(built.ours, 1);
    EXPECT_NEAR(expect, got, 1);
    EXPECT_EQ(got, icc_GetMaxTotalInk(built.ours, 3));
}

TEST(ProfileLutChain, DegenerateTablesStayInsideTheirData)
{
    // Stored lut16 with one grid point, no input table entries and one output
    // entry; lut8 with one grid point. Decoded forms are exactly their size,
    // so a read past the data shows under the address sanitizer.
    for (unsigned outputs : {3u, 4u}) {
        Bytes b;
        be32(b, ICC_TYPE_LUT16);
        be32(b, 0);
        b.push_back(3);
        b.push_back((uint8_t)outputs);
        b.push_back(1);
        b.push_back(0);
        for (int k = 0; k < 9; k++)
            be32(b, k % 4 == 0 ? 0x10000 : 0);
        be16(b, 0); // input entries
        be16(b, 1); // output entries
        for (unsigned o = 0; o < outputs; o++)
            be16(b, (uint16_t)(1000 * (o + 1))); // the single node
        for (unsigned o = 0; o < outputs; o++)
            be16(b, 500);
        std::unique_ptr<ICCLut16Type, void (*)(void *)> lut(
            (ICCLut16Type *)icc_LoadTagType(b.data(), (uint32_t)b.size(), nullptr), free);
        ASSERT_NE(nullptr, lut.get());
        uint16_t in[3] = {65535, 100, 0}, out[4] = {1, 1, 1, 1};
        if (outputs == 3) {
            EXPECT_EQ(0, icc_EvalLut16_3to3(lut.get(), in, out, 1, 1));
            EXPECT_EQ(0, icc_EvalLut16DeviceToPCS(lut.get(), in, out, sig4("RGB "), 0, 1));
        } else {
            EXPECT_EQ(0, icc_EvalLut16_3toN(lut.get(), in, out, 4, 1, 1));
            EXPECT_EQ(0, icc_EvalLut16_3toN(lut.get(), in, out, 4, 1, 0));
            EXPECT_EQ(4000, out[3]); // the node, without output tables
        }
    }
    {
        Bytes b;
        be32(b, ICC_TYPE_LUT8);
        be32(b, 0);
        b.push_back(5);
        b.push_back(3);
        b.push_back(1);
        b.push_back(0);
        for (int k = 0; k < 9; k++)
            be32(b, 0);
        b.resize(48 + 5 * 256, 0);
        b.push_back(255);
        b.push_back(128);
        b.push_back(0);
        for (int o = 0; o < 3; o++)
            for (int e = 0; e < 256; e++)
                b.push_back((uint8_t)e);
        std::unique_ptr<ICCLut8Type, void (*)(void *)> lut(
            (ICCLut8Type *)icc_LoadTagType(b.data(), (uint32_t)b.size(), nullptr), free);
        ASSERT_NE(nullptr, lut.get());
        const uint16_t in[5] = {65535, 65535, 0, 30000, 65535};
        uint16_t out[3];
        ASSERT_EQ(0, icc_EvalLut8_Nto3(lut.get(), in, out, 5, 1, 1));
        EXPECT_EQ(0xFF00, out[0]);
        EXPECT_EQ(0x8000, out[1]);
        EXPECT_EQ(0, out[2]);
    }
    // 'mAB ' whose CLUT has a dimension of one point and one of none: the
    // first evaluates, the second is skipped (the loader accepts it: it holds
    // no entries).
    for (uint8_t second : {1, 0}) {
        Bytes clut(16, 0);
        clut[0] = 2;
        clut[1] = second;
        clut[2] = 2;
        clut.push_back(2);
        clut.resize(20, 0);
        for (int n = 0; n < 4 * second; n++)
            for (int o = 0; o < 3; o++)
                be16(clut, (uint16_t)(n * 10000 + o));
        const std::vector<uint16_t> none;
        auto tag = makeAB(ICC_TYPE_MAB, 3, 3, {run({curv(none), curv(none), curv(none)}), {}, {}, clut,
                                               run({curv(none), curv({}), curv(none)})});
        ASSERT_NE(nullptr, tag.get()) << int(second);
        const uint16_t in[3] = {65535, 65535, 65535};
        uint16_t out[3] = {0, 0, 0};
        icc_EvalLutAB(tag.get(), in, out, 3, 3, 1, 1);
        if (second == 1)
            EXPECT_EQ(30000, out[0]);
        else
            EXPECT_EQ(65535, out[0]); // CLUT refused, the values pass on
    }
}
