// In-memory model of a CGATS.17 exchange file and its XML writer: the data
// file of a verification test (measuring conditions, tolerances and one or
// two tables of patch values).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <wx/datetime.h>
#include <wx/string.h>

namespace kelpin {

struct CCgats17NameValue
{
    wxString name;
    wxString value;
};

// One table row: single-precision values; the first is the sample number.
struct CCgats17Row
{
    std::vector<float> values;
};

struct CCgats17Table
{
    wxString descriptor;
    wxString name;
    wxString numberOfSets;
    std::vector<CCgats17NameValue> fields; // (position text, field name)
    std::map<int, CCgats17Row> rows;       // by row index, written ascending
};

struct CCgats17DataSection
{
    wxString manufacturer;
    wxString model;
    wxString serialNumber;
    wxString measurementSource;
    wxString filter;
    std::vector<CCgats17NameValue> weightingFunctions;
    std::vector<CCgats17NameValue> computationParameters;
    // Tables in the order they were first added.
    std::vector<std::pair<wxString, CCgats17Table>> tables;

    CCgats17Table *FindTable(const wxString &name);
};

class CCgats17Document
{
public:
    // Preamble "standard" = "CGATS.17", "originator" = "Korvanti".
    CCgats17Document();

    void SetStandardKeywords();
    void SetFileDescriptor(const wxString &text);
    // "created" = the date as "%d.%m.%Y %H:%M:%S" in local time.
    void SetCreated(const wxDateTime &when);
    // Any preamble keyword; setting one again replaces its value.
    void SetPreambleKeyword(const wxString &key, const wxString &value);
    // The preamble in writing order: "standard", "originator",
    // "file_descriptor", "created", then the others as first set.
    std::vector<CCgats17NameValue> GetPreamble() const;

    // A new empty section; replaces (in place) one of the same name.
    void AddDataSection(const wxString &section);
    // Exact, case-sensitive name; nullptr when there is none.
    CCgats17DataSection *FindDataSection(const wxString &section);
    const CCgats17DataSection *FindDataSection(const wxString &section) const;

    // The setters below do nothing for a section or table never added.
    void SetManufacturer(const wxString &section, const wxString &text);
    void SetModel(const wxString &section, const wxString &text);
    void SetSerialNumber(const wxString &section, const wxString &text);
    void SetMeasurementSource(const wxString &section, const wxString &text);
    void SetFilter(const wxString &section, const wxString &text);
    void SetInstrumentation(const wxString &section, const wxString &manufacturer,
                            const wxString &model, const wxString &serialNumber);
    void AddWeightingFunction(const wxString &section, const wxString &name, const wxString &value);
    void AddComputationParameter(const wxString &section, const wxString &name, const wxString &value);

    // A new empty table; replaces (in place) one of the same name.
    void AddTable(const wxString &section, const wxString &table);
    void SetTableDescriptor(const wxString &section, const wxString &table, const wxString &text);
    void SetTableName(const wxString &section, const wxString &table, const wxString &text);
    // Number of sets = "46", always.
    void SetNumberOfSets(const wxString &section, const wxString &table);
    // Appends (position as "%i", name) to the table's fields.
    void AddField(const wxString &section, const wxString &table, int position, const wxString &name);
    // Stores `count` values as the row of that index (copied).
    void SetRow(const wxString &section, const wxString &table, int row, const float *values, int count);

    // The whole XML text as UTF-8 (texts escaped for XML, numbers with a
    // decimal point in every locale).
    std::string BuildXml() const;
    // BuildXml written as UTF-8 without byte-order mark; the folder is
    // created when missing, an existing file is replaced (through a new file
    // beside it, so a failed write leaves the previous file whole). False
    // when the file cannot be written.
    bool WriteXml(const wxString &path) const;

private:
    std::vector<CCgats17NameValue> m_preamble; // in the order first set
    std::vector<std::pair<wxString, std::unique_ptr<CCgats17DataSection>>> m_sections;

    CCgats17Table *FindTable(const wxString &section, const wxString &table);
};

} // namespace kelpin
