// Transforms into a profile made by another tool (Argyll's colprof): its
// PCS-to-device table holds zeros that are no clips (no cyan in light
// yellows, gamut-clipped values outside the gamut), so colours inside the
// gamut must come out as Little CMS gives them, through the pair builder and
// both list builders alike.

#include <gtest/gtest.h>
#include <lcms2.h>

#include "engine/transform/kernel16.h"
#include "engine/transform/kernel8.h"
#include "engine/transform/transformbuild.h"
#include "tests/engine/transform/build_test_util.h"

namespace {

using bt::Profile;

const char kSRGB[] = "/usr/share/color/icc/colord/sRGB.icc";

// Lab to the destination and back in floating point within 2 dE76.
std::vector<bool> insideGamut(cmsHPROFILE dst, const std::vector<cmsCIELab> &lab) {
    bt::LcmsProfile labP(cmsCreateLab4Profile(nullptr));
    const cmsUInt32Number type = COLORSPACE_SH(PT_CMYK) | CHANNELS_SH(4) | BYTES_SH(0) | FLOAT_SH(1);
    bt::LcmsTransform to(cmsCreateTransform(labP.h, TYPE_Lab_DBL, dst, type, INTENT_RELATIVE_COLORIMETRIC,
                                            cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE));
    bt::LcmsTransform back(cmsCreateTransform(dst, type, labP.h, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                              cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE));
    std::vector<bool> keep(lab.size(), false);
    if (!to.h || !back.h) return keep;
    std::vector<double> device(lab.size() * 4);
    std::vector<cmsCIELab> again(lab.size());
    cmsDoTransform(to.h, lab.data(), device.data(), (cmsUInt32Number)lab.size());
    cmsDoTransform(back.h, device.data(), again.data(), (cmsUInt32Number)lab.size());
    for (size_t i = 0; i < lab.size(); ++i) keep[i] = cmsDeltaE(&lab[i], &again[i]) <= 2.0;
    return keep;
}

bt::DeltaStats within(const std::vector<cmsCIELab> &a, const std::vector<cmsCIELab> &b,
                      const std::vector<bool> &keep) {
    std::vector<cmsCIELab> ka, kb;
    for (size_t i = 0; i < a.size(); ++i)
        if (keep[i]) {
            ka.push_back(a[i]);
            kb.push_back(b[i]);
        }
    return bt::deltaE(ka, kb);
}

// sRGB to the low-quality Argyll FOGRA39L profile of the test data, relative
// colorimetric. Taking that table's zeros for clips moved colours inside the
// gamut by 3.7 dE76 on average and up to 14 from Little CMS's.
TEST(OtherMakersProfiles, InGamutColoursComeOutAsLittleCmsGivesThem) {
    const std::string destination = bt::dataFile("profiles/fogra39l_ql.icc");
    Profile src = bt::open(kSRGB), dst = bt::open(destination);
    ASSERT_TRUE(src && dst);
    bt::LcmsProfile ls(cmsOpenProfileFromFile(kSRGB, "r")), ld(cmsOpenProfileFromFile(destination.c_str(), "r"));
    ASSERT_TRUE(ls.h && ld.h);

    std::vector<uint8_t> in = bt::testImage(3, 35, 5000);
    const size_t count = in.size() / 3;
    std::vector<cmsCIELab> wanted(count);
    {
        bt::LcmsProfile lab(cmsCreateLab4Profile(nullptr));
        bt::LcmsTransform t(cmsCreateTransform(ls.h, TYPE_RGB_8, lab.h, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                               cmsFLAGS_NOCACHE | cmsFLAGS_NOOPTIMIZE));
        ASSERT_TRUE(t.h);
        cmsDoTransform(t.h, in.data(), wanted.data(), (cmsUInt32Number)count);
    }
    const std::vector<bool> keep = insideGamut(ld.h, wanted);
    ASSERT_GT(std::count(keep.begin(), keep.end(), true), (long)count / 10);

    std::vector<uint8_t> theirs(count * 4);
    bt::LcmsTransform lt(cmsCreateTransform(ls.h, TYPE_RGB_8, ld.h, TYPE_CMYK_8, INTENT_RELATIVE_COLORIMETRIC, 0));
    ASSERT_TRUE(lt.h);
    cmsDoTransform(lt.h, in.data(), theirs.data(), (cmsUInt32Number)count);
    const std::vector<cmsCIELab> reference = bt::labOf(ld.h, theirs.data(), count);

    ICCProfile *list[2] = {src.get(), dst.get()};
    const int32_t intents[2] = {1, 1};
    const uint32_t options[1] = {0};
    double pairMean = 0;
    for (int builder = 0; builder < 3; ++builder) {
        SCOPED_TRACE(builder == 0 ? "pair" : builder == 1 ? "list" : "list, 16-bit");
        std::vector<cmsCIELab> ours;
        if (builder < 2) {
            bt::Transform8 t(builder == 0 ? cmm_createTransformFromPair(src.get(), dst.get(), 1, 0)
                                          : cmm_createTransformFromList(list, 2, intents, options, 0));
            ASSERT_TRUE(t);
            std::vector<uint8_t> copy(in), out(count * 4);
            ASSERT_EQ(cmm_applyTransformCached(t.get(), copy.data(), out.data(), (int)count), 0);
            ours = bt::labOf(ld.h, out.data(), count);
        } else {
            bt::Transform16 t(cmm_createTransform16FromList(list, 2, intents, options));
            ASSERT_TRUE(t);
            std::vector<uint16_t> in16(in.size()), out(count * 4);
            for (size_t i = 0; i < in.size(); ++i) in16[i] = (uint16_t)(in[i] * 257);
            ASSERT_EQ(cmm_applyTransformGeneric(t.get(), in16.data(), out.data(), (int)count), 0);
            ours = bt::labOf16(ld.h, out.data(), count);
        }
        const bt::DeltaStats d = within(ours, reference, keep);
        // The 8-bit blocks sample the pair on a 16-node grid of bytes, the
        // 16-bit one on 16-bit values: that much they differ by.
        EXPECT_LE(d.mean, builder < 2 ? 0.9 : 0.8);
        EXPECT_LE(d.max, builder < 2 ? 3.6 : 3.3);
        if (builder == 0) pairMean = d.mean;
        else EXPECT_LE(d.mean, pairMean + 0.1);
    }
}

} // namespace
