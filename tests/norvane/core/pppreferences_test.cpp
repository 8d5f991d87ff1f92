/*
 * Tests the lookup of a printer's calibration flag in an XML preferences file, the XML document
 * class beside it, and the decision a match session takes from that flag and the kind of printer.
 * Tables of cases go through ExpectLookups, which checks the return code and whether the flag was
 * written. Input is either the fixture file or text written into a TempFolder, which has to
 * outlive the use of its paths. The session cases work on the shared preferences instance, so
 * their fixture class loads the default file again afterwards.
 */
#include "norvane/core/pppreferences.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <wx/log.h>
#include <wx/xml/xml.h>

#include "common-ui/folders.h"
#include "common-ui/messagebox.h"
#include "norvane/core/matchsession.h"

namespace
{

using norvane::CPPPreferences;
using norvane::XmlDocumentFile;

// Expected both from a lookup that finds no answer and from a Load whose file is missing; 0 stands
// for success in both.
constexpr int kNotFound = 10002;

// Joined at compile time as adjacent literals, so QUILLAR_TEST_DATA has to be a string literal
// without a trailing slash.
const wxString kFixture = QUILLAR_TEST_DATA "/norvane/PPPreferences.xml";

// A fresh folder below /tmp, removed with its content.
class TempFolder
{
public:
    TempFolder()
    {
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/pppreferences-XXXXXX";
        // If no folder could be made, m_path stays empty and the destructor has nothing to remove.
        if (mkdtemp(pattern) != nullptr)
            m_path = pattern;
    }
    ~TempFolder()
    {
        if (!m_path.empty())
            std::system(("rm -rf '" + m_path + "'").c_str());
    }
    std::string Write(const char *name, const std::string &text) const
    {
        const std::string path = m_path + "/" + name;
        // The stream is a temporary that closes at the end of this statement, so the text is in
        // the file before a caller opens the returned path. Binary mode keeps line ends as given.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    const std::string &Path() const { return m_path; }

private:
    std::string m_path;
};

struct Lookup {
    const wchar_t *manufacturer;
    const wchar_t *model;
    int answer;
    bool flag; // when answer is 0
};

// Runs each case twice. For an answer of 0 both runs must end with the expected flag; for any
// other answer the flag must keep its start. With Acme / Acme Unknown the flag goes false to false
// and true to true, so a lookup that wrote either value would fail one of the runs.
void ExpectLookups(const CPPPreferences &preferences, const std::vector<Lookup> &cases)
{
    for (const Lookup &c : cases) {
        // Both starting values show whether the flag was given or left alone.
        for (const bool start : {false, true}) {
            bool flag = start;
            EXPECT_EQ(preferences.GetCalibrationFlag(c.manufacturer, c.model, flag), c.answer)
                << c.manufacturer << " / " << c.model;
            EXPECT_EQ(flag, c.answer == 0 ? c.flag : start) << c.manufacturer << " / " << c.model;
        }
    }
}

// The flag is true for type 0 and false for type 1. An entry for the model decides first, even for
// Xerox; a model without an entry gets true if the maker is exactly Xerox or Fuji Xerox, otherwise
// kNotFound.
TEST(PrinterPreferences, AnswersFromTheModelsOfTheFile)
{
    const CPPPreferences preferences(kFixture);
    ASSERT_TRUE(preferences.IsLoaded());
    ExpectLookups(preferences,
                  {
                      {L"Xerox", L"Unknown Model", 0, true},
                      {L"Fuji Xerox", L"Unknown Model", 0, true},
                      {L"Xerox", L"Xerox Server Type One", 0, false},
                      {L"Fuji Xerox", L"Xerox Server Type One", 0, false},
                      {L"Xerox", L"Acme QLPT", 0, true},
                      {L"Acme", L"Acme QLPT", 0, true},
                      {L"Acme", L"Acme Server", 0, false},
                      // The manufacturer plays no part in the lookup.
                      {L"Someone Else", L"Acme Server", 0, false},
                      {L"Acme", L"Acme Unknown", kNotFound, false},
                      // A type without a leading number counts as 0.
                      {L"Acme", L"Acme Letters", 0, true},
                      // The later entry of a model decides.
                      {L"Acme", L"Acme Twice", 0, false},
                      // No model_name: stored under the empty model name.
                      {L"Nameless", L"", 0, false},
                      // model_name is looked for among direct children only.
                      {L"Acme", L"Acme Nested", kNotFound, false},
                      {L"Acme", L"Acme Not A Manufacturer", kNotFound, false},
                      {L"Acme", L"Acme Other Group", kNotFound, false},
                      {L"Acme", L"Acme Second Group", 0, false},
                      // Manufacturer and model names are compared exactly.
                      {L"xerox", L"Unknown Model", kNotFound, false},
                      {L"Xerox ", L"Unknown Model", kNotFound, false},
                      {L"Acme", L"acme qlpt", kNotFound, false},
                  });
}

TEST(PrinterPreferences, WithoutAFileOnlyXeroxPrintersGetAnAnswer)
{
    TempFolder folder;
    // Both elements stay open, so the parser has to reject the text although the file exists and
    // can be read.
    const std::string malformed =
        folder.Write("malformed.xml", "<printer_preferences><cmyk_profile_settings>");
    const std::string missing = folder.Path() + "/PPPreferences.xml";
    for (const std::string &path : {missing, malformed, std::string()}) {
        // wxWidgets reports a failed load through its log; this object silences the log until the
        // end of the pass.
        wxLogNull quiet;
        const CPPPreferences preferences(path);
        EXPECT_FALSE(preferences.IsLoaded()) << path;
        // Xerox Server Type One answers true here but false with the fixture: without entries the
        // maker alone decides.
        ExpectLookups(preferences, {
                                       {L"Xerox", L"Unknown Model", 0, true},
                                       {L"Fuji Xerox", L"Unknown Model", 0, true},
                                       {L"Xerox", L"Xerox Server Type One", 0, true},
                                       {L"Acme", L"Acme QLPT", kNotFound, false},
                                       {L"Acme", L"", kNotFound, false},
                                   });
    }
}

TEST(PrinterPreferences, LoadReplacesWhatWasReadBefore)
{
    TempFolder folder;
    const std::string other =
        folder.Write("other.xml", "<r><cmyk_profile_settings><manufacturer name=\"B\">"
                                  "<model_name>Only Model</model_name>"
                                  "<qlpt_calibration_type>0</qlpt_calibration_type>"
                                  "</manufacturer></cmyk_profile_settings></r>");
    // Starting from the fixture matters: Acme Server is known at first, so its absence after the
    // next Load shows that the models were replaced and not merged.
    CPPPreferences preferences(kFixture);
    ASSERT_TRUE(preferences.IsLoaded());

    EXPECT_EQ(preferences.Load(other), 0);
    EXPECT_TRUE(preferences.IsLoaded());
    ExpectLookups(preferences, {
                                   {L"B", L"Only Model", 0, true},
                                   {L"Acme", L"Acme Server", kNotFound, false},
                               });

    EXPECT_EQ(preferences.Load(folder.Path() + "/missing.xml"), kNotFound);
    EXPECT_FALSE(preferences.IsLoaded());
    // A failed Load empties the table as well; Only Model was still answered a moment before.
    ExpectLookups(preferences, {{L"B", L"Only Model", kNotFound, false}});

    // The models read stay known once the document is dropped.
    EXPECT_EQ(preferences.Load(kFixture), 0);
    EXPECT_EQ(preferences.Unload(), 0);
    ExpectLookups(preferences, {{L"Acme", L"Acme Server", 0, false}});
}

TEST(PrinterPreferences, TheShippedFileIsReadFromTheProgramFolder)
{
    const wxString programFolder = commonui::GetProgramFolder();
    // With an empty folder the expected path below would be a bare file name, relative to the
    // current directory.
    ASSERT_FALSE(programFolder.empty());
    EXPECT_EQ(CPPPreferences::DefaultPath(), programFolder + L"PPPreferences.xml");

    // A file in the current directory is not the one the program reads.
    TempFolder folder;
    folder.Write("PPPreferences.xml", "<r><cmyk_profile_settings><manufacturer name=\"C\">"
                                      "<model_name>Current Directory Model</model_name>"
                                      "<qlpt_calibration_type>1</qlpt_calibration_type>"
                                      "</manufacturer></cmyk_profile_settings></r>");
    // The current directory belongs to the whole process. It is changed just around the
    // constructor and restored before the checks, so a failing check can't leave later tests in a
    // folder that TempFolder removes.
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(folder.Path().c_str()), 0);
    // The default constructor is under test: it has to load DefaultPath() and ignore the file of
    // the same name in the current directory.
    const CPPPreferences preferences;
    ASSERT_EQ(chdir(previous), 0);

    // The shipped file is valid and lists no model.
    EXPECT_TRUE(preferences.IsLoaded());
    // Xerox / Acme Server tells the sources apart: the fixture lists that model with false, while
    // a file without models leaves the decision to the maker, giving true.
    ExpectLookups(preferences, {
                                   {L"C", L"Current Directory Model", kNotFound, false},
                                   {L"Acme", L"Acme Server", kNotFound, false},
                                   {L"Xerox", L"Acme Server", 0, true},
                               });
}

TEST(XmlDocumentFile, LoadsOnceUntilClosed)
{
    XmlDocumentFile file;
    EXPECT_TRUE(file.Load(kFixture));
    ASSERT_NE(file.GetDocument(), nullptr);
    // A second Load without Close is refused and keeps the open document, even for the same path.
    EXPECT_FALSE(file.Load(kFixture));
    EXPECT_NE(file.GetDocument(), nullptr);
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(file.GetDocument(), nullptr);
    EXPECT_TRUE(file.Load(kFixture));
    EXPECT_EQ(file.GetPath(), kFixture);
}

TEST(XmlDocumentFile, FindChildPrefersDirectChildrenThenSearchesDepthFirst)
{
    TempFolder folder;
    const std::string path = folder.Write("tree.xml", "<root>"
                                                      "<a><b><x id=\"a-b\"/></b><x id=\"a\"/></a>"
                                                      "<c><x id=\"c\"/></c>"
                                                      "<y id=\"direct\"/>"
                                                      "<z/><x id=\"late-direct\"/>"
                                                      "</root>");
    XmlDocumentFile file;
    ASSERT_TRUE(file.Load(path));
    const wxXmlNode *root = file.GetDocument()->GetRoot();
    const wxXmlNode *a = XmlDocumentFile::FindChild(root, L"a", false);
    ASSERT_NE(a, nullptr);

    // Looking for x below root gives late-direct although a-b and a come earlier in the document,
    // since direct children are tried before any subtree. Below a, the direct x wins over the one
    // inside b in the same way. The empty id for b means found without an id attribute, unlike
    // nullptr.
    const struct {
        const wxXmlNode *node;
        const wchar_t *name;
        bool recursive;
        const wchar_t *id; // nullptr: nothing found
    } cases[] = {
        {root, L"x", false, L"late-direct"},
        {root, L"x", true, L"late-direct"},
        {root, L"y", true, L"direct"},
        {a, L"x", false, L"a"},
        {a, L"x", true, L"a"},
        {root, L"b", false, nullptr},
        {root, L"b", true, L""},
        {root, L"missing", true, nullptr},
        {nullptr, L"x", true, nullptr},
    };
    for (const auto &c : cases) {
        const wxXmlNode *found = XmlDocumentFile::FindChild(c.node, c.name, c.recursive);
        if (c.id == nullptr) {
            EXPECT_EQ(found, nullptr) << c.name;
            continue;
        }
        // Has to be an ASSERT, because the next lines dereference the node.
        ASSERT_NE(found, nullptr) << c.name;
        EXPECT_EQ(found->GetName(), c.name);
        EXPECT_EQ(found->GetAttribute(L"id", L""), c.id) << c.name;
    }

    // Without a direct match the first subtree in document order wins.
    TempFolder second;
    // The first x lies one level deeper than the second, so a search level by level would return
    // second; the depth-first one finishes the subtree of a before it enters c.
    const std::string nested = second.Write("nested.xml", "<root><a><b><x id=\"first\"/></b></a>"
                                                          "<c><x id=\"second\"/></c></root>");
    XmlDocumentFile nestedFile;
    ASSERT_TRUE(nestedFile.Load(nested));
    const wxXmlNode *found =
        XmlDocumentFile::FindChild(nestedFile.GetDocument()->GetRoot(), L"x", true);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->GetAttribute(L"id", L""), L"first");
}

// The session's QLPT decision at Reset, from the printer preferences and
// the session printer as it stands before the reset.
class QlptDecisionTest : public ::testing::Test
{
protected:
    // Message boxes raised during a test are answered with 0 by this handler and don't wait for a
    // user.
    void SetUp() override
    {
        m_previous = commonui::SetMessageBoxHandler(
            [](const wxString &, const wxString &, long, wxWindow *) { return 0; });
    }
    // The instance outlives the test and still holds what the last case loaded, so the default
    // file is read again for the tests that follow.
    void TearDown() override
    {
        CPPPreferences::Instance().Load(CPPPreferences::DefaultPath());
        commonui::SetMessageBoxHandler(m_previous);
    }

    commonui::MessageBoxHandler m_previous;
};

// If the preferences answer, their flag is the decision; if not, the printer kind decides: 1 gives
// false, 0 and 3 give true. Without a file, Acme QLPT of kind 1 therefore ends as false, although
// the fixture's type 0 would have made it true.
TEST_F(QlptDecisionTest, ResetDecidesTheCalibrationSettings)
{
    TempFolder folder;
    const struct {
        const char *what;
        bool withFile;
        const wchar_t *manufacturer;
        const wchar_t *model;
        int kind;
        bool qlpt;
    } cases[] = {
        {"Xerox, unknown model", true, L"Xerox", L"Unknown Model", 1, true},
        {"Fuji Xerox, unknown model", true, L"Fuji Xerox", L"Unknown Model", 1, true},
        {"Xerox, model of type 1", true, L"Xerox", L"Xerox Server Type One", 1, false},
        {"other maker, unknown model, server printer", true, L"Acme", L"Acme Unknown", 1, false},
        {"other maker, unknown model, PostScript printer", true, L"Acme", L"Acme Unknown", 0,
         true},
        {"other maker, unknown model, proofing server", true, L"Acme", L"Acme Unknown", 3, true},
        {"other maker, model of type 0, server printer", true, L"Acme", L"Acme QLPT", 1, true},
        {"other maker, model of type 1, PostScript printer", true, L"Acme", L"Acme Server", 0,
         false},
        {"\"abc\" as type", true, L"Acme", L"Acme Letters", 1, true},
        {"no file, listed model, server printer", false, L"Acme", L"Acme QLPT", 1, false},
        {"no file, listed model, PostScript printer", false, L"Acme", L"Acme Server", 0, true},
        {"no file, Xerox", false, L"Xerox", L"Xerox Server Type One", 1, true},
    };
    // One session serves all cases, so each pass also starts from what the previous Reset left
    // behind.
    norvane::CMatchSession session(CAMBROW_LIBRARY_PATH);
    for (const auto &c : cases) {
        {
            wxLogNull quiet;
            // Both branches need the same type, hence the explicit wxString. The missing file
            // empties the models of the previous case.
            CPPPreferences::Instance().Load(c.withFile ? kFixture
                                                       : wxString(folder.Path() + "/none.xml"));
        }
        session.SetPrinterManufacturer(c.manufacturer);
        session.SetPrinterModel(c.model);
        session.SetPrinterKind(c.kind);
        // Reset reads the printer set above and then clears it, so the three setters have to run
        // again before each Reset.
        session.Reset();
        EXPECT_EQ(session.GetQLPTCalibration(), c.qlpt) << c.what;
        EXPECT_EQ(session.GetPrintUncalibrated(), !c.qlpt) << c.what;
        EXPECT_EQ(session.GetIncludeServerCalibration(), !c.qlpt) << c.what;
        // The printer is reset after the decision.
        EXPECT_TRUE(session.GetPrinterModel().empty()) << c.what;
    }
}

} // namespace
