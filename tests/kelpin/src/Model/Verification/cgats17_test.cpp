// The CGATS.17 XML document: the written text against goldens, replacement
// of sections and tables, escaping, and the file.
#include <clocale>

#include <wx/sstream.h>
#include <wx/xml/xml.h>

#include "kelpin/src/Model/Verification/cgats17document.h"
#include "tests/support/write_faults.h"
#include "tests/support/decimal_comma_locale.h"
#include "verifyfixture.h"

namespace {

using kelpin::CCgats17Document;

const char *const kHead = "<?xml version=\"1.0\" standalone=\"yes\"?>\n"
                          "<?DOCTYPE cgats17 SYSTEM \"cgats_data.dtd\" []?>\n"
                          "<cgats17 std_version=\"1.0\" dtd_version=\"1.0\">\n";

// The small document of the golden, built in an order that differs from
// the written one where the order must not matter.
void BuildSmall(CCgats17Document &d)
{
    d.SetPreambleKeyword("extra", "first");
    d.SetCreated(wxDateTime(5, wxDateTime::Mar, 2014, 14, 7, 9));
    d.SetFileDescriptor("Small");
    d.SetPreambleKeyword("extra", "last");
    d.AddDataSection("1001");
    d.SetInstrumentation("1001", "M", "X", "7");
    d.SetMeasurementSource("1001", "D50");
    d.SetFilter("1001", "non uv");
    d.AddWeightingFunction("1001", "illuminant", "D50");
    d.AddWeightingFunction("1001", "observer", "2 degree");
    d.AddComputationParameter("1001", "DEpeak", "7.0");
    d.AddTable("1001", "2001");
    d.SetTableDescriptor("1001", "2001", "Reference");
    d.SetTableName("1001", "2001", "M1");
    d.SetNumberOfSets("1001", "2001");
    d.AddField("1001", "2001", 1, "SAMPLE_ID");
    d.AddField("1001", "2001", 2, "XYZ_1");
    d.AddField("1001", "2001", 3, "XYZ_2");
    const float row2[] = {-0.5f, 100.25f};
    const float row0[] = {1.0f, 95.3f, 96.1f, 81.2f};
    const float row1[] = {12.9f, 0.5f};
    d.SetRow("1001", "2001", 2, row2, 2);
    d.SetRow("1001", "2001", 0, row0, 4);
    d.SetRow("1001", "2001", 1, row1, 2);
    d.AddTable("1001", "2002");
    d.SetTableDescriptor("1001", "2002", "Second");
    d.SetTableName("1001", "2002", "M2");
    d.SetNumberOfSets("1001", "2002");
    d.AddField("1001", "2002", 1, "SAMPLE_ID");
    const float last[] = {46.0f};
    d.SetRow("1001", "2002", 0, last, 1);
}

TEST(Cgats17Document, FreshDocumentHasOnlyTheStandardPreamble)
{
    CCgats17Document d;
    EXPECT_EQ(d.BuildXml(), std::string(kHead) +
                                "  <cgats17.preamble>\n"
                                "    <standard>CGATS.17</standard>\n"
                                "    <originator>Korvanti</originator>\n"
                                "  </cgats17.preamble>\n"
                                "</cgats17>\n");
}

TEST(Cgats17Document, MatchesTheGoldenInEveryLocale)
{
    const std::string golden = verifytest::ReadFile(VERIFY_TEST_DATA "/cgats17_small.xml");
    ASSERT_FALSE(golden.empty());
    CCgats17Document d;
    BuildSmall(d);
    EXPECT_EQ(d.BuildXml(), golden);

    // The same bytes with a decimal comma in the C library's numbers.
    std::string commaText;
    char check[16];
    {
        QuillarCommaNumericScope comma;
        ASSERT_TRUE(comma.Active());
        commaText = d.BuildXml();
        std::snprintf(check, sizeof check, "%0.1f", 0.0);
    }
    EXPECT_STREQ(check, "0,0");
    EXPECT_EQ(commaText, golden);
}

TEST(Cgats17Document, AddingAgainReplacesSectionsAndTables)
{
    CCgats17Document d;
    BuildSmall(d);
    // A second round, as for the next test: the table is emptied and
    // refilled, the section replaced; only their new contents are written.
    d.AddTable("1001", "2001");
    ASSERT_NE(d.FindDataSection("1001"), nullptr);
    EXPECT_TRUE(d.FindDataSection("1001")->FindTable("2001")->rows.empty());
    EXPECT_TRUE(d.FindDataSection("1001")->FindTable("2001")->fields.empty());
    d.AddDataSection("1001");
    EXPECT_TRUE(d.FindDataSection("1001")->tables.empty());
    EXPECT_EQ(d.FindDataSection("1001 "), nullptr);
    const std::string xml = d.BuildXml();
    EXPECT_EQ(xml.find("<table_name>"), std::string::npos);
    EXPECT_NE(xml.find("<file_descriptor>Small</file_descriptor>"), std::string::npos);
    // Setters on what was never added change nothing.
    d.SetModel("9999", "Y");
    d.AddField("1001", "2001", 1, "SAMPLE_ID");
    EXPECT_EQ(d.BuildXml(), xml);
}

TEST(Cgats17Document, MarkupInTextsIsEscapedAndParsesBack)
{
    CCgats17Document d;
    d.SetFileDescriptor("A&B<C");
    d.AddDataSection("1001");
    d.SetInstrumentation("1001", "M\"x\"", "A&B<C", "7>6");
    d.AddComputationParameter("1001", "ReferenceProfile", "/tmp/A&B<C.icc");
    const std::string xml = d.BuildXml();
    EXPECT_NE(xml.find("<file_descriptor>A&amp;B&lt;C</file_descriptor>"), std::string::npos);
    // The head's second line is not a document type declaration; parse the
    // rest.
    std::string body = xml;
    body.erase(body.find("<?DOCTYPE"), body.find("\n", body.find("<?DOCTYPE")) + 1 - body.find("<?DOCTYPE"));
    wxStringInputStream in(wxString::FromUTF8(body));
    wxXmlDocument doc;
    ASSERT_TRUE(doc.Load(in));
    wxXmlNode *preamble = doc.GetRoot()->GetChildren();
    ASSERT_EQ(preamble->GetName(), "cgats17.preamble");
    wxString descriptor;
    for (wxXmlNode *n = preamble->GetChildren(); n; n = n->GetNext())
        if (n->GetName() == "file_descriptor")
            descriptor = n->GetNodeContent();
    EXPECT_EQ(descriptor, "A&B<C");
    wxXmlNode *header = preamble->GetNext()->GetChildren();
    wxXmlNode *instrumentation = header->GetChildren();
    EXPECT_EQ(instrumentation->GetAttribute("model"), "A&B<C");
    EXPECT_EQ(instrumentation->GetAttribute("manufacturer"), "M\"x\"");
    EXPECT_EQ(instrumentation->GetNodeContent(), "A&B<C, M\"x\", 7>6");
}

TEST(Cgats17Document, WriteCreatesTheFolderAndOverwrites)
{
    testsupport::ScratchFolder scratch;
    const std::string path = scratch / "a/b/data.xml";
    CCgats17Document d;
    BuildSmall(d);
    ASSERT_TRUE(d.WriteXml(path));
    EXPECT_EQ(verifytest::ReadFile(path), verifytest::ReadFile(VERIFY_TEST_DATA "/cgats17_small.xml"));
    CCgats17Document fresh;
    ASSERT_TRUE(fresh.WriteXml(path));
    EXPECT_EQ(verifytest::ReadFile(path), fresh.BuildXml());
    // A path whose folder cannot be made fails.
    testsupport::WriteFile(scratch / "file", "x");
    EXPECT_FALSE(fresh.WriteXml(scratch / "file/sub/data.xml"));
}

// A data file that cannot be written whole leaves the previous one as it
// was, reports the failure and leaves no temporary file behind.
TEST(Cgats17Document, AFailedWriteKeepsThePreviousFile)
{
    testsupport::ScratchFolder scratch;
    const std::string path = scratch / "data.xml";
    CCgats17Document d;
    BuildSmall(d);
    ASSERT_GT(d.BuildXml().size(), 200u);
    quillarCheckWriteFaults(
        path, [&] { testsupport::WriteFile(path, "<previous data file/>"); },
        [&] { return d.WriteXml(path); }, 100);
}

} // namespace
