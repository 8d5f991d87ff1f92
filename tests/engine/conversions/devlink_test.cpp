// Device links frozen from chains: the links open in Little CMS as device
// links and convert like the chain, their header, texts and profile
// sequence, the grid choices, progress and cancellation, refusals.

#include <gtest/gtest.h>
#include <lcms2.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/conversions/chain.h"
#include "engine/conversions/devlink.h"
#include "engine/conversions/linkeval.h"
#include "engine/icc/icc.h"
#include "engine/icc/iccwrite.h"
#include "engine/icc/icctext.h"
#include "engine/icc/tagtypes.h"
#include "tests/engine/conversions/conv_test_util.h"

namespace {

using convtest::a2b0;
using convtest::ChainPtr;
using convtest::g_progress;
using convtest::kGhostscript;
using convtest::kProgressUser;
using convtest::openFile;
using convtest::Progress;
using convtest::ProfilePtr;
using convtest::recordProgress;
using convtest::sig;

struct LcmsCloser {
    void operator()(void *p) const { cmsCloseProfile(p); }
};
using LcmsProfile = std::unique_ptr<void, LcmsCloser>;

// A temporary file name, removed when the holder goes.
struct TempFile {
    std::string path;
    explicit TempFile(const char *name)
    {
        path = (std::filesystem::temp_directory_path() /
                ("devlink_" + std::to_string(getpid()) + "_" + name))
                   .string();
    }
    ~TempFile() { std::remove(path.c_str()); }
};

// Writes the link and opens the file with Little CMS.
LcmsProfile writeAndOpen(ICCProfile *link, const TempFile &file)
{
    if (ICC_Write(link, file.path.c_str()) != 0)
        return nullptr;
    return LcmsProfile(cmsOpenProfileFromFile(file.path.c_str(), "r"));
}

std::string utf8Body(char *text)
{
    std::string s = text != nullptr ? text : "";
    free(text);
    if (s.rfind("\xEF\xBB\xBF", 0) == 0)
        s.erase(0, 3);
    return s;
}

std::string mlucAscii(void *hProfile, cmsTagSignature sig, const char *lang, const char *country)
{
    const cmsMLU *mlu = (const cmsMLU *)cmsReadTag(hProfile, sig);
    if (mlu == nullptr)
        return "<none>";
    char buffer[256] = {0};
    cmsMLUgetASCII(mlu, lang, country, buffer, sizeof buffer);
    return buffer;
}

// sRGB to Ghostscript's default CMYK at relative colorimetric.
struct DevLinkRgbToCmyk : ::testing::Test {
    ProfilePtr rgb = openFile(std::string(kGhostscript) + "srgb.icc");
    ProfilePtr cmyk = openFile(std::string(kGhostscript) + "default_cmyk.icc");
    ICCProfile *list[2] = {rgb.get(), cmyk.get()};

    void SetUp() override
    {
        ASSERT_TRUE(rgb && cmyk);
    }
    ChainPtr chain(uint32_t options = 0)
    {
        ICCIntentPair pairs[1] = {{1, 1}};
        return ChainPtr(icc_createMultiConversion(list, 2, pairs, &options));
    }
};

// ---------------------------------------------------------------------------

TEST_F(DevLinkRgbToCmyk, LittleCmsReadsTheLinkAndAgreesWithTheChain)
{
    ICCIntentPair pairs[1] = {{1, 1}};
    uint32_t options = 0;
    ProfilePtr link(icc_createLinkFromChain(list, 2, pairs, &options, "sRGB to CMYK"));
    ASSERT_TRUE(link);
    const ICCLut16Type *lut = a2b0(link.get());
    ASSERT_NE(lut, nullptr);
    EXPECT_EQ(lut->inputs, 3);
    EXPECT_EQ(lut->outputs, 4);
    EXPECT_EQ(lut->gridPoints, 16);
    EXPECT_EQ(lut->inputEntries, 256);
    EXPECT_EQ(lut->outputEntries, 256);

    TempFile file("rgb_cmyk.icc");
    LcmsProfile lcmsLink = writeAndOpen(link.get(), file);
    ASSERT_TRUE(lcmsLink);
    EXPECT_EQ(cmsGetDeviceClass(lcmsLink.get()), cmsSigLinkClass);
    EXPECT_EQ(cmsGetColorSpace(lcmsLink.get()), cmsSigRgbData);
    EXPECT_EQ(cmsGetPCS(lcmsLink.get()), cmsSigCmykData);
    cmsHTRANSFORM xf = cmsCreateTransform(lcmsLink.get(), TYPE_RGB_16, nullptr, TYPE_CMYK_16,
                                          INTENT_RELATIVE_COLORIMETRIC,
                                          cmsFLAGS_NOOPTIMIZE | cmsFLAGS_NOCACHE);
    ASSERT_NE(xf, nullptr);

    ChainPtr ref = chain();
    ASSERT_TRUE(ref);
    // Every grid node (node k of 16 is 4369 k; the link's input tables are the
    // identity of the matrix/TRC source). Little CMS reads exactly the table
    // we sampled; the chain applies the output profile's own output tables
    // to the unrounded grid result, the link its 256-entry copy to the stored
    // 16-bit node, which may differ by rounding (at most 2 of 65535).
    int worstNode = 0, worstNodeTable = 0;
    for (int r = 0; r < 16; r++)
        for (int g = 0; g < 16; g++)
            for (int b = 0; b < 16; b++) {
                uint16_t in[3] = {(uint16_t)(4369 * r), (uint16_t)(4369 * g),
                                  (uint16_t)(4369 * b)};
                uint16_t ours[16] = {0}, theirs[4] = {0}, table[4] = {0};
                icc_evalMultiConversion(ref.get(), in, ours, 1, 1, nullptr);
                cmsDoTransform(xf, in, theirs, 1);
                ASSERT_EQ(icc_EvalLinkLut16_3in(lut, in, table, 4, 1, 1), 0);
                for (int c = 0; c < 4; c++) {
                    worstNode = std::max(worstNode, std::abs((int)ours[c] - (int)theirs[c]));
                    worstNodeTable =
                        std::max(worstNodeTable, std::abs((int)table[c] - (int)theirs[c]));
                }
            }
    EXPECT_EQ(worstNodeTable, 0);
    EXPECT_LE(worstNode, 2);
    std::printf("grid nodes: Little CMS vs chain at most %d of 65535\n", worstNode);

    // Between nodes Little CMS and our own link evaluator interpolate the
    // same table; the chain itself differs by the interpolation error.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> value(0, 65535);
    int worstTable = 0;
    double worstChain8 = 0, sumChain8 = 0;
    const int samples = 3000;
    for (int i = 0; i < samples; i++) {
        uint16_t in[3] = {(uint16_t)value(rng), (uint16_t)value(rng), (uint16_t)value(rng)};
        uint16_t ours[4] = {0}, theirs[4] = {0}, exact[16] = {0};
        ASSERT_EQ(icc_EvalLinkLut16_3in(lut, in, ours, 4, 1, 1), 0);
        cmsDoTransform(xf, in, theirs, 1);
        icc_evalMultiConversion(ref.get(), in, exact, 1, 1, nullptr);
        for (int c = 0; c < 4; c++) {
            worstTable = std::max(worstTable, std::abs((int)ours[c] - (int)theirs[c]));
            double d8 = std::abs((double)exact[c] - (double)theirs[c]) / 257.0;
            worstChain8 = std::max(worstChain8, d8);
            sumChain8 += d8;
        }
    }
    EXPECT_LE(worstTable, 2);
    RecordProperty("chain_vs_link_max_8bit", std::to_string(worstChain8));
    RecordProperty("chain_vs_link_mean_8bit", std::to_string(sumChain8 / (4.0 * samples)));
    std::printf("chain vs link between nodes: mean %.3f, max %.3f 8-bit codes\n",
                sumChain8 / (4.0 * samples), worstChain8);
    cmsDeleteTransform(xf);
}

TEST_F(DevLinkRgbToCmyk, HeaderTagsAndDefaultTextsOfVersion2)
{
    ICCIntentPair pairs[1] = {{0, 2}};
    uint32_t options = 0;
    int64_t before = (int64_t)time(nullptr);
    ProfilePtr link(icc_createLinkFromChain(list, 2, pairs, &options, nullptr));
    int64_t after = (int64_t)time(nullptr);
    ASSERT_TRUE(link);

    const ICCHeader *h = link->header;
    EXPECT_EQ(h->cmmId, sig("Lino"));
    EXPECT_EQ(h->version, 0x02000000u);
    EXPECT_EQ(h->deviceClass, sig("link"));
    EXPECT_EQ(h->colorSpace, sig("RGB "));
    EXPECT_EQ(h->pcs, sig("CMYK"));
    EXPECT_EQ(h->magic, sig("acsp"));
    EXPECT_EQ(h->platform, sig("MSFT"));
    EXPECT_EQ(h->flags, 0u);
    EXPECT_EQ(h->manufacturer, sig("KVT "));
    EXPECT_EQ(h->model, sig("KVT "));
    EXPECT_EQ(h->creator, sig("KVT "));
    EXPECT_EQ(h->attributes[0] | h->attributes[1], 0u);
    EXPECT_EQ(h->renderingIntent, 2u); // the last junction's intentOut
    EXPECT_EQ(h->illuminant[0], 63190);
    EXPECT_EQ(h->illuminant[1], 65536);
    EXPECT_EQ(h->illuminant[2], 54060);

    ASSERT_EQ(link->tagList->count, 4u);
    const char *order[4] = {"desc", "cprt", "pseq", "A2B0"};
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(link->tagList->entry[i].sig, sig(order[i])) << order[i];

    // The date: local time of creation, months 1 to 12.
    bool matched = false;
    for (int64_t t = before; t <= after && !matched; t++) {
        const struct tm *lt = localtime((const time_t *)&t);
        matched = h->date[0] == lt->tm_year + 1900 && h->date[1] == lt->tm_mon + 1 &&
                  h->date[2] == lt->tm_mday && h->date[3] == lt->tm_hour &&
                  h->date[4] == lt->tm_min && h->date[5] == lt->tm_sec;
    }
    EXPECT_TRUE(matched);

    // The description names the same moment, without zero padding.
    char expected[96];
    std::snprintf(expected, sizeof expected, "Device Link Profile %d.%d.%d.%d.%d.%d", h->date[0],
                  h->date[1], h->date[2], h->date[3], h->date[4], h->date[5]);
    EXPECT_TRUE(ICC_TagExists(link.get(), sig("desc"), ICC_TYPE_DESC));
    EXPECT_EQ(utf8Body(icc_GetDescText(link.get(), sig("desc"), nullptr)), expected);
    EXPECT_TRUE(ICC_TagExists(link.get(), sig("cprt"), ICC_TYPE_TEXT));
    std::string notice = utf8Body(icc_GetTextTagText(link.get(), sig("cprt"), nullptr));
    EXPECT_NE(notice.find(std::to_string(h->date[0])), std::string::npos) << notice;
    EXPECT_NE(notice.find("KVT"), std::string::npos) << notice;

    // Little CMS reads the same texts.
    TempFile file("v2_texts.icc");
    LcmsProfile lcmsLink = writeAndOpen(link.get(), file);
    ASSERT_TRUE(lcmsLink);
    EXPECT_EQ(mlucAscii(lcmsLink.get(), cmsSigProfileDescriptionTag, "en", "US"), expected);
    EXPECT_EQ(mlucAscii(lcmsLink.get(), cmsSigCopyrightTag, "en", "US"), notice);
    EXPECT_EQ(cmsGetHeaderRenderingIntent(lcmsLink.get()), 2u);
}

TEST_F(DevLinkRgbToCmyk, Version4TextsAreMultiLocalised)
{
    struct Case {
        const char *language;
        const char *lang, *country;
        uint16_t langCode, countryCode;
    } cases[] = {
        {nullptr, "en", "US", 0x656E, 0x5553},
        {"", "en", "US", 0x656E, 0x5553},
        {"de_DE", "de", "DE", 0x6465, 0x4445},
    };
    const char *description = "Verkn\xC3\xBCpfung RGB \xE2\x86\x92 CMYK";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.language ? c.language : "(none)");
        ICCIntentPair pairs[1] = {{1, 1}};
        ProfilePtr link(icc_createLinkFromChainWithOptions(list, 2, pairs, 0, nullptr, 0,
                                                           0x04200000, description, c.language));
        ASSERT_TRUE(link);
        EXPECT_EQ(link->header->version, 0x04200000u);
        for (const char *tag : {"desc", "cprt"}) {
            int index = ICC_LoadTag(link.get(), sig(tag));
            ASSERT_GE(index, 0) << tag;
            const ICCMlucType *m = (const ICCMlucType *)link->tagData[index];
            ASSERT_EQ(m->sig, ICC_TYPE_MLUC) << tag;
            ASSERT_EQ(m->recordCount, 1u);
            ICCMlucRecord rec;
            memcpy(&rec, m->data, sizeof rec);
            EXPECT_EQ(rec.language, c.langCode) << tag;
            EXPECT_EQ(rec.country, c.countryCode) << tag;
        }

        TempFile file("v4_texts.icc");
        LcmsProfile lcmsLink = writeAndOpen(link.get(), file);
        ASSERT_TRUE(lcmsLink);
        EXPECT_GE(cmsGetEncodedICCversion(lcmsLink.get()), 0x04000000u);
        const cmsMLU *desc = (const cmsMLU *)cmsReadTag(lcmsLink.get(), cmsSigProfileDescriptionTag);
        ASSERT_NE(desc, nullptr);
        char lang[3] = {0}, country[3] = {0};
        ASSERT_TRUE(cmsMLUgetTranslation(desc, c.lang, c.country, lang, country));
        EXPECT_STREQ(lang, c.lang);
        EXPECT_STREQ(country, c.country);
        wchar_t wide[64] = {0};
        cmsMLUgetWide(desc, c.lang, c.country, wide, sizeof wide);
        EXPECT_EQ(std::wstring(wide), L"Verkn\u00FCpfung RGB \u2192 CMYK");
        std::string notice = mlucAscii(lcmsLink.get(), cmsSigCopyrightTag, c.lang, c.country);
        EXPECT_NE(notice.find(std::to_string(link->header->date[0])), std::string::npos);
        EXPECT_NE(notice.find("KVT"), std::string::npos) << notice;

        // The profile sequence of a version 4 link holds 'mluc' records.
        const cmsSEQ *seq = (const cmsSEQ *)cmsReadTag(lcmsLink.get(), cmsSigProfileSequenceDescTag);
        ASSERT_NE(seq, nullptr);
        EXPECT_EQ(seq->n, 2u);
    }
}

// ---------------------------------------------------------------------------
// Profile sequences, read back by Little CMS.

struct DevLinkSequence : ::testing::Test {
    std::vector<uint8_t> lcmsImage(cmsHPROFILE p)
    {
        cmsUInt32Number n = 0;
        cmsSaveProfileToMem(p, nullptr, &n);
        std::vector<uint8_t> bytes(n);
        cmsSaveProfileToMem(p, bytes.data(), &n);
        return bytes;
    }

    // An sRGB profile of the given version with device texts and technology.
    std::vector<uint8_t> describedProfile(double version, const char *maker, const char *model,
                                          cmsTechnologySignature tech, uint32_t mfg,
                                          uint32_t mdl)
    {
        cmsHPROFILE p = cmsCreate_sRGBProfile();
        cmsSetProfileVersion(p, version);
        cmsSetHeaderManufacturer(p, mfg);
        cmsSetHeaderModel(p, mdl);
        cmsSetHeaderAttributes(p, ((cmsUInt64Number)0x12345678 << 32) | 0x2);
        cmsMLU *mlu = cmsMLUalloc(nullptr, 1);
        if (maker) {
            cmsMLUsetASCII(mlu, "en", "US", maker);
            cmsWriteTag(p, cmsSigDeviceMfgDescTag, mlu);
        }
        cmsMLUfree(mlu);
        mlu = cmsMLUalloc(nullptr, 1);
        if (model) {
            cmsMLUsetASCII(mlu, "en", "US", model);
            cmsWriteTag(p, cmsSigDeviceModelDescTag, mlu);
        }
        cmsMLUfree(mlu);
        if (tech)
            cmsWriteTag(p, cmsSigTechnologyTag, &tech);
        std::vector<uint8_t> bytes = lcmsImage(p);
        cmsCloseProfile(p);
        return bytes;
    }

    // Puts the record into a carrier profile and lets Little CMS read it.
    cmsSEQ *readBack(ICCProfileSeqDescType *record, uint32_t size)
    {
        cmsHPROFILE p = cmsCreateLab4Profile(nullptr);
        std::vector<uint8_t> carrier = lcmsImage(p);
        cmsCloseProfile(p);
        ProfilePtr ours(ICC_OpenBufferSized(carrier.data(), (uint32_t)carrier.size()));
        if (!ours || ICC_UpdateTag(ours.get(), sig("pseq"), record, size) != 0)
            return nullptr;
        std::vector<uint8_t> packed(icc_GetPackedSize(ours.get()));
        if (icc_PackProfile(ours.get(), packed.data(), (uint32_t)packed.size()) != 0)
            return nullptr;
        cmsHPROFILE back = cmsOpenProfileFromMem(packed.data(), (cmsUInt32Number)packed.size());
        if (back == nullptr)
            return nullptr;
        const cmsSEQ *seq = (const cmsSEQ *)cmsReadTag(back, cmsSigProfileSequenceDescTag);
        cmsSEQ *copy = seq != nullptr ? cmsDupProfileSequenceDescription(seq) : nullptr;
        cmsCloseProfile(back);
        return copy;
    }

    static std::string text(const cmsMLU *mlu)
    {
        if (mlu == nullptr)
            return "<null>";
        char buffer[128] = {0};
        cmsMLUgetASCII(mlu, "en", "US", buffer, sizeof buffer);
        return buffer;
    }
};

TEST_F(DevLinkSequence, RecordsOfBothVersionsReadBackInLittleCms)
{
    // A version 2 profile with 'desc' device texts, a version 4 one with
    // 'mluc' texts and a technology, and one without any of them.
    std::vector<uint8_t> v2 =
        describedProfile(2.1, "Maker Two", "Model Two", (cmsTechnologySignature)0,
                         sig("MK02"), sig("MD02"));
    std::vector<uint8_t> v4 = describedProfile(4.3, "Maker Four", "Model Four",
                                               cmsSigInkJetPrinter, sig("MK04"), sig("MD04"));
    ProfilePtr a(ICC_OpenBufferSized(v2.data(), (uint32_t)v2.size()));
    ProfilePtr b(ICC_OpenBufferSized(v4.data(), (uint32_t)v4.size()));
    ProfilePtr c = openFile(std::string(kGhostscript) + "default_cmyk.icc");
    ASSERT_TRUE(a && b && c);
    ASSERT_TRUE(ICC_TagExists(a.get(), sig("dmnd"), ICC_TYPE_DESC));
    ASSERT_TRUE(ICC_TagExists(b.get(), sig("dmnd"), ICC_TYPE_MLUC));
    // The profile without texts sits in the middle: the records after its
    // empty ones must still be found where they start.
    ICCProfile *list[3] = {a.get(), c.get(), b.get()};

    for (uint32_t version : {0x02100000u, 0x04200000u}) {
        SCOPED_TRACE(version);
        ICCProfileSeqDescType *record = nullptr;
        uint32_t size = 0;
        ASSERT_EQ(icc_createProfileSequence(&size, list, 3, version, &record), 0);
        EXPECT_EQ(record->sig, ICC_TYPE_PSEQ);
        EXPECT_EQ(record->count, 3u);
        EXPECT_EQ(size % 4, 0u);
        cmsSEQ *seq = readBack(record, size);
        free(record);
        ASSERT_NE(seq, nullptr);
        ASSERT_EQ(seq->n, 3u);
        EXPECT_EQ(seq->seq[0].deviceMfg, sig("MK02"));
        EXPECT_EQ(seq->seq[0].deviceModel, sig("MD02"));
        EXPECT_EQ(seq->seq[0].attributes, ((cmsUInt64Number)0x12345678 << 32) | 0x2);
        EXPECT_EQ((uint32_t)seq->seq[0].technology, 0u);
        EXPECT_EQ(text(seq->seq[0].Manufacturer), "Maker Two");
        EXPECT_EQ(text(seq->seq[0].Model), "Model Two");
        EXPECT_EQ(seq->seq[2].deviceMfg, sig("MK04"));
        EXPECT_EQ((uint32_t)seq->seq[2].technology, (uint32_t)cmsSigInkJetPrinter);
        EXPECT_EQ(text(seq->seq[2].Manufacturer), "Maker Four");
        EXPECT_EQ(text(seq->seq[2].Model), "Model Four");
        if (version >= 0x04000000u) {
            // A 'desc' text turned into an 'mluc' record has the language "en".
            char lang[3] = {0}, country[3] = {0};
            ASSERT_TRUE(cmsMLUgetTranslation(seq->seq[0].Manufacturer, "en", "US", lang, country));
            EXPECT_STREQ(lang, "en");
            EXPECT_STREQ(country, "");
        }
        // Empty records: Little CMS gives an empty or no text.
        EXPECT_TRUE(seq->seq[1].Manufacturer == nullptr || text(seq->seq[1].Manufacturer) == "");
        EXPECT_TRUE(seq->seq[1].Model == nullptr || text(seq->seq[1].Model) == "");
        EXPECT_EQ((uint32_t)seq->seq[1].deviceMfg, 0u);
        cmsFreeProfileSequenceDescription(seq);
    }
}

TEST_F(DevLinkSequence, PaddedDescriptionTagsDoNotShiftTheNextRecords)
{
    // This sRGB profile's 'dmdd' tag is 104 bytes long, its record 95.
    std::vector<uint8_t> v2 =
        describedProfile(2.1, "Maker Two", "Model Two", (cmsTechnologySignature)0,
                         sig("MK02"), sig("MD02"));
    ProfilePtr padded = openFile("/usr/share/color/icc/sRGB.icc");
    ProfilePtr a(ICC_OpenBufferSized(v2.data(), (uint32_t)v2.size()));
    ASSERT_TRUE(padded && a);
    ASSERT_EQ(icc_GetTagSize(padded.get(), sig("dmdd")), 104u);
    ICCProfile *list[2] = {padded.get(), a.get()};
    ICCProfileSeqDescType *record = nullptr;
    uint32_t size = 0;
    ASSERT_EQ(icc_createProfileSequence(&size, list, 2, 0x02100000, &record), 0);
    cmsSEQ *seq = readBack(record, size);
    free(record);
    ASSERT_NE(seq, nullptr);
    ASSERT_EQ(seq->n, 2u);
    EXPECT_EQ(text(seq->seq[0].Model), "sRGB");
    EXPECT_EQ(seq->seq[1].deviceMfg, sig("MK02"));
    EXPECT_EQ(text(seq->seq[1].Manufacturer), "Maker Two");
    EXPECT_EQ(text(seq->seq[1].Model), "Model Two");
    cmsFreeProfileSequenceDescription(seq);
}

TEST_F(DevLinkSequence, EmptyRecordSizesAndTagSize)
{
    // A profile without device texts gives 20 + 96 + 96 bytes below version
    // 4 and 20 + 16 + 16 from version 4 on; the tag is (n + 19) & ~3.
    ProfilePtr c = openFile(std::string(kGhostscript) + "default_cmyk.icc");
    ASSERT_TRUE(c);
    ICCProfile *list[1] = {c.get()};
    struct {
        uint32_t version, perProfile;
    } cases[] = {{0x02000000u, 212}, {0x04000000u, 52}};
    for (auto &k : cases) {
        ICCProfileSeqDescType *record = nullptr;
        uint32_t size = 0;
        ASSERT_EQ(icc_createProfileSequence(&size, list, 1, k.version, &record), 0);
        EXPECT_EQ(size, (k.perProfile + 19) & ~3u);
        free(record);
    }
}

TEST_F(DevLinkSequence, RefusedArguments)
{
    ProfilePtr c = openFile(std::string(kGhostscript) + "default_cmyk.icc");
    ICCProfile *list[2] = {c.get(), nullptr};
    ICCProfileSeqDescType *record = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(icc_createProfileSequence(&size, list, 2, 0x02100000, &record), -1);
    EXPECT_EQ(icc_createProfileSequence(&size, list, 0, 0x02100000, &record), -1);
    EXPECT_EQ(icc_createProfileSequence(nullptr, list, 1, 0x02100000, &record), -1);
    EXPECT_EQ(icc_createProfileSequence(&size, nullptr, 1, 0x02100000, &record), -1);
    EXPECT_EQ(icc_createProfileSequence(&size, list, 1, 0x02100000, nullptr), -1);
    EXPECT_EQ(record, nullptr);
}

// ---------------------------------------------------------------------------
// Progress and cancellation

TEST_F(DevLinkRgbToCmyk, ProgressIsReportedPerStepOfTheFirstInput)
{
    Progress progress;
    g_progress = &progress;
    ICCLinkStatus status = {recordProgress, 1, 50, 7, 0, kProgressUser};
    ICCIntentPair pairs[1] = {{1, 1}};
    ProfilePtr link(icc_createLinkFromChainWithStatusEx(list, 2, pairs, 0, nullptr, 0, 0x02100000,
                                                        "p", nullptr, 9, &status));
    ASSERT_TRUE(link);
    EXPECT_EQ(status.cancelled, 0);
    EXPECT_EQ(status.base, 0);
    EXPECT_EQ(status.divisor, 1);
    EXPECT_EQ(a2b0(link.get())->gridPoints, 9);
    std::vector<int> expected;
    for (int step = 0; step < 9; step++)
        expected.push_back(100 * step / 9);
    EXPECT_EQ(progress.percents, expected);
    g_progress = nullptr;
}

TEST_F(DevLinkRgbToCmyk, ACancelledLinkIsNotReturned)
{
    for (int stopAt : {0, 5}) {
        SCOPED_TRACE(stopAt);
        Progress progress;
        progress.stopAt = stopAt;
        g_progress = &progress;
        ICCLinkStatus status = {recordProgress, 0, 0, 1, 0, kProgressUser};
        ICCIntentPair pairs[1] = {{1, 1}};
        ICCProfile *link = icc_createLinkFromChainWithStatus(list, 2, pairs, 0, nullptr, 0,
                                                             0x02100000, "c", nullptr, &status);
        EXPECT_EQ(link, nullptr);
        ICC_Close(&link);
        EXPECT_EQ(status.cancelled, 1);
        // Building stops at the answer.
        EXPECT_EQ((int)progress.percents.size(), stopAt + 1);
        g_progress = nullptr;
    }
    // The table sampler alone refuses to hand out a cancelled table.
    ChainPtr c = chain();
    ASSERT_TRUE(c);
    Progress progress;
    progress.stopAt = 3;
    g_progress = &progress;
    ICCLinkStatus status = {recordProgress, 0, 0, 1, 0, kProgressUser};
    ICCLut16Type *lut = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(icc_createLut16FromMultiConversion(&size, &lut, c.get(), 0, &status), -1);
    EXPECT_EQ(lut, nullptr);
    EXPECT_EQ(status.cancelled, 1);
    g_progress = nullptr;
}

// ---------------------------------------------------------------------------
// Grids

TEST_F(DevLinkRgbToCmyk, SmallGridsKeepTheLastNodeOnTheScale)
{
    // (65535 k + 5) / (g - 1) would pass 65535 at the last node of these.
    ChainPtr c = chain();
    ASSERT_TRUE(c);
    for (int g : {2, 3, 6, 7}) {
        SCOPED_TRACE(g);
        ICCLut16Type *lut = nullptr;
        uint32_t size = 0;
        ASSERT_EQ(icc_createLut16FromMultiConversion(&size, &lut, c.get(), g, nullptr), 0);
        ASSERT_EQ(lut->gridPoints, g);
        uint64_t nodes = (uint64_t)g * g * g;
        EXPECT_EQ(size, (52 + 512 * 3 + 2 * 4 * (nodes + 256) + 3) & ~3ull);
        const uint16_t *clut = lut->tables + 256 * 3;
        for (int k = 0; k < g; k++) {
            uint16_t v = (uint16_t)std::min<long>(65535, (65535L * k + 5) / (g - 1));
            uint16_t in[3] = {v, v, v};
            uint16_t expect[16] = {0};
            icc_evalMultiConversion(c.get(), in, expect, 0, 0, nullptr);
            const uint16_t *node = clut + 4 * ((uint64_t)k * g * g + (uint64_t)k * g + k);
            for (int ch = 0; ch < 4; ch++)
                EXPECT_EQ(node[ch], expect[ch]) << "k " << k << " channel " << ch;
        }
        free(lut);
    }
}

TEST(DevLinkGrid, OneDeviceLinkGetsTheLargestGrid)
{
    ProfilePtr source = openFile(std::string(QUILLAR_TEST_DATA) + "/links/cmyk_cmyk_lut16.icc");
    ASSERT_TRUE(source);
    ICCProfile *list[1] = {source.get()};
    ProfilePtr link(icc_createLinkFromChain(list, 1, nullptr, nullptr, "one link"));
    ASSERT_TRUE(link);
    const ICCLut16Type *lut = a2b0(link.get());
    ASSERT_NE(lut, nullptr);
    EXPECT_EQ(lut->gridPoints, 24);
    EXPECT_EQ(link->header->colorSpace, sig("CMYK"));
    EXPECT_EQ(link->header->pcs, sig("CMYK"));
    EXPECT_EQ(link->header->renderingIntent, source->header->renderingIntent);

    // Nodes are the source link's table without its input and output tables.
    int index = ICC_LoadTag(source.get(), sig("A2B0"));
    ASSERT_GE(index, 0);
    const ICCLut16Type *src = (const ICCLut16Type *)source->tagData[index];
    const uint16_t *clut = lut->tables + 256 * 4;
    for (int k : {0, 5, 17, 23}) {
        uint16_t v = (uint16_t)((65535L * k + 5) / 23);
        uint16_t w = (uint16_t)((65535L * (23 - k) + 5) / 23);
        uint16_t in[4] = {v, w, v, 0};
        int ik[4] = {k, 23 - k, k, 0};
        uint16_t expect[4] = {0};
        ASSERT_EQ(icc_EvalLinkLut16_4in(src, in, expect, 4, 0, 0), 0);
        uint64_t at = (((uint64_t)ik[0] * 24 + ik[1]) * 24 + ik[2]) * 24 + ik[3];
        for (int ch = 0; ch < 4; ch++)
            EXPECT_EQ(clut[4 * at + ch], expect[ch]) << k;
    }

    TempFile file("one_link.icc");
    LcmsProfile lcmsLink = writeAndOpen(link.get(), file);
    ASSERT_TRUE(lcmsLink);
    EXPECT_EQ(cmsGetDeviceClass(lcmsLink.get()), cmsSigLinkClass);
}

TEST(DevLinkGrid, GrayChainSamplesOneInputUpToFullScale)
{
    ProfilePtr a = openFile(std::string(kGhostscript) + "sgray.icc");
    ProfilePtr b = openFile(std::string(kGhostscript) + "default_gray.icc");
    ASSERT_TRUE(a && b);
    ICCProfile *list[2] = {a.get(), b.get()};
    ICCIntentPair pairs[1] = {{1, 1}};
    uint32_t options = 0;
    ProfilePtr link(icc_createLinkFromChain(list, 2, pairs, &options, "gray"));
    ASSERT_TRUE(link);
    const ICCLut16Type *lut = a2b0(link.get());
    ASSERT_NE(lut, nullptr);
    // A lut16 holds at most 255 grid points; the nodes still reach 65535.
    ASSERT_EQ(lut->gridPoints, 255);
    EXPECT_EQ(lut->inputs, 1);
    EXPECT_EQ(lut->outputs, 1);

    ICCIntentPair pairs2[1] = {{1, 1}};
    ChainPtr c(icc_createMultiConversion(list, 2, pairs2, &options));
    ASSERT_TRUE(c);
    const uint16_t *clut = lut->tables + 256;
    for (int k = 0; k < 255; k++) {
        uint16_t in[1] = {(uint16_t)std::lround(65535.0 * k / 254)};
        uint16_t expect[16] = {0};
        icc_evalMultiConversion(c.get(), in, expect, 0, 0, nullptr);
        ASSERT_EQ(clut[k], expect[0]) << k;
    }
    EXPECT_EQ(std::lround(65535.0 * 254 / 254), 65535);

    TempFile file("gray.icc");
    LcmsProfile lcmsLink = writeAndOpen(link.get(), file);
    ASSERT_TRUE(lcmsLink);
    EXPECT_EQ(cmsGetColorSpace(lcmsLink.get()), cmsSigGrayData);
    cmsHTRANSFORM xf = cmsCreateTransform(lcmsLink.get(), TYPE_GRAY_16, nullptr, TYPE_GRAY_16,
                                          INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
    ASSERT_NE(xf, nullptr);
    for (int v : {0, 1000, 32768, 65535}) {
        uint16_t in = (uint16_t)v, theirs = 0, ours[16] = {0};
        cmsDoTransform(xf, &in, &theirs, 1);
        icc_evalMultiConversion(c.get(), &in, ours, 1, 1, nullptr);
        EXPECT_LE(std::abs((int)theirs - (int)ours[0]), 2 * 257) << v;
    }
    cmsDeleteTransform(xf);
}

// ---------------------------------------------------------------------------
// Refusals

TEST_F(DevLinkRgbToCmyk, JunctionCallbacksAreCalledWhileSampling)
{
    static int calls;
    calls = 0;
    ICCJunctionCallback callbacks[1] = {
        {5, [](uint32_t user, uint16_t *in, uint16_t *out) {
             EXPECT_EQ(user, 5u);
             EXPECT_EQ(in, out);
             calls++;
         }}};
    ICCIntentPair pairs[1] = {{1, 1}};
    ProfilePtr link(icc_createLinkFromChainWithCustom(list, 2, pairs, 0, nullptr, 0, callbacks,
                                                      0x02100000, "cb", nullptr, 5, nullptr));
    ASSERT_TRUE(link);
    EXPECT_EQ(calls, 5 * 5 * 5);
}

TEST_F(DevLinkRgbToCmyk, FailuresGiveNull)
{
    ICCIntentPair pairs[1] = {{1, 1}};
    uint32_t options = 0;
    EXPECT_EQ(icc_createLinkFromChain(nullptr, 2, pairs, &options, "x"), nullptr);
    EXPECT_EQ(icc_createLinkFromChain(list, 2, nullptr, &options, "x"), nullptr);
    // A chain whose spaces do not follow on: a CMYK link's output into RGB.
    ProfilePtr cmykLink = openFile(std::string(QUILLAR_TEST_DATA) + "/links/cmyk_cmyk_lut16.icc");
    ASSERT_TRUE(cmykLink);
    ICCProfile *wrong[2] = {cmykLink.get(), rgb.get()};
    EXPECT_EQ(icc_createLinkFromChain(wrong, 2, pairs, &options, "x"), nullptr);
    // A single ordinary profile makes no chain.
    EXPECT_EQ(icc_createLinkFromChain(list, 1, nullptr, nullptr, "x"), nullptr);

    EXPECT_EQ(icc_createLinkProfile(nullptr, nullptr, 0x02000000, "x"), nullptr);
    ICCLut16Type *lut = nullptr;
    uint32_t size = 0;
    EXPECT_EQ(icc_createLut16FromMultiConversion(&size, &lut, nullptr, 0, nullptr), -1);
    ChainPtr c = chain();
    EXPECT_EQ(icc_createLut16FromMultiConversion(nullptr, &lut, c.get(), 0, nullptr), -1);
    EXPECT_EQ(icc_createLut16FromMultiConversion(&size, nullptr, c.get(), 0, nullptr), -1);
}

} // namespace
