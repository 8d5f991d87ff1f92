// Absolute-intent adaptation records, the black search of tables, and
// black-point scaling with the compensation amount.

#include "engine/conversions/absadapt.h"

#include <gtest/gtest.h>
#include <locale.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/colour/adapt.h"
#include "engine/colour/appearance.h"
#include "engine/colour/colourenc.h"
#include "engine/conversions/pcsadapt.h"
#include "tests/engine/conversions/conv_test_util.h"
#include "tests/support/decimal_comma_locale.h"

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

using namespace convtest;

namespace {

const float kD50[3] = {ICC_D50_X, ICC_D50_Y, ICC_D50_Z};
const uint16_t kD50_16[3] = {ICC_D50_X16, ICC_D50_Y16, ICC_D50_Z16};

// --- Synthetic profiles for the adaptation ---------------------------------

std::vector<uint8_t> sf32Tag(const float m[9], const char *type = "sf32")
{
    std::vector<uint8_t> body(36, 0);
    for (int k = 0; k < 9; k++)
        put32(body, 4 * k, (uint32_t)s15(m[k]));
    return tagBytes(type, body);
}

// An RGB matrix/TRC display profile (colorants that add up to D50), with
// its media white and, when given, a 'chad' tag.
ProfilePtr rgbProfile(const float white[3], const float *chad, const char *chadType = "sf32",
                      const float *kvtw = nullptr)
{
    Header h;
    h.deviceClass = "mntr";
    h.colorSpace = "RGB ";
    h.pcs = "XYZ ";
    std::vector<Tag> tags = {
        {"rXYZ", xyzTag(0.4361, 0.2225, 0.0139)}, {"gXYZ", xyzTag(0.3851, 0.7169, 0.0971)},
        {"bXYZ", xyzTag(0.1430, 0.0606, 0.7139)}, {"rTRC", curveTag({})},
        {"gTRC", curveTag({})},                   {"bTRC", curveTag({})},
        {"wtpt", xyzTag(white[0], white[1], white[2])}};
    if (chad != nullptr)
        tags.push_back({"chad", sf32Tag(chad, chadType)});
    if (kvtw != nullptr)
        tags.push_back({"kvtw", xyzTag(kvtw[0], kvtw[1], kvtw[2])});
    return openImage(makeProfile(h, tags));
}

// A gray profile: neither 'chad' nor matrix, only its media white.
ProfilePtr grayProfile(const float *white)
{
    Header h;
    h.deviceClass = "mntr";
    h.colorSpace = "GRAY";
    h.pcs = "XYZ ";
    std::vector<Tag> tags = {{"kTRC", curveTag({})}};
    if (white != nullptr)
        tags.push_back({"wtpt", xyzTag(white[0], white[1], white[2])});
    return openImage(makeProfile(h, tags));
}

// Row-major 3x3 times a vector.
void mul(const float m[9], const double in[3], double out[3])
{
    double r[3];
    for (int i = 0; i < 3; i++)
        r[i] = m[3 * i] * in[0] + m[3 * i + 1] * in[1] + m[3 * i + 2] * in[2];
    memcpy(out, r, sizeof r);
}

void diag(double out[9], const float num[3], const float den[3])
{
    memset(out, 0, 9 * sizeof(double));
    for (int c = 0; c < 3; c++)
        out[4 * c] = (double)num[c] / den[c];
}

} // namespace

// Each row of the side table: how the source and destination side are
// carried, the kind built, and the colour a PCS colour ends up as. The
// expectation is worked out from what each side means: the source side
// takes a D50-relative colour to its media white (the inverse of its 'chad',
// the adaptation of its matrix white to the media white, or the white
// ratio), the destination side takes its media white back to D50.
TEST(PCSAdaptation, EveryKindOfTheSideTable)
{
    const float sw[3] = {0.9505f, 1.0f, 1.0890f}; // source media white (D65)
    const float dw[3] = {0.9300f, 1.0f, 0.7300f}; // destination media white
    // 'chad' tags: the adaptation of the media white to D50.
    float srcChad[9], dstChad[9];
    ASSERT_EQ(icc_GetAdaptationMatrix(ICC_ADAPT_BRADFORD, sw, kD50, srcChad), 0);
    ASSERT_EQ(icc_GetAdaptationMatrix(ICC_ADAPT_BRADFORD, dw, kD50, dstChad), 0);

    enum Side { Chad, Matrix, None, NotAbsolute };
    struct Case {
        Side src, dst;
        uint32_t kind;
    } cases[] = {
        {Chad, Chad, 3},       {Matrix, Matrix, 3}, {Matrix, Chad, 3},
        {Chad, Matrix, 3},     {Matrix, None, 1},   {Chad, None, 1},
        {None, Chad, 2},       {None, Matrix, 2},   {None, None, 0},
        {Chad, NotAbsolute, 5}, {Matrix, NotAbsolute, 5}, {None, NotAbsolute, 4},
        {NotAbsolute, Chad, 10}, {NotAbsolute, Matrix, 10}, {NotAbsolute, None, 8},
    };
    const char *names[] = {"chad", "matrix", "none", "not absolute"};

    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(names[c.src]) + " -> " + names[c.dst]);
        auto make = [](Side s, const float white[3], const float *chad) {
            return s == None ? grayProfile(white)
                             : rgbProfile(white, s == Chad ? chad : nullptr);
        };
        ProfilePtr src = make(c.src, sw, srcChad);
        ProfilePtr dst = make(c.dst, dw, dstChad);
        ASSERT_TRUE(src && dst);
        const int srcIntent = c.src == NotAbsolute ? 1 : 3;
        const int dstIntent = c.dst == NotAbsolute ? 0 : 3;
        ICCPCSAdaptation r;
        memset(&r, 0xAB, sizeof r);
        ASSERT_EQ(icc_GetPCSAdaptation(src.get(), dst.get(), &r, 0, srcIntent, dstIntent), 0);
        EXPECT_EQ(r.valid, 1);
        EXPECT_EQ(r.kind, c.kind);
        for (int k = 0; k < 3; k++) {
            EXPECT_NEAR(r.sourceWhite[k], c.src == NotAbsolute ? kD50[k] : sw[k], 1e-4) << k;
            EXPECT_NEAR(r.destinationWhite[k], c.dst == NotAbsolute ? kD50[k] : dw[k], 1e-4) << k;
        }

        // Expected source side (D50 -> source white) and destination side
        // (destination white -> D50) as 3x3 maps on float XYZ.
        double S[9], D[9];
        float tmp[9];
        switch (c.src) {
        case Chad:
            memcpy(tmp, srcChad, sizeof tmp);
            ASSERT_EQ(icc_InvertMatrix3x3(tmp), 0);
            for (int k = 0; k < 9; k++)
                S[k] = tmp[k];
            break;
        case Matrix:
            ASSERT_EQ(icc_GetAdaptationMatrix(ICC_ADAPT_FAIRCHILD, kD50, sw, tmp), 0);
            for (int k = 0; k < 9; k++)
                S[k] = tmp[k];
            break;
        case None:
            diag(S, sw, kD50);
            break;
        case NotAbsolute:
            diag(S, kD50, kD50);
            break;
        }
        switch (c.dst) {
        case Chad:
            for (int k = 0; k < 9; k++)
                D[k] = dstChad[k];
            break;
        case Matrix:
            ASSERT_EQ(icc_GetAdaptationMatrix(ICC_ADAPT_FAIRCHILD, dw, kD50, tmp), 0);
            for (int k = 0; k < 9; k++)
                D[k] = tmp[k];
            break;
        case None:
            diag(D, kD50, dw);
            break;
        case NotAbsolute:
            diag(D, kD50, kD50);
            break;
        }

        // Colours below the white (the scale-only applier renormalises
        // colours whose Y passes 1).
        const double colours[3][3] = {{0.4821, 0.5, 0.41245}, {0.30, 0.20, 0.60},
                                      {0.20, 0.30, 0.05}};
        for (const auto &xyz : colours) {
            double a[3], e[3];
            for (int i = 0; i < 3; i++)
                a[i] = S[3 * i] * xyz[0] + S[3 * i + 1] * xyz[1] + S[3 * i + 2] * xyz[2];
            for (int i = 0; i < 3; i++)
                e[i] = D[3 * i] * a[0] + D[3 * i + 1] * a[1] + D[3 * i + 2] * a[2];
            uint16_t v[3];
            for (int i = 0; i < 3; i++)
                v[i] = (uint16_t)lround(xyz[i] * 32768.0);
            ASSERT_EQ(icc_ApplyPCSAdaptation16(&r, v, 1), 0);
            for (int i = 0; i < 3; i++)
                EXPECT_NEAR(v[i], e[i] * 32768.0, 3.0) << "channel " << i;
        }
    }
}

TEST(PCSAdaptation, MatrixPairMapsD50ToD50WhenTheWhitesAgree)
{
    const float white[3] = {0.9600f, 1.0f, 0.8100f};
    ProfilePtr a = rgbProfile(white, nullptr), b = rgbProfile(white, nullptr);
    ICCPCSAdaptation r;
    ASSERT_EQ(icc_GetPCSAdaptation(a.get(), b.get(), &r, 0, 3, 3), 0);
    EXPECT_EQ(r.kind, 3u);
    for (int k = 0; k < 9; k++)
        EXPECT_NEAR(r.matrix[k], k % 4 == 0 ? 1.0 : 0.0, 1e-4) << k;
    uint16_t v[3] = {kD50_16[0], kD50_16[1], kD50_16[2]};
    ASSERT_EQ(icc_ApplyPCSAdaptation16(&r, v, 1), 0);
    for (int i = 0; i < 3; i++)
        EXPECT_NEAR(v[i], kD50_16[i], 2) << i;
}

TEST(PCSAdaptation, OptionsWhitesOnlyKvtwAndNoSource)
{
    const float sw[3] = {0.9505f, 1.0f, 1.0890f};
    const float dw[3] = {0.9300f, 1.0f, 0.7300f};
    const float alt[3] = {0.9000f, 1.0f, 0.9000f};
    float chad[9];
    ASSERT_EQ(icc_GetAdaptationMatrix(ICC_ADAPT_BRADFORD, sw, kD50, chad), 0);
    ProfilePtr src = rgbProfile(sw, chad, "chad", alt); // 'chad' stored with its own type
    ProfilePtr dst = rgbProfile(dw, nullptr, "sf32", alt);

    // Whites only: kind 0, the white ratio carrying 1/32768.
    ICCPCSAdaptation r;
    ASSERT_EQ(icc_GetPCSAdaptation(src.get(), dst.get(), &r, ICC_PCSADAPT_WHITES_ONLY, 3, 3), 0);
    EXPECT_EQ(r.kind, 0u);
    for (int c = 0; c < 3; c++)
        EXPECT_NEAR(r.scale[c] * 32768.0f, sw[c] / dw[c], 1e-4) << c;

    // The 'chad' type is read like 'sf32': source side = its inverse.
    ASSERT_EQ(icc_GetPCSAdaptation(src.get(), dst.get(), &r, 0, 3, 1), 0);
    EXPECT_EQ(r.kind, 5u);
    double white[3] = {kD50[0], kD50[1], kD50[2]}, mapped[3];
    mul(r.matrix, white, mapped);
    for (int c = 0; c < 3; c++)
        EXPECT_NEAR(mapped[c], sw[c], 2e-4) << c;

    // 'kvtw' replaces the media white of the side whose option is set.
    const uint32_t both = ICC_PCSADAPT_WHITES_ONLY;
    ASSERT_EQ(icc_GetPCSAdaptation(src.get(), dst.get(), &r, both | ICC_PCSADAPT_SOURCE_KVTW, 3,
                                   3),
              0);
    for (int c = 0; c < 3; c++) {
        EXPECT_NEAR(r.sourceWhite[c], alt[c], 1e-4);
        EXPECT_NEAR(r.destinationWhite[c], dw[c], 1e-4);
    }
    ASSERT_EQ(icc_GetPCSAdaptation(src.get(), dst.get(), &r, both | ICC_PCSADAPT_DEST_KVTW, 3, 3),
              0);
    for (int c = 0; c < 3; c++) {
        EXPECT_NEAR(r.sourceWhite[c], sw[c], 1e-4);
        EXPECT_NEAR(r.destinationWhite[c], alt[c], 1e-4);
    }

    // No source: the destination side alone, by its white.
    ASSERT_EQ(icc_GetPCSAdaptation(nullptr, dst.get(), &r, 0, 1, 3), 0);
    EXPECT_EQ(r.kind, 0u);
    for (int c = 0; c < 3; c++) {
        EXPECT_NEAR(r.scale[c] * 32768.0f, kD50[c] / dw[c], 1e-4) << c;
        EXPECT_NEAR(r.destinationWhite[c], dw[c], 1e-4);
    }
}

TEST(PCSAdaptation, Refusals)
{
    const float w[3] = {0.95f, 1.0f, 0.80f};
    const float neg[3] = {-0.1f, 1.0f, -0.2f};
    const float zeroY[3] = {0.95f, 0.0f, 0.80f};
    const float singular[9] = {1, 2, 3, 2, 4, 6, 0, 0, 1};
    ProfilePtr good = rgbProfile(w, nullptr);
    ProfilePtr noWhite = grayProfile(nullptr);
    ProfilePtr badWhite = grayProfile(zeroY);
    ProfilePtr negWhite = grayProfile(neg);
    ProfilePtr badChad = rgbProfile(w, singular);

    ICCPCSAdaptation r, before;
    memset(&r, 0x5A, sizeof r);
    before = r;
    EXPECT_EQ(icc_GetPCSAdaptation(good.get(), good.get(), &r, 0, 1, 0), -1); // no intent 3
    EXPECT_EQ(icc_GetPCSAdaptation(good.get(), nullptr, &r, 0, 3, 3), -1);
    EXPECT_EQ(icc_GetPCSAdaptation(good.get(), good.get(), nullptr, 0, 3, 3), -1);
    EXPECT_EQ(icc_GetPCSAdaptation(noWhite.get(), good.get(), &r, 0, 3, 3), -1);
    EXPECT_EQ(icc_GetPCSAdaptation(good.get(), badWhite.get(), &r, 0, 3, 3), -1);
    EXPECT_EQ(icc_GetPCSAdaptation(nullptr, noWhite.get(), &r, 0, 1, 3), -1);
    EXPECT_EQ(icc_GetPCSAdaptation(badChad.get(), good.get(), &r, 0, 3, 3), -1);
    EXPECT_EQ(memcmp(&r, &before, sizeof r), 0) << "a refusal leaves the record untouched";

    // A side that is not absolute needs no white of its own.
    EXPECT_EQ(icc_GetPCSAdaptation(noWhite.get(), good.get(), &r, 0, 1, 3), 0);
    // Negative X and Z of a media white are taken as 0.
    ASSERT_EQ(icc_GetPCSAdaptation(negWhite.get(), good.get(), &r, 0, 3, 1), 0);
    EXPECT_EQ(r.sourceWhite[0], 0.0f);
    EXPECT_EQ(r.sourceWhite[2], 0.0f);
    EXPECT_FLOAT_EQ(r.sourceWhite[1], 1.0f);
}

// --- Black search -------------------------------------------------------------

namespace {

// A four-input lut16 to Lab, grid 2, whose node L* comes from lightness(c,
// m, y, k) (0..1 each); a* and b* neutral.
std::vector<uint8_t> cmykLut(const std::function<double(int, int, int, int)> &lightness)
{
    Lut l = identityLut(4, 3, 2, false);
    for (int c = 0; c < 2; c++)
        for (int m = 0; m < 2; m++)
            for (int y = 0; y < 2; y++)
                for (int k = 0; k < 2; k++) {
                    size_t node = (((size_t)c * 2 + m) * 2 + y) * 2 + k;
                    double L = lightness(c, m, y, k);
                    l.clut[3 * node] = (uint16_t)lround(L * 65280.0);
                }
    return lut16Tag(l);
}

const ICCLut16Type *loadLut16(ICCProfile *p, const char *tag)
{
    int index = ICC_LoadTag(p, sig(tag));
    return index < 0 ? nullptr : (const ICCLut16Type *)p->tagData[index];
}

} // namespace

TEST(FindLutBlack, RampsCornersAndKOnly)
{
    // Darkest at full CMY with K: not the plain K.
    auto rich = cmykLut([](int c, int m, int y, int k) {
        return std::max(0.0, 1.0 - 0.15 * (c + m + y) - 0.6 * k);
    });
    // Adding CMY to full K lightens: the plain K stays darkest.
    auto plain = cmykLut([](int c, int m, int y, int k) {
        return k ? 0.2 + 0.05 * (c + m + y) : 1.0 - 0.2 * (c + m + y);
    });
    Header h;
    ProfilePtr pr = openImage(makeProfile(h, {{"A2B0", rich}}));
    ProfilePtr pp = openImage(makeProfile(h, {{"A2B0", plain}}));
    ASSERT_TRUE(pr && pp);

    uint16_t lab[3];
    int kOnly = 7;
    ASSERT_EQ(icc_FindLutBlack(loadLut16(pr.get(), "A2B0"), nullptr, nullptr, nullptr, 1, lab,
                               &kOnly),
              0);
    EXPECT_EQ(kOnly, 0);
    EXPECT_LE(lab[0], 1);
    kOnly = 7;
    ASSERT_EQ(icc_FindLutBlack(loadLut16(pp.get(), "A2B0"), nullptr, nullptr, nullptr, 1, lab,
                               &kOnly),
              0);
    EXPECT_EQ(kOnly, 1);
    EXPECT_NEAR(lab[0], 0.2 * 65280, 1);
    EXPECT_EQ(lab[1], 32768);

    // Three inputs: the neutral ramp only (an off-diagonal corner that is
    // darker is not looked at); other counts: every corner.
    Lut rgb = identityLut(3, 3, 2, false);
    for (size_t node = 0; node < 8; node++)
        rgb.clut[3 * node] = node == 0 ? 9000 : node == 4 ? 100 : 60000; // node 4: R only
    Lut two = identityLut(2, 3, 2, false);
    for (size_t node = 0; node < 4; node++)
        two.clut[3 * node] = node == 2 ? 500 : 40000; // first channel full, second 0
    ProfilePtr p3 = openImage(makeProfile(h, {{"A2B0", lut16Tag(rgb)}}));
    ProfilePtr p2 = openImage(makeProfile(h, {{"A2B0", lut16Tag(two)}}));
    kOnly = 7;
    ASSERT_EQ(icc_FindLutBlack(loadLut16(p3.get(), "A2B0"), nullptr, nullptr, nullptr, 1, lab,
                               &kOnly),
              0);
    EXPECT_EQ(lab[0], 9000);
    EXPECT_EQ(kOnly, 7) << "only four-input tables report kOnly";
    ASSERT_EQ(icc_FindLutBlack(loadLut16(p2.get(), "A2B0"), nullptr, nullptr, nullptr, 1, lab,
                               nullptr),
              0);
    EXPECT_EQ(lab[0], 500);

    EXPECT_EQ(icc_FindLutBlack(nullptr, nullptr, nullptr, nullptr, 1, lab, nullptr), -1);
}

// A hue hexagon moves each ramp colour before the comparison: here it darkens
// the chromatic C = M = Y ramp below the plain K.
TEST(FindLutBlack, RampColoursMovedByTheHueHexagon)
{
    Lut l = identityLut(4, 3, 2, false);
    for (size_t node = 0; node < 16; node++) {
        const int k = node & 1, cmy = (int)((node >> 1) & 1) + (int)((node >> 2) & 1) +
                                      (int)((node >> 3) & 1);
        const double L = k ? 0.2 + 0.05 * cmy : 1.0 - 0.2 * cmy;
        l.clut[3 * node] = (uint16_t)lround(L * 65280.0);
        l.clut[3 * node + 1] = (uint16_t)(32768 + (cmy == 3 ? 40 * 256 : 0)); // a* 40 at full CMY
    }
    Header h;
    ProfilePtr p = openImage(makeProfile(h, {{"A2B0", lut16Tag(l)}}));
    ASSERT_TRUE(p);
    const ICCLut16Type *lut = loadLut16(p.get(), "A2B0");

    // Corners every 60 degrees of hue at chroma 60; the destination's are
    // much darker.
    HueHexagon hex{};
    for (int k = 0; k < 6; k++) {
        const double angle = k * M_PI / 3.0;
        const float a = (float)(60.0 * cos(angle)), b = (float)(60.0 * sin(angle));
        const float src[3] = {50.0f, a, b}, dst[3] = {-30.0f, a, b};
        memcpy(hex.source[k], src, sizeof src);
        memcpy(hex.destination[k], dst, sizeof dst);
    }
    uint16_t plain[3], moved[3];
    int kPlain = 7, kMoved = 7;
    ASSERT_EQ(icc_FindLutBlack(lut, nullptr, nullptr, nullptr, 1, plain, &kPlain), 0);
    ASSERT_EQ(icc_FindLutBlack(lut, nullptr, nullptr, &hex, 1, moved, &kMoved), 0);
    EXPECT_EQ(kPlain, 1);
    EXPECT_NEAR(plain[0], 0.2 * 65280, 1);
    EXPECT_EQ(kMoved, 0);
    EXPECT_LT(moved[0], plain[0] - 1000);

    // A hexagon whose destination equals its source moves nothing.
    HueHexagon same = hex;
    memcpy(same.destination, same.source, sizeof same.source);
    uint16_t unmoved[3];
    ASSERT_EQ(icc_FindLutBlack(lut, nullptr, nullptr, &same, 1, unmoved, nullptr), 0);
    EXPECT_EQ(memcmp(unmoved, plain, sizeof plain), 0);
}

// --- Black-point scaling --------------------------------------------------------

namespace {

struct Conversions {
    ProfilePtr profile;
    ICCProfileConversion forward{}, reverse{};
    bool ok = false;
};

Conversions conversionsOf(ProfilePtr p, int intent)
{
    Conversions c;
    c.profile = std::move(p);
    if (!c.profile)
        return c;
    int i1 = intent, i2 = intent;
    c.ok = icc_fillProfileConversion(c.profile.get(), &i1, 1, 0, &c.forward) == 0 &&
           icc_fillProfileConversion(c.profile.get(), &i2, 0, 0, &c.reverse) == 0;
    return c;
}

Conversions fileConversions(const char *path, int intent)
{
    return conversionsOf(ProfilePtr(ICC_Open(path)), intent);
}

// J of a Lab16 colour on the 16-bit scale, through float XYZ.
double jOf(const uint16_t lab[3])
{
    const float l[3] = {(float)(lab[0] / 652.8), (float)((lab[1] - 32768.0) / 256.0),
                        (float)((lab[2] - 32768.0) / 256.0)};
    float xyz[3], jab[3];
    icc_LabToXYZ(l, kD50, xyz);
    icc_XYZToCamJab(xyz, kD50, jab);
    return jab[0] * 652.8;
}

uint16_t yOf(const uint16_t lab[3])
{
    uint16_t xyz[3];
    icc_Lab16ToXYZ16(lab, kD50_16, xyz);
    return xyz[1];
}

// Environment variable set for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const std::string &value) : name_(name)
    {
        const char *old = getenv(name);
        had_ = old != nullptr;
        if (had_)
            old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char *name_;
    bool had_ = false;
    std::string old_;
};

// A scratch data root, optionally holding color/compensation.
class DataRoot {
public:
    explicit DataRoot(const char *compensation)
    {
        namespace fs = std::filesystem;
        dir_ = fs::temp_directory_path() /
               ("quillar-absadapt-" + std::to_string(getpid()) + "-" + std::to_string(++count_));
        fs::create_directories(dir_ / "color");
        if (compensation != nullptr)
            std::ofstream(dir_ / "color" / "compensation") << compensation;
        env_ = std::make_unique<ScopedEnv>("QUILLAR_DATA", dir_.string());
    }
    ~DataRoot()
    {
        env_.reset();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

private:
    static inline int count_ = 0;
    std::filesystem::path dir_;
    std::unique_ptr<ScopedEnv> env_;
};

const char *kDefaultCMYK = "/usr/share/color/icc/ghostscript/default_cmyk.icc";
const char *kPsCMYK = "/usr/share/color/icc/ghostscript/ps_cmyk.icc";

} // namespace

// Source black onto destination black, in each working quantity, between
// two real CMYK printer profiles.
TEST(BlackScale, MapsTheSourceBlackOntoTheDestinationBlack)
{
    DataRoot root(nullptr); // no compensation file: full amount
    struct Pair {
        const char *src, *dst;
    } pairs[] = {{kDefaultCMYK, kPsCMYK}, {kPsCMYK, kDefaultCMYK}};
    int tried = 0;
    for (const Pair &pair : pairs) {
        Conversions src = fileConversions(pair.src, 1);
        Conversions dst = fileConversions(pair.dst, 1);
        if (!src.ok || !dst.ok)
            continue;
        tried++;
        SCOPED_TRACE(std::string(pair.src) + " -> " + pair.dst);
        uint16_t srcBlack[3];
        ASSERT_EQ(icc_FindLutBlack(src.forward.lut16, src.forward.lut8, src.forward.lutAToB,
                                   nullptr, src.forward.pcsIsLab, srcBlack, nullptr),
                  0);

        struct Mode {
            int useY, force, sourceOnly;
        } modes[] = {{0, 1, 0}, {1, 1, 0}, {0, 0, 1}};
        for (const Mode &m : modes) {
            SCOPED_TRACE("useY " + std::to_string(m.useY) + " sourceOnly " +
                         std::to_string(m.sourceOnly));
            ICCBlackScale r;
            const int rc = icc_GetBlackScale(&r, &src.forward, &dst.reverse, &dst.forward,
                                             nullptr, m.useY, m.force, m.sourceOnly);
            if (m.sourceOnly && srcBlack[0] == 0) {
                EXPECT_EQ(rc, -1) << "a source black of 0 equals the destination's 0";
                continue;
            }
            ASSERT_EQ(rc, 0);
            EXPECT_EQ(r.valid, 1);
            EXPECT_EQ(r.useY, m.useY);
            EXPECT_EQ(r.sourceOnly, m.sourceOnly);
            EXPECT_EQ(r.useAppearance, m.sourceOnly ? 0 : 1);
            EXPECT_EQ(r.blendNearBlack, m.sourceOnly ? 0 : 1);
            uint16_t out[3];
            memcpy(out, srcBlack, sizeof out);
            ASSERT_EQ(icc_ApplyBlackScale16(&r, out, out), 0);
            if (m.useY) {
                EXPECT_NEAR(yOf(srcBlack), r.sourceBlack, 1);
                EXPECT_NEAR(yOf(out), r.destinationBlack, 1);
            } else if (m.sourceOnly) {
                EXPECT_EQ(r.destinationBlack, 0.0f);
                EXPECT_NEAR(srcBlack[0], r.sourceBlack, 1);
                EXPECT_LE(out[0], 1);
            } else {
                EXPECT_NEAR(jOf(srcBlack), r.sourceBlack, 0.01);
                // Within one L* code of the colour whose J is the
                // destination black.
                uint16_t below[3] = {(uint16_t)(out[0] > 0 ? out[0] - 1 : 0), out[1], out[2]};
                uint16_t above[3] = {(uint16_t)(out[0] + 1), out[1], out[2]};
                EXPECT_LE(jOf(below), r.destinationBlack) << jOf(out);
                EXPECT_GE(jOf(above), r.destinationBlack) << jOf(out);
            }
            // The paper white stays where it is.
            uint16_t white[3] = {65280, 32768, 32768};
            ASSERT_EQ(icc_ApplyBlackScale16(&r, white, white), 0);
            EXPECT_NEAR(white[0], 65280, 2);
        }
    }
    if (tried == 0)
        GTEST_SKIP() << "Ghostscript CMYK profiles not installed";
}

TEST(BlackScale, RefusedPairs)
{
    // Equal blacks: two gray profiles with the same curve, and two matrix
    // profiles (black 0 on both sides).
    const float w[3] = {0.9642f, 1.0f, 0.8249f};
    Conversions g1 = conversionsOf(grayProfile(w), 1), g2 = conversionsOf(grayProfile(w), 1);
    Conversions m1 = conversionsOf(rgbProfile(w, nullptr), 1);
    Conversions m2 = conversionsOf(rgbProfile(w, nullptr), 1);
    ASSERT_TRUE(g1.ok && g2.ok && m1.ok && m2.ok);
    ASSERT_NE(g1.forward.grayTRC, nullptr);
    ASSERT_EQ(m1.forward.isMatrixTRC, 1);

    ICCBlackScale r, before;
    memset(&r, 0x3C, sizeof r);
    before = r;
    for (int useY = 0; useY < 2; useY++)
        for (int force = 0; force < 2; force++) {
            EXPECT_EQ(icc_GetBlackScale(&r, &g1.forward, &g2.reverse, &g2.forward, nullptr, useY,
                                        force, 0),
                      -1)
                << useY << force;
            EXPECT_EQ(icc_GetBlackScale(&r, &m1.forward, &m2.reverse, &m2.forward, nullptr, useY,
                                        force, 0),
                      -1)
                << useY << force;
        }
    EXPECT_EQ(icc_GetBlackScale(&r, &m1.forward, &m2.reverse, &m2.forward, nullptr, 0, 0, 1), -1);

    // Intent 3 on either side, device links and NULL conversions.
    ICCProfileConversion abs = g1.forward;
    abs.intent = 3;
    EXPECT_EQ(icc_GetBlackScale(&r, &abs, &g2.reverse, &g2.forward, nullptr, 0, 1, 0), -1);
    abs = g2.reverse;
    abs.intent = 3;
    EXPECT_EQ(icc_GetBlackScale(&r, &g1.forward, &abs, &g2.forward, nullptr, 0, 1, 0), -1);
    ICCProfileConversion link = g1.forward;
    link.isDeviceLink = 1;
    EXPECT_EQ(icc_GetBlackScale(&r, &link, &g2.reverse, &g2.forward, nullptr, 0, 1, 0), -1);
    EXPECT_EQ(icc_GetBlackScale(&r, nullptr, &g2.reverse, &g2.forward, nullptr, 0, 1, 0), -1);
    EXPECT_EQ(icc_GetBlackScale(&r, &g1.forward, &g2.reverse, nullptr, nullptr, 0, 1, 0), -1);
    EXPECT_EQ(memcmp(&r, &before, sizeof r), 0);

    // A destination darker than the source is refused without force.
    Conversions a = fileConversions(kDefaultCMYK, 1), b = fileConversions(kPsCMYK, 1);
    if (a.ok && b.ok) {
        ICCBlackScale ab, ba;
        int rab = icc_GetBlackScale(&ab, &a.forward, &b.reverse, &b.forward, nullptr, 0, 0, 0);
        int rba = icc_GetBlackScale(&ba, &b.forward, &a.reverse, &a.forward, nullptr, 0, 0, 0);
        EXPECT_EQ(rab + rba, -1) << "exactly one direction lifts the black";
        if (rab == 0) {
            EXPECT_GT(ab.destinationBlack, ab.sourceBlack);
        }
        if (rba == 0) {
            EXPECT_GT(ba.destinationBlack, ba.sourceBlack);
        }
    }
}

// --- Compensation amount ----------------------------------------------------------

TEST(BlackScale, CompensationFileAmount)
{
    {
        DataRoot root(nullptr);
        EXPECT_EQ(icc_ReadCompensationAmount(), 1.0f) << "no file: full amount";
    }
    struct Case {
        const char *text;
        float amount;
    } cases[] = {{"0.5\n", 0.5f}, {"  0.25", 0.25f}, {"1.7", 1.0f},  {"-3", 0.0f},
                 {"0", 0.0f},     {"junk", 1.0f},    {"", 1.0f},     {"0.75 0.1", 0.75f}};
    for (const Case &c : cases) {
        DataRoot root(c.text);
        EXPECT_FLOAT_EQ(icc_ReadCompensationAmount(), c.amount) << "\"" << c.text << "\"";
    }
}

TEST(BlackScale, HalfAmountUnderADecimalCommaLocale)
{
    locale_t comma = quillarDecimalCommaLocale();
    if (comma == (locale_t)0)
        GTEST_SKIP() << "no decimal-comma locale available or generable";

    // Records built by hand: Y mode, and the L* mode with and without the
    // near-black blend.
    ICCBlackScale y{};
    y.valid = 1;
    y.useY = 1;
    y.sourceBlack = 300.0f;
    y.destinationBlack = 1200.0f;
    y.scale = (1.0f - 1200.0f / 32768.0f) / (1.0f - 300.0f / 32768.0f);
    ICCBlackScale plainL{};
    plainL.valid = 1;
    plainL.sourceOnly = 1;
    plainL.sourceBlack = 2000.0f;
    plainL.scale = 65280.0f / (65280.0f - 2000.0f);
    ICCBlackScale blendL = plainL;
    blendL.blendNearBlack = 1;

    const uint16_t colour[3] = {9000, 30000, 36000};
    uint16_t full[3][3];
    ASSERT_EQ(icc_ApplyBlackScale16Amount(&y, 1.0f, colour, full[0]), 0);
    ASSERT_EQ(icc_ApplyBlackScale16Amount(&plainL, 1.0f, colour, full[1]), 0);
    ASSERT_EQ(icc_ApplyBlackScale16Amount(&blendL, 1.0f, colour, full[2]), 0);

    DataRoot root("0.5\n");
    float amount = -1.0f;
    uint16_t half[3][3];
    int rc[3] = {-5, -5, -5};
    std::thread worker([&] {
        uselocale(comma);
        EXPECT_EQ(strtod("0.5", nullptr), 0.0) << "the thread really reads with a comma";
        amount = icc_ReadCompensationAmount();
        rc[0] = icc_ApplyBlackScale16(&y, colour, half[0]);
        rc[1] = icc_ApplyBlackScale16(&plainL, colour, half[1]);
        rc[2] = icc_ApplyBlackScale16(&blendL, colour, half[2]);
        uselocale(LC_GLOBAL_LOCALE);
    });
    worker.join();
    EXPECT_EQ(amount, 0.5f);
    for (int k = 0; k < 3; k++)
        EXPECT_EQ(rc[k], 0);

    // Y mode: half-way between the scaled and the own value, in XYZ.
    uint16_t xyzIn[3], xyzFull[3], xyzHalf[3];
    icc_Lab16ToXYZ16(colour, kD50_16, xyzIn);
    icc_Lab16ToXYZ16(full[0], kD50_16, xyzFull);
    icc_Lab16ToXYZ16(half[0], kD50_16, xyzHalf);
    ASSERT_GT(xyzFull[1], xyzIn[1] + 200) << "the scaling moves the colour";
    for (int c = 0; c < 3; c++)
        EXPECT_NEAR(xyzHalf[c], (xyzFull[c] + xyzIn[c]) / 2.0, 2.0) << c;

    // L* without the blend: the amount does not act; with it: half-way.
    EXPECT_EQ(memcmp(half[1], full[1], sizeof half[1]), 0);
    ASSERT_GT(abs(full[2][0] - colour[0]), 100);
    EXPECT_NEAR(half[2][0], (full[2][0] + colour[0]) / 2.0, 1.0);
    EXPECT_EQ(half[2][1], colour[1]);
    EXPECT_EQ(half[2][2], colour[2]);
}

TEST(BlackScale, ApplyArithmeticAndRefusals)
{
    // L* mode, no blend: y = (x - s) * scale + d, clamped, rounded.
    ICCBlackScale r{};
    r.valid = 1;
    r.sourceBlack = 1000.0f;
    r.destinationBlack = 3000.0f;
    r.scale = (65280.0f - 3000.0f) / (65280.0f - 1000.0f);
    struct Case {
        uint16_t in, out;
    } cases[] = {{1000, 3000}, {65280, 65280}, {0, 2031}, {33140, 34140}};
    for (const Case &c : cases) {
        uint16_t lab[3] = {c.in, 40000, 20000};
        ASSERT_EQ(icc_ApplyBlackScale16Amount(&r, 0.3f, lab, lab), 0);
        EXPECT_NEAR(lab[0], c.out, 1) << c.in;
        EXPECT_EQ(lab[1], 40000);
        EXPECT_EQ(lab[2], 20000);
    }
    // With the blend, the cube-root weight pulls the result back towards
    // the input: the source black still lands on the destination black,
    // a mid-tone moves less than the plain scaling.
    r.blendNearBlack = 1;
    uint16_t black[3] = {1000, 32768, 32768}, mid[3] = {33140, 32768, 32768};
    ASSERT_EQ(icc_ApplyBlackScale16Amount(&r, 1.0f, black, black), 0);
    ASSERT_EQ(icc_ApplyBlackScale16Amount(&r, 1.0f, mid, mid), 0);
    EXPECT_EQ(black[0], 3000);
    const double t = cbrt((33140.0 - 1000.0) / (65280.0 - 1000.0));
    EXPECT_NEAR(mid[0], (1 - t) * 34140.0 + t * 33140.0, 1);

    ICCBlackScale empty{};
    uint16_t lab[3] = {1, 2, 3};
    EXPECT_EQ(icc_ApplyBlackScale16(&empty, lab, lab), -1);
    EXPECT_EQ(icc_ApplyBlackScale16(nullptr, lab, lab), -1);
    EXPECT_EQ(icc_ApplyBlackScale16(&r, nullptr, lab), -1);
    EXPECT_EQ(icc_ApplyBlackScale16(&r, lab, nullptr), -1);
    EXPECT_EQ(lab[0], 1);
}
