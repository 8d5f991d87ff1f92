// Chains of profiles: the per-profile records, the chain record with its
// junction data, the consistency check and the queries.

#include "engine/conversions/chain.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "engine/colour/colourenc.h"
#include "engine/colour/curves.h"
#include "engine/colour/lut.h"
#include "engine/colour/luttables.h"
#include "engine/colour/profilelut.h"
#include "engine/conversions/gamutfix.h"
#include "engine/conversions/graylmap.h"
#include "engine/conversions/huehexcreate.h"
#include "engine/conversions/pcsadapt.h"
#include "engine/icc/tagtypes.h"

// Builds a chain that carries colour from the first profile's space to the last one's, and answers
// questions about the finished chain. Both create calls pack their arguments into a ChainBuild for
// buildChain, which makes one record per profile, adds the curve, black, adaptation, gamut,
// hexagon and black-scale data, and checks the result. Junction j joins profiles j and j + 1: an
// ordinary profile runs forward to the PCS on its right side and in reverse from the PCS on its
// left, while a device link uses its forward table alone. Order matters, since curves and black
// scaling read the records, and black scaling also reads the hexagons. The caller releases the
// chain with icc_freeMultiConversion and may find its intent pairs rewritten.
BRAIN_LOG_CHANNEL(iccMulti, "ICCMULTI", 0)

namespace {

const uint32_t kSigScnr = ICC_SIG('s', 'c', 'n', 'r');
const uint32_t kSigPrtr = ICC_SIG('p', 'r', 't', 'r');
const uint32_t kSigMntr = ICC_SIG('m', 'n', 't', 'r');
const uint32_t kSigSpac = ICC_SIG('s', 'p', 'a', 'c');
const uint32_t kSigLink = ICC_SIG('l', 'i', 'n', 'k');
const uint32_t kSigXYZ = ICC_SIG('X', 'Y', 'Z', ' ');
const uint32_t kSigLab = ICC_SIG('L', 'a', 'b', ' ');
const uint32_t kSigRGB = ICC_SIG('R', 'G', 'B', ' ');
const uint32_t kSigCMYK = ICC_SIG('C', 'M', 'Y', 'K');
const uint32_t kSigGray = ICC_SIG('G', 'R', 'A', 'Y');
const uint32_t kSig3CLR = ICC_SIG('3', 'C', 'L', 'R');
const uint32_t kSig4CLR = ICC_SIG('4', 'C', 'L', 'R');
const uint32_t kSig5CLR = ICC_SIG('5', 'C', 'L', 'R');
const uint32_t kSig8CLR = ICC_SIG('8', 'C', 'L', 'R');
const uint32_t kSigWtpt = ICC_SIG('w', 't', 'p', 't');

// The signatures differ only in their leading digit, so the range test relies on ICC_SIG ordering
// them by that digit.
bool isMultiInk(uint32_t space) { return space >= kSig5CLR && space <= kSig8CLR; }

// Spaces that get a neutral record for black handling.
bool neutralSpace(uint32_t space)
{
    return space == kSigRGB || space == kSigCMYK || isMultiInk(space);
}

// Spaces converted through tables or matrices.
bool tableSpace(uint32_t space)
{
    return space == kSigRGB || space == kSigCMYK || space == kSigLab || space == kSigXYZ ||
           (space >= kSig3CLR && space <= kSig8CLR);
}

// A Lab-only record has no header behind it, so its channel count is fixed at 3 rather than looked
// up.
int recordChannels(const ICCColorConversion *c)
{
    return c->labOnly ? 3 : icc_GetNumChannels(c->colourSpace);
}

// Channels of the output side of a record: a device link's output space.
int recordOutputChannels(const ICCColorConversion *c)
{
    // A device link stores its output space in the header's PCS field, so an RGB to CMYK link has
    // 3 record channels and 4 output channels.
    if (!c->labOnly && c->deviceClass == kSigLink)
        return icc_GetNumChannels(c->pcs);
    return recordChannels(c);
}

// Rounds to nearest and clamps to 0..65535, so that the cast never sees a value outside the 16-bit
// range.
uint16_t roundU16(double v)
{
    // Written as a negated comparison so that NaN also gives 0; a plain v <= 0.0 would let it
    // through to the cast.
    if (!(v > 0.0))
        return 0;
    if (v >= 65535.0)
        return 65535;
    return (uint16_t)(v + 0.5);
}

// A device-to-PCS table of a record on one device colour (Lab16 out).
// -1 when the record holds no table or the evaluator refuses.
int evalTableToPCS(const ICCProfileConversion *conv, uint32_t space, int n, const uint16_t *in,
                   uint16_t out[3])
{
    uint16_t work[16];
    // Copies all 16 values whatever n is, so the caller must pass an array of 16. The evaluators
    // work on the copy and the caller's colour stays as it was.
    memcpy(work, in, sizeof work);
    if (conv->lut8 != NULL) {
        if (n == 3)
            return icc_EvalLut8_3to3(conv->lut8, work, out, conv->pcsIsLab, 1);
        if (n == 4)
            return icc_EvalLut8_4to3(conv->lut8, work, out, conv->pcsIsLab, 1);
        return icc_EvalLut8_Nto3(conv->lut8, work, out, n, conv->pcsIsLab, 1);
    }
    if (conv->lut16 != NULL) {
        // Up to four channels the table is read by colour space signature; above that only the
        // channel count is passed.
        if (n <= 4)
            return icc_EvalLut16DeviceToPCSReading(conv->lut16, work, out, space, conv->pcsIsLab,
                                                   1, conv->xyzReading);
        return icc_EvalLut16DeviceToPCSByCountReading(conv->lut16, work, out, n, conv->pcsIsLab,
                                                      1, conv->xyzReading);
    }
    if (conv->lutAToB != NULL)
        return icc_EvalLutABToLab16(conv->lutAToB, work, out, n, conv->pcsIsLab, 1);
    return -1;
}

// Builds one direction of a table or matrix profile. The caller's intent
// word is handed to the conversion; a matrix/TRC conversion reports intent
// 0 for absolute colorimetric, which is put back.
bool buildDirection(ICCProfile *profile, int32_t *intentWord, int toPCS, uint32_t option,
                    ICCProfileConversion *record)
{
    int intent = *intentWord;
    int asked = intent;
    // The conversion gets a local copy of the intent, so a failed build leaves the caller's word
    // unchanged. On success the word and the record both take the intent reported back.
    if (icc_fillProfileConversion(profile, &intent, toPCS, option, record) != 0)
        return false;
    if (record->isMatrixTRC && asked == 3)
        intent = 3;
    *intentWord = intent;
    record->intent = intent;
    return true;
}

// The gray map of a GRAY profile from its kTRC: L16 per device step.
bool grayMapFromCurve(const void *curve, uint32_t pcs, uint16_t map[256])
{
    uint16_t samples[256];
    // The curve is sampled at 256 even steps, one for each 8-bit device value, whatever its stored
    // form.
    if (icc_Get_TRC_AllCurveTypes(curve, samples, 256, 0) != 0)
        return false;
    static const uint16_t white[3] = {ICC_D50_X16, ICC_D50_Y16, ICC_D50_Z16};
    for (int i = 0; i < 256; i++) {
        double s = samples[i];
        if (pcs == kSigLab) {
            // Lab16 puts L = 100 at 0xFF00, not 0xFFFF. A full sample of 65535 gives 255 * 256 =
            // 65280, and 32896 gives 128 * 256 = 32768.
            map[i] = roundU16(s / 257.0 * 256.0);
        } else {
            // With an XYZ PCS the sample is a linear share of the D50 white. Scaling all three
            // components alike keeps the colour neutral, so only L of the Lab result is kept.
            uint16_t xyz[3], lab[3];
            for (int c = 0; c < 3; c++)
                xyz[c] = roundU16(white[c] * s / 65535.0);
            icc_XYZ16ToLab16(xyz, white, lab);
            map[i] = lab[0];
        }
    }
    return true;
}

// Fills the record of a profile with tables or matrices. A null intent pointer means that side is
// not needed, as at either end of a chain; a requested direction that cannot be built fails the
// whole record.
bool fillTableProfile(ICCColorConversion *record, ICCProfile *profile, int32_t *intentIn,
                      int32_t *intentOut, uint32_t optionIn, uint32_t optionOut)
{
    if (intentIn != NULL &&
        !buildDirection(profile, intentIn, 1, optionIn, &record->forward))
        return false;
    if (intentOut != NULL &&
        !buildDirection(profile, intentOut, 0, optionOut, &record->reverse))
        return false;

    // Decides whether black handling needs the neutral record. Bits 0x4201 count from either side,
    // but 0x8002 only from the output side: optionIn = 0x0002 with optionOut = 0 masks to 0 and
    // stops here.
    if ((((optionIn & 0x4201u) | optionOut) & 0xC203u) == 0 || !neutralSpace(record->colourSpace))
        return true;

    // The neutral record: device to PCS at the output intent.
    int intent = record->reverse.intent;
    // The output direction must already be built, because its intent is reused here. The intent is
    // still -1 when no output direction was asked for.
    if (icc_fillProfileConversion(profile, &intent, 1, optionOut, &record->neutral) != 0)
        return false;
    int mapIntent = record->reverse.intent;
    if (optionOut & CHAIN_OPT_BLACK_ONLY) {
        uint16_t map[256];
        if (icc_generateScaledGrayLMap(profile, mapIntent, 1, map, 256) != 0)
            return false;
        // The generated map is stored back to front, so grayMap[0] takes map[255] and grayMap[255]
        // takes map[0].
        for (int i = 0; i < 256; i++)
            record->grayMap[i] = map[255 - i];
        record->grayMapValid = 1;
    } else if (!record->neutral.isMatrixTRC &&
               (record->neutral.lut8 != NULL || record->neutral.lut16 != NULL ||
                record->neutral.lutAToB != NULL)) {
        int n = icc_GetNumChannels(record->colourSpace);
        for (int i = 0; i < 256; i++) {
            uint16_t device[16] = {0};
            // Multiplying by 257 spreads 0..255 over the full 16 bits, 255 becoming 65535. For
            // CMYK this sweeps black alone while the other inks stay at zero.
            device[3] = (uint16_t)(i * 257);
            uint16_t lab[3] = {0, 0x8000, 0x8000};
            evalTableToPCS(&record->neutral, record->colourSpace, n, device, lab);
            record->grayMap[i] = lab[0];
        }
        record->grayMapValid = 1;
    }
    return true;
}

// Fills the record of a gray profile. Unlike the table case, one working direction is enough;
// failure means that neither was built.
bool fillGrayProfile(ICCColorConversion *record, ICCProfile *profile, int32_t *intentIn,
                     int32_t *intentOut, uint32_t optionIn, uint32_t optionOut)
{
    bool haveForward = intentIn != NULL &&
                       buildDirection(profile, intentIn, 1, optionIn, &record->forward);
    bool haveReverse = intentOut != NULL &&
                       buildDirection(profile, intentOut, 0, optionOut, &record->reverse);
    // A failed build may have left the record partly filled, so it is cleared and gets intent -1,
    // the same state as a direction that was never requested.
    if (!haveForward)
        memset(&record->forward, 0, sizeof record->forward), record->forward.intent = -1;
    if (!haveReverse)
        memset(&record->reverse, 0, sizeof record->reverse), record->reverse.intent = -1;
    if (!haveForward && !haveReverse)
        return false;
    // The forward record's curve is preferred and the reverse one is the fallback. Having no
    // usable curve is not an error: the record is still returned, with grayMapValid left at 0.
    const void *curve = haveForward ? record->forward.grayTRC : NULL;
    if (curve == NULL && haveReverse)
        curve = record->reverse.grayTRC;
    if (curve != NULL && grayMapFromCurve(curve, record->pcs, record->grayMap))
        record->grayMapValid = 1;
    return true;
}

// Case-blind comparison of ASCII texts, independent of the locale.
bool equalsIgnoringCase(const char *a, const char *b)
{
    // Only a to z are folded and other bytes must match exactly. The end test follows the equality
    // test, so both texts must end together and a prefix does not match.
    for (;; a++, b++) {
        unsigned char x = (unsigned char)*a, y = (unsigned char)*b;
        if (x >= 'a' && x <= 'z')
            x = (unsigned char)(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z')
            y = (unsigned char)(y - 'a' + 'A');
        if (x != y)
            return false;
        if (x == 0)
            return true;
    }
}

// Writes straight ramps one channel after another, channel c starting at c * n. It needs n of at
// least 2, since it divides by n - 1; with n = 256 the step is 257.
void identityCurves(uint16_t *out, int channels, int n)
{
    for (int c = 0; c < channels; c++)
        for (int i = 0; i < n; i++)
            out[c * n + i] = roundU16((double)i * 65535.0 / (n - 1));
}

// lut8 tables (256 bytes per channel) widened by 257 and sampled to n.
void sampleLut8Tables(const uint8_t *bytes, int channels, uint16_t *out, int n)
{
    for (int c = 0; c < channels; c++) {
        uint16_t table[256];
        for (int k = 0; k < 256; k++)
            table[k] = (uint16_t)(bytes[c * 256 + k] * 257);
        // With n = 256 the positions i * 257 fall on the table entries themselves; a larger n,
        // such as the 4096 used for output curves, interpolates between them.
        for (int i = 0; i < n; i++)
            out[c * n + i] = icc_Interp1D16(roundU16((double)i * 65535.0 / (n - 1)), table, 256, 0);
    }
}

// The arguments of both create calls in one form. Everything is borrowed: buildChain frees none of
// it, and writes through pairs and status only.
struct ChainBuild {
    ICCProfile *const *profiles;
    uint32_t count;
    ICCIntentPair *pairs;      // the caller's, rewritten
    const uint32_t *options;   // count - 1 words
    bool variant;              // the option-string form
    uint32_t gamutBits;        // its gamut-fix bits
    ICCLinkStatus *status;     // the variant's progress record, or NULL
};

// Builds the chain or returns NULL. The caller must ensure count is at least 1, and that pairs and
// options hold count - 1 entries. Once the chain is allocated, every failure path releases it
// through icc_freeMultiConversion.
ICCMultiConversion *buildChain(const ChainBuild &b)
{
    uint32_t n = b.count;
    uint32_t junctions = n - 1;
    ICCProfile *first = b.profiles[0];
    ICCProfile *last = b.profiles[n - 1];
    // Only the end profiles are used before the records are built. A null profile in the middle is
    // caught later, when its record comes back NULL.
    if (first == NULL || last == NULL)
        return NULL;

    ICCMultiConversion *chain = (ICCMultiConversion *)calloc(1, sizeof *chain);
    if (chain == NULL)
        return NULL;
    // Set before any later allocation can fail, because icc_freeMultiConversion uses the count to
    // walk the arrays.
    chain->count = n;
    chain->inSpace = ICC_GetColorSpace(first);
    chain->outSpace = ICC_GetDeviceClass(last) == kSigLink ? ICC_GetPCS(last)
                                                           : ICC_GetColorSpace(last);
    int inChannels = icc_GetNumChannels(chain->inSpace);
    int outChannels = icc_GetNumChannels(chain->outSpace);
    chain->inCurveSize = 256;
    // Up to four output channels get fine curves of 4096 entries; five or more get 256. CMYK
    // output thus takes 4 * 4096 values, and six inks take 6 * 256.
    chain->outCurveSize = outChannels < 5 ? 4096 : 256;
    // Sizes are raised to at least one element here and for the junction arrays, because calloc of
    // zero elements may return NULL and would look like a lack of memory.
    size_t inAlloc = (size_t)(inChannels > 0 ? inChannels : 1) * chain->inCurveSize;
    size_t outAlloc = (size_t)(outChannels > 0 ? outChannels : 1) * chain->outCurveSize;
    chain->inCurves = (uint16_t *)calloc(inAlloc, sizeof(uint16_t));
    chain->outCurves = (uint16_t *)calloc(outAlloc, sizeof(uint16_t));
    chain->links = (ICCColorConversion **)calloc(n, sizeof *chain->links);
    size_t jAlloc = junctions > 0 ? junctions : 1;
    chain->adaptation = (ICCPCSAdaptation *)calloc(jAlloc, sizeof *chain->adaptation);
    chain->hexagons = (HueHexagon **)calloc(jAlloc, sizeof *chain->hexagons);
    chain->bpc = (ICCBlackScale *)calloc(jAlloc, sizeof *chain->bpc);
    chain->options = (uint32_t *)calloc(jAlloc, sizeof *chain->options);
    chain->intents = (ICCIntentPair *)calloc(jAlloc, sizeof *chain->intents);
    if (chain->inCurves == NULL || chain->outCurves == NULL || chain->links == NULL ||
        chain->adaptation == NULL || chain->hexagons == NULL || chain->bpc == NULL ||
        chain->options == NULL || chain->intents == NULL) {
        icc_freeMultiConversion(&chain);
        return NULL;
    }
    chain->compensationAmount = 1.0f;

    // Copied before the records are built, so chain->intents keeps the intents as requested while
    // b.pairs is rewritten to those in use.
    for (uint32_t j = 0; j < junctions; j++) {
        chain->options[j] = b.options[j];
        chain->intents[j] = b.pairs[j];
    }

    // Profile k takes its forward side from junction k and its reverse side from junction k - 1.
    // For three profiles, the middle one uses pairs[1].intentIn and pairs[0].intentOut, the first
    // has no reverse side and the last no forward side.
    for (uint32_t k = 0; k < n; k++) {
        int32_t *intentIn = NULL, *intentOut = NULL;
        uint32_t optionIn = 0, optionOut = 0;
        // A lone profile has no junction and gets two null intents, so only a device link or a
        // profile with a pdfLab description yields a record.
        if (n > 1) {
            if (k < junctions) {
                intentIn = &b.pairs[k].intentIn;
                optionIn = b.options[k];
            }
            if (k > 0) {
                intentOut = &b.pairs[k - 1].intentOut;
                optionOut = b.options[k - 1];
            }
        }
        chain->links[k] =
            icc_getColorConversionFromProfile(intentIn, intentOut, b.profiles[k], optionIn, optionOut);
        if (chain->links[k] == NULL) {
            icc_freeMultiConversion(&chain);
            return NULL;
        }
    }

    // Needs links[0] in place. If the channel count or the tables do not fit, straight ramps are
    // stored instead, so a missing curve does not fail the chain.
    if (inChannels <= 0 ||
        icc_getMultiConversionInputCurves(chain, inChannels, chain->inCurves, chain->inCurveSize) != 0)
        identityCurves(chain->inCurves, inChannels > 0 ? inChannels : 1, chain->inCurveSize);
    if (outChannels <= 0 ||
        icc_getMultiConversionOutputCurves(chain, outChannels, chain->outCurves,
                                           chain->outCurveSize) != 0)
        identityCurves(chain->outCurves, outChannels > 0 ? outChannels : 1, chain->outCurveSize);

    uint16_t black[4] = {0, 0, 0, 0};
    // A black point is optional: the flag records whether one was found, and the black queries
    // return -1 without it.
    if (icc_GetDeviceBlack(first, black) == 0) {
        memcpy(chain->inBlack, black, sizeof black);
        chain->flags |= CHAIN_FLAG_IN_BLACK;
    }
    memset(black, 0, sizeof black);
    int outRc = ICC_GetDeviceClass(last) == kSigLink ? icc_GetLinkOutputBlack(last, black)
                                                      : icc_GetDeviceBlack(last, black);
    if (outRc == 0) {
        memcpy(chain->outBlack, black, sizeof black);
        chain->flags |= CHAIN_FLAG_OUT_BLACK;
    }

    for (uint32_t j = 0; j < junctions; j++) {
        const ICCIntentPair &pair = b.pairs[j];
        // Intent 3 is absolute colorimetric. Adaptation is worked out if either side uses it,
        // judged by the rewritten pairs, so a pair lowered from 3 on both sides is skipped.
        // Skipped junctions keep their zeroed record.
        if (pair.intentIn != 3 && pair.intentOut != 3)
            continue;
        uint32_t option = b.options[j];
        // Bit 1 is inverted: it is set when full adaptation was not asked for. An option word with
        // none of these three bits gives flags of 1.
        uint32_t flags = ((option & CHAIN_OPT_ADAPT_FULL) ? 0u : 1u) |
                         ((option & CHAIN_OPT_SOURCE_KVTW) ? 2u : 0u) |
                         ((option & CHAIN_OPT_DEST_KVTW) ? 4u : 0u);
        if (icc_GetPCSAdaptation(b.profiles[j], b.profiles[j + 1], &chain->adaptation[j], flags,
                                 pair.intentIn, pair.intentOut) != 0) {
            icc_freeMultiConversion(&chain);
            return NULL;
        }
    }

    // Only the first junction's option word is consulted; the option-string form gives every
    // junction the same word. At this point the chain has its records, curves, blacks and
    // adaptation, but no hexagons or black scales.
    if (b.variant && junctions > 0 &&
        (b.options[0] & (CHAIN_OPT_GAMUT_FIX | CHAIN_OPT_GAMUT_FIX_BLACKMAP))) {
        // A chain that cannot be gamut fixed (or whose fixing was stopped)
        // is built without it.
        chain->gamutFix = icc_createGamutFix(chain, b.status);
        if (b.status != NULL) {
            b.status->base = 67;
            b.status->divisor = 3;
        }
    }

    // Must run before the black-scale loop, which passes hexagons[j] on. Junctions without the
    // option keep NULL there.
    for (uint32_t j = 0; j < junctions; j++) {
        if (!(b.options[j] & CHAIN_OPT_HUE_HEXAGON))
            continue;
        if (b.variant)
            chain->hexagons[j] = icc_CreateHueHexagonEx(b.profiles[j], b.profiles[j + 1],
                                                        b.pairs[j].intentIn, b.gamutBits);
        else
            chain->hexagons[j] =
                icc_CreateHueHexagon(b.profiles[j], b.profiles[j + 1], b.pairs[j].intentIn);
    }

    bool anyScale = false;
    for (uint32_t j = 0; j < junctions; j++) {
        uint32_t option = b.options[j];
        if (!(option & CHAIN_OPT_BLACK_SCALE))
            continue;
        // A pair of profiles that cannot be scaled leaves the record inactive.
        if (icc_GetBlackScale(&chain->bpc[j], &chain->links[j]->forward,
                              &chain->links[j + 1]->reverse, &chain->links[j + 1]->neutral,
                              chain->hexagons[j], (option & CHAIN_OPT_BLACK_SCALE_Y) != 0,
                              (option & CHAIN_OPT_BLACK_SCALE_FORCE) != 0,
                              (option & CHAIN_OPT_BLACK_ONLY) != 0) != 0)
            memset(&chain->bpc[j], 0, sizeof chain->bpc[j]);
        else if (chain->bpc[j].valid)
            anyScale = true;
    }
    // The amount is read only when some junction has a valid scale; otherwise it stays at 1.0.
    if (anyScale)
        chain->compensationAmount = icc_ReadCompensationAmount();

    // Each record can be sound on its own and still not meet its neighbour, so the sequence of
    // spaces is checked once everything is filled.
    if (!icc_isValidMultiConversion(chain)) {
        if (!b.variant)
            iccMulti_LogPrint(1, "Invalid multi-ICC conversion instance.\n");
        icc_freeMultiConversion(&chain);
        return NULL;
    }
    return chain;
}

} // namespace

// Makes the record for one profile, with intentIn for its device-to-PCS side and intentOut for its
// PCS-to-device side. Either may be null, and both may be rewritten. The caller owns the result
// and releases it with free.
ICCColorConversion *icc_getColorConversionFromProfile(int32_t *intentIn, int32_t *intentOut,
                                                      ICCProfile *profile, uint32_t optionIn,
                                                      uint32_t optionOut)
{
    if (profile == NULL)
        return NULL;
    ICCColorConversion *record = (ICCColorConversion *)calloc(1, sizeof *record);
    if (record == NULL)
        return NULL;

    const ICCHeader *header = profile->header;
    // The Lab description serves when there is no header, or when an ordinary profile is asked for
    // neither direction. Device links are exempt because their table does not depend on these
    // intents.
    if (header == NULL || (header->deviceClass != kSigLink && intentIn == NULL && intentOut == NULL)) {
        if (profile->pdfLab != NULL) {
            record->labOnly = 1;
            record->colourSpace = kSigLab;
            record->pcs = kSigLab;
            memcpy(&record->labForm, profile->pdfLab, sizeof record->labForm);
            return record;
        }
        goto fail;
    }

    record->deviceClass = header->deviceClass;
    record->colourSpace = header->colorSpace;
    record->pcs = header->pcs;
    record->headerIntent = header->renderingIntent;
    // calloc would leave 0, which is itself a usable intent, so -1 marks a direction that has not
    // been built.
    record->forward.intent = -1;
    record->reverse.intent = -1;
    record->neutral.intent = -1;

    // Absolute colorimetric needs the media white point. Without that tag intent 3 becomes 1,
    // relative colorimetric, and the change reaches the caller's pair, which buildChain later
    // reads for adaptation and hexagons.
    if (!ICC_TagExists(profile, kSigWtpt, ICC_TYPE_XYZ)) {
        if (intentIn != NULL && *intentIn == 3)
            *intentIn = 1;
        if (intentOut != NULL && *intentOut == 3)
            *intentOut = 1;
    }

    {
        // The inner block keeps these variables out of the scope of the fail label: C++ does not
        // allow goto to jump past an initialisation into its scope.
        uint32_t cls = header->deviceClass;
        uint32_t space = header->colorSpace;
        bool ok = false;
        // Ordinary classes must have an XYZ or Lab PCS. Any other class, PCS or colour space
        // leaves ok false and ends at fail.
        if ((cls == kSigScnr || cls == kSigPrtr || cls == kSigMntr || cls == kSigSpac) &&
            (header->pcs == kSigXYZ || header->pcs == kSigLab)) {
            if (tableSpace(space))
                ok = fillTableProfile(record, profile, intentIn, intentOut, optionIn, optionOut);
            else if (space == kSigGray)
                ok = fillGrayProfile(record, profile, intentIn, intentOut, optionIn, optionOut);
        } else if (cls == kSigLink) {
            // A link goes straight from device to device, so its one table is stored as the
            // forward direction and the pair's intents are not passed on.
            int intent = -1;
            ok = icc_fillProfileConversion(profile, &intent, 1, 0, &record->forward) == 0;
        }
        if (ok)
            return record;
    }

fail:
    iccMulti_LogPrint(1, "icc_getColorConversionFromProfile: Failed to get ICCColorConversion\n");
    free(record);
    return NULL;
}

// One option word per junction. A single profile needs neither pairs nor words, as there is no
// junction to describe.
ICCMultiConversion *icc_createMultiConversion(ICCProfile *const *profiles, uint32_t count,
                                              ICCIntentPair *intentPairs,
                                              const uint32_t *optionWords)
{
    if (profiles == NULL || count == 0)
        return NULL;
    if (count > 1 && (intentPairs == NULL || optionWords == NULL))
        return NULL;
    ChainBuild b{profiles, count, intentPairs, optionWords, false, 0, NULL};
    return buildChain(b);
}

// Applies one option word to every junction and takes the gamut-fix bits from strings. Unlike the
// plain form, it requires intentPairs even for a single profile.
ICCMultiConversion *icc_createMultiConversionWithOptions(const char *const *optionStrings,
                                                         uint32_t stringCount,
                                                         uint32_t optionWord,
                                                         ICCProfile *const *profiles,
                                                         uint32_t count,
                                                         ICCIntentPair *intentPairs,
                                                         ICCLinkStatus *status)
{
    if (profiles == NULL || count == 0 || intentPairs == NULL)
        return NULL;
    if (stringCount != 0 && optionStrings == NULL)
        return NULL;
    uint32_t gamutBits = 0;
    // The result is not needed: gamutBits starts at 0 and unknown strings add nothing. The bits
    // only reach the hexagon creation.
    if (stringCount != 0)
        icc_parseGamutFixOptions(optionStrings, stringCount, &gamutBits);
    uint32_t junctions = count - 1;
    uint32_t *words = (uint32_t *)malloc((junctions > 0 ? junctions : 1) * sizeof(uint32_t));
    if (words == NULL)
        return NULL;
    for (uint32_t j = 0; j < junctions; j++)
        words[j] = optionWord;
    ChainBuild b{profiles, count, intentPairs, words, true, gamutBits, status};
    ICCMultiConversion *chain = buildChain(b);
    // buildChain has copied the words into the chain, so the temporary array can go whether or not
    // the build succeeded.
    free(words);
    return chain;
}

// Combines the bits of all recognised names, so order and repeats do not matter. Null entries and
// unknown names are skipped without an error; -1 means only that an argument was null.
int icc_parseGamutFixOptions(const char *const *strings, uint32_t count, uint32_t *bits)
{
    // Cleared before the argument check, so the caller gets 0 even when strings is null.
    if (bits != NULL)
        *bits = 0;
    if (strings == NULL || bits == NULL)
        return -1;
    static const struct {
        const char *name;
        uint32_t bit;
    } table[] = {
        {"GAMUT_FIX_AXIS_C", CHAIN_GAMUT_FIX_AXIS_C},
        {"GAMUT_FIX_AXIS_CM", CHAIN_GAMUT_FIX_AXIS_CM},
        {"GAMUT_FIX_AXIS_M", CHAIN_GAMUT_FIX_AXIS_M},
        {"GAMUT_FIX_AXIS_MY", CHAIN_GAMUT_FIX_AXIS_MY},
        {"GAMUT_FIX_AXIS_Y", CHAIN_GAMUT_FIX_AXIS_Y},
        {"GAMUT_FIX_AXIS_CY", CHAIN_GAMUT_FIX_AXIS_CY},
        {"GAMUT_FIX_SECONDARY_HUES", CHAIN_GAMUT_FIX_SECONDARY_HUES},
    };
    for (uint32_t i = 0; i < count; i++) {
        if (strings[i] == NULL)
            continue;
        for (const auto &entry : table)
            if (equalsIgnoringCase(strings[i], entry.name))
                *bits |= entry.bit;
    }
    return 0;
}

// Also accepts a partly built chain: calloc left the unfilled pointers null and each array is
// tested before it is walked. Records are freed as plain blocks, without releasing the tables they
// point at. The caller's pointer is cleared, so a second call does nothing.
void icc_freeMultiConversion(ICCMultiConversion **chainPtr)
{
    if (chainPtr == NULL || *chainPtr == NULL)
        return;
    ICCMultiConversion *chain = *chainPtr;
    if (chain->links != NULL)
        for (uint32_t k = 0; k < chain->count; k++)
            free(chain->links[k]);
    // Written as j + 1 < count to visit the count - 1 junctions without subtracting from an
    // unsigned count.
    if (chain->hexagons != NULL)
        for (uint32_t j = 0; j + 1 < chain->count; j++)
            icc_FreeHueHexagon(&chain->hexagons[j]);
    icc_freeGamutFix(&chain->gamutFix);
    free(chain->links);
    free(chain->adaptation);
    free(chain->hexagons);
    free(chain->bpc);
    free(chain->options);
    free(chain->intents);
    free(chain->inCurves);
    free(chain->outCurves);
    free(chain);
    *chainPtr = NULL;
}

uint32_t icc_getMultiConversionInputSpace(const ICCMultiConversion *chain)
{
    // A null chain gives 0xFFFFFFFF, since -1 is cast to the unsigned return type.
    return chain == NULL ? (uint32_t)-1 : chain->inSpace;
}

uint32_t icc_getMultiConversionOutputSpace(const ICCMultiConversion *chain)
{
    return chain == NULL ? (uint32_t)-1 : chain->outSpace;
}

// Returns -1 and leaves out untouched if no input black was found when the chain was built.
// Otherwise it writes one value per input channel, at most 16.
int icc_getMultiConversionInputBlack(const ICCMultiConversion *chain, uint16_t *out)
{
    if (chain == NULL || out == NULL || !(chain->flags & CHAIN_FLAG_IN_BLACK))
        return -1;
    int n = icc_GetNumChannels(chain->inSpace);
    for (int c = 0; c < n && c < 16; c++)
        out[c] = chain->inBlack[c];
    return 0;
}

int icc_getMultiConversionOutputBlack(const ICCMultiConversion *chain, uint16_t *out)
{
    if (chain == NULL || out == NULL || !(chain->flags & CHAIN_FLAG_OUT_BLACK))
        return -1;
    int n = icc_GetNumChannels(chain->outSpace);
    for (int c = 0; c < n && c < 16; c++)
        out[c] = chain->outBlack[c];
    return 0;
}

// True only if at each junction both the forward side on the left and the reverse side on the
// right are valid matrix/TRC conversions. One table in the chain is enough for 0, and so is having
// fewer than two profiles.
int icc_isMatrixShaperChain(const ICCMultiConversion *chain)
{
    if (chain == NULL || chain->links == NULL || chain->count < 2)
        return 0;
    for (uint32_t j = 0; j + 1 < chain->count; j++) {
        const ICCColorConversion *a = chain->links[j], *b = chain->links[j + 1];
        if (a == NULL || b == NULL || !a->forward.valid || !a->forward.isMatrixTRC ||
            !b->reverse.valid || !b->reverse.isMatrixTRC)
            return 0;
    }
    return 1;
}

int icc_getMultiConversionKind(const ICCMultiConversion *chain)
{
    if (chain == NULL)
        return CHAIN_KIND_NONE;
    // Tested before the input space, so an RGB chain made of matrices reports MATRIX_SHAPER rather
    // than GRID3.
    if (icc_isMatrixShaperChain(chain))
        return CHAIN_KIND_MATRIX_SHAPER;
    // A grid kind needs at most four output channels: CMYK to RGB is GRID4, while CMYK to a
    // six-ink space is CHANNELS. Gray and Lab inputs ignore the output count.
    bool fewOut = icc_GetNumChannels(chain->outSpace) < 5;
    uint32_t in = chain->inSpace;
    if (in == kSig3CLR || in == kSigRGB || in == kSigXYZ)
        return fewOut ? CHAIN_KIND_GRID3 : CHAIN_KIND_CHANNELS;
    if (in == kSig4CLR || in == kSigCMYK)
        return fewOut ? CHAIN_KIND_GRID4 : CHAIN_KIND_CHANNELS;
    if (isMultiInk(in))
        return CHAIN_KIND_CHANNELS;
    if (in == kSigGray)
        return CHAIN_KIND_GRAY;
    if (in == kSigLab)
        return CHAIN_KIND_LAB;
    return CHAIN_KIND_NONE;
}

// Walks the records while tracking the current colour space, and returns 1 only if each link fits
// and the walk ends in outSpace. For RGB to CMYK, the first record must match RGB and have a
// forward side, the second must have a reverse side, and current ends as CMYK.
int icc_isValidMultiConversion(const ICCMultiConversion *chain)
{
    if (chain == NULL || chain->links == NULL || chain->count == 0)
        return 0;
    uint32_t current = chain->inSpace;
    // True when the next record must take device colour in: at the start and after a device link.
    // After an ordinary or Lab-only record, the next ordinary one is entered from the PCS.
    bool expectDevice = true;
    for (uint32_t k = 0; k < chain->count; k++) {
        const ICCColorConversion *c = chain->links[k];
        if (c == NULL)
            return 0;
        if (expectDevice) {
            if (c->labOnly) {
                if (current != kSigLab)
                    return 0;
            } else if (c->colourSpace != current || !c->forward.valid) {
                return 0;
            }
        }
        if (c->labOnly) {
            current = kSigLab;
            expectDevice = false;
        } else if (c->deviceClass == kSigLink) {
            // A link has no PCS side, so even after an ordinary profile it must start in exactly
            // the space reached so far.
            if (c->colourSpace != current || !c->forward.valid)
                return 0;
            current = c->pcs;
            expectDevice = true;
        } else {
            // Reached from the PCS, so the reverse side must exist; the walk then stands in this
            // profile's device space.
            if (!expectDevice && !c->reverse.valid)
                return 0;
            current = c->colourSpace;
            expectDevice = false;
        }
    }
    return current == chain->outSpace ? 1 : 0;
}

// Samples the curves in front of the first record's table, n values per channel. channels must
// equal the record's own count, or the result is -1 and buildChain falls back to ramps.
int icc_getMultiConversionInputCurves(const ICCMultiConversion *chain, int channels,
                                      uint16_t *out, int n)
{
    if (chain == NULL || out == NULL || chain->links == NULL || chain->count == 0 ||
        chain->links[0] == NULL || n < 2)
        return -1;
    const ICCColorConversion *c = chain->links[0];
    if (channels != recordChannels(c) || channels < 1 || channels > 16)
        return -1;
    const ICCProfileConversion *conv = &c->forward;
    if (conv->lut8 != NULL) {
        uint8_t bytes[16 * 256];
        if (icc_GetLut8InputTables(conv->lut8, channels, bytes) != 0)
            return -1;
        sampleLut8Tables(bytes, channels, out, n);
        return 0;
    }
    if (conv->lut16 != NULL)
        return icc_GetLut16InputTables(conv->lut16, channels, out, n) == 0 ? 0 : -1;
    if (conv->lutAToB != NULL)
        return icc_GetLutABInputCurves(conv->lutAToB, channels, out, n) == 0 ? 0 : -1;
    // Matrix, gray and Lab-only records hold no table here, so straight ramps stand in for curves
    // and the call still succeeds.
    identityCurves(out, channels, n);
    return 0;
}

// The same for the curves behind the last record's table.
int icc_getMultiConversionOutputCurves(const ICCMultiConversion *chain, int channels,
                                       uint16_t *out, int n)
{
    if (chain == NULL || out == NULL || chain->links == NULL || chain->count == 0 ||
        chain->links[chain->count - 1] == NULL || n < 2)
        return -1;
    const ICCColorConversion *c = chain->links[chain->count - 1];
    if (channels != recordOutputChannels(c) || channels < 1 || channels > 16)
        return -1;
    // A device link leaves through its forward table and an ordinary profile through its reverse
    // one. This also decides whether the lutAToB or the lutBToA curves are read.
    bool link = !c->labOnly && c->deviceClass == kSigLink;
    const ICCProfileConversion *conv = link ? &c->forward : &c->reverse;
    if (conv->lut8 != NULL) {
        uint8_t bytes[16 * 256];
        if (icc_GetLut8OutputTables(conv->lut8, channels, bytes) != 0)
            return -1;
        sampleLut8Tables(bytes, channels, out, n);
        return 0;
    }
    if (conv->lut16 != NULL)
        return icc_GetLut16OutputTables(conv->lut16, channels, out, n) == 0 ? 0 : -1;
    if (link && conv->lutAToB != NULL)
        return icc_GetLutABBCurves(conv->lutAToB, channels, out, n) == 0 ? 0 : -1;
    if (!link && conv->lutBToA != NULL)
        return icc_GetLutABOutputCurves(conv->lutBToA, channels, out, n) == 0 ? 0 : -1;
    identityCurves(out, channels, n);
    return 0;
}

// Picks the grid size per input channel, starting from 256 or from the first record's own table,
// then applying the limits and the request. For CMYK without the table, 256 is cut to 24;
// requested = 0 then gives 11, and requested = 17 gives 17.
int icc_chooseGridPoints(int requested, const ICCMultiConversion *chain, int fromFirstTable)
{
    // Both arrays are indexed by input channel count. More channels mean fewer points, because the
    // grid grows as points to the power of channels: 16 points for 3 inputs is 4096 nodes, for 4
    // inputs 65536.
    static const int largest[9] = {0, 256, 32, 32, 24, 11, 11, 8, 6};
    static const int defaults[9] = {0, 256, 16, 16, 11, 7, 5, 5, 5};
    if (chain == NULL)
        return -1;
    int result = 256;
    if (fromFirstTable) {
        const ICCColorConversion *c =
            (chain->links != NULL && chain->count > 0) ? chain->links[0] : NULL;
        const ICCProfileConversion *conv = c != NULL ? &c->forward : NULL;
        // A -1 set here passes through the limits below unchanged, because they only lower larger
        // values, and so reaches the caller as the error result.
        if (conv == NULL || !conv->valid)
            result = -1;
        else if (conv->lut8 != NULL)
            result = conv->lut8->gridPoints;
        else if (conv->lut16 != NULL)
            result = conv->lut16->gridPoints;
        else if (conv->lutAToB != NULL) {
            result = 0;
            const ICCLutABType *ab = conv->lutAToB;
            // The CLUT is optional in this tag type, and offset 0 means there is none; the result
            // then stays 0. The offset counts from the start of the tag.
            if (ab->offsetCLUT != 0) {
                const ICCLutClut *clut =
                    (const ICCLutClut *)((const uint8_t *)ab + ab->offsetCLUT);
                // Each input may have its own grid size, and the finest is taken: 17, 17 and 9
                // give 17.
                for (int k = 0; k < ab->inputs && k < 16; k++)
                    if (clut->gridPoints[k] > result)
                        result = clut->gridPoints[k];
            }
        } else if (conv->grayTRC != NULL)
            result = 256;
        else if (conv->isMatrixTRC)
            result = largest[3];
        else
            result = -1;
    }
    int channels = icc_GetNumChannels(chain->inSpace);
    if (channels >= 1) {
        // Beyond eight channels the last row applies. If the channel count is below 1, no limit is
        // applied at all.
        int row = channels > 8 ? 8 : channels;
        if (result > largest[row])
            result = largest[row];
        bool singleLink = chain->count == 1 && chain->links != NULL &&
                          chain->links[0] != NULL && !chain->links[0]->labOnly &&
                          chain->links[0]->deviceClass == kSigLink;
        // A lone device link keeps its own grid when nothing is requested: a CMYK link with 17
        // points stays at 17 instead of dropping to 11. Other chains drop to the default.
        if (!singleLink && requested == 0 && result > defaults[row])
            result = defaults[row];
    }
    // A request can only lower the result. Requesting 1 has no effect here, but as it is not 0 it
    // also avoids the default, so the upper limit stands.
    if (requested > 1 && requested < result)
        return requested;
    return result;
}
