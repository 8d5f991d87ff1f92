#ifndef ENGINE_API_PROF_H
#define ENGINE_API_PROF_H

// The engine's profile-creation interface: PROF_ operations over a
// profile-creation session.
//
// A caller creates a session, gives it measurement files (CGATS / IT8) or a
// reference profile, optionally a goal data set, a description, texts and a
// settings record, and asks for an output profile as a file or as a memory
// image. The session keeps everything it was given until it is destroyed,
// so several profiles can be built from one session with different
// settings.
//
// Every operation returns a signed 32-bit status unless stated otherwise:
//    0  success
//   -1  a measurement file could not be merged; a description could not be
//       converted; the profile could not be built, opened or written, or
//       the build was cancelled through the progress callback
//   -2  a required argument is NULL, both or neither of path and buffer
//       were given, or a count is below 2
//   -3  a measurement file cannot be parsed; no patch set can be built from
//       the measurements
//   -4  text encoding not supported
//   -6  no data set could be created
//   -8  the goal data-set file cannot be read or decoded
//   -9  the reference profile cannot be opened; no patch set could be built
//       from the reference profile
//  -10  the profile is not usable as a reference
//  -11  no usable patch set (PROF_GetMeasurementColorSpace,
//       PROF_GetMaxStepCount)
// A failing call leaves the session as it was.
//
// Numbers are read and written with "." as the decimal separator whatever
// the locale is; no operation changes the locale of the process or of
// another thread.
//
// Threads: a session is not locked; one thread at a time may use it.
// Different sessions may be used on different threads at once.
//
// Build mark: the settings texts userName and organization (PROF_SetText1,
// PROF_SetText2) are hidden in the lowest bits of every PCS-to-device table
// of every profile the session builds.

#include <stdint.h>

#include "engine/colour/gamutbound.h"
#include "engine/profile/settings.h"

typedef struct RurirezuSession RurirezuSession;

// Progress callback: the progress in percent and the user data; a nonzero
// return cancels the build, which then fails with -1. A build calls it with
// rising percentages while it builds the tables and with 100 after
// success. While the tables are built it runs on the build's worker
// threads, not on the thread that called PROF_CreateProfileToFile /
// PROF_CreateProfileToMemory, so it must be safe to call from another
// thread; it is never entered on two threads at once.
typedef int32_t (*RurirezuProgressCallback)(int32_t percent, void *userData);

// Measurement colour models of PROF_GetMeasurementColorSpace.
#define PROF_MODEL_OTHER 1
#define PROF_MODEL_RGB 2
#define PROF_MODEL_CMYK 4
#define PROF_MODEL_MULTICOLOUR 8   // five to seven colorants

// A new session with the default settings, or NULL when memory runs out.
// Sets the log levels of the "GAMUT" and "ICC" channels to 0.
RurirezuSession *PROF_CreateSession(void);

// Releases everything the session holds, frees it and sets *session to
// NULL. -2 when session or *session is NULL.
int32_t PROF_DestroySession(RurirezuSession **session);

// Releases the engine's global state (text-encoding tables, name table,
// file cache, lock objects). Call once when the program exits.
void PROF_Shutdown(void);

// Paths given to the session are UTF-8 when flag is exactly 1.
int32_t PROF_SetUtf8Paths(RurirezuSession *session, int32_t flag);

// Settings. PROF_SetSettings clamps the caller's record in place (limits
// to their ranges, grid sizes, ink sums maxInk2 <= maxInk3 <= maxInk4) and
// converts it into the session; it never fails on values. PROF_GetSettings
// fills the record from the session (the reserved field is left alone).
// Both: 0, or -2 for a NULL argument (nothing changed).
int32_t PROF_SetSettings(RurirezuSession *session, RurirezuSettings *settings);
int32_t PROF_GetSettings(RurirezuSession *session, RurirezuSettings *settings);

// Loads an output profile ('prtr' or 'scnr'; CMYK, RGB or five to seven
// colorants; with a device-to-PCS table and a media white) whose table is
// sampled in place of measurements. Its settings text, when it has one,
// replaces the session's settings. 0, -2, -9 (cannot be opened) or -10 (not
// usable; the settings stay as they were).
int32_t PROF_LoadReferenceProfile(RurirezuSession *session, const char *path);

// Parses a measurement file and merges it into the session's measurements;
// its bytes are appended to the measurement text stored in the profile's
// 'targ' tag (a line feed between files). 0, -2, -3 (cannot be parsed) or
// -1 (merge failed; the measurements and their text stay as they were).
int32_t PROF_AddMeasurementFile(RurirezuSession *session, const char *path);
// The same for a file's bytes already in memory (size bytes at bytes, read
// by the caller; NULL bytes only with size 0): 0, -2, -3 or -1.
int32_t PROF_AddMeasurementBuffer(RurirezuSession *session, const uint8_t *bytes, uint32_t size);
// Merges a copy of the measurements another session holds into this one
// and appends that session's measurement text to this one's, as if its
// files had been added here again; the other session is not changed. 0,
// -2 (NULL session or source), -3 (the source holds no measurements) or -1
// (copy or merge failed; nothing changed).
int32_t PROF_AddMeasurementsOf(RurirezuSession *session, const RurirezuSession *source);

// Reads a goal data-set file and replaces the session's goal with it; a
// NULL path removes the goal. 0, -2, -6, or -8 (unreadable; the previous
// goal stays).
int32_t PROF_LoadGoalDataSet(RurirezuSession *session, const char *path);

// The black curve of the session's settings at `count` points from paper
// white to the darkest colour: values[0] is 0, values[count-1] the black
// ink limit (fraction). -2 for a NULL session or values, or count below 2.
int32_t PROF_GetBlackCurve(RurirezuSession *session, int32_t count, float *values);

// Description of the profile: text in the named encoding (NULL: "Cp1252"),
// converted to UTF-8; locale such as "en_US" (NULL clears it). -2 for a
// NULL session or text, -4 for an unsupported encoding, -1 when the text
// cannot be converted (the previous description stays).
int32_t PROF_SetDescriptionEx(RurirezuSession *session, const char *text, const char *locale,
                              const char *encoding);
int32_t PROF_SetDescription(RurirezuSession *session, const char *text, const char *locale);

// userName, organization and the calibration-set description: at most 63
// bytes are kept; NULL empties the text. -2 for a NULL session.
int32_t PROF_SetText1(RurirezuSession *session, const char *text);
int32_t PROF_SetText2(RurirezuSession *session, const char *text);
int32_t PROF_SetText3(RurirezuSession *session, const char *text);

// The progress callback of later builds (NULL: none). -2 for a NULL session.
int32_t PROF_SetBuildParameters(RurirezuSession *session, RurirezuProgressCallback callback,
                                void *userData);

// Colour model of the session's measurements or reference profile
// (PROF_MODEL_*), written to *model even on failure. 0; -11 (model 1) for a
// NULL session or a session without measurements and reference profile.
int32_t PROF_GetMeasurementColorSpace(RurirezuSession *session, int32_t *model);

// The largest per-channel step count of the patch set a build would use.
// count may be NULL: the call then only tells whether a build has a patch
// set. 0, or -11 for a NULL session or when no patch set can be built.
int32_t PROF_GetMaxStepCount(RurirezuSession *session, int32_t *count);

// Builds the profile into a file (written under a temporary name in the
// target's folder and renamed: a failed or cancelled build leaves an
// existing file as it was and no partial file) or into a new buffer of the
// profile's size (its first four bytes, big-endian), which the caller
// releases with PROF_FreeProfileBuffer. 0, -2, -3, -9 or -1.
int32_t PROF_CreateProfileToFile(RurirezuSession *session, const char *path);
int32_t PROF_CreateProfileToMemory(RurirezuSession *session, uint8_t **buffer);
// Frees the buffer and sets *buffer to NULL; -2 when there is none.
int32_t PROF_FreeProfileBuffer(uint8_t **buffer);

// The gamut all sessions can print (colorimetric model of each), or NULL
// (NULL list, count below 1, a NULL session, a failed model). Sessions
// without a goal receive the goal of their reference profile.
GamutBoundary *PROF_CreateCommonGamut(RurirezuSession **sessions, int32_t count);
// Moves lab (L*, a*, b*) into the boundary with the mapping method `option`
// and the weights of the intent (0, 1 or 2; other values count as 1): 1
// when it was inside and is unchanged, else 0.
int32_t PROF_MapToCommonGamut(const GamutBoundary *boundary, float *lab, int32_t option,
                              int32_t intent);
// Frees the boundary and sets *boundary to NULL; always 0.
int32_t PROF_FreeCommonGamut(GamutBoundary **boundary);

// Selects the device-to-PCS fitting variant for every later build in the
// process (1 multilinear, 2 multilinear per channel, other values simplex);
// returns the previous mode.
int32_t PROF_SetFittingMode(int32_t mode);

// Report and repeatability.
//
// PROF_WriteReport appends a text report about the last profile the session
// wrote to a file: level 1 the settings it was built with, 2 adds a
// histogram and the minimum, average and maximum dE 76 between the
// measurements and the profile's own colours, 3 adds one line per patch;
// below 1 nothing is written. 0, -2 (NULL argument), -7 (the report cannot
// be opened or written) or -9 (no profile written yet, or it cannot be
// opened or lacks a media white or a usable 'A2B1' table).
int32_t PROF_WriteReport(RurirezuSession *session, const char *reportPath, int32_t level);

// How far measurements of patches printed with the same device values lie
// apart. method (input): 1 the engine's colour-appearance difference, 2
// CIE94 (lightness and hue weight 2), 3 CMC(2:1), any other value dE 76.
// The other three fields receive the largest, smallest and mean difference
// over all such pairs; without a pair there is nothing to measure them by
// and they are left as they are.
typedef struct RurirezuRepeatability {
    int32_t method;
    double maximum;
    double minimum;
    double average;
} RurirezuRepeatability;

// 0, -2 for a NULL argument, -3 without measurements or patches, -4 when
// no two patches have the same device values.
int32_t PROF_CheckMeasurementRepeatability(RurirezuSession *session,
                                           RurirezuRepeatability *record);

#endif
