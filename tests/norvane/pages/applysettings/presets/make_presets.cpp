// Writes the generic settings presets that ship in the program folder
// (resources/Manufacturers/Generic/Halvo; run
// resources/Manufacturers/make_presets.sh):
//
//   Generic CMYK.icc    total ink 320 %, black ink 100 %, perceptual method 1
//   Inkjet Default.icc  total ink 300 %, black ink 95 %, optimised, the
//                       proofing-server default
//   Generic RGB.icc     the engine's defaults, perceptual method 1
//
// Each is an output profile built by the colour engine from a measurement
// file (creator 'KVT ', settings in 'kvtp'); only the settings are read
// from a preset, so the PCS-to-device tables, the gamut tag and the
// measurement data are taken out afterwards to keep the files small.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include <wx/init.h>

#include "colour-math/app/profiledataset.h"
#include "engine/api/cmm.h"

namespace {

struct Preset
{
    const char *file;
    const wchar_t *description;
    bool cmyk;
    double totalInk;
    double blackInk;
    int perceptual;
    int colorimetricMapping;
    int saturation;
    int optimized;
};

const Preset kPresets[] = {
    {"Generic CMYK.icc", L"Generic CMYK", true, 320, 100, 1, 3, 1, 0},
    {"Inkjet Default.icc", L"Inkjet Default", true, 300, 95, 0, 4, 1, 1},
    {"Generic RGB.icc", L"Generic RGB", false, 0, 0, 1, 3, 1, 0},
};

std::uint32_t Sig(const char *tag)
{
    return std::uint32_t(std::uint8_t(tag[0])) << 24 | std::uint32_t(std::uint8_t(tag[1])) << 16 |
           std::uint32_t(std::uint8_t(tag[2])) << 8 | std::uint32_t(std::uint8_t(tag[3]));
}

bool MakeOne(const Preset &preset, const std::string &chart, const std::string &folder)
{
    CProfileDataSet data;
    data.Reset();
    if (data.LoadFromMeasurementFile(std::wstring(chart.begin(), chart.end())) != 0) {
        std::fprintf(stderr, "%s: the chart does not load\n", chart.c_str());
        return false;
    }
    if (preset.cmyk) {
        data.SetTotalInkLimit(preset.totalInk);
        data.SetBlackInkLimit(preset.blackInk);
    }
    data.SetPerceptualMethod(preset.perceptual);
    data.SetColorimetricGamutMapping(preset.colorimetricMapping);
    data.SetSaturationMethod(preset.saturation);
    data.SetOptimized(preset.optimized);
    data.SetLocalizedDescription(preset.description);
    std::uint8_t *image = nullptr;
    const int rc = data.CreateProfile(&image);
    if (rc != 0 || image == nullptr) {
        std::fprintf(stderr, "%s: the engine answered %d\n", preset.file, rc);
        return false;
    }
    const std::uint32_t size = std::uint32_t(image[0]) << 24 | std::uint32_t(image[1]) << 16 |
                               std::uint32_t(image[2]) << 8 | std::uint32_t(image[3]);
    ICCProfile *profile = CMM_OpenProfileFromMemory(image);
    data.FreeProfileData(&image);
    if (!profile)
        return false;
    for (const char *tag : {"B2A0", "B2A1", "B2A2", "gamt", "targ"})
        CMM_SetTagRaw(profile, Sig(tag), nullptr, 0);
    const std::string path = folder + "/" + preset.file;
    const bool saved = CMM_SaveProfileToPath(profile, path.c_str()) == 0;
    CMM_CloseProfile(&profile);
    std::printf("%s: built %u bytes, saved %s\n", preset.file, size, saved ? "yes" : "no");
    return saved;
}

} // namespace

// make_presets CMYK-CHART RGB-CHART OUTPUT-FOLDER
int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s CMYK-CHART RGB-CHART OUTPUT-FOLDER\n", argv[0]);
        return 2;
    }
    wxInitializer wx;
    for (const Preset &preset : kPresets)
        if (!MakeOne(preset, preset.cmyk ? argv[1] : argv[2], argv[3]))
            return 1;
    return 0;
}
