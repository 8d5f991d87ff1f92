// The printer-information component: reads a calibration set written as our
// own XML (see lanticcontrol.h), answers the queries from it and logs every
// call for tests.
#include "platform/Lantic/lantic.h"
#include "platform/Lantic/lanticcontrol.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/xml/xml.h>

namespace {

// A calibration set is parsed into a map from element name to attributes, and the interface object
// answers its queries from that map. Open must succeed first; it replaces the map, the path and
// the texts handed out earlier. Each object keeps this state for itself without a lock, while the
// call log and the missing-component switch are shared by the whole process under g_mutex. The
// writer further down produces the same XML form that Open reads, so tests can write a set and
// then query it.
std::mutex g_mutex;
std::vector<std::string> g_log;
bool g_missing = false;

// Takes g_mutex, which is not recursive, so it must not be called while that mutex is held.
void Log(const std::string &line)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_log.push_back(line);
}

// The attributes of the calibration set's elements, by element name.
using Elements = std::map<std::string, std::map<std::string, std::string>>;

// Parses `path`; false when it cannot be read or is not a calibration set.
bool ReadCalibrationSet(const std::string &path, Elements &elements)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream text;
    text << in.rdbuf();
    const std::string bytes = text.str();
    if (bytes.empty())
        return false;
    // Silences wxWidgets' own error messages while in scope; a broken file is reported by the
    // return value alone.
    wxLogNull quiet;
    wxMemoryInputStream stream(bytes.data(), bytes.size());
    wxXmlDocument document;
    if (!document.Load(stream) || !document.GetRoot() ||
        document.GetRoot()->GetName() != "LanticCalibrationSet")
        return false;
    for (const wxXmlNode *child = document.GetRoot()->GetChildren(); child;
         child = child->GetNext()) {
        // Skips the nodes between elements, such as comments and white space.
        if (child->GetType() != wxXML_ELEMENT_NODE)
            continue;
        // A repeated element shares one entry, and its later attributes win: aperture="0" followed
        // by aperture="2" in a second MeasureSettings leaves "2".
        auto &attributes = elements[child->GetName().utf8_string()];
        for (const wxXmlAttribute *a = child->GetAttributes(); a; a = a->GetNext())
            attributes[a->GetName().utf8_string()] = a->GetValue().utf8_string();
    }
    // A root without children also counts as a valid set; its lookups then find nothing.
    return true;
}

// Whole-number attribute; false when absent or not a number.
bool IntAttribute(const Elements &elements, const char *element, const char *attribute, int &value)
{
    const auto e = elements.find(element);
    if (e == elements.end())
        return false;
    const auto a = e->second.find(attribute);
    if (a == e->second.end())
        return false;
    // std::stoi throws for text without a number and for values beyond int; both end as false, so
    // no exception reaches the caller of a query.
    try {
        size_t used = 0;
        const int parsed = std::stoi(a->second, &used);
        // Requires the number to fill the attribute: "26" is accepted, "26x" uses 2 of 3
        // characters and is refused. `value` is untouched on every failure.
        if (used != a->second.size())
            return false;
        value = parsed;
        return true;
    } catch (...) {
        return false;
    }
}

// Unlike a number, an empty attribute counts as present and gives an empty text; an absent one
// leaves `value` alone.
bool TextAttribute(const Elements &elements, const char *element, const char *attribute,
                   std::string &value)
{
    const auto e = elements.find(element);
    if (e == elements.end())
        return false;
    const auto a = e->second.find(attribute);
    if (a == e->second.end())
        return false;
    value = a->second;
    return true;
}

class LanticInfo final : public ILanticInfo
{
public:
    // A failed Open also closes the set opened before: the map stays empty, and queries go back to
    // leaving their outputs alone.
    int Open(const char *calibrationSetPath) override
    {
        // Null is treated as an empty path, which fails without touching the file system.
        const std::string path = calibrationSetPath ? calibrationSetPath : "";
        m_elements.clear();
        m_open = !path.empty() && ReadCalibrationSet(path, m_elements);
        m_path = m_open ? path : std::string();
        m_printerModelText.clear();
        m_inkSet.clear();
        m_instrumentText.clear();
        // Logged after the attempt because the line carries the result, whereas the queries log on
        // entry.
        Log("Open(" + path + ") = " + (m_open ? "1" : "0"));
        return m_open ? 1 : 0;
    }

    int GetValuePairA(int *first, int *second) override
    {
        Log("GetValuePairA");
        return Pair(first, second);
    }

    int GetPrinterModel(int *modelId, const char **text) override
    {
        Log("GetPrinterModel");
        if (!m_open)
            return 0;
        // The number and the text are looked up independently, so a missing id does not hold back
        // the text.
        Int("PrinterModel", "id", modelId);
        // The text is copied into a member so that the pointer handed out outlives this call.
        if (text && TextAttribute(m_elements, "PrinterModel", "text", m_printerModelText))
            *text = m_printerModelText.c_str();
        return 0;
    }

    int GetDeviceKind(int *kind, int *second) override
    {
        Log("GetDeviceKind");
        if (!m_open)
            return 0;
        // The second output is set to 0 only when the kind was asked for and found.
        if (Int("DeviceKind", "value", kind) && second)
            *second = 0;
        return 0;
    }

    int GetInkSet(int *code, const char **inkSet) override
    {
        Log("GetInkSet");
        if (!m_open)
            return 0;
        Int("InkSet", "code", code);
        if (inkSet && TextAttribute(m_elements, "InkSet", "text", m_inkSet))
            *inkSet = m_inkSet.c_str();
        return 0;
    }

    int GetValuePairB(int *first, int *second) override
    {
        Log("GetValuePairB");
        return Pair(first, second);
    }

    int GetValuePairC(int *first, int *second) override
    {
        Log("GetValuePairC");
        return Pair(first, second);
    }

    int GetInstrument(int *deviceCode, const char **text) override
    {
        Log("GetInstrument");
        if (!m_open)
            return 0;
        Int("Instrument", "code", deviceCode);
        if (text && TextAttribute(m_elements, "Instrument", "text", m_instrumentText))
            *text = m_instrumentText.c_str();
        return 0;
    }

    int GetValueTriple(int *first, int *second, int *third) override
    {
        Log("GetValueTriple");
        if (!m_open)
            return 0;
        for (int *out : {first, second, third})
            if (out)
                *out = 0;
        return 0;
    }

    int GetPathText(const char **path) override
    {
        Log("GetPathText");
        if (m_open && path)
            *path = m_path.c_str();
        return 0;
    }

    int GetOptimizeFlag(int *flag) override
    {
        Log("GetOptimizeFlag");
        // No separate test for an open set is needed, since Int makes it.
        Int("Optimize", "value", flag);
        return 0;
    }

    // This and the following settings differ only in the logged name and the MeasureSettings
    // attribute they read.
    int GetDeviceMode(int *mode) override { return Setting("GetDeviceMode", "deviceMode", mode); }
    int GetApertureSize(int *aperture) override
    {
        return Setting("GetApertureSize", "aperture", aperture);
    }
    int GetMeasuringType(int *type) override
    {
        return Setting("GetMeasuringType", "measuringType", type);
    }
    int GetRepeatPatchMeasureCount(int *count) override
    {
        return Setting("GetRepeatPatchMeasureCount", "repeatCount", count);
    }
    int GetPositioning(int *positioning) override
    {
        return Setting("GetPositioning", "positioning", positioning);
    }
    int GetZebraRulerMode(int *mode) override
    {
        return Setting("GetZebraRulerMode", "zebraRuler", mode);
    }
    int GetLowResolution(int *lowResolution) override
    {
        return Setting("GetLowResolution", "lowResolution", lowResolution);
    }
    int GetIlluminationCondition(int *condition) override
    {
        return Setting("GetIlluminationCondition", "illumination", condition);
    }

    int GetXLFormat(int *xl) override
    {
        Log("GetXLFormat");
        // An absent or unreadable attribute gives -1, which keeps "unset" apart from the valid
        // value 0. Before a successful Open the output is not written.
        if (m_open && xl && !IntAttribute(m_elements, "MeasureSettings", "xlFormat", *xl))
            *xl = -1;
        return 0;
    }

    void Release() override
    {
        Log("Release");
        // The object ends here, so nothing may use its members afterwards; texts it handed out
        // become invalid too.
        delete this;
    }

private:
    // Private, so outside code can neither delete the object directly nor place it on the stack;
    // Release is the way to end it.
    ~LanticInfo() override = default;

    // True only when `*out` was written; a closed set, a null pointer or a failed lookup leaves
    // the output as it was.
    bool Int(const char *element, const char *attribute, int *out) const
    {
        return m_open && out && IntAttribute(m_elements, element, attribute, *out);
    }

    // The pair queries have no element of their own: once a set is open, both outputs become 0.
    int Pair(int *first, int *second) const
    {
        if (!m_open)
            return 0;
        for (int *out : {first, second})
            if (out)
                *out = 0;
        return 0;
    }

    int Setting(const char *call, const char *attribute, int *out) const
    {
        Log(call);
        Int("MeasureSettings", attribute, out);
        return 0;
    }

    bool m_open = false;
    Elements m_elements;
    std::string m_path;
    std::string m_printerModelText;
    std::string m_inkSet;
    std::string m_instrumentText;
};

// Works through the input once, so the ampersand that begins a replacement is not escaped again.
// Apostrophes can stay, because the writer puts attribute values in double quotes.
std::string Escape(const std::string &text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// The leading blank lets attributes be added straight after an element name; an unset value adds
// nothing at all.
void AddInt(std::ostringstream &out, const char *name, int value)
{
    if (value != lantic::CalibrationSetValues::kUnset)
        out << ' ' << name << "=\"" << value << '"';
}

} // namespace

extern "C" ILanticInfo *GetLanticInterface()
{
    {
        // The lock covers only the switch. The new object starts without a set, and the caller
        // must end it with Release.
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_missing)
            return nullptr;
    }
    return new LanticInfo;
}

namespace lantic {

bool WriteCalibrationSet(const std::string &path, const CalibrationSetValues &values)
{
    constexpr int kUnset = CalibrationSetValues::kUnset;
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<LanticCalibrationSet>\n";
    // Either part is enough to write the element. With only the id set, an empty text is written
    // too, so a later query returns an empty string instead of leaving its output alone.
    if (values.printerModel != kUnset || !values.printerModelText.empty()) {
        out << "  <PrinterModel";
        AddInt(out, "id", values.printerModel);
        out << " text=\"" << Escape(values.printerModelText) << "\"/>\n";
    }
    if (values.deviceKind != kUnset)
        out << "  <DeviceKind value=\"" << values.deviceKind << "\"/>\n";
    // The code defaults to 0 rather than kUnset, so code 0 without a text means no ink set, while
    // code 0 with "CMYK OG" is written.
    if (!values.inkSet.empty() || values.inkSetCode != 0)
        out << "  <InkSet code=\"" << values.inkSetCode << "\" text=\"" << Escape(values.inkSet)
            << "\"/>\n";
    if (values.instrument != kUnset || !values.instrumentText.empty()) {
        out << "  <Instrument";
        AddInt(out, "code", values.instrument);
        out << " text=\"" << Escape(values.instrumentText) << "\"/>\n";
    }
    if (values.optimize != kUnset)
        out << "  <Optimize value=\"" << values.optimize << "\"/>\n";
    // Collected apart so that the element is left out when no setting was given.
    std::ostringstream settings;
    AddInt(settings, "deviceMode", values.deviceMode);
    AddInt(settings, "aperture", values.aperture);
    AddInt(settings, "measuringType", values.measuringType);
    AddInt(settings, "repeatCount", values.repeatCount);
    AddInt(settings, "positioning", values.positioning);
    AddInt(settings, "zebraRuler", values.zebraRuler);
    AddInt(settings, "lowResolution", values.lowResolution);
    AddInt(settings, "illumination", values.illumination);
    AddInt(settings, "xlFormat", values.xlFormat);
    if (!settings.str().empty())
        out << "  <MeasureSettings" << settings.str() << "/>\n";
    out << "</LanticCalibrationSet>\n";

    std::error_code error;
    const std::filesystem::path target(path);
    // A bare file name has no folder to create. An error here is not examined, because opening the
    // file then fails and reports it.
    if (target.has_parent_path())
        std::filesystem::create_directories(target.parent_path(), error);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file)
        return false;
    file << out.str();
    // Closing flushes the buffer, so a failed write shows in the state tested next.
    file.close();
    return static_cast<bool>(file);
}

std::vector<std::string> CallLog()
{
    // The copy is made under the lock, so the caller can read it while other threads go on
    // logging.
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_log;
}

void ClearCallLog()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_log.clear();
}

// Affects only later requests for an interface; objects already handed out keep working.
void SetInterfaceMissing(bool missing)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_missing = missing;
}

void ResetAll()
{
    // One lock covers both resets. Calling ClearCallLog or SetInterfaceMissing from here would
    // lock the same mutex twice.
    std::lock_guard<std::mutex> lock(g_mutex);
    g_log.clear();
    g_missing = false;
}

} // namespace lantic
