/*
 * Turns a chain of profiles into one device-link profile by sampling the chain into a 16-bit
 * table. The public entry points fill a LinkRequest and hand it to buildLink, which creates the
 * chain, then a link with its header and texts, then the profile sequence and the table, and last
 * attaches those two as tags. The chain is needed until the table is sampled and is freed right
 * after. A status record given by the caller runs through chain creation and sampling; a stop
 * noted in it makes the build give up and free what it has made. A tag's memory belongs to the
 * link once it is set successfully.
 */
#include "engine/conversions/devlink.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "engine/brain/brain.h"
#include "engine/conversions/gamutfix.h"
#include "engine/encodings/l10n.h"
#include "engine/icc/iccbuild.h"
#include "engine/icc/iccnumbers.h"
#include "engine/icc/icctext.h"
#include "engine/icc/iccwrite.h"

namespace {

const uint32_t kSigDesc = ICC_SIG('d', 'e', 's', 'c');
const uint32_t kSigCprt = ICC_SIG('c', 'p', 'r', 't');
const uint32_t kSigPseq = ICC_SIG('p', 's', 'e', 'q');
const uint32_t kSigA2B0 = ICC_SIG('A', '2', 'B', '0');
const uint32_t kSigDmnd = ICC_SIG('d', 'm', 'n', 'd');
const uint32_t kSigDmdd = ICC_SIG('d', 'm', 'd', 'd');
const uint32_t kSigTech = ICC_SIG('t', 'e', 'c', 'h');
const uint32_t kTypeSig = ICC_SIG('s', 'i', 'g', ' ');

const char kCodePage[] = "Cp1252";
// The three bytes that lead a UTF-8 text; icc_createLinkProfile puts them before a description
// that lacks them.
const char kUtf8Mark[] = "\xEF\xBB\xBF";
const char kDefaultLanguage[] = "en_US";
// Language of the 'mluc' records made for the sequence, whatever language the link itself uses.
const char kSequenceLanguage[] = "en";

// Largest grid count a lut16 can hold (one byte).
const int kMaxLut16Grid = 255;
// Entries of the link's input and output tables.
const int kTableEntries = 256;

// Size of the empty records of a profile sequence.
const uint32_t kEmptyDescSize = 96;
// A 'mluc' head with no records: type, reserved bytes, count and record size, four bytes each.
const uint32_t kEmptyMlucSize = 16;

// ---------------------------------------------------------------------------
// Growable byte buffer of the profile sequence.

struct Bytes {
    uint8_t *data = nullptr;
    size_t size = 0;
    size_t capacity = 0;
    // Stays set after the first failure and turns later calls of grow into no-ops, so a caller can
    // append freely and test it once at the end.
    bool failed = false;

    // The buffer owns its block, so the helpers take it by reference; a copy would free the same
    // block twice.
    ~Bytes() { free(data); }

    // Adds n zero bytes at the end and returns their start. The pointer is good only until the
    // next call, since realloc may move the block.
    uint8_t *grow(size_t n)
    {
        if (failed)
            return nullptr;
        if (size + n > capacity) {
            // The capacity doubles from 256 until the new bytes fit: 250 bytes in use and 20 more
            // lead to 512.
            size_t want = capacity ? capacity : 256;
            while (want < size + n)
                want *= 2;
            // Kept in a second pointer, because after a failed realloc the old block still exists
            // and the destructor must free it.
            uint8_t *more = (uint8_t *)realloc(data, want);
            if (more == nullptr) {
                failed = true;
                return nullptr;
            }
            data = more;
            capacity = want;
        }
        uint8_t *at = data + size;
        memset(at, 0, n);
        size += n;
        return at;
    }

    void append(const uint8_t *bytes, size_t n)
    {
        uint8_t *at = grow(n);
        if (at != nullptr && n > 0)
            memcpy(at, bytes, n);
    }
};

// The decoded form of a loaded tag and its stored size, or NULL.
const void *loadedTag(ICCProfile *profile, uint32_t tagSig, uint32_t *storedSize)
{
    if (profile->header == nullptr)
        return nullptr;
    // The returned form belongs to the profile and must not be freed by the caller.
    int index = ICC_LoadTag(profile, tagSig);
    if (index < 0 || profile->tagData == nullptr || profile->tagData[index] == nullptr)
        return nullptr;
    const void *form = profile->tagData[index];
    uint32_t size = icc_GetStoredSize(form, profile->tagDataSize[index]);
    // A stored tag starts with a four-byte type and four reserved bytes, so anything shorter has
    // no usable type.
    if (size < 8)
        return nullptr;
    *storedSize = size;
    return form;
}

uint32_t formType(const void *form)
{
    uint32_t type;
    // The type is the first field of a decoded form, whichever kind it is; memcpy reads it without
    // assuming a struct type.
    memcpy(&type, form, sizeof type);
    return type;
}

// The stored bytes of a decoded form (free() them), or NULL.
uint8_t *storedBytes(const void *form, uint32_t size)
{
    uint8_t *bytes = (uint8_t *)calloc(1, size);
    if (bytes != nullptr && icc_RestoreTagType(bytes, form, size) != 0) {
        free(bytes);
        return nullptr;
    }
    return bytes;
}

void appendEmptyDesc(Bytes &out)
{
    // 'desc', reserved, an ASCII part of 6 zero bytes (an empty text filling
    // the record), no Unicode part and an empty ScriptCode part: 96 bytes.
    uint8_t record[kEmptyDescSize] = {0};
    icc_WriteUInt32Number(record, ICC_TYPE_DESC);
    // The 96 bytes are 12 up to the end of the ASCII count, 6 of text, 8 for the Unicode language
    // and count, and 70 for the ScriptCode part.
    icc_WriteUInt32Number(record + 8, 6);
    out.append(record, sizeof record);
}

// Appends a stored 'desc' record exactly as long as its own counts say, so
// that a reader walking the sequence finds the next record where it starts:
// trailing padding of the tag is left out and a record cut short is
// completed with zero bytes. A record whose counts run beyond its bytes is
// replaced by the empty record.
void appendDescRecord(Bytes &out, const uint8_t *bytes, uint32_t size)
{
    // The lengths are 64-bit, because a count read from the file can be close to the 32-bit limit
    // and the sums below must not wrap.
    uint64_t ascii = size >= 12 ? icc_ReadUInt32Number(bytes + 8) : 0;
    uint64_t end = 12 + ascii;
    if (size < 12 || end > size) {
        appendEmptyDesc(out);
        return;
    }
    // The Unicode part is a language code and a count, four bytes each, then two bytes per unit.
    // If the record ends before the count, the part is taken as empty.
    if (end + 8 <= size) {
        uint64_t units = icc_ReadUInt32Number(bytes + end + 4);
        if (end + 8 + 2 * units > size) {
            appendEmptyDesc(out);
            return;
        }
        end += 8 + 2 * units;
    } else {
        end += 8;
    }
    // The ScriptCode part has a fixed size: a two-byte code, a one-byte count and 67 text bytes.
    // An ASCII count of 6 without Unicode gives 12 + 6 + 8 + 70 = 96.
    end += 2 + 1 + 67;
    // grow returns zeroed bytes, so copying the smaller of the two lengths both drops padding and
    // fills up a short record.
    uint8_t *at = out.grow((size_t)end);
    if (at != nullptr)
        memcpy(at, bytes, (size_t)(end < size ? end : size));
}

// Appends a stored 'mluc' record up to the end of its last text (the loader
// has checked that the records and texts lie inside the tag).
void appendMlucRecord(Bytes &out, const uint8_t *bytes, uint32_t size)
{
    // The caller must pass at least 16 bytes, as the count and the record size are read from
    // offsets 8 and 12.
    uint32_t count = icc_ReadUInt32Number(bytes + 8);
    uint32_t recordSize = icc_ReadUInt32Number(bytes + 12);
    uint64_t end = 16 + (uint64_t)count * recordSize;
    for (uint32_t k = 0; k < count && end <= size; k++) {
        const uint8_t *rec = bytes + 16 + (size_t)k * recordSize;
        // Each record holds its text length at offset 4 and its text offset at 8. Texts may be
        // stored in any order, so the largest end counts: one 12-byte record with 20 bytes of text
        // at offset 28 ends at 48.
        uint64_t textEnd =
            (uint64_t)icc_ReadUInt32Number(rec + 8) + icc_ReadUInt32Number(rec + 4);
        if (textEnd > end)
            end = textEnd;
    }
    if (end > size)
        end = size;
    out.append(bytes, (size_t)end);
}

void appendEmptyMluc(Bytes &out)
{
    uint8_t record[kEmptyMlucSize] = {0};
    icc_WriteUInt32Number(record, ICC_TYPE_MLUC);
    // The record size is 12 even though the count stays 0.
    icc_WriteUInt32Number(record + 12, 12);
    out.append(record, sizeof record);
}

// Appends a record made in memory ('desc' or 'mluc' form) and frees it.
void appendMadeRecord(Bytes &out, void *form, uint32_t size, bool isDesc)
{
    // The form is freed whether or not the conversion worked, so a caller must not touch it after
    // this call.
    uint8_t *bytes = storedBytes(form, size);
    free(form);
    if (bytes == nullptr) {
        out.failed = true;
        return;
    }
    if (isDesc)
        appendDescRecord(out, bytes, size);
    else
        appendMlucRecord(out, bytes, size);
    free(bytes);
}

// Appends one device description of a profile as the version wants it.
void appendDescription(Bytes &out, ICCProfile *profile, uint32_t tagSig, bool mluc)
{
    // There are three ways: a tag already of the wanted type is copied as stored, one of the other
    // type is reduced to its text and rebuilt, and one that is absent or of another type becomes
    // an empty record. A record is appended in each case unless memory fails, because every
    // sequence entry needs both descriptions.
    uint32_t size = 0;
    const void *form = loadedTag(profile, tagSig, &size);
    uint32_t type = form != nullptr ? formType(form) : 0;

    if (type == (mluc ? ICC_TYPE_MLUC : ICC_TYPE_DESC)) {
        uint8_t *bytes = storedBytes(form, size);
        if (bytes == nullptr) {
            out.failed = true;
            return;
        }
        // A 'mluc' tag too short for its count and record size is replaced by the empty record,
        // since appendMlucRecord reads both.
        if (mluc && size >= 16)
            appendMlucRecord(out, bytes, size);
        else if (mluc)
            appendEmptyMluc(out);
        else
            appendDescRecord(out, bytes, size);
        free(bytes);
        return;
    }

    // Stays NULL for a type that is neither 'mluc' nor 'desc', and for a tag that yields no text.
    char *text = nullptr;
    if (type == ICC_TYPE_MLUC)
        text = icc_GetMlucText(profile, tagSig, nullptr, nullptr);
    else if (type == ICC_TYPE_DESC)
        text = icc_GetDescText(profile, tagSig, nullptr);
    if (text == nullptr) {
        if (mluc)
            appendEmptyMluc(out);
        else
            appendEmptyDesc(out);
        return;
    }

    uint32_t madeSize = 0;
    if (mluc) {
        ICCMlucType *made = nullptr;
        const char *texts[1] = {text};
        const char *codes[1] = {kSequenceLanguage};
        // appendMadeRecord takes over the made form. A failure marks the buffer, which makes the
        // whole sequence fail instead of leaving out a record.
        if (icc_CreateMlucType(texts, codes, 1, &made, &madeSize) == 0)
            appendMadeRecord(out, made, madeSize, false);
        else
            out.failed = true;
    } else {
        ICCDescType *made = nullptr;
        if (icc_CreateDescType(text, &made, &madeSize) == 0)
            appendMadeRecord(out, made, madeSize, true);
        else
            out.failed = true;
    }
    free(text);
}

// The technology signature of a profile's 'tech' tag of type 'sig ', else 0.
uint32_t technology(ICCProfile *profile)
{
    // A signature tag takes 12 bytes: type, reserved bytes and the signature at offset 8.
    if (profile->header == nullptr || icc_GetTagSize(profile, kSigTech) < 12)
        return 0;
    uint8_t *bytes = nullptr;
    uint32_t length = 0;
    uint32_t result = 0;
    // The loaded bytes are tested again for length and type, so a 'tech' tag of another type
    // counts as no technology.
    if (ICC_LoadTagRaw(profile, kSigTech, &bytes, &length) == 0 && bytes != nullptr &&
        length >= 12 && icc_ReadUInt32Number(bytes) == kTypeSig)
        result = icc_ReadUInt32Number(bytes + 8);
    free(bytes);
    return result;
}

// ---------------------------------------------------------------------------
// Texts of the link profile

// A 'text' form of an ASCII text, and its stored size.
ICCTextType *makeTextForm(const char *text, uint32_t *size)
{
    // The terminating zero is part of the stored text, so the stored size is the 8 bytes of type
    // and reserved field plus the text with its zero.
    size_t n = strlen(text) + 1;
    ICCTextType *form = (ICCTextType *)calloc(1, sizeof(ICCTextType) + n);
    if (form == nullptr)
        return nullptr;
    form->sig = ICC_TYPE_TEXT;
    memcpy(form->text, text, n);
    *size = (uint32_t)(8 + n);
    return form;
}

// A one-language 'mluc' form of a UTF-8 text.
void *makeMlucForm(const char *utf8, const char *code, uint32_t *size)
{
    ICCMlucType *form = nullptr;
    const char *texts[1] = {utf8};
    const char *codes[1] = {code};
    if (icc_CreateMlucType(texts, codes, 1, &form, size) != 0)
        return nullptr;
    return form;
}

// ---------------------------------------------------------------------------
// Sampling

// Grid node values along one input, by the chain's input channel count.
void gridNodeValues(int inputs, int g, uint16_t *values)
{
    // Needs g of at least 2, since g - 1 is the divisor. The rounding depends on the channel
    // count: with 4 points, node 1 is 21845 for one input, but (65535 + 5) / 3 cut to 21846 for
    // three, four or six.
    for (int k = 0; k < g; k++) {
        long v;
        if (inputs == 1) {
            v = lround(65535.0 * k / (g - 1));
        } else if (inputs == 3 || inputs == 4 || inputs == 6) {
            // (65535 k + 5) / (g - 1) overshoots 65535 at the last node of
            // grids of 6 points and fewer; the node stays on the scale.
            v = (65535L * k + 5) / (g - 1);
        } else {
            v = lroundf(65535.0f * (float)k / (float)(g - 1));
        }
        // With two points and three inputs, the last node works out as 65540 and is cut to 65535
        // here; without the cut the cast would wrap it to 4.
        values[k] = (uint16_t)(v < 0 ? 0 : v > 65535 ? 65535 : v);
    }
}

// Asks the status callback at one step of the first input; true to stop.
bool askToStop(ICCLinkStatus *status, int step, int g)
{
    if (status == nullptr || status->callback == nullptr)
        return false;
    // A divisor of 0 counts as 1. With base 67 and divisor 3, step 16 of 33 reports 48 / 3 + 67 =
    // 83 percent.
    int32_t divisor = status->divisor != 0 ? status->divisor : 1;
    int percent = (100 * step / g) / divisor + status->base;
    if (status->callback(percent, status->user) != 0) {
        // Recorded in the status as well as returned, so that buildLink can see the stop after the
        // sampling call has ended.
        status->cancelled = 1;
        return true;
    }
    return false;
}

void identityTables(uint16_t *tables, int channels)
{
    for (int c = 0; c < channels; c++)
        for (int i = 0; i < kTableEntries; i++)
            tables[c * kTableEntries + i] = (uint16_t)(i * 257);
}

// ---------------------------------------------------------------------------
// Building

struct LinkRequest {
    ICCProfile *const *profiles;
    uint32_t count;
    // Rewritten during chain creation with the intents actually used, so the caller's array
    // changes.
    ICCIntentPair *intentPairs;
    const uint32_t *optionWords; // plain chain: one word per junction
    bool plain;                  // icc_createMultiConversion
    uint32_t optionWord;         // option-string chain
    const char *const *optionStrings;
    uint32_t stringCount;
    // Stays the caller's; the chain only borrows it while the link is built.
    ICCJunctionCallback *callbacks;
    uint32_t version;
    // Decides the kind of description records in the sequence, while version goes into the link's
    // header and decides the kind of its texts.
    uint32_t sequenceVersion;
    const char *description;
    const char *language;
    int gridPoints;
    ICCLinkStatus *status;
};

bool cancelled(const ICCLinkStatus *status) { return status != nullptr && status->cancelled != 0; }

ICCProfile *buildLink(const LinkRequest &r)
{
    if (r.status != nullptr) {
        // Reset before the chain is created, because creating it with gamut fixing can set a base
        // and divisor that the sampling must still find.
        r.status->cancelled = 0;
        r.status->base = 0;
        r.status->divisor = 1;
    }

    ICCMultiConversion *chain =
        r.plain ? icc_createMultiConversion(r.profiles, r.count, r.intentPairs, r.optionWords)
                : icc_createMultiConversionWithOptions(r.optionStrings, r.stringCount,
                                                       r.optionWord, r.profiles, r.count,
                                                       r.intentPairs, r.status);
    if (chain == nullptr)
        return nullptr;
    // A stop during gamut fixing still yields a chain, only without the fixing. This test keeps
    // such a chain from becoming a link.
    if (cancelled(r.status)) {
        icc_freeMultiConversion(&chain);
        return nullptr;
    }
    // Installed before the sampling so that the callbacks take part in the table. The array needs
    // one entry for each junction.
    if (r.callbacks != nullptr)
        chain->callbacks = r.callbacks;

    ICCProfile *link = icc_createLinkProfile(r.language, chain, r.version, r.description);
    if (link == nullptr) {
        icc_freeMultiConversion(&chain);
        return nullptr;
    }

    ICCProfileSeqDescType *sequence = nullptr;
    uint32_t sequenceSize = 0;
    if (icc_createProfileSequence(&sequenceSize, r.profiles, r.count, r.sequenceVersion,
                                  &sequence) != 0) {
        ICC_Close(&link);
        icc_freeMultiConversion(&chain);
        return nullptr;
    }

    ICCLut16Type *table = nullptr;
    uint32_t tableSize = 0;
    // A stop counts as a failure even if the table was finished. The table pointer is still NULL
    // after a failed call, so freeing it here is harmless.
    if (icc_createLut16FromMultiConversion(&tableSize, &table, chain, r.gridPoints, r.status) !=
            0 ||
        cancelled(r.status)) {
        free(table);
        free(sequence);
        ICC_Close(&link);
        icc_freeMultiConversion(&chain);
        return nullptr;
    }
    // All that the link needs from the chain is now in the table, and the remaining steps have one
    // thing less to release.
    icc_freeMultiConversion(&chain);

    // Until this succeeds the sequence is still owned here and has to be freed on failure.
    // Afterwards it goes with the link, which is why the next failure path frees only the table.
    if (ICC_SetProfileTagData(link, kSigPseq, sequence, sequenceSize) != 0) {
        free(sequence);
        free(table);
        ICC_Close(&link);
        return nullptr;
    }
    if (ICC_SetProfileTagData(link, kSigA2B0, table, tableSize) != 0) {
        free(table);
        ICC_Close(&link);
        return nullptr;
    }
    // Worked out again, because both tags were empty when the link was first sized.
    link->header->size = icc_GetPackedSize(link);
    return link;
}

} // namespace

// ---------------------------------------------------------------------------

ICCProfile *icc_createLinkProfile(const char *language, const ICCMultiConversion *chain,
                                  uint32_t version, const char *description)
{
    if (chain == nullptr || chain->count == 0 || chain->links == nullptr ||
        chain->links[0] == nullptr)
        return nullptr;

    int64_t now = brain_Time(nullptr);
    struct tm when;
    const struct tm *local = brain_LocalTime(&now);
    if (local == nullptr)
        return nullptr;
    // Copied at once, so the date used below does not depend on storage owned by the time
    // function.
    when = *local;
    // The struct counts years from 1900 and months from 0.
    int year = when.tm_year + 1900, month = when.tm_mon + 1, day = when.tm_mday;
    int hour = when.tm_hour, minute = when.tm_min, second = when.tm_sec;

    char notice[96];
    snprintf(notice, sizeof notice, "Copyright (c) %d KVT. All rights reserved.", year);

    char *ownedDescription = nullptr;
    // A description that already has the mark is used as it is, and ownedDescription stays NULL.
    // The other two cases build a new string that must be freed.
    if (description != nullptr && strncmp(description, kUtf8Mark, 3) != 0) {
        // UTF-8 text in the engine leads with the byte-order mark.
        size_t n = strlen(description);
        // Room for three mark bytes, the text and its terminating zero.
        ownedDescription = (char *)malloc(n + 4);
        if (ownedDescription == nullptr)
            return nullptr;
        memcpy(ownedDescription, kUtf8Mark, 3);
        memcpy(ownedDescription + 3, description, n + 1);
        description = ownedDescription;
    } else if (description == nullptr) {
        char text[96];
        // Without a description, the link is named by its local date and time down to the second.
        snprintf(text, sizeof text, "Device Link Profile %d.%d.%d.%d.%d.%d", year, month, day,
                 hour, minute, second);
        if (L10N_ToUTF8(text, kCodePage, &ownedDescription) != 0)
            return nullptr;
        description = ownedDescription;
    }

    void *descForm = nullptr, *cprtForm = nullptr;
    uint32_t descSize = 0, cprtSize = 0;
    // From version 4.0 on, both texts are 'mluc' forms in one language; before that, the notice is
    // a 'text' form and the description a 'desc' form. The description is made only if the notice
    // worked, and a missing form is caught below for both branches.
    if (version >= DEVLINK_VERSION_4_0) {
        const char *code = language != nullptr && *language ? language : kDefaultLanguage;
        char *utf8Notice = nullptr;
        if (L10N_ToUTF8(notice, kCodePage, &utf8Notice) == 0) {
            cprtForm = makeMlucForm(utf8Notice, code, &cprtSize);
            free(utf8Notice);
        }
        if (cprtForm != nullptr)
            descForm = makeMlucForm(description, code, &descSize);
    } else {
        cprtForm = makeTextForm(notice, &cprtSize);
        ICCDescType *desc = nullptr;
        if (cprtForm != nullptr && icc_CreateDescType(description, &desc, &descSize) == 0)
            descForm = desc;
    }
    free(ownedDescription);
    if (descForm == nullptr || cprtForm == nullptr) {
        free(descForm);
        free(cprtForm);
        return nullptr;
    }

    // The link carries the output intent of its last junction: with three profiles that is pair 1.
    // A chain of one profile has no pairs, so its own header intent is used.
    uint32_t intent = chain->count > 1 && chain->intents != nullptr
                          ? (uint32_t)chain->intents[chain->count - 2].intentOut
                          : chain->links[0]->headerIntent;
    const uint32_t kvt = ICC_SIG('K', 'V', 'T', ' ');
    ICCProfile *link = (ICCProfile *)calloc(1, sizeof(ICCProfile));
    // The tests stop at the first failure. Date and time are passed two values to a word, the
    // first in the low 16 bits. The sequence and table tags get size 0 here and are filled by
    // buildLink, so the link is not complete when this function returns.
    bool made =
        link != nullptr &&
        ICC_CreateHeader(link, 0, ICC_SIG('L', 'i', 'n', 'o'), version,
                         ICC_SIG('l', 'i', 'n', 'k'), chain->inSpace, chain->outSpace,
                         (uint32_t)year | (uint32_t)month << 16,
                         (uint32_t)day | (uint32_t)hour << 16,
                         (uint32_t)minute | (uint32_t)second << 16, ICC_MAGIC,
                         ICC_SIG('M', 'S', 'F', 'T'), 0, kvt, kvt, 0, 0, intent, 63190, 65536,
                         54060, kvt, nullptr, 4) == 0 &&
        ICC_CreateTagList(link, 0, kSigDesc, descSize, 0) == 0 &&
        ICC_CreateTagList(link, 1, kSigCprt, cprtSize, 0) == 0 &&
        ICC_CreateTagList(link, 2, kSigPseq, 0, 0) == 0 &&
        ICC_CreateTagList(link, 3, kSigA2B0, 0, 0) == 0;
    if (made && ICC_SetProfileTagData(link, kSigDesc, descForm, descSize) == 0) {
        // The link owns the form now. Clearing the pointer keeps the shared cleanup below from
        // freeing it a second time.
        descForm = nullptr;
        if (ICC_SetProfileTagData(link, kSigCprt, cprtForm, cprtSize) == 0)
            cprtForm = nullptr;
        else
            made = false;
    } else {
        made = false;
    }
    free(descForm);
    free(cprtForm);
    if (!made) {
        ICC_Close(&link);
        return nullptr;
    }
    link->header->size = icc_GetPackedSize(link);
    return link;
}

int icc_createProfileSequence(uint32_t *size, ICCProfile *const *profiles, uint32_t count,
                              uint32_t version, ICCProfileSeqDescType **record)
{
    if (size == nullptr || profiles == nullptr || count == 0 || record == nullptr)
        return -1;
    bool mluc = version >= DEVLINK_VERSION_4_0;
    // Its destructor releases the bytes on every return, so the early exits need no cleanup.
    Bytes data;
    for (uint32_t i = 0; i < count && !data.failed; i++) {
        ICCProfile *profile = profiles[i];
        if (profile == nullptr)
            return -1;
        const ICCHeader *h = profile->header;
        uint32_t tech = technology(profile);
        // The fixed part of an entry: manufacturer, model, eight bytes of attributes and the
        // technology. It is filled before the descriptions are appended, since they may move the
        // buffer.
        uint8_t *fixed = data.grow(20);
        if (fixed == nullptr)
            break;
        // A profile without a header keeps zeros in these fields.
        if (h != nullptr) {
            icc_WriteUInt32Number(fixed, h->manufacturer);
            icc_WriteUInt32Number(fixed + 4, h->model);
            icc_WriteUInt64Number(fixed + 8, h->attributes[0], h->attributes[1]);
        }
        icc_WriteUInt32Number(fixed + 16, tech);
        appendDescription(data, profile, kSigDmnd, mluc);
        appendDescription(data, profile, kSigDmdd, mluc);
    }
    // The margin of 64 keeps the rounded tag size below from passing the 32-bit limit.
    if (data.failed || data.size > UINT32_MAX - 64)
        return -1;

    // Adds room for the leading fields and zero padding, then cuts to a multiple of 4. One version
    // 2 profile without descriptions has 20 + 96 + 96 = 212 bytes, which gives (212 + 19) cut to
    // 228.
    uint32_t tagSize = (uint32_t)((data.size + 19) & ~(size_t)3);
    ICCProfileSeqDescType *form = (ICCProfileSeqDescType *)calloc(1, tagSize);
    if (form == nullptr)
        return -1;
    form->sig = ICC_TYPE_PSEQ;
    form->count = count;
    memcpy(form->data, data.data, data.size);
    *record = form;
    *size = tagSize;
    return 0;
}

int icc_createLut16FromMultiConversion(uint32_t *size, ICCLut16Type **record,
                                       const ICCMultiConversion *chain, int gridPoints,
                                       ICCLinkStatus *status)
{
    if (size == nullptr || record == nullptr || chain == nullptr)
        return -1;
    int inputs = icc_GetNumChannels(chain->inSpace);
    int outputs = icc_GetNumChannels(chain->outSpace);
    if (inputs < 1 || inputs > 15 || outputs < 1 || outputs > 15)
        return -1;

    // The requested count is only a wish; the grid count used is the one returned here. Two points
    // are the least that node spacing can work with.
    int g = icc_chooseGridPoints(gridPoints, chain, 0);
    if (g < 2)
        return -1;
    // The count is stored in one byte and also sizes the array of node values, so it is cut before
    // either use.
    if (g > kMaxLut16Grid)
        g = kMaxLut16Grid;

    // One node for each combination of grid steps: 17 points and four inputs give 83521.
    uint64_t nodes = 1;
    for (int i = 0; i < inputs; i++)
        nodes *= (uint64_t)g;
    uint64_t entries = (uint64_t)kTableEntries * (inputs + outputs) + nodes * outputs;
    // 52 bytes of fixed fields and two per entry, rounded up to a multiple of 4. With 17 points
    // and four channels on both sides that is 2048 + 334084 entries and 672316 bytes.
    uint64_t bytes = (52 + 2 * entries + 3) & ~(uint64_t)3;
    if (bytes > UINT32_MAX)
        return -1;
    ICCLut16Type *lut = (ICCLut16Type *)calloc(1, (size_t)bytes);
    if (lut == nullptr)
        return -1;
    lut->sig = ICC_TYPE_LUT16;
    lut->inputs = (uint8_t)inputs;
    lut->outputs = (uint8_t)outputs;
    lut->gridPoints = (uint8_t)g;
    // The identity matrix, with 0x10000 as 1.0 in 16.16 fixed point.
    lut->matrix[0] = lut->matrix[4] = lut->matrix[8] = 0x10000;
    lut->inputEntries = kTableEntries;
    lut->outputEntries = kTableEntries;

    // The three parts follow one another without gaps: input tables, grid, output tables. Each
    // start depends on the sizes before it.
    uint16_t *inTables = lut->tables;
    uint16_t *clut = inTables + (size_t)kTableEntries * inputs;
    uint16_t *outTables = clut + (size_t)(nodes * outputs);

    // The chain's curves go into the tables, which is why the grid is sampled without them. If
    // they cannot be read, the build goes on with straight lines.
    if (icc_getMultiConversionInputCurves(chain, inputs, inTables, kTableEntries) != 0) {
        iccMulti_LogPrint(1, "Unable to get input LUT from multi-conversion.\n");
        identityTables(inTables, inputs);
    }

    if (chain->gamutFix != nullptr && inputs == 4) {
        // The whole grid of a gamut-fixed chain comes from its record.
        uint32_t option = chain->count > 1 && chain->options != nullptr ? chain->options[0] : 0;
        // This path needs four outputs. A stop noted in the status fails the call even if the grid
        // was built.
        if (outputs != 4 ||
            icc_buildGamutFixedLut(chain, clut, option, g, status) != 0 ||
            cancelled(status)) {
            free(lut);
            return -1;
        }
    } else {
        uint16_t values[kMaxLut16Grid];
        gridNodeValues(inputs, g, values);
        // The number of nodes for one step of the first input. The callback is asked at each such
        // step, so 17 points and four inputs mean 17 calls, 4913 nodes apart.
        uint64_t perStep = nodes / (uint64_t)g;
        int index[16] = {0};
        uint16_t src[16] = {0}, dst[16] = {0};
        uint16_t *node = clut;
        for (uint64_t n = 0; n < nodes; n++) {
            if (n % perStep == 0 && askToStop(status, index[0], g)) {
                free(lut);
                return -1;
            }
            for (int c = 0; c < inputs; c++)
                src[c] = values[index[c]];
            // Both curve flags are 0, because a reader of the finished table applies the input and
            // output tables itself; setting them would apply the curves twice.
            icc_evalMultiConversion(chain, src, dst, 0, 0, nullptr);
            memcpy(node, dst, sizeof(uint16_t) * (size_t)outputs);
            node += outputs;
            // Counts like an odometer with the last input fastest, the node order of a lut16 grid.
            // With 17 points, index 0, 0, 0, 16 is followed by 0, 0, 1, 0.
            for (int c = inputs - 1; c >= 0; c--) {
                if (++index[c] < g)
                    break;
                index[c] = 0;
            }
        }
    }

    if (icc_getMultiConversionOutputCurves(chain, outputs, outTables, kTableEntries) != 0) {
        iccMulti_LogPrint(1, "Unable to get output LUT from multi-conversion.\n");
        identityTables(outTables, outputs);
    }

    *record = lut;
    *size = (uint32_t)bytes;
    return 0;
}

// ---------------------------------------------------------------------------
// Entry points

ICCProfile *icc_createLinkFromChain(ICCProfile *const *profiles, uint32_t count,
                                    ICCIntentPair *intentPairs, const uint32_t *optionWords,
                                    const char *description)
{
    // Zero-filled, so this entry point runs without callbacks, language, status record or a
    // requested grid count.
    LinkRequest r = {};
    r.profiles = profiles;
    r.count = count;
    r.intentPairs = intentPairs;
    r.optionWords = optionWords;
    // Selects the creation call that takes one option word per junction; the requests of the other
    // entry points leave it false and use a single word for all.
    r.plain = true;
    r.version = DEVLINK_VERSION_2_0;
    r.sequenceVersion = DEVLINK_VERSION_2_1;
    r.description = description;
    return buildLink(r);
}

// The other option-string entry points end up here with defaults for what they lack. Everything
// passed in stays the caller's and has to last until the call returns. NULL means a failure or a
// stop, and status->cancelled tells the two apart.
ICCProfile *icc_createLinkFromChainWithCustom(ICCProfile *const *profiles, uint32_t count,
                                              ICCIntentPair *intentPairs, uint32_t optionWord,
                                              const char *const *optionStrings,
                                              uint32_t stringCount,
                                              ICCJunctionCallback *callbacks, uint32_t version,
                                              const char *description, const char *language,
                                              int gridPoints, ICCLinkStatus *status)
{
    LinkRequest r = {};
    r.profiles = profiles;
    r.count = count;
    r.intentPairs = intentPairs;
    r.optionWord = optionWord;
    r.optionStrings = optionStrings;
    r.stringCount = stringCount;
    r.callbacks = callbacks;
    r.version = version;
    // One version drives both the link and its sequence here.
    r.sequenceVersion = version;
    r.description = description;
    r.language = language;
    r.gridPoints = gridPoints;
    r.status = status;
    return buildLink(r);
}

ICCProfile *icc_createLinkFromChainWithStatusEx(ICCProfile *const *profiles, uint32_t count,
                                                ICCIntentPair *intentPairs, uint32_t optionWord,
                                                const char *const *optionStrings,
                                                uint32_t stringCount, uint32_t version,
                                                const char *description, const char *language,
                                                int gridPoints, ICCLinkStatus *status)
{
    // Runs without junction callbacks.
    return icc_createLinkFromChainWithCustom(profiles, count, intentPairs, optionWord,
                                             optionStrings, stringCount, nullptr, version,
                                             description, language, gridPoints, status);
}

ICCProfile *icc_createLinkFromChainWithStatus(ICCProfile *const *profiles, uint32_t count,
                                              ICCIntentPair *intentPairs, uint32_t optionWord,
                                              const char *const *optionStrings,
                                              uint32_t stringCount, uint32_t version,
                                              const char *description, const char *language,
                                              ICCLinkStatus *status)
{
    // Passes 0 as the requested grid count, which leaves the choice to icc_chooseGridPoints.
    return icc_createLinkFromChainWithCustom(profiles, count, intentPairs, optionWord,
                                             optionStrings, stringCount, nullptr, version,
                                             description, language, 0, status);
}

ICCProfile *icc_createLinkFromChainWithOptions(ICCProfile *const *profiles, uint32_t count,
                                               ICCIntentPair *intentPairs, uint32_t optionWord,
                                               const char *const *optionStrings,
                                               uint32_t stringCount, uint32_t version,
                                               const char *description, const char *language)
{
    // Without a status record there is no progress report and no way to stop the build.
    return icc_createLinkFromChainWithCustom(profiles, count, intentPairs, optionWord,
                                             optionStrings, stringCount, nullptr, version,
                                             description, language, 0, nullptr);
}
