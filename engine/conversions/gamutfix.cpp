// Gamut fixing of CMYK-to-CMYK device links: the per-level printer grids,
// tables and boundaries of a chain, the black map, and the filling of the
// gamut-fixed device-link table.

#include "engine/conversions/gamutfix.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include "engine/colour/colourenc.h"
#include "engine/colour/curves.h"
#include "engine/colour/invsearch.h"
#include "engine/colour/lut.h"
#include "engine/colour/profilelut.h"
#include "engine/conversions/pcsadapt.h"

namespace {

const uint32_t kSigCMYK = ICC_SIG('C', 'M', 'Y', 'K');
const uint32_t kSigPrtr = ICC_SIG('p', 'r', 't', 'r');
const uint16_t kWhite16[3] = {ICC_D50_X16, ICC_D50_Y16, ICC_D50_Z16};

// The blend bit has an effect only together with the black map bit, while the purity bit works on
// its own.
const uint32_t kOptBlackMap = CHAIN_OPT_GAMUT_FIX_BLACKMAP;
const uint32_t kOptBlend = CHAIN_OPT_GAMUT_FIX_BLEND;
const uint32_t kOptPurity = CHAIN_OPT_HUE_HEXAGON;

// Level tables: 2-entry identity input and output tables around the grid;
// 52 header bytes, then the tables.
const int kLevelTableEntries = 2;
// Two sets of three 2-entry tables give 12 values and the 4096 grid nodes give 12288, so a level
// table holds 12300 values and takes 52 + 24600 = 24652 bytes, a multiple of 4.
const size_t kLevelTableValues =
    (size_t)kLevelTableEntries * 3 * 2 + (size_t)ICC_GAMUTFIX_GRID_NODES * 3;
const size_t kLevelTableBytes = 52 + 2 * kLevelTableValues;

// Distance of the level search: 0 plain, non-zero lightness counted twice.
const int kLightnessWeight = 0;

// Largest grid of a device-link table (the lut16 grid count is one byte).
const int kMaxGrid = 255;

// Copies the bytes instead of dereferencing, so p needs no alignment. The value is taken in the
// machine's own byte order, which suits decoded tag data.
uint32_t readU32(const uint8_t *p)
{
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

// Device values to Lab16 through a device-to-PCS record of 4 channels.
bool evalToLab(const ICCProfileConversion *conv, uint32_t space, const uint16_t in[4],
               uint16_t out[3], int useInputTables)
{
    // The evaluators get a zeroed 16-channel copy, so the caller's four values stay untouched.
    // When a record has more than one table, lut8 goes before lut16 and lut16 before lutAToB. A
    // record without a table returns false and leaves out as it was, which callers use by
    // presetting it.
    uint16_t work[16] = {0};
    memcpy(work, in, 4 * sizeof(uint16_t));
    if (conv->lut8 != NULL)
        return icc_EvalLut8_4to3(conv->lut8, work, out, conv->pcsIsLab, useInputTables) == 0;
    if (conv->lut16 != NULL)
        return icc_EvalLut16DeviceToPCSReading(conv->lut16, work, out, space, conv->pcsIsLab,
                                               useInputTables, conv->xyzReading) == 0;
    if (conv->lutAToB != NULL)
        return icc_EvalLutABToLab16(conv->lutAToB, work, out, 4, conv->pcsIsLab,
                                    useInputTables) == 0;
    return false;
}

// A valid record alone is not enough, because evalToLab needs one of these three tables to read
// from.
bool hasTable(const ICCProfileConversion *conv)
{
    return conv->valid && (conv->lut8 != NULL || conv->lut16 != NULL || conv->lutAToB != NULL);
}

// One side of an absolute-intent adaptation on a Lab16 colour, through XYZ.
void adaptLab(const ICCPCSAdaptation *record, int direction, uint16_t lab[3])
{
    // The adaptation works on XYZ, so the colour goes from Lab16 to XYZ16, is adapted in place and
    // comes back. When the adaptation fails, lab keeps its unadapted value.
    uint16_t xyz[3];
    icc_Lab16ToXYZ16(lab, kWhite16, xyz);
    if (icc_ApplyPCSAdaptation16Dir(record, direction, xyz, xyz) == 0)
        icc_XYZ16ToLab16(xyz, kWhite16, lab);
}

// The adaptation of the chain's last junction, or NULL when it is not built.
const ICCPCSAdaptation *lastAdaptation(const ICCMultiConversion *chain)
{
    // A chain of count profiles has count - 1 junctions, so the last one has index count - 2: with
    // three links the junctions are 0 and 1 and this returns record 1. Callers take NULL to mean
    // that colours stay relative.
    if (chain->count < 2 || chain->adaptation == NULL)
        return NULL;
    const ICCPCSAdaptation *record = &chain->adaptation[chain->count - 2];
    return record->valid ? record : NULL;
}

// Directions of icc_ApplyPCSAdaptation16Dir: the destination side takes the
// printer's relative colours to the common absolute ones ("backward"), the
// source side does the same for the first profile ("forward").
const int kBackward = 0;
// A colour may only be compared with another after both went to the absolute side, the first
// profile's with this direction and the last printer's with kBackward.
const int kForward = 1;

// The number of black levels is the high byte of the printer's largest black, hence at most 255. A
// maximum of 51400 (0xC8C8) gives 200 levels, numbered 0 to 199, and a maximum below 256 gives
// none.
int levelCount(const ICCGamutFix *fix) { return (int)((fix->blackInfo >> 8) & 0xFF); }

// Blacks above the last level use that level: with 200 levels, black 65535 has high byte 255 and
// maps to 199. There must be at least one level, or the result is -1.
int levelOfBlack(const ICCGamutFix *fix, uint32_t black)
{
    int level = (int)(black >> 8);
    int n = levelCount(fix);
    return level < n ? level : n - 1;
}

// Asks the status callback; true (and cancelled set) when it wants a stop.
bool askToStop(ICCLinkStatus *status, int percent)
{
    // Without a status or a callback the work can't be stopped. The cancelled flag is what lets a
    // caller tell a stop from a failure or from a finished table.
    if (status == NULL || status->callback == NULL)
        return false;
    if (status->callback(percent, status->user) != 0) {
        status->cancelled = 1;
        return true;
    }
    return false;
}

// Squared colour difference of two Lab16 colours in CIELAB units.
double distance2(const uint16_t a[3], const uint16_t b[3])
{
    // Lab16 holds 652.8 steps per unit of L (100 is 65280) and 256 per unit of a and b. The 32768
    // offset of a and b cancels in the difference. The result is squared, so a caller that wants a
    // dE takes the root.
    double dL = ((double)a[0] - (double)b[0]) / 652.8;
    double da = ((double)a[1] - (double)b[1]) / 256.0;
    double db = ((double)a[2] - (double)b[2]) / 256.0;
    return dL * dL + da * da + db * db;
}

uint16_t clampU16(long v) { return (uint16_t)(v < 0 ? 0 : v > 65535 ? 65535 : v); }

// Cyan, magenta and yellow whose colour at one black level is nearest to
// the target: the RGB inverse search on the level's table, a 3-input lut16
// whose CLUT is the level's 16 x 16 x 16 grid, which is also the search's
// precomputed scan (cyan slowest, as the search lays out its grid). A
// search that fails leaves the inks at 0.
void solveOnLevel(const ICCGamutFix *fix, int level, const uint16_t target[3], uint16_t cmy[3])
{
    // Only the three inks in cmy are written. A caller passing a four-ink node has to set the
    // black itself, and it must be one that belongs to this level.
    uint16_t found[3] = {0, 0, 0};
    if (icc_FindRGBForLab(NULL, fix->levelTables[level], fix->levelGrids[level], NULL, 0,
                          kLightnessWeight, target, found, 0, 1, NULL) != 0)
        found[0] = found[1] = found[2] = 0;
    for (int c = 0; c < 3; c++)
        cmy[c] = found[c];
}

// The black whose printer lightness is L (16-bit black).
uint16_t blackOfLightness(const ICCGamutFix *fix, uint16_t L)
{
    // The last argument 1 makes the lookup run backwards through the lightness table. That table
    // is filled by icc_buildGamutFixBlackMap, so neither this nor lightnessOfBlack means anything
    // before it has run.
    return icc_Interp1D16(L, fix->blackLightness, 256, 1);
}

uint16_t lightnessOfBlack(const ICCGamutFix *fix, uint16_t black)
{
    return icc_Interp1D16(black, fix->blackLightness, 256, 0);
}

// Stored size of one decoded curve element, rounded up to 4 bytes.
uint32_t curveStep(const uint8_t *c)
{
    // A 'curv' element is 12 header bytes plus 2 per entry, so one entry makes 14 bytes and a step
    // of 16. The rounding matters because the next curve starts on a 4-byte boundary.
    uint64_t size = 12;
    uint32_t sig = readU32(c);
    if (sig == ICC_TYPE_CURV)
        size = 12 + 2 * (uint64_t)readU32(c + 8);
    else if (sig == ICC_TYPE_PARA)
        size = icc_GetSize_ParametricCurveType(c, 1);
    return (uint32_t)((size + 3) & ~(uint64_t)3);
}

uint16_t applyCurve(const uint8_t *c, uint16_t v)
{
    uint32_t sig = readU32(c);
    if (sig == ICC_TYPE_CURV)
        return icc_Apply_TRC_CurveType(v, (const ICCCurveType *)c, 0);
    if (sig == ICC_TYPE_PARA)
        return icc_Apply_TRC_ParaCurveType(v, (const ICCParaType *)c, 0);
    // A curve of an unknown type passes the value through unchanged.
    return v;
}

// Finds the largest black the table can put out at a node by sending the fourth value of each CLUT
// node through the fourth output table. A table that doesn't have four outputs gives 0, which
// leaves no black levels.
uint32_t maxBlackLut8(const ICCLut8Type *lut)
{
    if (lut->outputs != 4 || lut->inputs == 0 || lut->gridPoints == 0)
        return 0;
    size_t nodes = 1;
    for (int i = 0; i < lut->inputs; i++)
        nodes *= lut->gridPoints;
    const uint8_t *clut = lut->tables + (size_t)256 * lut->inputs;
    // The output tables follow the CLUT, 256 bytes for each channel, so black's table lies behind
    // those of the first three inks.
    const uint8_t *black = clut + nodes * 4 + 3 * 256;
    uint32_t best = 0;
    for (size_t i = 0; i < nodes; i++) {
        uint32_t v = black[clut[4 * i + 3]];
        if (v > best)
            best = v;
    }
    // Multiplying by 257 widens 8 bits to 16 with 255 becoming 65535; a largest black of 200 gives
    // 51400, whose high byte is 200 again.
    return best * 257;
}

// Works like maxBlackLut8, but the table lengths come from the tag and a CLUT value generally
// falls between two output entries, so it is interpolated. Fewer than two output entries are
// refused.
uint32_t maxBlackLut16(const ICCLut16Type *lut)
{
    if (lut->outputs != 4 || lut->inputs == 0 || lut->gridPoints == 0 || lut->outputEntries < 2)
        return 0;
    size_t nodes = 1;
    for (int i = 0; i < lut->inputs; i++)
        nodes *= lut->gridPoints;
    const uint16_t *clut = lut->tables + (size_t)lut->inputEntries * lut->inputs;
    const uint16_t *black = clut + nodes * 4 + (size_t)3 * lut->outputEntries;
    uint32_t best = 0;
    for (size_t i = 0; i < nodes; i++) {
        uint32_t v = icc_Interp1D16(clut[4 * i + 3], black, lut->outputEntries, 0);
        if (v > best)
            best = v;
    }
    return best;
}

// In this tag type each input has its own grid size and the CLUT is followed by the A curves, so
// black is the fourth CLUT value sent through the fourth A curve. Without A curves the CLUT value
// counts as it is.
uint32_t maxBlackLutBA(const ICCLutABType *tag)
{
    if (tag->outputs != 4 || tag->inputs == 0 || tag->inputs > 16 || tag->offsetCLUT == 0)
        return 0;
    const uint8_t *base = (const uint8_t *)tag;
    const ICCLutClut *head = (const ICCLutClut *)(base + tag->offsetCLUT);
    size_t nodes = 1;
    for (int i = 0; i < tag->inputs; i++)
        nodes *= head->gridPoints[i];
    const uint8_t *curve = NULL;
    if (tag->offsetA != 0) {
        curve = base + tag->offsetA;
        // The curves have no offsets of their own. Black's curve is found only by stepping over
        // the three before it, each by its own padded size.
        for (int k = 0; k < 3; k++)
            curve += curveStep(curve);
    }
    // The CLUT header is 20 bytes: 16 grid sizes, the precision and 3 bytes of padding.
    const uint8_t *values = (const uint8_t *)head + 20;
    uint32_t best = 0;
    for (size_t i = 0; i < nodes; i++) {
        uint16_t v;
        // Precision 1 means one byte per value, widened by 257 to the 16-bit scale of the curves;
        // otherwise the values are 16-bit and copied out bytewise.
        if (head->precision == 1) {
            v = (uint16_t)(values[4 * i + 3] * 257);
        } else {
            memcpy(&v, values + 2 * (4 * i + 3), 2);
        }
        if (curve != NULL)
            v = applyCurve(curve, v);
        if (v > best)
            best = v;
    }
    return best;
}

// The n level tables in one block, back to back: lut16s with identity
// input and output tables whose CLUT is the level's grid, filled in place,
// so the search reads the same values as its table and the boundary. The
// first table owns the block.
bool makeLevelTables(ICCGamutFix *fix, int n)
{
    static_assert(kLevelTableBytes % 4 == 0, "level tables stay aligned back to back");
    // The zeroed block also supplies the matrix elements that aren't set below. For 255 levels it
    // takes about 6.3 million bytes.
    uint8_t *block = (uint8_t *)calloc((size_t)n, kLevelTableBytes);
    if (block == NULL)
        return false;
    for (int i = 0; i < n; i++) {
        ICCLut16Type *lut = (ICCLut16Type *)(block + (size_t)i * kLevelTableBytes);
        lut->sig = ICC_TYPE_LUT16;
        lut->inputs = 3;
        lut->outputs = 3;
        lut->gridPoints = ICC_GAMUTFIX_GRID;
        // 0x10000 is 1.0 in the 16.16 fixed-point form of the matrix, so the diagonal makes it an
        // identity.
        lut->matrix[0] = lut->matrix[4] = lut->matrix[8] = 0x10000;
        lut->inputEntries = kLevelTableEntries;
        lut->outputEntries = kLevelTableEntries;
        uint16_t *t = lut->tables;
        for (int c = 0; c < 3; c++) {
            t[c * kLevelTableEntries] = 0;
            t[c * kLevelTableEntries + kLevelTableEntries - 1] = 65535;
        }
        t += 3 * kLevelTableEntries;
        // The grid pointer aims into the table itself. fillLevels writes the colours through it,
        // and nothing may free it separately.
        fix->levelGrids[i] = t;
        t += ICC_GAMUTFIX_GRID_NODES * 3;
        for (int c = 0; c < 3; c++) {
            t[c * kLevelTableEntries] = 0;
            t[c * kLevelTableEntries + kLevelTableEntries - 1] = 65535;
        }
        fix->levelTables[i] = lut;
    }
    return true;
}

// Builds everything but the black map; false when anything fails or a stop
// was asked.
bool fillLevels(ICCGamutFix *fix, const ICCMultiConversion *chain, ICCLinkStatus *status)
{
    // Works in three passes that depend on each other: the grids, then one boundary from each
    // grid, then the merged boundary from all of them. On false the fix may be partly built, and
    // the caller releases it with icc_freeGamutFix.
    const ICCColorConversion *last = chain->links[chain->count - 1];
    const ICCPCSAdaptation *adaptation = lastAdaptation(chain);
    int n = levelCount(fix);

    if (!makeLevelTables(fix, n))
        return false;

    for (int i = 0; i < n; i++) {
        // This pass reports 0 to 16 percent, the boundary pass 17 to 33, and the merge goes on
        // from 34.
        if (askToStop(status, (100 * i / n) / 6))
            return false;
        uint16_t *grid = fix->levelGrids[i];
        uint16_t colour[4];
        // Level i stands for black i * 257, whose high byte is i, so levelOfBlack finds the same
        // level again.
        colour[3] = (uint16_t)(i * 257);
        for (int y = 0; y < ICC_GAMUTFIX_GRID; y++)
            for (int m = 0; m < ICC_GAMUTFIX_GRID; m++)
                for (int c = 0; c < ICC_GAMUTFIX_GRID; c++) {
                    // 4369 is 65535 / 15, so the 16 steps run exactly from no ink to full ink.
                    colour[0] = (uint16_t)(c * 4369);
                    colour[1] = (uint16_t)(m * 4369);
                    colour[2] = (uint16_t)(y * 4369);
                    // Cyan is the slowest index here although it is the innermost loop, as the
                    // inverse search expects. For c = 1, m = 2, y = 3 the node is (16 + 2) * 16 +
                    // 3 = 291 and its Lab starts at value 873.
                    uint16_t *lab = grid + 3 * ((c * 16 + m) * 16 + y);
                    if (!evalToLab(&last->neutral, last->colourSpace, colour, lab, 1))
                        return false;
                    // With an adaptation the grids hold absolute colours, so every target given to
                    // the search or the boundaries has to be adapted the same way.
                    if (adaptation != NULL)
                        adaptLab(adaptation, kBackward, lab);
                }
    }

    for (int i = 0; i < n; i++) {
        if (askToStop(status, (100 * i / n) / 6 + 17))
            return false;
        if (gamut_createBoundary(fix->levelGrids[i], (uint16_t)(i * 257), &fix->boundaries[i]) !=
            0)
            return false;
    }

    // A merge that reports success but delivers no boundary counts as a failure as well.
    int rc = gamut_mergeBoundaries(fix->boundaries, n, &fix->merged, icc_gamutFixMergeProgress,
                                   status);
    return rc == 0 && fix->merged != NULL;
}

} // namespace

// ---------------------------------------------------------------------------

uint32_t icc_getLutMaxBlack(const ICCLut8Type *lut8, const ICCLutABType *lutBToA,
                            const ICCLut16Type *lut16)
{
    // The first table present decides, in the order lut8, lutBToA, lut16. With none the result is
    // 0, which makes icc_createGamutFix give up.
    if (lut8 != NULL)
        return maxBlackLut8(lut8);
    if (lutBToA != NULL)
        return maxBlackLutBA(lutBToA);
    if (lut16 != NULL)
        return maxBlackLut16(lut16);
    return 0;
}

int icc_gamutFixMergeProgress(int hue, int count, void *userData)
{
    ICCLinkStatus *status = (ICCLinkStatus *)userData;
    if (status == NULL || status->callback == NULL)
        return 0;
    // The merge gets the range from 34 to 67 percent. With count equal to levels, hue 180 gives
    // 50, a third of that is 16, and 50 percent is reported. The product is formed in 64 bits so
    // it can't overflow, and a level count of 0 is replaced to avoid dividing by it.
    int levels = status->levels > 0 ? status->levels : 1;
    int percent = 34 + (int)((int64_t)hue * count * 100 / levels / 360) / 3;
    return askToStop(status, percent) ? 1 : 0;
}

// Needs a chain from CMYK to CMYK that ends in a CMYK printer profile. That profile's reverse
// table tells how much black it uses, which sets the number of levels, and its neutral table tells
// what each ink mix looks like. NULL stands for an unsuitable chain, a failure and a stop alike;
// only status->cancelled tells the stop apart.
ICCGamutFix *icc_createGamutFix(const ICCMultiConversion *chain, ICCLinkStatus *status)
{
    if (chain == NULL || chain->links == NULL || chain->count < 2 || chain->options == NULL)
        return NULL;
    if (chain->inSpace != kSigCMYK || chain->outSpace != kSigCMYK)
        return NULL;
    const ICCColorConversion *last = chain->links[chain->count - 1];
    if (last == NULL || last->labOnly || last->deviceClass != kSigPrtr ||
        last->colourSpace != kSigCMYK)
        return NULL;
    const ICCProfileConversion *reverse = &last->reverse;
    if (!reverse->valid || !hasTable(&last->neutral))
        return NULL;

    ICCGamutFix *fix = (ICCGamutFix *)calloc(1, sizeof *fix);
    if (fix == NULL)
        return NULL;
    fix->blackInfo = icc_getLutMaxBlack(reverse->lut8, reverse->lutBToA, reverse->lut16);
    int n = levelCount(fix);
    // The level count has to be in status before fillLevels runs, because the merge progress
    // divides by it.
    if (status != NULL)
        status->levels = n;
    bool ok = n >= 1 && fillLevels(fix, chain, status);
    // The black map is built only when the first option word asks for it. If it fails, the
    // finished levels are thrown away too.
    if (ok && (chain->options[0] & kOptBlackMap))
        ok = icc_buildGamutFixBlackMap(fix, chain) == 0;
    if (!ok) {
        icc_freeGamutFix(&fix);
        return NULL;
    }
    return fix;
}

// Accepts a fix in any state of construction, since icc_createGamutFix zeroes it first and slots
// not yet built are NULL. The caller's pointer is cleared, so a second call does nothing and
// returns 0.
int icc_freeGamutFix(ICCGamutFix **fixPtr)
{
    if (fixPtr == NULL)
        return -1;
    ICCGamutFix *fix = *fixPtr;
    if (fix == NULL)
        return 0;
    for (int i = 0; i < ICC_GAMUTFIX_MAX_LEVELS; i++)
        gamut_freeBoundary(fix->boundaries[i]);
    gamut_freeBoundary(fix->merged);
    free(fix->levelTables[0]); // the block of all level tables and grids
    free(fix);
    *fixPtr = NULL;
    return 0;
}

// Maps each of 256 blacks of the first profile to the last printer's black of equal lightness.
// Both profiles are evaluated for black ink alone, which gives two lightness curves, and the first
// one's lightness is then looked up backwards in the last one's.
int icc_buildGamutFixBlackMap(ICCGamutFix *fix, const ICCMultiConversion *chain)
{
    if (fix == NULL || chain == NULL || chain->links == NULL || chain->count < 2)
        return -1;
    const ICCColorConversion *first = chain->links[0];
    const ICCColorConversion *last = chain->links[chain->count - 1];
    if (first == NULL || last == NULL || !hasTable(&first->forward) || !hasTable(&last->neutral))
        return -1;
    const ICCPCSAdaptation *adaptation = lastAdaptation(chain);

    uint16_t firstL[256];
    for (int k = 0; k < 256; k++) {
        uint16_t colour[4] = {0, 0, 0, (uint16_t)(k * 257)};
        uint16_t a[3] = {0, 32768, 32768}, b[3] = {0, 32768, 32768};
        if (!evalToLab(&first->forward, first->colourSpace, colour, a, 0) ||
            !evalToLab(&last->neutral, last->colourSpace, colour, b, 1))
            return -1;
        // The two profiles sit on opposite sides of the junction, so they need opposite directions
        // to arrive at the same absolute scale.
        if (adaptation != NULL) {
            adaptLab(adaptation, kForward, a);
            adaptLab(adaptation, kBackward, b);
        }
        firstL[k] = a[0];
        fix->blackLightness[k] = b[0];
    }
    uint16_t lo = 65535, hi = 0;
    for (int k = 0; k < 256; k++) {
        if (fix->blackLightness[k] < lo)
            lo = fix->blackLightness[k];
        if (fix->blackLightness[k] > hi)
            hi = fix->blackLightness[k];
    }
    // This needs the complete lightness curve, so it can't be merged into the loop that fills it.
    for (int k = 0; k < 256; k++)
        fix->blackMap[k] = icc_Interp1D16(firstL[k], fix->blackLightness, 256, 1);
    // A tenth of the printer's black lightness range is the largest rise allowed between
    // neighbouring nodes. A range from 6528 to 65280 gives 5875, about 9 units of L. A flat curve
    // gives 0.
    fix->lightnessStep = lo < hi ? (uint16_t)((hi - lo) / 10) : 0;
    return 0;
}

// Keeps pure inks pure. One input ink leaves only that ink in the output, and a full one stays
// full. Two inks out of cyan, magenta and yellow clear the third but leave the output's black
// alone. Other inputs, such as black with one colour or three inks, change nothing.
void icc_preserveInkPurity(const uint16_t input[4], uint16_t output[4])
{
    if (input == NULL || output == NULL)
        return;
    // The inks are collected in rising order, so testing the second one against 3 is enough to
    // rule out black.
    int count = 0, which[4] = {0, 0, 0, 0};
    for (int c = 0; c < 4; c++)
        if (input[c] != 0)
            which[count++] = c;
    if (count == 1) {
        int ink = which[0];
        for (int c = 0; c < 4; c++)
            if (c != ink)
                output[c] = 0;
        if (input[ink] == 65535)
            output[ink] = 65535;
    } else if (count == 2 && which[1] < 3) {
        int a = which[0], b = which[1];
        // The indices 0, 1 and 2 add up to 3, so cyan (0) and yellow (2) leave 3 - 0 - 2 = 1,
        // magenta.
        int third = 3 - a - b;
        output[third] = 0;
        if (input[a] == 65535 && input[b] == 65535)
            icc_normalizeInkPair(&output[a], &output[b]);
    }
}

// Fills gridPoints^4 nodes of four inks. For each cyan, magenta and yellow it computes a whole
// line of black values, smooths it, and stores it through the inverse output curves. It returns 0
// on a stop too, with the table only partly filled, so the caller has to look at
// status->cancelled.
int icc_buildGamutFixedLut(const ICCMultiConversion *chain, uint16_t *clut, uint32_t option,
                           int gridPoints, ICCLinkStatus *status)
{
    if (chain == NULL || clut == NULL || chain->gamutFix == NULL || gridPoints < 2 ||
        gridPoints > kMaxGrid || chain->count < 2 || chain->outCurves == NULL)
        return -1;
    const ICCGamutFix *fix = chain->gamutFix;
    const ICCColorConversion *last = chain->links[chain->count - 1];
    const ICCPCSAdaptation *adaptation = lastAdaptation(chain);
    const int G = gridPoints;
    const int n = levelCount(fix);
    if (n < 1)
        return -1;
    // This needs a fix that was created with the black map option; otherwise its map and lightness
    // curve are all zeros.
    const bool blackMap = (option & kOptBlackMap) != 0;
    const bool blend = blackMap && (option & kOptBlend) != 0;
    const bool purity = (option & kOptPurity) != 0;
    // About three grid steps: for 17 points 65535 / 17 is 3855, so an ink may differ by up to
    // 11565 from its neighbour before smoothing sets in.
    const long jump = 3L * (65535 / G);
    const int divisor = status != NULL && status->divisor != 0 ? status->divisor : 1;
    const int base = status != NULL ? status->base : 0;

    uint16_t values[kMaxGrid];
    // For 17 points the values start 0, 4096, 8192 and end at 65535. On very small grids the added
    // 5 pushes the last value over the range, 65540 for 2 points, and the clamp brings it back.
    for (int i = 0; i < G; i++)
        values[i] = clampU16((5L + 65535L * i) / (G - 1));

    // One line of G black values for one (c, m, y).
    uint16_t results[kMaxGrid][4];
    // The targets and black ranges are kept for the smoothing pass and are valid only where ranged
    // is true.
    uint16_t targets[kMaxGrid][3];
    uint16_t lowest[kMaxGrid], highest[kMaxGrid];
    bool ranged[kMaxGrid];
    uint16_t inputs[kMaxGrid][4];

    for (int ci = 0; ci < G; ci++) {
        if (askToStop(status, (100 * ci / G) / divisor + base))
            return 0;
        for (int mi = 0; mi < G; mi++) {
            // The black of the node computed just before, against which the lightness rise is
            // measured.
            uint16_t reference = 0;
            for (int yi = 0; yi < G; yi++) {
                // The line runs from full black down to none, so each node can be held close to
                // its darker neighbour.
                for (int ki = G - 1; ki >= 0; ki--) {
                    uint16_t in[4] = {values[ci], values[mi], values[yi], values[ki]};
                    memcpy(inputs[ki], in, sizeof in);
                    uint16_t device[16] = {0}, pcs[3] = {0, 32768, 32768};
                    uint16_t src[16] = {0};
                    memcpy(src, in, sizeof in);
                    icc_evalMultiConversion(chain, src, device, 0, 1, pcs);
                    // Starts as the requested colour and is replaced by what the printer makes of
                    // the chain's inks.
                    uint16_t reproduced[3] = {pcs[0], pcs[1], pcs[2]};
                    evalToLab(&last->neutral, last->colourSpace, device, reproduced, 1);
                    uint16_t targetBlack = blackMap ? fix->blackMap[in[3] >> 8] : device[3];
                    if (adaptation != NULL) {
                        adaptLab(adaptation, kBackward, pcs);
                        adaptLab(adaptation, kBackward, reproduced);
                    }
                    uint16_t *out = results[ki];
                    // Without the black map these inks remain the result, apart from the purity
                    // step, and the smoothing pass skips the node.
                    memcpy(out, device, 4 * sizeof(uint16_t));
                    ranged[ki] = false;
                    if (blackMap) {
                        uint16_t *target = targets[ki];
                        memcpy(target, reproduced, sizeof reproduced);
                        if (blend) {
                            double dE = sqrt(distance2(pcs, reproduced));
                            // Up to a dE of 3 the target is the requested colour, from 7 on it is
                            // the reproduced one, and between them it is mixed: a dE of 5 gives w
                            // = 0.5.
                            double w = (dE - 3.0) * 0.25;
                            w = w < 0.0 ? 0.0 : w > 1.0 ? 1.0 : w;
                            double L = (pcs[0] / 652.8) * (1.0 - w) + (reproduced[0] / 652.8) * w;
                            double a = ((pcs[1] - 32768.0) / 256.0) * (1.0 - w) +
                                       ((reproduced[1] - 32768.0) / 256.0) * w;
                            double b = ((pcs[2] - 32768.0) / 256.0) * (1.0 - w) +
                                       ((reproduced[2] - 32768.0) / 256.0) * w;
                            L = L < 0.0 ? 0.0 : L > 100.0 ? 100.0 : L;
                            target[0] = clampU16(lround(L * 652.8));
                            target[1] = clampU16((long)(a * 256.0 + 32768.5));
                            target[2] = clampU16((long)(b * 256.0 + 32768.5));
                        }
                        float lab[3] = {(float)(target[0] / 652.8),
                                        (float)((target[1] - 32768.0) / 256.0),
                                        (float)((target[2] - 32768.0) / 256.0)};
                        uint16_t lo = 0, hi = 0;
                        // Asks between which blacks the target lies within the printer's gamut.
                        // The black chosen below is kept inside lo and hi.
                        gamut_blackRange(fix->merged, fix->boundaries, n, lab, NULL, &lo, &hi);
                        lowest[ki] = lo;
                        highest[ki] = hi;
                        ranged[ki] = true;

                        uint16_t black;
                        bool origin = ci == 0 && mi == 0 && yi == 0 && ki == 0;
                        if (targetBlack < lo) {
                            black = lo;
                        } else if (targetBlack > hi) {
                            black = hi;
                        } else if (!origin &&
                                   (long)lightnessOfBlack(fix, targetBlack) -
                                           (long)lightnessOfBlack(fix, reference) >
                                       (long)fix->lightnessStep) {
                            // With a step of 5875, a reference lightness of 20000 and a wanted one
                            // of 30000, the black for 25875 is taken instead. The node without any
                            // ink is exempt, so paper white isn't darkened.
                            long L = (long)lightnessOfBlack(fix, reference) + fix->lightnessStep;
                            black = blackOfLightness(fix, clampU16(L));
                            // The smoothed black stays among the levels that
                            // hold the colour, or the colour would be lost.
                            black = black < lo ? lo : black > hi ? hi : black;
                        } else {
                            black = targetBlack;
                        }
                        // Pure full black stays full black, whatever range or limit was applied
                        // above.
                        if (ci == 0 && mi == 0 && yi == 0 && ki == G - 1)
                            black = 65535;
                        // The inks are solved on the level below the black, but the black keeps
                        // its fine value: 12345 uses level 48 and is stored as 12345.
                        solveOnLevel(fix, levelOfBlack(fix, black), target, out);
                        out[3] = black;
                    }
                    if (purity)
                        icc_preserveInkPurity(in, out);
                    // Taken after the purity step, so the next node is compared with the black
                    // really used here.
                    reference = out[3];
                }

                // Smoothing along black.
                for (int ki = 1; ki < G; ki++) {
                    if (!ranged[ki])
                        continue;
                    // This pass goes upwards, so the neighbour has already been smoothed.
                    const uint16_t *prev = results[ki - 1];
                    uint16_t *cur = results[ki];
                    bool jumps = false;
                    for (int c = 0; c < 3; c++)
                        if (labs((long)cur[c] - (long)prev[c]) > jump)
                            jumps = true;
                    if (!jumps)
                        continue;
                    long currentSum = 0;
                    for (int c = 0; c < 3; c++)
                        currentSum += labs((long)cur[c] - (long)prev[c]);
                    long bestSum = currentSum;
                    uint16_t best[4];
                    bool found = false;
                    int top = levelOfBlack(fix, highest[ki]);
                    int bottom = levelOfBlack(fix, lowest[ki]);
                    // Tries other blacks for the same target, from the highest level of its range
                    // downwards, and keeps the one whose three inks lie nearest to the
                    // neighbour's. Only a strictly smaller sum wins, so a tie keeps the earlier
                    // choice.
                    for (int level = top; level > bottom; level--) {
                        uint16_t candidate[4];
                        solveOnLevel(fix, level, targets[ki], candidate);
                        candidate[3] = (uint16_t)(level * 257);
                        // Purity is applied before the sum is taken, so a candidate is judged by
                        // the inks that would be stored.
                        if (purity)
                            icc_preserveInkPurity(inputs[ki], candidate);
                        long sum = 0;
                        for (int c = 0; c < 3; c++)
                            sum += labs((long)candidate[c] - (long)prev[c]);
                        if (sum < bestSum) {
                            bestSum = sum;
                            memcpy(best, candidate, sizeof best);
                            found = true;
                        }
                    }
                    if (found)
                        memcpy(cur, best, sizeof best);
                }

                // Black is the fastest index and cyan the slowest. With 17 points, ci = 1, mi = 2,
                // yi = 3 starts at node ((17 + 2) * 17 + 3) * 17 = 5542.
                size_t line = (((size_t)ci * G + mi) * G + yi) * G;
                for (int ki = 0; ki < G; ki++) {
                    uint16_t *node = clut + (line + ki) * 4;
                    // The output curves are looked up backwards, one curve per ink laid end to
                    // end, so that applying them to the stored value gives the wanted ink again.
                    for (int c = 0; c < 4; c++)
                        node[c] = icc_Interp1D16(results[ki][c],
                                                 chain->outCurves + (size_t)c * chain->outCurveSize,
                                                 chain->outCurveSize, 1);
                }
            }
        }
    }
    return 0;
}
