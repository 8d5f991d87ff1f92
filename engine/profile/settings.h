#ifndef ENGINE_PROFILE_SETTINGS_H
#define ENGINE_PROFILE_SETTINGS_H

// Profile-creation settings.
//
// RurirezuSettings is the record in which a program hands the engine every
// choice that shapes an output profile. Programs keep their own copy and
// exchange it as one block with PROF_GetSettings / PROF_SetSettings, so the
// field order, the widths and the natural alignment below are part of the
// interface (checked by the static_asserts at the end).
//
// RurirezuBuildSettings is the profile-creation session's own block in
// engine units (fractions instead of percent, ink sums on 0..1020 where
// 1020 is 400 %). The builder, the report and the settings text read only
// this block.

#include <stddef.h>
#include <stdint.h>

#define PROF_TRACKING_ID_SIZE 10         // nine characters and a NUL
#define PROF_TEXT_SIZE 64                // userName, organization, ...
#define PROF_ILLUMINANT_DESC_SIZE 100    // UTF-8, NUL included

// The record exchanged with the programs. Units are those of the programs
// (percent for limits and ink sums).
typedef struct RurirezuSettings {
    double blackInkLimit;                // 1  percent, 0..100
    double blackGeneration;              // 2  start of black generation, percent
    double gamutFactor;                  // 3
    double blackBeta;                    // 4
    double blackGamma;                   // 5  exponent of the black curve
    double blackPhi;                     // 6  blend toward the S-shaped curve
    double cmLimit;                      // 7  cyan plus magenta, percent, 0..200
    int32_t gcrTonerReduction;           // 8  0 "Original", else "GCR"
    double gcrTonerReductionParams[4];   // 9
    int32_t darkBlackMethod;             // 10
    double darkBlackFactor;              // 11 percent
    int32_t aToBGridPoints;              // 12 2..255
    int32_t perceptualGridPoints;        // 13 0 = table not built, else 2..255
    int32_t colorimetricGridPoints;      // 14
    int32_t saturationGridPoints;        // 15
    double stretchRatio;                 // 16 0..1
    double maxInk4;                      // 17 percent
    double maxInk3;                      // 18
    double maxInk2;                      // 19
    double totalInkLimit;                // 20 percent, 100..400
    double highlightCorrection;          // 21 -1..1
    double backsideSmoothing;            // 22 percent
    int32_t includeCalibration;          // 23 1 = goal data set embedded
    int32_t reserved;                    // 24 not read or written by the engine
    int32_t perceptualMethod;            // 25 0..3
    double perceptualBrightness;         // 26
    double perceptualShadowDetail;       // 27
    double perceptualContrast;           // 28
    double perceptualChroma;             // 29
    int32_t colorimetricMethod;          // 30 0..2
    int32_t colorimetricGamutMapping;    // 31 0..5
    int32_t saturationMethod;            // 32 0..2
    int32_t saturationDeviceHues;        // 33 bits: red, yellow, green, cyan, blue, magenta
    double saturationBlueCorrection;     // 34
    double saturationBrightness;         // 35
    double saturationShadowDetail;       // 36
    double saturationContrast;           // 37
    double saturationChroma;             // 38
    char trackingId[PROF_TRACKING_ID_SIZE]; // 39 "XXXX-XXXX" and a NUL
    int32_t profileVersion;              // 40 ICC major version, 2..4
    int32_t multiThreaded;               // 41
    int32_t version2Mode;                // 42
    double illuminant[3];                // 43 XYZ of the illuminant white
    char illuminantDescription[PROF_ILLUMINANT_DESC_SIZE]; // 44 UTF-8
    int32_t optimized;                   // 45
} RurirezuSettings;

// Black generation and ink limiting, in engine units. Handed by address to
// the black curve, the black generation, the PCS-to-device tables and the
// gamut boundary.
typedef struct BlackGenerationSettings {
    double blackInkLimit;                // fraction
    double blackGeneration;              // fraction
    double gamutFactor;
    double blackBeta;
    double blackGamma;
    double blackPhi;
    double cmReductionC;                 // 1 - cmLimit / 200 after PROF_SetSettings
    double cmReductionM;
    int32_t gcrTonerReduction;           // nonzero: GCR toner reduction enabled
    double gcrTonerReductionParams[4];
    int32_t darkBlackMethod;
    double darkBlackFactor;              // fraction
} BlackGenerationSettings;

// The profile-creation session's settings block.
typedef struct RurirezuBuildSettings {
    char trackingId[PROF_TRACKING_ID_SIZE];
    int32_t aToBGridPoints;
    int32_t perceptualGridPoints;
    int32_t colorimetricGridPoints;
    int32_t saturationGridPoints;
    double stretchRatio;
    double highlightCorrection;
    int32_t perceptualMethod;
    double perceptualBrightness;
    double perceptualShadowDetail;
    double perceptualContrast;
    double perceptualChroma;
    int32_t colorimetricMethod;
    int32_t colorimetricGamutMapping;
    int32_t saturationMethod;
    int32_t saturationDeviceHues;
    double saturationBlueCorrection;
    double saturationBrightness;
    double saturationShadowDetail;
    double saturationContrast;
    double saturationChroma;
    double backsideSmoothing;            // fraction
    int32_t maxInk4;                     // 0..1020 (1020 = 400 %)
    int32_t maxInk3;
    int32_t maxInk2;
    int32_t totalInkLimit;
    BlackGenerationSettings black;
    int32_t includeCalibration;
    char userName[PROF_TEXT_SIZE];       // at most 63 characters and a NUL
    char organization[PROF_TEXT_SIZE];
    char calibrationSetDescription[PROF_TEXT_SIZE];
    int32_t profileVersion;
    int32_t multiThreaded;
    int32_t version2Mode;
    double illuminant[3];
    char illuminantDescription[PROF_ILLUMINANT_DESC_SIZE];
    int32_t optimized;
} RurirezuBuildSettings;

// Zeroes the block and writes the defaults of a new session: grids 11, 31,
// 62, 16; stretch ratio 1; colorimetric gamut mapping 3; saturation method
// 1, device hues 35, blue correction 1; backside smoothing 1; ink sums 1020,
// 765, 510, total 1020; black ink limit 1, black generation 0.8, gamut
// factor 1, beta 0.4, gamma 2; include calibration 1; profile version 2;
// multi-threaded 1; illuminant D50 (0.9642, 1, 0.8249); everything else zero
// or empty. NULL is ignored.
void prof_SetDefaultBuildSettings(RurirezuBuildSettings *settings);

// --- Layout -------------------------------------------------------------------

static_assert(offsetof(RurirezuSettings, blackInkLimit) == 0);
static_assert(offsetof(RurirezuSettings, cmLimit) == 48);
static_assert(offsetof(RurirezuSettings, gcrTonerReduction) == 56);
static_assert(offsetof(RurirezuSettings, gcrTonerReductionParams) == 64);
static_assert(offsetof(RurirezuSettings, darkBlackMethod) == 96);
static_assert(offsetof(RurirezuSettings, darkBlackFactor) == 104);
static_assert(offsetof(RurirezuSettings, aToBGridPoints) == 112);
static_assert(offsetof(RurirezuSettings, saturationGridPoints) == 124);
static_assert(offsetof(RurirezuSettings, stretchRatio) == 128);
static_assert(offsetof(RurirezuSettings, totalInkLimit) == 160);
static_assert(offsetof(RurirezuSettings, backsideSmoothing) == 176);
static_assert(offsetof(RurirezuSettings, includeCalibration) == 184);
static_assert(offsetof(RurirezuSettings, reserved) == 188);
static_assert(offsetof(RurirezuSettings, perceptualMethod) == 192);
static_assert(offsetof(RurirezuSettings, perceptualBrightness) == 200);
static_assert(offsetof(RurirezuSettings, colorimetricMethod) == 232);
static_assert(offsetof(RurirezuSettings, saturationDeviceHues) == 244);
static_assert(offsetof(RurirezuSettings, saturationBlueCorrection) == 248);
static_assert(offsetof(RurirezuSettings, saturationChroma) == 280);
static_assert(offsetof(RurirezuSettings, trackingId) == 288);
static_assert(offsetof(RurirezuSettings, profileVersion) == 300);
static_assert(offsetof(RurirezuSettings, version2Mode) == 308);
static_assert(offsetof(RurirezuSettings, illuminant) == 312);
static_assert(offsetof(RurirezuSettings, illuminantDescription) == 336);
static_assert(offsetof(RurirezuSettings, optimized) == 436);
static_assert(sizeof(RurirezuSettings) == 440 && alignof(RurirezuSettings) == 8);

static_assert(offsetof(BlackGenerationSettings, cmReductionM) == 56);
static_assert(offsetof(BlackGenerationSettings, gcrTonerReduction) == 64);
static_assert(offsetof(BlackGenerationSettings, gcrTonerReductionParams) == 72);
static_assert(offsetof(BlackGenerationSettings, darkBlackMethod) == 104);
static_assert(offsetof(BlackGenerationSettings, darkBlackFactor) == 112);
static_assert(sizeof(BlackGenerationSettings) == 120);

static_assert(offsetof(RurirezuBuildSettings, aToBGridPoints) == 12);
static_assert(offsetof(RurirezuBuildSettings, saturationGridPoints) == 24);
static_assert(offsetof(RurirezuBuildSettings, stretchRatio) == 32);
static_assert(offsetof(RurirezuBuildSettings, perceptualMethod) == 48);
static_assert(offsetof(RurirezuBuildSettings, perceptualBrightness) == 56);
static_assert(offsetof(RurirezuBuildSettings, colorimetricMethod) == 88);
static_assert(offsetof(RurirezuBuildSettings, saturationDeviceHues) == 100);
static_assert(offsetof(RurirezuBuildSettings, saturationBlueCorrection) == 104);
static_assert(offsetof(RurirezuBuildSettings, backsideSmoothing) == 144);
static_assert(offsetof(RurirezuBuildSettings, maxInk4) == 152);
static_assert(offsetof(RurirezuBuildSettings, totalInkLimit) == 164);
static_assert(offsetof(RurirezuBuildSettings, black) == 168);
static_assert(offsetof(RurirezuBuildSettings, includeCalibration) == 288);
static_assert(offsetof(RurirezuBuildSettings, userName) == 292);
static_assert(offsetof(RurirezuBuildSettings, organization) == 356);
static_assert(offsetof(RurirezuBuildSettings, calibrationSetDescription) == 420);
static_assert(offsetof(RurirezuBuildSettings, profileVersion) == 484);
static_assert(offsetof(RurirezuBuildSettings, version2Mode) == 492);
static_assert(offsetof(RurirezuBuildSettings, illuminant) == 496);
static_assert(offsetof(RurirezuBuildSettings, illuminantDescription) == 520);
static_assert(offsetof(RurirezuBuildSettings, optimized) == 620);
static_assert(sizeof(RurirezuBuildSettings) == 624 && alignof(RurirezuBuildSettings) == 8);

#endif
