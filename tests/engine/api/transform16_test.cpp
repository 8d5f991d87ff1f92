// 16-bit transforms of the call interface: creation from profile lists and
// the channel counts.

#include "engine/api/cmm.h"
#include "engine/api/cmm_transform16.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "engine/transform/kernel16.h"

namespace {

std::string path(const char *name) {
    if (strncmp(name, "data:", 5) == 0) return std::string(QUILLAR_TEST_DATA) + "/" + (name + 5);
    return std::string("/usr/share/color/icc/") + name;
}

struct Opened {
    std::vector<ICCProfile *> handles;
    explicit Opened(std::initializer_list<const char *> names) {
        for (const char *n : names) handles.push_back(CMM_OpenProfile(path(n).c_str()));
    }
    ~Opened() {
        for (ICCProfile *&h : handles) CMM_CloseProfile(&h);
    }
    bool ok() const {
        for (ICCProfile *h : handles)
            if (h == nullptr) return false;
        return true;
    }
};

struct Channels {
    const char *name;
    std::vector<const char *> profiles;
    int inputs, outputs;
};

const Channels kChains[] = {
    {"rgbToCmyk", {"ghostscript/srgb.icc", "ghostscript/default_cmyk.icc"}, 3, 4},
    {"cmykToRgb", {"ghostscript/default_cmyk.icc", "ghostscript/srgb.icc"}, 4, 3},
    {"grayToCmyk", {"ghostscript/sgray.icc", "ghostscript/default_cmyk.icc"}, 1, 4},
    {"sixColourToRgb", {"data:transform/six_colour_lut16.icc", "ghostscript/srgb.icc"}, 6, 3},
    {"linkAlone", {"data:transform/rgb_2clr_link.icc"}, 3, 2},
};

class Transform16Channels : public ::testing::TestWithParam<Channels> {};

TEST_P(Transform16Channels, CountsAreThoseOfTheChainsEnds) {
    const Channels &c = GetParam();
    Opened o({});
    for (const char *n : c.profiles) o.handles.push_back(CMM_OpenProfile(path(n).c_str()));
    ASSERT_TRUE(o.ok());
    const int count = (int)o.handles.size();
    std::vector<int32_t> intents(2 * (count - 1), 1);
    std::vector<uint32_t> options(count - 1, 0);
    CMMTransform16 *t = CMM_CreateMultiProfileTransform16(
        o.handles.data(), count, count > 1 ? intents.data() : nullptr, count > 1 ? options.data() : nullptr);
    ASSERT_NE(t, nullptr) << c.name;
    EXPECT_EQ(CMM_GetTransform16InputChannels(t), c.inputs);
    EXPECT_EQ(CMM_GetTransform16OutputChannels(t), c.outputs);
    std::vector<uint16_t> in(c.inputs, 40000), out(c.outputs, 0);
    EXPECT_EQ(cmm_applyTransformGeneric(t, in.data(), out.data(), 1), 0);
    EXPECT_EQ(cmm_freeTransform16(&t), 0);
    EXPECT_EQ(t, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Api, Transform16Channels, ::testing::ValuesIn(kChains),
                         [](const ::testing::TestParamInfo<Channels> &i) { return i.param.name; });

TEST(Transform16Api, NullAndRefusedArguments) {
    EXPECT_EQ(CMM_GetTransform16InputChannels(nullptr), -1);
    EXPECT_EQ(CMM_GetTransform16OutputChannels(nullptr), -1);
    Opened o({"ghostscript/srgb.icc", "ghostscript/default_cmyk.icc"});
    ASSERT_TRUE(o.ok());
    const int32_t intents[2] = {1, 1};
    const uint32_t options[1] = {0};
    EXPECT_EQ(CMM_CreateMultiProfileTransform16(nullptr, 2, intents, options), nullptr);
    EXPECT_EQ(CMM_CreateMultiProfileTransform16(o.handles.data(), 0, intents, options), nullptr);
    EXPECT_EQ(CMM_CreateMultiProfileTransform16(o.handles.data(), 2, nullptr, options), nullptr);
    EXPECT_EQ(CMM_CreateMultiProfileTransform16(o.handles.data(), 2, intents, nullptr), nullptr);
}

// Option bit 0x4 keeps the device blacks: black converts to full K only.
TEST(Transform16Api, KeepBlacksOptionMapsBlackToBlack) {
    Opened o({"ghostscript/srgb.icc", "ghostscript/default_cmyk.icc"});
    ASSERT_TRUE(o.ok());
    const int32_t intents[2] = {0, 0};
    const uint32_t keep[1] = {0x4}, plain[1] = {0};
    CMMTransform16 *k = CMM_CreateMultiProfileTransform16(o.handles.data(), 2, intents, keep);
    CMMTransform16 *p = CMM_CreateMultiProfileTransform16(o.handles.data(), 2, intents, plain);
    ASSERT_TRUE(k && p);
    const uint16_t black[3] = {0, 0, 0};
    uint16_t a[4], b[4];
    ASSERT_EQ(cmm_applyTransformGeneric(k, black, a, 1), 0);
    ASSERT_EQ(cmm_applyTransformGeneric(p, black, b, 1), 0);
    const uint16_t kOnly[4] = {0, 0, 0, 65535};
    EXPECT_EQ(memcmp(a, kOnly, sizeof a), 0);
    EXPECT_NE(memcmp(b, kOnly, sizeof b), 0); // the profile's own rich black
    cmm_freeTransform16(&k);
    cmm_freeTransform16(&p);
}

} // namespace
