// The job-property library: sessions, the scripted dialog and its log.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/Ambrel/ambrelcontrol.h"
#include "platform/Fenrow/fenrow.h"

namespace
{

// Drives the job-property library through functions looked up by name, in the order a host keeps:
// load, begin a session, open the dialog, end the session, unload. No one clicks in the dialog: a
// script set through the ambrel control chooses its button, the keys it changes and the result of
// beginning a session. SetUp resets script and log, so a test sees only its own calls.
class FenrowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // RTLD_NOW resolves the functions at once, so a missing one fails here with a message and
        // not at a later call.
        library_ = dlopen(FENROW_LIBRARY_PATH, RTLD_NOW);
        ASSERT_NE(library_, nullptr) << dlerror();
        load_ = reinterpret_cast<JPW2DllLoadFn>(dlsym(library_, kJPW2DllLoad));
        unload_ = reinterpret_cast<JPW2DllUnLoadFn>(dlsym(library_, kJPW2DllUnLoad));
        begin_ =
            reinterpret_cast<JPW2BeginServerSessionFn>(dlsym(library_, kJPW2BeginServerSession));
        end_ = reinterpret_cast<JPW2EndServerSessionFn>(dlsym(library_, kJPW2EndServerSession));
        open_ = reinterpret_cast<JPWOpenUIFn>(dlsym(library_, kJPWOpenUI));
        ASSERT_TRUE(load_ && unload_ && begin_ && end_ && open_);
        ambrel::SetJobPropertiesScript({});
        ambrel::ClearCallLog();
        EXPECT_EQ(load_(), 0);
    }
    void TearDown() override
    {
        // TearDown also runs after a failed assertion in SetUp, hence the null checks. Unloading
        // comes before dlclose, which takes the function's code away.
        if (unload_)
            unload_();
        if (library_)
            dlclose(library_);
        ambrel::SetJobPropertiesScript({});
    }

    // Opens a session with valid server data and returns the first word, which the other calls
    // take as the session. It uses EXPECT because ASSERT cannot stand in a function that returns a
    // value.
    long Begin()
    {
        long word1 = 0, word2 = 0;
        char context[8] = {};
        EXPECT_EQ(begin_(serverData_.c_str(), &word1, &word2, context), 0);
        EXPECT_NE(word1, 0);
        return word1;
    }

    std::string Log() const
    {
        std::string all;
        for (const auto &line : ambrel::CallLog())
            all += line + "\n";
        return all;
    }

    // Cuts each character to one byte, which is enough for the ASCII answers here; null gives an
    // empty string.
    static std::string Narrow(const wchar_t *text)
    {
        std::string out;
        for (; text && *text; ++text)
            out += static_cast<char>(*text);
        return out;
    }

    void *library_ = nullptr;
    JPW2DllLoadFn load_ = nullptr;
    JPW2DllUnLoadFn unload_ = nullptr;
    JPW2BeginServerSessionFn begin_ = nullptr;
    JPW2EndServerSessionFn end_ = nullptr;
    JPWOpenUIFn open_ = nullptr;
    const std::wstring serverData_ =
        L"<?xml version=\"1.0\" encoding=\"utf-8\"?><JPServerData version=\"2.0\">"
        L"<Configuration MaxNumCopies=\"99999\" Encoding=\"ISO8859_1\" Locale= \"de\" "
        L"ServerIPAddress=\"srv\" DeviceName=\"Press1\" UserID=\"operatorname\" "
        L"Pswd=\"pw-1f2e3d4c\" /></JPServerData>";
    const std::wstring jobData_ =
        L"<?xml version=\"1.0\" encoding=\"utf-8\"?><JPJobData version=\"2.0\">"
        L"<JobConfiguration Flags=\"256\" PropertiesReadFromServer=\"true\" "
        L"PropertiesWriteToServer=\"false\" WindowCaption=\"Norvane - Press\" "
        L"MainWindowLabel=\"Properties\"/><ListOfJobs><JobProperties PPDFileName=\"\" Flags=\"0\">"
        L"<KeyValue key=\"KVOutProfile\" value=\"%Press &amp; &lt;A&gt; &quot;x&quot;\"/>"
        L"<KeyValue key=\"PageSize\" value=\"A4\"/>"
        L"</JobProperties><ImposeProperties /></ListOfJobs></JPJobData>";
};

TEST_F(FenrowTest, ConfirmedDialogAnswersPresetsWithScriptedKeys)
{
    ambrel::JobPropertiesScript script;
    // PageSize is already in the job data and changes in place from A4 to A3; KVMediaType is new
    // and goes to the end.
    script.keys = {{"PageSize", "A3"}, {"KVMediaType", "Gloss"}};
    ambrel::SetJobPropertiesScript(script);
    long session = Begin();
    int status = 5100;
    const wchar_t *answer = nullptr;
    int parent = 0;
    EXPECT_EQ(open_(session, &parent, jobData_.c_str(), &status, &answer), 0);
    EXPECT_EQ(status, 5100);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(Narrow(answer),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><JPData version=\"2.0\"><ListOfJobs>"
              "<JobProperties>"
              "<KeyValue key=\"KVOutProfile\" value=\"%Press &amp; &lt;A&gt; &quot;x&quot;\"/>"
              "<KeyValue key=\"PageSize\" value=\"A3\"/>"
              "<KeyValue key=\"KVMediaType\" value=\"Gloss\"/>"
              "</JobProperties></ListOfJobs></JPData>");
    EXPECT_EQ(end_(session), 0);
}

TEST_F(FenrowTest, OtherButtonsGiveNoAnswer)
{
    // A dialog left by another button is no error: the call returns 0, and the button replaces the
    // 5100 put in status.
    for (int button : {5101, 7}) {
        SCOPED_TRACE(button);
        ambrel::JobPropertiesScript script;
        script.button = button;
        ambrel::SetJobPropertiesScript(script);
        long session = Begin();
        int status = 5100;
        const wchar_t *answer = nullptr;
        EXPECT_EQ(open_(session, nullptr, jobData_.c_str(), &status, &answer), 0);
        EXPECT_EQ(status, button);
        EXPECT_EQ(answer, nullptr);
        EXPECT_EQ(end_(session), 0);
    }
}

TEST_F(FenrowTest, SessionsMustBeOpen)
{
    int status = 5100;
    const wchar_t *answer = nullptr;
    // A session number that was not handed out.
    EXPECT_EQ(open_(12345, nullptr, jobData_.c_str(), &status, &answer), -1);
    EXPECT_EQ(end_(0), -1);
    long session = Begin();
    EXPECT_EQ(end_(session), 0);
    // Ending a session makes its number invalid for a second end and for the dialog alike.
    EXPECT_EQ(end_(session), -1);
    EXPECT_EQ(open_(session, nullptr, jobData_.c_str(), &status, &answer), -1);
    // The refused calls leave both outputs as they were set before.
    EXPECT_EQ(answer, nullptr);
    EXPECT_EQ(status, 5100);

    long word1 = 0, word2 = 0;
    EXPECT_NE(begin_(L"<NotServerData/>", &word1, &word2, nullptr), 0);
    EXPECT_EQ(word1, 0);
    ambrel::JobPropertiesScript script;
    // The scripted result comes back unchanged, and no session word is written.
    script.beginResult = 17;
    ambrel::SetJobPropertiesScript(script);
    EXPECT_EQ(begin_(serverData_.c_str(), &word1, &word2, nullptr), 17);
    EXPECT_EQ(word1, 0);
}

TEST_F(FenrowTest, LogAndAnswerNeverHoldUserOrPassword)
{
    long session = Begin();
    int status = 5100;
    const wchar_t *answer = nullptr;
    ASSERT_EQ(open_(session, nullptr, jobData_.c_str(), &status, &answer), 0);
    ASSERT_NE(answer, nullptr);
    // Copied before the session ends, so the checks do not depend on how long the library keeps
    // the answer.
    std::string text = Narrow(answer);
    end_(session);
    std::string log = Log();
    // The calls must be in the log first; otherwise an empty log would pass the search for secrets
    // below.
    EXPECT_NE(log.find("JPW2BeginServerSession("), std::string::npos);
    EXPECT_NE(log.find("UserID=\"***\" Pswd=\"***\""), std::string::npos);
    EXPECT_NE(log.find("JPWOpenUI("), std::string::npos);
    EXPECT_NE(log.find("JPW2EndServerSession("), std::string::npos);
    for (const char *secret : {"pw-1f2e3d4c", "operatorname"}) {
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    }
}

} // namespace
