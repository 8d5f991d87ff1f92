// LUT table extraction and construction: copies and resampling of lut8 and
// lut16 tables, curve sets of 'mAB '/'mBA ', the new tag layouts (checked by
// the tag codecs and by Little CMS reading them), and the matrix encoding.

#include <gtest/gtest.h>
#include <lcms2.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/colour/curves.h"
#include "engine/colour/lut.h"
#include "engine/colour/luttables.h"
#include "engine/icc/icc.h"
#include "engine/icc/iccnumbers.h"
#include "engine/icc/iccwrite.h"
#include "engine/icc/tagtypes.h"
#include "tests/engine/icc/icc_test_util.h"

namespace {

using icctest::sig;

uint16_t ramp(int j, int n) { return (uint16_t)(j * 65535.0 / (n - 1) + 0.5); }

std::vector<uint16_t> gammaTable(int n, double g)
{
    std::vector<uint16_t> t(n);
    if (n == 1)
        return {0};
    for (int i = 0; i < n; i++)
        t[i] = (uint16_t)(std::pow(i / (n - 1.0), g) * 65535.0 + 0.5);
    return t;
}

// Grid whose nodes hold their own coordinates (3 inputs, 3 outputs).
std::vector<uint16_t> identityGrid(int g)
{
    std::vector<uint16_t> v;
    for (int i = 0; i < g; i++)
        for (int j = 0; j < g; j++)
            for (int k = 0; k < g; k++) {
                v.push_back(ramp(i, g));
                v.push_back(ramp(j, g));
                v.push_back(ramp(k, g));
            }
    return v;
}

// Encodes a decoded lut form to its stored bytes and decodes them again.
std::vector<uint8_t> storedBytes(const void *form)
{
    uint32_t size = icc_GetSize_LutType(form);
    std::vector<uint8_t> bytes(size);
    EXPECT_EQ(icc_RestoreTagType(bytes.data(), form, size), 0);
    return bytes;
}

// A packed profile image: a synthetic header and 'wtpt', plus the given
// decoded forms stored through the container.
std::vector<uint8_t> packWithTags(const char *deviceClass, const char *space, const char *pcs,
                                  uint32_t version,
                                  const std::vector<std::pair<const char *, const void *>> &tags)
{
    std::vector<uint8_t> image =
        icctest::makeProfile({{"wtpt", icctest::tagBytes("XYZ ", std::vector<uint8_t>(12, 0))}},
                             version, space);
    icctest::put32(image, 12, sig(deviceClass));
    icctest::put32(image, 20, sig(pcs));
    ICCProfile *p = ICC_OpenBufferSized(image.data(), (uint32_t)image.size());
    EXPECT_NE(p, nullptr);
    if (p == NULL)
        return {};
    for (const auto &t : tags)
        EXPECT_EQ(ICC_UpdateTag(p, sig(t.first), t.second, icc_GetSize_LutType(t.second)), 0);
    uint32_t size = icc_GetPackedSize(p);
    std::vector<uint8_t> out(size);
    EXPECT_EQ(icc_PackProfile(p, out.data(), size), 0);
    ICC_Close(&p);
    return out;
}

// --- lut8 and lut16 tables -----------------------------------------------------

TEST(LutTables, Lut8TablesAreCopiedByteForByte)
{
    ICCProfile *p = ICC_Open(QUILLAR_TEST_DATA "/links/rgb_cmyk_lut8.icc");
    ASSERT_NE(p, nullptr);
    const ICCLut8Type *lut = (const ICCLut8Type *)p->tagData[ICC_LoadTag(p, sig("A2B0"))];
    ASSERT_EQ(lut->inputs, 3);
    ASSERT_EQ(lut->outputs, 4);
    size_t grid = 4 * 9 * 9 * 9;

    std::vector<uint8_t> in(3 * 256), out(4 * 256);
    ASSERT_EQ(icc_GetLut8InputTables(lut, 3, in.data()), 0);
    EXPECT_EQ(memcmp(in.data(), lut->tables, in.size()), 0);
    ASSERT_EQ(icc_GetLut8OutputTables(lut, 4, out.data()), 0);
    EXPECT_EQ(memcmp(out.data(), lut->tables + 3 * 256 + grid, out.size()), 0);

    std::vector<uint8_t> untouched(4 * 256, 0xAB), buffer = untouched;
    EXPECT_EQ(icc_GetLut8InputTables(lut, 4, buffer.data()), -1);
    EXPECT_EQ(icc_GetLut8OutputTables(lut, 3, buffer.data()), -1);
    EXPECT_EQ(icc_GetLut8InputTables(NULL, 3, buffer.data()), -1);
    EXPECT_EQ(icc_GetLut8OutputTables(lut, 4, NULL), -1);
    EXPECT_EQ(buffer, untouched);
    ICC_Close(&p);
}

TEST(LutTables, Lut16TablesAreResampledWithTheTableRule)
{
    // Two inputs with different tables, one output; grid 2.
    std::vector<uint16_t> in = gammaTable(4096, 0.45);
    std::vector<uint16_t> second = gammaTable(4096, 2.2);
    in.insert(in.end(), second.begin(), second.end());
    std::vector<uint16_t> clut = {1, 2, 3, 4};
    std::vector<uint16_t> outTable = gammaTable(17, 1.5);
    ICCLut16Type *lut = icc_NewLut16Type(2, 1, in.data(), 4096, clut.data(), 2, outTable.data(), 17);
    ASSERT_NE(lut, nullptr);

    // 4096 entries resampled to 2 values: the first and last entries.
    uint16_t ends[4];
    ASSERT_EQ(icc_GetLut16InputTables(lut, 2, ends, 2), 0);
    EXPECT_EQ(ends[0], in[0]);
    EXPECT_EQ(ends[1], in[4095]);
    EXPECT_EQ(ends[2], in[4096]);
    EXPECT_EQ(ends[3], in[8191]);

    // Any length: the forward table rule at truncate(k * 65535 / (n - 1) + 0.5).
    for (int n : {3, 256, 4096, 5000}) {
        SCOPED_TRACE(n);
        std::vector<uint16_t> got(2 * n);
        ASSERT_EQ(icc_GetLut16InputTables(lut, 2, got.data(), n), 0);
        for (int k = 0; k < n; k++) {
            EXPECT_EQ(got[k], icc_Interp1D16(ramp(k, n), in.data(), 4096, 0));
            EXPECT_EQ(got[n + k], icc_Interp1D16(ramp(k, n), in.data() + 4096, 4096, 0));
        }
        std::vector<uint16_t> outGot(n);
        ASSERT_EQ(icc_GetLut16OutputTables(lut, 1, outGot.data(), n), 0);
        for (int k = 0; k < n; k++)
            ASSERT_EQ(outGot[k], icc_Interp1D16(ramp(k, n), outTable.data(), 17, 0));
    }
    // The same length gives the table back within the rule's rounding.
    std::vector<uint16_t> same(17);
    ASSERT_EQ(icc_GetLut16OutputTables(lut, 1, same.data(), 17), 0);
    for (int k = 0; k < 17; k++)
        EXPECT_NEAR(same[k], outTable[k], 1);

    std::vector<uint16_t> untouched(8, 0x5A5A), buffer = untouched;
    EXPECT_EQ(icc_GetLut16InputTables(lut, 2, buffer.data(), 1), -1);
    EXPECT_EQ(icc_GetLut16InputTables(lut, 1, buffer.data(), 4), -1);
    EXPECT_EQ(icc_GetLut16OutputTables(lut, 2, buffer.data(), 4), -1);
    EXPECT_EQ(icc_GetLut16OutputTables(lut, 1, buffer.data(), 0), -1);
    EXPECT_EQ(icc_GetLut16OutputTables(NULL, 1, buffer.data(), 4), -1);
    EXPECT_EQ(buffer, untouched);
    free(lut);
}

TEST(LutTables, NewLut16LayoutAndIdentityTables)
{
    std::vector<uint16_t> clut = identityGrid(3);
    struct Case {
        int entries;
        bool nullTables;
        int expectEntries;
    };
    // Outside 2..4096 (or no tables): two-entry identities for every channel.
    const Case cases[] = {{1, false, 2}, {4097, false, 2}, {300, true, 2},
                          {2, false, 2}, {4096, false, 4096}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entries);
        std::vector<uint16_t> tables = gammaTable(c.entries, 0.8);
        std::vector<uint16_t> three;
        for (int k = 0; k < 3; k++)
            three.insert(three.end(), tables.begin(), tables.end());
        const uint16_t *t = c.nullTables ? NULL : three.data();
        ICCLut16Type *lut = icc_NewLut16Type(3, 3, t, c.entries, clut.data(), 3, t, c.entries);
        ASSERT_NE(lut, nullptr);
        EXPECT_EQ(lut->sig, (uint32_t)ICC_TYPE_LUT16);
        EXPECT_EQ(lut->reserved, 0u);
        EXPECT_EQ(lut->inputs, 3);
        EXPECT_EQ(lut->outputs, 3);
        EXPECT_EQ(lut->gridPoints, 3);
        EXPECT_EQ(lut->pad, 0);
        const int32_t identity[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x10000};
        EXPECT_EQ(memcmp(lut->matrix, identity, sizeof identity), 0);
        ASSERT_EQ(lut->inputEntries, c.expectEntries);
        ASSERT_EQ(lut->outputEntries, c.expectEntries);
        int n = c.expectEntries;
        const uint16_t *in = lut->tables;
        const uint16_t *grid = in + 3 * n;
        const uint16_t *out = grid + clut.size();
        for (int k = 0; k < 3; k++) {
            if (n == 2) {
                EXPECT_EQ(in[2 * k], 0);
                EXPECT_EQ(in[2 * k + 1], 65535);
                EXPECT_EQ(out[2 * k + 1], 65535);
            } else {
                EXPECT_EQ(memcmp(in + k * n, tables.data(), 2 * n), 0);
                EXPECT_EQ(memcmp(out + k * n, tables.data(), 2 * n), 0);
            }
        }
        EXPECT_EQ(memcmp(grid, clut.data(), 2 * clut.size()), 0);
        EXPECT_EQ(icc_GetSize_LutType(lut), 52u + 2 * (6 * n + clut.size()));

        // The stored form decodes back to the same form.
        std::vector<uint8_t> bytes = storedBytes(lut);
        void *again = icc_LoadLut16Type(bytes.data(), (uint32_t)bytes.size(), NULL);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(memcmp(again, lut, bytes.size()), 0);
        free(again);
        free(lut);
    }
    EXPECT_EQ(icc_NewLut16Type(0, 3, NULL, 0, NULL, 2, NULL, 0), nullptr);
    EXPECT_EQ(icc_NewLut16Type(3, 3, NULL, 0, NULL, 0, NULL, 0), nullptr);
    // No grid given: the grid stays zero.
    ICCLut16Type *zero = icc_NewLut16Type(1, 1, NULL, 0, NULL, 2, NULL, 0);
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(zero->tables[2], 0);
    EXPECT_EQ(zero->tables[3], 0);
    free(zero);
}

TEST(LutTables, SetLut16MatrixScalesBy65535Over32768)
{
    ICCLut16Type *lut = icc_NewLut16Type(3, 3, NULL, 0, NULL, 2, NULL, 0);
    ASSERT_NE(lut, nullptr);
    const float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    icc_SetLut16Matrix(lut, m);
    EXPECT_EQ(lut->matrix[0], 0x1FFFE); // 1.999969 as s15Fixed16
    EXPECT_EQ(lut->matrix[1], 0);
    EXPECT_EQ(lut->matrix[4], 0x1FFFE);
    EXPECT_EQ(lut->matrix[8], 0x1FFFE);

    const float n[9] = {-1.0f, 0.5f, 1e10f, -1e10f, 1.0f / 3, 0, 0, 0, 0};
    icc_SetLut16Matrix(lut, n);
    EXPECT_EQ(lut->matrix[0], -0x1FFFE);
    EXPECT_EQ(lut->matrix[1], 0xFFFF);
    EXPECT_EQ(lut->matrix[2], INT32_MAX);
    EXPECT_EQ(lut->matrix[3], INT32_MIN);
    float third = (float)((double)(1.0f / 3) * (65535.0 / 32768.0));
    EXPECT_EQ(lut->matrix[4], (int32_t)std::floor((double)third * 65536));

    int32_t before[9];
    memcpy(before, lut->matrix, sizeof before);
    icc_SetLut16Matrix(lut, NULL);
    icc_SetLut16Matrix(NULL, m);
    EXPECT_EQ(memcmp(before, lut->matrix, sizeof before), 0);
    free(lut);
}

// The matrix encoding decided by Little CMS. A caller's matrix takes real
// XYZ (1.0 = white) to table input in 0..1; the stored matrix acts on the
// 16-bit XYZ encoding (1.0 = 0x8000) and gives 16-bit table input
// (1.0 = 0xFFFF), hence the factor 65535/32768. A PCS-to-device lut16 built
// with icc_SetLut16Matrix is read by Little CMS as M x XYZ; the unscaled
// encoding would be read as about half of that. The engine's own evaluator
// reads the stored table as Little CMS does.
TEST(LutTables, Lut16MatrixEncodingAgreesWithLittleCMS)
{
    const float m[9] = {0.9f, 0.3f, -0.25f, -0.2f, 1.1f, 0.1f, 0.05f, -0.15f, 0.95f};
    ICCLut16Type *scaled = icc_NewLut16Type(3, 3, NULL, 0, NULL, 2, NULL, 0);
    ICCLut16Type *raw = icc_NewLut16Type(3, 3, NULL, 0, NULL, 2, NULL, 0);
    ASSERT_NE(scaled, nullptr);
    ASSERT_NE(raw, nullptr);
    std::vector<uint16_t> grid = identityGrid(2);
    memcpy(scaled->tables + 6, grid.data(), 2 * grid.size());
    memcpy(raw->tables + 6, grid.data(), 2 * grid.size());
    icc_SetLut16Matrix(scaled, m);
    for (int k = 0; k < 9; k++)
        raw->matrix[k] = icc_FloatToS15Fixed16(m[k]);

    const double xyz[][3] = {{0.2, 0.3, 0.25}, {0.5, 0.4, 0.3}, {0.1, 0.1, 0.6},
                             {0.7, 0.6, 0.5}, {0.35, 0.2, 0.1}};
    for (int which = 0; which < 2; which++) {
        SCOPED_TRACE(which == 0 ? "scaled" : "raw");
        ICCLut16Type *lut = which == 0 ? scaled : raw;
        std::vector<uint8_t> image =
            packWithTags("mntr", "RGB ", "XYZ ", 0x02100000, {{"B2A0", lut}, {"A2B0", lut}});
        cmsHPROFILE out = cmsOpenProfileFromMem(image.data(), (cmsUInt32Number)image.size());
        ASSERT_NE(out, nullptr);
        cmsHPROFILE pcs = cmsCreateXYZProfile();
        cmsHTRANSFORM xf = cmsCreateTransform(pcs, TYPE_XYZ_DBL, out, TYPE_RGB_16,
                                              INTENT_PERCEPTUAL, cmsFLAGS_NOOPTIMIZE);
        ASSERT_NE(xf, nullptr);
        double worst = 0;
        for (const auto &c : xyz) {
            uint16_t rgb[3];
            cmsCIEXYZ v = {c[0], c[1], c[2]};
            cmsDoTransform(xf, &v, rgb, 1);
            // The engine's evaluator on the same table and XYZ16 input.
            uint16_t xyz16[3], dev[3];
            for (int k = 0; k < 3; k++)
                xyz16[k] = (uint16_t)(c[k] * 32768.0 + 0.5);
            ASSERT_EQ(icc_EvalLut16_3toN(lut, xyz16, dev, 3, 0, 1), 0);
            for (int r = 0; r < 3; r++) {
                double want = m[3 * r] * c[0] + m[3 * r + 1] * c[1] + m[3 * r + 2] * c[2];
                want = std::min(1.0, std::max(0.0, want)) * 65535.0;
                worst = std::max(worst, std::fabs(rgb[r] - want));
                EXPECT_NEAR(dev[r], rgb[r], 3) << r;
            }
        }
        std::printf("%s matrix encoding: Little CMS off the caller's matrix by %.1f codes\n",
                    which == 0 ? "scaled" : "raw", worst);
        if (which == 0)
            EXPECT_LT(worst, 4.0); // the caller's matrix, as meant
        else
            EXPECT_GT(worst, 5000.0); // off by about a factor of two
        cmsDeleteTransform(xf);
        cmsCloseProfile(pcs);
        cmsCloseProfile(out);
    }
    free(scaled);
    free(raw);
}

// --- 'mAB ' and 'mBA ' -------------------------------------------------------

TEST(LutTables, NewLutAToBLayout)
{
    std::vector<uint16_t> a = gammaTable(5, 1.0);
    std::vector<uint16_t> a3;
    for (int k = 0; k < 3; k++)
        a3.insert(a3.end(), a.begin(), a.end());
    std::vector<uint16_t> clut = identityGrid(3);

    // Without a matrix: no matrix and no M curves.
    ICCLutABType *plain =
        icc_NewLutAToBType(3, 3, a3.data(), 5, clut.data(), 3, NULL, 0, NULL, NULL, 0);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->sig, (uint32_t)ICC_TYPE_MAB);
    EXPECT_EQ(plain->offsetA, 32u);
    EXPECT_EQ(plain->offsetCLUT, 32u + 3 * 24);            // 12 + 10 rounded to 24
    EXPECT_EQ(plain->offsetB, 32u + 3 * 24 + 184);        // 20 + 162 grid bytes, rounded
    EXPECT_EQ(plain->offsetMatrix, 0u);
    EXPECT_EQ(plain->offsetM, 0u);
    const uint8_t *bytes = (const uint8_t *)plain;
    const ICCLutClut *grid = (const ICCLutClut *)(bytes + plain->offsetCLUT);
    EXPECT_EQ(grid->gridPoints[0], 3);
    EXPECT_EQ(grid->gridPoints[2], 3);
    EXPECT_EQ(grid->gridPoints[3], 0);
    EXPECT_EQ(grid->precision, 2);
    const ICCCurveType *b0 = (const ICCCurveType *)(bytes + plain->offsetB);
    EXPECT_EQ(b0->sig, (uint32_t)ICC_TYPE_CURV);
    EXPECT_EQ(b0->count, 2u); // no B curves given: identity
    EXPECT_EQ(b0->entries[1], 65535);
    EXPECT_EQ(icc_GetSize_LutType(plain), plain->offsetB + 3 * 16);

    // With a matrix: twelve scaled values and three M curves.
    const float matrix[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0.5f, 0, -0.25f};
    ICCLutABType *full =
        icc_NewLutAToBType(3, 3, a3.data(), 5, clut.data(), 3, a3.data(), 5, matrix, a3.data(), 1);
    ASSERT_NE(full, nullptr);
    ASSERT_NE(full->offsetMatrix, 0u);
    ASSERT_NE(full->offsetM, 0u);
    const int32_t *mx = (const int32_t *)((const uint8_t *)full + full->offsetMatrix);
    EXPECT_EQ(mx[0], 0x1FFFE);
    EXPECT_EQ(mx[1], 0);
    EXPECT_EQ(mx[9], 0xFFFF);
    EXPECT_EQ(mx[11], -0x8000);
    const ICCCurveType *m2 =
        (const ICCCurveType *)((const uint8_t *)full + full->offsetM + 2 * 24);
    EXPECT_EQ(m2->count, 5u);
    EXPECT_EQ(icc_GetSize_LutType(full), full->offsetM + 3 * 24);
    const ICCCurveType *b = (const ICCCurveType *)((const uint8_t *)full + full->offsetB);
    EXPECT_EQ(b->count, 2u); // one entry: identity

    // Both decode back to themselves.
    for (ICCLutABType *lut : {plain, full}) {
        std::vector<uint8_t> stored = storedBytes(lut);
        void *again = icc_LoadLutAToBType(stored.data(), (uint32_t)stored.size(), NULL);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(memcmp(again, lut, stored.size()), 0);
        free(again);
    }
    EXPECT_EQ(icc_NewLutAToBType(17, 3, NULL, 0, NULL, 2, NULL, 0, NULL, NULL, 0), nullptr);
    free(plain);
    free(full);
}

// Little CMS reads the new 'mAB ', 'mBA ' and lut16 tags as the same
// pipeline of curves and grid; 'mBA ' with a matrix applies it scaled as in
// the lut16.
TEST(LutTables, NewTagsReadByLittleCMS)
{
    const int g = 5;
    std::vector<uint16_t> inCurves, outCurves;
    for (int k = 0; k < 3; k++) {
        std::vector<uint16_t> c = gammaTable(256, 0.6 + 0.4 * k), d = gammaTable(256, 1.4 - 0.2 * k);
        inCurves.insert(inCurves.end(), c.begin(), c.end());
        outCurves.insert(outCurves.end(), d.begin(), d.end());
    }
    std::vector<uint16_t> clut;
    uint32_t seed = 12345;
    for (int i = 0; i < 3 * g * g * g; i++) {
        seed = seed * 1103515245u + 12345u;
        clut.push_back((uint16_t)(seed >> 16));
    }
    ICCLutABType *atob = icc_NewLutAToBType(3, 3, inCurves.data(), 256, clut.data(), g, NULL, 0,
                                            NULL, outCurves.data(), 256);
    ICCLutABType *btoa = icc_NewLutBToAType(3, 3, inCurves.data(), 256, NULL, NULL, 0, clut.data(),
                                            g, outCurves.data(), 256);
    ICCLut16Type *lut16 = icc_NewLut16Type(3, 3, inCurves.data(), 256, clut.data(), g,
                                           outCurves.data(), 256);
    const float m[12] = {0.9f, 0.3f, -0.25f, -0.2f, 1.1f, 0.1f, 0.05f, -0.15f, 0.95f,
                         0.01f, 0.02f, 0};
    std::vector<uint16_t> ident = identityGrid(2);
    ICCLutABType *matrix =
        icc_NewLutBToAType(3, 3, NULL, 0, m, NULL, 0, ident.data(), 2, NULL, 0);
    ASSERT_TRUE(atob && btoa && lut16 && matrix);

    std::vector<uint8_t> image = packWithTags(
        "scnr", "RGB ", "XYZ ", 0x04300000,
        {{"A2B0", atob}, {"B2A0", btoa}, {"A2B1", lut16}, {"B2A1", matrix}});
    cmsHPROFILE h = cmsOpenProfileFromMem(image.data(), (cmsUInt32Number)image.size());
    ASSERT_NE(h, nullptr);
    cmsPipeline *pa = (cmsPipeline *)cmsReadTag(h, cmsSigAToB0Tag);
    cmsPipeline *pb = (cmsPipeline *)cmsReadTag(h, cmsSigBToA0Tag);
    cmsPipeline *pl = (cmsPipeline *)cmsReadTag(h, cmsSigAToB1Tag);
    cmsPipeline *pm = (cmsPipeline *)cmsReadTag(h, cmsSigBToA1Tag);
    ASSERT_TRUE(pa && pb && pl && pm);

    uint32_t s = 99;
    int worstAB = 0, worstMatrix = 0;
    for (int i = 0; i < 3000; i++) {
        uint16_t in[3], oa[3], ob[3], ol[3], om[3];
        for (int k = 0; k < 3; k++) {
            s = s * 1103515245u + 12345u;
            in[k] = (uint16_t)(s >> 16);
        }
        cmsPipelineEval16(in, oa, pa);
        cmsPipelineEval16(in, ob, pb);
        cmsPipelineEval16(in, ol, pl);
        cmsPipelineEval16(in, om, pm);
        for (int k = 0; k < 3; k++) {
            worstAB = std::max({worstAB, abs(oa[k] - ol[k]), abs(ob[k] - ol[k])});
            double x[3] = {in[0] / 65535.0, in[1] / 65535.0, in[2] / 65535.0};
            // The stored matrix and offsets are the given ones times 65535/32768.
            double want = m[9 + k];
            for (int j = 0; j < 3; j++)
                want += m[3 * k + j] * x[j];
            want = std::min(1.0, std::max(0.0, want * 65535.0 / 32768.0)) * 65535.0;
            worstMatrix = std::max(worstMatrix, (int)std::lround(std::fabs(om[k] - want)));
        }
    }
    EXPECT_LE(worstAB, 1);
    EXPECT_LE(worstMatrix, 2);
    cmsCloseProfile(h);
    free(atob);
    free(btoa);
    free(lut16);
    free(matrix);
}

// Curve runs of decoded tags: 'curv' and 'para' elements one after another
// with their 4-byte rounding, the A / M / identity choice and the B rule.
TEST(LutTables, CurveSetsOfLutAB)
{
    using icctest::put16;
    using icctest::put32;
    // Stored 'mAB ' of 3 inputs and 3 outputs with only B curves: a 'para'
    // of type 0 (16 bytes), a 'curv' of 3 entries (18, padded to 20) and a
    // 'para' of type 3 (32 bytes).
    std::vector<uint8_t> t(32, 0);
    put32(t, 0, sig("mAB "));
    t[8] = 3;
    t[9] = 3;
    put32(t, 12, 32);
    auto para = [&](uint16_t type, std::vector<double> params) {
        size_t at = t.size();
        t.resize(at + 12 + 4 * params.size());
        put32(t, at, sig("para"));
        put16(t, at + 8, type);
        for (size_t k = 0; k < params.size(); k++)
            put32(t, at + 12 + 4 * k, (uint32_t)(int32_t)std::lround(params[k] * 65536));
    };
    para(0, {2.0});
    size_t at = t.size();
    t.resize(at + 20);
    put32(t, at, sig("curv"));
    put32(t, at + 8, 3);
    put16(t, at + 12, 0);
    put16(t, at + 14, 10000);
    put16(t, at + 16, 65535);
    para(3, {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045});
    ICCLutABType *onlyB = (ICCLutABType *)icc_LoadLutAToBType(t.data(), (uint32_t)t.size(), NULL);
    ASSERT_NE(onlyB, nullptr);

    const int n = 33;
    std::vector<uint16_t> out(3 * n), ramp33(n);
    for (int j = 0; j < n; j++)
        ramp33[j] = ramp(j, n);
    // B curves alone count as the input side: identity ramps.
    ASSERT_EQ(icc_GetLutABBCurves(onlyB, 3, out.data(), n), 0);
    for (int c = 0; c < 3; c++)
        EXPECT_EQ(std::vector<uint16_t>(out.begin() + c * n, out.begin() + (c + 1) * n), ramp33);
    ASSERT_EQ(icc_GetLutABInputCurves(onlyB, 3, out.data(), n), 0);
    EXPECT_EQ(std::vector<uint16_t>(out.begin(), out.begin() + n), ramp33);

    // The same curves as B curves after A curves are sampled one by one.
    put32(t, 28, 32); // A curves: the same run
    put32(t, 12, 32);
    ICCLutABType *withA = (ICCLutABType *)icc_LoadLutAToBType(t.data(), (uint32_t)t.size(), NULL);
    ASSERT_NE(withA, nullptr);
    const uint8_t *f = (const uint8_t *)withA;
    std::vector<uint16_t> want(3 * n);
    icc_Get_TRC_ParaCurveType((const ICCParaType *)(f + 32), want.data(), n, 0);
    icc_Get_TRC_CurveType((const ICCCurveType *)(f + 48), want.data() + n, n, 0);
    icc_Get_TRC_ParaCurveType((const ICCParaType *)(f + 68), want.data() + 2 * n, n, 0);
    EXPECT_EQ(want[n / 2], 16384); // x^2 at 0.5
    ASSERT_EQ(icc_GetLutABBCurves(withA, 3, out.data(), n), 0);
    EXPECT_EQ(out, want);
    ASSERT_EQ(icc_GetLutABInputCurves(withA, 3, out.data(), n), 0);
    EXPECT_EQ(out, want);

    // 'mBA ' output side: A curves, else M, else identity.
    ICCLutABType *btoa = icc_NewLutBToAType(3, 3, NULL, 0, NULL, NULL, 0, NULL, 2,
                                            gammaTable(n * 3, 1.0).data(), n);
    ASSERT_NE(btoa, nullptr);
    ASSERT_EQ(icc_GetLutABOutputCurves(btoa, 3, out.data(), n), 0);
    std::vector<uint16_t> ramp99 = gammaTable(n * 3, 1.0);
    EXPECT_EQ(out, ramp99);

    std::vector<uint16_t> untouched(3 * n, 7);
    out = untouched;
    EXPECT_EQ(icc_GetLutABBCurves(btoa, 3, out.data(), n), 0); // B curves are identity
    EXPECT_EQ(icc_GetLutABInputCurves(withA, 2, untouched.data(), n), -1);
    EXPECT_EQ(icc_GetLutABOutputCurves(withA, 4, untouched.data(), n), -1);
    EXPECT_EQ(icc_GetLutABInputCurves(withA, 3, untouched.data(), 1), -1);
    EXPECT_EQ(icc_GetLutABInputCurves(NULL, 3, untouched.data(), n), -1);
    EXPECT_EQ(icc_GetLutABBCurves(withA, 3, NULL, n), -1);
    EXPECT_EQ(untouched, std::vector<uint16_t>(3 * n, 7));
    // A tag without B curves has no B side.
    ICCLutABType *noB = icc_NewLutAToBType(3, 3, NULL, 0, NULL, 2, NULL, 0, NULL, NULL, 0);
    noB->offsetB = 0;
    EXPECT_EQ(icc_GetLutABBCurves(noB, 3, untouched.data(), n), -1);

    free(noB);
    free(btoa);
    free(withA);
    free(onlyB);
}

} // namespace
