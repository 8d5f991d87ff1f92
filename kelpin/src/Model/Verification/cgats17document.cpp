/*
 * Holds a CGATS.17 measurement report in memory and turns it into an XML file. A document has
 * preamble keywords and named data sections; a section holds header texts and named tables, and a
 * table holds field descriptions and rows of floats. The setters look up their section and table
 * by name and do nothing when it doesn't exist, so a section must be added before its tables, and
 * a table before its fields and rows. BuildXml then walks the whole tree, and WriteXml puts the
 * result on disk.
 */
#include "kelpin/src/Model/Verification/cgats17document.h"

#include <cmath>
#include <cstdio>

#include <wx/filename.h>

#include "engine/brain/brain.h"
#include "kelpin/src/Model/Verification/numberformat.h"

namespace kelpin {

namespace {

// The order in which GetPreamble puts these keywords, whatever order they were set in.
const char *const kFixedPreamble[] = {"standard", "originator", "file_descriptor", "created"};

// Stored texts pass through here before they are joined into the markup, both as element content
// and as attribute values.
std::string Esc(const wxString &text)
{
    return XmlEscape(text);
}

} // namespace

// The match is exact and case-sensitive. Null tells the caller that the table doesn't exist.
CCgats17Table *CCgats17DataSection::FindTable(const wxString &name)
{
    for (auto &entry : tables)
        if (entry.first == name)
            return &entry.second;
    return nullptr;
}

// A new document already carries the standard and originator keywords, so its preamble isn't empty
// even if the caller sets nothing.
CCgats17Document::CCgats17Document()
{
    SetStandardKeywords();
}

void CCgats17Document::SetStandardKeywords()
{
    SetPreambleKeyword("standard", "CGATS.17");
    SetPreambleKeyword("originator", "Korvanti");
}

void CCgats17Document::SetFileDescriptor(const wxString &text)
{
    SetPreambleKeyword("file_descriptor", text);
}

void CCgats17Document::SetCreated(const wxDateTime &when)
{
    SetPreambleKeyword("created", when.Format("%d.%m.%Y %H:%M:%S", wxDateTime::Local));
}

// Keeps each key unique: a known key gets the new value and keeps its place, a new one goes to the
// end. BuildXml uses the key as an element name, so it must be a valid XML name; escaping alone
// doesn't make it one.
void CCgats17Document::SetPreambleKeyword(const wxString &key, const wxString &value)
{
    for (CCgats17NameValue &entry : m_preamble)
        if (entry.name == key) {
            entry.value = value;
            return;
        }
    m_preamble.push_back({key, value});
}

// Sorts on a copy and leaves m_preamble alone. Fixed keywords come first, and those not set are
// skipped; the others follow in the order they were added. With "x" set before "created" on a new
// document, the result is standard, originator, created, x.
std::vector<CCgats17NameValue> CCgats17Document::GetPreamble() const
{
    std::vector<CCgats17NameValue> ordered;
    for (const char *fixed : kFixedPreamble)
        for (const CCgats17NameValue &entry : m_preamble)
            if (entry.name == fixed)
                ordered.push_back(entry);
    for (const CCgats17NameValue &entry : m_preamble) {
        bool isFixed = false;
        for (const char *fixed : kFixedPreamble)
            isFixed = isFixed || entry.name == fixed;
        if (!isFixed)
            ordered.push_back(entry);
    }
    return ordered;
}

// Adding a name again replaces that section with an empty one in the same position. The old object
// is destroyed, so pointers from FindDataSection to it become invalid; pointers to other sections
// stay valid because each section is a separate heap object.
void CCgats17Document::AddDataSection(const wxString &section)
{
    for (auto &entry : m_sections)
        if (entry.first == section) {
            entry.second = std::make_unique<CCgats17DataSection>();
            return;
        }
    m_sections.emplace_back(section, std::make_unique<CCgats17DataSection>());
}

CCgats17DataSection *CCgats17Document::FindDataSection(const wxString &section)
{
    for (auto &entry : m_sections)
        if (entry.first == section)
            return entry.second.get();
    return nullptr;
}

const CCgats17DataSection *CCgats17Document::FindDataSection(const wxString &section) const
{
    for (const auto &entry : m_sections)
        if (entry.first == section)
            return entry.second.get();
    return nullptr;
}

void CCgats17Document::SetManufacturer(const wxString &section, const wxString &text)
{
    if (CCgats17DataSection *s = FindDataSection(section))
        s->manufacturer = text;
}

void CCgats17Document::SetModel(const wxString &section, const wxString &text)
{
    if (CCgats17DataSection *s = FindDataSection(section))
        s->model = text;
}

void CCgats17Document::SetSerialNumber(const wxString &section, const wxString &text)
{
    if (CCgats17DataSection *s = FindDataSection(section))
        s->serialNumber = text;
}

void CCgats17Document::SetMeasurementSource(const wxString &section, const wxString &text)
{
    if (CCgats17DataSection *s = FindDataSection(section))
        s->measurementSource = text;
}

void CCgats17Document::SetFilter(const wxString &section, const wxString &text)
{
    if (CCgats17DataSection *s = FindDataSection(section))
        s->filter = text;
}

void CCgats17Document::SetInstrumentation(const wxString &section, const wxString &manufacturer,
                                          const wxString &model, const wxString &serialNumber)
{
    SetManufacturer(section, manufacturer);
    SetModel(section, model);
    SetSerialNumber(section, serialNumber);
}

void CCgats17Document::AddWeightingFunction(const wxString &section, const wxString &name,
                                            const wxString &value)
{
    if (CCgats17DataSection *s = FindDataSection(section))
        s->weightingFunctions.push_back({name, value});
}

void CCgats17Document::AddComputationParameter(const wxString &section, const wxString &name,
                                               const wxString &value)
{
    if (CCgats17DataSection *s = FindDataSection(section))
        s->computationParameters.push_back({name, value});
}

// Adding an existing table empties it, with its descriptor, name, fields and rows, but keeps its
// place in the output.
void CCgats17Document::AddTable(const wxString &section, const wxString &table)
{
    CCgats17DataSection *s = FindDataSection(section);
    if (!s)
        return;
    if (CCgats17Table *t = s->FindTable(table))
        *t = CCgats17Table();
    else
        s->tables.emplace_back(table, CCgats17Table());
}

CCgats17Table *CCgats17Document::FindTable(const wxString &section, const wxString &table)
{
    CCgats17DataSection *s = FindDataSection(section);
    return s ? s->FindTable(table) : nullptr;
}

void CCgats17Document::SetTableDescriptor(const wxString &section, const wxString &table,
                                          const wxString &text)
{
    if (CCgats17Table *t = FindTable(section, table))
        t->descriptor = text;
}

// Sets the name written to the XML. The `table` key used for lookups stays the same and is never
// written.
void CCgats17Document::SetTableName(const wxString &section, const wxString &table, const wxString &text)
{
    if (CCgats17Table *t = FindTable(section, table))
        t->name = text;
}

// Stores a fixed text; the rows present in the table have no influence on it.
void CCgats17Document::SetNumberOfSets(const wxString &section, const wxString &table)
{
    if (CCgats17Table *t = FindTable(section, table))
        t->numberOfSets = "46";
}

// Here the pair's `name` holds the position as text and its `value` the field name, which BuildXml
// relies on. Fields are appended without sorting or a check for duplicates, so call this once per
// field, in output order.
void CCgats17Document::AddField(const wxString &section, const wxString &table, int position,
                                const wxString &name)
{
    if (CCgats17Table *t = FindTable(section, table))
        t->fields.push_back({wxString::Format("%i", position), name});
}

// Copies the values, so the caller's buffer may go afterwards. Setting a row again replaces its
// values. A null pointer or a count of zero or less still creates the row, which is then written
// as an empty tr element.
void CCgats17Document::SetRow(const wxString &section, const wxString &table, int row,
                              const float *values, int count)
{
    CCgats17Table *t = FindTable(section, table);
    if (!t)
        return;
    CCgats17Row &r = t->rows[row];
    if (values && count > 0)
        r.values.assign(values, values + count);
    else
        r.values.clear();
}

// Builds the text by joining strings, with no XML library, so the order of the statements is the
// order of the elements. Section names aren't written.
std::string CCgats17Document::BuildXml() const
{
    std::string x = "<?xml version=\"1.0\" standalone=\"yes\"?>\n"
                    "<?DOCTYPE cgats17 SYSTEM \"cgats_data.dtd\" []?>\n"
                    "<cgats17 std_version=\"1.0\" dtd_version=\"1.0\">\n";
    x += "  <cgats17.preamble>\n";
    for (const CCgats17NameValue &k : GetPreamble()) {
        const std::string key = Esc(k.name), value = Esc(k.value);
        // The date appears twice in this element, as its attribute and as its content.
        if (k.name == "created")
            x += "    <" + key + " date=\"" + value + "\">" + value + "</" + key + ">\n";
        else
            x += "    <" + key + ">" + value + "</" + key + ">\n";
    }
    x += "  </cgats17.preamble>\n";
    for (const auto &entry : m_sections) {
        const CCgats17DataSection &s = *entry.second;
        x += "    <cgats17.data_section>\n";
        x += "      <cgats17.data_section_header>\n";
        x += "        <instrumentation manufacturer=\"" + Esc(s.manufacturer) + "\" model=\"" +
             Esc(s.model) + "\" serial_number=\"" + Esc(s.serialNumber) + "\">" +
             Esc(s.model + ", " + s.manufacturer + ", " + s.serialNumber) + "</instrumentation>\n";
        x += "        <measurement_source>" + Esc(s.measurementSource) + "</measurement_source>\n";
        x += "        <filter>" + Esc(s.filter) + "</filter>\n";
        for (const CCgats17NameValue &w : s.weightingFunctions)
            x += "        <weighting_function name=\"" + Esc(w.name) + "\" value=\"" + Esc(w.value) +
                 "\"/>\n";
        for (const CCgats17NameValue &c : s.computationParameters)
            x += "\t     <computation_parameter name=\"" + Esc(c.name) + "\" value=\"" + Esc(c.value) +
                 "\"/>\n";
        x += "      </cgats17.data_section_header>\n";
        x += "    <cgats17.data_section_data>\n";
        for (const auto &te : s.tables) {
            const CCgats17Table &t = te.second;
            x += "       <table_descriptor>" + Esc(t.descriptor) + "</table_descriptor>\n";
            x += "\t <table_name>" + Esc(t.name) + "</table_name>\n";
            // Counted from the fields themselves, unlike number_of_sets below, which comes from
            // the stored text.
            x += "\t <number_of_fields>" + std::to_string(t.fields.size()) + "</number_of_fields>\n";
            x += "       <data_format>\n";
            for (const CCgats17NameValue &f : t.fields)
                x += "        <field_info pos=\"" + Esc(f.name) + "\" name=\"" + Esc(f.value) + "\"/>\n";
            x += "       </data_format>\n";
            x += "       <number_of_sets>" + Esc(t.numberOfSets) + "</number_of_sets>\n";
            x += "       <table>\n";
            for (const auto &re : t.rows) {
                x += "\t\t\t<tr>";
                bool first = true;
                for (float v : re.second.values) {
                    // The first column is written as a whole number, cut toward zero: 3.7 gives 3
                    // and -2.9 gives -2. NaN and infinity become 0, because converting them to an
                    // integer is undefined. The other columns keep their decimals.
                    if (first)
                        x += "<td>" + std::to_string(std::isfinite(v) ? static_cast<long long>(std::trunc(v)) : 0LL) + "</td>";
                    else
                        x += "<td>" + FormatNumberC("%f", v) + "</td>";
                    first = false;
                }
                x += "</tr>\n";
            }
            x += "       </table>\n";
        }
        x += "</cgats17.data_section_data>\n";
        x += "</cgats17.data_section>\n";
    }
    x += "</cgats17>\n";
    return x;
}

// Creates the missing folders of the path, parents included, before writing. A bare file name has
// no folder part and skips that step. Returns false for an empty path or when the replacement
// reports anything but 0.
bool CCgats17Document::WriteXml(const wxString &path) const
{
    const wxFileName name(path);
    if (!name.GetPath().empty() && !wxFileName::DirExists(name.GetPath()))
        wxFileName::Mkdir(name.GetPath(), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    // Written beside the file and renamed over it: a failed write leaves the
    // previous file as it was.
    const std::string text = BuildXml();
    return !path.empty() && brain_ReplaceFile(path.fn_str(), text.data(), text.size()) == 0;
}

} // namespace kelpin
