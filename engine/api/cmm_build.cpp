// Profile builders of the call interface.

#include "engine/api/cmm_build.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <vector>

#include "engine/api/cmm_profile.h"
#include "engine/api/cmm_tags.h"
#include "engine/api/cmm_text.h"
#include "engine/brain/brain.h"
#include "engine/colour/luttables.h"
#include "engine/conversions/devlink.h"
#include "engine/conversions/emulation.h"
#include "engine/conversions/graylmap.h"
#include "engine/icc/iccbuild.h"
#include "engine/icc/icctext.h"
#include "engine/icc/tagtypes.h"

namespace {

const uint32_t kSigDesc = ICC_SIG('d', 'e', 's', 'c');
const uint32_t kSigCprt = ICC_SIG('c', 'p', 'r', 't');
const uint32_t kSigWtpt = ICC_SIG('w', 't', 'p', 't');
const uint32_t kSigKTRC = ICC_SIG('k', 'T', 'R', 'C');
const uint32_t kSigA2B0 = ICC_SIG('A', '2', 'B', '0');
const uint32_t kSigPseq = ICC_SIG('p', 's', 'e', 'q');
const uint32_t kSigRXYZ = ICC_SIG('r', 'X', 'Y', 'Z');
const uint32_t kSigGXYZ = ICC_SIG('g', 'X', 'Y', 'Z');
const uint32_t kSigBXYZ = ICC_SIG('b', 'X', 'Y', 'Z');
const uint32_t kSigRTRC = ICC_SIG('r', 'T', 'R', 'C');
const uint32_t kSigGTRC = ICC_SIG('g', 'T', 'R', 'C');
const uint32_t kSigBTRC = ICC_SIG('b', 'T', 'R', 'C');

const uint32_t kClassMntr = ICC_SIG('m', 'n', 't', 'r');
const uint32_t kClassPrtr = ICC_SIG('p', 'r', 't', 'r');
const uint32_t kClassScnr = ICC_SIG('s', 'c', 'n', 'r');
const uint32_t kClassLink = ICC_SIG('l', 'i', 'n', 'k');

const uint32_t kSpaceGray = ICC_SIG('G', 'R', 'A', 'Y');
const uint32_t kSpaceRGB = ICC_SIG('R', 'G', 'B', ' ');
const uint32_t kSpaceCMYK = ICC_SIG('C', 'M', 'Y', 'K');
const uint32_t kSpaceXYZ = ICC_SIG('X', 'Y', 'Z', ' ');
const uint32_t kSpaceLab = ICC_SIG('L', 'a', 'b', ' ');
const uint32_t kSpace2CLR = ICC_SIG('2', 'C', 'L', 'R');
const uint32_t kSpace3CLR = ICC_SIG('3', 'C', 'L', 'R');
const uint32_t kSpace4CLR = ICC_SIG('4', 'C', 'L', 'R');

const uint32_t kKVT = ICC_SIG('K', 'V', 'T', ' ');

// The longest copyright text kept, in bytes.
const size_t kCopyrightMax = 99;

struct Moment {
    int year, month, day, hour, minute, second;
};

bool localNow(Moment &m)
{
    int64_t now = brain_Time(nullptr);
    const struct tm *local = brain_LocalTime(&now);
    if (local == nullptr)
        return false;
    m = {local->tm_year + 1900, local->tm_mon + 1, local->tm_mday,
         local->tm_hour, local->tm_min, local->tm_sec};
    return true;
}

// A new handle holding a version 2 header and a directory of the given tags,
// all empty, in that order.
ICCProfile *newProfile(uint32_t deviceClass, uint32_t space, uint32_t pcs, uint32_t intent,
                       const Moment &m, const uint32_t *tags, uint32_t count)
{
    ICCProfile *p = (ICCProfile *)calloc(1, sizeof(ICCProfile));
    if (p == nullptr)
        return nullptr;
    bool made = ICC_CreateHeader(p, 0, ICC_SIG('L', 'i', 'n', 'o'), 0x02000000u, deviceClass,
                                 space, pcs, (uint32_t)m.year | (uint32_t)m.month << 16,
                                 (uint32_t)m.day | (uint32_t)m.hour << 16,
                                 (uint32_t)m.minute | (uint32_t)m.second << 16, ICC_MAGIC,
                                 ICC_SIG('M', 'S', 'F', 'T'), 0, kKVT, kKVT, 0, 0, intent, 63190,
                                 65536, 54060, kKVT, nullptr, count) == 0;
    for (uint32_t i = 0; made && i < count; i++)
        made = ICC_CreateTagList(p, i, tags[i], 0, 0) == 0;
    if (!made)
        ICC_Close(&p);
    return p;
}

// 'desc' from the caller's UTF-8 text, or the dated default.
bool setDescription(ICCProfile *p, const char *description, const Moment &m)
{
    char *utf8;
    if (description != nullptr) {
        utf8 = cmm_toUtf8WithBom(nullptr, description);
    } else {
        char text[96];
        snprintf(text, sizeof text, "Profile from CIE data %d.%d.%d.%d.%d.%d", m.year, m.month,
                 m.day, m.hour, m.minute, m.second);
        utf8 = cmm_toUtf8WithBom("Cp1252", text);
    }
    if (utf8 == nullptr)
        return false;
    bool ok = icc_UpdateDescTag(p, kSigDesc, utf8) == 0;
    free(utf8);
    return ok;
}

// 'cprt' of type 'text': the caller's text cut to 99 bytes, or the maker's
// notice.
bool setCopyright(ICCProfile *p, const char *copyright, const Moment &m)
{
    char notice[96];
    if (copyright == nullptr) {
        snprintf(notice, sizeof notice, "Copyright (c) %d KVT. All rights reserved.", m.year);
        copyright = notice;
    }
    size_t n = strnlen(copyright, kCopyrightMax);
    uint32_t size = (uint32_t)(8 + n + 1);
    ICCTextType *form = (ICCTextType *)calloc(1, size);
    if (form == nullptr)
        return false;
    form->sig = ICC_TYPE_TEXT;
    memcpy(form->text, copyright, n);
    bool ok = ICC_UpdateTag(p, kSigCprt, form, size) == 0;
    free(form);
    return ok;
}

bool setXYZ(ICCProfile *p, uint32_t sig, const float xyz[3])
{
    return icc_UpdateXYZTag(p, sig, xyz, 1) == 0;
}

bool setCurve(ICCProfile *p, uint32_t sig, const uint16_t *entries, int count)
{
    return icc_UpdateCurveTag(p, sig, entries, count) == 0;
}

// A lut16 'A2B0' handed to the profile.
bool setLut16(ICCProfile *p, int inputs, int outputs, const uint16_t *inTables, int inEntries,
              const uint16_t *outTables, int outEntries, const uint16_t *grid, int gridPoints)
{
    ICCLut16Type *lut = icc_NewLut16Type(inputs, outputs, inTables, inEntries, grid, gridPoints,
                                         outTables, outEntries);
    if (lut == nullptr)
        return false;
    uint32_t size = icc_GetSize_LutType(lut);
    if (size == 0 || ICC_SetProfileTagData(p, kSigA2B0, lut, size) != 0) {
        free(lut);
        return false;
    }
    return true;
}

ICCProfile *finish(ICCProfile *p, bool ok)
{
    if (!ok)
        ICC_Close(&p);
    return p;
}

// The colour space of a table input profile, or 0 when there is none.
uint32_t lutInputSpace(uint32_t space, int inputs)
{
    if (space == 0) {
        if (inputs == 2)
            return kSpace2CLR;
        if (inputs == 3)
            return kSpaceRGB;
        if (inputs == 4)
            return kSpaceCMYK;
        if (inputs >= 5 && inputs <= 9)
            return ICC_SIG('0' + inputs, 'C', 'L', 'R');
        if (inputs >= 10 && inputs <= 15)
            return ICC_SIG('A' + inputs - 10, 'C', 'L', 'R');
        return 0;
    }
    if (space == kSpace3CLR)
        return kSpaceRGB;
    if (space == kSpace4CLR)
        return kSpaceCMYK;
    static const uint32_t kTaken[] = {
        kSpace2CLR, ICC_SIG('C', 'M', 'Y', ' '), kSpaceCMYK, kSpaceGray,
        ICC_SIG('H', 'L', 'S', ' '), ICC_SIG('H', 'S', 'V', ' '), kSpaceLab,
        ICC_SIG('L', 'u', 'v', ' '), kSpaceRGB, kSpaceXYZ, ICC_SIG('Y', 'C', 'b', 'r'),
        ICC_SIG('Y', 'x', 'y', ' ')};
    for (uint32_t s : kTaken)
        if (s == space)
            return space;
    for (int k = 5; k <= 15; k++)
        if (space == (k <= 9 ? ICC_SIG('0' + k, 'C', 'L', 'R') : ICC_SIG('A' + k - 10, 'C', 'L', 'R')))
            return space;
    return 0;
}

// count - 1 intent pairs as the chain builder's records, or an empty list
// when none are given.
std::vector<ICCIntentPair> intentPairs(const int32_t *intents, int count)
{
    std::vector<ICCIntentPair> pairs;
    if (intents != nullptr && count > 1)
        for (int j = 0; j < count - 1; j++)
            pairs.push_back({intents[2 * j], intents[2 * j + 1]});
    return pairs;
}

// The UTF-8 description with its byte-order mark; `failed` when a given
// text does not convert.
struct Utf8Text {
    char *text = nullptr;
    bool failed = false;
    explicit Utf8Text(const char *source)
    {
        if (source != nullptr) {
            text = cmm_toUtf8WithBom(nullptr, source);
            failed = text == nullptr;
        }
    }
    ~Utf8Text() { free(text); }
    Utf8Text(const Utf8Text &) = delete;
    Utf8Text &operator=(const Utf8Text &) = delete;
};

} // namespace

// --- Gray profiles ---------------------------------------------------------

ICCProfile *cmm_createGrayProfile(const char *copyright, uint32_t deviceClass, uint32_t pcs,
                                  const char *description, const float white[3],
                                  const uint16_t *entries, int count)
{
    if (white == nullptr || count < 0 || (count > 0 && entries == nullptr))
        return nullptr;
    if (deviceClass != kClassMntr && deviceClass != kClassPrtr && deviceClass != kClassScnr)
        return nullptr;
    Moment m;
    if (!localNow(m))
        return nullptr;
    const uint32_t tags[] = {kSigDesc, kSigKTRC, kSigWtpt, kSigCprt};
    ICCProfile *p = newProfile(deviceClass, kSpaceGray, pcs, 1, m, tags, 4);
    if (p == nullptr)
        return nullptr;
    return finish(p, setDescription(p, description, m) && setCurve(p, kSigKTRC, entries, count) &&
                         setXYZ(p, kSigWtpt, white) && setCopyright(p, copyright, m));
}

ICCProfile *CMM_CreateGrayProfile(uint32_t deviceClass, const char *description,
                                  const char *copyright, const float white[3],
                                  const uint16_t *entries, int count)
{
    return cmm_createGrayProfile(copyright, deviceClass, kSpaceXYZ, description, white, entries,
                                 count);
}

ICCProfile *CMM_CreateGrayProfileFromProfile(uint32_t deviceClass, const char *description,
                                             const char *copyright, ICCProfile *source)
{
    if (description == nullptr || copyright == nullptr || source == nullptr)
        return nullptr;
    float white[3];
    if (CMM_GetXYZTag(source, kSigWtpt, white) != 0)
        return nullptr;
    uint16_t map[ICC_GRAY_LMAP_SIZE];
    if (icc_generateScaledGrayLMap(source, 0, 1, map, ICC_GRAY_LMAP_SIZE) != 0)
        return nullptr;
    for (uint16_t &v : map) {
        double scaled = v / 652.8 * 655.35 + 0.5;
        v = scaled >= 65535.0 ? 65535 : (uint16_t)scaled;
    }
    return cmm_createGrayProfile(copyright, deviceClass, kSpaceLab, description, white, map,
                                 ICC_GRAY_LMAP_SIZE);
}

// --- RGB matrix/TRC --------------------------------------------------------

ICCProfile *CMM_CreateRGBMatrixProfile(const char *description, const char *copyright,
                                       const float white[3], const float red[3],
                                       const float green[3], const float blue[3],
                                       const uint16_t *redCurve, int redCount,
                                       const uint16_t *greenCurve, int greenCount,
                                       const uint16_t *blueCurve, int blueCount)
{
    if (white == nullptr || red == nullptr || green == nullptr || blue == nullptr)
        return nullptr;
    const uint16_t *curves[3] = {redCurve, greenCurve, blueCurve};
    const int counts[3] = {redCount, greenCount, blueCount};
    for (int k = 0; k < 3; k++)
        if (counts[k] < 0 || (counts[k] > 0 && curves[k] == nullptr))
            return nullptr;
    Moment m;
    if (!localNow(m))
        return nullptr;
    const uint32_t tags[] = {kSigDesc, kSigRXYZ, kSigGXYZ, kSigBXYZ, kSigRTRC,
                             kSigGTRC, kSigBTRC, kSigWtpt, kSigCprt};
    ICCProfile *p = newProfile(kClassScnr, kSpaceRGB, kSpaceXYZ, 1, m, tags, 9);
    if (p == nullptr)
        return nullptr;
    return finish(p, setDescription(p, description, m) && setXYZ(p, kSigRXYZ, red) &&
                         setXYZ(p, kSigGXYZ, green) && setXYZ(p, kSigBXYZ, blue) &&
                         setCurve(p, kSigRTRC, redCurve, redCount) &&
                         setCurve(p, kSigGTRC, greenCurve, greenCount) &&
                         setCurve(p, kSigBTRC, blueCurve, blueCount) &&
                         setXYZ(p, kSigWtpt, white) && setCopyright(p, copyright, m));
}

// --- Table profiles --------------------------------------------------------

ICCProfile *CMM_CreateLutInputProfile(const char *description, const char *copyright,
                                      const float white[3], uint32_t colorSpace, uint32_t pcs,
                                      int inputs, int outputs, const uint16_t *inTables,
                                      int inEntries, const uint16_t *outTables, int outEntries,
                                      const uint16_t *grid, int gridPoints)
{
    if (white == nullptr || inTables == nullptr || outTables == nullptr || grid == nullptr)
        return nullptr;
    uint32_t space = lutInputSpace(colorSpace, inputs);
    // A table whose channel counts differ from the spaces it claims to join
    // would make a profile no reader can use.
    if (space == 0 || icc_GetNumChannels(space) != inputs || icc_GetNumChannels(pcs) != outputs)
        return nullptr;
    Moment m;
    if (!localNow(m))
        return nullptr;
    const uint32_t tags[] = {kSigDesc, kSigA2B0, kSigWtpt, kSigCprt};
    ICCProfile *p = newProfile(kClassScnr, space, pcs, 1, m, tags, 4);
    if (p == nullptr)
        return nullptr;
    return finish(p, setDescription(p, description, m) &&
                         setLut16(p, inputs, outputs, inTables, inEntries, outTables,
                                  outEntries, grid, gridPoints) &&
                         setXYZ(p, kSigWtpt, white) && setCopyright(p, copyright, m));
}

ICCProfile *CMM_CreateDeviceLinkFromTables(const char *description, const char *copyright,
                                           const float white[3], uint32_t inSpace,
                                           uint32_t outSpace, int intent,
                                           const uint16_t *inTables, int inEntries,
                                           const uint16_t *outTables, int outEntries,
                                           const uint16_t *grid, int gridPoints)
{
    if (description == nullptr || copyright == nullptr || white == nullptr ||
        inTables == nullptr || outTables == nullptr || grid == nullptr)
        return nullptr;
    int inputs = icc_GetNumChannels(inSpace), outputs = icc_GetNumChannels(outSpace);
    if (inputs == 0 || outputs == 0)
        return nullptr;
    Moment m;
    if (!localNow(m))
        return nullptr;
    const uint32_t tags[] = {kSigDesc, kSigA2B0, kSigPseq, kSigCprt};
    ICCProfile *p = newProfile(kClassLink, inSpace, outSpace, (uint32_t)intent, m, tags, 4);
    if (p == nullptr)
        return nullptr;
    bool ok = setDescription(p, description, m) &&
              setLut16(p, inputs, outputs, inTables, inEntries, outTables, outEntries, grid,
                       gridPoints);
    if (ok) {
        uint32_t size = 0;
        uint8_t *sequence = nullptr;
        ok = cmm_createEmptyProfileSequence(&size, &sequence) == 0 &&
             ICC_UpdateTag(p, kSigPseq, sequence, size) == 0;
        free(sequence);
    }
    return finish(p, ok && setCopyright(p, copyright, m));
}

// --- Device links from chains ----------------------------------------------

ICCProfile *CMM_CreateDeviceLink(ICCProfile *const *profiles, int count, const int32_t *intents,
                                 const uint32_t *options)
{
    if (profiles == nullptr || count <= 0)
        return nullptr;
    std::vector<ICCIntentPair> pairs = intentPairs(intents, count);
    std::vector<uint32_t> words;
    if (options != nullptr)
        for (int j = 0; j < count - 1; j++)
            words.push_back(cmm_packConversionFlags(options[j], 1));
    return icc_createLinkFromChain(profiles, (uint32_t)count, pairs.empty() ? nullptr : pairs.data(),
                                   options == nullptr || words.empty() ? nullptr : words.data(),
                                   nullptr);
}

ICCProfile *CMM_CreateDeviceLinkWithCustom(ICCProfile *const *profiles, int count,
                                           const int32_t *intents, uint32_t option,
                                           const char *const *optionTexts, int textCount,
                                           ICCJunctionCallback *callbacks, uint32_t version,
                                           const char *description, const char *language,
                                           ICCLinkStatus *status, uint8_t flag,
                                           int32_t gridPoints)
{
    (void)flag;
    if (profiles == nullptr || count <= 0 || textCount < 0)
        return nullptr;
    Utf8Text utf8(description);
    if (utf8.failed)
        return nullptr;
    std::vector<ICCIntentPair> pairs = intentPairs(intents, count);
    return icc_createLinkFromChainWithCustom(
        profiles, (uint32_t)count, pairs.empty() ? nullptr : pairs.data(),
        cmm_packConversionFlags(option, 1), optionTexts, (uint32_t)textCount, callbacks, version,
        utf8.text, language, gridPoints, status);
}

ICCProfile *CMM_CreateDeviceLinkWithStatusEx(ICCProfile *const *profiles, int count,
                                             const int32_t *intents, uint32_t option,
                                             const char *const *optionTexts, int textCount,
                                             uint32_t version, const char *description,
                                             const char *language, ICCLinkStatus *status,
                                             uint8_t flag, int32_t gridPoints)
{
    (void)flag;
    if (profiles == nullptr || count <= 0 || textCount < 0)
        return nullptr;
    Utf8Text utf8(description);
    if (utf8.failed)
        return nullptr;
    std::vector<ICCIntentPair> pairs = intentPairs(intents, count);
    return icc_createLinkFromChainWithStatusEx(
        profiles, (uint32_t)count, pairs.empty() ? nullptr : pairs.data(),
        cmm_packConversionFlags(option, 1), optionTexts, (uint32_t)textCount, version, utf8.text,
        language, gridPoints, status);
}

ICCProfile *CMM_CreateDeviceLinkWithStatus(ICCProfile *const *profiles, int count,
                                           const int32_t *intents, uint32_t option,
                                           const char *const *optionTexts, int textCount,
                                           uint32_t version, const char *description,
                                           const char *language, ICCLinkStatus *status)
{
    if (profiles == nullptr || count <= 0 || textCount < 0)
        return nullptr;
    Utf8Text utf8(description);
    if (utf8.failed)
        return nullptr;
    std::vector<ICCIntentPair> pairs = intentPairs(intents, count);
    return icc_createLinkFromChainWithStatus(
        profiles, (uint32_t)count, pairs.empty() ? nullptr : pairs.data(),
        cmm_packConversionFlags(option, 1), optionTexts, (uint32_t)textCount, version, utf8.text,
        language, status);
}

ICCProfile *CMM_CreateDeviceLinkWithOptions(ICCProfile *const *profiles, int count,
                                            const int32_t *intents, uint32_t option,
                                            const char *const *optionTexts, int textCount,
                                            uint32_t version, const char *description,
                                            const char *language)
{
    if (profiles == nullptr || count <= 0 || textCount < 0)
        return nullptr;
    Utf8Text utf8(description);
    if (utf8.failed)
        return nullptr;
    std::vector<ICCIntentPair> pairs = intentPairs(intents, count);
    return icc_createLinkFromChainWithOptions(
        profiles, (uint32_t)count, pairs.empty() ? nullptr : pairs.data(),
        cmm_packConversionFlags(option, 1), optionTexts, (uint32_t)textCount, version, utf8.text,
        language);
}

// --- Emulation and PDF-based Lab -------------------------------------------

ICCProfile *CMM_CreateEmulationProfile(ICCProfile *emulated, ICCProfile *output,
                                       const char *description, uint32_t options)
{
    if (emulated == nullptr || output == nullptr)
        return nullptr;
    Utf8Text utf8(description);
    if (utf8.failed)
        return nullptr;
    return ICC_CreateEmulationProfile(emulated, output, utf8.text, options);
}

ICCProfile *CMM_CreateLabProfile(const float white[3], const float *black, const float range[4])
{
    if (white == nullptr || range == nullptr)
        return nullptr;
    ICCProfile *p = (ICCProfile *)calloc(1, sizeof(ICCProfile));
    ICCPdfLab *lab = (ICCPdfLab *)calloc(1, sizeof(ICCPdfLab));
    if (p == nullptr || lab == nullptr) {
        free(p);
        free(lab);
        return nullptr;
    }
    for (int k = 0; k < 3; k++) {
        lab->white[k] = white[k];
        lab->black[k] = black != nullptr ? black[k] : 0.0f;
    }
    for (int k = 0; k < 4; k++) {
        float v = range[k];
        if (!(v >= -128.0f)) // NaN too
            v = -128.0f;
        if (v > 127.0f)
            v = 127.0f;
        lab->range[k] = (uint16_t)(v * 256.0f + 32768.5f);
    }
    p->pdfLab = lab;
    return p;
}
