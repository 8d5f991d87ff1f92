// The profile build: fitting, PCS-to-device jobs, mark, settings text,
// assembly and delivery.

#include "engine/profiler/profilebuild.h"

#include <stdlib.h>
#include <string.h>

#include "engine/brain/brain.h"
#include "engine/icc/iccwrite.h"
#include "engine/profile/settingstext.h"
#include "engine/profiler/inversion.h"
#include "engine/profiler/pcstodevice.h"
#include "engine/profiler/whites.h"

namespace {

const uint32_t kClassDisplay = ICC_SIG('m', 'n', 't', 'r');

// Tables of one build; whatever is still here at the end is freed.
struct BuildTables {
    ICCLut16Type *colorimetric16 = nullptr;
    ICCLut16Type *perceptual16 = nullptr;
    ICCLutABType *colorimetricAB = nullptr;
    ICCLutABType *perceptualAB = nullptr;
    ICCLutABType *saturationAB = nullptr;
    ICCLut16Type *bToA16[3] = {nullptr, nullptr, nullptr};
    ICCLutABType *bToAAB[3] = {nullptr, nullptr, nullptr};
    ICCLut16Type *gamut16 = nullptr;
    ICCLutABType *gamutAB = nullptr;

    void release()
    {
        free(colorimetric16);
        free(perceptual16);
        free(colorimetricAB);
        free(perceptualAB);
        free(saturationAB);
        for (int i = 0; i < 3; i++) {
            free(bToA16[i]);
            free(bToAAB[i]);
        }
        free(gamut16);
        free(gamutAB);
        *this = BuildTables();
    }
    // The profile owns them now.
    void forget() { *this = BuildTables(); }
};

int32_t cube(int32_t n) { return n * n * n; }

// Step count contribution of the black-level models, per table arrangement.
int32_t jobFactor(bool sequential, int32_t p, int32_t c, int32_t s, const RurirezuBuildSettings &w)
{
    if (sequential)
        return (p != 0) + (c != 0) + (s != 0);
    if (c != 0) {
        if (p != 0 && w.perceptualMethod == 1)
            return 2;
        if (s == 0 || w.saturationMethod != 0)
            return 1;
        return 2;
    }
    if (p == 0)
        return s != 0 ? 1 : 0;
    if (s == 0)
        return 1;
    if (w.perceptualMethod != 1)
        return w.saturationMethod != 0 ? 1 : 2;
    return w.saturationMethod != 0 ? 2 : 1;
}

int32_t totalSteps(const RurirezuBuildSettings &w, int blackSteps, bool sequential)
{
    int32_t p = w.perceptualGridPoints, c = w.colorimetricGridPoints, s = w.saturationGridPoints;
    int64_t k = blackSteps >= 2 ? 3 : 2;
    int64_t m = w.aToBGridPoints != 0 ? 112 : 12;
    int64_t J = 1;
    if (blackSteps >= 2) {
        double j = w.black.blackInkLimit * 255.0 + 1.5;
        J = j < 1.0 ? 1 : j > 256.0 ? 256 : (int64_t)j;
    }
    int64_t e = jobFactor(sequential, p, c, s, w);
    int64_t total = ((int64_t)cube(p) + cube(c) + cube(s)) * k + m * J * e + 1;
    return total > INT32_MAX ? INT32_MAX : (int32_t)total;
}

} // namespace

void prof_freeBuildImage(uint8_t **image)
{
    if (image == nullptr)
        return;
    free(*image);
    *image = nullptr;
}

int32_t prof_buildProfile(const char *path, uint8_t **imageOut, const char *description,
                          const char *descriptionLocale, const ProfPatches *patches,
                          const dset *goal, const float channelRamps[PROF_CHANNELS][256][3],
                          const RurirezuBuildSettings *settings,
                          const GamutBoundary *const *commonGamuts,
                          RurirezuProgressCallback callback, void *userData)
{
    if (patches == nullptr || settings == nullptr)
        return -1;
    // Nowhere to deliver: refuse before the work rather than after it.
    if (path == nullptr && imageOut == nullptr)
        return -8;
    if (patches->values == nullptr)
        return -1;

    // The build works on its own copy: the display grid's changes to the grid
    // sizes concern this build only.
    RurirezuBuildSettings work = *settings;
    const bool display = patches->deviceClass == kClassDisplay;
    const bool v4 = work.profileVersion >= 4;
    const int blackSteps = patches->stepCounts[6];

    float red[3] = {1, 0, 0}, green[3] = {0, 1, 0}, blue[3] = {0, 0, 1};
    float chad[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    uint16_t trc[3][256];
    for (int i = 0; i < 256; i++)
        trc[0][i] = trc[1][i] = trc[2][i] = (uint16_t)(i * 257);

    float white[3];
    if (display) {
        white[0] = 0.9642f;
        white[1] = 1.0f;
        white[2] = 0.8249f;
        work.aToBGridPoints = 0;
    } else {
        memcpy(white, patches->values, sizeof white);
    }
    if (work.aToBGridPoints == 0)
        work.perceptualGridPoints = work.colorimetricGridPoints = work.saturationGridPoints = 0;

    if (display && callback != nullptr && callback(0, userData) != 0)
        return -3;

    LockObject *mutex = nullptr, *semaphore = nullptr;
    if (work.multiThreaded) {
        mutex = brain_CreateMutex();
        semaphore = brain_CreateSemaphore(0);
        if (mutex == nullptr || semaphore == nullptr) {
            if (mutex != nullptr)
                brain_DeleteLock(mutex);
            if (semaphore != nullptr)
                brain_DeleteLock(semaphore);
            mutex = semaphore = nullptr;
        }
    }

    RurirezuBuildProgress progress;
    prof_initProgress(&progress, callback, userData,
                      totalSteps(work, blackSteps, semaphore == nullptr));

    AToBFitContext context;
    prof_initFitContext(&context, work.version2Mode);
    int32_t result = prof_setFitPatches(&context, patches, channelRamps) == 0 ? 0 : -1;

    BuildTables tables;
    if (result == 0 && work.aToBGridPoints != 0) {
        const uint16_t noBlack[3] = {0, 0, 0};
        result = prof_createAToBnFromPatches(&context, work.aToBGridPoints, 0, noBlack, 1.0,
                                             &tables.colorimetric16,
                                             v4 ? &tables.colorimetricAB : nullptr);
        if (result == 0)
            result = prof_createAToBnFromPatches(
                &context, work.aToBGridPoints, 1, v4 ? prof_perceptualBlack16 : noBlack,
                work.stretchRatio, v4 ? nullptr : &tables.perceptual16,
                v4 ? &tables.perceptualAB : nullptr);
        // A version-4 saturation table has the perceptual black too: its
        // PCS-to-device table prints that black as the printer's black, so
        // a saturation chain between two version-4 profiles keeps its
        // blacks and shadows.
        if (result == 0 && v4)
            result = prof_createAToBnFromPatches(&context, work.aToBGridPoints, 1,
                                                 prof_perceptualBlack16, work.stretchRatio,
                                                 nullptr, &tables.saturationAB);
    }

    if (result == 0) {
        prof_setFitTable(&context, tables.colorimetric16);

        BlackLevelModelSet *shared = nullptr;
        BToAJob *jobs[3] = {nullptr, nullptr, nullptr};
        const int32_t inkLimits[3] = {work.maxInk4, work.maxInk3, work.maxInk2};
        bool recordFailed = false;
        for (int t = 0; t < 3; t++) {
            BToAJobParameters job;
            if (prof_bToAJobParameters(&work, t, &job) != 0) {
                recordFailed = true;
                break;
            }
            bool gamutJob = t == PROF_BTOA_COLORIMETRIC;
            jobs[t] = prof_startBToAJob(
                &context, job.gridSize, t, job.method, job.hueMask, job.flags, &work.black,
                inkLimits, work.totalInkLimit, job.stretch, job.highlight, job.brightness,
                job.shadow, job.contrast, job.chroma, job.blue, job.blackStart,
                v4 ? nullptr : &tables.bToA16[t], v4 ? &tables.bToAAB[t] : nullptr,
                gamutJob && !v4 ? &tables.gamut16 : nullptr,
                gamutJob && v4 ? &tables.gamutAB : nullptr,
                commonGamuts != nullptr ? commonGamuts[t] : nullptr, &progress, &shared, mutex,
                semaphore);
            if (jobs[t] == nullptr) {
                recordFailed = true;
                break;
            }
        }
        if (recordFailed)
            progress.cancelled.store(1); // stop the jobs already running
        for (int t = 0; t < 3; t++)
            if (jobs[t] != nullptr && semaphore != nullptr)
                brain_TakeLock(semaphore);
        for (int t = 0; t < 3; t++)
            if (jobs[t] != nullptr && result == 0)
                result = jobs[t]->result;
        if (recordFailed)
            result = -5;
        for (int t = 0; t < 3; t++)
            prof_freeBToAJob(jobs[t]);
        prof_setFitTable(&context, nullptr);
        if (v4) {
            free(tables.colorimetric16);
            tables.colorimetric16 = nullptr;
        }
        prof_releaseBlackLevelModels(&shared, mutex);
    }
    if (mutex != nullptr)
        brain_DeleteLock(mutex);
    if (semaphore != nullptr)
        brain_DeleteLock(semaphore);

    if (result != 0) {
        tables.release();
        return result;
    }

    if (display &&
        prof_fitMatrixModel(&context, red, green, blue, trc[0], trc[1], trc[2], chad) != 0) {
        tables.release();
        return -1;
    }

    char userName[PROF_TEXT_SIZE + 1] = {}, organization[PROF_TEXT_SIZE + 1] = {};
    char setDescription[PROF_TEXT_SIZE + 1] = {};
    memcpy(userName, work.userName, PROF_TEXT_SIZE);
    memcpy(organization, work.organization, PROF_TEXT_SIZE);
    memcpy(setDescription, work.calibrationSetDescription, PROF_TEXT_SIZE);
    for (int t = 0; t < 3; t++)
        prof_markLut16(tables.bToA16[t], userName, organization);
    for (int t = 0; t < 3; t++)
        prof_markLutBToA(tables.bToAAB[t], userName, organization);

    bool anyBToA = false;
    for (int t = 0; t < 3; t++)
        anyBToA |= tables.bToA16[t] != nullptr || tables.bToAAB[t] != nullptr;
    int32_t textFlags =
        (anyBToA ? PROF_TEXT_SETTINGS : 0) | (blackSteps >= 2 ? PROF_TEXT_BLACK : 0);
    char *settingsText = prof_SettingsToText(&work, textFlags);

    ICCProfile *profile = prof_createProfile(
        descriptionLocale, white, work.profileVersion, work.version2Mode, patches->deviceClass,
        patches->colorSpace, description, red, green, blue, trc[0], trc[1], trc[2],
        display ? chad : nullptr, v4 ? nullptr : tables.perceptual16,
        v4 ? nullptr : tables.colorimetric16, v4 ? nullptr : tables.perceptual16,
        tables.bToA16[0], tables.bToA16[1], tables.bToA16[2], tables.gamut16,
        tables.perceptualAB, tables.colorimetricAB, tables.saturationAB, tables.bToAAB[0],
        tables.bToAAB[1], tables.bToAAB[2], tables.gamutAB,
        settingsText != nullptr ? settingsText : "", work.illuminant);
    free(settingsText);
    if (profile == nullptr) {
        tables.release();
        return -1;
    }
    tables.forget();

    if (goal != nullptr && work.includeCalibration != 0 && blackSteps >= 2)
        prof_embedGoal(goal, profile, setDescription);

    if (path != nullptr) {
        result = ICC_Write(profile, path);
    } else {
        uint32_t size = icc_GetPackedSize(profile);
        uint8_t *image = size != 0 ? (uint8_t *)malloc(size) : nullptr;
        if (image == nullptr || icc_PackProfileWithID(profile, image, size) != 0) {
            free(image);
            result = -7;
        } else {
            *imageOut = image;
        }
    }
    ICC_Close(&profile);

    if (result == 0 && callback != nullptr)
        callback(100, userData);
    return result;
}
