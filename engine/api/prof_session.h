#ifndef ENGINE_API_PROF_SESSION_H
#define ENGINE_API_PROF_SESSION_H

// Inside of a profile-creation session: the session record and the helpers
// that the PROF_ operations share. Not part of the public interface
// (engine/api/prof.h); only the engine's own PROF_ sources include it.

#include <stdint.h>

#include "engine/api/prof.h"
#include "engine/calib/dset.h"
#include "engine/cgats/cgats.h"
#include "engine/icc/icc.h"
#include "engine/profile/settings.h"
#include "engine/profiler/profpatches.h"

// The session owns every member; PROF_DestroySession releases them all.
struct RurirezuSession {
    ICCProfile *referenceProfile;       // PROF_LoadReferenceProfile, or NULL
    CGATSFile *measurementFile;         // every added file merged into one, or NULL
    dset *goal;                         // PROF_LoadGoalDataSet, or NULL
    char *description;                  // UTF-8, or NULL
    char *descriptionLocale;            // or NULL
    char *lastProfilePath;              // path of the last profile written to a file, or NULL
    RurirezuProgressCallback callback;  // PROF_SetBuildParameters
    void *userData;
    RurirezuBuildSettings settings;     // engine units (fractions, ink sums 0..1020)
    int32_t utf8Paths;                  // 1: every path given to the session is UTF-8
    uint8_t *measurementText;           // raw bytes of every added file, LF between files;
    uint32_t measurementTextLength;     // not zero-terminated
};

// The session's illuminant as cgats_analysePatches / cgats_toProfPatches
// take it (XYZ, Y = 1).
void prof_sessionIlluminant(const RurirezuSession *session, double white[3]);

// The patch set a build of the session works on: from the reference profile
// when there is one (samples per channel as given; 0 = the default
// sampling), else from the measurement file with the session's illuminant.
// ramps (7 x 256 XYZ) is cleared and filled. *goal receives the goal that
// came with the patch set when the caller passed it holding NULL (the
// caller then owns it). NULL when no patch set can be built. Call under a
// BrainCLocaleScope.
ProfPatches *prof_sessionPatches(RurirezuSession *session, int samples,
                                 float ramps[PROF_CHANNELS][256][3], dset **goal);

// Replaces *text with a copy of value (NULL clears it). 0, or -1 without
// memory (the old text stays).
int prof_replaceText(char **text, const char *value);

#endif
