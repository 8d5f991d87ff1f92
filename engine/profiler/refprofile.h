#ifndef ENGINE_PROFILER_REFPROFILE_H
#define ENGINE_PROFILER_REFPROFILE_H

// Patches sampled from an existing output profile, and the goal data set
// that an earlier build embedded in a profile ('kvto').

#include <stdint.h>

#include "engine/calib/dset.h"
#include "engine/icc/icc.h"
#include "engine/profiler/profpatches.h"

// Largest grid the sampling makes: n^inputs stays within this many nodes.
#define PROF_MAX_SAMPLED_NODES 333333

// Results of prof_extractGoal.
#define PROF_GOAL_OK 0
#define PROF_GOAL_NONE (-1)        // no usable 'kvto' tag, no records, no goal
#define PROF_GOAL_NO_SET (-6)      // no data set could be created
#define PROF_GOAL_BAD_RECORD (-9)  // a record without the 'kvt9' signature

// Reads the goal data set from the profile's 'kvto' tag: only the record
// with an id whose low four bits are zero and no name or the name "GOAL",
// decoding to a set of type goal. With goal NULL the set is decoded and
// freed. On success *goal receives a new set (DSET_destroy).
int32_t prof_extractGoal(ICCProfile *profile, dset **goal);

// Steps per channel used for a request of `samples` on a table of
// `gridPoints` points and `inputs` inputs: 0 (or less) means min(grid, 31);
// a request is capped at 256 and lowered until samples^inputs is within
// PROF_MAX_SAMPLED_NODES. 0 when fewer than 2 steps result.
int prof_sampledStepCount(int samples, int gridPoints, int inputs);

// A grid of XYZ sampled from the profile's 'A2B1' (else 'A2B0') table,
// scaled by the media white and, when every component of illuminant is
// above 0, adapted from D50 to it. ramps (may be NULL) receives the
// single-channel ramps; illuminant may be NULL. When goal is given and holds
// NULL, the embedded goal is read into it (left NULL without one).
ProfPatches *prof_patchesFromProfile(ICCProfile *profile, int samples,
                                     float ramps[PROF_CHANNELS][256][3],
                                     const float illuminant[3], dset **goal);

#endif
