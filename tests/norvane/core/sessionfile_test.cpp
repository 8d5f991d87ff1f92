/*
 * Checks how a session is saved to its XML file and read back. Populate fills a CMatchSession, the
 * fixture's Write saves it through CMatchHelper, and ReadSessionFile applies the file to a second
 * session that is compared with the first. The reader's rules are then tried on hand-made
 * documents from Doc, including order of elements, bad numbers, paths outside the permitted
 * folders and things that are not regular files. The fixture gives each test a scratch folder,
 * which also stands in for the home folder, and a silent message box handler. The test that uses
 * the process-wide session has to put its name back.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <wx/init.h>

#include "common-ui/messagebox.h"
#include "norvane/core/matchhelper.h"
#include "norvane/core/matchsession.h"
#include "norvane/core/sessionxml.h"
#include "tests/norvane/core/scratchfolder.h"
#include "tests/support/bounded_child.h"
#include "tests/support/write_faults.h"

namespace
{

using norvane::CMatchHelper;
using norvane::CMatchSession;
using testsupport::Exists;
using testsupport::ReadFile;
using testsupport::WriteFile;

// Nothing exists at this path, so sessions built with it have no library to load. The tests below
// need only the data that a session holds.
const char kMissingLibrary[] = "/nonexistent/libCambrow.so";

// Keeps the order of the items, which matters because the session's lists are matched by position.
wxArrayString Strings(std::initializer_list<const wchar_t *> items)
{
    wxArrayString list;
    for (const wchar_t *item : items)
        list.Add(item);
    return list;
}

// The expected bytes for a session after Reset. Any deliberate change to the written format, even
// to white space, needs this data file changed with it.
std::string Golden()
{
    return ReadFile(std::string(QUILLAR_TEST_DATA) + "/norvane/session-reset.xml");
}

// A session with every datum of the session file set, names and paths
// holding characters that XML must escape; its files lie in `folder`.
void Populate(CMatchSession &s, const std::string &folder)
{
    // The names passed in start with a slash because `folder` has none at its end. Converting from
    // UTF-8 explicitly keeps the result independent of the locale.
    const auto in = [&](const char *name) { return wxString::FromUTF8(folder + name); };
    const auto inAll = [&](std::initializer_list<const char *> names) {
        wxArrayString list;
        for (const char *name : names)
            list.Add(in(name));
        return list;
    };
    // Position ties the three lists together: the second printer is "P<2" on server srv "b" with
    // the Café name. The calibration-set lists further down pick the first and third of each, so
    // they must stay in step with these.
    s.SetPrinterIds(Strings({L"P&1", L"P<2", L"P3"}));
    s.SetServerNames(Strings({L"srv-a", L"srv \"b\"", L"srv>c"}));
    // The third name checks that spaces at both ends survive, and the second that text beyond
    // ASCII is written as UTF-8.
    s.SetPrinterNames(Strings({L"R&D <main>", L"Caf\u00e9 \u65e5\u672c", L"  spaced  "}));
    // These paths have to lie in the session's folder, since the reader replaces a listed path
    // from elsewhere with an empty string and the round trip would then differ.
    s.SetCalibPDFs(inAll({"/cal 1.pdf", "/cal&2.pdf"}));
    s.SetCalibChartIT8s(inAll({"/cal1.txt"}));
    s.SetRurirezuPDFs(inAll({"/prof<1>.pdf"}));
    s.SetRurirezuChartIT8s(inAll({"/prof1.txt", "/prof2.txt"}));
    s.SetJpXmlPath(wxT("P&1"), in("/JPXML_P&1.xml"));
    s.SetJpXmlPath(wxT("P3"), in("/a\"b'c.xml")); // P<2 has none
    // This path is outside the session's folder, and the round trip still expects it back
    // unchanged.
    s.SetTempProfile(wxT("P<2"), wxT("/tmp/t<2>.icc"));
    s.SetCalibSetId(wxT("P&1"), wxT("cs&1"));
    // This id is written as an attribute, where XML parsing turns a literal tab into a space. It
    // comes back equal only if the tab is preserved, for example as a character reference.
    s.SetCalibSetId(wxT("P3"), wxT("cs\t3"));
    s.SetCalibIT8sMeasured(inAll({"/m&1.txt"}));
    s.SetRurirezuIT8sMeasured(inAll({"/r1.txt", "/r2.txt"}));
    s.SetPrinterIdsCalset(Strings({L"P&1", L"P3"}));
    s.SetServerNamesCalset(Strings({L"srv-a", L"srv>c"}));
    // A printer left out of the calibration set keeps its profile; P&1
    // and P3 have none.
    s.SetOutputProfile(wxT("P<2"), wxT("out<2>.icc"));
    s.SetPrinterNamesCalset(Strings({L"R&D <main>", L"  spaced  "}));
    s.SetCalibSetName(wxT("Set & <1>"));
    // The flag must be true for the count and PDF to be read back, because the reader ignores both
    // while it is false. The counts 3 and 7 differ so that a swap of the two groups shows, and
    // both lie in the accepted range of 1 to 100.
    s.SetWarmUpPageRequiredCalibration(true);
    s.SetNumWarmUpPagesCalibration(3);
    s.SetWarmUpPagesPdfCalibration(in("/w/cal&warm.pdf"));
    s.SetWarmUpPageRequiredRurirezu(true);
    s.SetNumWarmUpPagesRurirezu(7);
    s.SetWarmUpPagesPdfRurirezu(in("/w/prof<warm>.pdf"));
    s.SetCalibWorkflowDone(true);
    s.SetRurirezuWorkflowDone(true);
    s.SetSessionComplete(true);
}

// Fixture that isolates each test in a scratch folder. The session file's own folder is
// deliberately not created here, so a test that places files there without Write must make it
// first.
class SessionFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp skips the test body, so no test runs with paths built on an
        // empty folder name.
        ASSERT_FALSE(scratch_.path().empty());
        // Must precede any use of the default session folder, which lies under the home folder.
        // Without it WriteSessionFile would write into the real one.
        scratch_.SetEnv("HOME", scratch_ / "home");
        scratch_.SetEnv("XDG_CONFIG_HOME", scratch_ / "home/.config");
        previous_ = commonui::SetMessageBoxHandler(
            [](const wxString &, const wxString &, long, wxWindow *) { return wxOK; });
        path_ = scratch_ / "session/Norvane.xml";
    }
    void TearDown() override { commonui::SetMessageBoxHandler(previous_); }

    bool Write(const CMatchSession &s)
    {
        return CMatchHelper::WriteSessionFileTo(s, wxString::FromUTF8(path_));
    }
    // Entries of the session folder other than the session file.
    std::string Leftovers()
    {
        // The -A option shows hidden names as well, and -x drops only a line that matches as a
        // whole, so a temporary file such as "Norvane.xml.tmp" would still be reported.
        std::string cmd = "ls -A '" + (scratch_ / "session") + "' | grep -vx Norvane.xml";
        FILE *p = popen(cmd.c_str(), "r");
        std::string out;
        char buf[256];
        // A name longer than the buffer arrives in pieces, which the appending joins again.
        while (p && fgets(buf, sizeof buf, p))
            out += buf;
        if (p)
            pclose(p);
        return out;
    }

    // Declared first, so wxWidgets is initialised before the other members are built and shut down
    // after they are gone.
    wxInitializer wx_;
    testsupport::ScratchFolder scratch_;
    commonui::MessageBoxHandler previous_;
    std::string path_;
};

TEST_F(SessionFile, ResetSessionWritesTheGoldenFile)
{
    CMatchSession session(kMissingLibrary);
    session.Reset();
    ASSERT_TRUE(Write(session)); // the session folder is created
    // Compares whole contents, so order of elements, line ends and the final newline count too.
    EXPECT_EQ(ReadFile(path_), Golden());
}

TEST_F(SessionFile, PopulatedSessionIsEscapedAndReadsBackEqual)
{
    CMatchSession written(kMissingLibrary);
    Populate(written, scratch_ / "session");
    ASSERT_TRUE(Write(written));
    const std::string text = ReadFile(path_);
    // EF BB BF is the UTF-8 byte order mark; the file must start directly with its text. Line ends
    // are a bare line feed.
    EXPECT_NE(text.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_EQ(text.find('\r'), std::string::npos);
    const std::string in = scratch_ / "session";
    // Text and attributes escape differently: a double quote in an attribute becomes &quot; while
    // the apostrophe stays. The maps differ too: JPXMLs has no entry for "P<2", which has no path,
    // but Output_Profile lists each of the three printers, with an empty value for the two without
    // a profile.
    const std::vector<std::string> parts = {
             "<string>R&amp;D &lt;main&gt;</string>\n",
             "<string>Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC</string>\n",
             "<string>  spaced  </string>\n",
             "<JPXMLs>\n<KeyValue key=\"P&amp;1\" value=\"" + in + "/JPXML_P&amp;1.xml\"/>\n"
             "<KeyValue key=\"P3\" value=\"" + in + "/a&quot;b'c.xml\"/>\n</JPXMLs>\n",
             "<TEMPPROFILEs>\n<KeyValue key=\"P&lt;2\" "
             "value=\"/tmp/t&lt;2&gt;.icc\"/>\n</TEMPPROFILEs>\n",
             "<Output_Profile>\n<KeyValue key=\"P&amp;1\" value=\"\"/>\n"
             "<KeyValue key=\"P&lt;2\" value=\"out&lt;2&gt;.icc\"/>\n"
             "<KeyValue key=\"P3\" value=\"\"/>\n</Output_Profile>\n",
             "<Num_WarmUpPages_Rurirezu>\n<string>7</string>\n</Num_WarmUpPages_Rurirezu>\n",
         };
    for (const std::string &expected : parts) {
        EXPECT_NE(text.find(expected), std::string::npos) << expected;
    }

    // A separate session, reset first, so that a value can match only if it came through the file.
    CMatchSession read(kMissingLibrary);
    read.Reset();
    ASSERT_TRUE(CMatchHelper::ReadSessionFile(read, wxString::FromUTF8(path_)));
    EXPECT_EQ(read.GetPrinterIds(), written.GetPrinterIds());
    EXPECT_EQ(read.GetServerNames(), written.GetServerNames());
    EXPECT_EQ(read.GetPrinterNames(), written.GetPrinterNames());
    EXPECT_EQ(read.GetCalibPDFs(), written.GetCalibPDFs());
    EXPECT_EQ(read.GetCalibChartIT8s(), written.GetCalibChartIT8s());
    EXPECT_EQ(read.GetRurirezuPDFs(), written.GetRurirezuPDFs());
    EXPECT_EQ(read.GetRurirezuChartIT8s(), written.GetRurirezuChartIT8s());
    EXPECT_EQ(read.GetCalibIT8sMeasured(), written.GetCalibIT8sMeasured());
    EXPECT_EQ(read.GetRurirezuIT8sMeasured(), written.GetRurirezuIT8sMeasured());
    EXPECT_EQ(read.GetPrinterIdsCalset(), written.GetPrinterIdsCalset());
    EXPECT_EQ(read.GetServerNamesCalset(), written.GetServerNamesCalset());
    EXPECT_EQ(read.GetPrinterNamesCalset(), written.GetPrinterNamesCalset());
    // Some of these ids have no entry, such as "P<2" in the JPXML and calibration-set maps. The
    // getters must then answer the same for the read session as for the written one.
    for (const wchar_t *id : {L"P&1", L"P<2", L"P3"}) {
        EXPECT_EQ(read.GetJpXmlPath(id), written.GetJpXmlPath(id)) << wxString(id);
        EXPECT_EQ(read.GetTempProfile(id), written.GetTempProfile(id)) << wxString(id);
        EXPECT_EQ(read.GetCalibSetId(id), written.GetCalibSetId(id)) << wxString(id);
    }
    for (const wchar_t *id : {L"P&1", L"P<2", L"P3"})
        EXPECT_EQ(read.GetOutputProfile(id), written.GetOutputProfile(id)) << wxString(id);
    // Pins the value itself, since the comparison above would also hold if both sessions had lost
    // it.
    EXPECT_EQ(read.GetOutputProfile(wxT("P<2")), wxT("out<2>.icc"));
    EXPECT_EQ(read.GetCalibSetName(), written.GetCalibSetName());
    EXPECT_TRUE(read.IsWarmUpPageRequiredCalibration());
    EXPECT_EQ(read.GetNumWarmUpPagesCalibration(), 3);
    EXPECT_EQ(read.GetWarmUpPagesPdfCalibration(), written.GetWarmUpPagesPdfCalibration());
    EXPECT_TRUE(read.IsWarmUpPageRequiredRurirezu());
    EXPECT_EQ(read.GetNumWarmUpPagesRurirezu(), 7);
    EXPECT_EQ(read.GetWarmUpPagesPdfRurirezu(), written.GetWarmUpPagesPdfRurirezu());
    EXPECT_TRUE(read.GetCalibWorkflowDone());
    EXPECT_TRUE(read.IsSessionComplete());
    // The profiling-workflow flag is never restored from the file.
    EXPECT_FALSE(read.IsRurirezuWorkflowDone());

    // Writing what was read gives the same file, apart from that flag.
    read.SetRurirezuWorkflowDone(true);
    // Comparing the built texts also covers data that has no getter check above, and shows that
    // reading and writing again is stable.
    EXPECT_EQ(CMatchHelper::BuildSessionFileText(read),
              CMatchHelper::BuildSessionFileText(written));
}

TEST_F(SessionFile, RewritesAreIdenticalAndAShorterOneLeavesNothingOfTheLonger)
{
    CMatchSession session(kMissingLibrary);
    Populate(session, scratch_ / "session");
    ASSERT_TRUE(Write(session));
    const std::string first = ReadFile(path_);
    // The second write replaces an existing file, and its bytes must not depend on the time or on
    // the number of writes.
    ASSERT_TRUE(Write(session));
    EXPECT_EQ(ReadFile(path_), first);

    session.Reset();
    ASSERT_TRUE(Write(session));
    // Guards the test itself: only a shorter second text can reveal a tail left over from the
    // first.
    ASSERT_LT(Golden().size(), first.size());
    EXPECT_EQ(ReadFile(path_), Golden());
    EXPECT_EQ(Leftovers(), "");
}

TEST_F(SessionFile, WriteThroughARegularFileFailsAndChangesNothing)
{
    // A folder cannot be created below a regular file, so "/sub" fails for any user, even one whom
    // permissions would not stop.
    const std::string plain = scratch_ / "plain";
    WriteFile(plain, "not a folder");
    CMatchSession session(kMissingLibrary);
    EXPECT_FALSE(
        CMatchHelper::WriteSessionFileTo(session, wxString::FromUTF8(plain + "/sub/Norvane.xml")));
    EXPECT_EQ(ReadFile(plain), "not a folder");
}

TEST_F(SessionFile, FailedWriteLeavesThePreviousFileIntact)
{
    CMatchSession session(kMissingLibrary);
    // Puts a good file in place first. The session is then filled with other data, so that even a
    // partly successful write would change the bytes compared.
    ASSERT_TRUE(Write(session));
    const std::string before = ReadFile(path_);
    Populate(session, scratch_ / "session");
    // The target a folder, a full disk with nothing or part of the file
    // fitting, a folder that cannot be written.
    quillarCheckWriteFaults(path_, [&] { WriteFile(path_, before); }, [&] { return Write(session); });
    // A failed write must also remove whatever it put beside the target.
    EXPECT_EQ(Leftovers(), "");
}

TEST_F(SessionFile, WriteSessionFileUsesTheCurrentSessionsFolder)
{
    CMatchSession &current = CMatchSession::Instance();
    // Instance is shared by the whole process, so the name is saved here and restored at the end
    // for whatever runs later.
    const wxString oldName = current.GetSessionName();
    // The ampersand belongs in the folder name as it is; escaping applies to the XML text, not to
    // the path.
    current.SetSessionName(wxT("Shop & Co"));
    const std::string file =
        scratch_ / "home/Documents/Halvo Lumora 4/Norvane/Shop & Co/Norvane.xml";
    EXPECT_TRUE(CMatchHelper::Instance().WriteSessionFile());
    EXPECT_EQ(ReadFile(file), CMatchHelper::BuildSessionFileText(current).ToStdString(wxConvUTF8));

    // As a folder name ".." would lead one level up, from Norvane to its parent. The write must be
    // refused, and the two checks after it look for a file in the parent and directly in Norvane.
    current.SetSessionName(wxT(".."));
    EXPECT_FALSE(CMatchHelper::Instance().WriteSessionFile());
    EXPECT_FALSE(Exists(scratch_ / "home/Documents/Halvo Lumora 4/Norvane.xml"));
    EXPECT_FALSE(Exists(scratch_ / "home/Documents/Halvo Lumora 4/Norvane/Norvane.xml"));
    current.SetSessionName(oldName);
}

// Inserts `body` unescaped, so callers supply ready XML. The root is a parameter so that a test
// can give a wrong name or another case.
std::string Doc(const std::string &body, const std::string &root = "NorvaneSessionData")
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<" + root + ">\n" + body + "</" + root +
           ">\n";
}

// Table of reader rules. Each case prepares a fresh session with `before`, reads `xml` into it,
// compares the result with `ok` and runs `check`. Preparing values that differ from the expected
// ones shows whether the file changed a value or left it alone.
TEST_F(SessionFile, ReaderRules)
{
    using Session = CMatchSession;
    // The session's folder is the one that holds the file read.
    const std::string in = scratch_.path();
    // Built on the folder of read.xml, because a path elsewhere would be emptied by the folder
    // rule and hide the rule under test.
    const wxString newPdf = wxString::FromUTF8(in + "/new.pdf");
    const auto nothing = [](Session &) {};
    const struct {
        const char *what;
        bool fileExists;
        std::string xml;
        std::function<void(Session &)> before;
        bool ok;
        std::function<void(const Session &)> check;
    } cases[] = {
        {"flags are true only for exactly 'true'", true,
         Doc("<CalibWorkflowDone><string>True</string></CalibWorkflowDone>\n"
             "<WarmUpPageRequired_Rurirezu><string> true</string></WarmUpPageRequired_Rurirezu>\n"
             "<WarmUpPageRequired_Calibration/>\n"
             "<NorvaneComplete><string>true</string></NorvaneComplete>\n"),
         [](Session &s) {
             // Set to true beforehand, so that a false result proves that the file cleared them.
             // "True", " true" and an element without content all count as false: neither case nor
             // spaces are forgiven.
             s.SetCalibWorkflowDone(true);
             s.SetWarmUpPageRequiredRurirezu(true);
             s.SetWarmUpPageRequiredCalibration(true);
         },
         true,
         [](const Session &s) {
             EXPECT_FALSE(s.GetCalibWorkflowDone());
             EXPECT_FALSE(s.IsWarmUpPageRequiredRurirezu());
             EXPECT_FALSE(s.IsWarmUpPageRequiredCalibration());
             EXPECT_TRUE(s.IsSessionComplete());
         }},
        {"warm-up count and PDF ignored while the flag is false", true,
         Doc("<WarmUpPageRequired_Calibration><string>false</string></"
             "WarmUpPageRequired_Calibration>\n"
             "<Num_WarmUpPages_Calibration><string>9</string></Num_WarmUpPages_Calibration>\n"
             "<WarmUpPages_PDF_Calibration><string>" + in + "/new.pdf</string></WarmUpPages_PDF_Calibration>\n"
             "<Num_WarmUpPages_Rurirezu><string>8</string></Num_WarmUpPages_Rurirezu>\n"
             "<WarmUpPages_PDF_Rurirezu><string>" + in + "/newr.pdf</string></WarmUpPages_PDF_Rurirezu>\n"),
         [](Session &s) {
             s.SetWarmUpPageRequiredCalibration(true); // cleared by the file first
             // Values unlike those in the file, 5 against 9 and 6 against 8, so that an ignored
             // element can be told from an applied one. The second group has no flag element at
             // all and relies on the flag being false in a new session.
             s.SetNumWarmUpPagesCalibration(5);
             s.SetWarmUpPagesPdfCalibration(wxT("old.pdf"));
             s.SetNumWarmUpPagesRurirezu(6);
             s.SetWarmUpPagesPdfRurirezu(wxT("oldr.pdf"));
         },
         true,
         [](const Session &s) {
             EXPECT_EQ(s.GetNumWarmUpPagesCalibration(), 5);
             EXPECT_EQ(s.GetWarmUpPagesPdfCalibration(), wxT("old.pdf"));
             EXPECT_EQ(s.GetNumWarmUpPagesRurirezu(), 6);
             EXPECT_EQ(s.GetWarmUpPagesPdfRurirezu(), wxT("oldr.pdf"));
         }},
        {"warm-up count and PDF applied only after the flag", true,
         Doc("<Num_WarmUpPages_Calibration><string>4</string></Num_WarmUpPages_Calibration>\n"
             "<WarmUpPageRequired_Calibration><string>true</string></"
             "WarmUpPageRequired_Calibration>\n"
             "<WarmUpPages_PDF_Calibration><string>" + in + "/new.pdf</string></WarmUpPages_PDF_Calibration>\n"
             "<Num_WarmUpPages_Rurirezu><string>12abc</string></Num_WarmUpPages_Rurirezu>\n"),
         [](Session &s) {
             // Elements take effect in file order. The count 4 comes before the flag and is
             // dropped, leaving 5, while the PDF after the flag is taken.
             s.SetNumWarmUpPagesCalibration(5);
             s.SetWarmUpPageRequiredRurirezu(true); // already set before the reading
         },
         true,
         [newPdf](const Session &s) {
             EXPECT_EQ(s.GetNumWarmUpPagesCalibration(), 5);
             EXPECT_EQ(s.GetWarmUpPagesPdfCalibration(), newPdf);
             // The flag was set in the session and the file does not mention it, so it still
             // holds. "12abc" is read up to the first character that is not a digit.
             EXPECT_EQ(s.GetNumWarmUpPagesRurirezu(), 12);
         }},
        // Counts are read as leading decimal integers and kept to the 1 to
        // 100 pages that the print-patches page offers.
        {"warm-up counts kept to the pages' range", true,
         Doc("<WarmUpPageRequired_Calibration><string>true</string></"
             "WarmUpPageRequired_Calibration>\n"
             "<Num_WarmUpPages_Calibration><string>-2147483648</string></Num_WarmUpPages_Calibration>\n"
             "<WarmUpPageRequired_Rurirezu><string>true</string></WarmUpPageRequired_Rurirezu>\n"
             "<Num_WarmUpPages_Rurirezu><string>99999999999</string></Num_WarmUpPages_Rurirezu>\n"),
         nothing, true,
         [](const Session &s) {
             // The lowest 32-bit integer is raised to 1, and 99999999999, too large for 32 bits,
             // is lowered to 100 and must not wrap round to some other count.
             EXPECT_EQ(s.GetNumWarmUpPagesCalibration(), 1);
             EXPECT_EQ(s.GetNumWarmUpPagesRurirezu(), 100);
         }},
        {"warm-up counts inside the range and at its ends", true,
         Doc("<WarmUpPageRequired_Calibration><string>true</string></"
             "WarmUpPageRequired_Calibration>\n"
             "<Num_WarmUpPages_Calibration><string>100</string></Num_WarmUpPages_Calibration>\n"
             "<WarmUpPageRequired_Rurirezu><string>true</string></WarmUpPageRequired_Rurirezu>\n"
             "<Num_WarmUpPages_Rurirezu><string>101</string></Num_WarmUpPages_Rurirezu>\n"),
         nothing, true,
         [](const Session &s) {
             // 100 is the last count kept as it is, and 101 is the first to be lowered.
             EXPECT_EQ(s.GetNumWarmUpPagesCalibration(), 100);
             EXPECT_EQ(s.GetNumWarmUpPagesRurirezu(), 100);
         }},
        {"a number without leading digits reads as the fewest pages", true,
         Doc("<WarmUpPageRequired_Calibration><string>true</string></"
             "WarmUpPageRequired_Calibration>\n"
             "<Num_WarmUpPages_Calibration><string>x3</string></Num_WarmUpPages_Calibration>\n"),
         nothing, true, [](const Session &s) { EXPECT_EQ(s.GetNumWarmUpPagesCalibration(), 1); }},
        {"unknown elements skipped, names matched in any case", true,
         Doc("<Unknown><string>x</string></Unknown>\n"
             "<printerids><string>a</string><item>b</item></printerids>\n"
             "<Junk key=\"P1\" value=\"v\"/>\n"),
         [](Session &s) { s.SetServerNames(Strings({L"keep"})); }, true,
         [](const Session &s) {
             // The names of the child elements do not matter: <item> adds an entry just as
             // <string> does. A list that the file does not mention keeps its former content.
             EXPECT_EQ(s.GetPrinterIds(), Strings({L"a", L"b"}));
             EXPECT_EQ(s.GetServerNames(), Strings({L"keep"}));
         }},
        {"an element twice is applied twice", true,
         Doc("<PrinterIds><string>a</string><string>b</string></PrinterIds>\n"
             "<CalibSetIds><KeyValue key=\"P1\" value=\"one\"/><KeyValue "
             "key=\"P2\"/></CalibSetIds>\n"
             "<PrinterIds><string>c</string></PrinterIds>\n"
             "<CalibSetIds><KeyValue key=\"P2\" value=\"two\"/><KeyValue value=\"x\"/>"
             "<KeyValue key=\"P1\" value=\"uno\"/></CalibSetIds>\n"
             "<CalibSet><string>first</string></CalibSet>\n"
             "<CalibSet><string>second</string><string>  last &amp; &lt;x&gt; "
             "</string></CalibSet>\n"),
         [](Session &s) { s.SetCalibSetId(wxT("P0"), wxT("zero")); }, true,
         [](const Session &s) {
             // Lists are replaced but maps are merged. PrinterIds goes from a, b to c alone, while
             // the ids keep P0 from before the read, P1 goes from "one" to "uno" and P2 from empty
             // to "two". The entry without a key disturbs none of them.
             EXPECT_EQ(s.GetPrinterIds(), Strings({L"c"}));
             EXPECT_EQ(s.GetCalibSetId(wxT("P0")), wxT("zero"));
             EXPECT_EQ(s.GetCalibSetId(wxT("P1")), wxT("uno"));
             EXPECT_EQ(s.GetCalibSetId(wxT("P2")), wxT("two"));
             // Of several strings the last one counts, with its spaces kept and its entities
             // decoded.
             EXPECT_EQ(s.GetCalibSetName(), wxT("  last & <x> "));
         }},
        {"an element without children gives empty values", true,
         Doc("<CalibSet></CalibSet>\n<PrinterNames>bare text</PrinterNames>\n"),
         [](Session &s) {
             // Old values show the difference between an element that is present but empty, which
             // clears, and one that is absent, which leaves things alone. Bare text in a list
             // element is not an entry.
             s.SetCalibSetName(wxT("old"));
             s.SetPrinterNames(Strings({L"old"}));
         },
         true,
         [](const Session &s) {
             EXPECT_EQ(s.GetCalibSetName(), wxT(""));
             EXPECT_TRUE(s.GetPrinterNames().empty());
         }},
        {"missing file succeeds unchanged", false, "",
         [](Session &s) {
             // A session that was never saved has no file, so this is a normal state and not an
             // error.
             s.SetPrinterIds(Strings({L"kept"}));
             s.SetSessionComplete(true);
         },
         true,
         [](const Session &s) {
             EXPECT_EQ(s.GetPrinterIds(), Strings({L"kept"}));
             EXPECT_TRUE(s.IsSessionComplete());
         }},
        {"another root fails and applies nothing", true,
         Doc("<PrinterIds><string>a</string></PrinterIds>\n", "SessionData"),
         [](Session &s) { s.SetPrinterIds(Strings({L"kept"})); }, false,
         [](const Session &s) { EXPECT_EQ(s.GetPrinterIds(), Strings({L"kept"})); }},
        {"the root name in another case is accepted", true,
         Doc("<PrinterIds><string>a</string></PrinterIds>\n", "norvanesessiondata"), nothing, true,
         [](const Session &s) { EXPECT_EQ(s.GetPrinterIds(), Strings({L"a"})); }},
        {"a file that does not parse fails", true, "<NorvaneSessionData><PrinterIds>", nothing,
         false, [](const Session &) {}},
        {"profiling done with complete false", true,
         Doc("<RurirezuWorkflowDone><string>true</string></RurirezuWorkflowDone>\n"
             "<NorvaneComplete><string>false</string></NorvaneComplete>\n"),
         nothing, true,
         [](const Session &s) {
             // The first element alone would set the complete flag, as the next case shows; the
             // explicit false that follows it in the file has the last word.
             EXPECT_FALSE(s.IsSessionComplete());
             EXPECT_FALSE(s.IsRurirezuWorkflowDone());
         }},
        {"profiling done alone sets the complete flag", true,
         Doc("<RurirezuWorkflowDone><string>true</string></RurirezuWorkflowDone>\n"), nothing, true,
         [](const Session &s) {
             EXPECT_TRUE(s.IsSessionComplete());
             EXPECT_FALSE(s.IsRurirezuWorkflowDone());
         }},
        {"profiling flag of the session is left as it was", true,
         Doc("<RurirezuWorkflowDone><string>false</string></RurirezuWorkflowDone>\n"),
         [](Session &s) {
             // The file's false reaches only the complete flag. The profiling flag stays true,
             // since reading does not touch it in either direction.
             s.SetRurirezuWorkflowDone(true);
             s.SetSessionComplete(true);
         },
         true,
         [](const Session &s) {
             EXPECT_TRUE(s.IsRurirezuWorkflowDone());
             EXPECT_FALSE(s.IsSessionComplete());
         }},
    };

    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = scratch_ / "read.xml";
        // Removes the file of the case before, without which the missing-file case would read that
        // one.
        unlink(file.c_str());
        if (c.fileExists)
            WriteFile(file, c.xml);
        CMatchSession session(kMissingLibrary);
        c.before(session);
        // A non-fatal check, so `check` still runs after a wrong result and shows what the session
        // then holds.
        EXPECT_EQ(CMatchHelper::ReadSessionFile(session, wxString::FromUTF8(file)), c.ok);
        c.check(session);
    }
}

// Paths from the file are the session's files: one that points outside the
// session's folder and the program's temporary folder (by "..", as an
// absolute path elsewhere, relative, or through a link) is left out with a
// log line, and a list keeps its place so later entries stay with their
// printers.
TEST_F(SessionFile, PathsOutsideTheSessionsFoldersAreLeftOut)
{
    const std::string in = scratch_ / "session";
    // Nothing has been written yet, so the folder that will hold the session file and both links
    // has to be made by hand.
    ASSERT_EQ(mkdir(in.c_str(), 0700), 0);
    // The two links test opposite errors. etc-link looks inside by its text but leads out, so it
    // must be refused; session-link looks outside but leads into the folder, so it must be
    // accepted.
    ASSERT_EQ(symlink("/etc", (in + "/etc-link").c_str()), 0);
    ASSERT_EQ(symlink(in.c_str(), (scratch_ / "session-link").c_str()), 0);
    // The program's temporary folder of this process (made on first use).
    ASSERT_FALSE(CMatchHelper::Instance().GetProgramTempFolder().empty());
    const std::string temp = std::string(CMatchHelper::ProgramTempFolderPath().fn_str());
    ASSERT_FALSE(temp.empty());
    // Parallel to `allowed`, so entries must be added to both. A path in a folder that does not
    // exist yet passes, as does an empty string. Refused are the session's folder itself and a
    // path with "/./", although the latter would resolve to a permitted file.
    const std::string list[] = {
        in + "/ok.pdf",        "../../x",          "/etc/passwd",      "/proc/self/mem",
        in + "/../other.pdf",  "relative.pdf",     in + "/etc-link/passwd",
        in + "/./ok.pdf",      in + "/new/sub/ok.pdf", temp + "/PPD/p.ppd",
        scratch_ / "session-link/linked.pdf", in,  "",
    };
    const bool allowed[] = {true,  false, false, false, false, false, false,
                            false, true,  true,  true,  false, true};
    std::string body;
    // Each of these six lists gets the same paths, so one expected list serves all six getters
    // below.
    for (const char *element : {"CalibPDFs", "CalibIT8sFromTilwerk", "RurirezuPDFs",
                                "RurirezuIT8sFromTilwerk", "CalibIT8s_Measured",
                                "RurirezuIT8s_Measured"}) {
        body += std::string("<") + element + ">";
        for (const std::string &path : list)
            body += "<string>" + path + "</string>";
        body += std::string("</") + element + ">\n";
    }
    body += "<JPXMLs>";
    // The position becomes the key, so P2 carries "/etc/passwd" and P12 the empty string.
    for (size_t i = 0; i < std::size(list); ++i)
        body += "<KeyValue key=\"P" + std::to_string(i) + "\" value=\"" + list[i] + "\"/>";
    body += "</JPXMLs>\n";
    // Each flag comes before its PDF, otherwise the PDF would be ignored for that reason and the
    // folder rule would not be reached.
    body += "<WarmUpPageRequired_Calibration><string>true</string></WarmUpPageRequired_Calibration>"
            "<WarmUpPages_PDF_Calibration><string>/etc/passwd</string></WarmUpPages_PDF_Calibration>\n"
            "<WarmUpPageRequired_Rurirezu><string>true</string></WarmUpPageRequired_Rurirezu>"
            "<WarmUpPages_PDF_Rurirezu><string>" + in + "/w.pdf</string></WarmUpPages_PDF_Rurirezu>\n";
    // The place of this file is what makes `in` the session's folder for the reader.
    const std::string file = in + "/Norvane.xml";
    WriteFile(file, Doc(body));

    CMatchSession session(kMissingLibrary);
    // Earlier values show what a refusal does. In the map the entry is skipped and the old value
    // for P2 stays, whereas the refused warm-up PDF ends up empty.
    session.SetJpXmlPath(wxT("P2"), wxT("kept until the file names it"));
    session.SetWarmUpPagesPdfCalibration(wxT("earlier.pdf"));
    ASSERT_TRUE(CMatchHelper::ReadSessionFile(session, wxString::FromUTF8(file)));

    wxArrayString expected;
    // A refused path leaves an empty string in its place, so the list still has as many entries as
    // the file gave it.
    for (size_t i = 0; i < std::size(list); ++i)
        expected.Add(allowed[i] ? wxString::FromUTF8(list[i]) : wxString());
    EXPECT_EQ(session.GetCalibPDFs(), expected);
    EXPECT_EQ(session.GetCalibChartIT8s(), expected);
    EXPECT_EQ(session.GetRurirezuPDFs(), expected);
    EXPECT_EQ(session.GetRurirezuChartIT8s(), expected);
    EXPECT_EQ(session.GetCalibIT8sMeasured(), expected);
    EXPECT_EQ(session.GetRurirezuIT8sMeasured(), expected);
    for (size_t i = 0; i < std::size(list); ++i) {
        SCOPED_TRACE(list[i]);
        const wxString key = wxString::Format("P%zu", i);
        if (allowed[i])
            EXPECT_EQ(session.GetJpXmlPath(key), wxString::FromUTF8(list[i]));
        else if (i == 2)
            EXPECT_EQ(session.GetJpXmlPath(key), wxT("kept until the file names it"));
        else
            EXPECT_EQ(session.GetJpXmlPath(key), wxString());
    }
    // Empty, not "earlier.pdf": a refused path here clears the former value.
    EXPECT_EQ(session.GetWarmUpPagesPdfCalibration(), wxString());
    EXPECT_EQ(session.GetWarmUpPagesPdfRurirezu(), wxString::FromUTF8(in + "/w.pdf"));
}

} // namespace

namespace
{

// The session file is read only when it is a regular file of at most
// kMaxSessionFileSize bytes: a named pipe in its place blocked the reading
// for ever; a pipe, a device, a folder or a larger file is refused at once
// and the session keeps what it had. Nothing at the path (a dangling link
// too) is no session file, which reads as success.
TEST_F(SessionFile, OnlyARegularFileWithinTheLimitIsRead)
{
    const testsupport::NotRegularFiles odd = testsupport::MakeNotRegularFiles(scratch_.path(), ".xml");
    // Checks that the three special items could be made, since an empty path would test something
    // else.
    ASSERT_FALSE(odd.pipe.empty() || odd.zero.empty() || odd.folder.empty());
    const std::string dangling = scratch_ / "dangling.xml";
    ASSERT_EQ(symlink((scratch_ / "nowhere").c_str(), dangling.c_str()), 0);
    // A well-formed file of exactly the limit (white space after the root
    // is allowed), and one byte more.
    std::string text = Doc("<CalibSet><string>at the limit</string></CalibSet>");
    // Padding with newlines brings the document to exactly the limit and keeps it well formed, so
    // the case at the limit succeeds on size and on parsing. One more newline then makes a file
    // that differs in size alone.
    text.resize(norvane::kMaxSessionFileSize, '\n');
    const std::string atLimit = scratch_ / "limit.xml";
    WriteFile(atLimit, text);
    const std::string larger = scratch_ / "larger.xml";
    WriteFile(larger, text + "\n");

    // `ok` and `calibSet` separate three outcomes: refused with the session untouched, read with
    // the new name, and nothing there, which succeeds but leaves "before".
    const struct {
        std::string path;
        bool ok;
        bool tooLarge;
        const char *calibSet;
    } cases[] = {
        {odd.pipe, false, false, "before"},
        {odd.zero, false, false, "before"},
        {"/dev/zero", false, false, "before"},
        {odd.folder, false, false, "before"},
        {larger, false, true, "before"},
        {atLimit, true, false, "at the limit"},
        {dangling, true, false, "before"},
        {scratch_ / "missing.xml", true, false, "before"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        // Runs in a child with a time limit, so a read that blocks on the pipe ends as -1 instead
        // of hanging the whole run. The child reports through its exit code, because a failed
        // expectation inside it would not be counted in the parent.
        const int code = quillarRunInBoundedChild([&] {
            CMatchSession session(kMissingLibrary);
            session.SetCalibSetName(wxT("before"));
            // Starts as the opposite of the expected answer, so the case passes only if the reader
            // sets it, on success as well as on failure.
            bool tooLarge = !c.tooLarge;
            const bool ok = CMatchHelper::ReadSessionFile(session, wxString::FromUTF8(c.path), &tooLarge);
            return ok == c.ok && tooLarge == c.tooLarge && session.GetCalibSetName() == c.calibSet ? 0 : 1;
        });
        EXPECT_EQ(code, 0) << "-1: the read waited or ran out of time; 1: another answer";
    }
}

} // namespace
