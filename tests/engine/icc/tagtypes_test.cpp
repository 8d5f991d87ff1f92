/*
 * Checks the ICC tag loaders and restorers: a loader turns big-endian tag bytes into an in-memory
 * form with numbers in host order, and a restorer writes the stored bytes back. Input comes from
 * three sources: tags collected from installed profiles plus one profile built with Little CMS,
 * small tags spelled out with Writer, and Twin tags that carry the stored and the expected decoded
 * bytes side by side. Most tests load bytes, inspect the form and its decoded size, then restore
 * and compare. The real tags are collected once into a static list shared by two tests, so those
 * tests must treat it as read-only.
 */
#include "engine/icc/tagtypes.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <dirent.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/icc/iccnumbers.h"
#include "tests/engine/icc/icc_test_util.h"

namespace {

using Bytes = std::vector<uint8_t>;
using icctest::Block;
using icctest::load;
using icctest::restore;

// Takes the characters from the most significant byte down, so 0x74657874 gives "text". The result
// stops at the first zero byte, so a type of 0 prints as nothing in a trace.
std::string sigText(uint32_t s)
{
    char t[5] = {(char)(s >> 24), (char)(s >> 16), (char)(s >> 8), (char)s, 0};
    return t;
}

// Big-endian byte builder for hand-made tags.
struct Writer {
    // The bytes so far. The methods below append at the end and return the Writer, so a tag reads
    // as one chain in file order; put32At alone overwrites.
    Bytes b;
    Writer &sig(const char *s)
    {
        b.insert(b.end(), s, s + 4);
        return *this;
    }
    Writer &u32(uint32_t v)
    {
        uint8_t t[4];
        icc_WriteUInt32Number(t, v);
        b.insert(b.end(), t, t + 4);
        return *this;
    }
    Writer &u16(uint16_t v)
    {
        b.push_back((uint8_t)(v >> 8));
        b.push_back((uint8_t)v);
        return *this;
    }
    Writer &u8(uint8_t v)
    {
        b.push_back(v);
        return *this;
    }
    Writer &zeros(size_t n)
    {
        b.insert(b.end(), n, 0);
        return *this;
    }
    // Pads relative to the start of the whole buffer, not of the last element, so it aligns an
    // element's end properly only because elements start on a multiple of 4. 18 bytes grow to 20;
    // 20 bytes stay as they are.
    Writer &pad4()
    {
        while (b.size() % 4)
            b.push_back(0);
        return *this;
    }
    // Overwrites four bytes that must already exist, without growing the buffer. It fills in
    // offsets that are known only once the elements behind them have been written.
    Writer &put32At(size_t pos, uint32_t v)
    {
        icc_WriteUInt32Number(b.data() + pos, v);
        return *this;
    }
};

// --- Real tags -------------------------------------------------------------

struct RawTag {
    // Profile path, or "lcms-made" for the built profile; used only to label failures.
    std::string where;
    uint32_t tagSig;
    Bytes bytes;
    bool lcmsReads; // Little CMS can read the tag
};

// Walks the directory tree recursively and appends to `out` without clearing it, so several roots
// can share one list. A directory that cannot be opened adds nothing and raises no error; the
// tests catch an empty harvest with their minimum counts. Paths come in readdir order, which is
// not sorted.
void listProfiles(const std::string &dir, std::vector<std::string> *out)
{
    DIR *d = opendir(dir.c_str());
    if (d == nullptr)
        return;
    while (struct dirent *e = readdir(d)) {
        std::string name = e->d_name;
        // Without this skip the recursion would re-enter the same directory and its parent without
        // end.
        if (name == "." || name == "..")
            continue;
        std::string path = dir + "/" + name;
        struct stat st;
        if (stat(path.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            listProfiles(path, out);
        } else if (name.size() > 4) {
            std::string ext = name.substr(name.size() - 4);
            // tolower is undefined for negative values other than EOF, hence the step through
            // unsigned char for bytes above 0x7F.
            for (char &c : ext)
                c = (char)tolower((unsigned char)c);
            if (ext == ".icc" || ext == ".icm")
                out->push_back(path);
        }
    }
    closedir(d);
}

// Raw bytes come from one handle and Little CMS's own reading of each tag
// from another, so that no tag is re-serialised from a cooked copy.
void collectRawTags(cmsHPROFILE h, cmsHPROFILE cooked, const std::string &where,
                    std::vector<RawTag> *out)
{
    cmsInt32Number n = cmsGetTagCount(h);
    for (cmsInt32Number i = 0; i < n; i++) {
        cmsTagSignature sig = cmsGetTagSignature(h, (cmsUInt32Number)i);
        // A null buffer asks for the size alone. 0 means there is nothing to read, and the tag is
        // passed over.
        cmsUInt32Number size = cmsReadRawTag(h, sig, nullptr, 0);
        if (size == 0)
            continue;
        RawTag t{where, (uint32_t)sig, Bytes(size), false};
        if (cmsReadRawTag(h, sig, t.bytes.data(), size) != size)
            continue;
        // The returned data belongs to the `cooked` profile, so just the fact that it could be
        // read is kept. That outlives the handle, as do the copied bytes.
        t.lcmsReads = cmsReadTag(cooked, sig) != nullptr;
        out->push_back(std::move(t));
    }
}

// The caller owns the returned curve and must release it with cmsFreeToneCurve.
cmsToneCurve *tabulated(std::initializer_list<uint16_t> v)
{
    std::vector<uint16_t> t(v);
    return cmsBuildTabulatedToneCurve16(nullptr, (cmsUInt32Number)t.size(), t.data());
}

// A version 4 profile written by Little CMS with the lut, sequence and
// colorant types that the installed profiles lack: 'mAB ' and 'mBA ' with
// all five elements (mixed 'curv'/'para' runs, odd 'curv' lengths, 8- and
// 16-bit grids), 'pseq', 'clrt', 'clro' and a two-language 'mluc'.
Bytes lcmsMadeProfile()
{
    // The profile lives in memory only: tags are attached to this placeholder and serialised at
    // the end by cmsSaveProfileToMem.
    cmsHPROFILE h = cmsCreateProfilePlaceholder(nullptr);
    // A version of 4 or above makes Little CMS choose 'mAB ' and 'mBA ' for the pipelines below;
    // with version 2 it would write 'mft1' or 'mft2' instead.
    cmsSetProfileVersion(h, 4.3);
    cmsSetDeviceClass(h, cmsSigOutputClass);
    cmsSetColorSpace(h, cmsSigCmyData);
    cmsSetPCS(h, cmsSigLabData);

    const double gamma[] = {2.2};
    // Gamma, a, b, c and d of Little CMS's parametric type 4, which is stored as 'para' function
    // type 3: a power segment above d and a straight line below it.
    const double srgb[] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    // The three sets mix parametric and tabulated curves. Odd table lengths matter because they
    // leave the element off a 4-byte boundary: 3 entries take 12 + 6 = 18 bytes and need 2 bytes
    // of padding before the next curve.
    cmsToneCurve *a[3] = {cmsBuildParametricToneCurve(nullptr, 1, gamma), tabulated({0, 0x8000, 0xFFFF}),
                          cmsBuildParametricToneCurve(nullptr, 4, srgb)};
    cmsToneCurve *m[3] = {tabulated({0, 0xFFFF}), cmsBuildParametricToneCurve(nullptr, 1, gamma),
                          tabulated({0, 100, 20000, 0xFFFF, 0xFFFF})};
    cmsToneCurve *b[3] = {cmsBuildGamma(nullptr, 1.0), tabulated({0, 1, 2, 3, 4, 5, 6}),
                          cmsBuildGamma(nullptr, 1.8)};
    const double mat[9] = {0.5, 0.25, 0.25, -0.125, 1.0, 0.125, 0, 0, 1};
    const double off[3] = {0.01, -0.02, 0.03};
    // A different grid size per input shows up any mix-up of the axes. The table has 3 * 2 * 5 =
    // 30 nodes with 3 outputs each, so 90 values.
    const cmsUInt32Number grid[3] = {3, 2, 5};
    std::vector<uint16_t> clut(3 * 2 * 5 * 3);
    // The values wrap at 16 bits, first at k = 32, where 67559 becomes 2023. Neighbouring entries
    // still differ, so a shifted or swapped table would not compare equal.
    for (size_t k = 0; k < clut.size(); k++)
        clut[k] = (uint16_t)(k * 2111 + 7);

    // Little CMS recognises the stages by their order when it writes the tag: A curves, CLUT, M
    // curves, matrix, B curves. Another order would not match the 'mAB ' layout and the write
    // would fail.
    cmsPipeline *atob = cmsPipelineAlloc(nullptr, 3, 3);
    cmsPipelineInsertStage(atob, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, a));
    cmsPipelineInsertStage(atob, cmsAT_END, cmsStageAllocCLut16bitGranular(nullptr, grid, 3, 3, clut.data()));
    cmsPipelineInsertStage(atob, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, m));
    cmsPipelineInsertStage(atob, cmsAT_END, cmsStageAllocMatrix(nullptr, 3, 3, mat, off));
    cmsPipelineInsertStage(atob, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, b));
    EXPECT_TRUE(cmsWriteTag(h, cmsSigAToB0Tag, atob));

    // The opposite direction takes the same stages in reverse: B curves, matrix, M curves, CLUT, A
    // curves. Sharing a, m and b between pipelines works because each stage holds its own
    // duplicates of the curves.
    cmsPipeline *btoa = cmsPipelineAlloc(nullptr, 3, 3);
    cmsPipelineInsertStage(btoa, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, b));
    cmsPipelineInsertStage(btoa, cmsAT_END, cmsStageAllocMatrix(nullptr, 3, 3, mat, off));
    cmsPipelineInsertStage(btoa, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, m));
    cmsPipelineInsertStage(btoa, cmsAT_END, cmsStageAllocCLut16bitGranular(nullptr, grid, 3, 3, clut.data()));
    cmsPipelineInsertStage(btoa, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, a));
    // Makes Little CMS write the CLUT with one byte per value, while the first pipeline keeps two,
    // so both precisions reach the loaders.
    cmsPipelineSetSaveAs8bitsFlag(btoa, TRUE);
    EXPECT_TRUE(cmsWriteTag(h, cmsSigBToA0Tag, btoa));

    // Only B curves.
    cmsPipeline *bOnly = cmsPipelineAlloc(nullptr, 3, 3);
    cmsPipelineInsertStage(bOnly, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, m));
    EXPECT_TRUE(cmsWriteTag(h, cmsSigAToB1Tag, bOnly));

    cmsMLU *mlu = cmsMLUalloc(nullptr, 2);
    cmsMLUsetASCII(mlu, "en", "US", "Made for the tag tests");
    cmsMLUsetASCII(mlu, "de", "DE", "Testprofil");
    EXPECT_TRUE(cmsWriteTag(h, cmsSigProfileDescriptionTag, mlu));

    // Each text field gets its own duplicate of `mlu`, since freeing the sequence frees the texts
    // in it; `mlu` itself is released separately below.
    cmsSEQ *seq = cmsAllocProfileSequenceDescription(nullptr, 2);
    for (int k = 0; k < 2; k++) {
        seq->seq[k].deviceMfg = 0x41424344;
        seq->seq[k].deviceModel = 0x45464748 + k;
        seq->seq[k].attributes = 0x0102030405060708ull;
        seq->seq[k].technology = cmsSigInkJetPrinter;
        seq->seq[k].Manufacturer = cmsMLUdup(mlu);
        seq->seq[k].Model = cmsMLUdup(mlu);
        seq->seq[k].Description = cmsMLUdup(mlu);
    }
    EXPECT_TRUE(cmsWriteTag(h, cmsSigProfileSequenceDescTag, seq));

    cmsNAMEDCOLORLIST *colorants = cmsAllocNamedColorList(nullptr, 3, 3, "", "");
    const char *names[3] = {"Cyan", "Magenta", "Yellow"};
    for (int k = 0; k < 3; k++) {
        // The first PCS value differs per colorant (0x0001, 0x1001, 0x2001), so entries read from
        // the wrong position are noticed. The device values stay 0, because 'clrt' stores only
        // names and PCS values.
        cmsUInt16Number pcs[3] = {(cmsUInt16Number)(0x1000 * k + 1), 0x8081, 0x7F7F};
        cmsUInt16Number dev[cmsMAXCHANNELS] = {};
        cmsAppendNamedColor(colorants, names[k], pcs, dev);
    }
    EXPECT_TRUE(cmsWriteTag(h, cmsSigColorantTableTag, colorants));

    cmsUInt8Number order[cmsMAXCHANNELS];
    // Little CMS counts the entries that are not 0xFF to find the length of the order. Filling the
    // array first makes that count 3.
    memset(order, 0xFF, sizeof order);
    order[0] = 2;
    order[1] = 0;
    order[2] = 1;
    EXPECT_TRUE(cmsWriteTag(h, cmsSigColorantOrderTag, order));

    // The first call, with a null buffer, only reports the size; the second fills a buffer of
    // exactly that size.
    cmsUInt32Number needed = 0;
    EXPECT_TRUE(cmsSaveProfileToMem(h, nullptr, &needed));
    Bytes out(needed);
    EXPECT_TRUE(cmsSaveProfileToMem(h, out.data(), &needed));

    // Released after saving. The pipelines hold duplicates of the curves, so the curves are freed
    // here one by one in addition to the pipelines.
    cmsFreeNamedColorList(colorants);
    cmsFreeProfileSequenceDescription(seq);
    cmsMLUfree(mlu);
    cmsPipelineFree(atob);
    cmsPipelineFree(btoa);
    cmsPipelineFree(bOnly);
    for (int k = 0; k < 3; k++) {
        cmsFreeToneCurve(a[k]);
        cmsFreeToneCurve(m[k]);
        cmsFreeToneCurve(b[k]);
    }
    cmsCloseProfile(h);
    return out;
}

// Builds the profile on the first call and returns the same bytes afterwards. The EXPECT checks
// inside the builder therefore report in whichever test asks first.
const Bytes &lcmsProfileBytes()
{
    static const Bytes bytes = lcmsMadeProfile();
    return bytes;
}

// Collects the tags on first use and keeps them for the rest of the run. Files that Little CMS
// cannot open are skipped, and the made profile is added last so that the rarer lut, sequence and
// colorant types are present.
const std::vector<RawTag> &realTags()
{
    static const std::vector<RawTag> tags = [] {
        std::vector<RawTag> out;
        std::vector<std::string> files;
        listProfiles("/usr/share/color/icc", &files);
        listProfiles("/usr/share/color/argyll/ref", &files);
        for (const std::string &f : files) {
            cmsHPROFILE h = cmsOpenProfileFromFile(f.c_str(), "r");
            cmsHPROFILE cooked = cmsOpenProfileFromFile(f.c_str(), "r");
            if (h != nullptr && cooked != nullptr)
                collectRawTags(h, cooked, f, &out);
            if (h != nullptr)
                cmsCloseProfile(h);
            if (cooked != nullptr)
                cmsCloseProfile(cooked);
        }
        // The same two-handle scheme as for files, here over one memory block. The block is
        // static, so it stays valid while both handles read from it.
        const Bytes &made = lcmsProfileBytes();
        cmsHPROFILE h = cmsOpenProfileFromMem(made.data(), (cmsUInt32Number)made.size());
        cmsHPROFILE cooked = cmsOpenProfileFromMem(made.data(), (cmsUInt32Number)made.size());
        if (h != nullptr && cooked != nullptr)
            collectRawTags(h, cooked, "lcms-made", &out);
        if (h != nullptr)
            cmsCloseProfile(h);
        if (cooked != nullptr)
            cmsCloseProfile(cooked);
        return out;
    }();
    return tags;
}

// Loads each collected tag and restores it to its original size. A type without a loader must give
// null; a loadable type may be refused only if Little CMS could not read the tag either.
TEST(TagTypes, RealTagsDecodeAndRestoreByteForByte)
{
    const std::vector<RawTag> &tags = realTags();
    ASSERT_GT(tags.size(), 100u) << "profiles under /usr/share/color/icc are missing";
    std::map<uint32_t, int> decoded;
    int refused = 0;
    for (const RawTag &t : tags) {
        uint32_t size = (uint32_t)t.bytes.size();
        // A tag shorter than 4 bytes has no type word. It gets type 0 here instead of a read past
        // its end.
        uint32_t type = size >= 4 ? icc_ReadSignature(t.bytes.data()) : 0;
        SCOPED_TRACE(t.where + " " + sigText(t.tagSig) + " of type " + sigText(type));
        if (!icc_IsLoadableType(type)) {
            EXPECT_EQ(load(t.bytes).get(), nullptr);
            continue;
        }
        uint32_t decodedSize = 0;
        Block form = load(t.bytes, &decodedSize);
        if (form == nullptr) {
            // Refused bytes must be bytes that Little CMS refuses too (the
            // colord x11-colors and Crayons B2A0 tags run their M curves into
            // the matrix).
            refused++;
            EXPECT_FALSE(t.lcmsReads) << "refused a tag that Little CMS reads";
            continue;
        }
        EXPECT_EQ(icc_ReadUInt32NumberNative((const uint8_t *)form.get()), type);
        // The size worked out from the form and the stored size has to agree with the size the
        // loader reported, since callers may use either.
        EXPECT_EQ(icc_GetDecodedSize(form.get(), size), decodedSize);
        Bytes back = restore(form.get(), size);
        if (type == ICC_TYPE_LUT8 || type == ICC_TYPE_LUT16) {
            EXPECT_EQ(icc_GetSize_LutType(form.get()), decodedSize);
            // Bytes after the tables are not part of the layout: they are
            // written as zeros (ghostscript's ps_cmyk.icc has 10 bytes of 0xCD
            // there).
            ASSERT_LE(decodedSize, size);
            // For these two types `decodedSize` ends at the last table, so the comparison is split
            // there: equal bytes before it, zeros after it. The size check above keeps the
            // iterator inside the vector.
            EXPECT_TRUE(std::equal(back.begin(), back.begin() + decodedSize, t.bytes.begin()));
            EXPECT_EQ(back.end(), std::find_if(back.begin() + decodedSize, back.end(),
                                               [](uint8_t v) { return v != 0; }));
        } else {
            EXPECT_EQ(back, t.bytes);
        }
        if (type == ICC_TYPE_MAB || type == ICC_TYPE_MBA) {
            // The lut size covers the last element rounded up to 4, while the stored tag may omit
            // that final padding. For 94 stored bytes the size may be at most 96 and must be above
            // 90, so an element missed at the end would show.
            uint32_t lutSize = icc_GetSize_LutType(form.get());
            EXPECT_LE(lutSize, (size + 3) & ~3u);
            EXPECT_GT(lutSize + 4, size);
        }
        // Counted per type for the coverage check below. A type that never decoded is created
        // there by operator[] with a count of 0 and fails.
        decoded[type]++;
    }
    // Every loadable type but the hand-made 'chad' is met in real bytes.
    for (uint32_t type : {ICC_TYPE_TEXT, ICC_TYPE_DESC, ICC_TYPE_LUT8, ICC_TYPE_LUT16, ICC_TYPE_CURV,
                          ICC_TYPE_XYZ, ICC_TYPE_NCL2, ICC_TYPE_PSEQ, ICC_TYPE_MLUC, ICC_TYPE_SF32,
                          ICC_TYPE_PARA, ICC_TYPE_MAB, ICC_TYPE_MBA, ICC_TYPE_CLRT, ICC_TYPE_CLRO})
        EXPECT_GT(decoded[(uint32_t)type], 0) << sigText(type);
    // The check in the loop accepts any refusal that Little CMS shares. This bound also limits how
    // many of those there may be.
    EXPECT_LE(refused, 2);
}

// The decoded numbers agree with what Little CMS reads from the same tags.
TEST(TagTypes, RealCurvesAndXYZAgreeWithLittleCms)
{
    // Reads the same tag twice, through the loader under test from raw bytes and through Little
    // CMS from a second handle, then compares the numbers rather than the bytes.
    std::vector<std::string> files;
    listProfiles("/usr/share/color/icc", &files);
    int checked = 0;
    for (const std::string &f : files) {
        cmsHPROFILE raw = cmsOpenProfileFromFile(f.c_str(), "r");
        cmsHPROFILE cooked = cmsOpenProfileFromFile(f.c_str(), "r");
        // One of the two opens may have succeeded, so each handle is closed on its own before the
        // file is skipped.
        if (raw == nullptr || cooked == nullptr) {
            if (raw)
                cmsCloseProfile(raw);
            if (cooked)
                cmsCloseProfile(cooked);
            continue;
        }
        for (cmsTagSignature sig : {cmsSigRedTRCTag, cmsSigGrayTRCTag, cmsSigMediaWhitePointTag,
                                    cmsSigRedColorantTag}) {
            cmsUInt32Number size = cmsReadRawTag(raw, sig, nullptr, 0);
            // Covers an absent tag too, for which the size is 0. 8 bytes hold the type word and
            // the reserved word.
            if (size < 8)
                continue;
            Bytes b(size);
            cmsReadRawTag(raw, sig, b.data(), size);
            Block form = load(b);
            if (form == nullptr)
                continue;
            SCOPED_TRACE(f + " " + sigText(sig));
            const uint8_t *fb = (const uint8_t *)form.get();
            uint32_t type = icc_ReadUInt32NumberNative(fb);
            if (type == ICC_TYPE_XYZ) {
                const cmsCIEXYZ *xyz = (const cmsCIEXYZ *)cmsReadTag(cooked, sig);
                ASSERT_NE(xyz, nullptr);
                const ICCXYZType *x = (const ICCXYZType *)fb;
                // One step of the fixed-point format is 1/65536, about 0.000015. The tolerance is
                // well below that, so a raw value off by one fails.
                EXPECT_NEAR(icc_S15Fixed16ToFloat(x->xyz[0]), xyz->X, 1e-6);
                EXPECT_NEAR(icc_S15Fixed16ToFloat(x->xyz[1]), xyz->Y, 1e-6);
                EXPECT_NEAR(icc_S15Fixed16ToFloat(x->xyz[2]), xyz->Z, 1e-6);
                checked++;
            } else if (type == ICC_TYPE_CURV) {
                const ICCCurveType *c = (const ICCCurveType *)fb;
                const cmsToneCurve *tc = (const cmsToneCurve *)cmsReadTag(cooked, sig);
                ASSERT_NE(tc, nullptr);
                // Counts 0 and 1 are special in ICC: an identity curve and a single gamma value.
                // Little CMS turns them into parametric curves, so its table would not be the
                // stored entries; only real tables are compared.
                if (c->count > 1) {
                    ASSERT_EQ(cmsGetToneCurveEstimatedTableEntries(tc), c->count);
                    const cmsUInt16Number *t = cmsGetToneCurveEstimatedTable(tc);
                    // Both sides hold 16-bit numbers in host order, so a plain memory comparison
                    // is enough. Entries left big-endian would fail on a little-endian machine.
                    EXPECT_EQ(0, memcmp(t, c->entries, 2 * (size_t)c->count));
                    checked++;
                }
            } else if (type == ICC_TYPE_PARA) {
                const ICCParaType *p = (const ICCParaType *)fb;
                const cmsToneCurve *tc = (const cmsToneCurve *)cmsReadTag(cooked, sig);
                ASSERT_NE(tc, nullptr);
                // Little CMS numbers its parametric types from 1, ICC function types start at 0.
                // Function type 3 is type 4 there.
                EXPECT_EQ(cmsGetToneCurveParametricType(tc), p->functionType + 1);
                const cmsFloat64Number *params = cmsGetToneCurveParams(tc);
                // Parameters per function type 0 to 4. The stored element is 12 bytes plus 4 per
                // parameter, which gives 16, 24, 28, 32 and 40 bytes.
                static const int counts[5] = {1, 3, 4, 5, 7};
                for (int k = 0; k < counts[p->functionType]; k++)
                    EXPECT_NEAR(icc_S15Fixed16ToFloat(p->params[k]), params[k], 1e-6);
                checked++;
            }
        }
        cmsCloseProfile(raw);
        cmsCloseProfile(cooked);
    }
    // Keeps the test from passing without having compared anything, for example when no profile is
    // installed.
    EXPECT_GT(checked, 20);
}

// Truncating a real tag at any length, or damaging its first bytes, never
// makes a loader read outside the bytes; what loads also restores.
TEST(TagTypes, TruncatedAndDamagedRealTagsAreSafe)
{
    // A fixed seed makes a failing length or damage pattern come back on the next run. The draws
    // also depend on the order of the tags.
    std::mt19937 rng(1234);
    std::set<std::pair<uint32_t, uint32_t>> seen; // (type, size): one tag of each
    for (const RawTag &t : realTags()) {
        uint32_t size = (uint32_t)t.bytes.size();
        uint32_t type = icc_ReadSignature(t.bytes.data());
        // The insertion runs only for loadable types. A second tag with the same type and size is
        // skipped, which bounds the run time.
        if (!icc_IsLoadableType(type) || !seen.insert({type, size}).second)
            continue;
        SCOPED_TRACE(t.where + " " + sigText(t.tagSig));
        // Three groups of lengths: from 0 up to at most 599, where heads and counts lie; the last
        // 64 lengths up to the full size, where tables end; and 64 random ones between. Small tags
        // get some lengths more than once, which does no harm.
        std::vector<uint32_t> lengths;
        for (uint32_t n = 0; n <= size && n < 600; n++)
            lengths.push_back(n);
        for (uint32_t k = 0; k < 64 && k < size; k++)
            lengths.push_back(size - k);
        for (int k = 0; k < 64; k++)
            lengths.push_back(rng() % (size + 1));
        for (uint32_t n : lengths) {
            uint32_t decodedSize = 0;
            Block form = load(t.bytes.data(), n, &decodedSize);
            // Either outcome is fine for a shortened tag. What must hold is that a form that
            // loaded from n bytes can be restored into exactly n bytes.
            if (form != nullptr) {
                Bytes out(n);
                EXPECT_EQ(icc_RestoreTagType(out.data(), form.get(), n), 0);
            }
        }
        // The size guard keeps `span - 4` at 4 or more, so the modulus below is never 0.
        for (int k = 0; k < 150 && size >= 8; k++) {
            Bytes damaged = t.bytes;
            // Up to three bytes change at positions 4 to 95 at most. The type word in bytes 0 to 3
            // stays whole, so the tag still reaches its own loader and the damage hits counts,
            // offsets and sizes.
            uint32_t span = std::min<uint32_t>(size, 96);
            for (int j = 0; j < 3; j++)
                damaged[4 + rng() % (span - 4)] = (uint8_t)rng();
            uint32_t decodedSize = 0;
            Block form = load(damaged, &decodedSize);
            if (form != nullptr) {
                // Only the return code and the size are checked. The bytes need not come back as
                // they were: gaps and extra record bytes, for instance, are restored as zeros.
                Bytes out(size);
                EXPECT_EQ(icc_RestoreTagType(out.data(), form.get(), size), 0);
                EXPECT_EQ(icc_GetDecodedSize(form.get(), size), decodedSize);
            }
        }
    }
    EXPECT_GT(seen.size(), 30u);
}

// --- Hand-made tags: the rules of each type -----------------------------------

TEST(TagTypes, TextAppendsMissingNulAndRestoresStoredBytes)
{
    // Receives the decoded size. A 'text' tag with nothing after its 8-byte head decodes to 9
    // bytes, because the form always ends in a NUL.
    uint32_t ds = 0;
    Block empty = load(Writer().sig("text").u32(0).b, &ds);
    ASSERT_NE(empty.get(), nullptr);
    EXPECT_EQ(ds, 9u);
    EXPECT_STREQ(((const ICCTextType *)empty.get())->text, "");

    // 11 stored bytes without a terminator become 12 in the form, and restoring with the stored
    // size 11 drops the added NUL again. The caller must therefore pass the stored size, not the
    // decoded one.
    Bytes abc = Writer().sig("text").u32(0x01020304).u8('a').u8('b').u8('c').b;
    Block f = load(abc, &ds);
    ASSERT_NE(f.get(), nullptr);
    EXPECT_EQ(ds, 12u);
    EXPECT_STREQ(((const ICCTextType *)f.get())->text, "abc");
    // The reserved word is kept as raw bytes, not converted, so it is compared with a native read
    // of the same stored bytes.
    EXPECT_EQ(((const ICCTextType *)f.get())->reserved, icc_ReadUInt32NumberNative(abc.data() + 4));
    EXPECT_EQ(icc_GetDecodedSize(f.get(), 11), 12u);
    EXPECT_EQ(restore(f.get(), 11), abc);

    // The text already ends in a NUL, so nothing is added: 8 + 2 bytes in, 10 out.
    Bytes withNul = Writer().sig("text").u32(0).u8('x').u8(0).b;
    Block g = load(withNul, &ds);
    EXPECT_EQ(ds, 10u);
    EXPECT_EQ(restore(g.get(), 10), withNul);

    // 7 bytes are less than the head of type word and reserved word.
    EXPECT_EQ(load(Writer().sig("text").u8(0).u8(0).u8(0).b).get(), nullptr);
}

// A table of edge cases around the smallest accepted size of each type. Many entries come in pairs
// that differ by a few bytes, so a limit moved in either direction breaks one of them.
TEST(TagTypes, SizeRulesRefuseOrAccept)
{
    // How some limits come about: 'para' type 3 needs 12 + 5 * 4 = 32 bytes, so 28 fail. An 'ncl2'
    // head takes 84 bytes and an entry with one device coordinate 32 + 6 + 2 = 40, so 39 fail. A
    // 'clrt' entry is 32 + 6 = 38 bytes. The first 'mluc' string after one record starts at 16 +
    // 12 = 28, and with 2 bytes left there a length of 2 loads while 4 does not.
    struct Case {
        const char *what;
        // Several entries would pass if sizes were computed in 32 bits. A 'curv' count of
        // 0x80000000 times 2 wraps to 0 and would seem to fit in 12 bytes; 0x40000000 'mluc'
        // records of 0x40 bytes wrap to 0 as well; offset 0xFFFFFFF8 plus length 0x10 wraps to 8.
        // A grid of 255 points with 15 inputs exceeds even 64 bits.
        Bytes bytes;
        bool loads;
    } cases[] = {
        {"chad 44", Writer().sig("chad").u32(0).zeros(36).b, true},
        {"chad 48", Writer().sig("chad").u32(0).zeros(40).b, false},
        {"chad 40", Writer().sig("chad").u32(0).zeros(32).b, false},
        {"para type 3, 28 bytes", Writer().sig("para").u32(0).u16(3).u16(0).zeros(16).b, false},
        {"para type 3, 32 bytes", Writer().sig("para").u32(0).u16(3).u16(0).zeros(20).b, true},
        {"para type 5", Writer().sig("para").u32(0).u16(5).u16(0).zeros(40).b, false},
        {"para 12 bytes", Writer().sig("para").u32(0).u16(0).u16(0).b, false},
        {"sf32 not a multiple of 4", Writer().sig("sf32").u32(0).zeros(6).b, false},
        {"sf32 empty", Writer().sig("sf32").u32(0).b, true},
        {"curv count beyond size", Writer().sig("curv").u32(0).u32(3).u16(1).u16(2).b, false},
        {"curv count wraps 32 bits", Writer().sig("curv").u32(0).u32(0x80000000u).b, false},
        {"curv 11 bytes", Writer().sig("curv").u32(0).zeros(3).b, false},
        {"XYZ 7 bytes", Writer().sig("XYZ ").zeros(3).b, false},
        {"desc 11 bytes", Writer().sig("desc").u32(0).zeros(3).b, false},
        {"pseq 11 bytes", Writer().sig("pseq").u32(0).zeros(3).b, false},
        {"ncl2 83 bytes", Writer().sig("ncl2").u32(0).zeros(75).b, false},
        {"ncl2 counts overflow", Writer().sig("ncl2").u32(0).u32(0).u32(0xFFFFFFFFu).u32(0xFFFFFFFFu).zeros(64).b, false},
        {"ncl2 one entry short", Writer().sig("ncl2").u32(0).u32(0).u32(1).u32(1).zeros(64 + 39).b, false},
        {"ncl2 one entry", Writer().sig("ncl2").u32(0).u32(0).u32(1).u32(1).zeros(64 + 40).b, true},
        {"clrt short", Writer().sig("clrt").u32(0).u32(1).zeros(37).b, false},
        {"clrt huge count", Writer().sig("clrt").u32(0).u32(0xFFFFFFFFu).zeros(38).b, false},
        {"clro short", Writer().sig("clro").u32(0).u32(3).u8(0).u8(1).b, false},
        {"clro", Writer().sig("clro").u32(0).u32(3).u8(0).u8(1).u8(2).b, true},
        {"mluc 15 bytes", Writer().sig("mluc").u32(0).zeros(7).b, false},
        {"mluc records beyond size", Writer().sig("mluc").u32(0).u32(2).u32(12).zeros(12).b, false},
        {"mluc records wrap", Writer().sig("mluc").u32(0).u32(0x40000000u).u32(0x40).zeros(12).b, false},
        {"mluc string outside", Writer().sig("mluc").u32(0).u32(1).u32(12).u16(0x656E).u16(0x5553).u32(4).u32(28).u16(0x41).b, false},
        {"mluc string ends at tag end", Writer().sig("mluc").u32(0).u32(1).u32(12).u16(0x656E).u16(0x5553).u32(2).u32(28).u16(0x41).b, true},
        {"mluc string offset wraps", Writer().sig("mluc").u32(0).u32(1).u32(12).u16(0).u16(0).u32(0x10).u32(0xFFFFFFF8u).b, false},
        {"mluc record size 8", Writer().sig("mluc").u32(0).u32(1).u32(8).zeros(8).b, false},
        {"mft1 47 bytes", Writer().sig("mft1").u32(0).zeros(39).b, false},
        {"mft2 51 bytes", Writer().sig("mft2").u32(0).zeros(43).b, false},
        {"mft1 grid^inputs overflows", Writer().sig("mft1").u32(0).u8(15).u8(1).u8(255).u8(0).zeros(36 + 8192).b, false},
        {"mft2 grid^inputs overflows", Writer().sig("mft2").u32(0).u8(15).u8(15).u8(255).u8(0).zeros(36).u16(2).u16(2).zeros(8192).b, false},
        {"mft1 no channels", Writer().sig("mft1").u32(0).u8(0).u8(0).u8(0).u8(0).zeros(36).b, true},
        {"type mismatch", Writer().sig("abcd").u32(0).zeros(40).b, false},
        {"3 bytes", Bytes{'t', 'e', 'x'}, false},
    };
    for (const Case &c : cases) {
        Block f = load(c.bytes);
        // EXPECT rather than ASSERT, so one wrong case does not hide the rest.
        EXPECT_EQ(f.get() != nullptr, c.loads) << c.what;
        if (f != nullptr) {
            // The accepted tags hold nothing that the form drops, such as junk in gaps, so they
            // must come back exactly.
            EXPECT_EQ(restore(f.get(), (uint32_t)c.bytes.size()), c.bytes) << c.what;
        }
    }
}

TEST(TagTypes, FixedNumberTypesDecodeToHostOrder)
{
    // The second number is 0xFFFF8000, or -0.5 in s15Fixed16. It has to arrive as -0x8000, which
    // proves that the sign survives the conversion.
    Bytes chad = Writer().sig("chad").u32(0).u32(0x00010000).u32(0xFFFF8000u).u32(3).u32(4).u32(5).u32(6).u32(7).u32(8).u32(9).b;
    Block c = load(chad);
    ASSERT_NE(c.get(), nullptr);
    EXPECT_EQ(((const ICCChadType *)c.get())->matrix[0], 0x10000);
    EXPECT_EQ(((const ICCChadType *)c.get())->matrix[1], -0x8000);
    EXPECT_EQ(((const ICCChadType *)c.get())->matrix[8], 9);

    Writer xyz;
    xyz.sig("XYZ ").u32(0);
    // Nine numbers from -3000 to 5000, which is three XYZ triples in 8 + 36 = 44 bytes. The loader
    // has to convert the whole array, not just the first triple.
    for (int k = 0; k < 9; k++)
        xyz.u32((uint32_t)(k * 1000 - 3000));
    ASSERT_EQ(xyz.b.size(), 44u);
    uint32_t ds = 0;
    Block x = load(xyz.b, &ds);
    ASSERT_NE(x.get(), nullptr);
    EXPECT_EQ(ds, 44u);
    EXPECT_EQ(((const ICCXYZType *)x.get())->xyz[8], 5000);
    EXPECT_EQ(((const ICCXYZType *)x.get())->xyz[0], -3000);

    // A type 0 'para' of 16 bytes: only g is stored; the form still has room
    // for every parameter, and they read as 0.
    Bytes para = Writer().sig("para").u32(0).u16(0).u16(0x1234).u32(0x00026666).b;
    Block p = load(para, &ds);
    ASSERT_NE(p.get(), nullptr);
    EXPECT_EQ(ds, 16u);
    const ICCParaType *pp = (const ICCParaType *)p.get();
    EXPECT_EQ(pp->functionType, 0);
    EXPECT_EQ(pp->reserved2, 0x1234);
    EXPECT_EQ(pp->params[0], 0x26666);
    // params[6] lies at byte 36 of the form, far beyond the decoded size of 16. Code may still
    // read it, so the form has to be allocated for the full set of parameters and zeroed.
    EXPECT_EQ(pp->params[6], 0);
    EXPECT_EQ(restore(p.get(), 16), para);
}

TEST(TagTypes, ParametricAndUnknownSizes)
{
    for (unsigned type = 0; type <= 6; type++) {
        // 12 bytes plus 4 for each of 1, 3, 4, 5 or 7 parameters. The unknown types 5 and 6 give
        // the size of type 0 instead of 0, although the loader refuses a type 5 tag.
        static const uint32_t want[7] = {16, 24, 28, 32, 40, 16, 16};
        uint8_t stored[12] = {};
        icc_WriteSignature(stored, ICC_TYPE_PARA);
        icc_WriteUInt16Number(stored + 8, (uint16_t)type);
        // The second argument tells the byte order: 0 for stored big-endian bytes, 1 for a decoded
        // form. The same type must give the same size either way.
        EXPECT_EQ(icc_GetSize_ParametricCurveType(stored, 0), want[type]) << type;
        ICCParaType host = {};
        host.sig = ICC_TYPE_PARA;
        host.functionType = (uint16_t)type;
        EXPECT_EQ(icc_GetSize_ParametricCurveType(&host, 1), want[type]) << type;
        // The wrong byte order is not a 'para'.
        EXPECT_EQ(icc_GetSize_ParametricCurveType(&host, 0), 0u);
    }
    // A curve of another type is not measured by this function, even in the right byte order.
    ICCCurveType curv = {ICC_TYPE_CURV, 0, 0};
    EXPECT_EQ(icc_GetSize_ParametricCurveType(&curv, 1), 0u);

    // The helper functions have a log level of their own, apart from the one set by
    // icc_SetLogLevel. It is put back below so that later tests are not affected.
    int saved = iccHelper_GetLogLevel();
    iccHelper_SetLogLevel(1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(icc_GetSize_LutType(&curv), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "<ICCHELPERAPI> icc_GetSize_LutType: Can't find Lut Type!\n");
    iccHelper_SetLogLevel(saved);
}

// A lut8 of 3 inputs, 3 outputs and 17 grid points, with a fixed pattern.
Bytes makeLut8(uint32_t extra)
{
    // The layout is a head of 12 bytes, nine matrix numbers, then the input, CLUT and output
    // tables, so the tables begin at byte 48.
    Writer w;
    w.sig("mft1").u32(0).u8(3).u8(3).u8(17).u8(0);
    // 0x10000, which is 1.0, on the diagonal at k = 0, 4 and 8, and -k elsewhere; matrix[1] is
    // therefore -1.
    for (int k = 0; k < 9; k++)
        w.u32(k % 4 == 0 ? 0x10000 : (uint32_t)-k);
    // Three input tables of 256 bytes, 17 * 17 * 17 * 3 = 14739 CLUT bytes and three output tables
    // of 256 bytes.
    size_t tables = 768 + 14739 + 768;
    for (size_t k = 0; k < tables; k++)
        w.u8((uint8_t)(k * 7 + 1));
    w.zeros(extra);
    return w.b;
}

TEST(TagTypes, Lut8SizesAndPadding)
{
    Bytes lut = makeLut8(0);
    uint32_t ds = 0;
    Block f = load(lut, &ds);
    ASSERT_NE(f.get(), nullptr);
    EXPECT_EQ(ds, 48u + 768 + 14739 + 768);
    EXPECT_EQ(icc_GetSize_LutType(f.get()), ds);
    const ICCLut8Type *l = (const ICCLut8Type *)f.get();
    EXPECT_EQ(l->matrix[0], 0x10000);
    EXPECT_EQ(l->matrix[1], -1);
    // `tables` starts at byte 48, so index ds - 49 is its last byte. It must match the last stored
    // byte.
    EXPECT_EQ(l->tables[ds - 49], lut.back());

    // One byte short of the last output table, so the tag no longer holds what its head promises.
    lut.pop_back();
    EXPECT_EQ(load(lut).get(), nullptr);

    // Stored 2 bytes larger than the tables: decoded at the tables' size,
    // restored with 2 zero bytes.
    Bytes padded = makeLut8(2);
    padded[padded.size() - 1] = 0;
    Block g = load(padded, &ds);
    ASSERT_NE(g.get(), nullptr);
    EXPECT_EQ(ds, (uint32_t)padded.size() - 2);
    // The form does not remember the two extra bytes: the stored size derived from it is just the
    // tables' size. To get them back, the caller passes the real stored size to the restore below.
    EXPECT_EQ(icc_GetStoredSize(g.get(), ds), ds);
    EXPECT_EQ(restore(g.get(), (uint32_t)padded.size()), padded);
}

TEST(TagTypes, Lut16DecodesEntriesToHostOrder)
{
    // One input, two outputs, three grid points, with 2 input and 4 output entries per table.
    Writer w;
    w.sig("mft2").u32(0).u8(1).u8(2).u8(3).u8(0);
    for (int k = 0; k < 9; k++)
        w.u32(0);
    w.u16(2).u16(4);
    // Input tables 1 * 2, CLUT 3 * 2 and output tables 2 * 4 make 16 entries. With the 52-byte
    // head that is 84 bytes.
    size_t entries = 1 * 2 + 2 * 3 + 2 * 4;
    // High and low byte of the values differ: the first is 0x0102, which would read as 0x0201 if
    // left unconverted on a little-endian machine. The last is 0x1020.
    for (size_t k = 0; k < entries; k++)
        w.u16((uint16_t)(0x0102 * (k + 1)));
    uint32_t ds = 0;
    Block f = load(w.b, &ds);
    ASSERT_NE(f.get(), nullptr);
    EXPECT_EQ(ds, 52u + 2 * entries);
    const ICCLut16Type *l = (const ICCLut16Type *)f.get();
    EXPECT_EQ(l->inputEntries, 2);
    EXPECT_EQ(l->outputEntries, 4);
    EXPECT_EQ(l->tables[0], 0x0102);
    EXPECT_EQ(l->tables[entries - 1], (uint16_t)(0x0102 * entries));
    EXPECT_EQ(icc_GetSize_LutType(f.get()), ds);
    EXPECT_EQ(restore(f.get(), ds), w.b);
    w.b.pop_back();
    EXPECT_EQ(load(w.b).get(), nullptr);
}

TEST(TagTypes, MlucLongerRecordsReadTheirExtraBytesAsZero)
{
    // Two records of 16 bytes; the 4 extra bytes of each hold junk.
    Writer w;
    // The record size of 16 is larger than the 12 bytes a record needs. Records start at 16 and
    // 32, and the strings at 48, directly after them.
    w.sig("mluc").u32(0).u32(2).u32(16);
    w.u16(0x656E).u16(0x5553).u32(4).u32(48).u32(0xDEADBEEF);
    w.u16(0x6465).u16(0x4445).u32(2).u32(52).u32(0xDEADBEEF);
    w.u16('h').u16('i').u16('x');
    uint32_t ds = 0;
    Block f = load(w.b, &ds);
    ASSERT_NE(f.get(), nullptr);
    const uint8_t *fb = (const uint8_t *)f.get();
    ICCMlucRecord r1;
    // The second record is found at 16 + 16, so the form keeps the stored record size as its
    // stride and the string offsets stay valid without adjustment.
    memcpy(&r1, fb + 16 + 16, sizeof r1);
    EXPECT_EQ(r1.language, 0x6465);
    EXPECT_EQ(r1.country, 0x4445);
    EXPECT_EQ(r1.length, 2u);
    EXPECT_EQ(r1.offset, 52u);
    EXPECT_EQ(icc_ReadUInt32NumberNative(fb + 16 + 12), 0u);
    // Byte 48 is the zero high byte of 'h' and byte 49 its low byte.
    EXPECT_EQ(fb[49], 'h'); // strings stay big-endian
    Bytes back = restore(f.get(), ds);
    Bytes want = w.b;
    // The junk sits at 16 + 12 = 28 and 32 + 12 = 44. The form holds zeros there, so that is what
    // comes back.
    memset(want.data() + 28, 0, 4);
    memset(want.data() + 44, 0, 4);
    EXPECT_EQ(back, want);
}

// --- 'mAB ' / 'mBA ' -----------------------------------------------------------

Writer &curv(Writer &w, std::initializer_list<uint16_t> v)
{
    // Appends one curve with its padding: three entries take 12 + 6 bytes and are padded to 20.
    w.sig("curv").u32(0).u32((uint32_t)v.size());
    for (uint16_t e : v)
        w.u16(e);
    return w.pad4();
}

TEST(TagTypes, LutABWithOnlyBCurves)
{
    Writer w;
    // Two inputs and three outputs, with B curves at 36; the zero offsets mean that the other four
    // elements are absent. In 'mAB ' there is one B curve per output, so three curves follow.
    w.sig("mAB ").u32(0).u8(2).u8(3).u8(0).u8(0).u32(36).u32(0).u32(0).u32(0).u32(0);
    w.zeros(4); // a gap before the first curve
    curv(w, {1, 2, 3});                           // 18 bytes + 2 padding
    w.sig("para").u32(0).u16(1).u16(0).u32(0x20000).u32(0x10000).u32(0); // 24 bytes
    curv(w, {0xFFFF});                            // 14 bytes + 2 padding
    Bytes tag = w.b;
    // The curves lie at 36, 56 and 80, and the last ends at 80 + 14 = 94. Cutting the padding
    // leaves exactly 94 bytes, which must still load.
    tag.resize(tag.size() - 2); // the last curve's padding is not stored
    uint32_t ds = 0;
    Block f = load(tag, &ds);
    ASSERT_NE(f.get(), nullptr);
    EXPECT_EQ(ds, tag.size());
    const uint8_t *fb = (const uint8_t *)f.get();
    const ICCLutABType *h = (const ICCLutABType *)fb;
    EXPECT_EQ(h->inputs, 2);
    EXPECT_EQ(h->outputs, 3);
    EXPECT_EQ(h->offsetB, 36u);
    const ICCCurveType *c0 = (const ICCCurveType *)(fb + 36);
    EXPECT_EQ(c0->sig, (uint32_t)ICC_TYPE_CURV);
    EXPECT_EQ(c0->count, 3u);
    EXPECT_EQ(c0->entries[2], 3);
    // 36 + 20: the next curve starts after the padding of the one before, not right after its last
    // entry.
    const ICCParaType *p = (const ICCParaType *)(fb + 56);
    EXPECT_EQ(p->sig, (uint32_t)ICC_TYPE_PARA);
    EXPECT_EQ(p->functionType, 1);
    EXPECT_EQ(p->params[0], 0x20000);
    const ICCCurveType *c2 = (const ICCCurveType *)(fb + 80);
    EXPECT_EQ(c2->entries[0], 0xFFFF);
    for (int k = 32; k < 36; k++)
        EXPECT_EQ(fb[k], 0) << "gap byte " << k;
    // The end of the last B curve rounded to 4.
    EXPECT_EQ(icc_GetSize_LutType(f.get()), 96u);
    EXPECT_EQ(restore(f.get(), ds), tag);

    // A curve run that runs off the end is refused.
    tag.resize(tag.size() - 1);
    EXPECT_EQ(load(tag).get(), nullptr);
}

// 'mBA ' with all five elements: B (per input), matrix, M (per input), CLUT
// of 16-bit values and A curves (per output).
Bytes makeFullBToA()
{
    Writer w;
    // Two inputs would not do here, as matrix and M curves need three channels; 'mBA ' has them on
    // the input side. The 20 zero bytes hold the place of the five offsets, which are patched at
    // the end.
    w.sig("mBA ").u32(0x11223344).u8(3).u8(2).u8(0).u8(0).zeros(20);
    size_t offB = w.b.size();
    curv(w, {}).sig("para").u32(0).u16(0).u16(0).u32(0x10000);
    curv(w, {5, 6, 7});
    // The elements land at B 32, matrix 80, M 128, CLUT 180 and A 248, and the tag ends at 304.
    // The refusal test further down derives its bad offsets from this layout, so changing a curve
    // here changes those cases too.
    size_t offMatrix = w.b.size();
    for (int k = 0; k < 12; k++)
        w.u32((uint32_t)(k - 6) * 0x1000);
    size_t offM = w.b.size();
    curv(w, {9});
    curv(w, {9, 10});
    curv(w, {9, 10, 11});
    size_t offCLUT = w.b.size();
    // The grid field has 16 bytes whatever the number of inputs; the unused ones stay 0. The
    // precision byte 2 after it means 16-bit values.
    uint8_t grid[16] = {2, 3, 2};
    for (uint8_t g : grid)
        w.u8(g);
    w.u8(2).u8(0).u8(0).u8(0);
    // 2 * 3 * 2 nodes with two outputs give 24 values. They reach 0xFFFF at k = 17 and wrap after
    // that.
    for (int k = 0; k < 2 * 3 * 2 * 2; k++)
        w.u16((uint16_t)(k * 0x0F0F));
    w.pad4();
    size_t offA = w.b.size();
    w.sig("para").u32(0).u16(4).u16(0);
    for (int k = 0; k < 7; k++)
        w.u32((uint32_t)k << 12);
    curv(w, {1});
    // Offset words in stored order: B at 12, matrix at 16, M at 20, CLUT at 24, A at 28.
    w.put32At(12, (uint32_t)offB).put32At(16, (uint32_t)offMatrix).put32At(20, (uint32_t)offM);
    w.put32At(24, (uint32_t)offCLUT).put32At(28, (uint32_t)offA);
    return w.b;
}

TEST(TagTypes, LutBToAWithAllElements)
{
    Bytes tag = makeFullBToA();
    uint32_t ds = 0;
    Block f = load(tag, &ds);
    ASSERT_NE(f.get(), nullptr);
    const uint8_t *fb = (const uint8_t *)f.get();
    const ICCLutABType *h = (const ICCLutABType *)fb;
    EXPECT_EQ(h->reserved, icc_ReadUInt32NumberNative(tag.data() + 4));
    const int32_t *m = (const int32_t *)(fb + h->offsetMatrix);
    EXPECT_EQ(m[0], -6 * 0x1000);
    EXPECT_EQ(m[11], 5 * 0x1000);
    const ICCLutClut *clut = (const ICCLutClut *)(fb + h->offsetCLUT);
    EXPECT_EQ(clut->precision, 2);
    // The values follow 16 grid bytes, the precision byte and 3 padding bytes.
    const uint16_t *values = (const uint16_t *)(fb + h->offsetCLUT + 20);
    EXPECT_EQ(values[23], (uint16_t)(23 * 0x0F0F));
    const ICCParaType *a0 = (const ICCParaType *)(fb + h->offsetA);
    EXPECT_EQ(a0->functionType, 4);
    EXPECT_EQ(a0->params[6], 6 << 12);
    // A type 4 'para' takes 12 + 7 * 4 = 40 bytes and needs no padding, so the second A curve
    // follows directly.
    const ICCCurveType *a1 = (const ICCCurveType *)(fb + h->offsetA + 40);
    EXPECT_EQ(a1->count, 1u);
    // The A curves come last and their padding is stored, so the computed end is the size of the
    // tag, 304.
    EXPECT_EQ(icc_GetSize_LutType(f.get()), (uint32_t)tag.size());
    EXPECT_EQ(restore(f.get(), (uint32_t)tag.size()), tag);
}

TEST(TagTypes, LutABElementsOutsideOrOverlappingAreRefused)
{
    // The unchanged tag must load first; otherwise the refusals below would prove nothing.
    const Bytes good = makeFullBToA();
    ASSERT_NE(load(good).get(), nullptr);
    uint32_t offMatrix = icc_ReadUInt32Number(good.data() + 16);
    uint32_t offCLUT = icc_ReadUInt32Number(good.data() + 24);
    // Each case overwrites one big-endian word at `pos`. With the matrix at 80 and 304 bytes in
    // all, a matrix at 304 - 44 = 260 would need 48 bytes and end at 308. Placed at 36 it would
    // cover 36 to 84 and run into the B curves at 32 to 80. A grid of 255 * 3 * 2 nodes with two
    // 16-bit outputs asks for 6120 bytes. The word at offMatrix + 48 + 8 is the count of the first
    // M curve.
    struct Case {
        const char *what;
        size_t pos;
        uint32_t value;
    } cases[] = {
        {"B curves beyond the end", 12, (uint32_t)good.size()},
        {"offset wraps", 12, 0xFFFFFFFCu},
        {"matrix runs off the end", 16, (uint32_t)good.size() - 44},
        {"CLUT inside the head", 24, 8},
        {"misaligned matrix", 16, offMatrix + 2},
        {"matrix over the CLUT", 16, offCLUT - 20},
        {"matrix over the B curves", 16, 36},
        {"A curves on the matrix", 28, offMatrix},
        {"B curves on the M curves' second curve", 12, offMatrix + 48 + 16},
        {"CLUT precision 3", offCLUT + 16, 0x03000000},
        {"CLUT grid too large", offCLUT, 0xFF030200},
        {"curve count beyond the tag", offMatrix + 48 + 8, 0x10000},
    };
    for (const Case &c : cases) {
        // A fresh copy per case, so that the changes do not add up.
        Bytes bad = good;
        icc_WriteUInt32Number(bad.data() + c.pos, c.value);
        EXPECT_EQ(load(bad).get(), nullptr) << c.what;
    }
    // M curves need three channels.
    Bytes twoIn = good;
    // Byte 8 is the number of inputs.
    twoIn[8] = 2;
    EXPECT_EQ(load(twoIn).get(), nullptr);
    // An element that is not a curve where a curve is expected.
    Bytes notCurve = good;
    memcpy(notCurve.data() + icc_ReadUInt32Number(good.data() + 28), "XYZ ", 4);
    EXPECT_EQ(load(notCurve).get(), nullptr);
    // Two runs may share the very same curves.
    Bytes shared = good;
    // Copies the B offset over the M offset. Both runs have three curves, so they coincide from
    // start to end; that is accepted, unlike the partial overlaps above.
    icc_WriteUInt32Number(shared.data() + 20, icc_ReadUInt32Number(good.data() + 12));
    EXPECT_NE(load(shared).get(), nullptr);
}

// --- Decoded forms byte for byte ----------------------------------------------

// A tag spelled twice at once: `stored` as it lies in a file (big-endian),
// `decoded` as the loader must lay it out in memory (numbers in host order
// where the form converts them, bytes as stored elsewhere).
struct Twin {
    // Apart from the `alsoStored = false` path used by type(), each method appends the same number
    // of bytes to both sides. A position in one vector is then the same position in the other,
    // which size() and offsetAt() rely on.
    Bytes stored, decoded;
    Twin &type(const char *s) // the type word: host order in the form
    {
        // Only the stored side is written here; host32 then adds the decoded word without
        // repeating the stored one.
        stored.insert(stored.end(), s, s + 4);
        return host32(ICC_MAKE_SIG(s[0], s[1], s[2], s[3]), false);
    }
    Twin &same(std::initializer_list<uint8_t> v) // kept as stored
    {
        stored.insert(stored.end(), v);
        decoded.insert(decoded.end(), v);
        return *this;
    }
    Twin &same(const char *text, size_t n) // a fixed-width text field
    {
        size_t len = strlen(text);
        // Fills the field with zeros after the text, and cuts a text longer than n.
        for (size_t k = 0; k < n; k++) {
            uint8_t c = k < len ? (uint8_t)text[k] : 0;
            stored.push_back(c);
            decoded.push_back(c);
        }
        return *this;
    }
    Twin &be16(uint16_t v) // a 16-bit number the form keeps big-endian
    {
        return same({(uint8_t)(v >> 8), (uint8_t)v});
    }
    Twin &be32(uint32_t v) // a 32-bit number the form keeps big-endian
    {
        return same({(uint8_t)(v >> 24), (uint8_t)(v >> 16), (uint8_t)(v >> 8), (uint8_t)v});
    }
    Twin &host32(uint32_t v, bool alsoStored = true) // converted to host order
    {
        if (alsoStored) {
            uint8_t t[4] = {(uint8_t)(v >> 24), (uint8_t)(v >> 16), (uint8_t)(v >> 8), (uint8_t)v};
            stored.insert(stored.end(), t, t + 4);
        }
        uint8_t h[4];
        // Copying the number's own memory gives host order on any machine, so the expected bytes
        // are not tied to little-endian.
        memcpy(h, &v, 4);
        decoded.insert(decoded.end(), h, h + 4);
        return *this;
    }
    Twin &host16(uint16_t v)
    {
        stored.push_back((uint8_t)(v >> 8));
        stored.push_back((uint8_t)v);
        uint8_t h[2];
        memcpy(h, &v, 2);
        decoded.insert(decoded.end(), h, h + 2);
        return *this;
    }
    Twin &hostS15(int32_t v) { return host32((uint32_t)v); }
    Twin &gap(size_t n) // bytes between elements: junk in the file, 0 in the form
    {
        // 0xEE on the stored side makes a loader that copies gaps along instead of clearing them
        // fail. Such a tag does not restore to its stored bytes, so Twin tags are checked for
        // decoding only.
        stored.insert(stored.end(), n, 0xEE);
        decoded.insert(decoded.end(), n, 0);
        return *this;
    }
    size_t size() const { return stored.size(); }
    // Patches a host-order offset word written earlier at `pos`.
    Twin &offsetAt(size_t pos, uint32_t v)
    {
        // The same value goes to both sides in their own byte order, replacing the zero written as
        // a placeholder.
        icc_WriteUInt32Number(stored.data() + pos, v);
        memcpy(decoded.data() + pos, &v, 4);
        return *this;
    }
};

Twin head(const char *type)
{
    Twin t;
    // The four bytes differ from each other, so a loader that swaps the reserved word is caught.
    t.type(type).same({0x01, 0x02, 0x03, 0x04}); // reserved bytes kept as they are
    return t;
}

// 'curv' and 'para' elements of the lut types; each element starts on a
// 4-byte boundary, its padding being a gap.
Twin &curvElement(Twin &t, std::initializer_list<uint16_t> v)
{
    // Type word, reserved bytes and count, 12 bytes in all, followed by the entries. An empty list
    // makes a curve with count 0.
    t.type("curv").same({0, 0, 0, 0}).host32((uint32_t)v.size());
    for (uint16_t e : v)
        t.host16(e);
    if (t.size() % 4)
        t.gap(4 - t.size() % 4);
    return t;
}

Twin &paraElement(Twin &t, uint16_t type, std::initializer_list<int32_t> params)
{
    // The number of parameters has to fit the function type: 1, 3, 4, 5 or 7 for types 0 to 4. The
    // length 12 + 4n is a multiple of 4, so no gap follows.
    t.type("para").same({0, 0, 0, 0}).host16(type).host16(0);
    for (int32_t p : params)
        t.hostS15(p);
    return t;
}

Twin descTag()
{
    Twin t = head("desc");
    // Of the numbers in a 'desc' tag only the ASCII count is converted. The later fields move with
    // the length of the text and keep their stored order in the form.
    t.host32(4).same("abc", 4);                      // ASCII count, then the text
    t.be32(0x656E5553).be32(2).be16(0x00E9).be16(0x20AC); // Unicode part stays big-endian
    t.be16(0x1234).same({5});                        // ScriptCode code and count
    for (int k = 0; k < 67; k++)
        t.same({(uint8_t)(k + 1)});
    return t;
}

Twin lut8Tag()
{
    Twin t = head("mft1");
    // One input table of 256 bytes, 2 nodes * 2 outputs and two output tables of 256 bytes: 772
    // bytes after the 48-byte head.
    t.same({1, 2, 2, 0x77}); // inputs, outputs, grid points, pad
    // Includes values near both ends of the 32-bit range, where a wrong sign or shift would show.
    const int32_t m[9] = {0x10000, -0x8000, 3, -4, 0x12345678, 6, 7, -0x7FFFFFFF, 9};
    for (int32_t v : m)
        t.hostS15(v);
    for (int k = 0; k < 256 + 2 * 2 + 2 * 256; k++)
        t.same({(uint8_t)(k * 13 + 5)});
    return t;
}

Twin lut16Tag()
{
    Twin t = head("mft2");
    t.same({1, 2, 2, 0});
    for (int k = 0; k < 9; k++)
        t.hostS15(k == 4 ? -0x10000 : k * 0x01020304);
    t.host16(3).host16(2); // input and output entries
    // 3 input entries, 2 * 2 CLUT values and 2 * 2 output entries, 11 in total. The tag ends at 74
    // bytes, which is not a multiple of 4.
    for (int k = 0; k < 1 * 3 + 2 * 2 + 2 * 2; k++)
        t.host16((uint16_t)(0xA1B2 + k * 0x0101));
    return t;
}

Twin ncl2Tag()
{
    Twin t = head("ncl2");
    // These three head numbers are converted, while the colour values in the entry below stay
    // big-endian.
    t.host32(0x11223344).host32(1).host32(2); // vendor flags, count, device coordinates
    t.same("pre", 32).same("suf", 32);
    // One entry: a 32-byte name, three PCS values and, as the head says, two device values, 42
    // bytes together.
    t.same("red", 32).be16(0xFF00).be16(0x8081).be16(0x7F7F).be16(0x0102).be16(0xFFFE);
    return t;
}

Twin pseqTag()
{
    Twin t = head("pseq");
    t.host32(1);
    // Only the count is in host order; manufacturer, model, attributes and technology keep the
    // stored order. The record ends after these 20 bytes, without description texts.
    t.be32(0x41424344).be32(0x45464748).be32(0x01020304).be32(0x05060708);
    t.be32(ICC_MAKE_SIG('i', 'j', 'e', 't'));
    return t;
}

Twin mlucTag()
{
    Twin t = head("mluc");
    // Two records of 12 bytes after a 16-byte head, so the strings begin at 40. The first takes 4
    // bytes, the second starts at 44.
    t.host32(2).host32(12);
    t.host16(0x656E).host16(0x5553).host32(4).host32(40); // "en" "US", 4 bytes at 40
    t.host16(0x6465).host16(0x4445).host32(2).host32(44);
    t.be16('h').be16('i').be16(0x00DF); // the strings stay UTF-16BE
    return t;
}

Twin chadTag()
{
    Twin t = head("chad");
    // Covers the largest and smallest 32-bit values as well as small negative ones.
    const int32_t m[9] = {0x10000, -1, 0x7FFFFFFF, INT32_MIN, 5, 0x00010203, 7, 8, -9};
    for (int32_t v : m)
        t.hostS15(v);
    return t;
}

Twin sf32Tag()
{
    Twin t = head("sf32");
    // 2.5, -1.5 and the smallest positive step, 1/65536.
    t.hostS15(0x00028000).hostS15(-0x00018000).hostS15(1);
    return t;
}

Twin paraTag()
{
    Twin t = head("para");
    // The reserved half-word is converted along with the type here, unlike the reserved word in
    // the head, which keeps its stored bytes.
    t.host16(2).host16(0xBEEF); // function type, reserved
    t.hostS15(0x00026666).hostS15(-0x1000).hostS15(0x10000).hostS15(0x1234);
    return t;
}

// 'mAB ' with all five elements: B curves (one per output), matrix, M curves
// (one per output), a 16-bit CLUT and A curves (one per input), with gaps.
Twin lutAToBTag()
{
    Twin t = head("mAB ");
    // Two inputs and three outputs: three B and three M curves, but two A curves.
    t.same({2, 3, 0, 0});
    const size_t offsets = t.size();
    for (int k = 0; k < 5; k++)
        t.host32(0);
    // Puts the first curve at 36 instead of directly after the 32-byte head, so the loader has to
    // follow the offset and clear what lies before it.
    t.gap(4);
    const uint32_t offB = (uint32_t)t.size();
    curvElement(t, {0x0102, 0x0304, 0x0506});
    paraElement(t, 0, {0x00023333});
    curvElement(t, {});
    const uint32_t offMatrix = (uint32_t)t.size();
    for (int k = 0; k < 12; k++)
        t.hostS15((k - 5) * 0x00012345);
    const uint32_t offM = (uint32_t)t.size();
    curvElement(t, {0xFFFF});
    curvElement(t, {1, 2});
    paraElement(t, 1, {0x10000, 0x20000, -0x30000});
    t.gap(8);
    const uint32_t offCLUT = (uint32_t)t.size();
    // Grid of 2 by 3 points in the fixed 16-byte field, then precision 2 with its padding. The 6
    // nodes have three outputs, so 18 values follow.
    t.same({2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).same({2, 0, 0, 0});
    for (int k = 0; k < 2 * 3 * 3; k++)
        t.host16((uint16_t)(k * 0x0F1E + 0x0102));
    if (t.size() % 4)
        t.gap(4 - t.size() % 4);
    const uint32_t offA = (uint32_t)t.size();
    curvElement(t, {0x8001});
    paraElement(t, 3, {1, 2, 3, 4, 5});
    // Patched in the order of the head: B, matrix, M, CLUT, A.
    t.offsetAt(offsets, offB).offsetAt(offsets + 4, offMatrix).offsetAt(offsets + 8, offM);
    t.offsetAt(offsets + 12, offCLUT).offsetAt(offsets + 16, offA);
    return t;
}

// 'mBA ' with B curves (one per input), an 8-bit CLUT and A curves (one
// per output); no matrix and no M curves.
Twin lutBToATag()
{
    Twin t = head("mBA ");
    t.same({3, 1, 0, 0});
    const size_t offsets = t.size();
    for (int k = 0; k < 5; k++)
        t.host32(0);
    const uint32_t offB = (uint32_t)t.size();
    curvElement(t, {7});
    curvElement(t, {});
    paraElement(t, 4, {1, -2, 3, -4, 5, -6, 7});
    const uint32_t offCLUT = (uint32_t)t.size();
    // 2 * 2 * 2 nodes with one output make 8 values, and precision 1 stores each in a single byte
    // that needs no conversion.
    t.same({2, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).same({1, 0, 0, 0});
    t.same({0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}); // 8-bit values as stored
    const uint32_t offA = (uint32_t)t.size();
    curvElement(t, {0x1234, 0x5678, 0x9ABC});
    // The words at offsets + 4 and + 8 keep their 0, which marks the matrix and the M curves as
    // absent.
    t.offsetAt(offsets, offB).offsetAt(offsets + 12, offCLUT).offsetAt(offsets + 16, offA);
    return t;
}

Twin clrtTag()
{
    Twin t = head("clrt");
    t.host32(2);
    // PCS values are converted in 'clrt', whereas the similar 'ncl2' entry keeps them big-endian.
    t.same("Cyan", 32).host16(0x1234).host16(0x8081).host16(0x7F7F); // names as stored,
    t.same("Magenta", 32).host16(0xFEDC).host16(0x0001).host16(0xFF00); // PCS values host
    return t;
}

Twin clroTag()
{
    Twin t = head("clro");
    t.host32(3).same({2, 0, 1});
    return t;
}

Twin kvt1Tag()
{
    // 24 bytes of 16-bit values, followed by 32-bit words and a short text, none of them converted
    // by the loader.
    Twin t = head("kvt1");
    for (uint16_t v : {2024, 5, 17, 13, 45, 9, 2025, 1, 2, 3, 4, 5})
        t.be16(v); // everything after the reserved bytes stays as stored
    t.be32(4).same("abc", 4).be32(0).be32(0).be32(0).be32(0).be32(0x01020304).be32(0).be32(0);
    return t;
}

Twin kvt2Tag()
{
    Twin t = head("kvt2");
    // Even the first word after the head stays big-endian here, in contrast to the count in
    // kvtCountTag.
    t.be32(1).same("Pantone ", 32).be32(0);
    return t;
}

Twin kvtCountTag(const char *type)
{
    Twin t = head(type);
    t.host32(0x00010203).be32(0xCAFEF00D).same({1, 2, 3}); // the count is host, the body as stored
    return t;
}

TEST(TagTypes, DecodedFormsByteForByte)
{
    // The one tag whose two sides differ in length: 11 bytes stored, 12 decoded.
    Twin text = head("text");
    text.same({'a', 'b', 'c'});
    text.decoded.push_back(0); // the appended NUL
    Twin curv = head("curv");
    curv.host32(3).host16(0x0102).host16(0xA0B0).host16(0xFFFE);
    Twin xyz = head("XYZ ");
    // Two XYZ triples, with a negative number in the second.
    xyz.hostS15(0xF6D6).hostS15(0x10000).hostS15(0xD32D).hostS15(-1).hostS15(0x12345678).hostS15(0);

    struct Case {
        const char *what;
        Twin tag;
    } cases[] = {
        {"text", text},        {"desc", descTag()},         {"mft1", lut8Tag()},
        {"mft2", lut16Tag()},  {"curv", curv},              {"XYZ ", xyz},
        {"ncl2", ncl2Tag()},   {"pseq", pseqTag()},         {"mluc", mlucTag()},
        {"chad", chadTag()},   {"sf32", sf32Tag()},         {"para", paraTag()},
        {"mAB ", lutAToBTag()}, {"mBA ", lutBToATag()},     {"clrt", clrtTag()},
        {"clro", clroTag()},   {"kvt1", kvt1Tag()},         {"kvt2", kvt2Tag()},
        {"kvt3", kvtCountTag("kvt3")}, {"kvt4", kvtCountTag("kvt4")},
    };
    // Collects the type words of the forms, so duplicates among the cases do not count twice.
    std::set<uint32_t> covered;
    for (const Case &c : cases) {
        uint32_t ds = 0;
        Block f = load(c.tag.stored, &ds);
        ASSERT_NE(f.get(), nullptr) << c.what;
        covered.insert(*(const uint32_t *)f.get());
        // Has to hold before the loop, which uses the loaded size to index the expected bytes.
        ASSERT_EQ(ds, c.tag.decoded.size()) << c.what;
        const uint8_t *fb = (const uint8_t *)f.get();
        for (size_t k = 0; k < ds; k++)
            EXPECT_EQ(fb[k], c.tag.decoded[k]) << c.what << " byte " << k;
    }
    // Every loadable type has its golden.
    for (const Case &c : cases)
        EXPECT_TRUE(icc_IsLoadableType(ICC_MAKE_SIG(c.what[0], c.what[1], c.what[2], c.what[3])))
            << c.what;
    // Ties the list of cases to the loader table: a loader added without a case here makes the
    // counts differ.
    EXPECT_EQ(covered.size(), (size_t)ICC_LOAD_TABLE_COUNT);
}

// --- Restore-only and table dispatch ----------------------------------------------

TEST(TagTypes, VcgtIsRestoredFromItsInMemoryForm)
{
    const uint8_t table[6] = {0x00, 0x00, 0x80, 0x00, 0xFF, 0xFF};
    // The struct ends in its table, so 8 bytes beyond its size leave room for the 6 table bytes.
    // The alignment makes the cast to the struct valid.
    alignas(4) uint8_t mem[sizeof(ICCVcgtType) + 8] = {};
    ICCVcgtType *v = (ICCVcgtType *)mem;
    v->sig = ICC_TYPE_VCGT;
    v->gammaType = 0;
    v->channels = 1;
    v->entryCount = 3;
    v->entrySize = 2;
    // The table bytes are copied unchanged, and the expected output below has them in the same
    // order: the restorer converts the head fields but leaves the table alone.
    memcpy(v->table, table, 6);
    Bytes want = Writer().sig("vcgt").u32(0).u32(0).u16(1).u16(3).u16(2).b;
    want.insert(want.end(), table, table + 6);
    // 12 bytes for type, reserved word and gamma type, 6 for the three 16-bit fields and 6 for 1
    // channel * 3 entries * 2 bytes.
    EXPECT_EQ(restore(v, 24), want);
    // Nothing loads it.
    EXPECT_EQ(load(want).get(), nullptr);
}

TEST(TagTypes, DispatchTables)
{
    // Written out by hand rather than taken from the table, so a type that drops out of the table
    // is noticed. What can be loaded must also be restorable; the reverse does not hold, as 'vcgt'
    // shows.
    const uint32_t loadable[] = {ICC_TYPE_TEXT, ICC_TYPE_DESC, ICC_TYPE_LUT8, ICC_TYPE_LUT16,
                                 ICC_TYPE_CURV, ICC_TYPE_XYZ, ICC_TYPE_NCL2, ICC_TYPE_PSEQ,
                                 ICC_TYPE_MLUC, ICC_TYPE_CHAD, ICC_TYPE_SF32, ICC_TYPE_PARA,
                                 ICC_TYPE_MAB, ICC_TYPE_MBA, ICC_TYPE_CLRT, ICC_TYPE_CLRO,
                                 ICC_TYPE_KVT1, ICC_TYPE_KVT2, ICC_TYPE_KVT3, ICC_TYPE_KVT4};
    for (uint32_t t : loadable) {
        EXPECT_TRUE(icc_IsLoadableType(t)) << sigText(t);
        EXPECT_TRUE(icc_IsRestorableType(t)) << sigText(t);
    }
    EXPECT_FALSE(icc_IsLoadableType(ICC_TYPE_VCGT));
    EXPECT_TRUE(icc_IsRestorableType(ICC_TYPE_VCGT));
    for (uint32_t t : std::initializer_list<uint32_t>{
             ICC_TYPE_KVT9,
             ICC_MAKE_SIG('c', 'h', 'r', 'm'), ICC_MAKE_SIG('d', 'i', 'c', 't')}) {
        EXPECT_FALSE(icc_IsLoadableType(t)) << sigText(t);
        EXPECT_FALSE(icc_IsRestorableType(t)) << sigText(t);
    }
    EXPECT_EQ(ICC_MAKE_SIG('t', 'e', 'x', 't'), (uint32_t)ICC_TYPE_TEXT);

    // A type without a restorer gives -1, and so does a null output or a null form. A null input
    // makes the loader return null even with a size of 100.
    ICCTagHead unknown = {ICC_MAKE_SIG('d', 'i', 'c', 't'), 0};
    uint8_t out[8] = {};
    EXPECT_EQ(icc_RestoreTagType(out, &unknown, 8), -1);
    EXPECT_EQ(icc_RestoreTagType(nullptr, &unknown, 8), -1);
    EXPECT_EQ(icc_RestoreTagType(out, nullptr, 8), -1);
    EXPECT_EQ(icc_LoadTagType(nullptr, 100, nullptr), nullptr);
}

TEST(TagTypes, LoadersAndRestorersLogAtTheirLevels)
{
    int saved = icc_GetLogLevel();
    Bytes text = Writer().sig("text").u32(0).u8('a').u8(0).b;
    Bytes sf32 = Writer().sig("sf32").u32(0).u32(1).b;
    icc_SetLogLevel(4);
    // At level 4 both the loading and the restoring of 'text' are logged, but 'sf32' logs nothing
    // in either direction. Comparing the whole captured output would reveal any additional line.
    testing::internal::CaptureStderr();
    Block t = load(text);
    Block s = load(sf32);
    // Large enough for the bigger of the two tags: 'text' takes 10 bytes, 'sf32' 12.
    uint8_t out[12];
    icc_RestoreTagType(out, t.get(), 10);
    icc_RestoreTagType(out, s.get(), 12);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "<ICC> Loading text...\n<ICC> Restoring text...\n");
    // One level lower the loading message disappears while the restoring message stays, so the two
    // are logged at different levels.
    icc_SetLogLevel(3);
    testing::internal::CaptureStderr();
    Block t2 = load(text);
    icc_RestoreTagType(out, t2.get(), 10);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "<ICC> Restoring text...\n");
    icc_SetLogLevel(saved);
}

} // namespace
