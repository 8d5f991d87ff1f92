// Device-to-PCS lut16 tables with XYZ output: profiles of other makers are
// interpolated in the tables' own XYZ encoding, profiles this engine made
// corner by corner in Lab, on every path that reads them. The fixture is one
// small table made twice: by this engine (creator 'KVT ') and, with the same
// bytes, under another creator.

#include <gtest/gtest.h>
#include <lcms2.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/api/cmm.h"
#include "engine/api/cmm_build.h"
#include "engine/api/cmm_transform16.h"
#include "engine/conversions/graylmap.h"
#include "engine/conversions/huehexcreate.h"
#include "engine/profiler/refprofile.h"
#include "engine/transform/kernel8.h"
#include "engine/transform/proofcache.h"
#include "engine/transform/transform.h"
#include "tests/engine/api/profile_test_util.h"

namespace {

using apitest::Handle;
using apitest::kD50;
using apitest::openImage;
using apitest::saved;

const char kLabSpaceProfile[] = "/usr/share/color/icc/ghostscript/lab.icc";
const char kSGrayProfile[] = "/usr/share/color/icc/ghostscript/sgray.icc";

// The table's two kinds of node (XYZ16): the D50 white where K is 0 and
// 1 % of it where K is full, whatever C, M and Y.
const uint16_t kWhite16[3] = {31595, 32768, 27030};
const uint16_t kDark16[3] = {316, 328, 270};

// L* of half black on the two readings: the Lab blend of the two nodes
// (white L* 100, dark L* 8.99) and the L* of their blended XYZ.
double lstar(double y) { return y > 216.0 / 24389.0 ? 116.0 * cbrt(y) - 16.0 : y * 24389.0 / 27.0; }
double labReadingL(double k) { return (1.0 - k) * 100.0 + k * lstar(328.0 / 32768.0); }
double xyzReadingL(double k) { return lstar((1.0 - k) + k * 328.0 / 32768.0); }

// The CMYK input profile (XYZ PCS, lut16 'A2B0' of 2 grid points) as this
// engine makes it.
std::vector<uint8_t> engineMadeImage()
{
    std::vector<uint16_t> grid;
    for (int node = 0; node < 16; ++node) // the first input varies slowest: K is bit 0
        for (int c = 0; c < 3; ++c)
            grid.push_back((node & 1) ? kDark16[c] : kWhite16[c]);
    const uint16_t inTables[8] = {0, 65535, 0, 65535, 0, 65535, 0, 65535};
    const uint16_t outTables[6] = {0, 65535, 0, 65535, 0, 65535};
    Handle made(CMM_CreateLutInputProfile("two nodes", "none", kD50, ICC_SIG('C', 'M', 'Y', 'K'),
                                          ICC_SIG('X', 'Y', 'Z', ' '), 4, 3, inTables, 2,
                                          outTables, 2, grid.data(), 2));
    return made ? saved(made.get()) : std::vector<uint8_t>();
}

// The same bytes under another maker's creator.
std::vector<uint8_t> otherMakersImage(std::vector<uint8_t> image)
{
    if (image.size() >= 84)
        memcpy(&image[80], "lcms", 4);
    return image;
}

// L* of a Lab colour in the 16-bit encoding of version 2 or 4 (they differ
// by 0.4 % of L*, far below what the tests tell apart).
double lOf16(uint16_t v) { return v / 652.8; }

// One path through the engine: the L* it gives for C = M = Y = 0 and about
// half black, and that black (0..1).
struct Path {
    const char *name;
    std::function<bool(ICCProfile *, double *l, double *k)> run;
};

const Path kPaths[] = {
    {"CMM_DeviceToXYZ",
     [](ICCProfile *p, double *l, double *k) {
         const float cmyk[4] = {0, 0, 0, 0.5f};
         float xyz[3], lab[3];
         if (CMM_DeviceToXYZ(p, 1, cmyk, xyz) != 0)
             return false;
         CMM_XYZToLab(xyz, lab);
         *l = lab[0];
         *k = 0.5;
         return true;
     }},
    {"hue hexagon colours",
     [](ICCProfile *p, double *l, double *k) {
         const float cmyk[4] = {0, 0, 0, 0.5f};
         float xyz[3], lab[3];
         if (icc_DeviceToXYZ(p, cmyk, 1, xyz) != 0)
             return false;
         CMM_XYZToLab(xyz, lab);
         *l = lab[0];
         *k = 0.5;
         return true;
     }},
    {"8-bit transform",
     [](ICCProfile *p, double *l, double *k) {
         Handle lab(CMM_OpenProfile(kLabSpaceProfile));
         CMMTransform *t = CMM_CreateTransform(p, lab.get(), 1);
         if (t == nullptr)
             return false;
         const uint8_t in[4] = {0, 0, 0, 128};
         uint8_t out[3] = {0, 0, 0};
         const int rc = cmm_applyTransformCached(t, in, out, 1);
         cmm_freeTransform(&t);
         *l = out[0] * 100.0 / 255.0;
         *k = 128.0 / 255.0;
         return rc == 0;
     }},
    {"8-bit transform to gray",
     [](ICCProfile *p, double *l, double *k) {
         Handle gray(CMM_OpenProfile(kSGrayProfile));
         CMMTransform *t = CMM_CreateTransform(p, gray.get(), 1);
         if (t == nullptr)
             return false;
         const uint8_t in[4] = {0, 0, 0, 128};
         uint8_t out[1] = {0};
         const int rc = cmm_applyTransformCached(t, in, out, 1);
         cmm_freeTransform(&t);
         const float value[1] = {out[0] / 255.0f};
         float xyz[3], lab[3];
         if (rc != 0 || CMM_DeviceToXYZ(gray.get(), 1, value, xyz) != 0)
             return false;
         CMM_XYZToLab(xyz, lab); // through the gray profile's own curve
         *l = lab[0];
         *k = 128.0 / 255.0;
         return true;
     }},
    {"16-bit transform",
     [](ICCProfile *p, double *l, double *k) {
         Handle lab(CMM_OpenProfile(kLabSpaceProfile));
         ICCProfile *chain[2] = {p, lab.get()};
         const int32_t intents[2] = {1, 1};
         const uint32_t options[1] = {0};
         CMMTransform16 *t = CMM_CreateMultiProfileTransform16(chain, 2, intents, options);
         if (t == nullptr)
             return false;
         const uint16_t in[4] = {0, 0, 0, 32768};
         uint16_t out[3] = {0, 0, 0};
         const int rc = CMM_ApplyTransform(t, in, out, 1, 0, 0);
         cmm_freeTransform16(&t);
         *l = lOf16(out[0]);
         *k = 32768.0 / 65535.0;
         return rc == 0;
     }},
    {"gray L* map",
     [](ICCProfile *p, double *l, double *k) {
         uint16_t map[ICC_GRAY_LMAP_SIZE];
         if (icc_generateScaledGrayLMap(p, 0, 0, map, ICC_GRAY_LMAP_SIZE) != 0)
             return false;
         *l = lOf16(map[128]); // step i holds black at 65535 - 257 i
         *k = (65535.0 - 128 * 257.0) / 65535.0;
         return true;
     }},
    {"reference profile ramps",
     [](ICCProfile *p, double *l, double *k) {
         static float ramps[PROF_CHANNELS][256][3];
         ProfPatches *patches = prof_patchesFromProfile(p, 2, ramps, nullptr, nullptr);
         if (patches == nullptr)
             return false;
         prof_freeProfPatches(&patches);
         float lab[3];
         CMM_XYZToLab(ramps[3 + 3][128], lab); // the black ramp, black at 257 a
         *l = lab[0];
         *k = 128 * 257.0 / 65535.0;
         return true;
     }},
};

} // namespace

TEST(XYZTableReading, OtherMakersTablesAreInterpolatedInXYZOnEveryPath)
{
    const std::vector<uint8_t> engineImage = engineMadeImage();
    ASSERT_GT(engineImage.size(), 128u);
    ASSERT_EQ(memcmp(&engineImage[80], "KVT ", 4), 0);
    Handle engine(openImage(engineImage)), other(openImage(otherMakersImage(engineImage)));
    ASSERT_TRUE(engine && other);
    for (const Path &path : kPaths) {
        double lEngine = 0, kEngine = 0, lOther = 0, kOther = 0;
        ASSERT_TRUE(path.run(engine.get(), &lEngine, &kEngine)) << path.name;
        ASSERT_TRUE(path.run(other.get(), &lOther, &kOther)) << path.name;
        // The two readings lie about 22 L* apart here.
        EXPECT_NEAR(lEngine, labReadingL(kEngine), 1.0) << path.name;
        EXPECT_NEAR(lOther, xyzReadingL(kOther), 1.0) << path.name;
        printf("[ figures  ] %-24s engine-made L* %.2f (Lab reading %.2f), other maker L* %.2f "
               "(XYZ reading %.2f)\n",
               path.name, lEngine, labReadingL(kEngine), lOther, xyzReadingL(kOther));
    }
}

// A proofing table maps the simulated black steps onto the proofer's by
// lightness: proofing the other maker's profile on the engine's reads the
// same table in two ways, so half black lands on the lighter proofer black
// that prints the XYZ reading's lightness (about 24 % against 50 %).
TEST(XYZTableReading, ProofingReadsEachProfileByItsMaker)
{
    const std::vector<uint8_t> engineImage = engineMadeImage();
    Handle engine(openImage(engineImage)), other(openImage(otherMakersImage(engineImage)));
    ASSERT_TRUE(engine && other);
    CMMProofBlock *same = cmm_newProofBlock(), *mixed = cmm_newProofBlock();
    ASSERT_TRUE(same != nullptr && mixed != nullptr);
    ASSERT_EQ(cmm_buildProofTable(engine.get(), engine.get(), 1, same), 0);
    ASSERT_EQ(cmm_buildProofTable(other.get(), engine.get(), 1, mixed), 0);
    // The proofer step whose Lab-read L* equals the XYZ-read L* of step 128.
    const double k = (100.0 - xyzReadingL(128 / 255.0)) / (100.0 - labReadingL(1.0));
    EXPECT_NEAR(same->kMap[128], 128, 2);
    EXPECT_NEAR(mixed->kMap[128], k * 255.0, 4);
    printf("[ figures  ] K map at step 128: same reading %d, other maker on engine %d (%.1f)\n",
           same->kMap[128], mixed->kMap[128], k * 255.0);
    free(same);
    free(mixed);
}
