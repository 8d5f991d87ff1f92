// The session file's XML reader: the tree the readers use, the same as
// wxXmlDocument's on every kind of node that a hand-edited file may hold,
// and read in one pass.
#include <gtest/gtest.h>

#include <string>

#include <wx/init.h>

#include "norvane/core/sessionxml.h"
#include "tests/norvane/core/scratchfolder.h"
#include "tests/norvane/core/session_xml_oracle.h"
#include "tests/support/bounded_child.h"

namespace
{

using norvane::ParseSessionXml;
using norvane::SessionXml;

std::string XmlDoc(const std::string &body)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<NorvaneSessionData>\n" + body +
           "\n</NorvaneSessionData>\n";
}

// `ascii` in UTF-16, little-endian, after its byte-order mark.
std::string Utf16(const std::string &ascii)
{
    std::string out = "\xFF\xFE";
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

class SessionXmlTest : public ::testing::Test
{
protected:
    wxInitializer wx_;
};

// Each document is read by both, with white-space-only text kept and
// dropped: both parse or both refuse, and the trees are the same.
TEST_F(SessionXmlTest, SameTreeAsWxXmlDocument)
{
    const std::string golden = testsupport::ReadFile(std::string(QUILLAR_TEST_DATA) + "/norvane/session-reset.xml");
    ASSERT_FALSE(golden.empty());
    const struct {
        const char *what;
        std::string xml;
        bool parses;
    } cases[] = {
        {"the writer's reset file", golden, true},
        {"escapes, references and line ends",
         XmlDoc("<PrinterNames>\n<string>R&amp;D &lt;main&gt; &#65;&#x42; caf\xC3\xA9</string>\n"
             "<string>a\r\nb\rc</string>\n</PrinterNames>"),
         true},
        {"map entries: both attributes, one of them, others",
         XmlDoc("<JPXMLs><KeyValue key=\"p&amp;1\" value=\"/a&#10;b\"/><KeyValue key=\"k\"/>"
             "<KeyValue value=\"v\" other=\"o\"/><KeyValue value='q' key=''/></JPXMLs>"),
         true},
        {"CDATA first, after text, empty, followed by text",
         XmlDoc("<CalibPDFs><string><![CDATA[<x>&]]>tail</string><string>head<![CDATA[cd]]></string>"
             "<string><![CDATA[]]>after</string><string><![CDATA[a]]><![CDATA[b]]></string></CalibPDFs>"),
         true},
        {"comments, instructions and child elements end a text node",
         XmlDoc("<CalibPDFs><string>a<!--c-->b</string><string><!--c-->b</string><string>a<?pi x?>b</string>"
             "<string>a<b>in</b>c</string><string><b>in</b>c</string><string><b><c>deep</c></b></string>"
             "</CalibPDFs>"),
         true},
        {"white space before and in the text",
         XmlDoc("<NorvaneComplete>\n  <string>\n  false</string>\n</NorvaneComplete>\n"
             "<CalibSet><string>  </string><string> <![CDATA[ x]]></string><string>\t<!--c--> y</string>"
             "<string> <b/> z</string><string>&#32;w</string></CalibSet>"),
         true},
        {"text directly in the root and in an element, and an element without entries",
         XmlDoc("loose<PrinterIds>bare<string>p1</string>more</PrinterIds><CalibSet/>"), true},
        {"letter case of names kept",
         "<norvanesessiondata><printerids><STRING>p</STRING></printerids></norvanesessiondata>", true},
        {"internal entities are not expanded",
         "<?xml version=\"1.0\"?><!DOCTYPE NorvaneSessionData [<!ENTITY e \"zz\">]>"
         "<NorvaneSessionData><CalibSet><string>a&e;b</string></CalibSet></NorvaneSessionData>",
         true},
        {"Latin-1 declared", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><R><E><s>caf\xE9</s></E></R>", true},
        {"a code page declared", "<?xml version=\"1.0\" encoding=\"windows-1252\"?><R><E><s>\x80 caf\xE9</s></E></R>",
         true},
        {"UTF-16 with its byte-order mark", Utf16("<R><E><s>x</s></E></R>"), true},
        {"an undefined entity", XmlDoc("<CalibSet><string>a&nope;b</string></CalibSet>"), false},
        {"an unclosed element", XmlDoc("<CalibSet><string>a</CalibSet>"), false},
        {"two roots", "<A/><B/>", false},
        {"a NUL byte", std::string("<A>\0</A>", 8), false},
        {"not XML", "this is not XML <<<", false},
        {"empty", "", false},
    };
    for (const auto &c : cases) {
        for (const bool keep : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (keep ? ", white space kept" : ", white space dropped"));
            SessionXml ours;
            SessionXml wx;
            const bool oursParsed = ParseSessionXml(c.xml.data(), c.xml.size(), keep, ours);
            const bool wxParsed = sessionxmltest::ParseThroughWx(c.xml, keep, wx);
            EXPECT_EQ(wxParsed, c.parses) << "the case is not what it says";
            ASSERT_EQ(oursParsed, wxParsed);
            if (oursParsed) {
                EXPECT_TRUE(ours == wx);
            }
        }
    }
}

// What the readers rely on, spelled out: the first text node of an entry,
// its attributes, white space kept or not.
TEST_F(SessionXmlTest, EntriesAndTheirText)
{
    const std::string xml = XmlDoc("<CalibPDFs>x<string> a<!--c-->b</string><string key=\"k\" value=\"\"/>"
                                "</CalibPDFs><NorvaneComplete><string>\n false</string></NorvaneComplete>");
    SessionXml kept;
    ASSERT_TRUE(ParseSessionXml(xml.data(), xml.size(), true, kept));
    EXPECT_EQ(kept.rootName, "NorvaneSessionData");
    ASSERT_EQ(kept.elements.size(), 2u);
    EXPECT_EQ(kept.elements[0].name, "CalibPDFs");
    ASSERT_EQ(kept.elements[0].entries.size(), 2u);
    EXPECT_EQ(kept.elements[0].entries[0].content, " a");
    EXPECT_FALSE(kept.elements[0].entries[0].hasKey);
    EXPECT_TRUE(kept.elements[0].entries[1].hasKey);
    EXPECT_EQ(kept.elements[0].entries[1].key, "k");
    EXPECT_TRUE(kept.elements[0].entries[1].hasValue);
    EXPECT_EQ(kept.elements[0].entries[1].value, "");
    EXPECT_EQ(kept.elements[1].entries[0].content, "\n false");

    SessionXml dropped;
    ASSERT_TRUE(ParseSessionXml(xml.data(), xml.size(), false, dropped));
    EXPECT_EQ(dropped.elements[0].entries[0].content, " a") << "a piece with more than white space stays whole";
    EXPECT_EQ(dropped.elements[1].entries[0].content, " false") << "the line end alone made no node";
}

// A value of almost 4 MB, a line end in every two bytes and a reference in
// every 64: the parser hands it over in 4 million pieces, and a text node
// copied whole for each piece (as wxXmlDocument's tree did) would take
// hours; read in one pass it takes a fraction of a second. The bound only
// keeps a regression from hanging the suite.
TEST_F(SessionXmlTest, ALongValueIsReadInOnePass)
{
    std::string value;
    std::string expected;
    while (value.size() < norvane::kMaxSessionFileSize - 200) {
        for (int i = 0; i < 29; ++i)
            value += "v\n";
        value += "&amp;\n";
        for (int i = 0; i < 29; ++i)
            expected += "v\n";
        expected += "&\n";
    }
    const std::string xml = XmlDoc("<CalibSet><string>" + value + "</string></CalibSet>");
    ASSERT_LE(xml.size(), norvane::kMaxSessionFileSize);
    const int code = quillarRunInBoundedChild(
        [&] {
            SessionXml tree;
            return ParseSessionXml(xml.data(), xml.size(), true, tree) &&
                           tree.elements.size() == 1 && tree.elements[0].entries.size() == 1 &&
                           tree.elements[0].entries[0].content == wxString::FromUTF8(expected)
                       ? 0
                       : 1;
        },
        30);
    EXPECT_EQ(code, 0) << "-1: the read did not finish in 30 seconds; 1: it read something else";
}

} // namespace
