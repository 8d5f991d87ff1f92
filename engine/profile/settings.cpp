#include "engine/profile/settings.h"

#include <string.h>

void prof_SetDefaultBuildSettings(RurirezuBuildSettings *settings)
{
    if (settings == NULL)
        return;
    memset(settings, 0, sizeof *settings);
    settings->aToBGridPoints = 11;
    settings->perceptualGridPoints = 31;
    settings->colorimetricGridPoints = 62;
    settings->saturationGridPoints = 16;
    settings->stretchRatio = 1.0;
    settings->colorimetricGamutMapping = 3;
    settings->saturationMethod = 1;
    settings->saturationDeviceHues = 35; // red, yellow, magenta
    settings->saturationBlueCorrection = 1.0;
    settings->backsideSmoothing = 1.0;
    settings->maxInk4 = 1020;
    settings->maxInk3 = 765;
    settings->maxInk2 = 510;
    settings->totalInkLimit = 1020;
    settings->black.blackInkLimit = 1.0;
    settings->black.blackGeneration = 0.8;
    settings->black.gamutFactor = 1.0;
    settings->black.blackBeta = 0.4;
    settings->black.blackGamma = 2.0;
    settings->includeCalibration = 1;
    settings->profileVersion = 2;
    settings->multiThreaded = 1;
    settings->illuminant[0] = 0.9642;
    settings->illuminant[1] = 1.0;
    settings->illuminant[2] = 0.8249;
}
