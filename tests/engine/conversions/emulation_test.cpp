// Emulation profiles built from real CMYK printer profiles (newsprint
// emulated on offset), checked through Little CMS.

#include "engine/conversions/emulation.h"

#include <gtest/gtest.h>
#include <lcms2.h>
#include <math.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "engine/colour/curves.h"
#include "engine/colour/lut.h"
#include "engine/colour/luttables.h"
#include "engine/icc/icc.h"
#include "engine/icc/iccwrite.h"
#include "tests/engine/conversions/conv_test_util.h"

namespace {

using convtest::openData;

const uint32_t kDesc = ICC_SIG('d', 'e', 's', 'c');
const uint32_t kCprt = ICC_SIG('c', 'p', 'r', 't');

struct Profiles {
    ICCProfile *newsprint = openData("emulation/fogra28l_ql.icc").release();      // A: Lab PCS
    ICCProfile *offset = openData("profiles/fogra39l_ql.icc").release();          // B: Lab PCS
    ICCProfile *offsetXYZ = openData("profiles/fogra39l_xyz_ql.icc").release();   // B: XYZ PCS
    ~Profiles()
    {
        ICC_Close(&newsprint);
        ICC_Close(&offset);
        ICC_Close(&offsetXYZ);
    }
};

struct Emulation {
    ICCProfile *p;
    explicit Emulation(ICCProfile *profile) : p(profile) {}
    ~Emulation() { ICC_Close(&p); }
};

std::vector<uint8_t> pack(ICCProfile *p)
{
    std::vector<uint8_t> bytes(icc_GetPackedSize(p));
    EXPECT_EQ(icc_PackProfile(p, bytes.data(), (uint32_t)bytes.size()), 0);
    return bytes;
}

cmsHPROFILE lcmsOpen(ICCProfile *p)
{
    std::vector<uint8_t> bytes = pack(p);
    return cmsOpenProfileFromMem(bytes.data(), (cmsUInt32Number)bytes.size());
}

double dE(const double *a, const double *b)
{
    return sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                (a[2] - b[2]) * (a[2] - b[2]));
}

// Lab -> device -> Lab through one CMYK profile with Little CMS.
struct RoundTrip {
    cmsHPROFILE lab = cmsCreateLab2Profile(nullptr);
    cmsHTRANSFORM in = nullptr, out = nullptr;
    // Separation through `separate`, print through `print`.
    RoundTrip(cmsHPROFILE separate, int intent, cmsHPROFILE print = nullptr)
    {
        in = cmsCreateTransform(lab, TYPE_Lab_DBL, separate, TYPE_CMYK_DBL, intent,
                                cmsFLAGS_NOOPTIMIZE);
        out = cmsCreateTransform(print ? print : separate, TYPE_CMYK_DBL, lab, TYPE_Lab_DBL,
                                 INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
    }
    ~RoundTrip()
    {
        if (in)
            cmsDeleteTransform(in);
        if (out)
            cmsDeleteTransform(out);
        cmsCloseProfile(lab);
    }
    void run(const double *labIn, double *labOut) const
    {
        double cmyk[4];
        cmsDoTransform(in, labIn, cmyk, 1);
        cmsDoTransform(out, cmyk, labOut, 1);
    }
};

// Colours that the emulated printer prints from its own device values and
// that both profiles hold (each profile's Lab -> device -> Lab round trip
// within dE76 1) must come out of the emulation profile as the emulated
// printer prints them, within dE76 2. The low-quality test profiles round-
// trip poorly on their gamut surfaces, so only such shared colours count.
// The emulation's separations are printed through B itself: its AToB tables
// re-expressed in another PCS are node-wise conversions of a coarse grid and
// carry their own interpolation error.
void expectReproduces(ICCProfile *A, ICCProfile *B, ICCProfile *E, int intent, double worstAllowed)
{
    cmsHPROFILE a = lcmsOpen(A), b = lcmsOpen(B), e = lcmsOpen(E);
    ASSERT_NE(e, nullptr);
    {
        RoundTrip relA(a, INTENT_RELATIVE_COLORIMETRIC), viaA(a, intent);
        RoundTrip viaB(b, INTENT_RELATIVE_COLORIMETRIC), viaE(e, intent, b);
        cmsHPROFILE lab = cmsCreateLab2Profile(nullptr);
        cmsHTRANSFORM printA = cmsCreateTransform(a, TYPE_CMYK_DBL, lab, TYPE_Lab_DBL,
                                                  INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
        ASSERT_TRUE(relA.in && viaA.in && viaB.in && viaE.in && printA);
        std::mt19937 rng(5);
        std::uniform_real_distribution<double> ink(0, 70);
        int checked = 0, close = 0;
        double worst = 0;
        for (int i = 0; i < 3000; i++) {
            double cmyk[4] = {ink(rng), ink(rng), ink(rng), ink(rng) * 0.6};
            double target[3], check[3], expected[3], emulated[3];
            cmsDoTransform(printA, cmyk, target, 1);
            relA.run(target, check);
            if (dE(target, check) > 1.0)
                continue;
            viaB.run(target, check);
            if (dE(target, check) > 1.0)
                continue;
            viaA.run(target, expected);
            viaE.run(target, emulated);
            double d = dE(expected, emulated);
            worst = fmax(worst, d);
            close += d <= 2.0;
            checked++;
        }
        cmsDeleteTransform(printA);
        cmsCloseProfile(lab);
        EXPECT_GT(checked, 25);
        EXPECT_GE(close * 100, checked * 95) << "intent " << intent << ": worst dE " << worst;
        EXPECT_LE(worst, worstAllowed) << "intent " << intent << ", " << close << " of " << checked;
    }
    cmsCloseProfile(a);
    cmsCloseProfile(b);
    cmsCloseProfile(e);
}

// A lut8 form of a 3-in lut16: tables resampled to 256 entries, every value
// rounded to its high byte. Free it.
ICCLut8Type *toLut8(const ICCLut16Type *lut, uint32_t *size)
{
    const int in = lut->inputs, out = lut->outputs, g = lut->gridPoints;
    size_t nodes = (size_t)g * g * g;
    *size = (uint32_t)(48 + 256 * in + out * nodes + 256 * out);
    ICCLut8Type *l8 = (ICCLut8Type *)calloc(1, *size);
    l8->sig = ICC_TYPE_LUT8;
    l8->inputs = (uint8_t)in;
    l8->outputs = (uint8_t)out;
    l8->gridPoints = (uint8_t)g;
    memcpy(l8->matrix, lut->matrix, sizeof l8->matrix);
    auto byte = [](uint16_t v) { return (uint8_t)((v + 128) / 257); };
    std::vector<uint16_t> tables(256 * (in > out ? in : out));
    icc_GetLut16InputTables(lut, in, tables.data(), 256);
    for (int k = 0; k < 256 * in; k++)
        l8->tables[k] = byte(tables[k]);
    const uint16_t *grid = lut->tables + (size_t)in * lut->inputEntries;
    for (size_t k = 0; k < out * nodes; k++)
        l8->tables[256 * in + k] = byte(grid[k]);
    icc_GetLut16OutputTables(lut, out, tables.data(), 256);
    for (int k = 0; k < 256 * out; k++)
        l8->tables[256 * in + out * nodes + k] = byte(tables[k]);
    return l8;
}

// A copy of the profile whose BToA tables are lut8.
ICCProfile *withLut8BToA(ICCProfile *profile)
{
    ICCProfile *copy = icc_copyProfileForEmulation(profile);
    for (const char *name : {"B2A0", "B2A1", "B2A2"}) {
        uint32_t sig = ICC_SIG(name[0], name[1], name[2], name[3]);
        const ICCLut16Type *lut = (const ICCLut16Type *)copy->tagData[ICC_LoadTag(copy, sig)];
        uint32_t size = 0;
        ICCLut8Type *l8 = toLut8(lut, &size);
        EXPECT_EQ(ICC_UpdateTag(copy, sig, l8, size), 0);
        free(l8);
    }
    return copy;
}

const void *tagForm(ICCProfile *p, const char *name)
{
    int index = ICC_LoadTag(p, ICC_SIG(name[0], name[1], name[2], name[3]));
    return index < 0 ? nullptr : p->tagData[index];
}

TEST(Emulation, MixesLut8AndLut16Tables)
{
    Profiles p;
    // A with lut8 BToA tables: lut8 emulation tables with B's lut16 output
    // tables narrowed to 256 high bytes.
    ICCProfile *a8 = withLut8BToA(p.newsprint);
    {
        Emulation e(ICC_CreateEmulationProfile(a8, p.offset, nullptr, 0));
        ASSERT_NE(e.p, nullptr);
        const ICCLut8Type *t = (const ICCLut8Type *)tagForm(e.p, "B2A1");
        const ICCLut8Type *src = (const ICCLut8Type *)tagForm(a8, "B2A1");
        ASSERT_EQ(t->sig, (uint32_t)ICC_TYPE_LUT8);
        EXPECT_EQ(t->gridPoints, src->gridPoints);
        EXPECT_EQ(memcmp(t->tables, src->tables, 3 * 256), 0);
        std::vector<uint16_t> bOut(4 * 256);
        ASSERT_EQ(icc_GetLut16OutputTables((const ICCLut16Type *)tagForm(p.offset, "B2A1"), 4,
                                           bOut.data(), 256),
                  0);
        size_t nodes = (size_t)t->gridPoints * t->gridPoints * t->gridPoints;
        for (int k = 0; k < 4 * 256; k++)
            ASSERT_EQ(t->tables[3 * 256 + 4 * nodes + k], bOut[k] >> 8) << k;
        expectReproduces(a8, p.offset, e.p, 1, 2.0);
    }
    // B with a lut8 BToA1 under A's lut16 tables: its output tables widened.
    ICCProfile *b8 = withLut8BToA(p.offset);
    {
        Emulation e(ICC_CreateEmulationProfile(p.newsprint, b8, nullptr, 0));
        ASSERT_NE(e.p, nullptr);
        const ICCLut16Type *t = (const ICCLut16Type *)tagForm(e.p, "B2A1");
        const ICCLut8Type *b = (const ICCLut8Type *)tagForm(b8, "B2A1");
        ASSERT_EQ(t->sig, (uint32_t)ICC_TYPE_LUT16);
        ASSERT_EQ(t->outputEntries, 256);
        size_t nodes = (size_t)t->gridPoints * t->gridPoints * t->gridPoints;
        size_t bNodes = (size_t)b->gridPoints * b->gridPoints * b->gridPoints;
        const uint16_t *out = t->tables + 3 * t->inputEntries + 4 * nodes;
        for (int k = 0; k < 4 * 256; k++)
            ASSERT_EQ(out[k], b->tables[3 * 256 + 4 * bNodes + k] * 257) << k;
    }
    ICC_Close(&a8);
    ICC_Close(&b8);
}

TEST(Emulation, ReproducesTheEmulatedPrinterInLittleCms)
{
    Profiles p;
    ASSERT_TRUE(p.newsprint && p.offset && p.offsetXYZ);
    // Same PCS: every shared colour within dE76 2. B with an XYZ PCS: the
    // emulation table samples B's XYZ table at A's Lab grid nodes, and the
    // interpolation between those nodes leaves a few colours just above 2
    // (measured: 27 of 28, worst 2.23).
    struct Case {
        ICCProfile *B;
        double worst;
    };
    for (const Case &c : {Case{p.offset, 2.0}, Case{p.offsetXYZ, 2.5}}) {
        Emulation e(ICC_CreateEmulationProfile(p.newsprint, c.B, nullptr, 0));
        ASSERT_NE(e.p, nullptr);
        EXPECT_EQ(ICC_GetPCS(e.p), ICC_SIG('L', 'a', 'b', ' '));
        for (int intent : {0, 1})
            expectReproduces(p.newsprint, c.B, e.p, intent, c.worst);
    }
}

TEST(Emulation, DescriptionJoinsBothDescriptionsAndCopyrightNamesTheYear)
{
    Profiles p;
    Emulation e(ICC_CreateEmulationProfile(p.newsprint, p.offset, nullptr, 0));
    ASSERT_NE(e.p, nullptr);
    char *a = icc_getProfileDescriptionText(p.newsprint, "Cp1252");
    char *b = icc_getProfileDescriptionText(p.offset, "Cp1252");
    char *got = icc_getProfileDescriptionText(e.p, "Cp1252");
    ASSERT_TRUE(a && b && got);
    EXPECT_EQ(std::string(got), std::string(b) + " EMULATING " + a);
    EXPECT_EQ(std::string(got),
              "FOGRA39L low quality test profile EMULATING FOGRA28L low quality test profile");
    free(a);
    free(b);
    free(got);

    int index = ICC_LoadTag(e.p, kCprt);
    ASSERT_GE(index, 0);
    const ICCTextType *cprt = (const ICCTextType *)e.p->tagData[index];
    ASSERT_EQ(cprt->sig, (uint32_t)ICC_TYPE_TEXT);
    EXPECT_NE(strstr(cprt->text, "Copyright (c) 20"), nullptr);
    EXPECT_NE(strstr(cprt->text, "KVT"), nullptr);

    Emulation named(ICC_CreateEmulationProfile(p.newsprint, p.offset, "Zeitung auf Offset \xC3\xBC", 0));
    ASSERT_NE(named.p, nullptr);
    char *utf8 = icc_getProfileDescriptionText(named.p, nullptr);
    ASSERT_NE(utf8, nullptr);
    EXPECT_EQ(std::string(utf8), "\xEF\xBB\xBFZeitung auf Offset \xC3\xBC");
    free(utf8);
}

// Every tag of the two profiles' decoded forms, by signature.
bool sameTag(ICCProfile *x, ICCProfile *y, uint32_t sig)
{
    int i = ICC_LoadTag(x, sig), j = ICC_LoadTag(y, sig);
    if (i < 0 || j < 0)
        return false;
    return x->tagDataSize[i] == y->tagDataSize[j] &&
           memcmp(x->tagData[i], y->tagData[j], x->tagDataSize[i]) == 0;
}

TEST(Emulation, KeepsTheTablesThatItDoesNotReplace)
{
    Profiles p;
    const uint32_t a2b[3] = {ICC_SIG('A', '2', 'B', '0'), ICC_SIG('A', '2', 'B', '1'),
                             ICC_SIG('A', '2', 'B', '2')};
    const uint32_t b2a[3] = {ICC_SIG('B', '2', 'A', '0'), ICC_SIG('B', '2', 'A', '1'),
                             ICC_SIG('B', '2', 'A', '2')};
    // Same PCS: B's AToB tables stay.
    Emulation same(ICC_CreateEmulationProfile(p.newsprint, p.offset, nullptr, 0));
    ASSERT_NE(same.p, nullptr);
    for (uint32_t sig : a2b)
        EXPECT_TRUE(sameTag(same.p, p.offset, sig));
    for (uint32_t sig : b2a)
        EXPECT_FALSE(sameTag(same.p, p.offset, sig));

    // An emulated printer without BToA tables changes nothing but the texts.
    ICCProfile *bare = icc_copyProfileForEmulation(p.newsprint);
    ASSERT_NE(bare, nullptr);
    for (uint32_t sig : b2a)
        ASSERT_EQ(ICC_RemoveTag(bare, sig), 0);
    Emulation e(ICC_CreateEmulationProfile(bare, p.offset, nullptr, 0));
    ASSERT_NE(e.p, nullptr);
    ASSERT_EQ(e.p->tagList->count, p.offset->tagList->count);
    for (uint32_t i = 0; i < p.offset->tagList->count; i++) {
        uint32_t sig = p.offset->tagList->entry[i].sig;
        if (sig != kDesc && sig != kCprt) {
            EXPECT_TRUE(sameTag(e.p, p.offset, sig)) << i;
        }
    }
    EXPECT_EQ(memcmp(e.p->header, p.offset->header, offsetof(ICCHeader, size)), 0);
    EXPECT_EQ(e.p->header->pcs, p.offset->header->pcs);

    // The same with a different PCS cannot keep B's BToA tables in B's PCS.
    EXPECT_EQ(ICC_CreateEmulationProfile(bare, p.offsetXYZ, nullptr, 0), nullptr);
    ICC_Close(&bare);
}

TEST(Emulation, RefusesProfilesThatAreNotCmykPrinters)
{
    Profiles p;
    ICCProfile *link = openData("links/rgb_cmyk_lut16.icc").release();
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(ICC_CreateEmulationProfile(link, p.offset, nullptr, 0), nullptr);
    EXPECT_EQ(ICC_CreateEmulationProfile(p.offset, link, nullptr, 0), nullptr);
    EXPECT_EQ(ICC_CreateEmulationProfile(nullptr, p.offset, nullptr, 0), nullptr);
    EXPECT_EQ(ICC_CreateEmulationProfile(p.offset, nullptr, nullptr, 0), nullptr);
    ICC_Close(&link);

    ICCLut16Type *table = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(icc_convertAToBTablePCS(&table, 1, p.newsprint, p.offset, &size), -1);
    EXPECT_EQ(table, nullptr);
    EXPECT_EQ(icc_convertAToBTablePCS(&table, 1, p.newsprint, p.offsetXYZ, &size), 0);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->outputEntries, 2);
    free(table);
}

TEST(Emulation, GamutCheckedTableInksOnlyWhatThePrintingProfileHolds)
{
    Profiles p;
    void *plain = nullptr, *checked = nullptr;
    uint32_t plainSize = 0, checkedSize = 0;
    ASSERT_EQ(icc_buildEmulationTable(&plainSize, 1, p.newsprint, p.offset, &plain), 0);
    ASSERT_EQ(icc_buildGamutCheckedEmulationTable(&checked, &checkedSize, p.newsprint, p.offset, 1),
              0);
    ASSERT_EQ(plainSize, checkedSize);
    const ICCLut16Type *a = (const ICCLut16Type *)plain, *b = (const ICCLut16Type *)checked;
    ASSERT_EQ(a->sig, (uint32_t)ICC_TYPE_LUT16);
    size_t nodes = (size_t)a->gridPoints * a->gridPoints * a->gridPoints;
    const uint16_t *gridA = a->tables + 3 * a->inputEntries, *gridB = b->tables + 3 * b->inputEntries;

    // B's gamut table at each node's colour, independently of the builder:
    // node -> A's output tables -> A's print -> 'gamt'. A gamut table answers
    // 0 for colours inside the gamut: exactly those nodes keep their ink.
    const ICCLut16Type *aB2A =
        (const ICCLut16Type *)p.newsprint->tagData[ICC_LoadTag(p.newsprint, ICC_SIG('B', '2', 'A', '1'))];
    const ICCLut16Type *aA2B =
        (const ICCLut16Type *)p.newsprint->tagData[ICC_LoadTag(p.newsprint, ICC_SIG('A', '2', 'B', '1'))];
    const ICCLut16Type *gamt =
        (const ICCLut16Type *)p.offset->tagData[ICC_LoadTag(p.offset, ICC_SIG('g', 'a', 'm', 't'))];
    ASSERT_EQ(gamt->sig, (uint32_t)ICC_TYPE_LUT16);
    std::vector<uint16_t> outTables(4 * 256);
    ASSERT_EQ(icc_GetLut16OutputTables(aB2A, 4, outTables.data(), 256), 0);
    size_t inside = 0, outside = 0;
    for (size_t n = 0; n < nodes; n++) {
        uint16_t device[4], lab[3], flag = 1;
        for (int k = 0; k < 4; k++)
            device[k] = icc_Interp1D16(aB2A->tables[3 * aB2A->inputEntries + 4 * n + k],
                                       outTables.data() + 256 * k, 256, 0);
        ASSERT_EQ(icc_EvalLut16_4to3(aA2B, device, lab, 1, 1), 0);
        ASSERT_EQ(icc_EvalLut16_3toN(gamt, lab, &flag, 1, 1, 1), 0);
        bool zero = gridB[4 * n] == 0 && gridB[4 * n + 1] == 0 && gridB[4 * n + 2] == 0 &&
                    gridB[4 * n + 3] == 0;
        if (flag == 0) {
            inside++;
            EXPECT_EQ(memcmp(gridA + 4 * n, gridB + 4 * n, 8), 0) << n;
        } else {
            outside++;
            EXPECT_TRUE(zero) << n;
        }
    }
    EXPECT_GT(inside, 0u);
    EXPECT_GT(outside, 0u);
    free(plain);
    free(checked);

    Emulation e(ICC_CreateEmulationProfile(p.newsprint, p.offset, nullptr, ICC_EMULATION_GAMUT_CHECK));
    EXPECT_NE(e.p, nullptr);
}

} // namespace
