// Proofing simulation table and the proofer table builders.

#include "engine/transform/proofing.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/colour/curves.h"
#include "engine/colour/gamutbound.h"
#include "engine/colour/lut.h"
#include "engine/icc/iccnumbers.h"
#include "tests/engine/transform/build_test_util.h"
#include "tests/engine/transform/proof_test_util.h"

namespace {

using convtest::openImage;
using convtest::ProfilePtr;

using kt::Owned;

template <class T> Owned<T> zeroBlock()
{
    return Owned<T>((T *)calloc(1, sizeof(T)));
}

const uint8_t *node(const CMMProofBlock *b, int c, int m, int y)
{
    return b->grid + 3 * (c + 16 * m + 256 * y);
}

// The printer's Lab at a CMYK colour, through its own table.
void printerLab16(ICCProfile *p, const uint16_t cmyk[4], uint16_t lab[3])
{
    int index = ICC_LoadTag(p, ICC_SIG('A', '2', 'B', '0'));
    ASSERT_GE(index, 0);
    uint16_t in[4] = {cmyk[0], cmyk[1], cmyk[2], cmyk[3]};
    ASSERT_EQ(icc_EvalLut16_4to3((const ICCLut16Type *)p->tagData[index], in, lab, 1, 1), 0);
}

class SimulationTable : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        printer = new std::vector<uint8_t>(prooftest::printerProfile(1.0, {"A2B0", "A2B1"}));
        ProfilePtr p = openImage(*printer);
        ASSERT_TRUE(p);
        self = new CMMProofBlock;
        memset(self, 0, sizeof(*self));
        ASSERT_EQ(icc_BuildFullSimulationTable(p.get(), p.get(), 0, 5, 0, 0, self), 0);
    }
    static void TearDownTestSuite()
    {
        delete printer;
        delete self;
    }
    static std::vector<uint8_t> *printer;
    static CMMProofBlock *self; // the printer simulated on itself, unsmoothed
};
std::vector<uint8_t> *SimulationTable::printer;
CMMProofBlock *SimulationTable::self;

TEST_F(SimulationTable, ProfileAgainstItselfIsTheIdentityInGamut)
{
    ProfilePtr p = openImage(*printer);
    // Nodes whose colour the printer's boundary holds must come back within
    // 2/255; the others are mapped and may move.
    std::vector<uint16_t> labGrid(4096 * 3);
    for (int i = 0; i < 4096; i++) {
        uint16_t cmyk[4] = {(uint16_t)(((i >> 8) & 15) * 4369), (uint16_t)(((i >> 4) & 15) * 4369),
                            (uint16_t)((i & 15) * 4369), 0};
        printerLab16(p.get(), cmyk, &labGrid[3 * i]);
    }
    GamutBoundary *boundary = NULL;
    ASSERT_EQ(gamut_createBoundary(labGrid.data(), 0, &boundary), 0);
    int inside = 0, worst = 0;
    for (int y = 0; y < 16; y++)
        for (int m = 0; m < 16; m++)
            for (int c = 0; c < 16; c++) {
                const uint16_t *lab = &labGrid[3 * (256 * c + 16 * m + y)];
                float f[3] = {lab[0] / 652.8f, (lab[1] - 32768) / 256.0f,
                              (lab[2] - 32768) / 256.0f};
                if (gamut_mapColor(boundary, f, 0, NULL) != 1)
                    continue;
                inside++;
                const uint8_t *n = node(self, c, m, y);
                const int want[3] = {c * 17, m * 17, y * 17};
                for (int ch = 0; ch < 3; ch++) {
                    const int d = abs((int)n[ch] - want[ch]);
                    worst = d > worst ? d : worst;
                    EXPECT_LE(d, 2) << "node " << c << "," << m << "," << y << " ch " << ch;
                }
            }
    gamut_freeBoundary(boundary);
    EXPECT_GT(inside, 4096 * 8 / 10) << "in-gamut nodes";
    RecordProperty("worst", worst);
    RecordProperty("inside", inside);
}

TEST_F(SimulationTable, BlockPartsAndKMap)
{
    EXPECT_EQ(node(self, 0, 0, 0)[0] | node(self, 0, 0, 0)[1] | node(self, 0, 0, 0)[2], 0);
    for (int c = 0; c < 3; c++)
        for (int i = 0; i < 256; i++) {
            ASSERT_EQ(self->inputCurves[c][i], i * 257);
            ASSERT_EQ(self->outputTables[c][i], i);
        }
    for (int k = 0; k < 256; k++)
        EXPECT_LE(abs((int)self->kMap[k] - k), 2) << k;
    EXPECT_EQ(self->gamutMapping, 5);
    EXPECT_EQ(self->flags, 0);
    for (size_t i = 12288; i < sizeof(self->grid); i++)
        ASSERT_EQ(self->grid[i], 0);
}

TEST_F(SimulationTable, WeakerPressOnStrongerProoferSmoothedAndCleaned)
{
    // A press with weaker dyes fits inside the proofer: its ramps need less
    // ink, and clean-up keeps the side channels from falling along them.
    std::vector<uint8_t> press = prooftest::printerProfile(0.8, {"A2B0"});
    ProfilePtr sim = openImage(press), prf = openImage(*printer);
    Owned<CMMProofBlock> b = zeroBlock<CMMProofBlock>();
    ASSERT_EQ(icc_BuildFullSimulationTable(sim.get(), prf.get(), 1, 5, 1, 1, b.get()), 0);
    EXPECT_EQ(b->flags, 1);
    EXPECT_EQ(b->gamutMapping, 5);
    EXPECT_EQ(node(b.get(), 0, 0, 0)[0] | node(b.get(), 0, 0, 0)[1] | node(b.get(), 0, 0, 0)[2], 0);
    EXPECT_LT(node(b.get(), 15, 0, 0)[0], 240);
    EXPECT_GT(node(b.get(), 15, 0, 0)[0], 150);
    const int stride[3] = {3, 48, 768};
    for (int ch = 0; ch < 3; ch++)
        for (int i = 0; i < 15; i++)
            for (int other = 0; other < 3; other++) {
                if (other == ch)
                    continue;
                const uint8_t *a = b->grid + i * stride[ch];
                EXPECT_LE(a[other], a[stride[ch] + other]) << "ramp " << ch << " node " << i;
            }
}

TEST_F(SimulationTable, TablesAreChosenByIntentWithFallBack)
{
    std::vector<uint8_t> onlyA2B0 = prooftest::printerProfile(1.0, {"A2B0"});
    std::vector<uint8_t> onlyA2B1 = prooftest::printerProfile(1.0, {"A2B1"});
    ProfilePtr a0 = openImage(onlyA2B0), a1 = openImage(onlyA2B1), both = openImage(*printer);
    Owned<CMMProofBlock> b = zeroBlock<CMMProofBlock>();

    // Simulated without A2B1 falls back to A2B0; the proofer must have it.
    EXPECT_EQ(icc_BuildFullSimulationTable(a0.get(), a0.get(), 1, 5, 0, 0, b.get()), 0);
    memset(b.get(), 0x5A, sizeof(CMMProofBlock));
    EXPECT_LT(icc_BuildFullSimulationTable(a0.get(), a1.get(), 1, 5, 0, 0, b.get()), 0);
    EXPECT_LT(icc_BuildFullSimulationTable(a1.get(), a1.get(), 2, 5, 0, 0, b.get()), 0);
    for (size_t i = 0; i < sizeof(CMMProofBlock); i++)
        ASSERT_EQ(((uint8_t *)b.get())[i], 0x5A) << "block written on failure";

    // A table type other than lut8, lut16, 'mAB ' is refused.
    std::vector<convtest::Tag> tags = {{"A2B0", convtest::curveTag({0, 65535})}};
    std::vector<uint8_t> curveOnly = convtest::makeProfile(convtest::Header(), tags);
    ProfilePtr bad = openImage(curveOnly);
    ASSERT_TRUE(bad);
    EXPECT_EQ(icc_BuildFullSimulationTable(bad.get(), both.get(), 0, 5, 0, 0, b.get()), -1);
    EXPECT_EQ(icc_BuildFullSimulationTable(both.get(), bad.get(), 0, 5, 0, 0, b.get()), -1);

    EXPECT_EQ(icc_BuildFullSimulationTable(NULL, both.get(), 0, 5, 0, 0, b.get()), -1);
    EXPECT_EQ(icc_BuildFullSimulationTable(both.get(), NULL, 0, 5, 0, 0, b.get()), -1);
    EXPECT_EQ(icc_BuildFullSimulationTable(both.get(), both.get(), 0, 5, 0, 0, NULL), -1);
}

} // namespace

// ---------------------------------------------------------------------------
// Proofer tables, checked against Little CMS.

#include <lcms2.h>

#include "engine/conversions/chain.h"

namespace {

std::vector<uint8_t> readFile(const std::string &path)
{
    FILE *f = fopen(path.c_str(), "rb");
    std::vector<uint8_t> bytes;
    if (f == NULL)
        return bytes;
    uint8_t buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
        bytes.insert(bytes.end(), buf, buf + n);
    fclose(f);
    return bytes;
}

std::vector<uint8_t> srgbV2()
{
    cmsHPROFILE p = cmsCreate_sRGBProfile();
    cmsSetProfileVersion(p, 2.1);
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(p, NULL, &size);
    std::vector<uint8_t> bytes(size);
    cmsSaveProfileToMem(p, bytes.data(), &size);
    cmsCloseProfile(p);
    return bytes;
}

// The Lab of 8-bit CMYK values through a profile (Little CMS, relative).
struct CmykToLab {
    explicit CmykToLab(const std::vector<uint8_t> &bytes)
    {
        p = cmsOpenProfileFromMem(bytes.data(), (cmsUInt32Number)bytes.size());
        lab = cmsCreateLab4Profile(NULL);
        t = cmsCreateTransform(p, TYPE_CMYK_8, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC,
                               cmsFLAGS_NOCACHE);
    }
    ~CmykToLab()
    {
        cmsDeleteTransform(t);
        cmsCloseProfile(lab);
        cmsCloseProfile(p);
    }
    double dE(const uint8_t a[4], const uint8_t b[4]) const
    {
        cmsCIELab la, lb;
        cmsDoTransform(t, a, &la, 1);
        cmsDoTransform(t, b, &lb, 1);
        return cmsDeltaE(&la, &lb);
    }
    cmsHPROFILE p, lab;
    cmsHTRANSFORM t;
};

using bt::ChainPtr;

// The engine's own chain of two profiles at relative intent, no options.
ChainPtr chainOf(ICCProfile *a, ICCProfile *b)
{
    ICCProfile *list[2] = {a, b};
    ICCIntentPair pairs[1] = {{1, 1}};
    const uint32_t options[1] = {0};
    return ChainPtr(icc_createMultiConversion(list, 2, pairs, options));
}

// Median and 95th percentile.
std::pair<double, double> spread(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return {v[v.size() / 2], v[v.size() * 95 / 100]};
}

const std::string kFogra = std::string(QUILLAR_TEST_DATA) + "/profiles/fogra39l_ql.icc";

class ProoferTables : public ::testing::Test {
protected:
    void SetUp() override
    {
        srgb = srgbV2();
        fogra = readFile(kFogra);
        ASSERT_FALSE(fogra.empty());
    }
    // The byte a grid node gives through its channel's output table.
    static int out(const uint8_t *tables, const uint8_t *node, int c)
    {
        return tables[256 * c + node[c]];
    }
    std::vector<uint8_t> srgb, fogra;
};

TEST_F(ProoferTables, RGBToItselfIsTheIdentity)
{
    ProfilePtr a = openImage(srgb), b = openImage(srgb);
    Owned<CMMGrid3Block> blk = zeroBlock<CMMGrid3Block>();
    ASSERT_EQ(icc_FillRGBGrid3Block(a.get(), b.get(), 1, 0, blk.get()), 0);
    int worst = 0;
    for (int bl = 0; bl < 16; bl++)
        for (int g = 0; g < 16; g++)
            for (int r = 0; r < 16; r++) {
                const uint8_t *n = blk->grid + 4 * (r + 16 * g + 256 * bl);
                const int want[3] = {r * 17, g * 17, bl * 17};
                for (int c = 0; c < 3; c++)
                    worst = std::max(worst, abs(out(&blk->outputTables[0][0], n, c) - want[c]));
                ASSERT_EQ(n[3], 0);
            }
    EXPECT_LE(worst, 2);
    for (int i = 0; i < 256; i++)
        ASSERT_EQ(blk->inputCurves[1][i], i * 257);
}

TEST_F(ProoferTables, RGBToCMYKAgreesWithLittleCMS)
{
    ProfilePtr s = openImage(srgb), d = openImage(fogra);
    ASSERT_TRUE(d);
    Owned<CMMGrid3Block> blk = zeroBlock<CMMGrid3Block>();
    ASSERT_EQ(icc_FillRGBGrid3Block(s.get(), d.get(), 1, 0, blk.get()), 0);

    cmsHPROFILE ls = cmsOpenProfileFromMem(srgb.data(), (cmsUInt32Number)srgb.size());
    cmsHPROFILE ld = cmsOpenProfileFromMem(fogra.data(), (cmsUInt32Number)fogra.size());
    cmsHTRANSFORM t = cmsCreateTransform(ls, TYPE_RGB_16, ld, TYPE_CMYK_16,
                                         INTENT_RELATIVE_COLORIMETRIC,
                                         cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
    ASSERT_NE(t, nullptr);
    // Separations may differ where the tables interpolate differently, so
    // the two CMYK results are compared by the colour they print.
    CmykToLab toLab(fogra);
    ChainPtr chain = chainOf(s.get(), d.get());
    ASSERT_TRUE(chain);
    std::vector<double> errors;
    int chainWorst = 0, chainOver = 0;
    for (int i = 0; i < 4096; i++) {
        const int r = i & 15, g = (i >> 4) & 15, b = i >> 8;
        uint16_t in[3] = {(uint16_t)(r * 4369), (uint16_t)(g * 4369), (uint16_t)(b * 4369)};
        uint16_t ref[4];
        cmsDoTransform(t, in, ref, 1);
        const uint8_t *n = blk->grid + 4 * i;
        uint8_t ours[4], theirs[4];
        uint16_t engine[16] = {0};
        ASSERT_EQ(icc_evalMultiConversion(chain.get(), in, engine, 1, 1, nullptr), 0);
        for (int c = 0; c < 4; c++) {
            ours[c] = (uint8_t)out(&blk->outputTables[0][0], n, c);
            theirs[c] = (uint8_t)((ref[c] + 128) / 257);
            const int d8 = abs(ours[c] - (engine[c] + 128) / 257);
            chainWorst = std::max(chainWorst, d8);
            chainOver += d8 > 2;
        }
        errors.push_back(toLab.dE(ours, theirs));
    }
    // Against the engine's own chain only the 8-bit node differs.
    RecordProperty("chainWorst", chainWorst);
    EXPECT_LE(chainOver, 4096 * 4 / 100) << "worst " << chainWorst;
    cmsDeleteTransform(t);
    cmsCloseProfile(ls);
    cmsCloseProfile(ld);
    auto [median, p95] = spread(errors);
    RecordProperty("median", std::to_string(median));
    RecordProperty("p95", std::to_string(p95));
    // The engine's table interpolation differs from Little CMS's by up to
    // about 2 % of the ink in this profile's BToA (seen on single Lab
    // colours too); measured here: median 1.03, p95 3.17.
    EXPECT_LE(median, 1.5);
    EXPECT_LE(p95, 4.0);
}

TEST_F(ProoferTables, PureKNeutralsAndNearBlackCleanUp)
{
    ProfilePtr s = openImage(srgb), d = openImage(fogra);
    Owned<CMMGrid3Block> plain = zeroBlock<CMMGrid3Block>(), k = zeroBlock<CMMGrid3Block>();
    ASSERT_EQ(icc_FillRGBGrid3Block(s.get(), d.get(), 1, 0, plain.get()), 0);
    ASSERT_EQ(icc_FillRGBGrid3Block(s.get(), d.get(), 1, ICC_PROOF_PURE_K | ICC_PROOF_CLEAN_BLACK,
                                    k.get()),
              0);
    const uint8_t *tables = &k->outputTables[0][0];
    int previousK = -1;
    for (int v = 0; v < 16; v++) {
        const uint8_t *n = k->grid + 4 * (v + 16 * v + 256 * v);
        for (int c = 0; c < 3; c++)
            EXPECT_LE(out(tables, n, c), 1) << "neutral " << v << " channel " << c;
        // Lighter neutrals take less black.
        const int kOut = out(tables, n, 3);
        if (previousK >= 0) {
            EXPECT_LE(kOut, previousK + 1) << v;
        }
        previousK = kOut;
    }
    EXPECT_GT(out(tables, k->grid, 3), 200);
    // Other nodes are as without the options.
    EXPECT_EQ(0, memcmp(plain->grid + 4, k->grid + 4, 4 * 16));
}

TEST_F(ProoferTables, RefusedProfilesFallBackToTheDefaultRGB)
{
    ProfilePtr cmyk = openImage(fogra), rgb = openImage(srgb);
    Owned<CMMGrid3Block> a = zeroBlock<CMMGrid3Block>(), b = zeroBlock<CMMGrid3Block>();
    const int level = icc_GetLogLevel();
    icc_SetLogLevel(1);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(icc_FillRGBGrid3Block(cmyk.get(), rgb.get(), 0, 0, a.get()), ICC_PROOF_DEFAULT_SOURCE);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("ICC_GetRGBProofer: Could not process source profile -- using ZUDORI.\n"),
              std::string::npos);
    // A missing source is the default RGB without a message.
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(icc_FillRGBGrid3Block(NULL, rgb.get(), 0, 0, b.get()), 0);
    err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("Could not process"), std::string::npos);
    EXPECT_EQ(0, memcmp(a->grid, b->grid, sizeof(a->grid)));

    // A destination without a PCS-to-device table.
    std::vector<uint8_t> noB2A = prooftest::printerProfile(1.0, {"A2B0"});
    ProfilePtr bad = openImage(noB2A);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(icc_FillRGBGrid3Block(rgb.get(), bad.get(), 0, 0, a.get()), ICC_PROOF_DEFAULT_DEST);
    err = ::testing::internal::GetCapturedStderr();
    icc_SetLogLevel(level);
    EXPECT_NE(err.find("ICC_GetRGBProofer: Could not process destination profile -- using ZUDORI.\n"),
              std::string::npos);
    // Default RGB on both ends is the identity.
    EXPECT_EQ(icc_FillRGBGrid3Block(NULL, NULL, 0, 0, a.get()), 0);
    for (int i = 0; i < 4096; i++)
        for (int c = 0; c < 3; c++) {
            const int want = ((i >> (4 * c)) & 15) * 17;
            ASSERT_LE(abs(a->grid[4 * i + c] - want), 1) << i;
        }

    EXPECT_EQ(icc_FillRGBGrid3Block(rgb.get(), rgb.get(), 0, 0, NULL), -1);
    uint8_t grid[4 * 8];
    uint16_t curves[768];
    uint8_t tables[1024];
    EXPECT_EQ(ICC_GetRGBProofer(rgb.get(), rgb.get(), 0, 0, 1, grid, curves, tables), 0);
    EXPECT_EQ(ICC_GetRGBProofer(rgb.get(), rgb.get(), 0, 0, 2, NULL, curves, tables), 0);
}

TEST_F(ProoferTables, CMYKToItselfAgreesWithLittleCMS)
{
    ProfilePtr s = openImage(fogra), d = openImage(fogra);
    Owned<CMMGrid4Block> blk = zeroBlock<CMMGrid4Block>();
    ASSERT_EQ(icc_FillCMYKGrid4Block(s.get(), d.get(), 1, 0, blk.get()), 0);

    cmsHPROFILE lp = cmsOpenProfileFromMem(fogra.data(), (cmsUInt32Number)fogra.size());
    cmsHTRANSFORM t = cmsCreateTransform(lp, TYPE_CMYK_16, lp, TYPE_CMYK_16,
                                         INTENT_RELATIVE_COLORIMETRIC,
                                         cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
    ASSERT_NE(t, nullptr);
    // Grid nodes sit after the source's input tables: the device value of a
    // node is the input tables' inverse at the node value.
    CmykToLab toLab(fogra);
    ChainPtr chain = chainOf(s.get(), d.get());
    ASSERT_TRUE(chain);
    std::vector<double> errors;
    int chainWorst = 0, chainOver = 0, total = 0;
    for (int k = 0; k < 11; k += 2)
        for (int y = 0; y < 11; y++)
            for (int m = 0; m < 11; m++)
                for (int c = 0; c < 11; c++) {
                    const int idx[4] = {c, m, y, k};
                    uint16_t in[4];
                    for (int ch = 0; ch < 4; ch++)
                        in[ch] = icc_Interp1D16((uint16_t)((65535 * idx[ch] + 5) / 10),
                                                blk->inputCurves[ch], 256, 1);
                    uint16_t ref[4];
                    cmsDoTransform(t, in, ref, 1);
                    const uint8_t *n = blk->grid + 4 * (c + 11 * m + 121 * y + 1331 * k);
                    uint8_t ours[4], theirs[4];
                    uint16_t engine[16] = {0};
                    ASSERT_EQ(icc_evalMultiConversion(chain.get(), in, engine, 1, 1, nullptr), 0);
                    for (int ch = 0; ch < 4; ch++) {
                        ours[ch] = (uint8_t)out(&blk->outputTables[0][0], n, ch);
                        theirs[ch] = (uint8_t)((ref[ch] + 128) / 257);
                        const int d8 = abs(ours[ch] - (engine[ch] + 128) / 257);
                        chainWorst = std::max(chainWorst, d8);
                        chainOver += d8 > 2;
                        total++;
                    }
                    errors.push_back(toLab.dE(ours, theirs));
                }
    RecordProperty("chainWorst", chainWorst);
    EXPECT_LE(chainOver, total / 100) << "worst " << chainWorst;
    cmsDeleteTransform(t);
    cmsCloseProfile(lp);
    auto [median, p95] = spread(errors);
    RecordProperty("median", std::to_string(median));
    RecordProperty("p95", std::to_string(p95));
    EXPECT_LE(median, 1.0);
    EXPECT_LE(p95, 3.0);
}

TEST_F(ProoferTables, CMYKProoferRefusesOtherSources)
{
    ProfilePtr rgb = openImage(srgb), cmyk = openImage(fogra);
    std::vector<uint8_t> link = prooftest::printerProfile(1.0, {"A2B0"});
    link[12] = 'l', link[13] = 'i', link[14] = 'n', link[15] = 'k';
    ProfilePtr notOutput = openImage(link);
    Owned<CMMGrid4Block> blk = zeroBlock<CMMGrid4Block>();
    memset(blk.get(), 0x77, sizeof(CMMGrid4Block));
    EXPECT_EQ(icc_FillCMYKGrid4Block(rgb.get(), cmyk.get(), 0, 0, blk.get()), -1);
    EXPECT_EQ(icc_FillCMYKGrid4Block(notOutput.get(), cmyk.get(), 0, 0, blk.get()), -1);
    EXPECT_EQ(icc_FillCMYKGrid4Block(NULL, cmyk.get(), 0, 0, blk.get()), -1);
    EXPECT_EQ(icc_FillCMYKGrid4Block(cmyk.get(), NULL, 0, 0, blk.get()), -1);
    std::vector<uint8_t> noB2A = prooftest::printerProfile(1.0, {"A2B0"});
    ProfilePtr bad = openImage(noB2A);
    EXPECT_EQ(icc_FillCMYKGrid4Block(cmyk.get(), bad.get(), 0, 0, blk.get()), -1);
    for (size_t i = 0; i < sizeof(CMMGrid4Block); i++)
        ASSERT_EQ(((uint8_t *)blk.get())[i], 0x77) << "block written on failure";
    EXPECT_EQ(icc_FillCMYKGrid4Block(cmyk.get(), cmyk.get(), 0, 0, NULL), -1);
}

TEST_F(ProoferTables, CMYKPureKAxisAndOptionsRun)
{
    ProfilePtr s = openImage(fogra), d = openImage(fogra);
    Owned<CMMGrid4Block> blk = zeroBlock<CMMGrid4Block>();
    ASSERT_EQ(icc_FillCMYKGrid4Block(s.get(), d.get(), 0, ICC_PROOF_PURE_K | ICC_PROOF_BLACK_SCALE,
                                     blk.get()),
              0);
    const uint8_t *tables = &blk->outputTables[0][0];
    // Black alone stays black alone and grows with the source's black.
    int previous = -1;
    for (int k = 0; k < 11; k++) {
        const uint8_t *n = blk->grid + 4 * (1331 * k);
        for (int c = 0; c < 3; c++)
            EXPECT_LE(out(tables, n, c), 1) << "K node " << k;
        EXPECT_GE(out(tables, n, 3), previous) << "K node " << k;
        previous = out(tables, n, 3);
    }
    EXPECT_GT(previous, 200);
    // Absolute intent and the hue hexagon complete without failing.
    EXPECT_EQ(icc_FillCMYKGrid4Block(s.get(), d.get(), 3, 0, blk.get()), 0);
    EXPECT_EQ(icc_FillCMYKGrid4Block(s.get(), d.get(), 0, ICC_PROOF_HUE_HEXAGON, blk.get()), 0);
}

} // namespace
