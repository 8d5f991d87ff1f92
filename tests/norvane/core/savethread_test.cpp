// The profile-saving and profile-optimising threads, driven by a recording
// page: a wxEvtHandler that answers the progress protocol from atomics and
// records the events the threads post once the test processes its queue.
//
// The saving tests build real profiles from a 1,617-patch CMYK chart
// (tests/data/norvane/savethread, made by make_cmyk_1617.sh) and read the
// saved files back with Little CMS and Argyll's iccdump.

#include <stdlib.h>
#include <sys/stat.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lcms2.h>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/msgdlg.h>

#include "colour-math/app/profiledataset.h"
#include "engine/api/cmm_profile.h"
#include "engine/api/cmm_text.h"
#include "common-ui/folders.h"
#include "norvane/core/jpwrapper.h"
#include "norvane/core/matchsession.h"
#include "norvane/core/optimizeprofilethread.h"
#include "norvane/core/optimizerlibrary.h"
#include "norvane/core/saveprofilethread.h"
#include "tests/norvane/core/scratchfolder.h"
#include "tests/norvane/core/serverclient_fixture.h"

using namespace norvane;
using testsupport::Exists;
using testsupport::ReadFile;
using testsupport::ScratchFolder;
using testsupport::WriteFile;

namespace {

const std::string kChart = std::string(QUILLAR_TEST_DATA) + "/norvane/savethread/cmyk_1617.txt";

// The tail that the saving thread puts behind its error messages. The tests compare the complete
// text with EXPECT_EQ, so the two leading line breaks and the quotes have to match exactly.
const wxString kClosing = wxT("\n\nYou will be returned to the previous dialog,\n"
                              "where you can select \"Cancel\" or \"Help\".");

wxString Composed(const wxString &message)
{
    return wxT("An error was reported while preparing your profile.\n") + message + kClosing;
}

// One button event as the page received it. The event object is gone once its handler returns, so
// its parts are copied here; request keeps its default content unless the id is
// ID_MESSAGE_REQUEST.
struct Posted
{
    int id = 0;
    int value = 0;
    wxString text;
    MessageBoxRequest request;
};

class RecordingPage : public wxEvtHandler, public ProgressProtocol
{
public:
    // Bound without an id, so progress values and message requests both arrive in OnButton. The
    // tests tell them apart afterwards by the recorded id.
    RecordingPage() { Bind(wxEVT_BUTTON, &RecordingPage::OnButton, this); }
    // A page owns the requests posted to it: those of events a test never
    // looked at are freed here, as a page handling them would.
    ~RecordingPage() override { Events(); }

    void SetProgressContinue(bool value) override { m_continue = value; }
    // Doubles as the simulated user. With cancelAfter at 3, queries one to three leave the answer
    // as it is and the fourth turns it to false and raises cancelled; at 0 the very first query
    // cancels, and a negative value switches this off. After a cancel, later queries are over the
    // limit as well and give the same answer.
    bool GetProgressContinue() override
    {
        const int asked = ++m_queries;
        if (cancelAfter >= 0 && asked > cancelAfter) {
            m_continue = false;
            cancelled = true;
        }
        return m_continue;
    }
    bool IsProgressCancelled() override { return cancelled; }

    // Processes the queue (events posted by the threads so far).
    const std::vector<Posted> &Events()
    {
        // Pending events are dispatched in the thread that calls this, so OnButton fills m_events
        // on the test's side and the vector needs no lock. The result refers to the live vector: a
        // later call that finds new events makes it longer.
        if (wxAppConsole *app = wxAppConsole::GetInstance()) // a console one here
            app->ProcessPendingEvents();
        return m_events;
    }
    std::vector<int> Values(int id)
    {
        std::vector<int> values;
        for (const Posted &e : Events())
            if (e.id == id)
                values.push_back(e.value);
        return values;
    }
    std::vector<MessageBoxRequest> Requests()
    {
        std::vector<MessageBoxRequest> requests;
        for (const Posted &e : Events())
            if (e.id == ID_MESSAGE_REQUEST)
                requests.push_back(e.request);
        return requests;
    }

    std::atomic<int> cancelAfter{-1}; // progress queries before the user cancels
    // Atomic because the test sets it from its own thread while a saving thread may be asking for
    // it, and because a query made by the saving thread can set it too.
    std::atomic<bool> cancelled{false};

private:
    void OnButton(wxCommandEvent &event)
    {
        Posted posted{event.GetId(), event.GetInt(), event.GetString(), {}};
        if (event.GetId() == ID_MESSAGE_REQUEST) {
            // The request travels as a heap object in the client data and belongs to the receiver.
            // It is copied before the delete, so the recorded event stays usable for the rest of
            // the test.
            auto *request = static_cast<MessageBoxRequest *>(event.GetClientData());
            if (request) {
                posted.request = *request;
                delete request;
            }
        }
        m_events.push_back(posted);
    }

    std::atomic<bool> m_continue{true};
    // Counts the calls of GetProgressContinue over the life of the page. It is not reset between
    // runs, so a test with its own cancel limit counts from a page that was not asked before.
    std::atomic<int> m_queries{0};
    std::vector<Posted> m_events;
};

// Packs four characters with the first one in the top byte, as ICC signatures are numbered: "kvtj"
// gives 0x6B76746A. The step through uint8_t keeps a negative char from spreading its sign bits
// over the other bytes. The string must have at least four characters.
std::uint32_t Sig(const char *s)
{
    return std::uint32_t(std::uint8_t(s[0])) << 24 | std::uint32_t(std::uint8_t(s[1])) << 16 |
           std::uint32_t(std::uint8_t(s[2])) << 8 | std::uint32_t(std::uint8_t(s[3]));
}

// Reads a big-endian number, the byte order of ICC files: the bytes 00 00 00 06 give 6. The four
// bytes from at must lie within b, since nothing is checked here.
std::uint32_t Get32(const std::string &b, size_t at)
{
    return std::uint32_t(std::uint8_t(b[at])) << 24 | std::uint32_t(std::uint8_t(b[at + 1])) << 16 |
           std::uint32_t(std::uint8_t(b[at + 2])) << 8 | std::uint32_t(std::uint8_t(b[at + 3]));
}

std::string Utf8(const std::u16string &units)
{
    wxString text;
    for (char16_t unit : units)
        text += wxUniChar(unit);
    return std::string(text.utf8_str());
}

// A text tag of a profile opened with Little CMS: its type and its text in
// UTF-8 (the Unicode part of a textDescription, the one en_US record of an
// mluc).
struct TextTag
{
    std::string type; // "desc", "mluc" or "" when absent
    std::string text;
};

TextTag ReadTextTag(cmsHPROFILE profile, const char *signature)
{
    TextTag tag;
    const auto sig = static_cast<cmsTagSignature>(Sig(signature));
    // Asked with a null buffer, Little CMS answers the size of the tag, or 0 when the profile
    // lacks it. Both text types need 12 bytes up to the end of their first count: type, reserved
    // bytes and the count. Anything shorter comes back with an empty type, which the tests take as
    // "absent".
    const cmsInt32Number size = cmsReadRawTag(profile, sig, nullptr, 0);
    if (size < 12)
        return tag;
    std::string raw(static_cast<size_t>(size), '\0');
    cmsReadRawTag(profile, sig, raw.data(), static_cast<cmsUInt32Number>(size));
    tag.type = raw.substr(0, 4);
    std::u16string units;
    if (tag.type == "desc") {
        const std::uint32_t ascii = Get32(raw, 8);
        // The ASCII text starts at byte 12 and its count includes the closing null. For "Halvo"
        // the count is 6, so the Unicode count is at 12 + 6 + 4 = 22 and the first UTF-16BE unit
        // at 26.
        const size_t at = 12 + ascii + 4; // past the Unicode language code
        const std::uint32_t count = Get32(raw, at);
        for (std::uint32_t i = 0; i < count; ++i) {
            const size_t p = at + 4 + 2 * i;
            units.push_back(char16_t(std::uint8_t(raw[p]) << 8 | std::uint8_t(raw[p + 1])));
        }
        // The Unicode count may include a closing null. It is dropped so that the text can be
        // compared with plain string constants.
        while (!units.empty() && units.back() == 0)
            units.pop_back();
    } else if (tag.type == "mluc") {
        // One record of language en, country US, its text in UTF-16BE.
        const std::uint32_t records = Get32(raw, 8);
        // Bytes 16 to 19 are the language and country of the first record, which follow the record
        // count and the record size. The text's length and offset come after them, at 20 and 24.
        if (records != 1 || raw.compare(16, 4, "enUS") != 0) {
            // The reason goes into the type, so a comparison with "mluc" or "desc" fails with a
            // message that tells what was found.
            tag.type = "mluc without one en_US record";
            return tag;
        }
        // Length is in bytes and offset counts from the start of the tag. "Halvo" has a length of
        // 10, so the loop takes five units, at i = 0, 2, 4, 6 and 8; the second condition ends it
        // at the last byte of the tag.
        const std::uint32_t length = Get32(raw, 20);
        const std::uint32_t offset = Get32(raw, 24);
        for (std::uint32_t i = 0; i + 1 < length && offset + i + 1 < raw.size(); i += 2)
            units.push_back(char16_t(std::uint8_t(raw[offset + i]) << 8 |
                                     std::uint8_t(raw[offset + i + 1])));
    }
    tag.text = Utf8(units);
    return tag;
}

// U+FEFF in UTF-8. The thread's textDescription tags carry this mark as the first character of
// their Unicode text, while the raw text of an mluc record comes without it.
const std::string kBom = "\xEF\xBB\xBF";

// Runs a command and collects its standard output in blocks of up to 4096 bytes. The exit code is
// dropped and a pipe that can't be opened gives an empty string, so callers judge by the text and
// add 2>&1 if they want the error output too.
std::string Shell(const std::string &command)
{
    std::string output;
    if (FILE *pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, n);
        pclose(pipe);
    }
    return output;
}

// HOME in a scratch folder (the session's job XML file goes below it), a
// session printer on server "srv" and the 1,617-patch chart in the data set.
class SaveThreadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(scratch.path().empty());
        // Has to come before SaveJpXml below, which writes the session's job XML file under HOME.
        // Otherwise the test would write into the real home folder.
        scratch.SetEnv("HOME", scratch.path());
        scratch.SetEnv("HALVO_SIM_ROOT", scratch.path());
        // The state is global and stays at SaveThreadEnded after a run. Without this the next test
        // would start as a later thread of the same run, which takes a different way through a
        // cancel.
        SaveThreadState = SaveThreadReady;
        // The session is one object for the whole process, so the values of an earlier test are
        // still in it. The settings that the tests change are therefore set anew here, and the
        // data set is reset before the chart is loaded.
        CMatchSession &session = Session();
        session.SetSessionName(wxT("threads"));
        CPrinterRecord printer;
        printer.SetServerName(wxT("srv"));
        printer.SetPrinterId(wxT("P1"));
        session.SetPrinter(printer);
        session.SetPrinterManufacturer(wxT("Halvo"));
        session.SetPrinterModel(wxT("Proof 7"));
        session.SetMediaType(wxT("srv"), wxT("Semi-gloss 250"));
        session.SetMeasGoalDesc(wxT("srv"), wxT("ISO coated"));
        session.SaveJpXml(wxT("srv"), wxT("<JPJobData><Resolution>720</Resolution></JPJobData>"));
        session.SetMeasurementInfoXml(wxT("<Measurement>TR-110 \u00e9</Measurement>"));
        session.SetSavedProfilePath(wxT("/profiles/Gr\u00fcn.icc"));
        CProfileDataSet *data = session.GetDataSet();
        ASSERT_NE(data, nullptr);
        data->Reset();
        // The path is widened byte by byte, which gives the right name as long as the test data
        // folder has a plain ASCII path. LoadFromMeasurementFile answers 0 on success.
        ASSERT_EQ(data->LoadFromMeasurementFile(std::wstring(kChart.begin(), kChart.end())), 0);
        ASSERT_EQ(data->SetPerceptualMethod(1), 0);
        ASSERT_EQ(data->SetColorimetricMethod(1), 0);
        ASSERT_EQ(data->SetSaturationMethod(1), 0);
    }
    // The host name sources belong to the class and not to one thread object, so those set by a
    // test would still be in use in the next one.
    void TearDown() override { SaveProfileThread::SetHostNameSources(nullptr, nullptr); }

    static CMatchSession &Session() { return CMatchSession::Instance(); }

    // Runs a saving thread to its end.
    void Save(const std::string &path, const wxString &description, int version)
    {
        SaveProfileThread thread(&page, &page);
        thread.SetParameters(wxT("name"), wxString::FromUTF8(path), description, version);
        ASSERT_EQ(thread.Run(), wxTHREAD_NO_ERROR);
        // Joins the thread. After this the file, the state and the posted events are final, and
        // the thread object may go out of scope. Failures are found in the recorded events, since
        // the result of the run is not looked at.
        thread.Wait();
    }

    // The done flag is read under the session's save mutex, the lock it shares with the saving
    // thread.
    static bool SaveDone()
    {
        Session().LockSaveMutex();
        const bool done = Session().IsSaveProfileDone();
        Session().UnlockSaveMutex();
        return done;
    }

    // Declared first, so it is created before the page and destroyed after it. The page's
    // destructor processes its queue through the wx application object and would leave posted
    // requests unfreed if that were already gone.
    wxInitializer wx_;
    ScratchFolder scratch;
    RecordingPage page;
};

// The progress values are 0..99 each once in order (a 100 posts 0), and
// the last event is the -1 of the written profile.
void ExpectCompleteProgress(const std::vector<int> &values)
{
    ASSERT_FALSE(values.empty());
    EXPECT_EQ(values.back(), -1);
    std::vector<int> rising;
    for (size_t i = 0; i + 1 < values.size(); ++i) {
        // A report of 100 posts 0, so 0 to 99 followed by 0 and -1 is a complete run. Such a 0 is
        // skipped only directly behind a 99; at another place it stays in the list and makes the
        // comparison fail.
        if (values[i] == 0 && !rising.empty() && rising.back() == 99)
            continue; // a report of 100
        rising.push_back(values[i]);
    }
    std::vector<int> expected;
    for (int v = 0; v < 100; ++v)
        expected.push_back(v);
    EXPECT_EQ(rising, expected);
}

// A job-property session on server "srv" through the Fenrow stand-in, with a
// logged-in user: the answer it stores is the job XML the thread embeds.
// Answers the login's user name and password.
std::pair<std::string, std::string> StoreJobXmlFromJobPropertySession()
{
    // Stays a pair of empty strings on the early returns before the login is read, which is how
    // the caller notices that the session could not be set up.
    std::pair<std::string, std::string> login;
    if (!ambrel::SeedServer("srv", servertest::BasicState()))
        return login;
    ambrel::JobPropertiesScript script;
    script.keys = {{"Resolution", "720"}};
    ambrel::SetJobPropertiesScript(script);
    // Derived so that the test can reach the login fields of the server's slot. The destructor
    // logs out on each way out of the function, before the base class is torn down.
    struct Wrapper : JPWrapper
    {
        using JPWrapper::JPWrapper;
        ~Wrapper() { servertest::LogOutAll(*this); }
        void Login(std::pair<std::string, std::string> &out)
        {
            GetLoginFields(GetSlot(wxT("srv")), out.first, out.second);
        }
    } wrapper(commonui::GetProgramFolder() + "libFenrow.so", servertest::Settings());
    if (!wrapper.LoadLibrary() || wrapper.BeginSession(wxT("srv"), wxT("Dev1")) != 0)
        return login;
    // The login is read while the session is open, before ShowUI and EndSession, so the strings
    // are those in use when the job request is made.
    wrapper.Login(login);
    int status = 5100;
    // The status is not looked at here. The caller checks the outcome by searching the stored XML
    // for the Resolution entry of the script.
    wrapper.ShowUI(wxT("srv"), wxT("P1"), nullptr, status, {{"PageSize", "A4"}});
    wrapper.EndSession();
    return login;
}

TEST_F(SaveThreadTest, Version2ProfileGetsTextDescriptionTagsAndEveryProgressStep)
{
    // The job XML comes from a job-property session whose request carried
    // the login; the embedded answer must carry neither part of it.
    Session().SaveJpXml(wxT("srv"), wxString());
    const auto login = StoreJobXmlFromJobPropertySession();
    // Needed for the search further down: an empty string is found in every text at position 0, so
    // a missing login would look like a leaked one.
    ASSERT_FALSE(login.first.empty());
    ASSERT_FALSE(login.second.empty());
    const std::string jobXml = Session().GetJpXmlText(wxT("srv")).utf8_string();
    ASSERT_NE(jobXml.find("key=\"Resolution\" value=\"720\""), std::string::npos) << jobXml;
    ambrel::SetJobPropertiesScript(ambrel::JobPropertiesScript());

    const std::string path = scratch / "v2.icc";
    // Taken on both sides of the run, so the creation time in the profile header can be checked
    // against the span in which it must have been written.
    const std::time_t before = std::time(nullptr);
    Save(path, wxT("Proof 7 \u00e9 v2"), 2);
    const std::time_t after = std::time(nullptr);

    EXPECT_TRUE(page.Requests().empty());
    ExpectCompleteProgress(page.Values(ID_SAVE_PROGRESS));
    EXPECT_TRUE(SaveDone());
    EXPECT_EQ(SaveThreadState.load(), SaveThreadEnded);

    cmsHPROFILE profile = cmsOpenProfileFromFile(path.c_str(), "r");
    ASSERT_NE(profile, nullptr);
    // The encoded version has the major number in its top byte, so everything below 0x03000000 is
    // version 2 or older.
    EXPECT_LT(cmsGetEncodedICCversion(profile), 0x03000000u);
    const struct
    {
        const char *tag;
        std::string text;
    } expected[] = {
        {"dmnd", "Halvo"},
        {"dmdd", "Proof 7"},
        {"kvtm", "Semi-gloss 250"},
        {"kvtj", jobXml},
        {"kvtt", "<Measurement>TR-110 \xC3\xA9</Measurement>"},
    };
    for (const auto &e : expected) {
        const TextTag tag = ReadTextTag(profile, e.tag);
        EXPECT_EQ(tag.type, "desc") << e.tag;
        EXPECT_EQ(tag.text, kBom + e.text) << e.tag; // U+FEFF first
    }
    // The job XML has to arrive without the user name and password, and also without the names of
    // the fields that held them. The comparison above would not notice a login that was already in
    // the stored XML.
    const std::string embeddedJob = ReadTextTag(profile, "kvtj").text;
    for (const std::string &secret : {login.first, login.second, std::string("Pswd"),
                                      std::string("UserID")})
        EXPECT_EQ(embeddedJob.find(secret), std::string::npos) << secret;
    // The saved-profile path as the private description, in the locale's
    // language.
    // (An mluc record holds the text after the mark: the engine takes a
    // leading U+FEFF as the mark of its UTF-8 input.)
    const TextTag comment = ReadTextTag(profile, "kvtc");
    EXPECT_EQ(comment.type, "mluc");
    EXPECT_EQ(comment.text, "/profiles/Gr\xC3\xBCn.icc");

    struct tm created = {};
    ASSERT_TRUE(cmsGetHeaderCreationDateTime(profile, &created));
    // mktime takes the header's fields as local time. With -1 it works out itself whether daylight
    // saving applies; 0 would move a stamp made in summer by an hour. Two seconds of slack are
    // allowed at either end.
    created.tm_isdst = -1;
    const std::time_t stamp = std::mktime(&created);
    EXPECT_GE(stamp, before - 2);
    EXPECT_LE(stamp, after + 2);
    cmsCloseProfile(profile);

    // Argyll reads the same texts.
    const std::string dump = Shell("iccdump -v3 -t dmnd -t kvtj '" + path + "' 2>&1");
    EXPECT_NE(dump.find("Halvo"), std::string::npos) << dump;
    EXPECT_NE(dump.find("Resolution"), std::string::npos) << dump;
}

TEST_F(SaveThreadTest, Version4ProfileGetsLocalizedDeviceTags)
{
    const std::string path = scratch / "v4.icc";
    // Clears the path that SetUp stored. The private description is taken from it, so this run
    // must leave the 'kvtc' tag out and still save the profile.
    Session().SetSavedProfilePath(wxString());
    Save(path, wxT("Proof 7 v4"), 4);
    EXPECT_TRUE(page.Requests().empty());
    ExpectCompleteProgress(page.Values(ID_SAVE_PROGRESS));

    cmsHPROFILE profile = cmsOpenProfileFromFile(path.c_str(), "r");
    ASSERT_NE(profile, nullptr);
    EXPECT_GE(cmsGetEncodedICCversion(profile), 0x04000000u);
    // In a version 4 profile the maker, model and media become mluc texts, while the job and
    // measurement XML stay textDescription tags as in version 2.
    const struct
    {
        const char *tag;
        const char *type;
        std::string text;
    } expected[] = {
        {"dmnd", "mluc", "Halvo"},
        {"dmdd", "mluc", "Proof 7"},
        {"kvtm", "mluc", "Semi-gloss 250"},
        {"kvtj", "desc", "<JPJobData><Resolution>720</Resolution></JPJobData>"},
        {"kvtt", "desc", "<Measurement>TR-110 \xC3\xA9</Measurement>"},
    };
    for (const auto &e : expected) {
        const TextTag tag = ReadTextTag(profile, e.tag);
        EXPECT_EQ(tag.type, e.type) << e.tag;
        EXPECT_EQ(tag.text, (tag.type == "desc" ? kBom : std::string()) + e.text) << e.tag;
    }
    // No saved-profile path: no private description, the profile is saved.
    EXPECT_FALSE(cmsIsTag(profile, static_cast<cmsTagSignature>(Sig("kvtc"))));
    cmsCloseProfile(profile);

    // An mluc record holds UTF-16 without a mark; read back as the program
    // reads it, every text is UTF-8 that starts with EF BB BF.
    ICCProfile *engine = CMM_OpenProfile(path.c_str());
    ASSERT_NE(engine, nullptr);
    for (const auto &e : expected) {
        // The reader has to fit the tag's type. Either way the engine hands out a buffer that goes
        // back through CMM_FreeMemory.
        char *text = std::string(e.type) == "mluc"
                         ? CMM_GetLocalizedTagText(engine, Sig(e.tag), "en_US", "UTF8")
                         : CMM_GetDescTagText(engine, Sig(e.tag), nullptr, "UTF8");
        ASSERT_NE(text, nullptr) << e.tag;
        EXPECT_EQ(std::string(text), kBom + e.text) << e.tag;
        CMM_FreeMemory(&text);
    }
    CMM_CloseProfile(&engine);
}

// Grid sizes and the colorimetric method as the thread sets them before it
// builds; an empty description stops it right after them.
TEST_F(SaveThreadTest, GridSizesFollowTheRenderingMethods)
{
    // In these cases perceptual method 1 gives a grid of 16 and methods 0, 2 and 3 give 31;
    // saturation method 2 gives 31, and 0 and 1 give 16. Colorimetric method 2 falls back to 0
    // when the gamut mapping is 0, but stays 2 with mapping 3.
    const struct
    {
        int perceptual, colorimetric, mapping, saturation;
        int perceptualGrid, saturationGrid, colorimetricAfter;
    } cases[] = {
        {1, 1, 0, 1, 16, 16, 1}, {0, 1, 0, 2, 31, 31, 1}, {2, 0, 0, 0, 31, 16, 0},
        {3, 2, 0, 2, 31, 31, 0}, {1, 2, 3, 1, 16, 16, 2},
    };
    CProfileDataSet *data = Session().GetDataSet();
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "perceptual " << c.perceptual << " colorimetric "
                                        << c.colorimetric << "/" << c.mapping << " saturation "
                                        << c.saturation);
        ASSERT_EQ(data->SetPerceptualMethod(c.perceptual), 0);
        ASSERT_EQ(data->SetColorimetricMethod(c.colorimetric), 0);
        ASSERT_EQ(data->SetColorimetricGamutMapping(c.mapping), 0);
        ASSERT_EQ(data->SetSaturationMethod(c.saturation), 0);
        // A value the thread does not choose: the 62 expected below can then only come from the
        // thread's own call, not from the case before.
        ASSERT_EQ(data->SetColorimetricGridPoints(9), 0);
        // The empty description ends the run before the costly build, so five cases can be checked
        // quickly. The grid sizes are already in the data set by then.
        Save(scratch / "grid.icc", wxString(), 2);
        RurirezuSettings settings{};
        ASSERT_EQ(data->GetSettings(&settings), 0);
        EXPECT_EQ(settings.perceptualGridPoints, c.perceptualGrid);
        EXPECT_EQ(settings.colorimetricGridPoints, 62);
        EXPECT_EQ(settings.saturationGridPoints, c.saturationGrid);
        EXPECT_EQ(settings.colorimetricMethod, c.colorimetricAfter);
    }
}

TEST_F(SaveThreadTest, EmptyDescriptionPostsOneErrorThenTheEndOfTheRun)
{
    const std::string path = scratch / "none.icc";
    Save(path, wxString(), 2);

    const std::vector<Posted> &events = page.Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].id, ID_MESSAGE_REQUEST);
    EXPECT_EQ(events[0].request.message, Composed(wxT("Could not set Localized Description.")));
    EXPECT_EQ(events[0].request.caption, wxT("Profile creation error"));
    EXPECT_EQ(events[0].request.style, 0x204);
    EXPECT_EQ(events[1].id, ID_SAVE_PROGRESS);
    // The last progress value tells how a run ended: -1 for a written profile, -2 for an error
    // that was reported. A cancelled run posts neither of them.
    EXPECT_EQ(events[1].value, -2);
    EXPECT_FALSE(Exists(path));
    EXPECT_TRUE(SaveDone());
    EXPECT_EQ(SaveThreadState.load(), SaveThreadEnded);
}

TEST(SaveOrganization, FullHostNameThenHostNameThenCurrent)
{
    // The first name that isn't empty wins, in the order of the parameters; the current
    // organization is kept only when both host names are empty.
    EXPECT_EQ(ChooseOrganization(wxT("a.example"), wxT("a"), wxT("KVT")), wxT("a.example"));
    EXPECT_EQ(ChooseOrganization(wxString(), wxT("a"), wxT("KVT")), wxT("a"));
    EXPECT_EQ(ChooseOrganization(wxString(), wxString(), wxT("KVT")), wxT("KVT"));
}

wxString NoName() { return wxString(); }
wxString PlainHost() { return wxT("plainhost"); }

// The user cancels at the first progress report: the build is abandoned
// without a message, and the organization was taken from the host name.
TEST_F(SaveThreadTest, CancelledBuildEndsSilentlyAndHostNameIsTheOrganization)
{
    // The first source yields nothing, so the organization has to come from the second one. It is
    // set before the build, which is why it can still be read from the data set after the cancel.
    SaveProfileThread::SetHostNameSources(&NoName, &PlainHost);
    // Three queries pass and the fourth cancels. The test does not fix how many values that lets
    // through, only that they count up from 0 and stay under 50; as value i must equal i, a -1 or
    // -2 at the end would fail as well.
    page.cancelAfter = 3;
    const std::string path = scratch / "cancelled.icc";
    Save(path, wxT("Cancelled"), 2);

    EXPECT_TRUE(page.Requests().empty());
    const std::vector<int> values = page.Values(ID_SAVE_PROGRESS);
    // 0, 1, 2, ... up to the report before the cancel, far from the end.
    ASSERT_FALSE(values.empty());
    for (size_t i = 0; i < values.size(); ++i)
        EXPECT_EQ(values[i], int(i));
    EXPECT_LT(values.size(), 50u);
    EXPECT_FALSE(Exists(path));
    EXPECT_TRUE(SaveDone());
    std::wstring organization;
    ASSERT_EQ(Session().GetDataSet()->GetOrganization(organization), 0);
    EXPECT_EQ(organization, L"plainhost");
}

// The page's cancel: the first saving thread of a run is deleted (state 1 ->
// 2), a later one ends through the aborted build; neither writes a file or
// shows a message.
TEST_F(SaveThreadTest, CancelByDeletionThenByAbortedBuild)
{
    const std::string first = scratch / "first.icc";
    {
        SaveProfileThread thread(&page, &page);
        thread.SetParameters(wxT("n"), wxString::FromUTF8(first), wxT("First"), 2);
        ASSERT_EQ(thread.Run(), wxTHREAD_NO_ERROR);
        // What the page does when the user cancels.
        ASSERT_EQ(SaveThreadState.load(), SaveThreadReady);
        // The page's answers are changed before the state and before Delete, so a build that asks
        // the page from here on already finds the cancel. Delete then waits for the thread to end.
        page.SetProgressContinue(false);
        page.cancelled = true;
        SaveThreadState = SaveThreadCancelling;
        thread.Delete();
    }
    EXPECT_EQ(SaveThreadState.load(), SaveThreadEnded);
    EXPECT_FALSE(Exists(first));
    EXPECT_TRUE(page.Requests().empty());
    EXPECT_EQ(std::count(page.Values(ID_SAVE_PROGRESS).begin(), page.Values(ID_SAVE_PROGRESS).end(), -1), 0);

    // A page of its own starts with fresh counters and an empty event list. SaveThreadState is
    // left at SaveThreadEnded from the first thread, which makes this one the later thread that
    // ends through its progress queries.
    RecordingPage second;
    second.cancelAfter = 10;
    const std::string path = scratch / "second.icc";
    SaveProfileThread thread(&second, &second);
    thread.SetParameters(wxT("n"), wxString::FromUTF8(path), wxT("Second"), 2);
    ASSERT_EQ(thread.Run(), wxTHREAD_NO_ERROR);
    thread.Wait();
    EXPECT_TRUE(second.Requests().empty());
    const std::vector<int> values = second.Values(ID_SAVE_PROGRESS);
    ASSERT_FALSE(values.empty());
    EXPECT_EQ(std::count(values.begin(), values.end(), -1), 0);
    EXPECT_EQ(std::count(values.begin(), values.end(), -2), 0);
    EXPECT_FALSE(Exists(path));
    EXPECT_EQ(SaveThreadState.load(), SaveThreadEnded);
}

TEST_F(SaveThreadTest, UnwritablePathReportsCommentsErrorAndWritesNothing)
{
    // A regular file in the place of a folder makes opening the path fail whatever rights the user
    // has, also for root, where a folder without write permission would not.
    WriteFile(scratch / "regular", "not a folder");
    const std::string path = scratch / "regular/profile.icc";
    Save(path, wxT("Unwritable"), 2);

    const std::vector<MessageBoxRequest> requests = page.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].message, Composed(wxT("Unable to set Comments.")));
    const std::vector<int> values = page.Values(ID_SAVE_PROGRESS);
    ASSERT_FALSE(values.empty());
    EXPECT_EQ(values.back(), -2);
    EXPECT_EQ(std::count(values.begin(), values.end(), -1), 0);
    EXPECT_EQ(ReadFile(scratch / "regular"), "not a folder");
}

// The progress callback on its own: every percentage in turn, also when the
// engine skips some; 100 posts 0; a stopped and cancelled page aborts.
TEST(SaveProfileProgress, PostsEveryPercentageInTurn)
{
    wxInitializer wx;
    // Not const, because the long list of the last case is filled in below: 97 posts 0 to 97, then
    // 100 posts 98, 99 and 0. In the second case 0, 3, 5 posts 0, then 1 to 3, then 4 and 5. A
    // repeated report, as in 2, 2, posts its value again.
    struct
    {
        std::vector<int> reports;
        std::vector<int> posted;
    } cases[] = {
        {{0, 1, 2}, {0, 1, 2}},
        {{0, 3, 5}, {0, 1, 2, 3, 4, 5}},
        {{2, 2}, {0, 1, 2, 2}},
        {{97, 100}, {}}, // filled in below
    };
    for (int v = 0; v <= 99; ++v)
        cases[3].posted.push_back(v);
    cases[3].posted.push_back(0);

    for (const auto &c : cases) {
        RecordingPage page;
        // The -1 is the last percentage posted so far, so that a first report of 0 still posts 0.
        // The structure carries this from call to call and has to be new for each case.
        SaveProfileThread::Progress progress{&page, &page, -1};
        for (int r : c.reports)
            EXPECT_EQ(SaveProfileThread::SaveProfileProgress(r, &progress), 0);
        EXPECT_EQ(page.Values(ID_SAVE_PROGRESS), c.posted);
    }
}

TEST(SaveProfileProgress, StoppedAndCancelledPageAbortsWithoutPosting)
{
    wxInitializer wx;
    const struct
    {
        int cancelAfter;
        bool cancelledFlag;
        int answer;
        size_t posted;
    } cases[] = {{-1, false, 0, 1}, {0, true, -1, 0}};
    for (const auto &c : cases) {
        RecordingPage page;
        page.cancelAfter = c.cancelAfter;
        SaveProfileThread::Progress progress{&page, &page, -1};
        EXPECT_EQ(SaveProfileThread::SaveProfileProgress(0, &progress), c.answer);
        EXPECT_EQ(page.cancelled.load(), c.cancelledFlag);
        EXPECT_EQ(page.Values(ID_SAVE_PROGRESS).size(), c.posted);
    }
    // A page that keeps the protocol's defaults never stops a build.
    RecordingPage window;
    // Events go to the window while the questions go to a bare ProgressProtocol, whose
    // SetProgressContinue(false) changes nothing. A first report of 5 therefore posts 0 to 5, six
    // values.
    ProgressProtocol defaults;
    defaults.SetProgressContinue(false);
    SaveProfileThread::Progress progress{&window, &defaults, -1};
    EXPECT_EQ(SaveProfileThread::SaveProfileProgress(5, &progress), 0);
    EXPECT_EQ(window.Values(ID_SAVE_PROGRESS).size(), 6u);
}

// WriteProfileFile on small profiles: which device texts are written for
// which maker and model, in both profile versions.
class WriteProfileFileTest : public SaveThreadTest
{
protected:
    static std::string Image(const char *file)
    {
        return ReadFile(std::string("/usr/share/color/icc/ghostscript/") + file);
    }
};

TEST_F(WriteProfileFileTest, GenericMakersAndModelsAreLeftOut)
{
    // A maker that is empty or "Generic" drops the maker and the model, even if the model is a
    // real one. An empty or generic model drops only itself. The media text depends on nothing but
    // being non-empty.
    const struct
    {
        const char *maker, *model, *media;
        bool dmnd, dmdd, kvtm;
    } cases[] = {
        {"Halvo", "Proof 7", "Paper", true, true, true},
        {"Generic", "Proof 7", "Paper", false, false, true},
        {"", "Proof 7", "", false, false, false},
        {"Halvo", "Generic CMYK", "", true, false, false},
        {"Halvo", "Generic RGB", "", true, false, false},
        {"Halvo", "Generic", "", true, false, false},
        {"Halvo", "", "", true, false, false},
    };
    const char *images[] = {"default_cmyk.icc", "ps_cmyk.icc"}; // version 2, version 4
    for (const char *file : images) {
        const std::string image = Image(file);
        // An ICC header alone takes 128 bytes, so this stops the test early if the installed
        // profile is missing or cut short.
        ASSERT_GT(image.size(), 128u) << file;
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << file << " " << c.maker << "/" << c.model);
            Session().SetPrinterManufacturer(wxString::FromUTF8(c.maker));
            Session().SetPrinterModel(wxString::FromUTF8(c.model));
            Session().SetMediaType(wxT("srv"), wxString::FromUTF8(c.media));
            const std::string path = scratch / "written.icc";
            SaveProfileThread thread(&page, &page);
            // The thread is not started; the object only supplies the path to WriteProfileFile.
            // The version stays 2 for the version 4 image as well.
            thread.SetParameters(wxT("n"), wxString::FromUTF8(path), wxT("d"), 2);
            ASSERT_TRUE(thread.WriteProfileFile(reinterpret_cast<const std::uint8_t *>(image.data())));
            cmsHPROFILE profile = cmsOpenProfileFromFile(path.c_str(), "r");
            ASSERT_NE(profile, nullptr);
            EXPECT_EQ(!ReadTextTag(profile, "dmnd").type.empty(), c.dmnd);
            EXPECT_EQ(!ReadTextTag(profile, "dmdd").type.empty(), c.dmdd);
            EXPECT_EQ(!ReadTextTag(profile, "kvtm").type.empty(), c.kvtm);
            // The job XML from SetUp doesn't depend on maker, model or media, so it is there in
            // each case, and as textDescription for both image versions.
            EXPECT_EQ(ReadTextTag(profile, "kvtj").type, "desc");
            cmsCloseProfile(profile);
        }
    }
}

// ---------------------------------------------------------------------------
// The optimising thread over the Polvane stand-in.

class OptimizeThreadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(scratch.path().empty());
        scratch.SetEnv("HALVO_SIM_ROOT", scratch.path());
        ASSERT_EQ(mkdir((scratch / ".libraries").c_str(), 0700), 0);
        ASSERT_EQ(mkdir((scratch / "out").c_str(), 0700), 0);
        COptimizerLibrary::SetLibraryPath(wxT(POLVANE_LIBRARY_PATH));
        profile = scratch / "out/profile.icc";
        // A private copy, because the optimiser changes the file in place.
        WriteFile(profile, ReadFile("/usr/share/color/icc/ghostscript/default_cmyk.icc"));
        CMatchSession::Instance();
    }
    void TearDown() override
    {
        COptimizerLibrary::SetLibraryPath(wxString());
        // Every reference was given back: the library is unloaded.
        void *still = dlopen(POLVANE_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD);
        // RTLD_NOLOAD yields a handle only if the library is still loaded and does not load it.
        // That handle counts as one more reference, so it is closed again.
        EXPECT_EQ(still, nullptr);
        if (still)
            dlclose(still);
    }

    void Control(const std::string &lines) { WriteFile(scratch / ".libraries/Polvane.conf", lines); }
    std::string Log() const { return ReadFile(scratch / ".libraries/Polvane.log"); }

    void Optimize()
    {
        OptimizeProfileThread thread(&page);
        thread.SetProfilePath(wxString::FromUTF8(profile));
        ASSERT_EQ(thread.Run(), wxTHREAD_NO_ERROR);
        thread.Wait();
    }
    static bool OptimizeDone()
    {
        CMatchSession &session = CMatchSession::Instance();
        session.LockOptimizeMutex();
        const bool done = session.IsOptimizeDone();
        session.UnlockOptimizeMutex();
        return done;
    }

    wxInitializer wx_;
    ScratchFolder scratch;
    RecordingPage page;
    std::string profile;
};

TEST_F(OptimizeThreadTest, ProgressThenDone)
{
    Control("steps=40\n");
    Optimize();
    const std::vector<Posted> &events = page.Events();
    // Forty progress events and the final "Done". The step number travels in the event's int and
    // the total in its string, and steps count from 1, so events[2] holds 3 and "40".
    ASSERT_EQ(events.size(), 41u);
    EXPECT_EQ(events[2].id, ID_OPTIMIZE_PROGRESS);
    EXPECT_EQ(events[2].value, 3);
    EXPECT_EQ(events[2].text, wxT("40"));
    EXPECT_EQ(events.back().id, ID_OPTIMIZE_PROGRESS);
    EXPECT_EQ(events.back().text, wxT("Done"));
    EXPECT_TRUE(OptimizeDone());
    EXPECT_NE(ReadFile(profile).find("pvOp"), std::string::npos);
    // The library is initialised with the folder of the profile, including the closing slash, and
    // not with the path of the file.
    EXPECT_NE(Log().find("dllInit " + scratch.path() + "/out/\n"), std::string::npos) << Log();

    // A report after the run posts nowhere.
    EXPECT_EQ(OptimizeProfileThread::OptimizeProgress(nullptr, 41, 40), 0);
    EXPECT_EQ(page.Events().size(), 41u);
}

TEST_F(OptimizeThreadTest, FailuresAreReportedBeforeDone)
{
    // No case produces progress: the first sets steps to 0, and the other two fail before the
    // optimiser runs. This leaves exactly the message and "Done", so the count of two below holds
    // for each of them.
    const struct
    {
        const char *control;
        bool missingLibrary;
        const char *message;
        const char *caption;
        long style;
    } cases[] = {
        {"optimize=7\nsteps=0\n", false, "Optimization error: 7", "Message", wxOK | wxCENTRE},
        {"init=throw\n", false, "Could not initalize the Optimizer library.",
         "Profile optimization error", 0x204},
        {"", true, "Could not get the Optimizer library.", "Profile optimization error", 0x204},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.message);
        RecordingPage target;
        Control(c.control);
        COptimizerLibrary::SetLibraryPath(c.missingLibrary ? wxString(scratch / "missing.so")
                                                           : wxString(POLVANE_LIBRARY_PATH));
        OptimizeProfileThread thread(&target);
        thread.SetProfilePath(wxString::FromUTF8(profile));
        ASSERT_EQ(thread.Run(), wxTHREAD_NO_ERROR);
        thread.Wait();
        const std::vector<Posted> &events = target.Events();
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].id, ID_MESSAGE_REQUEST);
        EXPECT_EQ(events[0].request.message, wxString::FromUTF8(c.message));
        EXPECT_EQ(events[0].request.caption, wxString::FromUTF8(c.caption));
        EXPECT_EQ(events[0].request.style, c.style);
        EXPECT_EQ(events[1].id, ID_OPTIMIZE_PROGRESS);
        // "Done" is posted after a failure too, so it marks the end of the run and not its
        // success.
        EXPECT_EQ(events[1].text, wxT("Done"));
        EXPECT_TRUE(OptimizeDone());
        void *still = dlopen(POLVANE_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD);
        EXPECT_EQ(still, nullptr);
        if (still)
            dlclose(still);
    }
}

TEST_F(OptimizeThreadTest, DeletionWaitsForARunningOptimisation)
{
    // The stall stretches the optimisation, so that Delete arrives while it is still running.
    Control("steps=10\nstall_ms=30\n");
    OptimizeProfileThread thread(&page);
    thread.SetProfilePath(wxString::FromUTF8(profile));
    ASSERT_EQ(thread.Run(), wxTHREAD_NO_ERROR);
    // Wait until the optimiser has started.
    for (int i = 0; i < 2000 && Log().find("optimize1") == std::string::npos; ++i)
        wxMilliSleep(5);
    // The loop above gives up after 2000 waits of 5 ms, about ten seconds. This check ends the
    // test there if the optimiser did not start.
    ASSERT_NE(Log().find("optimize1"), std::string::npos);
    // Delete asks the thread to stop and waits until it has ended. The mark in the profile and the
    // dllFree in the log show that the optimisation ran to its end and the library was released
    // before Delete returned.
    thread.Delete();
    EXPECT_FALSE(thread.IsRunning());
    // The optimisation was not interrupted: the file is marked.
    EXPECT_NE(ReadFile(profile).find("pvOp"), std::string::npos);
    EXPECT_NE(Log().find("dllFree"), std::string::npos);
    EXPECT_TRUE(OptimizeDone());
}

} // namespace
