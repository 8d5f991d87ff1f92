// The profiling controller's own state: removing and finding records, the
// current measurement file, the preferred colour-difference formula, the
// variation of repeated patches and the measurement text.
#include <cmath>

#include "common-ui/profileconfig.h"
#include "tests/support/decimal_comma_locale.h"
#include "profiling_fixture.h"

namespace
{

using norvane::MeasurementFileInfo;
using profilingtest::ProfilingTest;
using F = MeasurementFileInfo;

// Adds the colour-difference preference to the base fixture. The base SetUp points XDG_CONFIG_HOME
// into the scratch folder before a test body runs, so a preference written here is meant for this
// test's own configuration.
class ProfilingControllerTest : public ProfilingTest
{
protected:
    void SetFormula(const wxString &text)
    {
        commonui::CProfileConfig config("Halvo Lumora 4");
        // In a helper, a failed ASSERT leaves only the helper; the test that called it goes on
        // with its next line.
        ASSERT_TRUE(config.WriteString("/Preferences/General/dE Calculation", text));
    }
};

// RemoveFile answers true even when nothing matches, so its result says nothing about a removal.
// The test therefore counts records and list entries after each call.
TEST_F(ProfilingControllerTest, RemoveFileDropsRecordAndListEntry)
{
    Import({"full_a.it8", "full_b.it8"});
    // This is a copy, so the paths keep their indices while the controller's own list shrinks.
    const wxArrayString files = m_controller.GetImportFileList();

    EXPECT_TRUE(m_controller.RemoveFile(files[0] + "x")); // no such record
    EXPECT_EQ(2u, m_controller.GetRecords().size());
    EXPECT_EQ(2u, m_controller.GetImportFileList().size());

    EXPECT_TRUE(m_controller.RemoveFile(files[0].Upper())); // case-sensitive
    EXPECT_EQ(2u, m_controller.GetRecords().size());

    EXPECT_TRUE(m_controller.RemoveFile(files[0]));
    ASSERT_EQ(1u, m_controller.GetRecords().size());
    EXPECT_EQ("full_b", m_controller.GetRecords()[0][F::Name]);
    ASSERT_EQ(1u, m_controller.GetImportFileList().size());
    EXPECT_EQ(files[1], m_controller.GetImportFileList()[0]);
    // One record is left, and as long as there is one the colour space of the import stays fixed.
    EXPECT_TRUE(m_controller.IsImportColorSpaceKnown());

    // The last record gone, a file of another colour space is accepted.
    EXPECT_TRUE(m_controller.RemoveFile(files[1]));
    EXPECT_FALSE(m_controller.IsImportColorSpaceKnown());
    EXPECT_TRUE(m_controller.GetImportColorSpace().empty());
    // The RGB file gets in only because removing the last record forgot CMYK; after Clear the same
    // file is refused with -103.
    EXPECT_TRUE(m_controller.ImportMeasurementFile(Copy("rgb.it8")));
    EXPECT_TRUE(m_messages.empty());
}

// A file can be imported successfully and be listed without giving a record. RemoveFile must then
// work from the list alone, otherwise the path would stay listed.
TEST_F(ProfilingControllerTest, RemoveFileUnlistsAFileWithoutRecord)
{
    const wxString path = Copy("latin1.it8");
    ASSERT_TRUE(m_controller.ImportMeasurementFile(path));
    ASSERT_TRUE(m_controller.GetRecords().empty());
    EXPECT_TRUE(m_controller.RemoveFile(path));
    EXPECT_TRUE(m_controller.GetImportFileList().empty());
    // The file measured again is imported again.
    EXPECT_TRUE(m_controller.ImportMeasurementFile(path));
    EXPECT_TRUE(m_messages.empty());
}

// The key is compared with the record's name and with its full path, in both cases exactly:
// "FULL_B" finds nothing. A miss, including the empty key, is answered with an empty record and
// not with an error.
TEST_F(ProfilingControllerTest, FindFileInfoByNameOrPath)
{
    Import({"full_a.it8", "full_b.it8"});
    const wxString pathB = m_controller.GetImportFileList()[1];
    const struct {
        wxString key;
        wxString name; // empty: an empty record
    } cases[] = {
        {"full_a", "full_a"},
        {"full_b", "full_b"},
        {pathB, "full_b"},
        {"FULL_B", ""},
        {"full_c", ""},
        {"", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key.ToStdString());
        const MeasurementFileInfo info = m_controller.FindFileInfo(c.key);
        EXPECT_EQ(c.name, info[F::Name]);
        EXPECT_EQ(c.name.empty(), info.IsEmpty());
    }
    EXPECT_EQ("Site/ServerB/prn2", m_controller.FindFileInfo(pathB)[F::PrinterName]);
}

// Clear differs from removing the last file. Both empty the records and the list, but Clear keeps
// the import flag and the colour space.
TEST_F(ProfilingControllerTest, ClearKeepsFlagsAndColourSpace)
{
    Import({"full_a.it8"});
    m_controller.Clear();
    EXPECT_TRUE(m_controller.GetRecords().empty());
    EXPECT_TRUE(m_controller.GetImportFileList().empty());
    EXPECT_TRUE(m_controller.GetCurrentFileInfo().IsEmpty());
    EXPECT_TRUE(m_controller.IsImportDone());
    EXPECT_EQ("CMYK", m_controller.GetImportColorSpace());
    // The same file may be imported again, an RGB file still not.
    EXPECT_TRUE(m_controller.ImportMeasurementFile(Copy("full_a.it8")));
    wxString rgb = Copy("rgb.it8");
    // -103 is the answer for a file whose colour space differs from that of the import, here RGB
    // against the CMYK that was kept.
    EXPECT_EQ(-103, m_controller.CheckMeasurementFile(rgb));
}

// The current file is held as a path and its index is looked up in the list. When the entry before
// it is removed, the index falls from 1 to 0 while the path still names the same file.
TEST_F(ProfilingControllerTest, CurrentMeasurementFileFollowsTheList)
{
    Import({"full_a.it8", "full_b.it8"});
    const wxArrayString files = m_controller.GetImportFileList();
    m_controller.SetCurrentMeasurementFile(files[1]);
    EXPECT_EQ(files[1], m_controller.GetCurrentMeasurementFile());
    EXPECT_EQ(1, m_controller.GetCurrentFileIndex());
    m_controller.RemoveFile(files[0]);
    EXPECT_EQ(0, m_controller.GetCurrentFileIndex());
    m_controller.RemoveFile(files[1]); // no record left
    EXPECT_TRUE(m_controller.GetCurrentMeasurementFile().empty());
    EXPECT_EQ(-1, m_controller.GetCurrentFileIndex());

    // A path that is not on the list is accepted as the current file; only its index is -1.
    m_controller.SetCurrentMeasurementFile("elsewhere.it8");
    EXPECT_EQ(-1, m_controller.GetCurrentFileIndex());
    m_controller.ClearCurrentFile();
    EXPECT_TRUE(m_controller.GetCurrentMeasurementFile().empty());
}

TEST_F(ProfilingControllerTest, DeltaEMethodFromSuiteConfiguration)
{
    // This has to come before the first SetFormula, since it checks the answer when the
    // configuration holds no value.
    EXPECT_EQ(0, m_controller.GetDeltaEMethod()); // no value
    // The text must match exactly. A small "e" or a trailing space gives 0, which is also the
    // number of "dE ab", so 0 does not tell a chosen formula from an unknown one.
    const struct {
        const char *text;
        int method;
    } cases[] = {
        {"dE ab", 0}, {"dE 2000", 1}, {"dE 94", 2}, {"dE CMC", 3},
        {"de 2000", 0}, {"dE 2000 ", 0}, {"", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        SetFormula(c.text);
        EXPECT_EQ(c.method, m_controller.GetDeltaEMethod());
    }
}

// The worked figure is the square root of 0.01 + 3.24 + 1.00 = 4.25, which is about 2.06. The
// outputs start at -1, a value no colour difference can take.
TEST_F(ProfilingControllerTest, VariationOfRepeatedPatches)
{
    const wxString path = Copy("full_a.it8");
    // Six patches are measured twice; the largest repeat differs by
    // (0.1, 1.8, -1.0) in Lab: dE 76 2.06.
    double average = -1, maximum = -1;
    ASSERT_TRUE(m_controller.GetMeasurementVariation(path, average, maximum, true));
    EXPECT_NEAR(2.06, maximum, 0.02);
    EXPECT_GT(average, 0.0);
    EXPECT_LT(average, maximum);

    // The preferred formula is the one used: dE 94 weighs these chroma
    // differences far less.
    SetFormula("dE 94");
    double average94 = -1, maximum94 = -1;
    ASSERT_TRUE(m_controller.GetMeasurementVariation(path, average94, maximum94, true));
    // With a maximum near 2.06 the dE 94 value must lie below about 1.56, a gap too wide to come
    // from rounding.
    EXPECT_LT(maximum94, maximum - 0.5);

    // A file that does not load leaves the outputs alone.
    double a = 7, m = 8;
    // The two start values differ, so exchanged outputs would be noticed as well as overwritten
    // ones.
    EXPECT_FALSE(m_controller.GetMeasurementVariation(Copy("garbage.it8"), a, m, true));
    EXPECT_EQ(7, a);
    EXPECT_EQ(8, m);

    // The import records the same values.
    SetFormula("dE ab");
    // The import runs after the formula is back at "dE ab". That is the same method as with no
    // value set, so the records can be compared with the first average and maximum.
    Import({"full_a.it8"});
    const MeasurementFileInfo info = m_controller.GetRecords()[0];
    // The record holds text with one decimal, so 2.06 is stored as "2.1".
    EXPECT_EQ(wxString::Format("%0.1f", average), info[F::AverageVariation]);
    EXPECT_EQ(wxString::Format("%0.1f", maximum), info[F::MaxVariation]);
}

TEST_F(ProfilingControllerTest, VariationTextsKeepTheirPointUnderADecimalCommaLocale)
{
    // The profile information reads these texts back with a point.
    double average = -1, maximum = -1;
    // The numbers to compare with are computed before the decimal comma comes into force.
    ASSERT_TRUE(m_controller.GetMeasurementVariation(Copy("full_a.it8"), average, maximum, true));
    QuillarCommaNumericScope comma;
    // Without an active comma locale the checks below would pass without proving anything.
    ASSERT_TRUE(comma.Active());
    Import({"full_a.it8"});
    ASSERT_TRUE(m_controller.FillSessionFromMeasurement(nullptr));
    const MeasurementFileInfo info = m_controller.GetRecords()[0];
    for (const wxString &text : {info[F::AverageVariation], info[F::MaxVariation]}) {
        EXPECT_NE(wxNOT_FOUND, text.Find('.')) << text;
        EXPECT_EQ(wxNOT_FOUND, text.Find(',')) << text;
    }
    double read = 0;
    ASSERT_TRUE(info[F::MaxVariation].ToCDouble(&read));
    // 0.05 is the most that rounding to one decimal can change. ToCDouble reads a point whatever
    // the locale is.
    EXPECT_NEAR(maximum, read, 0.05);
    EXPECT_NE(wxNOT_FOUND, m_controller.GetMeasurementText().Find(
                               "<KeyValue key=\"MAX_VARIATION\" value=\"" + info[F::MaxVariation] + "\"/>"));
}

// Of two imported files only the first supplies the text. The variation entries are in it from the
// start with empty values, and FillSessionFromMeasurement has to run before they carry numbers.
TEST_F(ProfilingControllerTest, MeasurementTextOfTheFirstImportedFile)
{
    EXPECT_TRUE(m_controller.GetMeasurementText().empty()); // nothing imported, no profile

    Import({"full_a.it8", "full_b.it8"});
    // Before the session was filled: no reference path, empty variation values.
    const wxString before = m_controller.GetMeasurementText();
    EXPECT_NE(wxNOT_FOUND, before.Find("<KeyValue key=\"TRACKING_ID\" value=\"58DD-C4E7\"/>"));
    EXPECT_NE(wxNOT_FOUND, before.Find("<KeyValue key=\"AVERAGE_VARIATION\" value=\"\"/>"));
    EXPECT_NE(wxNOT_FOUND, before.Find("<KeyValue key=\"MAX_VARIATION\" value=\"\"/>"));

    ASSERT_TRUE(m_controller.FillSessionFromMeasurement(nullptr));
    // The record is fetched after the session was filled, so its variation texts are the ones the
    // measurement text must repeat.
    const MeasurementFileInfo first = m_controller.GetRecords()[0];
    const wxString after = m_controller.GetMeasurementText();
    EXPECT_NE(wxNOT_FOUND, after.Find("<KeyValue key=\"MAX_VARIATION\" value=\"" +
                                      first[F::MaxVariation] + "\"/>"))
        << after;
    EXPECT_NE(wxNOT_FOUND, after.Find("<KeyValue key=\"AVERAGE_VARIATION\" value=\"" +
                                      first[F::AverageVariation] + "\"/>"));
}

} // namespace
