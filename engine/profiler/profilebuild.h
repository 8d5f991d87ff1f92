#ifndef ENGINE_PROFILER_PROFILEBUILD_H
#define ENGINE_PROFILER_PROFILEBUILD_H

// Assembly of a finished output profile from a patch grid: the device-to-PCS
// tables, the PCS-to-device jobs (or, for a display grid, a matrix/TRC
// model), the build mark, the settings text, header and tags in version 2 or
// 4, the embedded goal data set, and delivery as a file or a memory image.

#include <stdint.h>

#include "engine/calib/dset.h"
#include "engine/colour/gamutbound.h"
#include "engine/icc/icc.h"
#include "engine/icc/tagtypes.h"
#include "engine/profile/settings.h"
#include "engine/profiler/a2bfit.h"
#include "engine/profiler/profpatches.h"

// Bits of the build mark hidden in each PCS-to-device table.
#define PROF_MARK_BITS 1120
// The 32-bit word that opens the mark (bits 0..31).
#define PROF_MARK_TAG 0x4B56544Du // "KVTM"

// Builds a profile from `patches` and `settings` (both required; neither is
// changed). path: the file to write (through a temporary file in the same
// folder renamed over it: a failed or cancelled build leaves an existing file
// as it was and no partial file), or NULL; imageOut: with a NULL path, gets a
// malloc'ed profile image (free it with prof_freeBuildImage).
// description/descriptionLocale: UTF-8 text and a locale such as "en_US"
// (NULL: defaults). goal: data set embedded as 'kvto', or NULL.
// channelRamps: 7 x 256 XYZ single-channel ramps of the grid.
// commonGamuts: NULL, or three boundaries replacing the profile's own in the
// perceptual, colorimetric and saturation tables. callback/userData:
// progress in percent; a nonzero answer stops the build.
// Returns 0; -1 for missing patches or settings, a failed matrix model or no
// profile; -3 when cancelled; -5 when a job record could not be made; -7
// when the image cannot be produced; -8 with neither path nor imageOut; a
// nonzero code of the table fitting or a PCS-to-device job; or the failure
// of writing the file. No file or image on failure.
int32_t prof_buildProfile(const char *path, uint8_t **imageOut, const char *description,
                          const char *descriptionLocale, const ProfPatches *patches,
                          const dset *goal, const float channelRamps[PROF_CHANNELS][256][3],
                          const RurirezuBuildSettings *settings,
                          const GamutBoundary *const *commonGamuts,
                          RurirezuProgressCallback callback, void *userData);

// Frees an image from prof_buildProfile and sets *image to NULL. NULL and a
// NULL image are accepted.
void prof_freeBuildImage(uint8_t **image);

// Assembles a profile handle from its parts. whitePoint, red, green, blue:
// XYZ; the TRCs: 256 entries (used for class 'mntr'); chad: 9 values or
// NULL; the first seven tables are lut16 data (A2B0..A2B2, B2A0..B2A2,
// gamt), the next seven their lutAToB/lutBToA counterparts, each NULL when
// absent (a table may be passed under two tags; it is freed once).
// description: UTF-8, with or without its leading byte-order mark (NULL: the
// default name). settingsText: stored as 'kvtp' when given. illuminant: the
// header's. A 'mntr' profile always has the XYZ connection space (its
// matrix/TRC model is defined on XYZ); other classes take Lab when
// version2Mode is set.
// The handle owns every table it stores (ICC_Close frees them); on a NULL
// result nothing passed is freed. NULL unless a perceptual device-to-PCS
// table exists or the class is 'mntr', or when memory is short.
ICCProfile *prof_createProfile(const char *descriptionLocale, const float whitePoint[3],
                               int32_t version, int32_t version2Mode, uint32_t deviceClass,
                               uint32_t colorSpace, const char *description,
                               const float red[3], const float green[3], const float blue[3],
                               const uint16_t redTRC[256], const uint16_t greenTRC[256],
                               const uint16_t blueTRC[256], const float chad[9],
                               ICCLut16Type *A2B0, ICCLut16Type *A2B1, ICCLut16Type *A2B2,
                               ICCLut16Type *B2A0, ICCLut16Type *B2A1, ICCLut16Type *B2A2,
                               ICCLut16Type *gamut, ICCLutABType *A2B0v4,
                               ICCLutABType *A2B1v4, ICCLutABType *A2B2v4,
                               ICCLutABType *B2A0v4, ICCLutABType *B2A1v4,
                               ICCLutABType *B2A2v4, ICCLutABType *gamutV4,
                               const char *settingsText, const double illuminant[3]);

// Embeds the goal data set as the private tag 'kvto' ("GOAL" and "DEFGOAL"
// records). 0 (also for a NULL goal or profile), or the failure of the
// byte-array layer; on failure the profile has no 'kvto'.
int32_t prof_embedGoal(const dset *goal, ICCProfile *profile, const char *description);

// Fits the display matrix model of the RGB grid held by the context (with
// its channel ramps): colorants, 256-entry TRCs and the CAT02 adaptation
// matrix. 0; -1 no context or grid; -2 a missing RGB channel; -3 no
// luminance range; -4 too few corner nodes or a flat ramp; -5 a singular
// system.
int32_t prof_fitMatrixModel(const AToBFitContext *fittingContext, float red[3], float green[3],
                            float blue[3], uint16_t redTRC[256], uint16_t greenTRC[256],
                            uint16_t blueTRC[256], float chad[9]);

// Hides the build mark of text1 (user name) and text2 (organization), 64
// bytes each, read up to their NUL and zero-padded, in the lowest bits of a
// table's CLUT entries. NULL tables are ignored.
void prof_markLut16(ICCLut16Type *table, const char *text1, const char *text2);
void prof_markLutBToA(ICCLutABType *table, const char *text1, const char *text2);

#endif
