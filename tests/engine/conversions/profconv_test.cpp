// The conversion record of one profile: table choice and intent fall-back,
// the matrix/TRC path against Little CMS, the gray fall-back, and the
// extrapolating rewrite of PCS-to-device tables.

#include "engine/conversions/profconv.h"

#include <gtest/gtest.h>
#include <lcms2.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "engine/colour/curves.h"
#include "engine/colour/profilelut.h"
#include "engine/conversions/chain.h"
#include "engine/icc/iccnumbers.h"
#include "engine/icc/iccwrite.h"
#include "tests/engine/conversions/conv_test_util.h"

using namespace convtest;

namespace {

// A lut16 whose grid points tell which tag it came from.
std::vector<uint8_t> markedLut16(int grid, int inputs = 4, int outputs = 3)
{
    return lut16Tag(identityLut(inputs, outputs, grid, false));
}

struct Choice {
    int rc;
    int intent;
    int gridPoints; // of the chosen lut16, 0 for none
    int isMatrixTRC;
};

// Captures the standard error stream with the "ICC" channel at level 1.
class LogCapture {
  public:
    LogCapture() : saved_(icc_GetLogLevel())
    {
        icc_SetLogLevel(1);
        testing::internal::CaptureStderr();
    }
    ~LogCapture()
    {
        if (!taken_)
            testing::internal::GetCapturedStderr();
        icc_SetLogLevel(saved_);
    }
    std::string text()
    {
        taken_ = true;
        return testing::internal::GetCapturedStderr();
    }

  private:
    int saved_;
    bool taken_ = false;
};

Choice choose(ICCProfile *p, int intent, int toPCS, uint32_t options = 0)
{
    int isMatrix = -1, pcsIsLab = -1;
    float matrix[9];
    const void *trc[3] = {NULL, NULL, NULL};
    const ICCLut8Type *l8 = NULL;
    const ICCLut16Type *l16 = NULL;
    const ICCLutABType *ab = NULL, *ba = NULL;
    int rc = ICC_GetProfileConversion(p, &intent, toPCS, options, &isMatrix, matrix, trc,
                                      &pcsIsLab, &l8, &l16, &ab, &ba);
    return {rc, intent, l16 != NULL ? l16->gridPoints : 0, isMatrix};
}

} // namespace

// Intents 1 and 3 share table 1; a missing table falls back to table 0 and
// reports intent 0; other intents use table 2.
TEST(ProfileConversion, IntentFallBackRules)
{
    struct Case {
        std::vector<const char *> tables; // tags present; grid points = 2 + index in A2B0..B2A2
        int intent;
        int toPCS;
        int rc;
        int intentOut;
        const char *chosen; // NULL: none
    } cases[] = {
        {{"B2A0", "B2A1"}, 2, 0, 0, 0, "B2A0"},
        {{"B2A0", "B2A1"}, 3, 0, 0, 3, "B2A1"},
        {{"B2A0", "B2A1"}, 1, 0, 0, 1, "B2A1"},
        {{"B2A0", "B2A1"}, 0, 0, 0, 0, "B2A0"},
        {{"B2A0"}, 1, 0, 0, 0, "B2A0"},
        {{"B2A0"}, 3, 0, 0, 0, "B2A0"},
        {{"A2B0", "A2B2"}, 2, 1, 0, 2, "A2B2"},
        {{"A2B0", "A2B2"}, 7, 1, 0, 7, "A2B2"},
        {{"A2B0", "A2B1"}, -1, 1, 0, 0, "A2B0"},
        {{"A2B0", "A2B1", "A2B2"}, 3, 1, 0, 3, "A2B1"},
        {{"A2B0", "B2A0"}, 2, 1, 0, 0, "A2B0"},
        // No table 0 of the direction: the matrix path refuses a CMYK profile.
        {{"B2A1"}, 0, 0, -1, 0, NULL},
        {{"A2B1"}, 2, 1, -1, 2, NULL},
        {{"A2B0"}, 0, 0, -1, 0, NULL},
    };
    const char *all[] = {"A2B0", "A2B1", "A2B2", "B2A0", "B2A1", "B2A2"};
    for (const Case &c : cases) {
        std::vector<Tag> tags;
        for (const char *t : c.tables) {
            int grid = 2 + (int)(std::find_if(std::begin(all), std::end(all),
                                              [&](const char *a) { return !strcmp(a, t); }) -
                                 std::begin(all));
            bool aToB = t[0] == 'A';
            tags.push_back({t, markedLut16(grid, aToB ? 4 : 3, aToB ? 3 : 4)});
        }
        ProfilePtr p = openImage(makeProfile(Header{}, tags));
        ASSERT_NE(p, nullptr);
        Choice got = choose(p.get(), c.intent, c.toPCS);
        std::string what = std::string(c.chosen ? c.chosen : "none") + " intent " +
                           std::to_string(c.intent);
        EXPECT_EQ(got.rc, c.rc) << what;
        EXPECT_EQ(got.intent, c.intentOut) << what;
        int wantGrid = 0;
        if (c.chosen)
            for (int k = 0; k < 6; k++)
                if (!strcmp(all[k], c.chosen))
                    wantGrid = 2 + k;
        EXPECT_EQ(got.gridPoints, wantGrid) << what;
    }
}

// Which tag type lands in which output, and when a table tag of another type
// ends the call without a fall-back.
TEST(ProfileConversion, TableTypesAndUnusableTags)
{
    Lut l = identityLut(3, 4, 2, true);
    ProfilePtr p = openImage(makeProfile(
        Header{}, {{"A2B0", markedLut16(2, 4, 3)},
                   {"B2A0", lut8Tag(l)},
                   {"A2B1", curveTag({0, 65535})},            // a table of another type
                   {"A2B2", {'m', 'f', 't', '2', 0, 0, 0, 0}}, // refused by the loader
                   {"B2A2", tagBytes("XYZ ", std::vector<uint8_t>(12, 0))}}));
    ASSERT_NE(p, nullptr);
    int intent = 0, isMatrix = 5, lab = 5;
    const ICCLut8Type *l8 = NULL;
    const ICCLut16Type *l16 = NULL;
    const ICCLutABType *ab = NULL, *ba = NULL;
    ASSERT_EQ(ICC_GetProfileConversion(p.get(), &intent, 0, 0, &isMatrix, NULL, NULL, &lab, &l8,
                                       &l16, &ab, &ba),
              0);
    ASSERT_NE(l8, nullptr);
    EXPECT_EQ(l8->sig, (uint32_t)ICC_TYPE_LUT8);
    EXPECT_EQ(l16, nullptr);
    EXPECT_EQ(lab, 1);
    EXPECT_EQ(isMatrix, 0);

    intent = 1; // 'curv' in A2B1: -1, outputs cleared, no fall-back to A2B0
    l16 = (const ICCLut16Type *)&intent;
    EXPECT_EQ(ICC_GetProfileConversion(p.get(), &intent, 1, 0, &isMatrix, NULL, NULL, &lab, &l8,
                                       &l16, &ab, &ba),
              -1);
    EXPECT_EQ(l16, nullptr);
    EXPECT_EQ(l8, nullptr);
    EXPECT_EQ(lab, 0);

    // An undecodable A2B2 falls back to A2B0.
    Choice undecoded = choose(p.get(), 2, 1);
    EXPECT_EQ(undecoded.rc, 0);
    EXPECT_EQ(undecoded.gridPoints, 2);
    EXPECT_EQ(undecoded.intent, 0);
    // An 'XYZ ' tag in B2A2 is a table of another type: no fall-back.
    EXPECT_EQ(choose(p.get(), 2, 0).rc, -1);
}

TEST(ProfileConversion, ClassesAndArguments)
{
    std::vector<Tag> tags = {{"A2B0", markedLut16(5, 3, 3)}};
    int intent = 0, isMatrix = 0;
    EXPECT_EQ(ICC_GetProfileConversion(NULL, &intent, 1, 0, &isMatrix, NULL, NULL, NULL, NULL,
                                       NULL, NULL, NULL),
              -1);
    {
        Header h;
        h.deviceClass = "link";
        h.colorSpace = "RGB ";
        h.pcs = "Lab ";
        h.intent = 2;
        ProfilePtr p = openImage(makeProfile(h, tags));
        EXPECT_EQ(ICC_GetProfileConversion(p.get(), NULL, 1, 0, &isMatrix, NULL, NULL, NULL,
                                           NULL, NULL, NULL, NULL),
                  -1);
        EXPECT_EQ(ICC_GetProfileConversion(p.get(), &intent, 1, 0, NULL, NULL, NULL, NULL, NULL,
                                           NULL, NULL, NULL),
                  -1);
        Choice got = choose(p.get(), 0, 1);
        EXPECT_EQ(got.rc, 0);
        EXPECT_EQ(got.intent, 2); // the link's own intent
        EXPECT_EQ(got.gridPoints, 5);
        EXPECT_EQ(choose(p.get(), 0, 0).rc, -1); // no PCS-to-device side

        ICCProfileConversion rec;
        memset(&rec, 0, sizeof rec);
        intent = 1;
        ASSERT_EQ(icc_fillProfileConversion(p.get(), &intent, 1, 0x1234, &rec), 0);
        EXPECT_EQ(rec.valid, 1);
        EXPECT_EQ(rec.isDeviceLink, 1);
        EXPECT_EQ(rec.intent, 2);
        EXPECT_EQ(rec.pcsIsLab, 1);
        EXPECT_EQ(rec.channels, 3);
        EXPECT_EQ(rec.options, 0x1234u);
        EXPECT_EQ(rec.version, 0x02100000u);
    }
    for (const char *cls : {"abst", "nmcl"}) {
        Header h;
        h.deviceClass = cls;
        ProfilePtr p = openImage(makeProfile(h, tags));
        EXPECT_EQ(choose(p.get(), 0, 1).rc, -1) << cls;
    }
    {
        Header h; // a printer profile whose PCS is not XYZ or Lab
        h.pcs = "RGB ";
        ProfilePtr p = openImage(makeProfile(h, tags));
        EXPECT_EQ(choose(p.get(), 0, 1).rc, -1);
    }
    {
        ICCPdfLab lab = {{0.9642f, 1.0f, 0.8249f}, {0, 0, 0}, {0, 65535, 0, 65535}};
        ICCProfile pdf;
        memset(&pdf, 0, sizeof pdf);
        pdf.pdfLab = &lab;
        EXPECT_EQ(choose(&pdf, 0, 1).rc, -1);
        ICCProfileConversion rec;
        memset(&rec, 0, sizeof rec);
        intent = 0;
        EXPECT_EQ(icc_fillProfileConversion(&pdf, &intent, 1, 0, &rec), -1);
        EXPECT_EQ(rec.valid, 0);
    }
}

namespace {

std::vector<Tag> matrixTags(const double colorants[3][3], std::vector<uint16_t> curve = {})
{
    return {{"rXYZ", xyzTag(colorants[0][0], colorants[0][1], colorants[0][2])},
            {"gXYZ", xyzTag(colorants[1][0], colorants[1][1], colorants[1][2])},
            {"bXYZ", xyzTag(colorants[2][0], colorants[2][1], colorants[2][2])},
            {"rTRC", curveTag(curve)},
            {"gTRC", curveTag(curve)},
            {"bTRC", curveTag(curve)}};
}

Header rgbHeader()
{
    Header h;
    h.deviceClass = "mntr";
    h.colorSpace = "RGB ";
    h.pcs = "XYZ ";
    return h;
}

void matrixTimes(const float m[9], const float v[3], float out[3])
{
    for (int r = 0; r < 3; r++)
        out[r] = m[3 * r] * v[0] + m[3 * r + 1] * v[1] + m[3 * r + 2] * v[2];
}

} // namespace

// Colorants that sum to D65 (not adapted): the matrix still carries device
// white to D50, and the reverse matrix undoes the forward one.
TEST(ProfileConversion, MatrixPathAdaptsWhiteToD50)
{
    const double srgbD65[3][3] = {{0.4124, 0.2126, 0.0193},
                                  {0.3576, 0.7152, 0.1192},
                                  {0.1805, 0.0722, 0.9505}};
    ProfilePtr p = openImage(makeProfile(rgbHeader(), matrixTags(srgbD65, {0x0233})));
    ASSERT_NE(p, nullptr);
    for (int intent : {0, 1, 2, 3}) {
        ICCProfileConversion fwd, rev;
        memset(&fwd, 0, sizeof fwd);
        memset(&rev, 0, sizeof rev);
        int i1 = intent, i2 = intent;
        ASSERT_EQ(icc_fillProfileConversion(p.get(), &i1, 1, 0, &fwd), 0);
        ASSERT_EQ(icc_fillProfileConversion(p.get(), &i2, 0, 0, &rev), 0);
        EXPECT_EQ(fwd.isMatrixTRC, 1);
        EXPECT_EQ(fwd.intent, 0);
        EXPECT_EQ(rev.intent, 0);
        for (int c = 0; c < 3; c++) {
            ASSERT_NE(fwd.trc[c], nullptr);
            EXPECT_EQ(*(const uint32_t *)fwd.trc[c], (uint32_t)ICC_TYPE_CURV);
        }
        const float one[3] = {1, 1, 1};
        float white[3];
        matrixTimes(fwd.matrix, one, white);
        EXPECT_NEAR(white[0], 0.9642, 2e-4);
        EXPECT_NEAR(white[1], 1.0000, 2e-4);
        EXPECT_NEAR(white[2], 0.8249, 2e-4);
        const float d50[3] = {0.9642f, 1.0f, 0.8249f};
        float back[3];
        matrixTimes(rev.matrix, d50, back);
        for (int c = 0; c < 3; c++)
            EXPECT_NEAR(back[c], 1.0, 2e-4);
        const float colour[3] = {0.2f, 0.5f, 0.9f};
        float xyz[3], rgb[3];
        matrixTimes(fwd.matrix, colour, xyz);
        matrixTimes(rev.matrix, xyz, rgb);
        for (int c = 0; c < 3; c++)
            EXPECT_NEAR(rgb[c], colour[c], 1e-4);
    }
}

TEST(ProfileConversion, MatrixPathFailures)
{
    const double zeroY[3][3] = {{0.5, 0.0, 0.1}, {0.3, 0.0, 0.2}, {0.1, 0.0, 0.6}};
    const double singular[3][3] = {{0.4, 0.2, 0.1}, {0.4, 0.2, 0.1}, {0.2, 0.6, 0.7}};
    const double good[3][3] = {{0.4361, 0.2225, 0.0139},
                               {0.3851, 0.7169, 0.0971},
                               {0.1431, 0.0606, 0.7141}};
    {
        ProfilePtr p = openImage(makeProfile(rgbHeader(), matrixTags(zeroY)));
        LogCapture capture;
        EXPECT_EQ(choose(p.get(), 0, 1).rc, -1);
        std::string log = capture.text();
        EXPECT_NE(log.find("ICC_GetProfileConversion: Found invalid white point.\n"),
                  std::string::npos)
            << log;
    }
    {
        // Singular: device to PCS works, PCS to device fails with the
        // outputs filled.
        ProfilePtr p = openImage(makeProfile(rgbHeader(), matrixTags(singular)));
        EXPECT_EQ(choose(p.get(), 0, 1).rc, 0);
        Choice rev = choose(p.get(), 1, 0);
        EXPECT_EQ(rev.rc, -1);
        EXPECT_EQ(rev.isMatrixTRC, 1);
        EXPECT_EQ(rev.intent, 0);
    }
    {
        // A missing curve, a mistyped colorant, an XYZ PCS with a CMYK space.
        std::vector<Tag> noCurve = matrixTags(good);
        noCurve.pop_back();
        std::vector<Tag> badColorant = matrixTags(good);
        badColorant[1].bytes = curveTag({});
        Header cmyk = rgbHeader();
        cmyk.colorSpace = "CMYK";
        for (auto [h, tags] : {std::pair{rgbHeader(), noCurve}, std::pair{rgbHeader(), badColorant},
                               std::pair{cmyk, matrixTags(good)}}) {
            ProfilePtr p = openImage(makeProfile(h, tags));
            ASSERT_NE(p, nullptr);
            LogCapture capture;
            EXPECT_EQ(choose(p.get(), 0, 1).rc, -1);
            std::string log = capture.text();
            EXPECT_NE(log.find("ICC_GetProfileConversion: Found invalid color space.\n"),
                      std::string::npos);
        }
    }
    {
        // A table tag of the intent wins over the matrix; a missing table
        // falls to the matrix.
        std::vector<Tag> tags = matrixTags(good);
        tags.push_back({"A2B1", markedLut16(3, 3, 3)});
        ProfilePtr p = openImage(makeProfile(rgbHeader(), tags));
        Choice c1 = choose(p.get(), 1, 1);
        EXPECT_EQ(c1.gridPoints, 3);
        EXPECT_EQ(c1.isMatrixTRC, 0);
        EXPECT_EQ(c1.intent, 1);
        Choice c2 = choose(p.get(), 2, 1);
        EXPECT_EQ(c2.isMatrixTRC, 1);
        EXPECT_EQ(c2.intent, 0);
    }
}

// A GRAY profile has no path here: the call logs the colour-space message,
// and the record is filled from its 'kTRC'.
TEST(ProfileConversion, GrayProfileUsesItsCurve)
{
    Header h;
    h.deviceClass = "prtr";
    h.colorSpace = "GRAY";
    h.pcs = "Lab ";
    ProfilePtr p = openImage(makeProfile(h, {{"kTRC", curveTag({65535, 0})}}));
    ASSERT_NE(p, nullptr);
    ICCProfileConversion rec;
    memset(&rec, 0, sizeof rec);
    int intent = 1;
    LogCapture capture;
    ASSERT_EQ(icc_fillProfileConversion(p.get(), &intent, 0, 0, &rec), 0);
    std::string log = capture.text();
    EXPECT_NE(log.find("ICC_GetProfileConversion: Found invalid color space.\n"),
              std::string::npos);
    EXPECT_EQ(rec.valid, 1);
    ASSERT_NE(rec.grayTRC, nullptr);
    EXPECT_EQ(*(const uint32_t *)rec.grayTRC, (uint32_t)ICC_TYPE_CURV);
    EXPECT_EQ(rec.pcsIsLab, 0);
    EXPECT_EQ(rec.isMatrixTRC, 0);
    EXPECT_EQ(rec.lut16, nullptr);
    EXPECT_EQ(rec.channels, 1);
    EXPECT_EQ(rec.toPCS, 0);

    ProfilePtr bare = openImage(makeProfile(h, {{"kTRC", xyzTag(1, 1, 1)}}));
    memset(&rec, 0, sizeof rec);
    {
        LogCapture quiet;
        EXPECT_EQ(icc_fillProfileConversion(bare.get(), &intent, 0, 0, &rec), -1);
    }
    EXPECT_EQ(icc_fillProfileConversion(p.get(), NULL, 0, 0, &rec), -1);
    EXPECT_EQ(icc_fillProfileConversion(p.get(), &intent, 0, 0, NULL), -1);
}

// Every RGB matrix profile installed on the system: the normalised matrix
// gives Little CMS's colorants, device white lands on D50, and the tone
// curves agree with Little CMS's.
TEST(ProfileConversion, SystemMatrixProfilesAgreeWithLittleCMS)
{
    int checked = 0, worstCurve = 0;
    double worstColorant = 0, worstWhite = 0;
    for (const std::string &path : profilesBelow("/usr/share/color/icc")) {
        ICCProfile *raw = ICC_Open(path.c_str());
        if (raw == NULL)
            continue;
        ProfilePtr p(raw);
        if (p->header == NULL || p->header->colorSpace != sig("RGB ") ||
            p->header->pcs != sig("XYZ "))
            continue;
        ICCProfileConversion rec;
        memset(&rec, 0, sizeof rec);
        int intent = 1;
        int saved = icc_GetLogLevel();
        icc_SetLogLevel(-1); // profiles without colorants log their failure
        int rc = icc_fillProfileConversion(p.get(), &intent, 1, 0, &rec);
        icc_SetLogLevel(saved);
        if (rc != 0 || !rec.isMatrixTRC)
            continue;
        cmsHPROFILE lcms = cmsOpenProfileFromFile(path.c_str(), "r");
        ASSERT_NE(lcms, nullptr) << path;
        const cmsTagSignature colorantSigs[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                                 cmsSigBlueColorantTag};
        const cmsTagSignature trcSigs[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag,
                                            cmsSigBlueTRCTag};
        for (int c = 0; c < 3; c++) {
            const cmsCIEXYZ *xyz = (const cmsCIEXYZ *)cmsReadTag(lcms, colorantSigs[c]);
            ASSERT_NE(xyz, nullptr) << path;
            worstColorant = std::max({worstColorant, fabs(rec.matrix[c] - xyz->X),
                                      fabs(rec.matrix[3 + c] - xyz->Y),
                                      fabs(rec.matrix[6 + c] - xyz->Z)});
            EXPECT_NEAR(rec.matrix[c], xyz->X, 2e-4) << path << " colorant " << c;
            EXPECT_NEAR(rec.matrix[3 + c], xyz->Y, 2e-4) << path << " colorant " << c;
            EXPECT_NEAR(rec.matrix[6 + c], xyz->Z, 2e-4) << path << " colorant " << c;
            const cmsToneCurve *curve = (const cmsToneCurve *)cmsReadTag(lcms, trcSigs[c]);
            ASSERT_NE(curve, nullptr) << path;
            int worst = 0;
            for (int v = 0; v <= 65535; v += 257) {
                int ours = icc_Apply_TRC_AllCurveTypes((uint16_t)v, rec.trc[c], 0);
                int theirs = cmsEvalToneCurve16(curve, (cmsUInt16Number)v);
                worst = std::max(worst, abs(ours - theirs));
            }
            EXPECT_LE(worst, 2) << path << " curve " << c;
            worstCurve = std::max(worstCurve, worst);
        }
        float white[3];
        const float one[3] = {1, 1, 1};
        matrixTimes(rec.matrix, one, white);
        worstWhite = std::max({worstWhite, fabs(white[0] - 0.9642), fabs(white[1] - 1.0),
                               fabs(white[2] - 0.8249)});
        EXPECT_NEAR(white[0], 0.9642, 2e-4) << path;
        EXPECT_NEAR(white[1], 1.0, 2e-4) << path;
        EXPECT_NEAR(white[2], 0.8249, 2e-4) << path;
        cmsCloseProfile(lcms);
        checked++;
    }
    printf("RGB matrix profiles: %d; worst colorant %.2g, white %.2g, curve %d codes\n",
           checked, worstColorant, worstWhite, worstCurve);
    EXPECT_GE(checked, 10) << "too few RGB matrix profiles under /usr/share/color/icc";
}

// --- The table converters -----------------------------------------------------

namespace {

struct FreeDeleter {
    void operator()(void *p) const { free(p); }
};
template <class T> using Owned = std::unique_ptr<T, FreeDeleter>;

// The decoded form of a stored tag, owned.
template <class T> Owned<T> decode(const std::vector<uint8_t> &bytes)
{
    return Owned<T>((T *)icc_LoadTagType(bytes.data(), (uint32_t)bytes.size(), NULL));
}

size_t lut16Size(const ICCLut16Type *t)
{
    return 52 + 2 * ((size_t)t->inputs * t->inputEntries +
                     gridNodes(t->inputs, t->gridPoints) * t->outputs +
                     (size_t)t->outputs * t->outputEntries);
}

} // namespace

TEST(ConvertLut8ToLut16, ModesScaleTablesAsStated)
{
    Lut l = identityLut(3, 2, 3, true);
    for (size_t k = 0; k < l.clut.size(); k++)
        l.clut[k] = (uint16_t)(k * 13 % 256);
    for (int j = 0; j < 256; j++)
        l.outputTables[256 + j] = (uint16_t)(255 - j);
    Owned<ICCLut8Type> lut8 = decode<ICCLut8Type>(lut8Tag(l));
    ASSERT_NE(lut8, nullptr);
    for (int mode = 0; mode < 3; mode++) {
        for (int abScale = 0; abScale < 2; abScale++) {
            ICCLut16Type *raw = NULL;
            uint32_t size = 0;
            ASSERT_EQ(icc_ConvertLut8ToLut16(mode, lut8.get(), abScale, &raw, &size), 0);
            Owned<ICCLut16Type> t(raw);
            int inEntries = mode == 2 ? 258 : 256;
            EXPECT_EQ(t->sig, (uint32_t)ICC_TYPE_LUT16);
            EXPECT_EQ(t->inputEntries, inEntries);
            EXPECT_EQ(t->outputEntries, 256);
            EXPECT_EQ(t->gridPoints, 3);
            EXPECT_EQ(memcmp(t->matrix, lut8->matrix, sizeof t->matrix), 0);
            EXPECT_EQ(size, lut16Size(t.get()));
            const uint16_t *in = t->tables;
            for (int i = 0; i < 3; i++)
                for (int j = 0; j < inEntries; j++) {
                    int want;
                    if (mode != 2)
                        want = j * 257;
                    else if (i == 0 || !abScale) // identity read on the 256 scale
                        want = j >= 256 ? 65535 : 256 * j;
                    else // and on the 257 scale
                        want = 255 * j;
                    ASSERT_EQ(in[i * inEntries + j], want)
                        << "mode " << mode << " ab " << abScale << " table " << i << " j " << j;
                }
            const uint16_t *grid = in + 3 * inEntries;
            for (size_t k = 0; k < l.clut.size(); k++)
                ASSERT_EQ(grid[k], l.clut[k] * 257);
            const uint16_t *out = grid + l.clut.size();
            int scale = mode == 1 ? 256 : 257;
            EXPECT_EQ(out[255], 255 * scale);
            EXPECT_EQ(out[256], 255 * scale);
            EXPECT_EQ(out[511], 0);
        }
    }
    // A non-linear table: mode 2 blends neighbouring bytes and stays in range.
    for (int j = 0; j < 256; j++)
        l.inputTables[256 + j] = (uint16_t)(j * j / 255);
    Owned<ICCLut8Type> curved = decode<ICCLut8Type>(lut8Tag(l));
    ICCLut16Type *raw = NULL;
    uint32_t size;
    ASSERT_EQ(icc_ConvertLut8ToLut16(2, curved.get(), 1, &raw, &size), 0);
    Owned<ICCLut16Type> t(raw);
    const uint16_t *second = t->tables + 258;
    for (int j = 1; j < 258; j++)
        EXPECT_GE(second[j], second[j - 1]);
    EXPECT_EQ(second[257], 65535);
}

TEST(ConvertLut8ToLut16, RefusedArguments)
{
    Owned<ICCLut8Type> lut8 = decode<ICCLut8Type>(lut8Tag(identityLut(3, 3, 2, true)));
    ICCLut16Type *out = NULL;
    uint32_t size = 0;
    EXPECT_EQ(icc_ConvertLut8ToLut16(3, lut8.get(), 0, &out, &size), -1);
    EXPECT_EQ(icc_ConvertLut8ToLut16(-1, lut8.get(), 0, &out, &size), -1);
    EXPECT_EQ(icc_ConvertLut8ToLut16(0, NULL, 0, &out, &size), -1);
    EXPECT_EQ(icc_ConvertLut8ToLut16(0, lut8.get(), 0, NULL, &size), -1);
    ICCLut16Type *occupied = (ICCLut16Type *)&size;
    EXPECT_EQ(icc_ConvertLut8ToLut16(0, lut8.get(), 0, &occupied, &size), -1);
    Owned<ICCLut16Type> lut16 = decode<ICCLut16Type>(markedLut16(2));
    EXPECT_EQ(icc_ConvertLut8ToLut16(0, (const ICCLut8Type *)lut16.get(), 0, &out, &size), -1);
    EXPECT_EQ(out, nullptr);
}

namespace {

// A one-input lut16 with the given grid (one output) and output table.
Owned<ICCLut16Type> oneInputLut(const std::vector<uint16_t> &grid,
                                const std::vector<uint16_t> &outTable = {0, 65535})
{
    Lut l = identityLut(1, 1, (int)grid.size(), false);
    l.clut = grid;
    l.outputEntries = (int)outTable.size();
    l.outputTables = outTable;
    return decode<ICCLut16Type>(lut16Tag(l));
}

Owned<ICCLut16Type> extrapolate(const ICCLut16Type *t, int compressWhite, uint32_t *size = NULL)
{
    ICCLut16Type *out = NULL;
    uint32_t s = 0;
    EXPECT_EQ(icc_ExtrapolateClippedLut16(t, &out, &s, compressWhite), 0);
    if (size)
        *size = s;
    if (out != NULL) {
        EXPECT_EQ(s, lut16Size(out));
    }
    return Owned<ICCLut16Type>(out);
}

const uint16_t *gridOf(const ICCLut16Type *t) { return t->tables + t->inputs * t->inputEntries; }

} // namespace

// Output tables: an identity becomes 6 entries, others 5 k / gcd(k, 3) + 1
// entries, at most 4096.
TEST(ExtrapolateClippedLut16, OutputTableLengths)
{
    struct Case {
        int entries;
        bool identity;
        int expected;
    } cases[] = {{2, true, 6},      {256, true, 6},   {256, false, 426}, {1024, false, 1706},
                 {4096, false, 4096}, {4, false, 6}, {5, false, 21},     {10, false, 16}};
    for (const Case &c : cases) {
        std::vector<uint16_t> table(c.entries);
        for (int j = 0; j < c.entries; j++) {
            double x = (double)j / (c.entries - 1);
            table[j] = (uint16_t)((c.identity ? x : x * x) * 65535 + 0.5);
        }
        if (c.identity && c.entries > 2)
            table[1] += 8; // still an identity within 8
        Owned<ICCLut16Type> t = oneInputLut({0, 30000, 65535}, table);
        Owned<ICCLut16Type> r = extrapolate(t.get(), 1);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->outputEntries, c.expected) << c.entries << (c.identity ? " identity" : "");
        const uint16_t *out = gridOf(r.get()) + 3;
        if (c.identity) {
            const uint16_t ramp[6] = {0, 0, 21845, 43690, 65535, 65535};
            for (int j = 0; j < 6; j++)
                EXPECT_EQ(out[j], ramp[j]);
        } else {
            // The outer fifths hold the old end values.
            EXPECT_EQ(out[0], table[0]);
            EXPECT_EQ(out[c.expected - 1], table[c.entries - 1]);
        }
    }
}

// The rewritten table gives the old outputs for the real grid values: the
// compressed grid through the stretched output tables.
TEST(ExtrapolateClippedLut16, RealValuesKeepTheirOutputs)
{
    Lut l = identityLut(3, 3, 5, false, 0, 256);
    for (size_t k = 0; k < l.clut.size(); k++)
        l.clut[k] = (uint16_t)(k % 7 == 0 ? 0 : k % 11 == 0 ? 65535 : (k * 7919) % 65536);
    for (int c = 0; c < 3; c++)
        for (int j = 0; j < 256; j++)
            l.outputTables[c * 256 + j] = (uint16_t)(65535 * pow(j / 255.0, 1.0 + c));
    Owned<ICCLut16Type> t = decode<ICCLut16Type>(lut16Tag(l));
    for (int compressWhite = 0; compressWhite < 2; compressWhite++) {
        Owned<ICCLut16Type> r = extrapolate(t.get(), compressWhite);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->outputEntries, 426);
        EXPECT_EQ(memcmp(r->tables, t->tables, 2 * 3 * 256), 0); // input tables copied
        const uint16_t *oldGrid = gridOf(t.get()), *newGrid = gridOf(r.get());
        const uint16_t *oldOut = oldGrid + l.clut.size(), *newOut = newGrid + l.clut.size();
        int worst = 0;
        for (size_t k = 0; k < l.clut.size(); k++) {
            int c = (int)(k % 3);
            uint16_t v = oldGrid[k];
            EXPECT_NE(newGrid[k], 0);
            EXPECT_NE(newGrid[k], 65535);
            if (v == 0 || (v == 65535 && !compressWhite))
                continue;
            EXPECT_EQ(newGrid[k], 3 * v / 5 + 13107);
            int before = icc_Interp1D16(v, oldOut + c * 256, 256, 0);
            int after = icc_Interp1D16(newGrid[k], newOut + c * 426, 426, 0);
            worst = std::max(worst, abs(before - after));
        }
        EXPECT_LE(worst, 8) << "compressWhite " << compressWhite;
        // Nothing left to do the second time.
        uint32_t size = 0;
        Owned<ICCLut16Type> again = extrapolate(r.get(), 1, &size);
        EXPECT_EQ(again, nullptr);
        EXPECT_EQ(size, lut16Size(r.get()));
    }
}

// Clipped nodes take the estimate near + (near - far) of the pairs of
// neighbours whose nearer node holds a real value.
TEST(ExtrapolateClippedLut16, EstimatesOfClippedNodes)
{
    struct Case {
        std::vector<uint16_t> grid;
        int compressWhite;
        std::vector<uint16_t> expected;
    } cases[] = {
        // Node 0 finds only a clipped neighbour: 13107; node 1's estimate
        // 25107 - 5999 lies above 13107, which it keeps.
        {{0, 0, 20000, 30000, 40000}, 1, {13107, 13107, 25107, 31107, 37107}},
        // A lower estimate replaces 13107: 19107 - 11999.
        {{0, 10000, 30000}, 1, {7108, 19107, 31107}},
        // An estimate at or below 0 becomes 1.
        {{0, 1000, 50000}, 1, {1, 13707, 43107}},
        // With compressWhite 0, 65535 is clipped: estimates at or above 65535
        // become 65534, a higher estimate replaces 52428, a lower one not;
        // without a usable pair it becomes 52428.
        {{65535, 60000, 10000}, 0, {65534, 49107, 19107}},
        {{65535, 60000, 50000}, 0, {55107, 49107, 43107}},
        {{65535, 50000, 45000}, 0, {52428, 43107, 40107}},
        {{65535, 60000}, 0, {52428, 49107}},
        {{65535, 60000}, 1, {52428, 49107}},
        // Both directions are tried; the lowest estimate wins.
        {{50000, 20000, 0, 25000, 30000}, 1, {43107, 25107, 7108, 28107, 31107}},
        {{0, 65535, 65535, 0}, 0, {13107, 52428, 52428, 13107}},
    };
    for (const Case &c : cases) {
        Owned<ICCLut16Type> t = oneInputLut(c.grid);
        Owned<ICCLut16Type> r = extrapolate(t.get(), c.compressWhite);
        ASSERT_NE(r, nullptr);
        const uint16_t *g = gridOf(r.get());
        for (size_t k = 0; k < c.grid.size(); k++)
            EXPECT_EQ(g[k], c.expected[k]) << "case starting " << c.grid[0] << " node " << k;
    }
}

// In more dimensions the diagonal directions count too, and each output
// channel is extrapolated on its own.
TEST(ExtrapolateClippedLut16, DiagonalNeighboursAndChannels)
{
    for (int inputs = 2; inputs <= 4; inputs++) {
        Lut l = identityLut(inputs, 2, 3, false, 0, 2);
        size_t nodes = gridNodes(inputs, 3);
        // Channel 0 grows with the square of the coordinate sum s and is
        // clipped at the origin; channel 1 is real everywhere.
        for (size_t n = 0; n < nodes; n++) {
            int sum = 0;
            for (size_t rest = n; rest; rest /= 3)
                sum += (int)(rest % 3);
            l.clut[2 * n] = (uint16_t)(sum == 0 ? 0 : 1000 + 900 * sum * sum);
            l.clut[2 * n + 1] = 1000;
        }
        Owned<ICCLut16Type> t = decode<ICCLut16Type>(lut16Tag(l));
        Owned<ICCLut16Type> r = extrapolate(t.get(), 1);
        ASSERT_NE(r, nullptr);
        const uint16_t *g = gridOf(r.get());
        // Compressed, c(s) = 13707 + 540 s^2; a direction through k axes
        // estimates c(k) - (c(2k) - c(k)) + 1 = 13708 - 1080 k^2, lowest
        // along the full diagonal.
        const int expected[5] = {0, 0, 9388, 3988, 1};
        EXPECT_EQ(g[0], expected[inputs]) << inputs;
        EXPECT_EQ(g[1], 3 * 1000 / 5 + 13107);
    }
}

TEST(ExtrapolateClippedLut16, RefusedTables)
{
    ICCLut16Type *out = NULL;
    uint32_t size = 0;
    Lut five = identityLut(5, 1, 2, false, 0);
    Owned<ICCLut16Type> t5 = decode<ICCLut16Type>(lut16Tag(five));
    ASSERT_NE(t5, nullptr);
    EXPECT_EQ(icc_ExtrapolateClippedLut16(t5.get(), &out, &size, 1), -1);
    Owned<ICCLut8Type> lut8 = decode<ICCLut8Type>(lut8Tag(identityLut(3, 3, 2, true, 0)));
    EXPECT_EQ(icc_ExtrapolateClippedLut16((const ICCLut16Type *)lut8.get(), &out, &size, 1), -1);
    Owned<ICCLut16Type> one = oneInputLut({0, 100});
    EXPECT_EQ(icc_ExtrapolateClippedLut16(one.get(), NULL, &size, 1), -1);
    EXPECT_EQ(icc_ExtrapolateClippedLut16(one.get(), &out, NULL, 1), -1);
    EXPECT_EQ(icc_ExtrapolateClippedLut16(NULL, &out, &size, 1), -1);
    // An output table of one entry cannot be stretched.
    Owned<ICCLut16Type> flat = oneInputLut({0, 100}, {500});
    ASSERT_NE(flat, nullptr);
    EXPECT_EQ(icc_ExtrapolateClippedLut16(flat.get(), &out, &size, 1), -1);
    EXPECT_EQ(out, nullptr);
    // Grids of one point and no inputs have no neighbours.
    Owned<ICCLut16Type> single = oneInputLut({0});
    Owned<ICCLut16Type> r = extrapolate(single.get(), 1);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(gridOf(r.get())[0], 13107);
    Lut none = identityLut(0, 2, 7, false, 65535);
    Owned<ICCLut16Type> t0 = decode<ICCLut16Type>(lut16Tag(none));
    ASSERT_NE(t0, nullptr);
    Owned<ICCLut16Type> r0 = extrapolate(t0.get(), 0);
    ASSERT_NE(r0, nullptr);
    EXPECT_EQ(gridOf(r0.get())[0], 52428);
    EXPECT_EQ(gridOf(r0.get())[1], 52428);
}

// --- The rewrite option ---------------------------------------------------------

namespace {

std::vector<uint8_t> packed(ICCProfile *p)
{
    std::vector<uint8_t> bytes(icc_GetPackedSize(p));
    EXPECT_EQ(icc_PackProfile(p, bytes.data(), (uint32_t)bytes.size()), 0);
    return bytes;
}

bool hasClippedNode(const ICCLut16Type *t, bool countWhite)
{
    const uint16_t *g = gridOf(t);
    size_t n = gridNodes(t->inputs, t->gridPoints) * t->outputs;
    for (size_t k = 0; k < n; k++)
        if (g[k] == 0 || (countWhite && g[k] == 65535))
            return true;
    return false;
}

} // namespace

// With option 0x08 a PCS-to-device lut8 comes back as an extrapolated lut16;
// the caller's profile keeps its table and saves the same bytes.
TEST(ProfileConversion, ExtrapolationOptionLeavesTheProfileAlone)
{
    Lut l = identityLut(3, 4, 3, true);
    for (size_t k = 0; k < l.clut.size(); k++)
        l.clut[k] = (uint16_t)(k % 5 == 0 ? 0 : k % 5 == 1 ? 255 : (k * 37) % 256);
    Lut l16 = identityLut(3, 4, 3, false, 0, 256);
    for (size_t k = 0; k < l16.clut.size(); k++)
        l16.clut[k] = (uint16_t)(k % 4 == 0 ? 0 : k % 4 == 1 ? 65535 : k * 1000);
    Header engineMade;
    engineMade.creator = "KVT ";
    std::vector<uint8_t> image =
        makeProfile(engineMade, {{"A2B0", markedLut16(2, 4, 3)},
                               {"B2A0", lut8Tag(l)},
                               {"B2A1", lut16Tag(l16)}});
    ProfilePtr p = openImage(image);
    ASSERT_NE(p, nullptr);
    std::vector<uint8_t> before = packed(p.get());

    // Without the option, or device to PCS, nothing is rewritten.
    int intent = 0, isMatrix = 0;
    const ICCLut8Type *l8 = NULL;
    const ICCLut16Type *t16 = NULL;
    ASSERT_EQ(ICC_GetProfileConversion(p.get(), &intent, 0, 0x40, &isMatrix, NULL, NULL, NULL,
                                       &l8, &t16, NULL, NULL),
              0);
    EXPECT_NE(l8, nullptr);
    EXPECT_EQ(t16, nullptr);
    const ICCLut8Type *original = l8;

    for (uint32_t options : {0x08u, 0x48u}) {
        intent = 0;
        ASSERT_EQ(ICC_GetProfileConversion(p.get(), &intent, 0, options, &isMatrix, NULL, NULL,
                                           NULL, &l8, &t16, NULL, NULL),
                  0);
        EXPECT_EQ(l8, nullptr);
        ASSERT_NE(t16, nullptr);
        EXPECT_EQ(t16->sig, (uint32_t)ICC_TYPE_LUT16);
        EXPECT_EQ(t16->inputEntries, 258);
        EXPECT_FALSE(hasClippedNode(t16, true));
        // The same table again gives the same private copy.
        const ICCLut16Type *first = t16;
        intent = 0;
        ICC_GetProfileConversion(p.get(), &intent, 0, options, &isMatrix, NULL, NULL, NULL, &l8,
                                 &t16, NULL, NULL);
        EXPECT_EQ(t16, first);

        intent = 1;
        ASSERT_EQ(ICC_GetProfileConversion(p.get(), &intent, 0, options, &isMatrix, NULL, NULL,
                                           NULL, &l8, &t16, NULL, NULL),
                  0);
        ASSERT_NE(t16, nullptr);
        EXPECT_EQ(t16->inputEntries, 256);
        EXPECT_EQ(t16->outputEntries, 6); // identity output tables
        // 65535 is compressed as a real value, or extrapolated with 0x40.
        EXPECT_FALSE(hasClippedNode(t16, true));
    }
    // The profile's own tags are as they were.
    int index = ICC_LoadTag(p.get(), sig("B2A0"));
    ASSERT_GE(index, 0);
    EXPECT_EQ(p->tagData[index], (const void *)original);
    EXPECT_EQ(*(const uint32_t *)p->tagData[index], (uint32_t)ICC_TYPE_LUT8);
    EXPECT_EQ(packed(p.get()), before);

    // Device to PCS is never rewritten.
    intent = 0;
    ASSERT_EQ(ICC_GetProfileConversion(p.get(), &intent, 1, 0x08, &isMatrix, NULL, NULL, NULL,
                                       &l8, &t16, NULL, NULL),
              0);
    EXPECT_EQ(t16->gridPoints, 2);
    EXPECT_EQ(t16->sig, (uint32_t)ICC_TYPE_LUT16);
}

// A profile with a 'TRVN' tag has its lut8's second and third input tables
// resampled on the 257 scale; the tag is found in a memory image and in a
// file alike.
TEST(ProfileConversion, TRVNTagSelectsTheABScale)
{
    Lut l = identityLut(3, 4, 2, true, 0);
    std::vector<uint8_t> trvn = tagBytes("TRVN", std::vector<uint8_t>(8, 1));
    const std::string path = testing::TempDir() + "/profconv_trvn.icc";
    for (bool withTRVN : {false, true}) {
        for (bool fromFile : {false, true}) {
            // Its device-to-PCS table prints one grey for everything, so every
            // node of the PCS-to-device table away from that grey is clipped.
            std::vector<Tag> tags = {{"A2B0", markedLut16(2)}, {"B2A0", lut8Tag(l)}};
            if (withTRVN)
                tags.push_back({"priv", trvn});
            Header engineMade;
            engineMade.creator = "KVT ";
            std::vector<uint8_t> image = makeProfile(engineMade, tags);
            ProfilePtr p;
            if (fromFile) {
                FILE *f = fopen(path.c_str(), "wb");
                ASSERT_NE(f, nullptr);
                ASSERT_EQ(fwrite(image.data(), 1, image.size(), f), image.size());
                fclose(f);
                p.reset(ICC_Open(path.c_str()));
            } else {
                p = openImage(image);
            }
            ASSERT_NE(p, nullptr);
            int intent = 0, isMatrix = 0;
            const ICCLut16Type *t16 = NULL;
            ASSERT_EQ(ICC_GetProfileConversion(p.get(), &intent, 0, 0x08, &isMatrix, NULL, NULL,
                                               NULL, NULL, &t16, NULL, NULL),
                      0);
            ASSERT_NE(t16, nullptr);
            EXPECT_EQ(t16->tables[100], 25600); // first table: always the 256 scale
            EXPECT_EQ(t16->tables[258 + 100], withTRVN ? 25500 : 25600) << fromFile;
            EXPECT_EQ(t16->tables[2 * 258 + 256], withTRVN ? 65280 : 65535) << fromFile;
        }
    }
    remove(path.c_str());
}

// --- Which nodes are clipped ----------------------------------------------------

namespace {

// A three-channel printer profile with a PCS-to-device table (grid 5) that
// is the exact inverse of its device-to-PCS table. Channels 0 and 2 print
// L* and b* directly. Channel 1 prints a* from -64 up, along a bent curve:
// a*-node 1 (a* -64) needs no ink (a genuine zero), nodes 2, 3, 4 need 8000,
// 30000 and 65535; a*-node 0 (a* -128) lies outside what the device prints
// and holds 0, clipped. `printsNothing` gives a device-to-PCS table that
// prints one grey for everything instead. The creator is this engine's
// unless another is given.
std::vector<uint8_t> bentProfile(bool printsNothing = false, const char *creator = "KVT ")
{
    Lut toPCS = identityLut(3, 3, 2, false, 0, 4096);
    for (int node = 0; node < 8; node++)
        for (int c = 0; c < 3; c++)
            toPCS.clut[(size_t)node * 3 + c] =
                printsNothing ? 0x8000 : (uint16_t)(((node >> (2 - c)) & 1) ? 65535 : 0);
    // Output tables: L16 = d x 65280 / 65535; a16 through the bent curve.
    const double from[4] = {0, 8000, 30000, 65535}, to[4] = {16383, 32767, 49151, 65535};
    for (int e = 0; e < 4096; e++) {
        const double d = e * 65535.0 / 4095.0;
        toPCS.outputTables[e] = (uint16_t)(d * 65280.0 / 65535.0 + 0.5);
        int seg = d < from[1] ? 0 : d < from[2] ? 1 : 2;
        const double a = to[seg] + (to[seg + 1] - to[seg]) * (d - from[seg]) / (from[seg + 1] - from[seg]);
        toPCS.outputTables[4096 + e] = (uint16_t)(a + 0.5);
    }
    Lut toDevice = identityLut(3, 3, 5, false);
    const uint16_t channel1[5] = {0, 0, 8000, 30000, 65535};
    for (int i = 0; i < 5; i++)
        for (int j = 0; j < 5; j++)
            for (int k = 0; k < 5; k++) {
                const size_t node = (size_t)(i * 5 + j) * 5 + k;
                toDevice.clut[node * 3] = (uint16_t)std::min<int64_t>(65535, (int64_t)(i * 65535 / 4) * 65535 / 65280);
                toDevice.clut[node * 3 + 1] = channel1[j];
                toDevice.clut[node * 3 + 2] = (uint16_t)(k * 65535 / 4);
            }
    Header h;
    h.colorSpace = "RGB ";
    h.creator = creator;
    return makeProfile(h, {{"A2B1", lut16Tag(toPCS)}, {"B2A1", lut16Tag(toDevice)}});
}

// The bytes of a tag of a profile image.
std::vector<uint8_t> tagOf(const std::vector<uint8_t> &image, const char *name)
{
    auto get32 = [&](size_t at) {
        return (uint32_t)image[at] << 24 | (uint32_t)image[at + 1] << 16 | (uint32_t)image[at + 2] << 8 |
               image[at + 3];
    };
    for (uint32_t t = 0; t < get32(128); t++)
        if (get32(132 + 12 * t) == sig(name)) {
            const uint32_t offset = get32(136 + 12 * t), size = get32(140 + 12 * t);
            return std::vector<uint8_t>(image.begin() + offset, image.begin() + offset + size);
        }
    return {};
}

const ICCLut16Type *chosenTable(ICCProfile *p, uint32_t options)
{
    int intent = 1, isMatrix = 0;
    const ICCLut16Type *t16 = NULL;
    EXPECT_EQ(ICC_GetProfileConversion(p, &intent, 0, options, &isMatrix, NULL, NULL, NULL, NULL,
                                       &t16, NULL, NULL),
              0);
    return t16;
}

} // namespace

// In a table of this engine's profiles, zeros of nodes whose colour the
// profile prints are genuine and stay real zeros; zeros of nodes whose
// colour it cannot print are clips and are extrapolated below nothing.
// Tables of other makers are not rewritten.
TEST(ProfileConversion, OnlyZerosOfUnprintedNodesAreExtrapolated)
{
    ProfilePtr p = openImage(bentProfile());
    ASSERT_NE(p, nullptr);
    const int index = ICC_LoadTag(p.get(), sig("B2A1"));
    ASSERT_GE(index, 0);
    const ICCLut16Type *own = (const ICCLut16Type *)p->tagData[index];
    for (uint32_t options : {0x08u, 0x48u}) {
        SCOPED_TRACE(options);
        const ICCLut16Type *t = chosenTable(p.get(), options);
        ASSERT_NE(t, nullptr);
        ASSERT_NE(t, own);
        const uint16_t *g = gridOf(t);
        for (int node = 0; node < 125; node++) {
            const int i = node / 25, j = node / 5 % 5;
            SCOPED_TRACE(node);
            if (j == 1) {
                EXPECT_EQ(g[node * 3 + 1], 13107); // no ink, kept
            }
            if (j == 0) {
                EXPECT_LT(g[node * 3 + 1], 13107 - 2000); // clipped: below nothing
            }
            if (i == 0 && j >= 1) {
                EXPECT_EQ(g[node * 3], 13107); // L* 0: no ink, kept
            }
        }
    }
    // Taken for clips, the genuine zeros would have been pushed below
    // nothing as well: the bent curve's neighbours point there.
    ICCLut16Type *blind = NULL;
    uint32_t size = 0;
    ASSERT_EQ(icc_ExtrapolateClippedLut16(own, &blind, &size, 1), 0);
    ASSERT_NE(blind, nullptr);
    EXPECT_LT(gridOf(blind)[(2 * 5 + 1) * 5 * 3 + 2 * 3 + 1], 13107 - 2000);
    free(blind);

    // With a device-to-PCS table that prints none of the colours every zero
    // is a clip.
    ProfilePtr grey = openImage(bentProfile(true));
    ASSERT_NE(grey, nullptr);
    const ICCLut16Type *all = chosenTable(grey.get(), 0x08);
    ASSERT_NE(all, nullptr);
    EXPECT_LT(gridOf(all)[(2 * 5 + 1) * 5 * 3 + 2 * 3 + 1], 13107 - 2000);

    // Another maker's table is used as it is, clipped zeros and all: its
    // values outside the gamut print the nearest colour it can.
    ProfilePtr foreign = openImage(bentProfile(false, "argl"));
    ASSERT_NE(foreign, nullptr);
    const int foreignIndex = ICC_LoadTag(foreign.get(), sig("B2A1"));
    ASSERT_GE(foreignIndex, 0);
    EXPECT_EQ((const void *)chosenTable(foreign.get(), 0x08), foreign->tagData[foreignIndex]);

    // Without a device-to-PCS table nothing can be judged: the table is
    // used as it is.
    std::vector<uint8_t> image = bentProfile();
    Header h;
    h.colorSpace = "RGB ";
    h.creator = "KVT ";
    ProfilePtr alone = openImage(makeProfile(h, {{"B2A1", tagOf(image, "B2A1")}}));
    ASSERT_NE(alone, nullptr);
    const int aloneIndex = ICC_LoadTag(alone.get(), sig("B2A1"));
    ASSERT_GE(aloneIndex, 0);
    EXPECT_EQ((const void *)chosenTable(alone.get(), 0x08), alone->tagData[aloneIndex]);
}

// --- Tables whose shape does not fit the profile --------------------------------

namespace {

std::vector<uint8_t> readFile(const std::string &path)
{
    std::vector<uint8_t> bytes;
    FILE *f = fopen(path.c_str(), "rb");
    if (f == NULL)
        return bytes;
    int c;
    while ((c = fgetc(f)) != EOF)
        bytes.push_back((uint8_t)c);
    fclose(f);
    return bytes;
}

uint32_t get32(const std::vector<uint8_t> &b, size_t at)
{
    return (uint32_t)b[at] << 24 | (uint32_t)b[at + 1] << 16 | (uint32_t)b[at + 2] << 8 | b[at + 3];
}

// Offset of a tag's bytes in a profile image, 0 when absent.
size_t tagOffset(const std::vector<uint8_t> &image, const char *tag)
{
    uint32_t count = get32(image, 128);
    for (uint32_t i = 0; i < count; i++)
        if (get32(image, 132 + 12 * i) == sig(tag))
            return get32(image, 136 + 12 * i);
    return 0;
}

enum class Cut {
    None,        // the fixture as it is
    ZeroInputs,  // the table's input count set to 0
    ZeroOutputs, // the table's output count set to 0
    GridOfOne,   // one point along the last input
    InputsOff,   // one input fewer than the colour space has
    OutputsOff,  // one output fewer than the side it feeds has
    SpaceOff,    // the header's colour space changed, the table kept
    PcsOff,      // a device link's output space changed, the table kept
};

const char *cutName(Cut c)
{
    static const char *names[] = {"none",     "zero inputs", "zero outputs", "grid of one",
                                  "inputs off", "outputs off", "space off",   "pcs off"};
    return names[(int)c];
}

// The fixture image with the table `tag` (or the header) changed.
std::vector<uint8_t> cutImage(std::vector<uint8_t> image, const char *tag, Cut cut,
                              const char *otherSpace)
{
    size_t at = tagOffset(image, tag);
    EXPECT_NE(at, 0u) << tag;
    if (at == 0)
        return image;
    bool lutAB = get32(image, at) == sig("mAB ") || get32(image, at) == sig("mBA ");
    switch (cut) {
    case Cut::None:
        break;
    case Cut::ZeroInputs:
        image[at + 8] = 0;
        break;
    case Cut::ZeroOutputs:
        image[at + 9] = 0;
        break;
    case Cut::GridOfOne:
        if (lutAB)
            image[at + get32(image, at + 24) + image[at + 8] - 1] = 1;
        else
            image[at + 10] = 1;
        break;
    case Cut::InputsOff:
        image[at + 8] -= 1;
        break;
    case Cut::OutputsOff:
        image[at + 9] -= 1;
        break;
    case Cut::SpaceOff:
        put32(image, 16, sig(otherSpace));
        break;
    case Cut::PcsOff:
        put32(image, 20, sig(otherSpace));
        break;
    }
    return image;
}

struct ShapeCase {
    const char *file; // below the test data folder
    const char *tag;  // the table the conversion picks
    Cut cut;
    const char *otherSpace = "RGB "; // for SpaceOff and PcsOff
};

} // namespace

// A table that cannot carry the profile's channels (no inputs or outputs, a
// grid of one point, counts other than the colour space's and the PCS's) is
// refused where the conversion picks it, for every table type and for device
// links, and a chain cannot be built on it. Each mutated table still decodes:
// the refusal comes from its shape, not from the loader. The same fixtures
// unchanged convert.
TEST(ProfileConversion, MisShapedTablesAreRefused)
{
    const char *lut8 = "postscript/cmyk_lut8_lab.icc";     // A2B0, A2B1 lut8 4 -> 3
    const char *lut16 = "postscript/crd_lut16_lab.icc";    // A2B0 4 -> 3, B2A0 3 -> 4
    const char *lutAB = "postscript/mab_cmyk_lab.icc";     // A2B0 'mAB ', B2A0 'mBA '
    const char *link16 = "links/cmyk_rgb_lut16.icc";       // CMYK -> RGB lut16
    const char *link8 = "links/rgb_cmyk_lut8.icc";         // RGB -> CMYK lut8
    const char *linkAB = "links/rgb_cmyk_v4.icc";          // RGB -> CMYK 'mAB '
    const ShapeCase cases[] = {
        {lut8, "A2B0", Cut::None},
        {lut8, "A2B0", Cut::ZeroInputs},
        {lut8, "A2B0", Cut::ZeroOutputs},
        {lut8, "A2B0", Cut::GridOfOne},
        {lut8, "A2B0", Cut::InputsOff},
        {lut8, "A2B0", Cut::OutputsOff},
        {lut16, "A2B0", Cut::None},
        {lut16, "A2B0", Cut::ZeroInputs},
        {lut16, "A2B0", Cut::ZeroOutputs},
        {lut16, "A2B0", Cut::GridOfOne},
        {lut16, "A2B0", Cut::InputsOff},
        {lut16, "A2B0", Cut::SpaceOff, "6CLR"},
        {lut16, "B2A0", Cut::None},
        {lut16, "B2A0", Cut::ZeroInputs},
        {lut16, "B2A0", Cut::ZeroOutputs},
        {lut16, "B2A0", Cut::GridOfOne},
        {lut16, "B2A0", Cut::InputsOff},
        {lut16, "B2A0", Cut::OutputsOff},
        {lutAB, "A2B0", Cut::None},
        {lutAB, "A2B0", Cut::ZeroInputs},
        {lutAB, "A2B0", Cut::ZeroOutputs},
        {lutAB, "A2B0", Cut::GridOfOne},
        {lutAB, "A2B0", Cut::InputsOff},
        {lutAB, "A2B0", Cut::OutputsOff},
        {lutAB, "B2A0", Cut::None},
        {lutAB, "B2A0", Cut::ZeroInputs},
        {lutAB, "B2A0", Cut::ZeroOutputs},
        {lutAB, "B2A0", Cut::GridOfOne},
        {lutAB, "B2A0", Cut::InputsOff},
        {lutAB, "B2A0", Cut::SpaceOff, "5CLR"},
        {link16, "A2B0", Cut::None},
        {link16, "A2B0", Cut::ZeroInputs},
        {link16, "A2B0", Cut::ZeroOutputs},
        {link16, "A2B0", Cut::GridOfOne},
        {link16, "A2B0", Cut::InputsOff},
        {link16, "A2B0", Cut::SpaceOff, "RGB "},
        {link16, "A2B0", Cut::PcsOff, "CMYK"},
        {link8, "A2B0", Cut::None},
        {link8, "A2B0", Cut::ZeroOutputs},
        {link8, "A2B0", Cut::GridOfOne},
        {link8, "A2B0", Cut::OutputsOff},
        {link8, "A2B0", Cut::PcsOff, "GRAY"},
        {linkAB, "A2B0", Cut::None},
        {linkAB, "A2B0", Cut::ZeroInputs},
        {linkAB, "A2B0", Cut::GridOfOne},
        {linkAB, "A2B0", Cut::InputsOff},
        {linkAB, "A2B0", Cut::PcsOff, "RGB "},
    };
    for (const ShapeCase &c : cases) {
        std::string what = std::string(c.file) + " " + c.tag + " " + cutName(c.cut);
        SCOPED_TRACE(what);
        std::vector<uint8_t> original = readFile(std::string(QUILLAR_TEST_DATA) + "/" + c.file);
        ASSERT_FALSE(original.empty());
        std::vector<uint8_t> image = cutImage(original, c.tag, c.cut, c.otherSpace);
        ProfilePtr p = openImage(image);
        ASSERT_NE(p, nullptr);
        int index = ICC_LoadTag(p.get(), sig(c.tag));
        ASSERT_GE(index, 0);
        const void *form = p->tagData[index];
        ASSERT_NE(form, nullptr) << "the mutated table must still decode";

        const bool isLink = get32(image, 12) == sig("link");
        const int toPCS = c.tag[0] == 'A';
        const bool fits = c.cut == Cut::None;
        int intent = 0, isMatrix = 5, pcsIsLab = 5;
        const ICCLut8Type *l8 = NULL;
        const ICCLut16Type *l16 = NULL;
        const ICCLutABType *ab = NULL, *ba = NULL;
        std::string log;
        int rc;
        {
            LogCapture capture;
            rc = ICC_GetProfileConversion(p.get(), &intent, toPCS, 0, &isMatrix, NULL, NULL,
                                          &pcsIsLab, &l8, &l16, &ab, &ba);
            log = capture.text();
        }
        const void *picked = l8 != NULL    ? (const void *)l8
                             : l16 != NULL ? (const void *)l16
                             : ab != NULL  ? (const void *)ab
                                           : (const void *)ba;
        if (fits) {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(picked, form);
            EXPECT_EQ(log, "");
        } else {
            EXPECT_EQ(rc, -1);
            EXPECT_EQ(picked, nullptr);
            EXPECT_EQ(isMatrix, 0);
            // A profile is left without a table or matrix; a device link
            // fails quietly, as for a table that does not decode.
            bool message =
                log.find("ICC_GetProfileConversion: Found invalid color space.\n") !=
                std::string::npos;
            EXPECT_EQ(message, !isLink) << log;
        }

        // The record of a chain: built on a fitting table only.
        int32_t intentIn = 0, intentOut = 0;
        ICCColorConversion *record;
        {
            LogCapture quiet;
            record = icc_getColorConversionFromProfile(toPCS ? &intentIn : NULL,
                                                       toPCS ? NULL : &intentOut, p.get(), 0, 0);
        }
        EXPECT_EQ(record != NULL, fits);
        if (record != NULL && fits && isLink) {
            // A fitting link converts: a light tone (little ink or dim light
            // in every fixture) does not come out as zeros.
            uint16_t in[16], out[16] = {0};
            for (uint16_t &v : in)
                v = 0x2000;
            ICCProfile *one[1] = {p.get()};
            ICCMultiConversion *chain = icc_createMultiConversion(one, 1, NULL, NULL);
            ASSERT_NE(chain, nullptr);
            ASSERT_EQ(icc_evalMultiConversion(chain, in, out, 1, 1, NULL), 0);
            int outputs = icc_GetNumChannels(get32(image, 20));
            bool allZero = true;
            for (int k = 0; k < outputs; k++)
                allZero = allZero && out[k] == 0;
            EXPECT_FALSE(allZero);
            icc_freeMultiConversion(&chain);
        }
        free(record);
    }
}

// A mis-shaped table of intent 1 counts as missing: table 0 is used and the
// intent reported is 0.
TEST(ProfileConversion, MisShapedTableFallsBackToTableZero)
{
    std::vector<uint8_t> original =
        readFile(std::string(QUILLAR_TEST_DATA) + "/postscript/cmyk_lut8_lab.icc");
    ASSERT_FALSE(original.empty());
    ProfilePtr whole = openImage(original);
    ASSERT_NE(whole, nullptr);
    Choice fitting = choose(whole.get(), 1, 1);
    EXPECT_EQ(fitting.rc, 0);
    EXPECT_EQ(fitting.intent, 1);

    std::vector<uint8_t> image = cutImage(original, "A2B1", Cut::GridOfOne, NULL);
    ProfilePtr p = openImage(image);
    ASSERT_NE(p, nullptr);
    int intent = 1, isMatrix = 0;
    const ICCLut8Type *l8 = NULL;
    ASSERT_EQ(ICC_GetProfileConversion(p.get(), &intent, 1, 0, &isMatrix, NULL, NULL, NULL, &l8,
                                       NULL, NULL, NULL),
              0);
    EXPECT_EQ(intent, 0);
    ASSERT_NE(l8, nullptr);
    EXPECT_EQ(l8->gridPoints, 9);
    EXPECT_EQ(p->tagData[ICC_LoadTag(p.get(), sig("A2B0"))], (const void *)l8);
}

// The shape rules by tag and table type on synthetic tables.
TEST(ProfileConversion, TableShapeRules)
{
    auto lut16Form = [](int inputs, int outputs, int grid) {
        std::vector<uint8_t> tag = lut16Tag(identityLut(inputs, outputs, grid, false));
        uint32_t size = 0;
        void *form = icc_LoadTagType(tag.data(), (uint32_t)tag.size(), &size);
        std::vector<uint8_t> copy;
        if (form != NULL)
            copy.assign((uint8_t *)form, (uint8_t *)form + size);
        free(form);
        return copy;
    };
    struct Case {
        const char *deviceClass, *space, *pcs, *tag;
        int inputs, outputs, grid;
        int fits;
    };
    const Case cases[] = {
        {"prtr", "CMYK", "Lab ", "A2B0", 4, 3, 2, 1},
        {"prtr", "CMYK", "XYZ ", "A2B2", 4, 3, 2, 1},
        {"prtr", "CMYK", "Lab ", "A2B1", 3, 3, 2, 0},
        {"prtr", "CMYK", "Lab ", "B2A1", 3, 4, 2, 1},
        {"prtr", "CMYK", "Lab ", "B2A2", 4, 3, 2, 0},
        {"prtr", "CMYK", "Lab ", "gamt", 3, 1, 2, 1},
        {"prtr", "CMYK", "Lab ", "gamt", 3, 4, 2, 0},
        {"prtr", "CMYK", "Lab ", "gamt", 4, 1, 2, 0},
        {"scnr", "7CLR", "Lab ", "A2B0", 7, 3, 2, 1},
        {"scnr", "7CLR", "Lab ", "A2B0", 6, 3, 2, 0},
        {"link", "RGB ", "CMYK", "A2B0", 3, 4, 2, 1},
        {"link", "RGB ", "CMYK", "A2B0", 3, 3, 2, 0},
        {"link", "GRAY", "6CLR", "A2B0", 1, 6, 3, 1},
        {"link", "RGB ", "????", "A2B0", 3, 3, 2, 0}, // unknown output space
        {"prtr", "????", "Lab ", "A2B0", 3, 3, 2, 0}, // unknown colour space
        {"prtr", "RGB ", "Lab ", "A2B0", 3, 3, 1, 0},
        {"prtr", "RGB ", "Lab ", "D2B0", 3, 3, 2, 0}, // not a table of this kind
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.deviceClass) + " " + c.space + " " + c.pcs + " " + c.tag + " " +
                     std::to_string(c.inputs) + "->" + std::to_string(c.outputs));
        ICCHeader h;
        memset(&h, 0, sizeof h);
        h.deviceClass = sig(c.deviceClass);
        h.colorSpace = sig(c.space);
        h.pcs = sig(c.pcs);
        std::vector<uint8_t> form = lut16Form(c.inputs, c.outputs, c.grid);
        ASSERT_FALSE(form.empty());
        EXPECT_EQ(icc_LutFitsProfile(form.data(), &h, sig(c.tag)), c.fits);
    }

    // 'mAB ' / 'mBA ' without a grid carry as many channels as they take;
    // an 'mBA ' needs its B curves.
    std::vector<uint8_t> original =
        readFile(std::string(QUILLAR_TEST_DATA) + "/postscript/mba_lab_curves.icc");
    ASSERT_FALSE(original.empty());
    size_t at = tagOffset(original, "B2A0");
    ASSERT_NE(at, 0u);
    ASSERT_EQ(get32(original, at + 24), 0u); // no grid
    ProfilePtr p = openImage(original);
    ASSERT_NE(p, nullptr);
    const void *form = p->tagData[ICC_LoadTag(p.get(), sig("B2A0"))];
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(icc_LutHasShape(form, 3, 3), 1);
    EXPECT_EQ(icc_LutHasShape(form, 3, 4), 0);
    ICCLutABType noB;
    memcpy(&noB, form, sizeof noB);
    noB.offsetB = 0;
    EXPECT_EQ(icc_LutHasShape(&noB, 3, 3), 0);
    ICCLutABType uneven;
    memcpy(&uneven, form, sizeof uneven);
    uneven.outputs = 4;
    EXPECT_EQ(icc_LutHasShape(&uneven, 3, 4), 0);
    EXPECT_EQ(icc_LutHasShape(NULL, 3, 3), 0);
}
