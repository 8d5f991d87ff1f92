/*
 * Lays the colour patches of a CGATS target out on pages and writes the chart as a PDF, a
 * measuring target and, on request, JPEG previews. The setters of the single Chart object log
 * their calls, and those that affect the result store values in g_settings, which last until
 * Release or ResetAll. Nothing is checked until Generate or GeneratePage enters Run, so the target
 * and output file must be set by then. Run parses the target, derives one Layout and hands both to
 * the writers, so PDF, previews and measuring target agree on patch order. The functions in
 * namespace tilwerk steer Run and GetTilwerkInterface through further globals.
 */
#include "platform/Tilwerk/tilwerk.h"
#include "platform/Tilwerk/tilwerkcontrol.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <utility>
#include <vector>

#include <wx/filename.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/xml/xml.h>

#include "engine/pdf/pdf.h"
#include "engine/pdf/pdffont.h"

namespace {

// A parsed target. Cells stay as the text that was read, so WriteMeasuringTarget can write them
// back without any number formatting; Values converts them when a patch is painted.
struct Target
{
    std::vector<std::string> header;      // lines before the data format, verbatim
    std::vector<std::string> fields;      // the data format
    // Positions in `fields`, and equally in each row, because ReadTarget accepts only rows as wide
    // as the format.
    std::vector<int> channelFields;       // indices of the colour fields
    std::vector<std::vector<std::string>> rows;
};

// What the setters have collected, with lengths in points. Assigning a fresh Settings restores the
// defaults, which is how Release and ResetAll work.
struct Settings
{
    wxString output;
    wxString target;
    wxString label;
    int deviceCode = -1;
    std::string colorSpace = "CMYK";
    int pageWidth = 612;
    int pageHeight = 792;
    bool printerPage = true;
    int variant = 0;
    bool preview = false;
    int aperture = 0;
    int lowResolution = 0;
    int xlFormat = 0;
    bool header = true;
};

// Guards g_log only. The settings and the forcing values are accessed without it, so they rely on
// calls not overlapping.
std::mutex g_mutex;
std::vector<std::string> g_log;
Settings g_settings;
int g_forcedResult = 0;
// Counts down once per Run; the call that brings it to 0 gets g_forcedResult. With 2, the next
// call lowers it to 1 and works normally, and the one after is forced.
int g_forcedCountdown = 0; // 0: nothing forced
bool g_missing = false;
bool g_writeFiles = true;

void Log(const std::string &line)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_log.push_back(line);
}

std::string Utf8(const wxString &text)
{
    const wxScopedCharBuffer buffer = text.utf8_str();
    return std::string(buffer.data(), buffer.length());
}

// The PDF writer takes UTF-8 text with a byte-order mark.
std::string PdfText(const std::string &utf8)
{
    return "\xEF\xBB\xBF" + utf8;
}

// Splits at any run of blanks or tabs and knows no quoting: a quoted name containing a blank gives
// two tokens, which makes its row too wide for ReadTarget.
std::vector<std::string> Tokens(const std::string &line)
{
    std::vector<std::string> out;
    std::istringstream in(line);
    std::string token;
    while (in >> token)
        out.push_back(token);
    return out;
}

// A tolerant CGATS reader: any header, a data format with an optional
// "ID"/"SAMPLE_ID"/"SAMPLE_NAME" column and colour columns, rows of the
// format's width. False for anything else.
bool ReadTarget(const wxString &path, Target &target)
{
    std::ifstream in(Utf8(path), std::ios::binary);
    if (!in)
        return false;
    enum { Header, Format, Between, Data, Done } state = Header;
    std::string line;
    while (std::getline(in, line)) {
        // Files with CRLF line ends leave a '\r' after getline; without this, header lines would
        // carry it into the measuring target.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::vector<std::string> tokens = Tokens(line);
        const std::string first = tokens.empty() ? std::string() : tokens[0];
        // The states only advance, from Header to Done. A section keyword counts when it is the
        // first token of its line, so indentation does not matter.
        switch (state) {
        case Header:
            if (first == "BEGIN_DATA_FORMAT")
                state = Format;
            else
                target.header.push_back(line);
            break;
        case Format:
            // Field names accumulate, so the data format may be spread over several lines.
            if (first == "END_DATA_FORMAT")
                state = Between;
            else
                target.fields.insert(target.fields.end(), tokens.begin(), tokens.end());
            break;
        // Lines between the two sections, such as the set count, are dropped; WriteMeasuringTarget
        // writes its own count from the rows.
        case Between:
            if (first == "BEGIN_DATA")
                state = Data;
            break;
        case Data:
            if (first == "END_DATA") {
                state = Done;
                break;
            }
            if (tokens.empty())
                break;
            if (tokens.size() != target.fields.size())
                return false;
            target.rows.push_back(tokens);
            break;
        // Whatever follows the first END_DATA is ignored, including a second table.
        case Done:
            break;
        }
    }
    // Requiring Done rejects a file cut off before END_DATA, even if complete rows were read.
    if (state != Done || target.fields.empty() || target.rows.empty())
        return false;
    // Any column that is not one of the three identifier names is taken as a colour channel, so an
    // additional text column fails the number check below.
    for (std::size_t i = 0; i < target.fields.size(); ++i) {
        const std::string &f = target.fields[i];
        if (f != "ID" && f != "SAMPLE_ID" && f != "SAMPLE_NAME")
            target.channelFields.push_back(static_cast<int>(i));
    }
    if (target.channelFields.empty())
        return false;
    // Each colour cell must be a number from its first to its last character: "12.5" passes, "12x"
    // does not. Values and Percent depend on this and convert without checking again.
    for (const auto &row : target.rows)
        for (int index : target.channelFields) {
            char *end = nullptr;
            std::strtod(row[index].c_str(), &end);
            if (end == row[index].c_str() || *end != '\0')
                return false;
        }
    return true;
}

// Returns the label's key and value pairs in file order. A missing or unparsable file gives an
// empty list rather than an error, so the chart is still written without label lines.
std::vector<std::pair<std::string, std::string>> ReadLabel(const wxString &path)
{
    std::vector<std::pair<std::string, std::string>> entries;
    if (path.empty() || !wxFileName::FileExists(path))
        return entries;
    // Silences wxWidgets' own error messages while a damaged file is being loaded.
    wxLogNull quiet;
    wxXmlDocument document;
    if (!document.Load(path) || !document.GetRoot())
        return entries;
    for (wxXmlNode *entry = document.GetRoot()->GetChildren(); entry; entry = entry->GetNext()) {
        if (entry->GetName() != "entry")
            continue;
        // Declared inside the loop so that an entry lacking a key or a value gets an empty text,
        // not the one from the entry before.
        wxString key, value;
        for (wxXmlNode *part = entry->GetChildren(); part; part = part->GetNext()) {
            if (part->GetName() == "key")
                key = part->GetNodeContent();
            else if (part->GetName() == "value")
                value = part->GetNodeContent();
        }
        entries.emplace_back(Utf8(key), Utf8(value));
    }
    return entries;
}

// The grid shared by the PDF and the previews, in points. The writers take remainders and
// quotients by `columns`, and Run divides by perPage(), so a layout with no columns or rows must
// not get past Run.
struct Layout
{
    float side = 0;
    float margin = 0;
    float labelBand = 0;
    int columns = 0;
    int rows = 0;
    int perPage() const { return columns * rows; }
};

// Patch side by instrument: strip-reading hand-helds need larger patches,
// the sheet-fed tables smaller ones.
float PatchSide(const Settings &s)
{
    float side = 20.0f;
    switch (s.deviceCode) {
    case 15: case 11: case 21: case 22: side = s.lowResolution ? 34.0f : 28.0f; break;
    case 26: side = 17.0f; break;
    case 28: case 31: case 34: side = 23.0f; break;
    default: break;
    }
    // These rules can only enlarge the patch. Device code 26 with aperture 6 goes from 17 to 28,
    // while code 15 at low resolution keeps its 34.
    if (s.aperture == 6)
        side = std::max(side, 28.0f);
    if (s.aperture == 8)
        side = std::max(side, 34.0f);
    if (s.variant == 4)
        side = std::max(side, 34.0f);
    return side;
}

// Fits whole patches between the margins, below the label band. A 612 x 792 page with margins of
// 36 and a side of 20 gives 540 / 20 = 27 columns and 720 / 20 = 36 rows; a label band leaves 648
// points, hence 32 rows.
Layout MakeLayout(const Settings &s, bool hasLabel)
{
    Layout layout;
    layout.side = PatchSide(s);
    layout.margin = s.variant == 2 ? 54.0f : 36.0f;
    layout.labelBand = hasLabel ? 72.0f : 0.0f;
    const float width = s.pageWidth - 2 * layout.margin;
    const float height = s.pageHeight - 2 * layout.margin - layout.labelBand;
    // Margins and band can use up a small page: 144 points high with variant 2 and a label leaves
    // 144 - 108 - 72 = -36. The count is then 0, which Run turns into a page size error.
    layout.columns = width > 0 ? static_cast<int>(width / layout.side) : 0;
    layout.rows = height > 0 ? static_cast<int>(height / layout.side) : 0;
    return layout;
}

// Maps a percentage to 0..1 and limits it: "55" gives 0.55, "120" gives 1.
double Percent(const std::string &text)
{
    const double value = std::strtod(text.c_str(), nullptr) / 100.0;
    return std::clamp(value, 0.0, 1.0);
}

// Approximate screen colour of a patch for the preview.
void PreviewColour(const Settings &s, const std::vector<double> &v, unsigned char rgb[3])
{
    double r = 1, g = 1, b = 1;
    // RGB values are light and are used as they are; the branches below treat values as ink, where
    // 0 leaves the paper white.
    if (s.colorSpace == "RGB" && v.size() >= 3) {
        r = v[0];
        g = v[1];
        b = v[2];
    } else if (v.size() >= 4) {
        // Black scales down what the other three inks let through: cyan 0.5 with black 0.2 gives
        // red 0.5 * 0.8 = 0.4, stored as 102.
        const double k = 1 - v[3];
        r = (1 - v[0]) * k;
        g = (1 - v[1]) * k;
        b = (1 - v[2]) * k;
        for (std::size_t extra = 4; extra < v.size(); ++extra) { // O, G, V, B, R: darken the opposite
            const double t = v[extra];
            // The letter at the same index in the colour space name identifies the ink: in
            // "CMYKOG" channel 4 is 'O' and channel 5 is 'G'. A channel beyond the end of the name
            // becomes 'X', matches nothing and leaves the colour alone.
            const char ink = s.colorSpace.size() > extra ? s.colorSpace[extra] : 'X';
            if (ink == 'O') { g *= 1 - 0.4 * t; b *= 1 - t; }
            else if (ink == 'G') { r *= 1 - t; b *= 1 - 0.6 * t; }
            else if (ink == 'V') { g *= 1 - t; r *= 1 - 0.4 * t; }
            else if (ink == 'B') { r *= 1 - t; g *= 1 - 0.6 * t; }
            else if (ink == 'R') { g *= 1 - t; b *= 1 - t; }
        }
    } else if (!v.empty()) {
        // With fewer channels than the branches above need, the first one is shown as a grey, 1
        // being black.
        r = g = b = 1 - v[0];
    }
    // Values limits its results to 0..1 and the steps above keep them there, so the rounded
    // numbers fit a byte.
    rgb[0] = static_cast<unsigned char>(std::lround(r * 255));
    rgb[1] = static_cast<unsigned char>(std::lround(g * 255));
    rgb[2] = static_cast<unsigned char>(std::lround(b * 255));
}

// RGB fields are 0-255 (CGATS RGB), the others percentages.
std::vector<double> Values(const Target &target, const std::vector<std::string> &row)
{
    std::vector<double> values;
    for (int index : target.channelFields) {
        // The field name decides the scale, not the colour space setting: 51 becomes 0.2 under a
        // name starting with "RGB_" and 0.51 under any other.
        if (target.fields[index].rfind("RGB_", 0) == 0)
            values.push_back(std::clamp(std::strtod(row[index].c_str(), nullptr) / 255.0, 0.0, 1.0));
        else
            values.push_back(Percent(row[index]));
    }
    return values;
}

bool WritePdf(const Settings &s, const Target &target, const Layout &layout, int pages,
              const std::vector<std::pair<std::string, std::string>> &label)
{
    PDFDocument *doc = pdf_createDocument(Utf8(s.output).c_str(), 0);
    if (!doc)
        return false;
    pdf_setInfo(doc, PdfText("Patch chart").c_str(), PdfText("Tilwerk").c_str());
    const int perPage = layout.perPage();
    const bool rgb = s.colorSpace == "RGB";
    for (int page = 0; page < pages; ++page) {
        PDFContent *c = pdf_beginPage(doc, s.pageWidth, s.pageHeight);
        // PDF coordinates grow upwards from the bottom edge, so this is the upper edge of the
        // patch area, and each row is placed downwards from it.
        const float top = s.pageHeight - layout.margin - layout.labelBand;
        const int first = page * perPage;
        // The last page may be only partly filled.
        const int last = std::min<int>(first + perPage, static_cast<int>(target.rows.size()));
        for (int i = first; i < last; ++i) {
            const int slot = i - first;
            const float x = layout.margin + (slot % layout.columns) * layout.side;
            // The row number gets 1 added because a rectangle is placed by its lower left corner.
            // With 27 columns, a side of 20 and `top` at 756, slot 28 is column 1 of row 1, at x =
            // 36 + 20 = 56 and y = 756 - 40 = 716.
            const float y = top - (slot / layout.columns + 1) * layout.side;
            const std::vector<double> v = Values(target, target.rows[i]);
            if (rgb && v.size() >= 3) {
                pdf_setFillRGB(c, (float)v[0], (float)v[1], (float)v[2]);
            } else if (v.size() >= 4) {
                pdf_setFillCMYK(c, (float)v[0], (float)v[1], (float)v[2], (float)v[3]);
            } else {
                pdf_setFillCMYK(c, 0, 0, 0, v.empty() ? 0.0f : (float)v[0]);
            }
            pdf_fillRect(c, x, y, layout.side, layout.side);
        }
        pdf_beginText(c);
        // Sets black again, since the fill colour is still that of the last patch and would tint
        // the text.
        pdf_setFillCMYK(c, 0, 0, 0, 1);
        PDFFontRequest helvetica = {1, 0, 7};
        pdf_setFont(doc, c, 1, 0, 7, "Cp1252");
        float textY = s.pageHeight - layout.margin + 4;
        char pageText[64];
        std::snprintf(pageText, sizeof pageText, "Page %d of %d", page + 1, pages);
        pdf_setTextPos(c, layout.margin, textY);
        pdf_drawText(c, &helvetica, "Cp1252", PdfText(pageText).c_str());
        // Lines stand 8 points apart and must end inside the band: in 72 points the eighth reaches
        // 64 and fits, the ninth would reach 72 and is left out. With a band of 0 no line is
        // printed, which is how a switched-off header hides entries that were read.
        for (std::size_t e = 0; e < label.size() && (e + 1) * 8 < layout.labelBand; ++e) {
            const std::string line = label[e].first + label[e].second;
            pdf_setTextPos(c, layout.margin, s.pageHeight - layout.margin - 8.0f * (e + 1));
            pdf_drawText(c, &helvetica, "Cp1252", PdfText(line).c_str());
        }
        pdf_endText(c);
        pdf_endPage(doc, c);
        pdf_freeContent(&c);
    }
    const int written = pdf_writeDocument(doc);
    // Closing happens whether or not writing succeeded; both must answer 0 for the file to count
    // as written.
    const int closed = pdf_closeDocument(doc);
    return written == 0 && closed == 0;
}

bool WritePreviews(const Settings &s, const Target &target, const Layout &layout, int pages,
                   const wxString &base)
{
    // Saving as JPEG needs a registered handler. The check avoids adding a second one on later
    // calls; wxImage takes ownership of the new object.
    if (wxImage::FindHandler(wxBITMAP_TYPE_JPEG) == nullptr)
        wxImage::AddHandler(new wxJPEGHandler);
    // One pixel per point, the longer side at most 1200 pixels.
    const double scale = std::min(1.0, 1200.0 / std::max(s.pageWidth, s.pageHeight));
    // A 3600 x 1800 page gets the scale 1/3 and becomes 1200 x 600 pixels.
    const int width = std::max(1, static_cast<int>(s.pageWidth * scale));
    const int height = std::max(1, static_cast<int>(s.pageHeight * scale));
    const int perPage = layout.perPage();
    for (int page = 0; page < pages; ++page) {
        wxImage image(width, height);
        image.SetRGB(wxRect(0, 0, width, height), 255, 255, 255);
        const int first = page * perPage;
        const int last = std::min<int>(first + perPage, static_cast<int>(target.rows.size()));
        // Image rows count from the top, so margin and band are added here, and a patch's upper
        // edge needs no extra row as it does in WritePdf.
        const double top = layout.margin + layout.labelBand;
        for (int i = first; i < last; ++i) {
            const int slot = i - first;
            // Scales the full position in points instead of adding up pixel sides, so rounding
            // does not build up across a row.
            const int x0 = static_cast<int>((layout.margin + (slot % layout.columns) * layout.side) * scale);
            const int y0 = static_cast<int>((top + (slot / layout.columns) * layout.side) * scale);
            const int side = std::max(1, static_cast<int>(layout.side * scale));
            unsigned char rgb[3];
            PreviewColour(s, Values(target, target.rows[i]), rgb);
            // Clipping keeps rounded rectangles within the image.
            image.SetRGB(wxRect(x0, y0, side, side).Intersect(wxRect(0, 0, width, height)), rgb[0], rgb[1], rgb[2]);
        }
        if (layout.labelBand > 0) { // grey bars where the label lines stand
            const int y0 = static_cast<int>(layout.margin * scale);
            image.SetRGB(wxRect(static_cast<int>(layout.margin * scale), y0, width / 3,
                                std::max(1, static_cast<int>(layout.labelBand * scale / 2)))
                             .Intersect(wxRect(0, 0, width, height)),
                         200, 200, 200);
        }
        wxString path = base + ".jpg";
        if (pages > 1)
            path += wxString::Format(" (Page %d of %d).jpg", page + 1, pages);
        wxLogNull quiet;
        if (!image.SaveFile(path, wxBITMAP_TYPE_JPEG))
            return false;
    }
    return true;
}

// Writes the target back with its own field names and cell texts, separated by tabs; no column is
// added or removed. The set count comes from the rows read.
bool WriteMeasuringTarget(const Target &target, const wxString &path)
{
    std::ostringstream out;
    for (const auto &line : target.header)
        out << line << "\n";
    out << "BEGIN_DATA_FORMAT\n";
    for (std::size_t i = 0; i < target.fields.size(); ++i)
        out << (i ? "\t" : "") << target.fields[i];
    out << "\nEND_DATA_FORMAT\nNUMBER_OF_SETS " << target.rows.size() << "\nBEGIN_DATA\n";
    // Measuring order is the chart order: page by page, row by row.
    for (const auto &row : target.rows) {
        for (std::size_t i = 0; i < row.size(); ++i)
            out << (i ? "\t" : "") << row[i];
        out << "\n";
    }
    out << "END_DATA\n";
    const std::string file = Utf8(path);
    // The text goes to a temporary file beside the target and is then renamed over it, so a failed
    // write does not leave a half-written measuring target under the final name.
    const std::string temp = file + ".tmp";
    {
        // The enclosing block closes the stream before the rename.
        std::ofstream stream(temp, std::ios::binary | std::ios::trunc);
        if (!(stream << out.str()) || !stream.flush())
            return false;
    }
    if (std::rename(temp.c_str(), file.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

// The generator behind GetTilwerkInterface. Setters accept any value without complaint; an
// unusable page size or file shows up as the result of Run. Setters that merely log have no
// influence on the chart.
class Chart final : public ITilwerkChart
{
public:
    // Records the arguments and succeeds; none of the paths is opened, so missing folders cause no
    // error.
    int Initialise(const wxString &configFile, const wxString &referenceFolder,
                   const wxString &dictionaryFolder, int language) override
    {
        Log("Initialise(" + Utf8(configFile) + ", " + Utf8(referenceFolder) + ", " +
            Utf8(dictionaryFolder) + ", " + std::to_string(language) + ")");
        return 0;
    }
    void SetOutputFile(const wxString &path) override
    {
        Log("SetOutputFile(" + Utf8(path) + ")");
        g_settings.output = path;
    }
    void SetTargetFile(const wxString &path) override
    {
        Log("SetTargetFile(" + Utf8(path) + ")");
        g_settings.target = path;
    }
    void SetInstrument(const wxString &name, int code) override
    {
        Log("SetInstrument(" + Utf8(name) + ", " + std::to_string(code) + ")");
        g_settings.deviceCode = code;
    }
    // The exact name "RGB" selects RGB fills, and for other spaces the preview reads the letters
    // from the fifth on as additional inks.
    void SetColorSpace(const std::string &name, int reserved) override
    {
        Log("SetColorSpace(" + name + ", " + std::to_string(reserved) + ")");
        g_settings.colorSpace = name;
    }
    void SetPageSize(int width, int height, bool printerPage) override
    {
        Log("SetPageSize(" + std::to_string(width) + ", " + std::to_string(height) + ", " +
            std::to_string(printerPage ? 1 : 0) + ")");
        g_settings.pageWidth = width;
        g_settings.pageHeight = height;
        g_settings.printerPage = printerPage;
    }
    void SetLayoutVariant(int variant) override
    {
        Log("SetLayoutVariant(" + std::to_string(variant) + ")");
        g_settings.variant = variant;
    }
    void SetPreviewOutput(bool preview) override
    {
        Log(std::string("SetPreviewOutput(") + (preview ? "1" : "0") + ")");
        g_settings.preview = preview;
    }
    void SetPatchInfoFile(const wxString &path) override
    {
        Log("SetPatchInfoFile(" + Utf8(path) + ")");
        g_settings.label = path;
    }
    void SetZebraRulerMode(int v) override { Log("SetZebraRulerMode(" + std::to_string(v) + ")"); }
    void SetApertureSize(int v) override
    {
        Log("SetApertureSize(" + std::to_string(v) + ")");
        g_settings.aperture = v;
    }
    void SetRepeatPatchMeasureCount(int v) override
    {
        Log("SetRepeatPatchMeasureCount(" + std::to_string(v) + ")");
    }
    void SetXLFormat(int v) override
    {
        Log("SetXLFormat(" + std::to_string(v) + ")");
        g_settings.xlFormat = v;
    }
    void SetLowResolution(int v) override
    {
        Log("SetLowResolution(" + std::to_string(v) + ")");
        g_settings.lowResolution = v;
    }
    void SetPreset(int v) override { Log("SetPreset(" + std::to_string(v) + ")"); }
    void SetIlluminationCondition(int v) override
    {
        Log("SetIlluminationCondition(" + std::to_string(v) + ")");
    }
    void SetDeviceMode(int v) override { Log("SetDeviceMode(" + std::to_string(v) + ")"); }
    void SetPositioning(int v) override { Log("SetPositioning(" + std::to_string(v) + ")"); }
    void SetMeasuringType(int v) override { Log("SetMeasuringType(" + std::to_string(v) + ")"); }
    void SetDeviceIPAddress(const std::string &address) override
    {
        Log("SetDeviceIPAddress(" + address + ")");
    }

    // Run works on a local count, and the log line is written afterwards so that it can hold the
    // outcome, for example "Generate() = 0 [2]". The values reported by GetLastError and
    // GetErrorText are not touched.
    int Generate(int &pageCount) override
    {
        pageCount = 0;
        int pages = 0;
        const int result = Run(pages);
        pageCount = pages;
        Log("Generate() = " + std::to_string(result) + " [" + std::to_string(pages) + "]");
        return result;
    }

    void SetPageSizeMillimetres(double width, double height, int orientation) override
    {
        char text[96];
        std::snprintf(text, sizeof text, "SetPageSizeMillimetres(%.1f, %.1f, %d)", width, height,
                      orientation);
        Log(text);
        // There are 72 points in an inch of 25.4 mm: 210 x 297 mm gives 595 x 842.
        int w = static_cast<int>(std::lround(width * 72.0 / 25.4));
        int h = static_cast<int>(std::lround(height * 72.0 / 25.4));
        // The sides are expected in portrait order, as they are swapped without comparing them:
        // 595 x 842 becomes 842 x 595.
        if (orientation == 2)
            std::swap(w, h);
        g_settings.pageWidth = w;
        g_settings.pageHeight = h;
        g_settings.printerPage = true;
    }
    void SetInformationHeader(int show) override
    {
        Log("SetInformationHeader(" + std::to_string(show) + ")");
        g_settings.header = show != 0;
    }
    // Uses the same Run and the same settings as Generate, so a forced result counts these calls
    // too, and previews are written if they are switched on. The page count is not passed on; the
    // outcome is kept for GetLastError and GetErrorText.
    void GeneratePage(const wxString &pdfPath) override
    {
        g_settings.output = pdfPath;
        int pages = 0;
        const int result = Run(pages);
        m_lastError = result;
        m_errorText.clear();
        if (result == kTilwerkPageSizeError)
            m_errorText = "The page is too small for the patches.";
        else if (result != kTilwerkOk)
            m_errorText = "The measurement page could not be generated from \"" +
                          Utf8(wxFileName(g_settings.target).GetFullName()) + "\".";
        Log("GeneratePage(" + Utf8(pdfPath) + ") = " + std::to_string(result));
    }
    void GetLastError(int *error) override
    {
        Log("GetLastError()");
        if (error)
            *error = m_lastError;
    }
    // The pointer refers to the member's own buffer, which the next GeneratePage rewrites; copy
    // the text to keep it.
    const char *GetErrorText() override
    {
        Log("GetErrorText()");
        return m_errorText.c_str();
    }
    // Resets the shared settings, including those made for Generate. The object stays usable, and
    // the last error can still be read.
    void Release() override
    {
        Log("Release()");
        g_settings = Settings();
    }

private:
    int m_lastError = 0;
    std::string m_errorText;

    // The common path of Generate and GeneratePage. `pages` must come in as 0, because the early
    // exits leave it untouched.
    int Run(int &pages)
    {
        // Comes before the checks, so a forced result is returned even when the settings are
        // unusable. Once at 0, the countdown stays there and later calls run normally.
        if (g_forcedCountdown > 0 && --g_forcedCountdown == 0)
            return g_forcedResult;
        const Settings &s = g_settings;
        // Both limits are inclusive: 144 and 3600 points are accepted.
        if (s.pageWidth < kTilwerkMinPageSide || s.pageHeight < kTilwerkMinPageSide ||
            s.pageWidth > kTilwerkMaxPageSide || s.pageHeight > kTilwerkMaxPageSide)
            return kTilwerkPageSizeError;
        Target target;
        if (!ReadTarget(s.target, target))
            return kTilwerkGeneralError;
        const auto label = ReadLabel(s.label);
        // The band depends on the label file existing, not on its content: an unparsable label
        // still reserves 72 points but prints no lines.
        const Layout layout =
            MakeLayout(s, s.header && !s.label.empty() && wxFileName::FileExists(s.label));
        // Must stay ahead of the page count, which divides by perPage().
        if (layout.columns < 1 || layout.rows < 1)
            return kTilwerkPageSizeError;
        const int count = static_cast<int>(target.rows.size());
        // Rounds up: with 972 patches per page, 972 rows give 1 page and 1000 rows give (1000 +
        // 971) / 972 = 2.
        pages = (count + layout.perPage() - 1) / layout.perPage();
        // Stands before the output name is examined, so in this mode a caller gets the page count
        // without setting an output file.
        if (!g_writeFiles)
            return kTilwerkOk;
        wxFileName pdf(s.output);
        if (s.output.empty() || !pdf.GetExt().IsSameAs("pdf", false)) {
            pages = 0;
            return kTilwerkGeneralError;
        }
        // The extension was just found to be "pdf" in any letter case, so the last four characters
        // are the dot and the extension.
        const wxString base = s.output.Left(s.output.length() - 4);
        // The writers run in this order and stop at the first failure; files finished before it
        // stay on disk, while the page count goes back to 0.
        if (!WritePdf(s, target, layout, pages, label) ||
            !WriteMeasuringTarget(target, base + ".it8") ||
            (s.preview && !WritePreviews(s, target, layout, pages, base))) {
            pages = 0;
            return kTilwerkGeneralError;
        }
        return kTilwerkOk;
    }
};

Chart g_chart;

} // namespace

// Hands out the same static object each time, so callers share its settings and must not delete
// it. The request is logged even when the answer is null.
extern "C" ITilwerkChart *GetTilwerkInterface()
{
    Log(std::string("GetTilwerkInterface()") + (g_missing ? " = null" : ""));
    return g_missing ? nullptr : &g_chart;
}

namespace tilwerk {

// Returns a copy made under the lock, so the caller can go through it while further calls are
// being logged.
std::vector<std::string> CallLog()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_log;
}

void ClearCallLog()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_log.clear();
}

// Replaces any earlier forcing; an `nth` of 0 or less cancels it.
void ForceGenerateResult(int result, int nth)
{
    g_forcedResult = result;
    g_forcedCountdown = nth > 0 ? nth : 0;
}

// Affects later GetTilwerkInterface calls; a pointer obtained earlier keeps working.
void SetInterfaceMissing(bool missing) { g_missing = missing; }

void SetWriteFiles(bool write) { g_writeFiles = write; }

void ResetAll()
{
    // Takes g_mutex itself. The mutex is not recursive, so ResetAll must not hold it here.
    ClearCallLog();
    g_settings = Settings();
    g_forcedResult = 0;
    g_forcedCountdown = 0;
    g_missing = false;
    g_writeFiles = true;
}

} // namespace tilwerk
