/*
 * Keeps the state of imported measurement files and derives variation figures and a header text
 * from them. A file can appear in the record list, in the path list and in the measurements;
 * RemoveFile keeps these in step and then refreshes the current file's index, which is a position
 * in the path list. GetMeasurementText builds on GetMeasurementVariation, which in turn takes its
 * colour-difference method from the preferences. Instance hands out one shared object.
 */
#include "norvane/core/profilingcontroller.h"

#include <cstdio>
#include <string>

#include "colour-math/app/kvt_it8file.h"
#include "colour-math/app/profiledataset.h"
#include "common-ui/profileconfig.h"
#include "engine/api/prof.h"
#include "engine/brain/clocale.h"
#include "norvane/core/constants.h"
#include "norvane/core/profileinforeader.h"

namespace norvane {

wxString VariationText(double value)
{
    // Formatted in the "C" locale on this thread, whatever the interface
    // language made of the process's numeric locale.
    BrainCLocaleScope c;
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", value);
    return wxString::FromAscii(text);
}

// ---- MeasurementFileInfo ---------------------------------------------------

void MeasurementFileInfo::Clear()
{
    for (wxString &field : text)
        field.clear();
}

bool MeasurementFileInfo::IsEmpty() const
{
    for (const wxString &field : text) {
        if (!field.empty())
            return false;
    }
    return true;
}

// ---- CProfilingController --------------------------------------------------

CProfilingController &CProfilingController::Instance()
{
    // Lives until the program ends; never destroyed.
    static CProfilingController *controller = new CProfilingController;
    return *controller;
}

CProfilingController::CProfilingController() = default;
CProfilingController::~CProfilingController() = default;

// The current file with its index, the import colour space and the reference path stay as they
// are; ClearCurrentFile and ResetImportColorSpace handle the first two.
void CProfilingController::Clear()
{
    m_records.clear();
    m_importFiles.Clear();
    m_measurements.clear();
    m_currentInfo.Clear();
}

void CProfilingController::ResetImportColorSpace()
{
    m_importColorSpaceKnown = false;
    m_importColorSpace.clear();
}

void CProfilingController::ClearCurrentFile()
{
    m_currentFile.clear();
    m_currentFileIndex = -1;
}

void CProfilingController::SetCurrentMeasurementFile(const wxString &path)
{
    // The path is kept even when it is not listed; the index is then -1. The comparison is
    // case-sensitive.
    m_currentFile = path;
    const int index = m_importFiles.Index(path, true);
    m_currentFileIndex = index == wxNOT_FOUND ? -1 : index;
}

bool CProfilingController::RemoveFile(const wxString &path)
{
    for (auto it = m_records.begin(); it != m_records.end(); ++it) {
        if ((*it)[MeasurementFileInfo::Path] == path) {
            m_records.erase(it);
            break;
        }
    }
    // A listed file whose header could not be read has no record; it leaves
    // the list all the same, or it could never be imported again.
    const int listed = m_importFiles.Index(path, true);
    if (listed != wxNOT_FOUND)
        m_importFiles.RemoveAt(listed);
    m_measurements.erase(path);
    // Comes after the list removal, since the index is looked up anew: with a, b, c listed and c
    // current, removing a moves the index from 2 to 1. Removing the current file itself leaves its
    // path set and the index -1 as long as other records remain.
    if (m_records.empty()) {
        ResetImportColorSpace();
        ClearCurrentFile();
    } else if (!m_currentFile.empty()) {
        SetCurrentMeasurementFile(m_currentFile); // its index may have moved
    }
    return true;
}

MeasurementFileInfo CProfilingController::FindFileInfo(const wxString &nameOrPath) const
{
    // The first match in list order wins, so a bare name shared by files in two folders finds the
    // earlier record; a full path tells them apart.
    for (const MeasurementFileInfo &record : m_records) {
        if (record[MeasurementFileInfo::Name] == nameOrPath ||
            record[MeasurementFileInfo::Path] == nameOrPath)
            return record;
    }
    return MeasurementFileInfo();
}

// A missing or unknown setting counts as "dE ab", 0; the codes do not follow the order of the
// tests, "dE 94" being 2 and "dE 2000" 1.
int CProfilingController::GetDeltaEMethod() const
{
    commonui::CProfileConfig config{wxString(kSuiteTitle)};
    config.SetPath(wxT("/Preferences/General"));
    const wxString method = config.ReadString(wxT("dE Calculation"), wxString());
    if (method == wxT("dE ab"))
        return 0;
    if (method == wxT("dE 94"))
        return 2;
    if (method == wxT("dE 2000"))
        return 1;
    if (method == wxT("dE CMC"))
        return 3;
    return 0;
}

bool CProfilingController::GetMeasurementVariation(const wxString &path, double &average,
                                                   double &maximum,
                                                   bool fromMeasurementFile) const
{
    CProfileDataSet dataSet;
    RurirezuRepeatability record{};
    record.method = GetDeltaEMethod();
    const std::wstring file = path.ToStdWstring();
    const int loaded = fromMeasurementFile ? dataSet.LoadFromMeasurementFile(file)
                                           : dataSet.LoadFromProfile(file);
    // Zero means success for both calls, and the evaluation runs only after a successful load. On
    // failure the caller's two numbers stay untouched.
    if (loaded != 0 || dataSet.EvaluateAccuracy(&record) != 0)
        return false;
    average = record.average;
    maximum = record.maximum;
    return true;
}

wxString CProfilingController::GetMeasurementText() const
{
    if (m_importDone && !m_importFiles.empty()) {
        KVT_IT8File file(m_importFiles[0].ToStdWstring(), 0);
        if (file.OpenInEngine() != 0)
            return wxString();
        file.Read();
        wxString average;
        wxString maximum;
        double avg = 0;
        double max = 0;
        // The figures come from the reference path, not from the file opened above. When they
        // cannot be had, both texts stay empty and the header is still written.
        if (GetMeasurementVariation(m_referencePath, avg, max, true)) {
            average = VariationText(avg);
            maximum = VariationText(max);
        }
        file.SetAverageVariation(average.ToStdWstring());
        file.SetMaxVariation(maximum.ToStdWstring());
        std::wstring xml;
        file.WriteHeaderXml(xml);
        return wxString(xml);
    }

    // The measurement text embedded in the profile chosen as starting point.
    const CProfileInfoReader reader(m_currentInfo[MeasurementFileInfo::Path]);
    return reader.IsValid() ? reader.GetMeasurementTagText() : wxString();
}

} // namespace norvane
