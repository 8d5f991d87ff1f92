// Shared pieces of the target and label tests: the fixture session the
// golden files were made for, a fixed clock, a private folder and a small
// reader of target files.
#pragma once

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <wx/datetime.h>
#include <wx/filename.h>

#include "norvane/core/matchsession.h"
#include "norvane/patches/targetcontext.h"

namespace patchtest {

// Gives the tests fixed input and the means to look at output: session values and a context that
// do not vary between runs, a folder for each test and readers for what was written. NewSession
// and FillFixtureSession are separate calls, so a test can rebuild its session for each case.
// FixedContext takes its time from FixedTime, without which CREATED would differ between two
// writes. ReadTarget goes through a text line by line, with two flags that tell format lines and
// data rows from header entries.
inline std::unique_ptr<norvane::CMatchSession> NewSession()
{
    return std::make_unique<norvane::CMatchSession>(wxString::FromUTF8(CAMBROW_LIBRARY_PATH));
}

// The session of tests/data/norvane/patches/make_goldens.py.
inline void FillFixtureSession(norvane::CMatchSession &session)
{
    session.SetPrinterKind(1);
    session.SetPrinterModel(wxT("Model <7> & Co"));
    session.SetPrinterManufacturer(wxT("Halvo"));
    // These three are stored under printer id P7, the same id CgatsTargetTest passes to the
    // writer.
    session.SetMediaType(wxT("P7"), wxT("Glossy 250"));
    session.SetOutputProfileId(wxT("P7"), wxT("OP-1"));
    session.SetMeasGoalDesc(wxT("P7"), wxT("Goal A"));
    session.SetInstrument(1);
    session.SetInstrumentMode(14);
    norvane::MeasureSettings options;
    options.measurementCondition = 1;
    options.lowResolution = true;
    options.zebraRulerMode = false;
    session.SetInstrumentOptions(options);
    session.SetPatchTrackingId(wxT("AB12-CD34"));
    session.SetMax4Limit(400);
    session.SetMax3Limit(300);
    session.SetMax2Limit(200);
    session.SetPatchImageType(0);
    session.SetPrintUncalibrated(false);
    session.SetIncludeServerCalibration(true);
    session.SetColorSpace(0);
    session.SetTargetProfileType(0);
}

inline wxDateTime FixedTime()
{
    return wxDateTime(6, wxDateTime::May, 2026, 13, 45, 10);
}

inline norvane::TargetFileContext FixedContext()
{
    norvane::TargetFileContext context;
    context.applicationName = wxT("Halvo Norvane");
    context.versionText = wxT("1.0.0.0");
    context.clock = [] { return FixedTime(); };
    context.uiLanguage = wxLANGUAGE_ENGLISH_US;
    return context;
}

// A file that cannot be opened gives an empty string and no error, so a missing golden file shows
// up as a failed comparison.
inline std::string ReadBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline bool Exists(const std::string &path)
{
    return ::access(path.c_str(), F_OK) == 0;
}

inline std::string Golden(const std::string &name)
{
    return ReadBytes(std::string(QUILLAR_TEST_DATA) + "/norvane/patches/" + name);
}

// A private folder, removed with its contents at the end.
class TempFolder
{
public:
    TempFolder()
    {
        // mkdtemp writes the final name over the six X, so it needs a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/patches_test_XXXXXX";
        m_path = ::mkdtemp(pattern);
    }
    // The recursive removal also takes folders that a test made inside, such as one in the place
    // of a temporary file.
    ~TempFolder() { std::system(("rm -rf '" + m_path + "'").c_str()); }
    std::string File(const std::string &name) const { return m_path + "/" + name; }
    const std::string &Path() const { return m_path; }

private:
    std::string m_path;
};

// A target file read back: the header keywords with their values (quotes
// removed) and the data rows split on blanks and tabs.
struct TargetFile
{
    std::map<std::string, std::string> keywords;
    std::vector<std::string> keywordLines; // names of the KEYWORD lines, in order
    std::string dataFormat;
    // Stays -1 if no NUMBER_OF_SETS line with one value is met.
    long numberOfSets = -1;
    std::vector<std::vector<std::string>> rows;
};

inline TargetFile ReadTarget(const std::string &text)
{
    TargetFile file;
    std::istringstream in(text);
    std::string line;
    bool inData = false, inFormat = false;
    while (std::getline(in, line)) {
        if (line == "BEGIN_DATA") {
            inData = true;
            continue;
        }
        if (line == "END_DATA") {
            inData = false;
            continue;
        }
        if (line == "BEGIN_DATA_FORMAT") {
            inFormat = true;
            continue;
        }
        if (line == "END_DATA_FORMAT") {
            inFormat = false;
            continue;
        }
        // The format line is kept whole, so a test can tell its blank from its tabs.
        if (inFormat) {
            file.dataFormat = line;
            continue;
        }
        std::istringstream fields(line);
        std::vector<std::string> parts;
        std::string part;
        while (fields >> part)
            parts.push_back(part);
        // An empty line between the data markers is kept as a row without fields, so it shows in
        // the row count.
        if (inData) {
            file.rows.push_back(parts);
            continue;
        }
        if (parts.empty())
            continue;
        if (parts[0] == "NUMBER_OF_SETS" && parts.size() == 2) {
            file.numberOfSets = std::stol(parts[1]);
        } else if (parts[0] == "KEYWORD" && parts.size() == 2) {
            file.keywordLines.push_back(parts[1]);
        } else {
            // The value is cut from the line and not taken from parts, so blanks inside it
            // survive, as in Glossy 250. A line without a tab becomes a name with an empty value,
            // and a repeated keyword overwrites the earlier one.
            const auto tab = line.find('\t');
            std::string value = tab == std::string::npos ? std::string() : line.substr(tab + 1);
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            file.keywords[line.substr(0, tab)] = value;
        }
    }
    return file;
}

} // namespace patchtest
