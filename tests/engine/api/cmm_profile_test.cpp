// Profile handles through the call interface: opening and its refusals, the
// built-in profiles, copying, packing, saving, the profile ID, closing,
// freeing and UTF-8 input texts.

#include <gtest/gtest.h>

#include <lcms2.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/api/cmm_internal.h"
#include "engine/api/cmm_profile.h"
#include "engine/api/cmm_tags.h"
#include "engine/icc/iccnumbers.h"
#include "tests/engine/api/profile_test_util.h"

using namespace apitest;
using namespace icctest;

namespace {

// Turns the engine's log level down to 0 for one scope, so refusals that a test provokes on
// purpose stay quiet. The old level comes back in the destructor, which also runs when an ASSERT
// macro returns early from the test.
class QuietEngineLog {
public:
    // The member initialiser runs before the constructor body, so level_ holds the level from
    // before the change. Reading it after icc_SetLogLevel(0) would make the destructor restore 0.
    QuietEngineLog() : level_(icc_GetLogLevel()) { icc_SetLogLevel(0); }
    ~QuietEngineLog() { icc_SetLogLevel(level_); }

private:
    int level_;
};

// A small version 2 profile: desc (text), wtpt, cprt.
std::vector<uint8_t> smallProfile(uint32_t version = 0x02100000)
{
    // The order of this list is the directory order that other tests index by hand: desc is entry
    // 0, wtpt entry 1, cprt entry 2. With three entries the directory ends at 132 + 3 * 12 = 168.
    return makeProfile({{"desc", textTag("small profile")},
                        {"wtpt", xyzBytes(0xF6D6, 0x10000, 0xD32D)},
                        {"cprt", textTag("no copyright")}},
                       version);
}

// Returns the names sorted, because a directory iterator gives no fixed order and the caller
// compares the result with a literal list.
std::vector<std::string> folderEntries(const std::string &folder)
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// --------------------------------------------------------------------------
// Opening

TEST(CmmOpen, PathOpensRefuseWhatIsNotAProfile)
{
    QuietEngineLog quiet;
    std::string folder = scratchFolder("api-open");
    std::vector<uint8_t> good = smallProfile();

    std::vector<uint8_t> badMagic = good;
    // Bytes 36 to 39 of an ICC header hold the signature 'acsp'. This breaks its first byte, and
    // the memory test breaks the last one, so a check of only part of the signature would not pass
    // both.
    badMagic[36] = 'x';
    std::vector<uint8_t> sizeAboveFile = good;
    put32(sizeAboveFile, 0, (uint32_t)good.size() + 1);
    // 140 bytes are the 128-byte header, the 4-byte tag count and 8 of the 12 bytes of the first
    // entry. The size field is set to 140 as well, so the file agrees with its own size and only
    // the directory can be the reason for the refusal.
    std::vector<uint8_t> shortDirectory(good.begin(), good.begin() + 140);
    put32(shortDirectory, 0, 140);  // three entries announced, less than one there

    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
    } cases[] = {{"empty", {}},
                 {"header-only", std::vector<uint8_t>(good.begin(), good.begin() + 100)},
                 {"bad-magic", badMagic},
                 {"size-above-file", sizeAboveFile},
                 {"short-directory", shortDirectory}};
    for (const Case &c : cases) {
        std::string path = folder + "/" + c.name + ".icc";
        writeFile(path, c.bytes);
        EXPECT_EQ(CMM_OpenProfile(path.c_str()), nullptr) << c.name;
        EXPECT_EQ(CMM_OpenProfileUtf8(path.c_str()), nullptr) << c.name;
    }
    // Paths that give no readable file: null, empty, missing, and a folder. On Linux fopen can
    // open a folder for reading and only the read then fails, so the last one takes a different
    // way to null than a missing file.
    for (const char *path : {(const char *)nullptr, "", "/no/such/folder/x.icc", "/tmp"}) {
        EXPECT_EQ(CMM_OpenProfile(path), nullptr) << (path ? path : "NULL");
        EXPECT_EQ(CMM_OpenProfileUtf8(path), nullptr) << (path ? path : "NULL");
    }

    // The counter-check: the unchanged bytes open from the same folder, so the refusals above come
    // from the edits and not from the way the files are written.
    std::string ok = folder + "/gut.icc";
    writeFile(ok, good);
    Handle a(CMM_OpenProfile(ok.c_str()));
    ASSERT_TRUE(a);
    EXPECT_EQ(CMM_GetTagCount(a.get()), 3u);
    std::filesystem::remove_all(folder);
}

// Both open calls must reach the same file through a name with two-byte and three-byte UTF-8
// characters and a space. Comparing the saved images shows that they read the same profile, not
// just that both returned a handle.
TEST(CmmOpen, Utf8PathIsTakenAsBytes)
{
    std::string folder = scratchFolder("api-utf8");
    // The literal is split after \xBC because a hex escape takes in every hex digit that follows,
    // and the f of the next piece is one.
    std::string path = folder + "/Pr\xC3\xBC" "fdruck \xE6\x97\xA5\xE6\x9C\xAC.icc";
    writeFile(path, smallProfile());
    Handle a(CMM_OpenProfileUtf8(path.c_str()));
    Handle b(CMM_OpenProfile(path.c_str()));
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    EXPECT_EQ(saved(a.get()), saved(b.get()));
    std::filesystem::remove_all(folder);
}

TEST(CmmOpen, MemoryOpensCheckMagicAndLength)
{
    QuietEngineLog quiet;
    std::vector<uint8_t> good = smallProfile();
    uint32_t size = (uint32_t)good.size();

    std::vector<uint8_t> badMagic = good;
    badMagic[39] = 'q';
    EXPECT_EQ(CMM_OpenProfileFromMemory(badMagic.data()), nullptr);
    EXPECT_EQ(CMM_OpenProfileFromMemorySized(badMagic.data(), size), nullptr);
    // Length 0 lets a good image open in the table below, but it does not switch off the signature
    // check.
    EXPECT_EQ(CMM_OpenProfileFromMemorySized(badMagic.data(), 0), nullptr);
    EXPECT_EQ(CMM_OpenProfileFromMemory(nullptr), nullptr);
    EXPECT_EQ(CMM_OpenProfileFromMemorySized(nullptr, size), nullptr);

    // The header announces size bytes, and the length argument only has to cover them. One byte
    // less is refused, 100 more are accepted, and 0 opens with the announced size alone. 131 is
    // one byte short of the header and tag count together, 128 + 4.
    struct Case {
        uint32_t length;
        bool opens;
    } cases[] = {{size - 1, false}, {size, true}, {0, true}, {size + 100, true}, {131, false}};
    // The header still announces the old size after the resize. The 0xEE filler therefore lies
    // outside the profile, and the size read back from each opened handle must be size, whatever
    // length was passed.
    std::vector<uint8_t> roomy = good;
    roomy.resize(size + 100, 0xEE);
    for (const Case &c : cases) {
        Handle h(CMM_OpenProfileFromMemorySized(roomy.data(), c.length));
        EXPECT_EQ((bool)h, c.opens) << "length " << c.length;
        if (h) {
            EXPECT_EQ(CMM_GetProfileSize(h.get()), size);
        }
    }

    // A size field that cannot hold the announced directory.
    std::vector<uint8_t> crowded = good;
    // 132 + 12 * 2 = 156 leaves room for two directory entries, while the count still says three
    // and needs 168. The buffer itself is long enough, so the refusal has to come from comparing
    // the size field with the count.
    put32(crowded, 0, 132 + 12 * 2);
    EXPECT_EQ(CMM_OpenProfileFromMemory(crowded.data()), nullptr);
    EXPECT_EQ(CMM_OpenProfileFromMemorySized(crowded.data(), size), nullptr);
}

// A handle must own its data. The caller's buffer is overwritten and freed before anything is
// read, so a handle that had kept the pointer would see 0xA5 bytes or freed memory. Both memory
// open calls go through the same steps.
TEST(CmmOpen, HandleDoesNotUseTheCallersImage)
{
    std::vector<uint8_t> good = smallProfile();
    for (int sized = 0; sized < 2; sized++) {
        uint8_t *image = (uint8_t *)malloc(good.size());
        memcpy(image, good.data(), good.size());
        Handle h(sized ? CMM_OpenProfileFromMemorySized(image, (uint32_t)good.size())
                       : CMM_OpenProfileFromMemory(image));
        memset(image, 0xA5, good.size());
        free(image);
        ASSERT_TRUE(h);
        EXPECT_EQ(rawTag(h.get(), kDesc), textTag("small profile"));
        // The saved bytes equal the input in full, which also fixes the order of the tags and
        // their padding for an unedited profile.
        EXPECT_EQ(saved(h.get()), good);
    }
}

// --------------------------------------------------------------------------
// Profiles held inside the engine

struct BuiltIn {
    // One row of expected values for a built-in profile. Numbers from the header and the XYZ tags
    // are written with six decimals, so they are compared with a tolerance and not for equality.
    // The tags list is in directory order, which differs between 1105 and the other two.
    int32_t id;
    const char *description;
    uint32_t size;
    uint32_t cmm, version, platform, manufacturer, model, creator;
    CMMDateTime date;
    double illuminant[3], red[3], green[3], blue[3], white[3];
    std::vector<const char *> tags;
};

const std::vector<BuiltIn> &builtIns()
{
    // A function-local static is built on the first call and then shared, so the tests get a
    // reference to one constant table and must not change it.
    static const std::vector<BuiltIn> table = {
        {1103, "ZUDORI", 2588, sig("Lino"), 0x02000000, sig("MSFT"), sig("KVT "), sig("KVT "),
         sig("KVT "), {2001, 1, 23, 10, 53, 11}, {0.964188, 1.0, 0.824890},
         {0.469025, 0.253128, 0.022339}, {0.356491, 0.684235, 0.109253},
         {0.138657, 0.062622, 0.693298}, {0.964203, 1.0, 0.824890},
         {"bTRC", "bXYZ", "bkpt", "cprt", "desc", "gTRC", "gXYZ", "rTRC", "rXYZ", "wtpt"}},
        {1104, "sRGB (PC)", 2596, sig("Lino"), 0x02000000, sig("MSFT"), sig("KVT "), sig("KVT "),
         sig("KVT "), {2001, 1, 23, 10, 32, 8}, {0.964188, 1.0, 0.824890},
         {0.439133, 0.224518, 0.013031}, {0.389664, 0.723328, 0.094284},
         {0.135406, 0.052139, 0.717575}, {0.950455, 1.0, 1.089050},
         {"bTRC", "bXYZ", "bkpt", "cprt", "desc", "gTRC", "gXYZ", "rTRC", "rXYZ", "wtpt"}},
        {1105, "Adobe RGB (1998)", 560, sig("ADBE"), 0x02100000, sig("APPL"), sig("none"), 0,
         sig("ADBE"), {2000, 8, 11, 19, 51, 59}, {0.964203, 1.0, 0.824905},
         {0.609741, 0.311111, 0.019470}, {0.205276, 0.625671, 0.060867},
         {0.149185, 0.063217, 0.744568}, {0.950455, 1.0, 1.089050},
         {"cprt", "desc", "wtpt", "bkpt", "rTRC", "gTRC", "bTRC", "rXYZ", "gXYZ", "bXYZ"}},
    };
    return table;
}

TEST(CmmBuiltIn, UnknownIdsGiveNull)
{
    // 1102 and 1106 are the direct neighbours of the valid range. 1103 + 65536 has the same low 16
    // bits as 1103, so it would open if the id were cut to 16 bits on the way to the lookup.
    for (int32_t id : {1102, 1106, 0, -1, 1103 + 65536})
        EXPECT_EQ(CMM_OpenBuiltInProfile(id), nullptr) << id;
}

TEST(CmmBuiltIn, HeaderTagsAndColorantsAreTheConstantOnes)
{
    for (const BuiltIn &b : builtIns()) {
        SCOPED_TRACE(b.id);
        Handle h(CMM_OpenBuiltInProfile(b.id));
        ASSERT_TRUE(h);
        EXPECT_EQ(CMM_GetProfileSize(h.get()), b.size);
        EXPECT_EQ((uint32_t)CMM_GetCMMType(h.get()), b.cmm);
        EXPECT_EQ(CMM_GetVersion(h.get()), b.version);
        EXPECT_EQ((uint32_t)CMM_GetDeviceClass(h.get()), sig("mntr"));
        EXPECT_EQ((uint32_t)CMM_GetColorSpace(h.get()), sig("RGB "));
        EXPECT_EQ((uint32_t)CMM_GetPCS(h.get()), sig("XYZ "));
        EXPECT_EQ((uint32_t)CMM_GetPlatform(h.get()), b.platform);
        EXPECT_EQ((uint32_t)CMM_GetManufacturer(h.get()), b.manufacturer);
        EXPECT_EQ(CMM_GetModel(h.get()), b.model);
        EXPECT_EQ((uint32_t)CMM_GetCreator(h.get()), b.creator);
        EXPECT_EQ(CMM_GetRenderingIntent(h.get()), 0);
        CMMDateTime d = CMM_GetCreationDate(h.get());
        EXPECT_EQ(memcmp(&d, &b.date, sizeof d), 0);
        float ill[3];
        ASSERT_EQ(CMM_GetHeaderIlluminant(h.get(), ill), 0);
        // Half a unit of the sixth decimal covers the rounding in the table, and 1e-7 covers the
        // float. For example 63189 / 65536 = 0.96418762 is listed as 0.964188, a difference of
        // about 0.38e-6, which is inside the limit.
        for (int k = 0; k < 3; k++)
            EXPECT_NEAR(ill[k], b.illuminant[k], 0.5e-6 + 1e-7);

        // The count is asserted first because the loop below indexes by the expected list. A
        // shorter directory then ends the test here instead of giving one failure per missing tag.
        ASSERT_EQ(CMM_GetTagCount(h.get()), b.tags.size());
        for (size_t i = 0; i < b.tags.size(); i++)
            EXPECT_EQ((uint32_t)CMM_GetTagSignature(h.get(), (int32_t)i), sig(b.tags[i]));

        struct {
            const char *tag;
            const double *xyz;
        } colorants[] = {{"rXYZ", b.red}, {"gXYZ", b.green}, {"bXYZ", b.blue}, {"wtpt", b.white}};
        for (const auto &c : colorants) {
            float xyz[3];
            ASSERT_EQ(CMM_GetXYZTag(h.get(), sig(c.tag), xyz), 0) << c.tag;
            for (int k = 0; k < 3; k++)
                EXPECT_NEAR(xyz[k], c.xyz[k], 0.5e-6 + 1e-7) << c.tag;
        }
        float black[3];
        ASSERT_EQ(CMM_GetXYZTag(h.get(), sig("bkpt"), black), 0);
        EXPECT_EQ(black[0] + black[1] + black[2], 0.0f);

        // Little CMS reads the description, the copyright and the header.
        std::vector<uint8_t> bytes = saved(h.get());
        ASSERT_EQ(bytes.size(), b.size);
        // An independent reader checks the saved bytes, so a mistake shared by the engine's own
        // writer and reader would still show up.
        LcmsProfile lcms(bytes);
        ASSERT_NE(lcms.h, nullptr);
        char text[256] = {0};
        cmsGetProfileInfoASCII(lcms.h, cmsInfoDescription, "en", "US", text, sizeof text);
        EXPECT_STREQ(text, b.description);
        EXPECT_GT(cmsGetProfileInfoASCII(lcms.h, cmsInfoCopyright, "en", "US", text, sizeof text),
                  1u);
        EXPECT_EQ(CMM_GetTagType(h.get(), kCprt), (int32_t)sig("text"));
        EXPECT_EQ(CMM_GetTagType(h.get(), kDesc), (int32_t)sig("desc"));
    }
}

// The stored description: ASCII part, then the Unicode part with U+FEFF
// (1103, 1104) or empty (1105), then an empty ScriptCode part.
TEST(CmmBuiltIn, DescriptionPartsAreAsStored)
{
    for (const BuiltIn &b : builtIns()) {
        SCOPED_TRACE(b.id);
        Handle h(CMM_OpenBuiltInProfile(b.id));
        std::vector<uint8_t> d = rawTag(h.get(), kDesc);
        // Offsets in a 'desc' tag depend on the text length n. For "ZUDORI" n is 6: the count 7
        // stands at 8, the text at 12, the Unicode language code at u = 19 and its unit count at
        // 23. With 8 units of two bytes the ScriptCode part starts at 19 + 8 + 16 = 43, and the
        // tag ends at 113.
        size_t n = strlen(b.description);
        // Covers the ASCII part with its closing zero and the two 4-byte fields behind it, so the
        // fixed reads that follow stay inside the vector.
        ASSERT_GE(d.size(), 12 + n + 1 + 8);
        EXPECT_EQ(get32(d, 8), n + 1);
        EXPECT_EQ(memcmp(&d[12], b.description, n + 1), 0);
        size_t u = 12 + n + 1;
        EXPECT_EQ(get32(d, u), 0u);
        uint32_t units = get32(d, u + 4);
        bool unicode = b.id != 1105;
        // The units are U+FEFF, the n letters and one more, which makes n + 2. For 1105 the count
        // is 0, so the ScriptCode part follows the count directly.
        ASSERT_EQ(units, unicode ? n + 2 : 0);
        if (unicode) {
            EXPECT_EQ(d[u + 8], 0xFE);
            EXPECT_EQ(d[u + 9], 0xFF);
            for (size_t i = 0; i < n; i++)
                EXPECT_EQ((d[u + 10 + 2 * i] << 8) | d[u + 11 + 2 * i], b.description[i]);
        }
        // The ScriptCode part has a fixed length even when it is empty: 2 bytes of code, 1 byte of
        // count and 67 bytes of text make the 70. The exact size check also rules out padding
        // inside the tag.
        size_t script = u + 8 + 2 * units;
        ASSERT_EQ(d.size(), script + 70);
        for (size_t i = script; i < d.size(); i++)
            EXPECT_EQ(d[i], 0) << i;
    }
}

TEST(CmmBuiltIn, ToneCurves)
{
    for (int32_t id : {1103, 1104}) {
        SCOPED_TRACE(id);
        Handle h(CMM_OpenBuiltInProfile(id));
        std::vector<uint8_t> curve = rawTag(h.get(), sig("rTRC"));
        // Twelve bytes for the type, the reserved field and the entry count, then 1024 entries of
        // two bytes each.
        ASSERT_EQ(curve.size(), 12u + 2048u);
        ASSERT_EQ(get32(curve, 8), 1024u);
        for (int i = 0; i < 1024; i++) {
            double x = i / 1023.0;
            // The sRGB transfer function, sampled at 1024 even steps and rounded to the nearest
            // 16-bit value. Entry 41 is the last on the straight part: x = 0.04008, y = 0.003102,
            // and 65535 * y = 203.29 gives 203. Entry 42 has x = 0.04106 and takes the power
            // branch.
            double y = x <= 0.04045 ? x / 12.92 : pow((x + 0.055) / 1.055, 2.4);
            uint16_t want = (uint16_t)floor(65535.0 * y + 0.5);
            ASSERT_EQ((curve[12 + 2 * i] << 8) | curve[13 + 2 * i], want) << i;
        }
        // One data block behind the three tone curves.
        std::vector<uint8_t> bytes = saved(h.get());
        uint32_t offsets[3] = {0, 0, 0};
        // The ten directory entries start at 132, each with signature, offset and size, so the
        // offset of entry i is at 136 + 12 * i. Offsets stay 0 for a tag that is not found, which
        // is why the first one is checked against 0 before the three are compared.
        for (uint32_t i = 0; i < 10; i++) {
            uint32_t s = get32(bytes, 132 + 12 * i);
            for (int c = 0; c < 3; c++)
                if (s == sig(c == 0 ? "rTRC" : c == 1 ? "gTRC" : "bTRC"))
                    offsets[c] = get32(bytes, 136 + 12 * i);
        }
        EXPECT_NE(offsets[0], 0u);
        EXPECT_EQ(offsets[0], offsets[1]);
        EXPECT_EQ(offsets[0], offsets[2]);
    }
    Handle adobe(CMM_OpenBuiltInProfile(1105));
    for (const char *t : {"rTRC", "gTRC", "bTRC"}) {
        std::vector<uint8_t> c = rawTag(adobe.get(), sig(t));
        // A curve with a single entry holds a gamma as an 8.8 fixed-point number instead of
        // samples: 563 / 256 = 2.19921875. Its size is 12 + 2 bytes.
        ASSERT_EQ(c.size(), 14u) << t;
        EXPECT_EQ(get32(c, 8), 1u);
        EXPECT_EQ((c[12] << 8) | c[13], 563);
    }
}

// Saving an untouched built-in profile gives back its constant image; Little
// CMS evaluates 1105 as gamma 563/256 over its colorants.
TEST(CmmBuiltIn, SavedImageIsTheConstantImageAndEvaluates)
{
    for (const BuiltIn &b : builtIns()) {
        uint32_t length = 0;
        const uint8_t *image = cmm_builtInProfileImage(b.id, &length);
        ASSERT_NE(image, nullptr);
        // An ASSERT, because the vector built below reads length bytes from the image pointer.
        ASSERT_EQ(length, b.size);
        Handle h(CMM_OpenBuiltInProfile(b.id));
        EXPECT_EQ(saved(h.get()), std::vector<uint8_t>(image, image + length)) << b.id;
    }
    Handle adobe(CMM_OpenBuiltInProfile(1105));
    LcmsProfile lcms(saved(adobe.get()));
    cmsHPROFILE xyz = cmsCreateXYZProfile();
    cmsHTRANSFORM t = cmsCreateTransform(lcms.h, TYPE_RGB_DBL, xyz, TYPE_XYZ_DBL,
                                         INTENT_RELATIVE_COLORIMETRIC, 0);
    ASSERT_NE(t, nullptr);
    // Only red is set, so green and blue add nothing and the result is the red colorant scaled by
    // the curve. 0.5 to the power 2.1992 is about 0.2178, which gives X = 0.1328 and Y = 0.0677.
    double rgb[3] = {0.5, 0.0, 0.0}, out[3];
    cmsDoTransform(t, rgb, out, 1);
    double g = pow(0.5, 563.0 / 256.0);
    EXPECT_NEAR(out[0], g * 0.609741, 2e-3);
    EXPECT_NEAR(out[1], g * 0.311111, 2e-3);
    cmsDeleteTransform(t);
    cmsCloseProfile(xyz);
}

// An edit on one handle must reach neither a handle that is already open nor the constant data
// behind later opens. That is why b, opened before the edit, and again, opened after it, are both
// checked for the original white point.
TEST(CmmBuiltIn, EachOpenIsIndependent)
{
    Handle a(CMM_OpenBuiltInProfile(1104));
    Handle b(CMM_OpenBuiltInProfile(1104));
    Handle d(cmm_openDefaultRgbProfile());
    ASSERT_TRUE(a && b && d);
    float white[3] = {0.5f, 0.5f, 0.5f};
    ASSERT_EQ(CMM_SetXYZTag(a.get(), kWtpt, white), 0);
    float got[3];
    ASSERT_EQ(CMM_GetXYZTag(b.get(), kWtpt, got), 0);
    EXPECT_NEAR(got[0], 0.950455, 1e-6);
    Handle again(CMM_OpenBuiltInProfile(1104));
    ASSERT_EQ(CMM_GetXYZTag(again.get(), kWtpt, got), 0);
    EXPECT_NEAR(got[2], 1.089050, 1e-6);
    // The default RGB profile is the built-in 1103, compared as a whole saved image. The temporary
    // Handle lives until the end of the full expression, long enough for saved() to use it.
    EXPECT_EQ(saved(d.get()), saved(Handle(CMM_OpenBuiltInProfile(1103)).get()));
}

// --------------------------------------------------------------------------
// Reading a whole image from an open file

TEST(CmmReadImage, ReadsTheAnnouncedSizeAndKeepsThePosition)
{
    // The reader takes its length from the size field of the file. Trailing bytes are left out,
    // while a file shorter than announced, a size of 0, and a size of 2, less than the field
    // itself occupies, all give null.
    std::string folder = scratchFolder("api-readimage");
    std::vector<uint8_t> good = smallProfile();
    std::vector<uint8_t> trailing = good;
    trailing.insert(trailing.end(), 40, 0x77);
    std::vector<uint8_t> truncated(good.begin(), good.end() - 1);
    std::vector<uint8_t> zeroSize = good;
    put32(zeroSize, 0, 0);
    std::vector<uint8_t> tinySize = good;
    put32(tinySize, 0, 2);

    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        bool reads;
    } cases[] = {{"trailing", trailing, true}, {"exact", good, true},
                 {"truncated", truncated, false}, {"zero", zeroSize, false},
                 {"tiny", tinySize, false}, {"three-bytes", {0, 0, 1}, false},
                 {"empty", {}, false}};
    for (const Case &c : cases) {
        std::string path = folder + "/" + c.name;
        writeFile(path, c.bytes);
        FILE *f = fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        // Starting at 17 shows that the reader goes to the beginning of the file by itself and
        // puts the position back, on failure too. The two files too short for that start at 0.
        long start = c.bytes.size() > 17 ? 17 : 0;
        fseek(f, start, SEEK_SET);
        uint8_t *image = cmm_readProfileImage(f);
        EXPECT_EQ(ftell(f), start) << c.name;
        EXPECT_EQ(image != nullptr, c.reads) << c.name;
        if (image != nullptr) {
            EXPECT_EQ(std::vector<uint8_t>(image, image + good.size()), good) << c.name;
        }
        // The image belongs to the caller and is released with free(), which accepts the null of
        // the refused cases.
        free(image);
        fclose(f);
    }
    EXPECT_EQ(cmm_readProfileImage(nullptr), nullptr);
    std::filesystem::remove_all(folder);
}

// --------------------------------------------------------------------------
// Copying

TEST(CmmCopy, CopyHoldsTheProfileAsItIsNow)
{
    std::string folder = scratchFolder("api-copy");
    std::string path = folder + "/p.icc";
    writeFile(path, makeProfile({{"desc", textTag("original")},
                                 {"wtpt", xyzBytes(0xF6D6, 0x10000, 0xD32D)},
                                 {"cprt", textTag("gone soon")},
                                 {"bkpt", xyzBytes(0, 0, 0)}}));
    const char *kinds[] = {"file", "image"};
    // Runs the same edits on a handle backed by a file and on one backed by a memory image, as the
    // tags that were not edited come from a different place in each.
    for (const char *kind : kinds) {
        SCOPED_TRACE(kind);
        // readFile returns a temporary vector that is gone after this statement. This works only
        // because the memory open call takes its own copy of the bytes.
        Handle src(kind[0] == 'f' ? CMM_OpenProfile(path.c_str())
                                  : CMM_OpenProfileFromMemory(readFile(path).data()));
        ASSERT_TRUE(src);
        std::vector<uint8_t> added = textTag("added later");
        // The four edits leave a mix in the source: a tag that was added, one replaced, one
        // deleted by passing null with size 0, and a changed header field. The copy has to show
        // this current state and not the profile as it was opened.
        ASSERT_EQ(CMM_SetTagRaw(src.get(), sig("targ"), added.data(), (uint32_t)added.size()), 0);
        float white[3] = {0.25f, 0.5f, 0.75f};
        ASSERT_EQ(CMM_SetXYZTag(src.get(), kWtpt, white), 0);
        ASSERT_EQ(CMM_SetTagRaw(src.get(), kCprt, nullptr, 0), 0);
        CMMDateTime date = {2024, 2, 29, 23, 59, 58};
        ASSERT_EQ(CMM_SetCreationDate(src.get(), date), 0);

        std::vector<uint8_t> before = saved(src.get());
        Handle copy(CMM_CopyProfile(src.get()));
        ASSERT_TRUE(copy);
        EXPECT_EQ(saved(src.get()), before);  // the source is unchanged
        EXPECT_EQ(saved(copy.get()), before);
        // Four tags at the start, one deleted and one added. The deletion closes the gap, so bkpt
        // moves from entry 3 to entry 2, and the new tag stands at the end.
        ASSERT_EQ(CMM_GetTagCount(copy.get()), 4u);
        const char *order[] = {"desc", "wtpt", "bkpt", "targ"};
        for (int i = 0; i < 4; i++)
            EXPECT_EQ((uint32_t)CMM_GetTagSignature(copy.get(), i), sig(order[i]));
        float got[3];
        ASSERT_EQ(CMM_GetXYZTag(copy.get(), kWtpt, got), 0);
        EXPECT_NEAR(got[1], 0.5f, 1e-4);
        EXPECT_EQ(CMM_GetCreationDate(copy.get()).day, 29);
        EXPECT_EQ(rawTag(copy.get(), sig("targ")), added);

        // The copy lives on its own.
        CMM_CloseProfile(&src.p);
        EXPECT_EQ(rawTag(copy.get(), kDesc), textTag("original"));
        Handle second(CMM_CopyProfile(copy.get()));
        EXPECT_EQ(saved(second.get()), before);
    }
    std::filesystem::remove_all(folder);
}

TEST(CmmCopy, FileBackedSourceKeepsItsFilePosition)
{
    std::string folder = scratchFolder("api-copypos");
    std::string path = folder + "/p.icc";
    writeFile(path, smallProfile());
    Handle src(CMM_OpenProfile(path.c_str()));
    ASSERT_TRUE(src);
    ASSERT_NE(src.get()->file, nullptr);
    // 57 is an arbitrary position inside the file. Copying has to read the file, so an unchanged
    // position means that it was put back afterwards.
    fseek(src.get()->file, 57, SEEK_SET);
    Handle copy(CMM_CopyProfile(src.get()));
    ASSERT_TRUE(copy);
    EXPECT_EQ(ftell(src.get()->file), 57);
    EXPECT_EQ(copy.get()->file, nullptr);  // the copy holds an image
    EXPECT_EQ(saved(copy.get()), smallProfile());
    std::filesystem::remove_all(folder);
}

TEST(CmmCopy, PdfLabProfileCopiesItsDescription)
{
    const float white[3] = {0.9505f, 1.0f, 1.089f};
    Handle lab(makePdfLabHandle(white));
    Handle copy(CMM_CopyProfile(lab.get()));
    ASSERT_TRUE(copy);
    ASSERT_NE(copy.get()->pdfLab, nullptr);
    // The description must be equal in content but stand at another address, so that neither
    // handle depends on the lifetime of the other. Such a handle has no ICC header, and its colour
    // space and class are still answered.
    EXPECT_NE(copy.get()->pdfLab, lab.get()->pdfLab);
    EXPECT_EQ(copy.get()->header, nullptr);
    EXPECT_EQ(memcmp(copy.get()->pdfLab, lab.get()->pdfLab, sizeof(ICCPdfLab)), 0);
    EXPECT_EQ((uint32_t)CMM_GetColorSpace(copy.get()), sig("Lab "));
    EXPECT_EQ((uint32_t)CMM_GetDeviceClass(copy.get()), sig("abst"));
    EXPECT_EQ(CMM_CopyProfile(nullptr), nullptr);
}

// --------------------------------------------------------------------------
// Packing, saving, the profile ID

TEST(CmmPack, Version4CarriesItsMd5AndVersion2Zeros)
{
    // The same image is packed as version 2.1 and as version 4.2. The old ID is replaced in both
    // cases: by the computed MD5 for version 4, and by sixteen zeros for version 2.
    for (uint32_t version : {0x02100000u, 0x04200000u}) {
        SCOPED_TRACE(version);
        std::vector<uint8_t> image = smallProfile(version);
        for (int i = 0; i < 16; i++)
            image[84 + i] = (uint8_t)(0x30 + i);  // a stale stored ID
        put32(image, 44, 0x00010002);            // flags
        put32(image, 64, 3);                     // intent
        Handle h(CMM_OpenProfileFromMemory(image.data()));
        uint8_t *packed = nullptr;
        uint32_t size = 0;
        ASSERT_EQ(cmm_packProfile(h.get(), &packed, &size), 0);
        std::vector<uint8_t> bytes(packed, packed + size);
        free(packed);
        ASSERT_EQ(size, CMM_GetProfileSize(h.get()));
        std::vector<uint8_t> id(bytes.begin() + 84, bytes.begin() + 100);
        if (version >= 0x04000000u)
            EXPECT_EQ(id, expectedProfileId(bytes));
        else
            EXPECT_EQ(id, std::vector<uint8_t>(16, 0));
        // The MD5 is taken with flags, intent and ID set to zero. The packed bytes must still
        // carry the real flags and intent, so the zeroing may not leak into the output.
        EXPECT_EQ(get32(bytes, 44), 0x00010002u);
        EXPECT_EQ(get32(bytes, 64), 3u);
        // The size pointer is optional.
        ASSERT_EQ(cmm_packProfile(h.get(), &packed, nullptr), 0);
        EXPECT_EQ(std::vector<uint8_t>(packed, packed + size), bytes);
        // Each successful pack hands the caller a new buffer, so both calls need their own free().
        free(packed);
    }
}

TEST(CmmPack, ComputedIdIgnoresFlagsIntentAndStoredId)
{
    // This is a version 2.4 profile. Packing writes zeros as its ID, yet CMM_ComputeProfileID
    // returns the real MD5 for it.
    std::vector<uint8_t> base = smallProfile(0x02400000);
    std::vector<uint8_t> expected = expectedProfileId(base);
    ASSERT_EQ(expected.size(), 16u);
    // The variant is a bit mask: bit 0 changes flags and intent, bit 1 the stored ID, and 3
    // changes both. All four must give the ID of the base image.
    for (int variant = 0; variant < 4; variant++) {
        std::vector<uint8_t> image = base;
        if (variant & 1) {
            put32(image, 44, 0xFFFFFFFF);
            put32(image, 64, 2);
        }
        if (variant & 2)
            std::fill(image.begin() + 84, image.begin() + 100, 0xAB);
        Handle h(CMM_OpenProfileFromMemory(image.data()));
        uint8_t id[16];
        ASSERT_EQ(CMM_ComputeProfileID(h.get(), id), 0);
        EXPECT_EQ(std::vector<uint8_t>(id, id + 16), expected) << variant;
        // Neither the ID nor the zeroed fields are written into the header.
        EXPECT_EQ(memcmp(h.get()->header->profileID, &image[84], 16), 0) << variant;
        EXPECT_EQ(h.get()->header->flags, get32(image, 44)) << variant;
        EXPECT_EQ(h.get()->header->renderingIntent, get32(image, 64)) << variant;
    }
    // A changed tag changes the ID.
    Handle h(CMM_OpenProfileFromMemory(base.data()));
    float white[3] = {0.9f, 1.0f, 0.8f};
    CMM_SetXYZTag(h.get(), kWtpt, white);
    uint8_t id[16];
    ASSERT_EQ(CMM_ComputeProfileID(h.get(), id), 0);
    // The expected value comes from the bytes as they would be saved after the edit. Together with
    // the next check this shows that the ID follows the current tags and not the image that was
    // opened.
    EXPECT_EQ(std::vector<uint8_t>(id, id + 16), expectedProfileId(saved(h.get())));
    EXPECT_NE(std::vector<uint8_t>(id, id + 16), expected);
    EXPECT_EQ(CMM_ComputeProfileID(h.get(), nullptr), -1);
}

TEST(CmmPack, SharedToneCurvePacksOnce)
{
    // i * 257 spreads 0 to 255 over the full 16-bit range, as 255 * 257 = 65535.
    std::vector<uint16_t> ramp(256);
    for (int i = 0; i < 256; i++)
        ramp[i] = (uint16_t)(i * 257);
    std::vector<uint8_t> image = makeProfile({{"rTRC", curveTag(ramp)},
                                              {"gTRC", {}, 0},
                                              {"bTRC", {}, 0},
                                              {"desc", textTag("shared")}});
    Handle h(CMM_OpenProfileFromMemory(image.data()));
    ASSERT_TRUE(h);
    // Loading the curves through one tag must not split them.
    ASSERT_EQ(CMM_GetTagType(h.get(), sig("gTRC")), (int32_t)sig("curv"));
    std::vector<uint8_t> bytes = saved(h.get());
    uint32_t curve = 12 + 512;
    // 132 + 48 + 524 + 16 = 720. Three separate curves would add another 2 * 524 bytes.
    EXPECT_EQ(bytes.size(), 132u + 4 * 12 + curve + 16);  // text of 15 bytes, padded
    EXPECT_EQ(CMM_GetProfileSize(h.get()), bytes.size());
    // 136, 148 and 160 are the offset fields of the first three directory entries, 12 bytes apart.
    // Equal values mean that the three tags point to one data block.
    EXPECT_EQ(get32(bytes, 136), get32(bytes, 148));
    EXPECT_EQ(get32(bytes, 136), get32(bytes, 160));
}

TEST(CmmSave, MemorySaveLeavesOutputsAloneOnFailure)
{
    const float white[3] = {0.9642f, 1.0f, 0.8249f};
    Handle lab(makePdfLabHandle(white));
    uint8_t sentinel = 0;
    // The address of a local variable and an odd size serve as marks: a call that stored anything,
    // even null or 0, would change them.
    uint8_t *buffer = &sentinel;
    uint32_t size = 12345;
    EXPECT_EQ(CMM_SaveProfileToMemory(lab.get(), &buffer, &size), -1);
    EXPECT_EQ(buffer, &sentinel);
    EXPECT_EQ(size, 12345u);
    EXPECT_EQ(CMM_SaveProfileToMemory(nullptr, &buffer, &size), -1);
    EXPECT_EQ(buffer, &sentinel);

    // cmm_packProfile clears its outputs on failure.
    EXPECT_EQ(cmm_packProfile(lab.get(), &buffer, &size), -1);
    EXPECT_EQ(buffer, &sentinel);  // refused before anything is stored
    EXPECT_EQ(CMM_GetProfileSize(lab.get()), 0u);
    EXPECT_EQ(CMM_GetProfileSize(nullptr), 0u);

    Handle h(CMM_OpenBuiltInProfile(1105));
    // The buffer pointer is required, while the size pointer may be null, as the save two lines
    // below shows.
    EXPECT_EQ(CMM_SaveProfileToMemory(h.get(), nullptr, &size), -1);
    buffer = nullptr;
    ASSERT_EQ(CMM_SaveProfileToMemory(h.get(), &buffer, nullptr), 0);
    EXPECT_NE(buffer, nullptr);
    CMM_FreeMemory(&buffer);
}

// A profile whose last tag lies beyond its image opens, but cannot be
// packed: every save fails cleanly.
std::vector<uint8_t> brokenProfile()
{
    std::vector<uint8_t> image = smallProfile();
    // The size field of entry 2 is at 132 + 24 + 8 = 164. The directory itself still fits the
    // image, so opening succeeds and the bad extent only matters once the tag data is needed.
    put32(image, 132 + 12 * 2 + 8, 4000);  // cprt size far beyond the end
    return image;
}

TEST(CmmSave, PathSaveWritesWholeFilesOnly)
{
    QuietEngineLog quiet;
    std::string folder = scratchFolder("api-save");
    std::string target = folder + "/target.icc";
    Handle good(CMM_OpenBuiltInProfile(1104));
    std::vector<uint8_t> goodBytes = saved(good.get());

    // Success writes exactly the memory image.
    ASSERT_EQ(CMM_SaveProfileToPath(good.get(), target.c_str()), 0);
    EXPECT_EQ(readFile(target), goodBytes);

    // A failed save leaves the existing file as it was and no other file.
    std::vector<uint8_t> broken = brokenProfile();
    Handle bad(CMM_OpenProfileFromMemorySized(broken.data(), (uint32_t)broken.size()));
    ASSERT_TRUE(bad);
    EXPECT_EQ(CMM_SaveProfileToPath(bad.get(), target.c_str()), -1);
    const float white[3] = {0.9642f, 1.0f, 0.8249f};
    Handle lab(makePdfLabHandle(white));
    EXPECT_EQ(CMM_SaveProfileToPath(lab.get(), target.c_str()), -1);
    EXPECT_EQ(CMM_SaveProfileToPath(nullptr, target.c_str()), -1);
    EXPECT_EQ(readFile(target), goodBytes);
    EXPECT_EQ(CMM_SaveProfileToPath(lab.get(), (folder + "/new.icc").c_str()), -1);

    // A target that cannot be replaced (a folder), a missing folder, no path.
    std::string sub = folder + "/sub";
    // The inner folder makes the target a folder with content. Its survival shows that the save
    // did not clear the way by deleting what stood at the path.
    std::filesystem::create_directories(sub + "/inner");
    EXPECT_EQ(CMM_SaveProfileToPath(good.get(), sub.c_str()), -1);
    EXPECT_TRUE(std::filesystem::is_directory(sub + "/inner"));
    EXPECT_EQ(CMM_SaveProfileToPath(good.get(), (folder + "/missing/x.icc").c_str()), -1);
    EXPECT_EQ(CMM_SaveProfileToPath(good.get(), nullptr), -1);
    EXPECT_EQ(CMM_SaveProfileToPath(good.get(), ""), -1);
    // The list also catches leftovers: neither new.icc nor a temporary file from any of the failed
    // saves may remain.
    EXPECT_EQ(folderEntries(folder), (std::vector<std::string>{"sub", "target.icc"}));
    std::filesystem::remove_all(folder);
}

TEST(CmmSave, SavingOverTheOpenFileKeepsTheHandleWhole)
{
    // The handle still reads from the file it is about to replace. The added tag makes the
    // directory 12 bytes longer and moves the data behind it, so rewriting the open file in place
    // would put other bytes under the offsets of the tags not yet read.
    std::string folder = scratchFolder("api-saveover");
    std::string path = folder + "/p.icc";
    writeFile(path, smallProfile());
    Handle h(CMM_OpenProfile(path.c_str()));
    ASSERT_TRUE(h);
    std::vector<uint8_t> extra = textTag("after the first save");
    ASSERT_EQ(CMM_SetTagRaw(h.get(), sig("targ"), extra.data(), (uint32_t)extra.size()), 0);
    std::vector<uint8_t> expected = saved(h.get());
    ASSERT_EQ(CMM_SaveProfileToPath(h.get(), path.c_str()), 0);
    EXPECT_EQ(readFile(path), expected);
    // Untouched tags are still read from the file the handle opened.
    EXPECT_EQ(rawTag(h.get(), kCprt), textTag("no copyright"));
    // The second save has to collect the untouched tags once more after the path was replaced, and
    // must give the same bytes as the first.
    ASSERT_EQ(CMM_SaveProfileToPath(h.get(), path.c_str()), 0);
    EXPECT_EQ(readFile(path), expected);
    Handle again(CMM_OpenProfile(path.c_str()));
    EXPECT_EQ(rawTag(again.get(), sig("targ")), extra);
    std::filesystem::remove_all(folder);
}

// --------------------------------------------------------------------------
// Releasing

TEST(CmmRelease, CloseAndFreeClearTheCallersVariable)
{
    ICCProfile *none = nullptr;
    // Closing takes the address of the variable so that it can set it to null. A null variable and
    // a null address both count as success here.
    EXPECT_EQ(CMM_CloseProfile(&none), 0);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(CMM_CloseProfile(nullptr), 0);
    ICCProfile *h = CMM_OpenBuiltInProfile(1103);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(CMM_CloseProfile(&h), 0);
    EXPECT_EQ(h, nullptr);

    // Unlike closing, freeing reports -1 for a null address. A variable that holds null is
    // accepted and returns 0.
    EXPECT_EQ(CMM_FreeMemory(nullptr), -1);
    char *text = nullptr;
    EXPECT_EQ(CMM_FreeMemory(&text), 0);
    text = (char *)malloc(10);
    EXPECT_EQ(CMM_FreeMemory(&text), 0);
    EXPECT_EQ(text, nullptr);
    float *values = (float *)malloc(3 * sizeof(float));
    EXPECT_EQ(CMM_FreeMemory(&values), 0);
    EXPECT_EQ(values, nullptr);
}

// Work must go on after CMM_Shutdown: the open handle still answers, and a text conversion gives
// the same result as before. The texts are released with free() and stay valid across the
// shutdown, as the comparison reads the earlier one.
TEST(CmmRelease, ShutdownLeavesHandlesAndTextsWorking)
{
    Handle h(CMM_OpenBuiltInProfile(1105));
    char *before = cmm_toUtf8WithBom("Cp1252", "caf\xE9");
    ASSERT_NE(before, nullptr);
    CMM_Shutdown();
    char *after = cmm_toUtf8WithBom("Cp1252", "caf\xE9");
    ASSERT_NE(after, nullptr);
    EXPECT_STREQ(before, after);
    EXPECT_EQ(CMM_GetProfileSize(h.get()), 560u);
    free(before);
    free(after);
}

// --------------------------------------------------------------------------
// UTF-8 input

TEST(CmmText, Utf8WithBom)
{
    const std::string bom = "\xEF\xBB\xBF";
    struct Case {
        // A null encoding means that the text is already UTF-8: the byte order mark is put in
        // front unless a whole one is there. Two of its three bytes do not count, so "\xEF\xBB" is
        // kept as text behind a new mark.
        const char *encoding;
        // A named encoding is converted first: 0x80 in Cp1252 is the euro sign and becomes E2 82
        // AC. Under the name "UTF8" the table expects text with a mark to come back with a single
        // one, and text without a mark to give null, as an unknown name does.
        const char *text;
        const char *expected;  // NULL: the conversion fails
    } cases[] = {
        {nullptr, "abc", "\xEF\xBB\xBF" "abc"},
        {nullptr, "\xEF\xBB\xBF" "abc", "\xEF\xBB\xBF" "abc"},
        {nullptr, "ab", "\xEF\xBB\xBF" "ab"},
        {nullptr, "", "\xEF\xBB\xBF"},
        {nullptr, "\xEF\xBB", "\xEF\xBB\xBF\xEF\xBB"},
        {nullptr, nullptr, nullptr},
        {"Cp1252", "caf\xE9 \x80", "\xEF\xBB\xBF" "caf\xC3\xA9 \xE2\x82\xAC"},
        {"MacRoman", "\x8E", "\xEF\xBB\xBF\xC3\xA9"},
        {"UTF8", "\xEF\xBB\xBF" "\xC3\xA9", "\xEF\xBB\xBF\xC3\xA9"},
        {"UTF8", "abc", nullptr},
        {"NoSuchEncoding", "abc", nullptr},
        {"Cp1252", nullptr, nullptr},
    };
    for (const Case &c : cases) {
        char *out = cmm_toUtf8WithBom(c.encoding, c.text);
        std::string label = std::string(c.encoding ? c.encoding : "(none)") + " " +
                            (c.text ? c.text : "NULL");
        if (c.expected == nullptr) {
            EXPECT_EQ(out, nullptr) << label;
        } else {
            ASSERT_NE(out, nullptr) << label;
            EXPECT_STREQ(out, c.expected) << label;
            // The result is a separate block even when the input already had its mark, so the
            // caller can free it without touching the input.
            EXPECT_NE(out, c.text);
        }
        free(out);
    }
}

}  // namespace
