// The measurement module: a simulated instrument that is calibrated on its
// white tile, then measures the printed page of the target's patches strip
// by strip (on Enter, or by itself in auto mode) and writes the measured
// file.
//
// Steps: the white calibration, then strips 0 .. n-1. A step waits until it
// is measured; Next is enabled only for a measured step. Events posted to
// the owner:
//   calibration waiting     enable navigation 0x100 (Cancel)
//   calibration measured    switch to frame (page 0, code 4: the measurement
//                           has started), enable navigation 0x101
//   strip waiting           enable navigation 0x110 (Back, Cancel)
//   strip measured          enable navigation 0x111
// A target that cannot be read, or whose page was never printed, leaves
// only Cancel enabled, and the pages say why.
//
// The page under the instrument: the sheet of the job that a print-server
// stand-in printed under the target's name without its extension
// (platform/Ambrel/ambrelsheet.h; the newest of any server under
// $HALVO_SIM_ROOT) when it has as many patches as the target. The
// verification program measures its printer colour-space page again under
// the names "<page>_Rotated_Remeasure" and "<page>_Rotated_Remeasure2"
// (copies of the page's reference file, nothing printed): such a target is
// measured from the sheet of "<page>".
//
// Measured values: every patch's reflectance spectrum (SPECTRAL_380 ..
// SPECTRAL_730, fractions) and X, Y, Z and L*, a*, b* integrated from it
// by the colour math (D50, 2 degrees). The spectrum is the printer's own
// when the sheet carries one, else a smooth one (the exponential of three
// weighted basis functions, never negative) that integrates to the sheet's
// colour. The measured file also carries the target's header keywords.
//
// Test controls (gaugerycontrol.h) measure targets that were never printed:
// from the CMYK reference profile (absolute colorimetric, Lab shifted by a
// small amount taken from the target's file name, the second and later
// occurrences of the same CMYK values moved by a small fixed noise), or
// from a simple ink model.

#include "platform/Gaugery/gaugery.h"
#include "platform/Gaugery/gaugerycontrol.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <wx/font.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/timer.h>
#include <wx/weakref.h>

#include "colour-math/colourmath.h"
#include "engine/api/cmm.h"
#include "engine/brain/nametable.h"
#include "engine/cgats/cgats.h"
#include "platform/Ambrel/ambrelsheet.h"
#include "platform/Ambrel/ambrelspectrum.h"

extern const unsigned char kGaugeryReferenceProfile[];
extern const std::size_t kGaugeryReferenceProfileSize;

const wxEventType wxEVENT_GAUGERY_ENABLE_NAVIGATION = wxNewEventType();
const wxEventType wxEVENT_GAUGERY_SWITCHTOFRAME = wxNewEventType();

namespace {

const char kLibrary[] = "Gaugery";
// Patches per strip when the target names neither NumberOfStrips nor
// LGOROWLENGTH.
const int kDefaultStripLength = 25;
// Delay of a measurement in auto mode.
const int kAutoDelayMs = 150;
// Status of a target whose page no print server printed.
const char kUnprinted[] =
    "No printed page of this chart is under the instrument: print the chart first.";

void Log(const std::string &line)
{
    simcontrol::Log(kLibrary, line);
}

// ---------------------------------------------------------------------------
// Target and values

struct Patch {
    std::string id;
    double cmyk[4] = {0, 0, 0, 0}; // percent; for an RGB patch its complement, K 0
    double rgb[3] = {0, 0, 0};     // 0-255, RGB targets only
};

struct Target {
    std::vector<Patch> patches;
    bool rgb = false; // the patches are RGB_R, RGB_G, RGB_B
    std::vector<std::string> headerLines; // keyword lines before the data format
    int stripLength = kDefaultStripLength;

    int StripCount() const
    {
        return patches.empty() ? 0
                               : static_cast<int>((patches.size() + stripLength - 1) / stripLength);
    }
};

std::string CellText(const CGATSCell &cell)
{
    char buffer[64];
    switch (cell.type) {
    case IT8_INTEGER:
        std::snprintf(buffer, sizeof buffer, "%d", cell.value.i);
        return buffer;
    case IT8_REAL: {
        auto result = std::to_chars(buffer, buffer + sizeof buffer, cell.value.f);
        return std::string(buffer, result.ptr);
    }
    case IT8_KEYWORD: {
        const char *text = nametable_getText(cell.value.name);
        return text ? text : "";
    }
    case IT8_STRING:
        return cell.value.text ? cell.value.text : "";
    default:
        return "";
    }
}

bool CellNumber(const CGATSCell &cell, double &value)
{
    if (cell.type == IT8_INTEGER) {
        value = cell.value.i;
        return true;
    }
    if (cell.type == IT8_REAL) {
        value = cell.value.f;
        return true;
    }
    return false;
}

int KeywordNumber(const CGATSFile *file, const char *keyword)
{
    const char *text = cgats_getKeywordValue(file, keyword);
    if (!text)
        return 0;
    int value = 0;
    const char *end = text + std::char_traits<char>::length(text);
    auto result = std::from_chars(text, end, value);
    return (result.ec == std::errc() && result.ptr == end) ? value : 0;
}

// Reads the target's patches: the first data set with SAMPLE_ID and the four
// CMYK columns, or else the three RGB columns (0-255; such a target is
// measured as its complement in CMYK where no printed sheet gives the
// colours). False when the file cannot be read or has no such patches.
// The program's patch targets name their sample column "ID", which the CGATS
// reader does not know: such a target is read with the column named
// "SAMPLE_ID".
CGATSFile *ReadTargetWithIdColumn(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t format = text.find("BEGIN_DATA_FORMAT");
    if (format == std::string::npos)
        return nullptr;
    std::size_t field = text.find_first_not_of(" \t\r\n", format + 17);
    if (field == std::string::npos || text.compare(field, 2, "ID") != 0 ||
        (field + 2 < text.size() && !std::isspace(static_cast<unsigned char>(text[field + 2]))))
        return nullptr;
    text.replace(field, 2, "SAMPLE_ID");
    FILE *stream = fmemopen(text.data(), text.size(), "rb");
    if (!stream)
        return nullptr;
    CGATSFile *file = cgats_readStream(stream);
    std::fclose(stream);
    return file;
}

bool ReadTarget(const std::string &path, Target &target)
{
    target = Target();
    CGATSFile *file = cgats_readFile(path.c_str(), 1);
    if (!file)
        file = ReadTargetWithIdColumn(path);
    if (!file)
        return false;
    bool found = false;
    for (const CGATSDataSet *set = file->dataSets; set && !found; set = set->next) {
        // CMYK columns, else RGB columns (a target of RGB patches).
        int columns[5] = {-1, -1, -1, -1, -1};
        int rgbColumns[3] = {-1, -1, -1};
        const char *names[5] = {"SAMPLE_ID", "CMYK_C", "CMYK_M", "CMYK_Y", "CMYK_K"};
        const char *rgbNames[3] = {"RGB_R", "RGB_G", "RGB_B"};
        for (int field = 0; field < set->fieldCount; ++field) {
            const char *name = nametable_getText(set->fields[field].value.name);
            for (int k = 0; k < 5 && name; ++k)
                if (std::string(name) == names[k])
                    columns[k] = field;
            for (int k = 0; k < 3 && name; ++k)
                if (std::string(name) == rgbNames[k])
                    rgbColumns[k] = field;
        }
        bool complete = columns[0] >= 0, rgbComplete = columns[0] >= 0;
        for (int k = 1; k < 5; ++k)
            complete = complete && columns[k] >= 0;
        for (int column : rgbColumns)
            rgbComplete = rgbComplete && column >= 0;
        if ((!complete && !rgbComplete) || set->filledRows <= 0)
            continue;
        target.rgb = !complete;
        for (int row = 0; row < set->filledRows; ++row) {
            const CGATSCell *cells = set->rows[row];
            if (!cells)
                break;
            Patch patch;
            patch.id = CellText(cells[columns[0]]);
            bool numbers = true;
            if (target.rgb) {
                for (int k = 0; k < 3; ++k)
                    numbers = numbers && CellNumber(cells[rgbColumns[k]], patch.rgb[k]);
                for (int k = 0; k < 3; ++k)
                    patch.cmyk[k] = 100.0 - std::min(255.0, std::max(0.0, patch.rgb[k])) * 100.0 / 255.0;
            } else {
                for (int k = 0; k < 4; ++k)
                    numbers = numbers && CellNumber(cells[columns[k + 1]], patch.cmyk[k]);
            }
            if (!numbers) {
                target.patches.clear();
                break;
            }
            target.patches.push_back(patch);
        }
        found = !target.patches.empty();
    }
    if (found) {
        const int strips = KeywordNumber(file, "NumberOfStrips");
        const int rowLength = KeywordNumber(file, "LGOROWLENGTH");
        const int count = static_cast<int>(target.patches.size());
        if (strips > 0)
            target.stripLength = (count + strips - 1) / strips;
        else if (rowLength > 0)
            target.stripLength = rowLength;
    }
    cgats_freeFile(&file);
    if (found) {
        // The header's lines as the file has them, up to the data format.
        std::ifstream in(path, std::ios::binary);
        std::string line;
        bool first = true;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (first) {
                first = false;
                continue;
            }
            const std::string word = line.substr(0, line.find_first_of(" \t"));
            if (word == "NUMBER_OF_FIELDS" || word == "BEGIN_DATA_FORMAT" || word == "BEGIN_DATA")
                break;
            target.headerLines.push_back(line);
        }
    }
    return found;
}

// The target's header lines to copy: without the keywords the module
// writes itself; `defined` receives the keywords the target gives values.
std::vector<std::string> CopiedHeader(const Target &target, std::vector<std::string> &defined)
{
    static const char *const kOwn[] = {"ORIGINATOR", "DESCRIPTOR", "CREATED", "INSTRUMENTATION",
                                       "MEASUREMENT_SOURCE", "NUMBER_OF_SETS"};
    std::vector<std::string> lines;
    for (const std::string &line : target.headerLines) {
        const std::string word = line.substr(0, line.find_first_of(" \t"));
        if (word.empty() || std::find(std::begin(kOwn), std::end(kOwn), word) != std::end(kOwn))
            continue;
        if (word != "KEYWORD")
            defined.push_back(word);
        lines.push_back(line);
    }
    return lines;
}

std::string LeafName(const std::string &path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "<path without extension>_WithXYZData.it8".
std::string MeasuredFilePath(const std::string &path)
{
    const auto slash = path.find_last_of('/');
    const auto dot = path.find_last_of('.');
    std::string base = path;
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1))
        base = path.substr(0, dot);
    return base + "_WithXYZData.it8";
}

std::uint32_t Fnv1a(const std::string &text)
{
    std::uint32_t hash = 2166136261u;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 16777619u;
    }
    return hash;
}

// X, Y, Z (Y = 100 for the perfect white), L*, a*, b* per patch; false when
// the reference profile does not convert.
bool MeasuredValues(const Target &target, const std::string &targetPath,
                    std::vector<double> &values)
{
    ICCProfile *profile = CMM_OpenProfileFromMemorySized(
        kGaugeryReferenceProfile, static_cast<std::uint32_t>(kGaugeryReferenceProfileSize));
    if (!profile)
        return false;
    // Per-target shift of up to +-0.4 in L*, a* and b*.
    const std::uint32_t hash = Fnv1a(LeafName(targetPath));
    const double shift[3] = {((hash & 0xFF) / 255.0 - 0.5) * 0.8,
                             (((hash >> 8) & 0xFF) / 255.0 - 0.5) * 0.8,
                             (((hash >> 16) & 0xFF) / 255.0 - 0.5) * 0.8};
    std::map<std::tuple<long, long, long, long>, int> seen;
    values.clear();
    bool ok = true;
    for (const Patch &patch : target.patches) {
        float device[4];
        for (int k = 0; k < 4; ++k)
            device[k] = static_cast<float>(patch.cmyk[k] / 100.0);
        float xyz[3];
        if (CMM_DeviceToXYZ(profile, 3, device, xyz) != 0) {
            ok = false;
            break;
        }
        float lab[3];
        CMM_XYZToLab(xyz, lab);
        double l = lab[0] + shift[0], a = lab[1] + shift[1], b = lab[2] + shift[2];
        const auto key = std::make_tuple(std::lround(patch.cmyk[0] * 100), std::lround(patch.cmyk[1] * 100),
                                         std::lround(patch.cmyk[2] * 100), std::lround(patch.cmyk[3] * 100));
        const int repeat = seen[key]++;
        if (repeat > 0) {
            l += 0.12 * std::sin(1.3 * repeat);
            a += 0.08 * std::cos(2.1 * repeat);
            b += 0.08 * std::sin(0.7 * repeat + 1.0);
        }
        l = std::min(100.0, std::max(0.0, l));
        const float shifted[3] = {static_cast<float>(l), static_cast<float>(a), static_cast<float>(b)};
        float out[3];
        CMM_LabToXYZ(shifted, out);
        values.insert(values.end(), {out[0] * 100.0, out[1] * 100.0, out[2] * 100.0, l, a, b});
    }
    CMM_CloseProfile(&profile);
    return ok;
}

// --- measuring ----------------------------------------------------------

// XYZ (white Y = 100) of a spectrum through the colour math (D50, 2 degree
// observer: tables 5 and 3).
bool Integrate(const ambrel::Spectrum &reflectance, double xyz[3])
{
    SpectRecord spectrum{};
    spectrum.firstWavelength = ambrel::kFirstWavelength;
    spectrum.step = ambrel::kWavelengthStep;
    spectrum.count = ambrel::kSpectrumBands;
    for (int band = 0; band < ambrel::kSpectrumBands; ++band)
        spectrum.samples[band] = reflectance[band];
    ColorTriplex out{};
    if (GetXYZfromSPECTRAL_Ex(spectrum, &out, 5, 3) != 0)
        return false;
    for (int c = 0; c < 3; ++c)
        xyz[c] = out.v[c];
    return true;
}

// The D50 white of Lab (as the engine and the profiles have it).
const double kWhite[3] = {96.42, 100.0, 82.49};

// The darkest reflectance the instrument resolves, as a fraction of the
// white's X, Y and Z (0.05 %: L* 0.45).
constexpr double kDarkest = 5e-4;

// A smooth reflectance whose colour is `xyz`. A colour darker than any
// sheet can be (a profile's black extrapolated to or below zero) is read
// as the darkest reflectance the instrument resolves: no reflectance
// integrates to a negative or zero XYZ.
bool SpectrumForXyz(const double xyz[3], ambrel::Spectrum &reflectance)
{
    double readable[3];
    for (int c = 0; c < 3; ++c)
        readable[c] = std::max(xyz[c], kWhite[c] * kDarkest);
    ambrel::Spectrum flat;
    flat.fill(1.0);
    return ambrel::FitSpectrum(flat, readable, Integrate, reflectance);
}

// The sheet the print-server stand-in printed for this target (the job name
// is the target file's name without its extension), when it has as many
// patches as the target.
std::optional<ambrel::Sheet> PrintedSheet(const Target &target, const std::string &targetPath)
{
    const char *root = std::getenv("HALVO_SIM_ROOT");
    if (!root || !*root)
        return std::nullopt;
    const std::string leaf = LeafName(targetPath);
    const std::string base = leaf.substr(0, leaf.find_last_of('.'));
    auto sheet = ambrel::FindSheet(root, base);
    // A re-measurement of a printed page: the page's own sheet.
    for (const std::string suffix : {"_Rotated_Remeasure", "_Rotated_Remeasure2"})
        if (!sheet && base.size() > suffix.size() &&
            base.compare(base.size() - suffix.size(), suffix.size(), suffix) == 0)
            sheet = ambrel::FindSheet(root, base.substr(0, base.size() - suffix.size()));
    if (!sheet || sheet->patches.size() != target.patches.size())
        return std::nullopt;
    return sheet;
}

// What the instrument reads: per patch its reflectance spectrum and X, Y,
// Z (white Y = 100), L*, a*, b* computed from it.
struct Measurement {
    std::vector<ambrel::Spectrum> spectra;
    std::vector<double> values; // six per patch
    bool fromSheet = false;     // measured from a printed sheet
};

enum class MeasureResult { Measured, NotPrinted, Failed };

// The spectra of a printed sheet: the printer's own, or smooth ones that
// integrate to the sheet's colours.
bool SheetSpectra(const ambrel::Sheet &sheet, std::vector<ambrel::Spectrum> &spectra)
{
    for (const auto &patch : sheet.patches) {
        ambrel::Spectrum spectrum{};
        if (patch.spectrum.size() == static_cast<size_t>(ambrel::kSpectrumBands)) {
            std::copy(patch.spectrum.begin(), patch.spectrum.end(), spectrum.begin());
        } else {
            const double lab[3] = {patch.lab[0], patch.lab[1], patch.lab[2]};
            double xyz[3];
            ambrel::XyzFromLab(lab, kWhite, xyz);
            if (!SpectrumForXyz(xyz, spectrum))
                return false;
        }
        spectra.push_back(spectrum);
    }
    return true;
}

// The spectra of an unprinted target, measured as the test control asks:
// the ink model's reflectances, or smooth ones that integrate to the
// reference profile's colours.
bool UnprintedSpectra(const Target &target, const std::string &targetPath,
                      const gaugery::Faults &faults, std::vector<ambrel::Spectrum> &spectra)
{
    if (faults.inkModel) {
        std::array<double, 4> strength = {1.0, 1.0, 1.0, 1.0};
        const auto it = faults.inkStrength.find(LeafName(targetPath));
        if (it != faults.inkStrength.end())
            strength = it->second;
        for (const Patch &patch : target.patches) {
            double coverage[4];
            for (int k = 0; k < 4; ++k)
                coverage[k] = std::min(1.0, std::max(0.0, patch.cmyk[k] / 100.0));
            ambrel::Spectrum spectrum{};
            for (int band = 0; band < ambrel::kSpectrumBands; ++band)
                spectrum[band] = gaugery::InkModelReflectance(coverage, strength.data(), band);
            spectra.push_back(spectrum);
        }
        return true;
    }
    std::vector<double> values;
    if (!MeasuredValues(target, targetPath, values))
        return false;
    for (size_t i = 0; i < target.patches.size(); ++i) {
        ambrel::Spectrum spectrum{};
        if (!SpectrumForXyz(&values[i * 6], spectrum))
            return false;
        spectra.push_back(spectrum);
    }
    return true;
}

MeasureResult Measure(const Target &target, const std::string &targetPath, Measurement &m)
{
    m = Measurement();
    if (const auto sheet = PrintedSheet(target, targetPath)) {
        m.fromSheet = true;
        if (!SheetSpectra(*sheet, m.spectra))
            return MeasureResult::Failed;
    } else {
        const gaugery::Faults faults = gaugery::GetFaults();
        if (!faults.measureUnprinted)
            return MeasureResult::NotPrinted;
        if (!UnprintedSpectra(target, targetPath, faults, m.spectra))
            return MeasureResult::Failed;
    }
    for (const ambrel::Spectrum &spectrum : m.spectra) {
        double xyz[3], lab[3];
        if (!Integrate(spectrum, xyz))
            return MeasureResult::Failed;
        ambrel::LabFromXyz(xyz, kWhite, lab);
        m.values.insert(m.values.end(), {xyz[0], xyz[1], xyz[2], lab[0], lab[1], lab[2]});
    }
    return MeasureResult::Measured;
}

// Whether the target's page was printed (or the test control measures
// unprinted targets).
bool CanMeasure(const Target &target, const std::string &targetPath)
{
    return PrintedSheet(target, targetPath) || gaugery::GetFaults().measureUnprinted;
}

std::string Fixed(double value)
{
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 4);
    std::string text(buffer, result.ptr);
    return text == "-0.0000" ? "0.0000" : text;
}

// A value with enough digits that the spectra integrate back exactly.
std::string Number(double value)
{
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 8);
    return std::string(buffer, result.ptr);
}

std::string Quoted(std::string text)
{
    for (char &c : text)
        if (c == '"' || c == '\n' || c == '\r')
            c = '\'';
    return "\"" + text + "\"";
}

// Writes the measured file through a temporary file in the same folder, so
// that a failed write leaves no partial file under the final name.
bool WriteMeasuredFile(const std::string &targetPath, const Target &target)
{
    Measurement measurement;
    if (Measure(target, targetPath, measurement) != MeasureResult::Measured)
        return false;
    const std::vector<double> &values = measurement.values;
    const std::string path = MeasuredFilePath(targetPath);
    const std::string temporary = path + ".part";
    {
        std::ofstream out(temporary, std::ios::trunc | std::ios::binary);
        if (!out)
            return false;
        char created[32] = "";
        const std::time_t now = std::time(nullptr);
        std::tm utc{};
        if (gmtime_r(&now, &utc))
            std::strftime(created, sizeof created, "%Y-%m-%dT%H:%M:%SZ", &utc);
        // A printed sheet, and the ink model of the test control, carry the
        // target's header keywords into the measured file.
        const gaugery::Faults faults = gaugery::GetFaults();
        const bool inkModel = !measurement.fromSheet && faults.inkModel;
        // Patches the test control leaves unread at the end of the chart.
        std::size_t count = target.patches.size();
        if (const auto missing = faults.missingPatches.find(LeafName(targetPath));
            missing != faults.missingPatches.end() && missing->second > 0)
            count -= std::min(count, static_cast<std::size_t>(missing->second));
        std::vector<std::string> defined;
        const std::vector<std::string> copied = measurement.fromSheet || inkModel
                                                    ? CopiedHeader(target, defined)
                                                    : std::vector<std::string>();
        out << "CGATS.17\n"
            << "ORIGINATOR \"Gaugery\"\n"
            << "DESCRIPTOR " << Quoted(LeafName(targetPath)) << "\n"
            << "CREATED \"" << created << "\"\n"
            << "INSTRUMENTATION \"Gaugery simulated instrument\"\n"
            << "MEASUREMENT_SOURCE \"Illumination=D50 ObserverAngle=2\"\n";
        for (const std::string &line : copied)
            out << line << "\n";
        for (const char *keyword : {"MEDIA_TYPE", "OUTPUT_PROFILE_ID", "MEAS_GOAL_DESC"})
            if (std::find(defined.begin(), defined.end(), keyword) == defined.end())
                out << "KEYWORD \"" << keyword << "\"\n" << keyword << " \"\"\n";
        const int deviceFields = target.rgb ? 3 : 4;
        out << "NUMBER_OF_FIELDS " << 7 + ambrel::kSpectrumBands + deviceFields << "\n"
            << "BEGIN_DATA_FORMAT\n"
            << (target.rgb ? "SAMPLE_ID RGB_R RGB_G RGB_B" : "SAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K")
            << " XYZ_X XYZ_Y XYZ_Z LAB_L LAB_A LAB_B";
        for (int band = 0; band < ambrel::kSpectrumBands; ++band)
            out << " SPECTRAL_" << ambrel::BandWavelength(band);
        out << "\nEND_DATA_FORMAT\n"
            << "NUMBER_OF_SETS " << count << "\n"
            << "BEGIN_DATA\n";
        for (std::size_t i = 0; i < count; ++i) {
            const Patch &patch = target.patches[i];
            out << Quoted(patch.id);
            if (target.rgb)
                for (double c : patch.rgb)
                    out << ' ' << Fixed(c);
            else
                for (double c : patch.cmyk)
                    out << ' ' << Fixed(c);
            for (int k = 0; k < 6; ++k)
                out << ' ' << Fixed(values[i * 6 + k]);
            // The ink model's reflectances keep four decimals, the others
            // enough digits to integrate back to the colours exactly.
            for (double r : measurement.spectra[i])
                out << ' ' << (inkModel ? Fixed(r) : Number(r));
            out << '\n';
        }
        out << "END_DATA\n";
        out.flush();
        if (!out)
            return false;
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Pages

// A page that never takes the focus, so that the dialog keeps its keys.
class GaugeryPage : public wxPanel
{
public:
    GaugeryPage(wxWindow *parent, const wxString &title)
        : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE)
    {
        SetBackgroundColour(*wxWHITE);
        auto *sizer = new wxBoxSizer(wxVERTICAL);
        m_header = new wxStaticText(this, wxID_ANY, wxString());
        m_title = new wxStaticText(this, wxID_ANY, wxString());
        wxFont font = m_title->GetFont();
        font.MakeBold().MakeLarger();
        m_title->SetFont(font);
        m_title->SetLabel(title);
        m_instruction = new wxStaticText(this, wxID_ANY, wxString());
        m_status = new wxStaticText(this, wxID_ANY, wxString());
        // The texts take the page's width, whatever their labels.
        sizer->Add(m_header, 0, wxALL | wxEXPAND, 10);
        sizer->Add(m_title, 0, wxLEFT | wxRIGHT | wxTOP | wxEXPAND, 20);
        sizer->Add(m_instruction, 0, wxALL | wxEXPAND, 20);
        sizer->Add(m_status, 0, wxLEFT | wxRIGHT | wxEXPAND, 20);
        SetSizer(sizer);
    }

    bool AcceptsFocus() const override { return false; }
    bool AcceptsFocusFromKeyboard() const override { return false; }

    void SetTexts(const wxString &header, const wxString &title, const wxString &instruction,
                  const wxString &status)
    {
        m_header->SetLabel(header);
        m_title->SetLabel(title);
        m_instruction->SetLabel(instruction);
        m_status->SetLabel(status);
        Layout();
    }

private:
    wxStaticText *m_header;
    wxStaticText *m_title;
    wxStaticText *m_instruction;
    wxStaticText *m_status;
};

// ---------------------------------------------------------------------------
// The module

class GaugeryModule;

// Released modules stay allocated (and answer nothing) until the library is
// unloaded, so that a late call of a host cannot reach freed memory.
std::mutex g_releasedMutex;
std::vector<std::unique_ptr<GaugeryModule>> g_released;

class GaugeryModule final : public IGaugeryModule, public wxEvtHandler
{
public:
    GaugeryModule() : m_timer(std::make_unique<wxTimer>(this))
    {
        Bind(wxEVT_TIMER, &GaugeryModule::OnTimer, this);
    }

    bool Initialise(wxWindow *owner, const wxString &dictionaryFolder, int language) override
    {
        (void)dictionaryFolder;
        if (m_released)
            return false;
        Log("Initialise " + std::to_string(language));
        m_owner = owner;
        m_language = language;
        return true;
    }

    void Release() override
    {
        if (m_released)
            return;
        Log("Release");
        m_released = true;
        m_timer.reset();
        m_owner = nullptr;
        m_calibrationPage = nullptr;
        m_measuringPage = nullptr;
        m_target = Target();
        std::lock_guard<std::mutex> lock(g_releasedMutex);
        g_released.emplace_back(this);
    }

    void ForwardKeyEvent(const wxKeyEvent &event) override
    {
        if (m_released)
            return;
        const bool up = event.GetEventType() == wxEVT_KEY_UP;
        const int code = event.GetKeyCode();
        Log(std::string("ForwardKeyEvent ") + (up ? "up" : "down") + " " + std::to_string(code));
        if (up && (code == WXK_RETURN || code == WXK_NUMPAD_ENTER))
            MeasureCurrentStep();
    }

    void SetMeasurementFile(const wxString &path, bool flag1, bool flag2) override
    {
        if (m_released)
            return;
        const std::string utf8 = path.utf8_string();
        Log("SetMeasurementFile " + utf8 + " " + (flag1 ? "1" : "0") + " " + (flag2 ? "1" : "0"));
        m_path = utf8;
        m_readable = ReadTarget(utf8, m_target);
        // A page that was never printed cannot be measured.
        m_unprinted = m_readable && !CanMeasure(m_target, utf8);
        if (m_unprinted)
            m_readable = false;
        m_step = kCalibration;
        m_calibrated = false;
        m_measured.assign(m_target.StripCount(), false);
        m_message.clear();
        EnterStep();
    }

    wxWindow *CreatePage(int index, wxWindow *parent) override
    {
        if (m_released)
            return nullptr;
        Log("CreatePage " + std::to_string(index));
        const gaugery::Faults faults = gaugery::GetFaults();
        if (!parent || (index != 0 && index != 1) || (index == 0 && faults.nullPage0) ||
            (index == 1 && faults.nullPage1))
            return nullptr;
        auto *page = new GaugeryPage(parent, index == 0 ? "Instrument calibration" : "Measuring");
        (index == 0 ? m_calibrationPage : m_measuringPage) = page;
        UpdatePages();
        return page;
    }

    int Navigate(int direction) override
    {
        if (m_released)
            return 2;
        const int result = direction == 1 ? Forward() : direction == 0 ? Backward() : 2;
        Log("Navigate " + std::to_string(direction) + " " + std::to_string(result));
        return result;
    }

    void SetHeaderText(const wxString &text) override
    {
        if (m_released)
            return;
        Log("SetHeaderText " + text.utf8_string());
        m_header = text;
        UpdatePages();
    }

    void NotifyNavigation(int code) override
    {
        if (m_released)
            return;
        Log("NotifyNavigation " + std::to_string(code));
        UpdatePages();
    }

private:
    static constexpr int kCalibration = -1;

    bool StepMeasured() const
    {
        return m_step == kCalibration ? m_calibrated
                                      : (m_step >= 0 && m_step < static_cast<int>(m_measured.size()) &&
                                         m_measured[m_step]);
    }

    int Forward()
    {
        if (!m_readable || !StepMeasured())
            return 2;
        if (m_step + 1 < m_target.StripCount()) {
            ++m_step;
            m_message.clear();
            EnterStep();
            return 1;
        }
        if (!WriteMeasuredFile(m_path, m_target)) {
            m_message = "The measured file cannot be written.";
            UpdatePages();
            return 2;
        }
        m_finished = true;
        m_timer->Stop();
        return -1;
    }

    int Backward()
    {
        if (!m_readable || m_finished || m_step == kCalibration)
            return 2;
        --m_step;
        m_message.clear();
        EnterStep();
        return m_step == kCalibration ? 0 : 1;
    }

    // Tells the owner what the current step allows and, in auto mode,
    // measures a waiting step shortly after.
    void EnterStep()
    {
        UpdatePages();
        if (!m_readable) {
            PostEnable(0x100);
            return;
        }
        const bool measured = StepMeasured();
        const int back = m_step == kCalibration ? 0 : 0x10;
        PostEnable(0x100 | back | (measured ? 0x1 : 0));
        if (!measured && gaugery::GetFaults().autoMode)
            m_timer->StartOnce(kAutoDelayMs);
    }

    void OnTimer(wxTimerEvent &)
    {
        if (!m_released)
            MeasureCurrentStep();
    }

    void MeasureCurrentStep()
    {
        if (!m_readable || m_finished || StepMeasured())
            return;
        if (m_step == kCalibration) {
            m_calibrated = true;
            UpdatePages();
            PostSwitch(0, 4);
            PostEnable(0x101);
        } else {
            m_measured[m_step] = true;
            UpdatePages();
            PostEnable(0x111);
        }
    }

    void PostEnable(int flags)
    {
        if (!m_owner)
            return;
        wxCommandEvent event(wxEVENT_GAUGERY_ENABLE_NAVIGATION, wxID_ANY);
        event.SetInt(flags);
        wxPostEvent(m_owner->GetEventHandler(), event);
    }

    void PostSwitch(long page, int code)
    {
        if (!m_owner)
            return;
        wxCommandEvent event(wxEVENT_GAUGERY_SWITCHTOFRAME, wxID_ANY);
        event.SetExtraLong(page);
        event.SetInt(code);
        wxPostEvent(m_owner->GetEventHandler(), event);
    }

    void UpdatePages()
    {
        if (m_calibrationPage) {
            wxString status;
            if (m_unprinted)
                status = kUnprinted;
            else if (!m_readable)
                status = "The target file cannot be read.";
            else
                status = m_calibrated ? "Calibrated. Click Next to measure the strips."
                                      : "Waiting for calibration.";
            m_calibrationPage->SetTexts(
                m_header, "Instrument calibration",
                "Place the instrument on its white calibration tile and press Enter.", status);
        }
        if (m_measuringPage) {
            const int strips = m_target.StripCount();
            const int strip = m_step == kCalibration ? 0 : m_step;
            wxString title = "Measuring";
            wxString instruction;
            wxString status = wxString::FromUTF8(m_message);
            if (m_unprinted && status.empty())
                status = kUnprinted;
            if (m_readable && strips > 0) {
                const int first = strip * m_target.stripLength;
                const int last = std::min<int>(first + m_target.stripLength,
                                               static_cast<int>(m_target.patches.size())) - 1;
                title = wxString::Format("Strip %d of %d", strip + 1, strips);
                instruction = wxString::Format(
                    "Place the instrument on strip %d (patches %s to %s) and press Enter.", strip + 1,
                    wxString::FromUTF8(m_target.patches[first].id),
                    wxString::FromUTF8(m_target.patches[last].id));
                if (status.empty())
                    status = (m_step >= 0 && m_measured[strip]) ? "Strip measured." : "Waiting for the strip.";
            }
            m_measuringPage->SetTexts(m_header, title, instruction, status);
        }
    }

    bool m_released = false;
    wxWeakRef<wxWindow> m_owner;
    int m_language = 0;
    wxString m_header;
    std::string m_path;
    Target m_target;
    bool m_readable = false;  // the target was read and its page can be measured
    bool m_unprinted = false; // the target's page was never printed
    int m_step = kCalibration;
    bool m_calibrated = false;
    bool m_finished = false;
    std::vector<bool> m_measured;
    std::string m_message;
    wxWeakRef<GaugeryPage> m_calibrationPage;
    wxWeakRef<GaugeryPage> m_measuringPage;
    std::unique_ptr<wxTimer> m_timer;
};

} // namespace

extern "C" GAUGERY_API IGaugeryModule *GetGaugeryInterface()
{
    Log("GetGaugeryInterface");
    if (gaugery::GetFaults().nullInterface)
        return nullptr;
    return new GaugeryModule();
}

extern "C" GAUGERY_API int GaugeryExpectedValues(const char *targetPath, double *values, int capacity)
{
    if (!targetPath)
        return -1;
    Target target;
    if (!ReadTarget(targetPath, target))
        return -1;
    Measurement measurement;
    if (Measure(target, targetPath, measurement) != MeasureResult::Measured)
        return -1;
    const std::vector<double> &measured = measurement.values;
    const int count = static_cast<int>(target.patches.size());
    if (values)
        for (int i = 0; i < std::min(count, capacity) * 6; ++i)
            values[i] = measured[i];
    return count;
}
