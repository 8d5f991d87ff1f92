// Texts, colorants, video-card gamma, ink coverage, goal data and the
// private description of the call interface.

#include "engine/api/cmm_text.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "engine/api/cmm_internal.h"
#include "engine/api/cmm_profile.h"
#include "engine/colour/colourenc.h"
#include "engine/colour/profilelut.h"
#include "engine/encodings/l10n.h"
#include "engine/icc/iccnumbers.h"
#include "engine/icc/icctext.h"
#include "engine/icc/kvttags.h"
#include "engine/icc/tagtypes.h"

namespace {

const uint32_t kTagDesc = ICC_SIG('d', 'e', 's', 'c');
const uint32_t kTagClrt = ICC_SIG('c', 'l', 'r', 't');
const uint32_t kTagClot = ICC_SIG('c', 'l', 'o', 't');
const uint32_t kTagClro = ICC_SIG('c', 'l', 'r', 'o');
const uint32_t kTagVcgt = ICC_SIG('v', 'c', 'g', 't');
const uint32_t kClassLink = ICC_SIG('l', 'i', 'n', 'k');
const uint32_t kSpaceLab = ICC_SIG('L', 'a', 'b', ' ');

const uint32_t kVersion4 = 0x04000000;

// Bytes of one colorant record: 32-byte name and three 16-bit values.
const uint32_t kColorantRecord = 38;
const uint32_t kColorantHead = 12;
const size_t kColorantNameMax = 31;

const char *kPrivateDescriptionLanguage = "en_US";
const char *kPrivateDescriptionEncoding = "Cp1252";

// The decoded form of a tag (see cmm_tagForm), freed with the object.
struct TagForm {
    const uint8_t *form = nullptr;
    uint32_t size = 0;
    void *owned = nullptr;

    TagForm(ICCProfile *profile, uint32_t tagSig)
    {
        form = static_cast<const uint8_t *>(cmm_tagForm(profile, tagSig, &size, &owned));
        if (form != nullptr && size < 8)
            form = nullptr;
    }
    ~TagForm() { free(owned); }
    TagForm(const TagForm &) = delete;
    TagForm &operator=(const TagForm &) = delete;

    uint32_t type() const { return form != nullptr ? icc_ReadUInt32NumberNative(form) : 0; }
};

// 1 when the tag is in the profile's directory.
bool hasTag(ICCProfile *profile, uint32_t tagSig)
{
    const ICCTagList *list = profile->tagList;
    if (list == nullptr)
        return false;
    for (uint32_t k = 0; k < list->count; k++)
        if (list->entry[k].sig == tagSig)
            return true;
    return false;
}

// A setter may write the tag when it is absent or decodes as `type`.
bool mayWrite(ICCProfile *profile, uint32_t tagSig, uint32_t type)
{
    if (!hasTag(profile, tagSig))
        return true;
    TagForm existing(profile, tagSig);
    return existing.type() == type;
}

// A language code that is given must parse.
bool languageOk(const char *language)
{
    uint16_t lang = 0, country = 0;
    return language == nullptr || icc_ParseLanguageCode(language, &country, &lang) == 0;
}

// Splits a language code (NULL: codes 0).
void languageCodes(const char *language, uint16_t *lang, uint16_t *country)
{
    *lang = 0;
    *country = 0;
    if (language != nullptr && icc_ParseLanguageCode(language, country, lang) != 0) {
        *lang = 0;
        *country = 0;
    }
}

// The channels a colorant table of the tag must describe: the data colour
// space's for 'clrt', the PCS field's for 'clot' (device links only); 0
// when the tag is not allowed.
int expectedColorants(ICCProfile *profile, uint32_t tagSig)
{
    if (tagSig == kTagClrt)
        return icc_GetProfileNumChannels(profile);
    if (tagSig == kTagClot && profile->header->deviceClass == kClassLink)
        return icc_GetNumChannels(profile->header->pcs);
    return 0;
}

// Colorant values are Lab-encoded in a device link or under a Lab PCS.
bool colorantsInLab(ICCProfile *profile)
{
    return profile->header->deviceClass == kClassLink || profile->header->pcs == kSpaceLab;
}

uint16_t encode16(double v)
{
    v += 0.5;
    if (v <= 0.0)
        return 0;
    if (v >= 65535.0)
        return 65535;
    return static_cast<uint16_t>(v);
}

bool isGoalNumber(int which)
{
    return which == CMM_GOAL_DEFAULT || which == CMM_GOAL;
}

} // namespace

// ---------------------------------------------------------------------------
// Reading texts

char *CMM_GetDescription(ICCProfile *profile, const char *language, const char *encoding)
{
    if (!cmm_hasHeader(profile) || !languageOk(language))
        return nullptr;
    uint16_t lang, country;
    languageCodes(language, &lang, &country);
    return icc_GetDescriptionText(profile, lang, country, encoding);
}

char *CMM_GetCopyright(ICCProfile *profile, const char *language, const char *encoding)
{
    if (!cmm_hasHeader(profile) || !languageOk(language))
        return nullptr;
    uint16_t lang, country;
    languageCodes(language, &lang, &country);
    return icc_GetCprtText(profile, lang, country, encoding);
}

char *CMM_GetTagText(ICCProfile *profile, uint32_t tagSig, const char *unused,
                     const char *encoding)
{
    (void)unused;
    if (!cmm_hasHeader(profile))
        return nullptr;
    return icc_GetTextTagText(profile, tagSig, encoding);
}

char *CMM_GetDescTagText(ICCProfile *profile, uint32_t tagSig, const char *unused,
                         const char *encoding)
{
    (void)unused;
    if (!cmm_hasHeader(profile))
        return nullptr;
    return icc_GetDescText(profile, tagSig, encoding);
}

char *CMM_GetLocalizedTagText(ICCProfile *profile, uint32_t tagSig, const char *language,
                              const char *encoding)
{
    if (!cmm_hasHeader(profile) || !languageOk(language))
        return nullptr;
    return icc_GetMlucText(profile, tagSig, language, encoding);
}

char *CMM_GetPrivateDescription(ICCProfile *profile, const char *language,
                                const char *encoding)
{
    return CMM_GetLocalizedTagText(profile, KVT_TAG_DESCRIPTION, language, encoding);
}

int CMM_GetTagLanguages(ICCProfile *profile, uint32_t tagSig, char **list, int *count)
{
    if (!cmm_hasHeader(profile) || list == nullptr || count == nullptr)
        return -1;
    TagForm tag(profile, tagSig);
    if (tag.type() != ICC_TYPE_MLUC || tag.size < 16)
        return -1;
    uint64_t records = icc_ReadUInt32NumberNative(tag.form + 8);
    uint64_t recordSize = icc_ReadUInt32NumberNative(tag.form + 12);
    if (records > 0 && (recordSize < sizeof(ICCMlucRecord) ||
                        records > (tag.size - 16) / recordSize))
        return -1;
    if (records > INT32_MAX / 6)
        return -1;

    char *text = static_cast<char *>(malloc(6 * static_cast<size_t>(records) + 1));
    if (text == nullptr)
        return -1;
    size_t at = 0;
    for (uint64_t k = 0; k < records; k++) {
        ICCMlucRecord rec;
        memcpy(&rec, tag.form + 16 + k * recordSize, sizeof rec);
        if (k > 0)
            text[at++] = ',';
        text[at++] = static_cast<char>(rec.language >> 8);
        text[at++] = static_cast<char>(rec.language & 0xFF);
        if (rec.country != 0) {
            text[at++] = '_';
            text[at++] = static_cast<char>(rec.country >> 8);
            text[at++] = static_cast<char>(rec.country & 0xFF);
        }
    }
    text[at] = '\0';
    *list = text;
    *count = static_cast<int>(records);
    return 0;
}

int CMM_GetDescriptionLanguages(ICCProfile *profile, char **list, int *count)
{
    return CMM_GetTagLanguages(profile, kTagDesc, list, count);
}

// ---------------------------------------------------------------------------
// Writing texts

char **cmm_toUtf8StringArray(int count, const char *const *texts, const char *encoding)
{
    if (texts == nullptr || count < 1)
        return nullptr;
    char **result = static_cast<char **>(calloc(static_cast<size_t>(count), sizeof(char *)));
    if (result == nullptr)
        return nullptr;
    for (int k = 0; k < count; k++) {
        result[k] = cmm_toUtf8WithBom(encoding, texts[k]);
        if (result[k] == nullptr) {
            L10N_FreeArray(result, k);
            return nullptr;
        }
    }
    return result;
}

int CMM_SetDescTagText(ICCProfile *profile, uint32_t tagSig, const char *text,
                       const char *encoding)
{
    if (!cmm_hasHeader(profile) || text == nullptr)
        return -1;
    if (!mayWrite(profile, tagSig, ICC_TYPE_DESC))
        return -1;
    char *utf8 = cmm_toUtf8WithBom(encoding, text);
    if (utf8 == nullptr)
        return -1;
    int result = icc_UpdateDescTag(profile, tagSig, utf8);
    free(utf8);
    return result == 0 ? 0 : -1;
}

int CMM_SetLocalizedTagText(ICCProfile *profile, uint32_t tagSig, const char *const *texts,
                            const char *const *languages, int count, const char *encoding)
{
    if (!cmm_hasHeader(profile) || texts == nullptr || languages == nullptr || count < 1)
        return -1;
    for (int k = 0; k < count; k++)
        if (languages[k] == nullptr || !languageOk(languages[k]))
            return -1;
    if (!mayWrite(profile, tagSig, ICC_TYPE_MLUC))
        return -1;
    char **utf8 = cmm_toUtf8StringArray(count, texts, encoding);
    if (utf8 == nullptr)
        return -1;
    ICCMlucType *record = nullptr;
    uint32_t size = 0;
    int result = icc_CreateMlucType(utf8, languages, count, &record, &size);
    L10N_FreeArray(utf8, count);
    if (result == 0)
        result = ICC_UpdateTag(profile, tagSig, record, size);
    free(record);
    return result == 0 ? 0 : -1;
}

int CMM_SetDescription(ICCProfile *profile, const char *const *texts,
                       const char *const *languages, int count, const char *encoding)
{
    if (!cmm_hasHeader(profile) || texts == nullptr || count < 1)
        return -1;
    if (profile->header->version >= kVersion4)
        return CMM_SetLocalizedTagText(profile, kTagDesc, texts, languages, count, encoding);
    return CMM_SetDescTagText(profile, kTagDesc, texts[0], encoding);
}

int CMM_SetPrivateDescription(ICCProfile *profile, const char *text, const char *language,
                              const char *encoding)
{
    if (!cmm_hasHeader(profile) || text == nullptr)
        return -1;
    const char *texts[1] = {text};
    const char *languages[1] = {language != nullptr ? language : kPrivateDescriptionLanguage};
    return CMM_SetLocalizedTagText(profile, KVT_TAG_DESCRIPTION, texts, languages, 1,
                                   encoding != nullptr ? encoding
                                                       : kPrivateDescriptionEncoding);
}

// ---------------------------------------------------------------------------
// Video-card gamma

int CMM_SetVideoCardGamma(ICCProfile *profile, const uint16_t *red, const uint16_t *green,
                          const uint16_t *blue, int count)
{
    if (!cmm_hasHeader(profile) || red == nullptr || green == nullptr || blue == nullptr ||
        count < 1)
        return -1;
    ICCVcgtType *record = nullptr;
    uint32_t size = 0;
    if (icc_CreateVcgtType(red, green, blue, count, &record, &size) != 0)
        return -1;
    int result = ICC_UpdateTag(profile, kTagVcgt, record, size);
    free(record);
    return result == 0 ? 0 : -1;
}

// ---------------------------------------------------------------------------
// Colorants

int cmm_setColorantTable(ICCProfile *profile, uint32_t tagSig, const char *const *names,
                         const float *xyz, int count)
{
    if (!cmm_hasHeader(profile) || names == nullptr || xyz == nullptr)
        return -1;
    int expected = expectedColorants(profile, tagSig);
    if (expected < 1 || count != expected)
        return -1;
    for (int k = 0; k < count; k++)
        if (names[k] == nullptr || strlen(names[k]) > kColorantNameMax)
            return -1;

    uint32_t size = kColorantHead + kColorantRecord * static_cast<uint32_t>(count);
    uint8_t *form = static_cast<uint8_t *>(calloc(1, size));
    if (form == nullptr)
        return -1;
    icc_WriteSignatureNative(form, ICC_TYPE_CLRT);
    icc_WriteUInt32NumberNative(form + 8, static_cast<uint32_t>(count));
    const bool lab = colorantsInLab(profile);
    static const float d50[3] = {0.9642f, 1.0f, 0.8249f};
    for (int k = 0; k < count; k++) {
        uint8_t *entry = form + kColorantHead + kColorantRecord * static_cast<uint32_t>(k);
        memcpy(entry, names[k], strlen(names[k]));
        const float *value = xyz + 3 * k;
        uint16_t stored[3];
        if (lab) {
            float l[3];
            icc_XYZToLab(value, d50, l);
            stored[0] = encode16(l[0] * 652.8);
            stored[1] = encode16(l[1] * 256.0 + 32768.0);
            stored[2] = encode16(l[2] * 256.0 + 32768.0);
        } else {
            for (int c = 0; c < 3; c++)
                stored[c] = encode16(value[c] * 32768.0);
        }
        for (int c = 0; c < 3; c++)
            icc_WriteUInt16NumberNative(entry + 32 + 2 * c, stored[c]);
    }
    int result = ICC_UpdateTag(profile, tagSig, form, size);
    free(form);
    return result == 0 ? 0 : -1;
}

int CMM_SetColorantTable(ICCProfile *profile, const char *const *names, const float *xyz,
                         int count)
{
    return cmm_setColorantTable(profile, kTagClrt, names, xyz, count);
}

int CMM_SetColorantTableOut(ICCProfile *profile, const char *const *names, const float *xyz,
                            int count)
{
    return cmm_setColorantTable(profile, kTagClot, names, xyz, count);
}

char *cmm_getColorant(int index, uint32_t tagSig, ICCProfile *profile, float *xyz)
{
    if (!cmm_hasHeader(profile) || index < 0 || index >= expectedColorants(profile, tagSig))
        return nullptr;
    TagForm tag(profile, tagSig);
    if (tag.type() != ICC_TYPE_CLRT || tag.size < kColorantHead)
        return nullptr;
    uint64_t records = icc_ReadUInt32NumberNative(tag.form + 8);
    uint64_t end = kColorantHead + kColorantRecord * (static_cast<uint64_t>(index) + 1);
    if (static_cast<uint64_t>(index) >= records || end > tag.size)
        return nullptr;

    const uint8_t *entry = tag.form + end - kColorantRecord;
    size_t length = strnlen(reinterpret_cast<const char *>(entry), 32);
    char *name = static_cast<char *>(malloc(length + 1));
    if (name == nullptr)
        return nullptr;
    memcpy(name, entry, length);
    name[length] = '\0';

    if (xyz != nullptr) {
        uint16_t stored[3];
        for (int c = 0; c < 3; c++)
            stored[c] = icc_ReadUInt16NumberNative(entry + 32 + 2 * c);
        if (colorantsInLab(profile)) {
            static const uint16_t d50[3] = {31595, 32768, 27030};
            uint16_t xyz16[3];
            icc_Lab16ToXYZ16(stored, d50, xyz16);
            for (int c = 0; c < 3; c++)
                xyz[c] = xyz16[c] / 32768.0f;
        } else {
            for (int c = 0; c < 3; c++)
                xyz[c] = stored[c] / 32768.0f;
        }
    }
    return name;
}

char *CMM_GetColorant(ICCProfile *profile, int index, float *xyz)
{
    return cmm_getColorant(index, kTagClrt, profile, xyz);
}

char *CMM_GetColorantOut(ICCProfile *profile, int index, float *xyz)
{
    return cmm_getColorant(index, kTagClot, profile, xyz);
}

int CMM_GetColorantOrder(ICCProfile *profile, int *order, int length)
{
    if (!cmm_hasHeader(profile) || order == nullptr || length < 1 ||
        length != icc_GetProfileNumChannels(profile))
        return -1;
    TagForm tag(profile, kTagClro);
    if (tag.type() != ICC_TYPE_CLRO || tag.size < 12)
        return -1;
    uint64_t entries = icc_ReadUInt32NumberNative(tag.form + 8);
    if (entries > tag.size - 12u)
        return -1;
    for (uint64_t k = 0; k < entries && k < static_cast<uint64_t>(length); k++)
        order[k] = tag.form[12 + k];
    return 0;
}

// ---------------------------------------------------------------------------
// Total ink coverage and goal data

int CMM_GetTotalInkCoverage(ICCProfile *profile, int intent)
{
    if (!cmm_hasHeader(profile))
        return -1;
    if (intent >= 0 && intent <= 2)
        return icc_GetMaxTotalInk(profile, intent);
    if (intent != -1)
        return -1;
    int best = -1;
    for (int k = 0; k <= 2; k++) {
        int ink = icc_GetMaxTotalInk(profile, k);
        if (ink > best)
            best = ink;
    }
    return best;
}

int cmm_findGoalBlob(int which, const void *form, uint32_t formSize, uint8_t **buffer,
                     uint32_t *size)
{
    if (!isGoalNumber(which) || form == nullptr || buffer == nullptr || size == nullptr)
        return -1;
    const uint8_t *data = nullptr;
    uint32_t length = 0;
    if (kvt_FindPackedDataset(form, formSize, which == CMM_GOAL_DEFAULT ? "DEFGOAL" : "GOAL",
                              &data, &length) != 0)
        return -1;
    uint8_t *copy = static_cast<uint8_t *>(malloc(length > 0 ? length : 1));
    if (copy == nullptr)
        return -1;
    if (length > 0)
        memcpy(copy, data, length);
    *buffer = copy;
    *size = length;
    return 0;
}

int CMM_GetGoalData(ICCProfile *profile, int which, uint8_t **buffer, uint32_t *size)
{
    if (!cmm_hasHeader(profile) || buffer == nullptr || size == nullptr || !isGoalNumber(which))
        return -1;
    TagForm tag(profile, KVT_TAG_PROFILE);
    if (tag.type() != ICC_TYPE_KVT1)
        return -1;
    return cmm_findGoalBlob(which, tag.form, tag.size, buffer, size);
}

// ---------------------------------------------------------------------------
// Empty profile sequence

int cmm_createEmptyProfileSequence(uint32_t *size, uint8_t **data)
{
    if (size == nullptr || data == nullptr)
        return -1;
    *size = 0;
    *data = nullptr;
    // Each entry: manufacturer, model, attributes and technology (20 zero
    // bytes), then two empty textDescriptions of 91 bytes: type, reserved,
    // ASCII count 1 and its zero byte, Unicode language and count 0,
    // ScriptCode code and count 0 and the 67 bytes of the ScriptCode field.
    const uint32_t descSize = 91;
    const uint32_t entrySize = 20 + 2 * descSize;
    const uint32_t length = (12 + 2 * entrySize + 3) & ~3u;
    uint8_t *tag = static_cast<uint8_t *>(calloc(1, length));
    if (tag == nullptr)
        return -1;
    icc_WriteSignature(tag, ICC_TYPE_PSEQ);
    icc_WriteUInt32Number(tag + 8, 2);
    for (uint32_t e = 0; e < 2; e++) {
        uint8_t *entry = tag + 12 + e * entrySize;
        for (uint32_t d = 0; d < 2; d++) {
            uint8_t *desc = entry + 20 + d * descSize;
            icc_WriteSignature(desc, ICC_TYPE_DESC);
            icc_WriteUInt32Number(desc + 8, 1);
        }
    }
    *size = length;
    *data = tag;
    return 0;
}
