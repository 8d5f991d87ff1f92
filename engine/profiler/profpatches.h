#ifndef ENGINE_PROFILER_PROFPATCHES_H
#define ENGINE_PROFILER_PROFPATCHES_H

// The patch grid a profile build works on, the progress counter of one
// build, the interpolation of a colour inside a grid and the merge of two
// grids.
//
// Channel slots: 0, 1, 2 extra inks; 3, 4, 5 cyan, magenta, yellow (red,
// green, blue in an RGB grid); 6 black. Grid order: channel 6 varies
// fastest; an absent channel (step count 0) counts as one level 0.

#include <stdint.h>

#include <atomic>

#include "engine/brain/logchannel.h"

#define PROF_CHANNELS 7

typedef struct ProfPatches {
    float *values;                     // XYZ of every node (1.0 = white diffuser)
    char *channelNames[PROF_CHANNELS]; // owned copies or NULL
    uint8_t stepCounts[PROF_CHANNELS]; // 0 = channel absent
    uint16_t *levels[PROF_CHANNELS];   // ascending; one block, levels[0] owns it
    uint32_t deviceClass;              // 'prtr' at allocation
    uint32_t colorSpace;               // 'CMYK' with 2+ black steps, else 'RGB '
    struct ProfPatches *next;
} ProfPatches;

typedef int32_t (*RurirezuProgressCallback)(int32_t percent, void *userData);

// Progress of one build, shared by its worker jobs. Every field is atomic so
// another thread may read the counters while the build moves them; the
// steps and the calls of the callback are serialised by `busy`.
typedef struct RurirezuBuildProgress {
    RurirezuProgressCallback callback;
    void *userData;
    std::atomic<int32_t> stepsDone;
    std::atomic<int32_t> stepsTotal;
    std::atomic<int32_t> lastPercent;
    std::atomic<int32_t> cancelled;
    std::atomic<int32_t> busy;         // internal spin lock, 0 when free
} RurirezuBuildProgress;

// Sets up a progress record for a build of `stepsTotal` steps.
void prof_initProgress(RurirezuBuildProgress *progress, RurirezuProgressCallback callback,
                       void *userData, int32_t stepsTotal);

// Log channel "RURIREZU" (initial level 2).
BRAIN_LOG_CHANNEL_DECL(prof)

// New grid with the given step counts (7 entries), or NULL when all are 0
// or memory is exhausted.
ProfPatches *prof_allocProfPatches(const uint8_t stepCounts[PROF_CHANNELS]);
// 1, or 0 for a NULL record, a channel above 6 or a failed copy.
int prof_setPatchChannelName(ProfPatches *patches, int channel, const char *name);
// Appends record at the end of list; returns list (NULL: nothing appended).
ProfPatches *prof_appendProfPatches(ProfPatches *list, ProfPatches *record);
// 1 when the seven names match pairwise (NULL matches only NULL).
int prof_sameChannelNames(const ProfPatches *a, const ProfPatches *b);
// Frees the whole list and sets *list to NULL.
void prof_freeProfPatches(ProfPatches **list);
// Number of nodes of one record (product of max(1, step count)).
uint32_t prof_nodeCount(const ProfPatches *patches);

// One progress step: 0 to go on, -3 when the build is to stop.
int32_t prof_stepProgress(int32_t index, int32_t amount, RurirezuBuildProgress *progress);

// Process-wide fitting mode: 1 multilinear (position per component, the
// default), 2 multilinear with one position per channel, other values
// simplex. Returns the previous mode.
int32_t prof_setFittingMode(int32_t mode);
int32_t prof_getFittingMode(void);

// XYZ (16-bit, 32768 = 1.0) of the device values (7 slots) from the first
// record of the list that covers them: 1, or 0 with (0, 0, 0).
// Channel ramps: 7 x 256 XYZ triples, indexed by slot and by the amount
// 0..255 of that channel alone (float ramps[7][256][3]).
int prof_interpolatePatches(const ProfPatches *patches, const uint16_t device[PROF_CHANNELS],
                            const float ramps[PROF_CHANNELS][256][3], uint16_t colourOut[3]);

// Merged grid of a and b (a and b are freed), or NULL with both untouched:
// different class, colour space or names, a channel whose union of levels
// would exceed 255 levels or that only one grid has with a single level,
// or a merged node neither grid covers.
ProfPatches *prof_mergeProfPatches(ProfPatches *a, ProfPatches *b,
                                   const float ramps[PROF_CHANNELS][256][3]);

#endif
