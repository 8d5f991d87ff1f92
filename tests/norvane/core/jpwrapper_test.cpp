// Job-property sessions against the Fenrow and print-server stand-ins, the
// documents handed to the library, and the readers of its answer.
#include "norvane/core/jpwrapper.h"

#include <filesystem>
#include <string>

#include <wx/sstream.h>
#include <wx/xml/xml.h>

#include "common-ui/folders.h"
#include "norvane/core/matchsession.h"
#include "tests/norvane/core/serverclient_fixture.h"

using namespace servertest;
using norvane::CMatchSession;
using norvane::JobPropertyMap;
using norvane::JPWrapper;

namespace
{

// The goldens wrap this in std::string before adding the rest, because two character arrays cannot
// be joined with +.
const char kHeader[] = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";

// Loads the text through an in-memory stream, so an unescaped character or unclosed element gives
// false. The goldens compare characters only; this adds a parser's opinion.
bool WellFormed(const wxString &text)
{
    wxStringInputStream in(text);
    wxXmlDocument doc;
    return doc.Load(in) && doc.IsOk();
}

TEST(JPDocuments, ServerDataGoldens)
{
    // Only the language part of the locale is sent: "de_DE" becomes "de". The blank after
    // "Locale=" belongs to the expected text, and XML permits it.
    EXPECT_EQ(norvane::BuildJPServerData("de_DE", "alpha", "Dev1", "admin", "pw"),
              std::string(kHeader) +
                  "<JPServerData version=\"2.0\"><Configuration MaxNumCopies=\"99999\" "
                  "Encoding=\"ISO8859_1\" Locale= \"de\" ServerIPAddress=\"alpha\" "
                  "DeviceName=\"Dev1\" UserID=\"admin\" Pswd=\"pw\" /></JPServerData>");
    // An empty locale falls back to "en". An empty user leaves out both UserID and Pswd, even
    // though a password is passed in.
    EXPECT_EQ(norvane::BuildJPServerData("", "10.1.2.3", "Dev 2", "", "pw"),
              std::string(kHeader) +
                  "<JPServerData version=\"2.0\"><Configuration MaxNumCopies=\"99999\" "
                  "Encoding=\"ISO8859_1\" Locale= \"en\" ServerIPAddress=\"10.1.2.3\" "
                  "DeviceName=\"Dev 2\" /></JPServerData>");
    // Each argument carries characters that would break an attribute value; "a&b" must arrive as
    // "a&amp;b" and the quote in the user name as "&quot;".
    const wxString escaped = norvane::BuildJPServerData("fr_FR", "a&b", "<dev>", "u\"1", "p&<>\"");
    EXPECT_EQ(escaped, std::string(kHeader) +
                           "<JPServerData version=\"2.0\"><Configuration MaxNumCopies=\"99999\" "
                           "Encoding=\"ISO8859_1\" Locale= \"fr\" ServerIPAddress=\"a&amp;b\" "
                           "DeviceName=\"&lt;dev&gt;\" UserID=\"u&quot;1\" "
                           "Pswd=\"p&amp;&lt;&gt;&quot;\" /></JPServerData>");
    EXPECT_TRUE(WellFormed(escaped));
}

TEST(JPDocuments, JobDataGoldens)
{
    // PageSize is given first, yet KVOutProfile comes first in the expected document: the pairs
    // are written in key order, not in the order they were listed.
    const JobPropertyMap properties = {{"PageSize", "A4"}, {"KVOutProfile", "%Press <A> & \"B\""}};
    const wxString doc = norvane::BuildJPJobData("Norvane - P&1", properties);
    EXPECT_EQ(doc, std::string(kHeader) +
                       "<JPJobData version=\"2.0\"><JobConfiguration Flags=\"256\" "
                       "PropertiesReadFromServer=\"true\" PropertiesWriteToServer=\"false\" "
                       "WindowCaption=\"Norvane - P&amp;1\" MainWindowLabel=\"Properties\"/>"
                       "<ListOfJobs><JobProperties PPDFileName=\"\" Flags=\"0\">"
                       "<KeyValue key=\"KVOutProfile\" value=\"%Press &lt;A&gt; &amp; &quot;B&quot;\"/>"
                       "<KeyValue key=\"PageSize\" value=\"A4\"/>"
                       "</JobProperties><ImposeProperties /></ListOfJobs></JPJobData>");
    EXPECT_TRUE(WellFormed(doc));
    // Without properties the JobProperties element is still written, just with nothing between its
    // tags.
    EXPECT_EQ(norvane::BuildJPJobData("C", JobPropertyMap()),
              std::string(kHeader) +
                  "<JPJobData version=\"2.0\"><JobConfiguration Flags=\"256\" "
                  "PropertiesReadFromServer=\"true\" PropertiesWriteToServer=\"false\" "
                  "WindowCaption=\"C\" MainWindowLabel=\"Properties\"/><ListOfJobs>"
                  "<JobProperties PPDFileName=\"\" Flags=\"0\"></JobProperties>"
                  "<ImposeProperties /></ListOfJobs></JPJobData>");
}

class JPWrapperTest : public ServerTest
{
protected:
    void SetUp() override
    {
        ServerTest::SetUp();
        CMatchSession::Instance().SetSessionName("JPSession");
        CMatchSession::Instance().SetWorkflowMode(0);
        // A default script replaces the one an earlier test in the same process may have
        // installed.
        ambrel::SetJobPropertiesScript(ambrel::JobPropertiesScript());
    }
    void TearDown() override
    {
        // The wrapper_ member is destroyed only after TearDown has finished, so its session is
        // ended explicitly here, before the base class takes down its part.
        wrapper_.EndSession();
        CMatchSession::Instance().SetWorkflowMode(0);
        ServerTest::TearDown();
    }
    // The name is appended without a separator, so the program folder has to end in one.
    static wxString LibraryPath() { return commonui::GetProgramFolder() + "libFenrow.so"; }

    // Writes an answer document and answers its path.
    std::string Answer(const std::string &body)
    {
        // Every call uses the same file name, so a path from an earlier call leads to the newest
        // document. Read or apply one answer before writing the next.
        const std::string path = scratch_ / "answer.xml";
        testsupport::WriteFile(path, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + body);
        return path;
    }

    // Derives from JPWrapper so that a test can read back the password held for a server, and so
    // that logging out is part of destruction.
    class Wrapper : public JPWrapper
    {
    public:
        using JPWrapper::JPWrapper;
        // Runs before the JPWrapper part is destroyed, so the logout still works on a complete
        // object.
        ~Wrapper() { LogOutAll(*this); }
        std::string Password(const wxString &server)
        {
            std::string user, password;
            // The login is stored by slot, hence the lookup from server name to slot first. The
            // user name is fetched along with the password and dropped.
            GetLoginFields(GetSlot(server), user, password);
            return password;
        }
    };
    // Constructed together with the fixture object, which means before SetUp runs.
    Wrapper wrapper_{LibraryPath(), Settings()};
};

TEST_F(JPWrapperTest, LibraryLoadsByItsPlatformName)
{
    EXPECT_EQ(JPWrapper::GetLibraryName(), "Fenrow.dll");
    // Default construction has no path argument, so the library must be found without help,
    // although GetLibraryName() reports a .dll name.
    Wrapper fromProgramFolder;
    EXPECT_TRUE(fromProgramFolder.LoadLibrary());
    EXPECT_TRUE(fromProgramFolder.LoadLibrary()); // already loaded
    // Two LoadLibrary calls succeeded, but the library's own load function may run only once.
    EXPECT_EQ(Calls("JPW2DllLoad").size(), 1u);
    EXPECT_TRUE(fromProgramFolder.UnloadLibrary());
    EXPECT_FALSE(fromProgramFolder.IsLibraryLoaded());
    EXPECT_EQ(Calls("JPW2DllUnLoad").size(), 1u);

    // Nothing has put a library into the scratch folder, so loading fails, and BeginSession then
    // answers -1.
    Wrapper missing(scratch_ / "libFenrow.so", Settings());
    EXPECT_FALSE(missing.LoadLibrary());
    EXPECT_EQ(missing.BeginSession(kServer, "Dev1"), -1);
    // This file is a shared library but lacks the needed functions. The second attempt must fail
    // as well: a half-finished load may not be taken for "already loaded".
    Wrapper withoutEntryPoints(OTHER_SHARED_LIBRARY_PATH, Settings());
    EXPECT_FALSE(withoutEntryPoints.LoadLibrary());
    EXPECT_FALSE(withoutEntryPoints.LoadLibrary()); // still not ready
    EXPECT_FALSE(withoutEntryPoints.IsLibraryLoaded());
}

TEST_F(JPWrapperTest, SessionDocumentCarriesTheLoginAndHidesItInTheLog)
{
    ASSERT_TRUE(wrapper_.LoadLibrary());
    ASSERT_EQ(wrapper_.BeginSession(kServer, "Dev1"), 0);
    // The session word is read through the class, not the object. It is nonzero while a session is
    // open and back to 0 after EndSession.
    EXPECT_NE(JPWrapper::GetSessionWord(), 0);
    const auto begins = Calls("JPW2BeginServerSession");
    // Fatal on purpose, since begins[0] below may not be read from an empty vector.
    ASSERT_EQ(begins.size(), 1u);
    // No program locale here: "en".
    EXPECT_TRUE(Contains(begins[0], "Locale= \"en\" ServerIPAddress=\"alpha\" DeviceName=\"Dev1\" "
                                    "UserID=\"***\" Pswd=\"***\" />"))
        << begins[0];
    EXPECT_EQ(wrapper_.EndSession(), 0);
    EXPECT_EQ(JPWrapper::GetSessionWord(), 0);
    EXPECT_EQ(Calls("JPW2EndServerSession").size(), 1u);
}

TEST_F(JPWrapperTest, LoginWithoutUserSendsNoUserOrPassword)
{
    // Makes the login come back without a user, the live counterpart of the golden with an empty
    // user name.
    Update([](ambrel::ServerState &s) { s.faults.anonymousLogin = true; });
    ASSERT_TRUE(wrapper_.LoadLibrary());
    ASSERT_EQ(wrapper_.BeginSession(kServer, "Dev1"), 0);
    const auto begins = Calls("JPW2BeginServerSession");
    ASSERT_EQ(begins.size(), 1u);
    // The element closing directly after DeviceName shows that no login attribute follows.
    EXPECT_TRUE(Contains(begins[0], "DeviceName=\"Dev1\" />")) << begins[0];
    EXPECT_FALSE(Contains(begins[0], "UserID")) << begins[0];
}

TEST_F(JPWrapperTest, ConfirmedDialogStoresTheAnswer)
{
    // The job has to exist on the server before ApplyJobXml can set attributes on it further down.
    Update([](ambrel::ServerState &s) { ambrel::ServerJob job;
        job.id = "J1";
        s.jobs = {job}; });
    ambrel::JobPropertiesScript script;
    // The scripted answer changes PageSize from the A4 sent below to A3 and adds a profile, but
    // leaves Copies alone.
    script.keys = {{"KVOutProfile", "%Press A"}, {"PageSize", "A3"}};
    ambrel::SetJobPropertiesScript(script);
    ASSERT_TRUE(wrapper_.LoadLibrary());
    ASSERT_EQ(wrapper_.BeginSession(kServer, "Dev1"), 0);
    // ShowUI reports the dialog's button through this variable. A confirmed dialog leaves 5100 in
    // it; the cancelled one in the next test turns it into 5101.
    int status = 5100;
    const JobPropertyMap properties = {{"PageSize", "A4"}, {"Copies", "1"}};
    EXPECT_EQ(wrapper_.ShowUI(kServer, "Printer 1", nullptr, status, properties), 0);
    EXPECT_EQ(status, 5100);
    const auto opens = Calls("JPWOpenUI");
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_TRUE(Contains(opens[0], "WindowCaption=\"Norvane - Printer 1\"")) << opens[0];
    EXPECT_EQ(ambrel::OpenSessionCount(), 0); // the job session is closed again

    // The stored document's file name contains the server name, so each server has its own:
    // "alpha" gives JPXML_alpha.xml.
    const wxString path = CMatchSession::Instance().GetJpXmlPath(kServer);
    ASSERT_FALSE(path.empty());
    EXPECT_TRUE(path.EndsWith("JPXML_alpha.xml")) << path;
    EXPECT_EQ(wrapper_.ReadJobXmlPageSize(path), "A3");

    // The answer applied to a job: the profile loses its first character.
    ambrel::ClearCallLog();
    wrapper_.ApplyJobXml(kServer, path, "J1");
    const ambrel::ServerJob job = State().jobs.at(0);
    EXPECT_EQ(job.attributes.at("PageSize"), "A3");
    EXPECT_EQ(job.attributes.at("Copies"), "1");
    // The value "%Press A" loses its percent sign and gains the three bytes of a UTF-8 byte order
    // mark in front.
    EXPECT_EQ(job.attributes.at("KVOutProfile"), "\xEF\xBB\xBF" "Press A");
    // One call each for PageSize, Copies and KVOutProfile. Copies was only sent, not scripted, so
    // the answer also carries properties the dialog did not change.
    EXPECT_EQ(Calls("JOBM_setJobAttribute").size(), 3u);
}

TEST_F(JPWrapperTest, CancelledDialogReportsItsButtonAndStoresNothing)
{
    ambrel::JobPropertiesScript script;
    script.button = 5101;
    ambrel::SetJobPropertiesScript(script);
    // Text stored beforehand makes an overwrite visible; with an empty session, "nothing stored"
    // could not be told from "something cleared".
    CMatchSession::Instance().SaveJpXml(kServer, "earlier");
    ASSERT_TRUE(wrapper_.LoadLibrary());
    ASSERT_EQ(wrapper_.BeginSession(kServer, "Dev1"), 0);
    int status = 5100;
    EXPECT_EQ(wrapper_.ShowUI(kServer, "P", nullptr, status, JobPropertyMap()), 0);
    EXPECT_EQ(status, 5101);
    EXPECT_EQ(CMatchSession::Instance().GetJpXmlText(kServer), "earlier");
}

TEST_F(JPWrapperTest, NoLibraryCallsWithoutAnOpenSession)
{
    ASSERT_TRUE(wrapper_.LoadLibrary());
    // Drops the calls made so far, so the counts at the end cover only this sequence.
    ambrel::ClearCallLog();
    EXPECT_EQ(wrapper_.EndSession(), 0); // none begun
    ASSERT_EQ(wrapper_.BeginSession(kServer, "Dev1"), 0);
    EXPECT_EQ(wrapper_.EndSession(), 0);
    int status = 5100;
    // With the session ended, ShowUI gives -1, does not reach the library and leaves the caller's
    // status as it was.
    EXPECT_EQ(wrapper_.ShowUI(kServer, "P", nullptr, status, JobPropertyMap()), -1);
    EXPECT_EQ(status, 5100);
    EXPECT_EQ(wrapper_.EndSession(), 0);
    EXPECT_EQ(Calls("JPWOpenUI").size(), 0u);
    // EndSession was called three times and returned 0 each time, but only the one that had a
    // session to close reached the library.
    EXPECT_EQ(Calls("JPW2EndServerSession").size(), 1u);
}

TEST_F(JPWrapperTest, ProfileKeepsItsFirstCharacterOnlyInDeviceLinkMode)
{
    // Besides the profile there is a key differing only in case, a KeyValue without a value and an
    // element of another name; the last two must be skipped.
    const std::string path = Answer(
        "<JPData><ListOfJobs><JobProperties>"
        "<KeyValue key=\"KVOutProfile\" value=\"%Press A\"/>"
        "<KeyValue key=\"kvoutprofile\" value=\"%x\"/>"
        "<KeyValue key=\"NoValue\"/>"
        "<Other key=\"K\" value=\"V\"/>"
        "</JobProperties></ListOfJobs></JPData>");
    // Of the four modes only 2 keeps the leading percent sign; 0, 1 and 3 give "Press A".
    struct Case {
        int mode;
        const char *expected;
    } cases[] = {{0, "Press A"}, {1, "Press A"}, {2, "%Press A"}, {3, "Press A"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        // A fresh job per round, so that an attribute set under the previous mode cannot satisfy
        // the checks of this one.
        Update([](ambrel::ServerState &s) { ambrel::ServerJob job;
        job.id = "J1";
        s.jobs = {job}; });
        CMatchSession::Instance().SetWorkflowMode(c.mode);
        wrapper_.ApplyJobXml(kServer, path, "J1");
        const auto attributes = State().jobs.at(0).attributes;
        EXPECT_EQ(attributes.at("KVOutProfile"), std::string("\xEF\xBB\xBF") + c.expected);
        // Key comparison is case-sensitive: the lower-case key gets neither the byte order mark
        // nor the removal of its first character.
        EXPECT_EQ(attributes.at("kvoutprofile"), "%x");
        EXPECT_EQ(attributes.count("NoValue"), 0u);
        EXPECT_EQ(attributes.count("K"), 0u);
    }
}

TEST_F(JPWrapperTest, AnswersOfAnotherShapeGiveA4AndSetNothing)
{
    // The first four are rejected as a whole: an element ahead of ListOfJobs, a root in the wrong
    // case, an element ahead of JobProperties, and a document cut off before its closing tags. The
    // fifth has the right shape but no PageSize.
    const char *bodies[] = {
        "<JPData><Other/><ListOfJobs><JobProperties><KeyValue key=\"PageSize\" value=\"A3\"/>"
        "</JobProperties></ListOfJobs></JPData>",
        "<JPDATA><ListOfJobs><JobProperties><KeyValue key=\"PageSize\" value=\"A3\"/>"
        "</JobProperties></ListOfJobs></JPDATA>",
        "<JPData><ListOfJobs><Other/><JobProperties><KeyValue key=\"PageSize\" value=\"A3\"/>"
        "</JobProperties></ListOfJobs></JPData>",
        "<JPData><ListOfJobs><JobProperties><KeyValue key=\"PageSize\" value=\"A3\"/>",
        "<JPData><ListOfJobs><JobProperties><KeyValue key=\"Copies\" value=\"2\"/>"
        "</JobProperties></ListOfJobs></JPData>",
    };
    Update([](ambrel::ServerState &s) { ambrel::ServerJob job;
        job.id = "J1";
        s.jobs = {job}; });
    // Stops before the fifth body, which is well shaped: applying it would set Copies and break
    // the expectation of no calls.
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(bodies[i]);
        const std::string path = Answer(bodies[i]);
        EXPECT_EQ(wrapper_.ReadJobXmlPageSize(path), "A4");
        ambrel::ClearCallLog();
        wrapper_.ApplyJobXml(kServer, path, "J1");
        EXPECT_TRUE(Calls("JOBM_setJobAttribute").empty());
    }
    EXPECT_EQ(wrapper_.ReadJobXmlPageSize(Answer(bodies[4])), "A4");
    EXPECT_EQ(wrapper_.ReadJobXmlPageSize(scratch_ / "missing.xml"), "A4");
    // With PageSize given twice the first one counts, and a value other than A3 or A4 is passed
    // through.
    EXPECT_EQ(wrapper_.ReadJobXmlPageSize(Answer(
                  "<JPData><ListOfJobs><JobProperties><KeyValue key=\"PageSize\" value=\"Letter\"/>"
                  "<KeyValue key=\"PageSize\" value=\"A3\"/></JobProperties></ListOfJobs></JPData>")),
              "Letter");
}

TEST_F(JPWrapperTest, JobMap)
{
    wrapper_.AddJob("s1", "");
    EXPECT_TRUE(wrapper_.GetJobs("s1").empty());
    wrapper_.AddJob("s1", "12");
    wrapper_.AddJob("s1", "13");
    // An empty id is ignored for a server without jobs, as the first call showed, but is appended
    // once the server has some. The list therefore ends in "".
    wrapper_.AddJob("s1", "");
    wrapper_.AddJob("s2", "7");
    EXPECT_EQ(wrapper_.GetJobs("s1"), (std::list<wxString>{"12", "13", ""}));
    EXPECT_EQ(wrapper_.GetJobs("s2"), (std::list<wxString>{"7"}));
}

TEST_F(JPWrapperTest, SlotsAreSeparateFromTheWizardClient)
{
    // Both pointers need the same type to be compared, hence the cast to the base class.
    EXPECT_NE(static_cast<norvane::CServerClient *>(&JPWrapper::Instance()),
              &norvane::CServerClient::Instance());
    // The client fills its own slot 0 with "alpha" while the wrapper's slot 0 stays empty. So
    // "beta" gets slot 0 in the wrapper, even though connecting fails, and slot 1 in the client.
    TestClient client(Settings());
    ASSERT_EQ(client.Connect(kServer), 0);
    EXPECT_EQ(wrapper_.GetSlotName(0), "");
    ASSERT_EQ(wrapper_.Connect("beta"), AMBREL_E_UNREACHABLE);
    EXPECT_EQ(wrapper_.GetSlot("beta"), 0);
    EXPECT_EQ(client.GetSlot("beta"), 1);
    client.Disconnect(kServer);
}

TEST_F(JPWrapperTest, NoSecretInAnyFileOrLog)
{
    ambrel::JobPropertiesScript script;
    script.keys = {{"PageSize", "A3"}};
    ambrel::SetJobPropertiesScript(script);
    ASSERT_TRUE(wrapper_.LoadLibrary());
    ASSERT_EQ(wrapper_.BeginSession(kServer, "Dev1"), 0);
    // Needs the login made by BeginSession. It must not be empty, because every text contains the
    // empty string and the searches below would mean nothing.
    const std::string password = wrapper_.Password(kServer);
    ASSERT_FALSE(password.empty());
    int status = 5100;
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    wrapper_.ShowUI(kServer, "P", nullptr, status, JobPropertyMap{{"PageSize", "A4"}});
    std::string jobId;
    const std::string file = scratch_ / "page.pdf";
    testsupport::WriteFile(file, "%PDF");
    // Replaces the wait between attempts, so the upload does not slow the test down.
    wrapper_.SetSleepFunction([](int) {}, nullptr);
    wrapper_.UploadFile(kServer, file, jobId);
    wrapper_.IsCalibrationArchV3(kServer);
    wrapper_.EndSession();
    const std::string printed =
        testing::internal::GetCapturedStderr() + testing::internal::GetCapturedStdout();
    EXPECT_FALSE(Contains(printed, password));
    EXPECT_FALSE(Contains(printed, kCredential));
    for (const std::string &line : ambrel::CallLog()) {
        EXPECT_FALSE(Contains(line, password)) << line;
        EXPECT_FALSE(Contains(line, kCredential)) << line;
    }
    // Proves that the dialog's answer was stored, so the steps above did produce a document.
    ASSERT_FALSE(CMatchSession::Instance().GetJpXmlPath(kServer).empty());
    int files = 0;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(scratch_.path())) {
        if (!entry.is_regular_file())
            continue;
        ++files;
        const std::string bytes = testsupport::ReadFile(entry.path().string());
        EXPECT_FALSE(Contains(bytes, password)) << entry.path();
        EXPECT_FALSE(Contains(bytes, kCredential)) << entry.path();
    }
    // The PDF written by the test is one file; a count above 1 shows that the scan also covered
    // something else.
    EXPECT_GT(files, 1);
}

} // namespace
