// Shared scaffolding of the verification engine tests: private HOME and
// configuration folders, a session describing one job, data sets with
// deterministic values, an upload recorder, and the sample tables of the
// two measurement pages.
#pragma once

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/init.h>

#include "common-ui/preferences.h"
#include "kelpin/src/Model/Verification/testcatalogue.h"
#include "kelpin/src/Model/Verification/verificationengine.h"
#include "kelpin/src/Model/Verification/verifydataset.h"
#include "kelpin/src/Model/resultupload.h"
#include "kelpin/src/Model/verifysession.h"
#include "kelpin/src/Util/cgatsreference.h"
#include "tests/norvane/core/scratchfolder.h"

namespace verifytest {

// Defined before the paths built from it, because objects in one source file are initialised in
// the order of their definition. The tests need these profiles installed on the machine.
const std::string kIccFolder = "/usr/share/color/icc/ghostscript/";
const std::string kDefaultCmyk = kIccFolder + "default_cmyk.icc";
const std::string kPsCmyk = kIccFolder + "ps_cmyk.icc";
const std::string kSrgb = kIccFolder + "srgb.icc";
const std::string kColordSrgb = "/usr/share/color/icc/colord/sRGB.icc";

// Percentages of the 46 CMYK and the 46 RGB patches of the measurement
// pages (C, M, Y, K and R, G, B), in patch order.
const int kCmykTable[46][4] = {
    {100, 0, 0, 0},   {70, 0, 0, 0},     {40, 0, 0, 0},     {0, 100, 0, 0},    {0, 70, 0, 0},
    {0, 40, 0, 0},    {0, 0, 100, 0},    {0, 0, 70, 0},     {0, 0, 40, 0},     {20, 70, 70, 0},
    {40, 70, 70, 20}, {40, 100, 100, 20}, {40, 100, 40, 20}, {40, 40, 100, 20}, {100, 40, 100, 20},
    {100, 40, 40, 20}, {100, 100, 40, 20}, {0, 0, 0, 10},   {0, 0, 0, 20},     {0, 0, 0, 40},
    {0, 0, 0, 60},    {0, 0, 0, 80},     {0, 0, 0, 100},    {100, 100, 0, 0},  {70, 70, 0, 0},
    {40, 40, 0, 0},   {0, 100, 100, 0},  {0, 70, 70, 0},    {0, 40, 40, 0},    {100, 0, 100, 0},
    {70, 0, 70, 0},   {40, 0, 40, 0},    {10, 40, 40, 0},   {0, 40, 100, 0},   {0, 100, 40, 0},
    {40, 100, 0, 0},  {40, 0, 100, 0},   {100, 0, 40, 0},   {100, 40, 0, 0},   {0, 0, 0, 0},
    {10, 6, 6, 0},    {20, 12, 12, 0},   {40, 27, 27, 0},   {60, 45, 45, 0},   {80, 65, 65, 0},
    {100, 85, 85, 0},
};
// Row i belongs to patch kRgbFirstPatch + i of the simulation page. Tests rely on the position of
// single rows, such as red at row 26, so rows must not be moved.
const int kRgbTable[46][3] = {
    {0, 100, 100},  {30, 100, 100}, {60, 100, 100}, {100, 0, 100}, {100, 30, 100}, {100, 60, 100},
    {100, 100, 0},  {100, 100, 30}, {100, 100, 60}, {80, 30, 30},  {40, 10, 10},   {40, 0, 0},
    {40, 0, 40},    {40, 40, 0},    {0, 40, 0},     {0, 60, 60},   {0, 0, 40},     {90, 90, 90},
    {80, 80, 80},   {60, 60, 60},   {40, 40, 40},   {20, 20, 20},  {0, 0, 0},      {0, 0, 100},
    {30, 30, 0},    {60, 60, 0},    {100, 0, 0},    {0, 30, 30},   {0, 60, 60},    {0, 100, 0},
    {30, 100, 30},  {60, 100, 60},  {90, 60, 60},   {100, 60, 0},  {100, 0, 60},   {60, 0, 100},
    {60, 100, 0},   {0, 100, 60},   {0, 60, 100},   {100, 100, 100}, {80, 88, 88}, {60, 73, 73},
    {40, 55, 55},   {20, 35, 35},   {90, 94, 94},   {0, 15, 15},
};

// Records every upload call and answers `answer`.
class UploadRecorder : public kelpin::IResultUploader
{
public:
    // The arguments of one call. The strings are held by value, so they stay valid after the
    // caller's own are gone.
    struct Call
    {
        int test;
        wxString runFolder;
        wxString localFolder;
        int retentionDays;
    };
    int UploadResults(int test, const wxString &runFolder, const wxString &localFolder,
                      int retentionDays) override
    {
        // Recorded before answering, so calls that are answered with a failure are listed too, in
        // the order they came.
        calls.push_back({test, runFolder, localFolder, retentionDays});
        return answer;
    }
    // Grows over the recorder's lifetime; nothing here clears it between uploads.
    std::vector<Call> calls;
    // A test sets this before the upload to play another result.
    int answer = 0;
};

// A file that can't be opened gives an empty string, the same as an empty file, so a caller that
// needs content must check for it. Binary mode keeps the bytes as they are, which the probe's
// record depends on.
inline std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline bool FileExists(const std::string &path)
{
    // True when the file can be opened for reading, so an unreadable file counts as absent.
    return std::ifstream(path).good();
}

// Measured L*a*b* of a page: deterministic, varied values per patch,
// shifted by `shift`.
inline std::vector<float> MeasuredLab(float shift)
{
    // The shift goes fully into L*, half into a* and negated into b*. Patch 3 with shift 2 has L*
    // 15 + 31 + 2 = 48, a* 9 + 1 = 10 and b* -18 - 2 = -20. Unshifted values stay within 15 to 94,
    // -30 to 29 and -35 to 34.
    std::vector<float> lab;
    for (int i = 0; i < 46; ++i) {
        lab.push_back(static_cast<float>(15 + (i * 37) % 80) + shift);
        lab.push_back(static_cast<float>((i * 13) % 60 - 30) + 0.5f * shift);
        lab.push_back(static_cast<float>((i * 29) % 70 - 35) - shift);
    }
    return lab;
}

// 36 spectral values per patch: (p * 36 + k) mod 977 tenths plus 0.3, and
// 95.3 for the first value of the first patch.
inline std::vector<float> Spectra()
{
    // The running index reaches 1655, so it wraps once: patch 27, value 5 has index 977 and starts
    // again at 0.3. The largest value is 97.9.
    std::vector<float> values;
    for (int p = 0; p < 46; ++p)
        for (int k = 0; k < 36; ++k)
            values.push_back(p == 0 && k == 0 ? 95.3f
                                               : static_cast<float>(((p * 36 + k) % 977) * 0.1 + 0.3));
    return values;
}

inline kelpin::CVerifyDataSet MeasuredSet(int id, float shift)
{
    // The setters take the number of floats and not of patches: 46 x 3 = 138 colour values and 46
    // x 36 = 1656 spectral ones.
    kelpin::CVerifyDataSet set(id);
    const std::vector<float> lab = MeasuredLab(shift);
    set.SetColorValues(static_cast<int>(lab.size()), lab.data());
    const std::vector<float> spectra = Spectra();
    set.SetSpectra(static_cast<int>(spectra.size()), spectra.data());
    return set;
}

// A printer-test set: device CMYK 0..255 the server made of the samples.
inline kelpin::CVerifyDataSet ServerSet(int id)
{
    // The factors 0.9 and 0.95 keep the device values apart from the plain samples, so a result
    // that used the samples by mistake would differ.
    kelpin::CVerifyDataSet set(id);
    std::vector<float> device;
    for (int i = 0; i < 46; ++i) {
        // Set 10 is derived from the RGB patches: the complement of each channel times 0.9, then a
        // black that varies with the patch. Patch 9, {80, 30, 30}, gives 51 x 0.9 = 45.9, twice
        // 179 x 0.9 = 161.1, and black 63 % 40 = 23.
        if (id == 10) {
            for (int c = 0; c < 3; ++c)
                device.push_back(static_cast<float>(255 - kRgbTable[i][c] * 255 / 100) * 0.9f);
            device.push_back(static_cast<float>((i * 7) % 40));
        } else {
            // Integer division comes first: 70 % is 17850 / 100 = 178, then 178 x 0.95 = 169.1.
            for (int c = 0; c < 4; ++c)
                device.push_back(static_cast<float>(kCmykTable[i][c] * 255 / 100) * 0.95f);
        }
    }
    set.SetValues(static_cast<int>(device.size()), device.data());
    return set;
}

// Base of the engine tests. Session, catalogue and preferences are single instances shared by the
// whole process, so each test has to start by setting them anew.
class VerifyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(scratch.path().empty());
        // The environment must point into the scratch folder before the first preference is
        // written below, or the write would go to the configuration of whoever runs the tests.
        scratch.SetEnv("HOME", scratch / "home");
        scratch.SetEnv("XDG_CONFIG_HOME", scratch / "config");
        scratch.SetEnv("XDG_CONFIG_DIRS", scratch / "machine");
        SetPreferredMethod("dE 2000");

        kelpin::CVerifySession &s = kelpin::CVerifySession::Instance();
        s.SetJobId("job-1");
        s.SetWorkJobId("W-1");
        s.SetCmykSimProfileFile(kDefaultCmyk);
        s.SetRgbSimProfileFile(kSrgb);
        s.SetOutputProfileFile(kPsCmyk);
        s.SetInstrument("KVT TR-110");
        s.SetInstrumentOptions({{"ILLUMINATION_CONDITION", "2"}, {"APERTURE", "M1"}});
        s.SetDeviceId("SN42");
        // 2 rows x 23 columns make the 46 patches of a page.
        s.SetChartRows(2);
        s.SetChartColumns(23);
        s.SetSecondDeviceRun(false);
        s.SetServerName("Halvo One");
        s.SetServerIp("10.0.0.7");
        s.SetCmykSourceProfile("ISO Coated v2");
        s.SetRgbSourceProfile("sRGB IEC61966-2.1");
        // The name begins with a byte order mark, an invisible character that still counts in its
        // length and in comparisons.
        s.SetOutputProfile(wxString(wxUniChar(0xFEFF)) + "Press Output");
        s.SetMediaType("Plain");
        s.SetPageSize("A4");
        s.SetTestDate("2014-03-05T14:07:09");
        s.SetDeltaEMethodCode(1);
        // Puts back the states that an earlier test may have left in the shared catalogue.
        for (int t = 0; t <= 6; ++t)
            kelpin::CTestCatalogue::Instance().SetTestState(t, kelpin::TEST_STATE_INITIAL);
    }

    // Writes the preferred formula into the user's configuration; the next
    // result record reloads it.
    void SetPreferredMethod(const wxString &name)
    {
        // WriteString changes the stored value only; LoadAll then brings the shared instance in
        // line with it.
        commonui::CPreferences::WriteString("Preferences/General", "dE Calculation", name);
        commonui::CPreferences::Instance().LoadAll();
    }
    void SetTolerance(int id, float value)
    {
        commonui::CPreferences &p = commonui::CPreferences::Instance();
        // Loads first, so that saving the block writes this test's other tolerances and not ones
        // left in the shared instance by an earlier test.
        p.LoadAll();
        p.SetTolerance(id, value);
        p.SaveVerificationTolerances();
    }

    std::string MeasurementsDir() const
    {
        return std::string(kelpin::CMeasurementFolders::Instance().GetMeasurementsDir().utf8_str());
    }

    // -1 means that the catalogue has no test of that index.
    static int StateOf(int test)
    {
        for (const kelpin::TestCatalogueEntry &e : kelpin::CTestCatalogue::Instance().GetTests())
            if (e.index == test)
                return e.state;
        return -1;
    }

    // Declared before the scratch folder, so wx is started first and shut down last.
    wxInitializer wx_;
    testsupport::ScratchFolder scratch;
};

} // namespace verifytest
