// The two read-only evaluations of a profile-creation session: the text
// report about the last profile the session wrote to a file, and the
// repeatability of its measurements (patches printed with the same device
// values, compared by a chosen colour difference).
//
// Numbers are written in the "C" locale of the calling thread only
// (BrainCLocaleScope); other threads keep their own number formatting.

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "engine/api/prof.h"
#include "engine/api/prof_session.h"
#include "engine/brain/clocale.h"
#include "engine/brain/fileio.h"
#include "engine/cgats/cgatspatches.h"
#include "engine/colour/adapt.h"
#include "engine/colour/appearance.h"
#include "engine/colour/colourenc.h"
#include "engine/colour/lut.h"
#include "engine/colour/profilelut.h"
#include "engine/conversions/profconv.h"
#include "engine/icc/icc.h"
#include "engine/icc/tagtypes.h"

namespace {

const uint32_t kSigA2B1 = ICC_SIG('A', '2', 'B', '1');
const uint32_t kSigWtpt = ICC_SIG('w', 't', 'p', 't');
const uint32_t kSigRGB = ICC_SIG('R', 'G', 'B', ' ');
const uint32_t kSigCMYK = ICC_SIG('C', 'M', 'Y', 'K');
const uint32_t kSigLab = ICC_SIG('L', 'a', 'b', ' ');

const uint16_t kD50White16[3] = {ICC_D50_X16, ICC_D50_Y16, ICC_D50_Z16};

// Histogram rows: [k, k+1) for k = 0..19 and [20, Inf].
const int kHistogramRows = 21;

// The device values of one patch on the 16-bit scale, as the report and the
// repeatability check compare and evaluate them: three values in the cyan,
// magenta, yellow form (65535 - the RGB value) for RGB patch data, the four
// process inks otherwise; additional inks (slots 0..2 of models 5..7) in
// extra[].
struct PatchDevice {
    uint16_t dev[4];
    uint16_t extra[3];
};

// The integer part of v * scale + 0.5, clamped to 0..65535.
uint16_t to16(double v, double scale)
{
    double s = v * scale + 0.5;
    if (!(s > 0.0))
        return 0;
    if (s >= 65535.0)
        return 65535;
    return (uint16_t)s;
}

// Fills *out; returns the number of values in dev[] (3 or 4).
int patchDevice(const PatchData *data, const PatchRecord *patch, PatchDevice *out)
{
    out->dev[0] = out->dev[1] = out->dev[2] = out->dev[3] = 0;
    out->extra[0] = out->extra[1] = out->extra[2] = 0;
    switch (data->model) {
    case CGATS_MODEL_RGB_DISPLAY:
        // RGB in slots 0..2; held here like the printer form (255 - RGB).
        for (int i = 0; i < 3; ++i)
            out->dev[i] = (uint16_t)(65535 - to16(patch->device[i], 257.0));
        return 3;
    case CGATS_MODEL_RGB_PRINTER:
        for (int i = 0; i < 3; ++i)
            out->dev[i] = to16(patch->device[3 + i], 257.0);
        return 3;
    default:
        for (int i = 0; i < 4; ++i)
            out->dev[i] = to16(patch->device[3 + i], 655.35);
        for (int i = 0; i < 3; ++i)
            out->extra[i] = to16(patch->device[i], 655.35);
        return 4;
    }
}

// XYZ (Y of the white 1.0) to the u1.15 encoding, clamped to 0..65535.
uint16_t xyzTo16(double v)
{
    return to16(v, 32768.0);
}

void measuredLab16(const double XYZ[3], uint16_t lab[3])
{
    uint16_t xyz[3] = {xyzTo16(XYZ[0]), xyzTo16(XYZ[1]), xyzTo16(XYZ[2])};
    icc_XYZ16ToLab16(xyz, kD50White16, lab);
}

// sqrt(v) / 128: a difference on the engine's 16384 * dE^2 scale as dE.
double deltaEFromSq(uint32_t v)
{
    return sqrt((double)v) / 128.0;
}

double methodDifference(int32_t method, const uint16_t a[3], const uint16_t b[3])
{
    switch (method) {
    case 1:
        return deltaEFromSq(icc_CamDeltaE16(a, b, 0));
    case 2:
        return deltaEFromSq(icc_DeltaE94Sq16(a, b));
    case 3:
        return deltaEFromSq(icc_DeltaECMCSq16(a, b));
    default:
        return deltaEFromSq(icc_FastDeltaE16Sq(a, b));
    }
}

PatchData *sessionPatchData(RurirezuSession *session)
{
    if (session->measurementFile == NULL)
        return NULL;
    double white[3];
    prof_sessionIlluminant(session, white);
    return cgats_analysePatches(session->measurementFile, 0, 0, 0, white);
}

// The profile's A2B1 table as it is evaluated for the report.
struct ReportTable {
    const void *form;
    uint32_t type;
    int pcsIsLab;
    int xyzReading; // how a lut16 with XYZ output is read (icc_GetLut16XYZReading)
};

// Evaluates the table at the device values (3 or 4 channels) to Lab16.
int evalTable(const ReportTable &table, int channels, const uint16_t *device, uint16_t lab[3])
{
    uint16_t in[4] = {device[0], device[1], device[2], channels > 3 ? device[3] : (uint16_t)0};
    switch (table.type) {
    case ICC_TYPE_LUT8:
        return channels == 3
                   ? icc_EvalLut8_3to3((const ICCLut8Type *)table.form, in, lab, table.pcsIsLab, 1)
                   : icc_EvalLut8_4to3((const ICCLut8Type *)table.form, in, lab, table.pcsIsLab, 1);
    case ICC_TYPE_LUT16:
        return icc_EvalLut16ToLab16((const ICCLut16Type *)table.form, in, lab,
                                    channels == 3 ? 3 : 4, table.pcsIsLab, 1, table.xyzReading);
    case ICC_TYPE_MAB:
        return icc_EvalLutABToLab16((const ICCLutABType *)table.form, in, lab, channels,
                                    table.pcsIsLab, 1);
    default:
        return -1;
    }
}

// Per-patch differences between the measurements (relative to the media
// white) and the profile's own colours. Empty when the patch data does not
// suit the profile's colour space or a colour cannot be evaluated.
struct PatchResult {
    double d;
    uint16_t dev[4];
};

bool evaluatePatches(const PatchData *data, uint32_t colorSpace, const ReportTable &table,
                     const float white[3], std::vector<PatchResult> &results)
{
    bool rgb = colorSpace == kSigRGB;
    // The measurements must be of the profile's kind: three channels for an
    // RGB profile, exactly the four process inks for a CMYK one.
    if (rgb ? !(data->model == CGATS_MODEL_RGB_DISPLAY || data->model == CGATS_MODEL_RGB_PRINTER)
            : data->model != CGATS_MODEL_CMYK)
        return false;
    int channels = rgb ? 3 : 4;
    const double scale[3] = {ICC_D50_X / white[0], ICC_D50_Y / white[1], ICC_D50_Z / white[2]};
    results.clear();
    results.reserve((size_t)data->count);
    for (int32_t i = 0; i < data->count; ++i) {
        const PatchRecord *patch = &data->patches[i];
        PatchDevice pd;
        patchDevice(data, patch, &pd);
        PatchResult r;
        for (int c = 0; c < 4; ++c)
            r.dev[c] = pd.dev[c];
        if (rgb)
            for (int c = 0; c < 3; ++c)
                r.dev[c] = (uint16_t)(65535 - r.dev[c]);
        double XYZ[3];
        for (int c = 0; c < 3; ++c)
            XYZ[c] = patch->XYZ[c] * scale[c];
        uint16_t measured[3], computed[3];
        measuredLab16(XYZ, measured);
        if (evalTable(table, channels, r.dev, computed) != 0) {
            results.clear();
            return false;
        }
        r.d = deltaEFromSq(icc_FastDeltaE16Sq(measured, computed));
        results.push_back(r);
    }
    return !results.empty();
}

void writeSettings(FILE *f, const RurirezuSession *session, const char *profilePath,
                   const ICCHeader *header)
{
    const RurirezuBuildSettings &s = session->settings;
    const BlackGenerationSettings &b = s.black;
    fprintf(f, "Destination ICC file: %s\n", profilePath);
    // Descriptions come as UTF-8 that may start with a byte-order mark (the
    // default one does); the mark belongs at the start of a file, never in
    // the middle of a line.
    const char *description = session->description ? session->description : "";
    if (strncmp(description, "\xEF\xBB\xBF", 3) == 0)
        description += 3;
    fprintf(f, "Profile Description:  %s\n", description);
    if (s.profileVersion >= 4 && session->descriptionLocale != NULL)
        fprintf(f, "Locale:               %s\n", session->descriptionLocale);
    fprintf(f, "Black Ink Limit:      %g\n", b.blackInkLimit);
    fprintf(f, "Black Generation:     %g\n", b.blackGeneration);
    fprintf(f, "Black Gamma:          %g\n", b.blackGamma);
    fprintf(f, "Black Beta:           %g\n", b.blackBeta);
    fprintf(f, "Black Phi:            %g\n", b.blackPhi);
    fprintf(f, "Gamut Factor:         %g\n", b.gamutFactor);
    fprintf(f, "Stretch Ratio:        %g\n", s.stretchRatio);
    if (s.maxInk4 != 1020 || s.maxInk3 != 765 || s.maxInk2 != 510)
        fprintf(f, "Patch TR settings:    %d,%d,%d\n", s.maxInk4, s.maxInk3, s.maxInk2);
    fprintf(f, "Toner Reduction mthd: %s\n", b.gcrTonerReduction != 0 ? "GCR" : "Original");
    if (b.gcrTonerReduction != 0)
        fprintf(f, "GCR TR settings:      %g %g %g %g\n", b.gcrTonerReductionParams[0],
                b.gcrTonerReductionParams[1], b.gcrTonerReductionParams[2],
                b.gcrTonerReductionParams[3]);
    // 2.55 as a single-precision number.
    fprintf(f, "Total Ink Limit:      %3d%% (%d)\n",
            (int)(s.totalInkLimit / 2.549999952316284 + 0.5), s.totalInkLimit);
    fprintf(f, "Cyan+Magenta Limit:   %3d%%\n",
            (int)(200.0 - (b.cmReductionC + b.cmReductionM) * 100.0 + 0.5));
    fprintf(f, "Meas. Cal. Set Desc.: %s\n",
            s.includeCalibration != 0 ? s.calibrationSetDescription : "<skipped>");
    fputs("Saturation Dev. Hues: ", f);
    if (s.saturationDeviceHues == 0) {
        fputs("<none>\n", f);
    } else {
        static const char *const names[6] = {"Red ",  "Yellow ", "Green ",
                                             "Cyan ", "Blue ",   "Magenta "};
        for (int bit = 0; bit < 6; ++bit)
            if (s.saturationDeviceHues & (1 << bit))
                fputs(names[bit], f);
        if (s.saturationDeviceHues == 35)
            fputs("(DEFAULT)", f);
        fputs("\n", f);
    }
    fprintf(f, "\nDate and time this profile was created: %d/%d/%4d %d:%02d:%02d\n",
            header->date[1], header->date[2], header->date[0], header->date[3], header->date[4],
            header->date[5]);
}

void writeStatistics(FILE *f, const std::vector<PatchResult> &results, int level)
{
    unsigned histogram[kHistogramRows] = {0};
    double sum = 0.0, minimum = 0.0, maximum = 0.0;
    fputs("\n", f);
    for (size_t i = 0; i < results.size(); ++i) {
        const PatchResult &r = results[i];
        sum += r.d;
        if (i == 0 || r.d < minimum)
            minimum = r.d;
        if (i == 0 || r.d > maximum)
            maximum = r.d;
        if (level >= 3)
            fprintf(f, "Delta E = %5.2f, Patch: %3d %3d %3d %3d\n", r.d, r.dev[0] / 257,
                    r.dev[1] / 257, r.dev[2] / 257, r.dev[3] / 257);
        int row = r.d >= (double)(kHistogramRows - 1) ? kHistogramRows - 1 : (int)r.d;
        ++histogram[row];
    }
    fputs("\nThe delta E (dE) values are computed from the raw measurement L*a*b* values\n"
          "and the ICC produced L*a*b* values.\n\n",
          f);
    fputs("   dE       count\n---------   -----\n", f);
    int last = 0;
    for (int k = 0; k < kHistogramRows - 1; ++k)
        if (histogram[k] > 0)
            last = k;
    for (int k = 0; k <= last; ++k)
        fprintf(f, "[%3d,%3d)   %5u\n", k, k + 1, histogram[k]);
    if (histogram[kHistogramRows - 1] > 0)
        fprintf(f, "[%3d,Inf]   %5u\n", kHistogramRows - 1, histogram[kHistogramRows - 1]);
    fprintf(f, "            -----\n            %5d\n\n", (int)results.size());
    fprintf(f, "Min. dE: %8.5f\n", minimum);
    fprintf(f, "Avg. dE: %8.5f\n", sum / (double)results.size());
    fprintf(f, "Max. dE: %8.5f\n", maximum);
}

// The media white of the profile as floats; false when the profile has no
// 'wtpt' of type 'XYZ ' or a component is not positive.
bool mediaWhite(ICCProfile *profile, float white[3])
{
    int index = ICC_LoadTag(profile, kSigWtpt);
    if (index < 0 || profile->tagData[index] == NULL ||
        profile->tagDataSize[index] < 8 + 12)
        return false;
    const ICCXYZType *xyz = (const ICCXYZType *)profile->tagData[index];
    if (xyz->sig != ICC_TYPE_XYZ)
        return false;
    for (int c = 0; c < 3; ++c) {
        white[c] = (float)xyz->xyz[c] / 65536.0f;
        if (!(white[c] > 0.0f))
            return false;
    }
    return true;
}

bool reportTable(ICCProfile *profile, ReportTable *table)
{
    int index = ICC_LoadTag(profile, kSigA2B1);
    if (index < 0 || profile->tagData[index] == NULL)
        return false;
    table->form = profile->tagData[index];
    table->type = *(const uint32_t *)table->form;
    if (table->type != ICC_TYPE_LUT8 && table->type != ICC_TYPE_LUT16 &&
        table->type != ICC_TYPE_MAB)
        return false;
    // A table that does not carry the profile's channels to the PCS cannot
    // be evaluated for it.
    if (!icc_LutFitsProfile(table->form, profile->header, kSigA2B1))
        return false;
    table->pcsIsLab = profile->header->pcs == kSigLab;
    table->xyzReading = icc_GetLut16XYZReading(profile);
    return true;
}

} // namespace

int32_t PROF_WriteReport(RurirezuSession *session, const char *reportPath, int32_t level)
{
    if (session == NULL || reportPath == NULL)
        return -2;
    if (session->lastProfilePath == NULL)
        return -9;
    const char *profilePath = session->lastProfilePath;
    ICCProfile *profile =
        session->utf8Paths ? ICC_OpenUTF8(profilePath) : ICC_Open(profilePath);
    if (profile == NULL || profile->header == NULL) {
        ICC_Close(&profile);
        return -9;
    }
    float white[3];
    ReportTable table;
    if (!mediaWhite(profile, white) || !reportTable(profile, &table)) {
        ICC_Close(&profile);
        return -9;
    }
    if (level < 1) {
        ICC_Close(&profile);
        return 0;
    }

    BrainCLocaleScope cLocale;
    uint32_t flags = FILE_FLAG_WRITE | FILE_FLAG_APPEND | FILE_FLAG_TEXT;
    if (session->utf8Paths)
        flags |= FILE_FLAG_UTF8;
    FILE *f = file_Open(reportPath, flags);
    if (f == NULL) {
        ICC_Close(&profile);
        return -7;
    }

    writeSettings(f, session, profilePath, profile->header);

    uint32_t colorSpace = profile->header->colorSpace;
    if ((colorSpace == kSigRGB || colorSpace == kSigCMYK) && level >= 2) {
        PatchData *data = sessionPatchData(session);
        std::vector<PatchResult> results;
        if (data != NULL && evaluatePatches(data, colorSpace, table, white, results))
            writeStatistics(f, results, level);
        cgats_freePatchData(&data);
    }

    // A report that could not be written completely is a failure.
    int failed = ferror(f);
    if (file_Close(f) != 0)
        failed = 1;
    ICC_Close(&profile);
    return failed ? -7 : 0;
}

int32_t PROF_CheckMeasurementRepeatability(RurirezuSession *session,
                                           RurirezuRepeatability *record)
{
    if (session == NULL || record == NULL)
        return -2;
    PatchData *data = sessionPatchData(session);
    if (data == NULL || data->count <= 0) {
        cgats_freePatchData(&data);
        return -3;
    }

    std::vector<PatchDevice> device((size_t)data->count);
    std::vector<uint16_t> lab((size_t)data->count * 3);
    for (int32_t i = 0; i < data->count; ++i) {
        patchDevice(data, &data->patches[i], &device[(size_t)i]);
        measuredLab16(data->patches[i].XYZ, &lab[(size_t)i * 3]);
    }
    const bool fourChannels = data->model >= CGATS_MODEL_CMYK;
    const bool moreInks = data->model > CGATS_MODEL_CMYK;

    double sum = 0.0, minimum = 0.0, maximum = 0.0;
    long long pairs = 0;
    for (int32_t i = 0; i < data->count; ++i) {
        const PatchDevice &a = device[(size_t)i];
        for (int32_t j = i + 1; j < data->count; ++j) {
            const PatchDevice &b = device[(size_t)j];
            if (a.dev[0] != b.dev[0] || a.dev[1] != b.dev[1] || a.dev[2] != b.dev[2])
                continue;
            if (fourChannels && a.dev[3] != b.dev[3])
                continue;
            // Patches that differ in an additional ink were not printed alike.
            if (moreInks && (a.extra[0] != b.extra[0] || a.extra[1] != b.extra[1] ||
                             a.extra[2] != b.extra[2]))
                continue;
            double d = methodDifference(record->method, &lab[(size_t)i * 3], &lab[(size_t)j * 3]);
            if (pairs == 0 || d < minimum)
                minimum = d;
            if (pairs == 0 || d > maximum)
                maximum = d;
            sum += d;
            ++pairs;
        }
    }
    cgats_freePatchData(&data);

    // Without repeated patches the measurement says nothing of its
    // repeatability: no figures, rather than zeros that read as perfect.
    if (pairs == 0)
        return -4;
    record->maximum = maximum;
    record->minimum = minimum;
    record->average = sum / (double)pairs;
    return 0;
}
