/*
 * Turns chart patches into arrays of device colours, sends such colours through an ICC profile to
 * get expected Lab values, and builds a PostScript program that records them on a print server. A
 * layout from MakeSampleChartLayout feeds the readers, which go through LookupPatch and convert
 * its percentages to fractions. The sample readers set the result pointer once the last patch has
 * been read, so a failed lookup leaves no half-filled buffer behind. Buffers belong to the caller:
 * those of the sample readers come from new[], the probe text from malloc, so the two need
 * different release calls.
 */
#include "kelpin/src/Model/Verification/colorsamples.h"

#include <cstdlib>
#include <cstring>

#include "engine/api/cmm_colour.h"
#include "engine/api/cmm_profile.h"
#include "kelpin/src/Model/Verification/numberformat.h"

namespace kelpin {

namespace {

// The operand that gives access to the interpreter's internal dictionary.
const char *const kInternalDictKey = "1183615869";

// The first four channel values (percent) of chart patch n; false when the
// lookup fails.
bool LookupPatch(int n, ChartLayout *layout, float values[4])
{
    float buffer[CHART_MAX_CHANNELS + 1] = {};
    float reserved[4] = {};
    int id = 0, pages = 0;
    const char *name = nullptr;
    // A null layout counts as a failed lookup and does not reach the engine, whose own success
    // value is 0.
    if (!layout || PROF_GetChartPatchValues(n, layout, buffer, &id, &name, &pages, reserved) != 0)
        return false;
    std::memcpy(values, buffer, 4 * sizeof(float));
    return true;
}

} // namespace

ChartLayout MakeSampleChartLayout(int patchSet, const std::string &locale)
{
    ChartLayout layout{};
    layout.layoutCode = 1;
    layout.patchSet = patchSet;
    layout.colorModel = 0;
    layout.jobSettings = 1;
    layout.pageSize = 1;
    layout.pageHeight = 0;
    layout.pageWidth = 0;
    layout.colorantNames[0] = "Cyan";
    layout.colorantNames[1] = "Magenta";
    layout.colorantNames[2] = "Yellow";
    layout.colorantNames[3] = "Black";
    layout.keepUpright = 0;
    layout.vectorPatches = 0;
    layout.totalInkLimit = 400.0;
    layout.threeInkLimit = 300.0;
    layout.twoInkLimit = 200.0;
    // strncpy adds no terminator to a name that fills the limit, so the last byte has to keep the
    // zero from the initialisation of layout.
    std::strncpy(layout.locale, locale.c_str(), sizeof layout.locale - 1);
    layout.labels = nullptr;
    layout.labelCount = 0;
    layout.deviceLink = nullptr;
    return layout;
}

int SamplePatchSetOfDataSet(int dataSetId)
{
    switch (dataSetId) {
    case 0: case 1: case 9: case 10: return kSimulationPatchSet;
    default: return kPrinterPatchSet;
    }
}

int SampleFirstPatchOfDataSet(int dataSetId)
{
    return (dataSetId == 1 || dataSetId == 10) ? kRgbFirstPatch : 0;
}

int CmykSamplesFromChart(int firstPatch, ChartLayout *layout, float **samples, bool invert)
{
    if (!samples)
        return 0;
    *samples = nullptr;
    float *buffer = new float[kSamplePatches * 4];
    for (int i = 0; i < kSamplePatches; ++i) {
        float v[4];
        if (!LookupPatch(firstPatch + i, layout, v)) {
            delete[] buffer;
            return 0;
        }
        float *out = buffer + 4 * i;
        for (int c = 0; c < 4; ++c)
            out[c] = v[c] / 100.0f;
        // Red at 100 percent, read as 1 0 0, becomes 0 1 1 0: no cyan, full magenta and full
        // yellow.
        if (invert) {
            for (int c = 0; c < 3; ++c)
                out[c] = 1.0f - out[c];
            out[3] = 0.0f;
        }
    }
    *samples = buffer;
    return 1;
}

int RgbSamplesFromChart(int firstPatch, ChartLayout *layout, float **samples)
{
    if (!samples)
        return 0;
    *samples = nullptr;
    // The packed triples fill the first 138 of the 184 floats; the trailing parentheses zero the
    // rest, so the buffer holds no undefined values.
    float *buffer = new float[kSamplePatches * 4]();
    for (int i = 0; i < kSamplePatches; ++i) {
        float v[4];
        if (!LookupPatch(firstPatch + i, layout, v)) {
            delete[] buffer;
            return 0;
        }
        for (int c = 0; c < 3; ++c)
            buffer[3 * i + c] = v[c] / 100.0f;
    }
    *samples = buffer;
    return 1;
}

int LabSamplesThroughProfile(const float *cmykSamples, const wxString &profilePath,
                             ChartLayout *layout, float *labOut, int firstPatch)
{
    ICCProfile *profile = CMM_OpenProfileUtf8(profilePath.utf8_str());
    if (!profile)
        return -1;
    // A display profile's media white is the PCS white (as every display
    // profile declares it): absolute colorimetry equals media-relative.
    // Deriving a display white from its adaptation would turn an sRGB white
    // into a strongly blue expected paper white.
    const int intent = ICC_GetDeviceClass(profile) == ICC_SIG('m', 'n', 't', 'r') ? 1 : 3;
    // Results are collected here and copied to labOut after the last patch has succeeded, which
    // keeps the caller's array unchanged on failure.
    float lab[kSamplePatches * 3];
    bool ok = labOut != nullptr;
    for (int i = 0; ok && i < kSamplePatches; ++i) {
        float device[CHART_MAX_CHANNELS + 1] = {};
        // Two scales meet here: given samples run to 255 and chart patches to 100, so 127.5 and 50
        // both become 0.5. Channels beyond the fourth stay 0.
        if (cmykSamples) {
            for (int c = 0; c < 4; ++c)
                device[c] = cmykSamples[4 * i + c] / 255.0f;
        } else {
            float v[4];
            ok = LookupPatch(firstPatch + i, layout, v);
            for (int c = 0; ok && c < 4; ++c)
                device[c] = v[c] / 100.0f;
        }
        float xyz[3] = {};
        ok = ok && CMM_DeviceToXYZ(profile, intent, device, xyz) == 0;
        if (ok)
            CMM_XYZToLab(xyz, lab + 3 * i);
    }
    CMM_CloseProfile(&profile);
    if (!ok)
        return 0;
    std::memcpy(labOut, lab, sizeof lab);
    return 1;
}

int MakePostScriptProbe(char **buffer, const float *cmykSamples, float cmykDivisor,
                        const float *rgbSamples, float rgbDivisor, const char *outputPath, int *length)
{
    if (!buffer || !length || !cmykSamples || !rgbSamples)
        return -1;
    std::string t = "%!PS-Adobe-3.0\n";
    t += "%%EndComments\n\n";
    t += "/cmykcolorsamples [\n";
    for (int i = 0; i < kSamplePatches; ++i) {
        t += "  [";
        for (int c = 0; c < 4; ++c) {
            if (c)
                t += ' ';
            // FormatNumberC keeps the decimal point; the interpreter would not read a decimal
            // comma as part of a number. A sample of 127.5 with divisor 255 is written as 0.5000.
            t += FormatNumberC("%5.4f", cmykSamples[4 * i + c] / cmykDivisor);
        }
        t += "]\n";
    }
    t += "] def\n\n";
    t += "/rgbcolorsamples [\n";
    for (int i = 0; i < kSamplePatches; ++i) {
        t += "  [";
        for (int c = 0; c < 3; ++c) {
            if (c)
                t += ' ';
            t += FormatNumberC("%5.4f", rgbSamples[3 * i + c] / rgbDivisor);
        }
        t += "]\n";
    }
    t += "] def\n\n";
    // The PostScript helper scales four fractions by 255, cuts off the decimals with cvi and
    // stores them as the bytes of a string: 0.5 becomes 127, not 128.
    t += "/cmykarraytostring { % array => string\n";
    t += "  4 string exch [ exch {255 mul cvi} forall ]\n";
    t += "  0 1 3 {2 copy get 3 index 3 1 roll put} for pop\n";
    t += "} def\n\n";
    t += "/rgbarraytostring { % array => string\n";
    t += " 3 string exch [ exch { 255 mul cvi} forall ]\n";
    t += " 0 1 2 {2 copy get 3 index 3 1 roll put} for pop\n";
    t += "} def\n\n";
    // Leaves the opened file on the operand stack. The loops below reach it with "1 index" and
    // closefile finally consumes it, so whatever a loop pushes must be taken off again.
    t += "(";
    t += outputPath ? outputPath : "";
    t += ") (w) file\n";
    const std::string deviceLine = std::string("[ ") + kInternalDictKey +
        " internaldict /currentdevcmykcolor get exec pop ] cmykarraytostring 1 index exch writestring\n";
    // Every CMYK sample adds 4 bytes as sent and 4 as read back, every RGB sample below 3 and 4:
    // 46 x 8 + 46 x 7 = 690 bytes in sample order.
    t += "cmykcolorsamples {\n";
    t += "dup aload pop setcmykcolor cmykarraytostring 1 index exch writestring\n";
    t += deviceLine;
    t += "} forall\n\n";
    t += "rgbcolorsamples {\n";
    t += "dup aload pop setrgbcolor rgbarraytostring 1 index exch writestring\n";
    t += deviceLine;
    t += "} forall\n\n";
    t += "closefile\n";
    t += "%%Trailer\n";
    t += "%%EOF\n";

    // Allocated with malloc to match std::free in FreeProbeBuffer; the extra byte takes the
    // terminator, which *length does not count.
    char *text = static_cast<char *>(std::malloc(t.size() + 1));
    if (!text)
        return -1;
    std::memcpy(text, t.c_str(), t.size() + 1);
    *buffer = text;
    *length = static_cast<int>(t.size());
    return 0;
}

void FreeProbeBuffer(char **buffer)
{
    if (!buffer || !*buffer)
        return;
    std::free(*buffer);
    *buffer = nullptr;
}

} // namespace kelpin
