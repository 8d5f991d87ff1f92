// The gamut common to several profile-creation sessions and the mapping of
// colours into it.

#include <stdlib.h>
#include <string.h>

#include <new>

#include "engine/api/prof.h"
#include "engine/api/prof_session.h"
#include "engine/brain/clocale.h"
#include "engine/profiler/a2bfit.h"
#include "engine/profiler/blackgen.h"
#include "engine/profiler/inversion.h"
#include "engine/profiler/pcstodevice.h"

namespace {

// What one session contributes: its patch set, ramps, fitted colorimetric
// table, fitting context (which points at the three) and boundary.
struct SessionModel {
    // The pointers start null so that a model can be released at any stage, even if fitting never
    // reached it.
    ProfPatches *patches = nullptr;
    float (*ramps)[256][3] = nullptr;
    ICCLut16Type *table = nullptr;
    AToBFitContext context;
    GamutBoundary *boundary = nullptr;
};

// Runs for every model of the array, whether complete, half filled or untouched. The context goes
// on pointing at the freed blocks, so it must not be used after this.
void releaseModel(SessionModel *m)
{
    prof_freeProfPatches(&m->patches);
    free(m->ramps);
    free(m->table);
    gamut_freeBoundary(m->boundary);
    m->ramps = nullptr;
    m->table = nullptr;
    m->boundary = nullptr;
}

// Fits the session's colorimetric device-to-PCS model.
bool fitModel(RurirezuSession *session, SessionModel *m)
{
    // The block outlives this function because the context keeps referring to it; releaseModel
    // frees it, on failure too.
    m->ramps = (float(*)[256][3])malloc(sizeof(float) * PROF_CHANNELS * 256 * 3);
    if (m->ramps == nullptr)
        return false;
    const bool fromReference = session->referenceProfile != nullptr;
    dset *goal = session->goal;
    // The goal goes in as the session's own and may come back as a different object; comparing the
    // two pointers afterwards shows who owns it. A grid size is passed only when a reference
    // profile is sampled, otherwise 0.
    m->patches = prof_sessionPatches(session,
                                     fromReference ? session->settings.aToBGridPoints : 0,
                                     m->ramps, &goal);
    // Settled before the patch set is checked, so that a new goal is kept or destroyed even when
    // no patches were built.
    if (goal != session->goal) {
        // A goal read from the reference profile stays with the session;
        // one made from the measurements is not needed here.
        if (fromReference && session->goal == nullptr)
            session->goal = goal;
        else if (goal != nullptr)
            DSET_destroy(goal);
    }
    if (m->patches == nullptr)
        return false;
    if (prof_initFitContext(&m->context, session->settings.version2Mode) != 0 ||
        prof_setFitPatches(&m->context, m->patches, m->ramps) != 0)
        return false;
    // A zero status is not enough: the table must exist too, since it is attached to the context
    // next and boundaryOf works through that context.
    if (prof_createAToBnFromPatches(&m->context, session->settings.aToBGridPoints, 0, nullptr,
                                    0.0, &m->table, nullptr) != 0 ||
        m->table == nullptr)
        return false;
    return prof_setFitTable(&m->context, m->table) == 0;
}

// Deep copy of a boundary, or NULL.
GamutBoundary *copyBoundary(const GamutBoundary *source)
{
    // Zeroed memory gives each hue not yet copied a null pointer and a count of 0, so a partly
    // filled copy can be freed when an allocation fails.
    GamutBoundary *copy = (GamutBoundary *)calloc(1, sizeof *copy);
    if (copy == nullptr)
        return nullptr;
    for (int h = 0; h < GAMUT_HUE_COUNT; ++h) {
        const GamutHueEntry &from = source->hues[h];
        GamutHueEntry &to = copy->hues[h];
        to.cuspIndex = from.cuspIndex;
        if (from.pointCount > 0 && from.points != nullptr) {
            to.points = (GamutPoint *)malloc(sizeof(GamutPoint) * (size_t)from.pointCount);
            if (to.points == nullptr) {
                gamut_freeBoundary(copy);
                return nullptr;
            }
            memcpy(to.points, from.points, sizeof(GamutPoint) * (size_t)from.pointCount);
            // Set only once the points are in place, so the count never promises points that are
            // absent.
            to.pointCount = from.pointCount;
        }
    }
    copy->blackLightness = source->blackLightness;
    memcpy(copy->darkestPoint, source->darkestPoint, sizeof copy->darkestPoint);
    return copy;
}

// The colorimetric gamut boundary of the fitted model.
bool boundaryOf(const RurirezuSession *session, SessionModel *m)
{
    const RurirezuBuildSettings &s = session->settings;
    int flags = s.colorimetricMethod == 0 ? 0 : s.colorimetricMethod == 1 ? 1 : 32;
    if (s.colorimetricGridPoints >= 18)
        flags |= 4;
    // 4 and 32 lie outside the mask 3, so only method 1 clears camFlag. Method 1 with 33 grid
    // points gives flags 5, 5 & 3 = 1 and camFlag 0; method 2 gives 36, 36 & 3 = 0 and camFlag 1.
    const int32_t camFlag = (flags & 3) == 0 ? 1 : 0;
    ProfInkModel model;
    if (prof_initInkModel(&model, &m->context, &s.black, s.totalInkLimit, camFlag) != 0)
        return false;
    BlackLevelModelSet *chain = nullptr;
    const uint16_t *reference = nullptr;
    uint16_t *const *samples = nullptr;
    ICCLut16Type *const *tables = nullptr;
    GamutBoundary *const *boundaries = nullptr;
    const GamutBoundary *unionBoundary = nullptr;
    int rc = prof_getBlackLevelModels(&model, &m->context, prof_getFitChannelCount(&m->context),
                                      camFlag, &reference, &samples, &tables, &boundaries,
                                      &unionBoundary, nullptr, &chain, nullptr);
    // The union boundary is reached through the chain released just below, so it has to be copied
    // first.
    if (rc == 0 && unionBoundary != nullptr)
        m->boundary = copyBoundary(unionBoundary);
    prof_releaseBlackLevelModels(&chain, nullptr);
    // One test covers a failed call, an absent union and a failed copy.
    return m->boundary != nullptr;
}

// Smallest boundary of all sessions, hue by hue and L* by L*: 100 points
// per hue (L* 99 down to 0, lightest first, as every boundary keeps them).
GamutBoundary *intersect(const SessionModel *models, int32_t count)
{
    GamutBoundary *result = (GamutBoundary *)calloc(1, sizeof *result);
    if (result == nullptr)
        return nullptr;
    for (int h = 0; h < GAMUT_HUE_COUNT; ++h) {
        GamutHueEntry &row = result->hues[h];
        row.points = (GamutPoint *)calloc(100, sizeof(GamutPoint));
        if (row.points == nullptr) {
            gamut_freeBoundary(result);
            return nullptr;
        }
        row.pointCount = 100;
        // Stays -1 when no lightness of this hue has a chroma above 0.
        row.cuspIndex = -1;
        float largest = 0.0f;
        for (int L = 99; L >= 0; --L) {
            float smallest = 0.0f;
            for (int32_t i = 0; i < count; ++i) {
                // Starts at 0, so a lookup that sets nothing counts as no chroma and cannot widen
                // the result.
                float chroma = 0.0f;
                gamut_saturationAt(models[i].boundary, (float)h, (float)L, &chroma, nullptr);
                // The first session always sets the value; with chromas 40 and 55 the row gets 40.
                if (i == 0 || chroma < smallest)
                    smallest = chroma;
            }
            // L* 99 goes to index 0, L* 60 to 39 and L* 0 to 99.
            const int index = 99 - L;
            row.points[index].lightness = (float)L;
            row.points[index].chroma = smallest;
            row.points[index].blackLevel = 0.0f;
            // The strict comparison keeps the lightest of equal maxima: with chroma 40 at both L*
            // 60 and 59, the cusp stays at index 39.
            if (smallest > largest) {
                largest = smallest;
                row.cuspIndex = index;
            }
        }
    }
    // Picks the session with the highest black lightness, the limit for the whole group: of blacks
    // at L* 5 and 12, 12 wins. Its darkest point is taken along so that both values describe the
    // same black.
    int32_t darkest = 0;
    for (int32_t i = 1; i < count; ++i)
        if (models[i].boundary->blackLightness > models[darkest].boundary->blackLightness)
            darkest = i;
    result->blackLightness = models[darkest].boundary->blackLightness;
    memcpy(result->darkestPoint, models[darkest].boundary->darkestPoint,
           sizeof result->darkestPoint);
    return result;
}

} // namespace

GamutBoundary *PROF_CreateCommonGamut(RurirezuSession **sessions, int32_t count)
{
    if (sessions == nullptr || count <= 0)
        return nullptr;
    // All entries are checked before any fitting, because fitModel may store a goal in a session.
    for (int32_t i = 0; i < count; ++i)
        if (sessions[i] == nullptr)
            return nullptr;
    SessionModel *models = new (std::nothrow) SessionModel[count];
    if (models == nullptr)
        return nullptr;
    GamutBoundary *result = nullptr;
    {
        // The block ends the locale scope before the models are released.
        BrainCLocaleScope cLocale;
        bool ok = true;
        for (int32_t i = 0; ok && i < count; ++i)
            ok = fitModel(sessions[i], &models[i]);
        // Boundaries wait until every session has been fitted, so one that cannot be fitted stops
        // the call before this work begins.
        for (int32_t i = 0; ok && i < count; ++i)
            ok = boundaryOf(sessions[i], &models[i]);
        if (ok)
            result = intersect(models, count);
    }
    // The result has its own points and black values, so it stays valid after the models are gone.
    for (int32_t i = 0; i < count; ++i)
        releaseModel(&models[i]);
    delete[] models;
    return result;
}

int32_t PROF_MapToCommonGamut(const GamutBoundary *boundary, float *lab, int32_t option,
                              int32_t intent)
{
    // Must precede the cast to unsigned, which would turn -1 into a huge number; -1 and 7 both end
    // up as 1.
    if (intent < 0 || intent > 2)
        intent = 1;
    return gamut_mapColor(boundary, lab, option, gamut_getMapWeights((unsigned)intent, 0));
}

int32_t PROF_FreeCommonGamut(GamutBoundary **boundary)
{
    if (boundary != nullptr) {
        gamut_freeBoundary(*boundary);
        *boundary = nullptr;
    }
    return 0;
}
