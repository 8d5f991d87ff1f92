/*
 * Builds a measurement page's reference text in memory and hands it over in a single call, so a
 * rejected argument never touches the file. The page type selects the patch table, the column
 * names and the scaling together. Also provides the process-wide object that names the measurement
 * folder.
 */
#include "kelpin/src/Util/cgatsreference.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "engine/brain/brain.h"
#include "kelpin/src/Util/userdatafolder.h"

namespace kelpin {

namespace {

// Percentages of the 46 patches: C, M, Y, K of CMYK pages and R, G, B of
// RGB pages (patch n of one table is unrelated to patch n of the other).
const int kCmyk[kReferencePatchCount][4] = {
    {100, 0, 0, 0},    {70, 0, 0, 0},     {40, 0, 0, 0},     {0, 100, 0, 0},    {0, 70, 0, 0},
    {0, 40, 0, 0},     {0, 0, 100, 0},    {0, 0, 70, 0},     {0, 0, 40, 0},     {20, 70, 70, 0},
    {40, 70, 70, 20},  {40, 100, 100, 20}, {40, 100, 40, 20}, {40, 40, 100, 20}, {100, 40, 100, 20},
    {100, 40, 40, 20}, {100, 100, 40, 20}, {0, 0, 0, 10},    {0, 0, 0, 20},     {0, 0, 0, 40},
    {0, 0, 0, 60},     {0, 0, 0, 80},     {0, 0, 0, 100},    {100, 100, 0, 0},  {70, 70, 0, 0},
    {40, 40, 0, 0},    {0, 100, 100, 0},  {0, 70, 70, 0},    {0, 40, 40, 0},    {100, 0, 100, 0},
    {70, 0, 70, 0},    {40, 0, 40, 0},    {10, 40, 40, 0},   {0, 40, 100, 0},   {0, 100, 40, 0},
    {40, 100, 0, 0},   {40, 0, 100, 0},   {100, 0, 40, 0},   {100, 40, 0, 0},   {0, 0, 0, 0},
    {10, 6, 6, 0},     {20, 12, 12, 0},   {40, 27, 27, 0},   {60, 45, 45, 0},   {80, 65, 65, 0},
    {100, 85, 85, 0},
};

// Percentages like the CMYK table, scaled by 2.55 only when written: 60 becomes 153 and 100
// becomes 255.
const int kRgb[kReferencePatchCount][3] = {
    {0, 100, 100},  {30, 100, 100}, {60, 100, 100}, {100, 0, 100}, {100, 30, 100}, {100, 60, 100},
    {100, 100, 0},  {100, 100, 30}, {100, 100, 60}, {80, 30, 30},  {40, 10, 10},   {40, 0, 0},
    {40, 0, 40},    {40, 40, 0},    {0, 40, 0},     {0, 60, 60},   {0, 0, 40},     {90, 90, 90},
    {80, 80, 80},   {60, 60, 60},   {40, 40, 40},   {20, 20, 20},  {0, 0, 0},      {0, 0, 100},
    {30, 30, 0},    {60, 60, 0},    {100, 0, 0},    {0, 30, 30},   {0, 60, 60},    {0, 100, 0},
    {30, 100, 30},  {60, 100, 60},  {90, 60, 60},   {100, 60, 0},  {100, 0, 60},   {60, 0, 100},
    {60, 100, 0},   {0, 100, 60},   {0, 60, 100},   {100, 100, 100}, {80, 88, 88}, {60, 73, 73},
    {40, 55, 55},   {20, 35, 35},   {90, 94, 94},   {0, 15, 15},
};

// "%5.0f" of a value rounded to the nearest integer, halves away from zero
// (the C library rounds halves to even).
std::string Field(double value)
{
    // The field is at least five characters wide: 88 percent gives 224.4, rounded to 224 and
    // written with two leading spaces. No decimal point is printed, so the locale's decimal sign
    // cannot enter the file.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%5.0f", std::round(value));
    return buffer;
}

} // namespace

bool WriteCgatsReferenceFile(const wxString &path, int sets, int pageType,
                             const std::map<wxString, wxString> &instrumentOptions)
{
    // The upper bound keeps the row loop inside both tables. A count of 0 is accepted and gives a
    // file with its header and an empty data block.
    if (sets < 0 || sets > kReferencePatchCount || path.empty())
        return false;
    const bool rgb = pageType == REFERENCE_PAGE_RGB;

    std::string text = "CGATS.17\t\n";
    for (const auto &[key, value] : instrumentOptions) {
        // Converts explicitly to UTF-8, so the text does not depend on the system's character set.
        const std::string k(key.utf8_str());
        const std::string v(value.utf8_str());
        // The KEYWORD line declares the key and has to come before the line that uses it.
        text += "KEYWORD " + k + "\n";
        text += k + " " + v + "\n";
    }
    text += "BEGIN_DATA_FORMAT\n";
    // The column order must stay that of the tables, since the loop below writes the channels by
    // index.
    text += rgb ? "SAMPLE_ID\tRGB_R\tRGB_G\tRGB_B\n" : "SAMPLE_ID\tCMYK_C\tCMYK_M\tCMYK_Y\tCMYK_K\n";
    text += "END_DATA_FORMAT\n";
    // Must equal the number of rows written below, so both use the same count.
    text += "NUMBER_OF_SETS " + std::to_string(sets) + "\n";
    text += "BEGIN_DATA\n";
    for (int i = 0; i < sets; ++i) {
        // Sample ids start at 1, the table index at 0: sample 46 is entry 45.
        text += std::to_string(i + 1) + "\t";
        if (rgb) {
            for (int channel = 0; channel < 3; ++channel)
                text += Field(kRgb[i][channel] * 2.55) + "\t";
        } else {
            for (int channel = 0; channel < 4; ++channel)
                text += Field(kCmyk[i][channel]) + "\t";
        }
        text += "\n";
    }
    text += "END_DATA\n\n";

    return brain_ReplaceFile(path.fn_str(), text.data(), text.size()) == 0;
}

CMeasurementFolders &CMeasurementFolders::Instance()
{
    // Built on the first call; the language makes this initialisation safe when several threads
    // arrive at once.
    static CMeasurementFolders folders;
    return folders;
}

wxString CMeasurementFolders::GetMeasurementsDir() const
{
    // Nothing is cached: each call asks for the folder again.
    return MakeJobDataFolder(wxT("Kelpin"), wxT("KLP Measurements"));
}

} // namespace kelpin
