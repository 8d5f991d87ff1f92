// PROF_SetSettings / PROF_GetSettings: the caller's settings record in
// percent and the session's block in engine units.

#include <math.h>
#include <string.h>

#include "engine/api/prof.h"
#include "engine/api/prof_session.h"

namespace {

// Clamps to lo..hi; a NaN becomes lo (it would have no defined conversion
// to the integer scales later on).
double clampValue(double v, double lo, double hi)
{
    // Written as a negated >= because each comparison with a NaN is false: a plain v < lo would
    // let it pass, and the v > hi below would then return it unchanged.
    if (!(v >= lo))
        return lo;
    return v > hi ? hi : v;
}

// Grid sizes of the PCS-to-device tables: below 2 no table (0), above 255 255.
int32_t clampTableGrid(int32_t v)
{
    // Zero, negative sizes and 1 all become 0, since a grid needs two points to span a range.
    if (v < 2)
        return 0;
    return v > 255 ? 255 : v;
}

// Percent of an ink sum to the 0..1020 scale.
int32_t inkToScale(double percent)
{
    // Adding 0.5 before the cut rounds to the nearest step, which holds only for values that are
    // not negative; clampRecord sees to that. So 400 percent gives 1020, and 125 percent gives
    // 318.75 + 0.5, cut to 319.
    return (int32_t)(percent * 2.55 + 0.5);
}

// Works on the caller's own record, so after PROF_SetSettings the caller can read which values
// were really taken.
void clampRecord(RurirezuSettings *s)
{
    s->blackInkLimit = clampValue(s->blackInkLimit, 0.0, 100.0);
    s->blackGeneration = clampValue(s->blackGeneration, 0.0, 100.0);
    s->cmLimit = clampValue(s->cmLimit, 0.0, 200.0);
    // Unlike the three table grids below, this one cannot be switched off: anything under 2
    // becomes 2.
    if (s->aToBGridPoints < 2)
        s->aToBGridPoints = 2;
    else if (s->aToBGridPoints > 255)
        s->aToBGridPoints = 255;
    s->perceptualGridPoints = clampTableGrid(s->perceptualGridPoints);
    s->colorimetricGridPoints = clampTableGrid(s->colorimetricGridPoints);
    s->saturationGridPoints = clampTableGrid(s->saturationGridPoints);
    s->highlightCorrection = clampValue(s->highlightCorrection, -1.0, 1.0);
    s->stretchRatio = clampValue(s->stretchRatio, 0.0, 1.0);
    // Has to be settled first, as it is the lower bound for maxInk3, which in turn bounds maxInk4.
    // With 150, 120 and 500 the result is 150, 150 and 400. The isnan tests are needed because a
    // NaN would fail both comparisons and stay in the record.
    s->maxInk2 = clampValue(s->maxInk2, 0.0, 200.0);
    // maxInk2 <= maxInk3 <= maxInk4: a sum below the one under it is
    // raised to it, one above its own bound lowered.
    if (isnan(s->maxInk3) || s->maxInk2 > s->maxInk3)
        s->maxInk3 = s->maxInk2;
    else if (s->maxInk3 > 300.0)
        s->maxInk3 = 300.0;
    if (isnan(s->maxInk4) || s->maxInk3 > s->maxInk4)
        s->maxInk4 = s->maxInk3;
    else if (s->maxInk4 > 400.0)
        s->maxInk4 = 400.0;
    // Bounded on its own, without regard to the three sums above; a NaN ends up as 100.
    s->totalInkLimit = clampValue(s->totalInkLimit, 100.0, 400.0);
    if (s->colorimetricGamutMapping < 0)
        s->colorimetricGamutMapping = 0;
    else if (s->colorimetricGamutMapping > 5)
        s->colorimetricGamutMapping = 5;
}

} // namespace

// Replaces the whole group of settings at once, so a caller who wants to change one value should
// fill the record with PROF_GetSettings first. The only failure is a NULL argument, found before
// anything is changed.
int32_t PROF_SetSettings(RurirezuSession *session, RurirezuSettings *s)
{
    if (session == NULL || s == NULL)
        return -2;
    // Must run before the copying below: inkToScale and the divisions take their input as already
    // limited.
    clampRecord(s);

    RurirezuBuildSettings *b = &session->settings;
    // Only the value 1 turns this mode on. It then overrides two of the caller's fields, storing 2
    // for both saturationMethod and profileVersion. The caller's own values are not kept, so they
    // must be passed again when the mode is switched off.
    const int v2 = s->version2Mode == 1;
    memcpy(b->trackingId, s->trackingId, PROF_TRACKING_ID_SIZE);
    b->aToBGridPoints = s->aToBGridPoints;
    b->perceptualGridPoints = s->perceptualGridPoints;
    b->colorimetricGridPoints = s->colorimetricGridPoints;
    b->saturationGridPoints = s->saturationGridPoints;
    b->stretchRatio = s->stretchRatio;
    b->highlightCorrection = s->highlightCorrection;
    b->perceptualMethod = s->perceptualMethod;
    b->perceptualBrightness = s->perceptualBrightness;
    b->perceptualShadowDetail = s->perceptualShadowDetail;
    b->perceptualContrast = s->perceptualContrast;
    b->perceptualChroma = s->perceptualChroma;
    b->colorimetricMethod = s->colorimetricMethod;
    b->colorimetricGamutMapping = s->colorimetricGamutMapping;
    b->saturationMethod = v2 ? 2 : s->saturationMethod;
    b->saturationDeviceHues = s->saturationDeviceHues;
    b->saturationBlueCorrection = s->saturationBlueCorrection;
    b->saturationBrightness = s->saturationBrightness;
    b->saturationShadowDetail = s->saturationShadowDetail;
    b->saturationContrast = s->saturationContrast;
    b->saturationChroma = s->saturationChroma;
    b->backsideSmoothing = s->backsideSmoothing / 100.0;

    // The sums are stored as whole steps of about 0.39 percent, so a value read back can differ
    // slightly from the one set: 125 is stored as 319 and returns as about 125.1.
    b->maxInk4 = inkToScale(s->maxInk4);
    b->maxInk3 = inkToScale(s->maxInk3);
    b->maxInk2 = inkToScale(s->maxInk2);
    b->totalInkLimit = inkToScale(s->totalInkLimit);

    b->includeCalibration = s->includeCalibration;
    BlackGenerationSettings *k = &b->black;
    k->blackInkLimit = s->blackInkLimit / 100.0;
    k->blackGeneration = s->blackGeneration / 100.0;
    k->gamutFactor = s->gamutFactor;
    k->blackBeta = s->blackBeta;
    k->blackGamma = s->blackGamma;
    k->blackPhi = s->blackPhi;
    // Turns a limit of 0..200 percent into a reduction of 1..0, shared equally by both members:
    // 200 gives 0, and 150 gives 0.25 each.
    k->cmReductionC = 1.0 - s->cmLimit / 200.0;
    k->cmReductionM = k->cmReductionC;
    k->gcrTonerReduction = s->gcrTonerReduction;
    memcpy(k->gcrTonerReductionParams, s->gcrTonerReductionParams,
           sizeof k->gcrTonerReductionParams);
    k->darkBlackMethod = s->darkBlackMethod;
    k->darkBlackFactor = s->darkBlackFactor / 100.0;

    b->profileVersion = v2 ? 2 : s->profileVersion;
    b->multiThreaded = s->multiThreaded;
    b->version2Mode = v2;
    memcpy(b->illuminant, s->illuminant, sizeof b->illuminant);
    memcpy(b->illuminantDescription, s->illuminantDescription, PROF_ILLUMINANT_DESC_SIZE);
    b->optimized = s->optimized;
    return 0;
}

// Reads the session without changing it and undoes the scaling of PROF_SetSettings. The values may
// also be the defaults of a new session or those taken over from a reference profile.
int32_t PROF_GetSettings(RurirezuSession *session, RurirezuSettings *s)
{
    if (session == NULL || s == NULL)
        return -2;
    const RurirezuBuildSettings *b = &session->settings;
    const BlackGenerationSettings *k = &b->black;
    s->blackInkLimit = k->blackInkLimit * 100.0;
    s->blackGeneration = k->blackGeneration * 100.0;
    s->gamutFactor = k->gamutFactor;
    s->blackBeta = k->blackBeta;
    s->blackGamma = k->blackGamma;
    s->blackPhi = k->blackPhi;
    // Inverts the split through the sum, so it also yields a single limit if the two reductions
    // differ: 0.25 and 0.25 give 200 - 50 = 150, and so do 0.5 and 0.
    s->cmLimit = 200.0 - (k->cmReductionC + k->cmReductionM) * 100.0;
    s->gcrTonerReduction = k->gcrTonerReduction;
    memcpy(s->gcrTonerReductionParams, k->gcrTonerReductionParams,
           sizeof s->gcrTonerReductionParams);
    s->darkBlackMethod = k->darkBlackMethod;
    s->darkBlackFactor = k->darkBlackFactor * 100.0;
    s->aToBGridPoints = b->aToBGridPoints;
    s->perceptualGridPoints = b->perceptualGridPoints;
    s->colorimetricGridPoints = b->colorimetricGridPoints;
    s->saturationGridPoints = b->saturationGridPoints;
    s->stretchRatio = b->stretchRatio;
    // Not rounded, so that passing the value back gives the same step: 319 / 2.55 is about 125.1,
    // which inkToScale turns into 319 again. Repeated reading and setting does not drift.
    s->maxInk4 = b->maxInk4 / 2.55;
    s->maxInk3 = b->maxInk3 / 2.55;
    s->maxInk2 = b->maxInk2 / 2.55;
    s->totalInkLimit = b->totalInkLimit / 2.55;
    s->highlightCorrection = b->highlightCorrection;
    s->backsideSmoothing = b->backsideSmoothing * 100.0;
    s->includeCalibration = b->includeCalibration;
    // s->reserved is the caller's.
    s->perceptualMethod = b->perceptualMethod;
    s->perceptualBrightness = b->perceptualBrightness;
    s->perceptualShadowDetail = b->perceptualShadowDetail;
    s->perceptualContrast = b->perceptualContrast;
    s->perceptualChroma = b->perceptualChroma;
    s->colorimetricMethod = b->colorimetricMethod;
    s->colorimetricGamutMapping = b->colorimetricGamutMapping;
    s->saturationMethod = b->saturationMethod;
    s->saturationDeviceHues = b->saturationDeviceHues;
    s->saturationBlueCorrection = b->saturationBlueCorrection;
    s->saturationBrightness = b->saturationBrightness;
    s->saturationShadowDetail = b->saturationShadowDetail;
    s->saturationContrast = b->saturationContrast;
    s->saturationChroma = b->saturationChroma;
    memcpy(s->trackingId, b->trackingId, PROF_TRACKING_ID_SIZE);
    s->profileVersion = b->profileVersion;
    s->multiThreaded = b->multiThreaded;
    // Reduced to 0 or 1 because PROF_SetSettings accepts only 1 as on; the record can thus be
    // handed back without losing the mode.
    s->version2Mode = b->version2Mode != 0;
    memcpy(s->illuminant, b->illuminant, sizeof s->illuminant);
    memcpy(s->illuminantDescription, b->illuminantDescription, PROF_ILLUMINANT_DESC_SIZE);
    s->optimized = b->optimized;
    return 0;
}
