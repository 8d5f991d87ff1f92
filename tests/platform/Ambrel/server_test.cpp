// Devices, setting lists, colour properties, uploads, jobs and tickets.
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "tests/platform/Ambrel/simroot.h"
#include "tests/support/bounded_child.h"

namespace
{

// Runs uploads, settings, colour properties, jobs and tickets against a simulated server named
// "srv" and checks both the answers and the state left behind. A test fills a ServerState, Seed
// stores it and logs in, and the calls then go through handle_. Many tests finish by reading the
// state back with ReadServer. Faults are switched on in mid-test by seeding the same name again
// while handle_ stays connected. Upload is the common way to get a job, and its caller closes the
// session and destroys the ticket. Returned strings and lists belong to the test, which frees
// them.
class ServerTest : public SimRootTest
{
protected:
    // The state goes in before the login, which connects to the same name. The fatal ASSERT macros
    // need a void function, and a failure leaves this helper, not the test that called it.
    void Seed(const ambrel::ServerState &state)
    {
        ASSERT_TRUE(ambrel::SeedServer("srv", state));
        handle_ = Login("srv");
        ASSERT_NE(handle_, nullptr);
    }
    void TearDown() override
    {
        // handle_ is still null if a test failed before its login, so there is then nothing to
        // disconnect. The disconnect comes before the base teardown, while the rest of the fixture
        // still stands.
        if (handle_)
            INIT_disconnect(handle_, nullptr);
        SimRootTest::TearDown();
    }
    std::string WriteFile(const std::string &name, const std::string &bytes)
    {
        std::string path = root_ + "/" + name;
        // The unnamed stream is closed at the end of this statement, so the file is complete on
        // disk before the path is handed out. Binary mode keeps line ends and zero bytes as given.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // Opens a download, sends `path` and answers the job id.
    std::string Upload(const std::string &path, NB_Ticket &ticket, DL_Session &session)
    {
        // EXPECT is used all through this helper because it returns a string, and ASSERT would
        // need a void function.
        EXPECT_EQ(DL_openSession(handle_, "hold", "chart", "anna", &session, 0), AMBREL_OK);
        // Zero-filled, so a failed DL_getJobID would give an empty id and not stray bytes.
        char id[AMBREL_JOB_ID_SIZE] = {};
        EXPECT_EQ(DL_getJobID(session, id, 0), AMBREL_OK);
        // Callers reuse one ticket for several uploads, so whatever the last one left in it is
        // cleared before the write fills it again.
        NB_zero(&ticket);
        EXPECT_EQ(DL_writeFile(session, path.c_str(), &ticket), AMBREL_OK);
        return id;
    }
    KVTM_Handle handle_ = nullptr;
};

TEST_F(ServerTest, DeviceListsFollowTheStateAndTheFault)
{
    ambrel::ServerState state = BasicState();
    state.devices = {"Press1", "Press2"};
    Seed(state);
    char **list = nullptr;
    int count = -1;
    ASSERT_EQ(DEV_getDeviceNameList(handle_, &list, &count, 0), AMBREL_OK);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(list[0], "Press1");
    EXPECT_STREQ(list[1], "Press2");
    freeStringList(list, count);
    // The readable names are a list of their own in the state: two devices were set above, yet
    // this one still has the single entry that BasicState gave it.
    ASSERT_EQ(DEV_getPrettyDeviceNameList(handle_, &list, &count, 0), AMBREL_OK);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(list[0], "Press One");
    freeStringList(list, count);

    // Seeding again without a new login shows that an open connection answers from the current
    // state. list still holds the freed pointer and count is 1, so the null and 0 below prove that
    // the failing call resets both.
    state.faults.noDevices = true;
    ASSERT_TRUE(ambrel::SeedServer("srv", state));
    EXPECT_EQ(DEV_getDeviceNameList(handle_, &list, &count, 0), AMBREL_E_NO_DEVICE);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(count, 0);
    // "Press1" is still in state.devices and the login is valid, so the refusal comes from the
    // fault alone.
    COLR_Session session = nullptr;
    EXPECT_EQ(COLR_openSession(handle_, "Press1", "ICCM", "ADMIN", "en_US", handle_->userName,
                               handle_->password, &session, 0),
              AMBREL_E_NO_DEVICE);
}

TEST_F(ServerTest, SettingValuesComeInServerOrderWithLocalisedLabels)
{
    ambrel::ServerState state = BasicState();
    state.settings["EXTENDEDBLACK"] = {"BLACKNORMAL", "OFF", "RICH"};
    state.labels["de_DE"] = {{"OFF", "Aus"}, {"BLACKNORMAL", "Normal"}};
    state.labels["en_US"] = {{"OFF", "Off"}};
    Seed(state);

    CLDF_Session settings = nullptr;
    ASSERT_EQ(CLDF_openSession(handle_, "Press1", 0, 0, 0, 0, 0, &settings, 0), AMBREL_OK);
    ASSERT_EQ(CLDF_setCurrentKey(settings, "EXTENDEDBLACK", 0), AMBREL_OK);
    std::vector<std::string> values;
    char *value = nullptr;
    // Each value is a separate allocation that the caller frees. The loop stops at any code but
    // AMBREL_OK; the repeated call below pins that code to AMBREL_E_NO_MORE and shows that the
    // list does not start over.
    while (CLDF_getNextValue(settings, &value, 0) == AMBREL_OK) {
        values.push_back(value);
        Ambrel_free(value);
    }
    EXPECT_EQ(values, (std::vector<std::string>{"BLACKNORMAL", "OFF", "RICH"}));
    EXPECT_EQ(CLDF_getNextValue(settings, &value, 0), AMBREL_E_NO_MORE);
    // An unknown key must not rewind the list that was just read to its end, so the next call
    // still has no value to give.
    EXPECT_EQ(CLDF_setCurrentKey(settings, "NOSUCHKEY", 0), AMBREL_E_NOT_FOUND);
    EXPECT_EQ(CLDF_getNextValue(settings, &value, 0), AMBREL_E_NO_MORE);
    EXPECT_EQ(CLDF_closeSession(settings, 0), AMBREL_OK);

    struct Case {
        const char *locale;
        const char *value;
        const char *label; // null: none
    };
    // No labels are seeded for de_AT, so it falls back to the other German locale: BLACKNORMAL
    // gives "Normal". RICH has no label in en_US, and fr_FR has no related locale; neither borrows
    // a label from another language.
    const Case cases[] = {{"de_DE", "OFF", "Aus"},
                          {"de_AT", "BLACKNORMAL", "Normal"},
                          {"en_US", "OFF", "Off"},
                          {"en_US", "RICH", nullptr},
                          {"fr_FR", "OFF", nullptr}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.locale) + " " + c.value);
        L10N_Session labels = nullptr;
        ASSERT_EQ(L10N_openSession(handle_, "Press1", c.locale, "ISO8859_1", &labels, 0),
                  AMBREL_OK);
        // A marker that is not null, so the null check in the failing cases proves that the call
        // wrote the pointer. It is never read or freed as it stands.
        char *label = reinterpret_cast<char *>(1);
        int result = L10N_getString(labels, c.value, &label, 0);
        if (c.label) {
            EXPECT_EQ(result, AMBREL_OK);
            ASSERT_NE(label, nullptr);
            EXPECT_STREQ(label, c.label);
            Ambrel_free(label);
        } else {
            EXPECT_EQ(result, AMBREL_E_NOT_FOUND);
            EXPECT_EQ(label, nullptr);
        }
        EXPECT_EQ(L10N_closeSession(labels, 0), AMBREL_OK);
    }
}

TEST_F(ServerTest, ColourPropertiesPersistAndSessionsCheckTheLogin)
{
    ambrel::ServerState state = BasicState();
    state.colourProperties["SYSTEM.ARCH.VERSION.FCAL"] = "2.5";
    state.colourProperties["ICC.OUTPUT.P1.GOAL"] = "Fogra39";
    Seed(state);
    // Taken after the login, so the later comparison covers just the colour sessions: the refused
    // opens and the double close must leave the count where it was.
    int sessionsBefore = ambrel::OpenSessionCount();

    COLR_Session session = nullptr;
    EXPECT_EQ(COLR_openSession(handle_, "Press1", "ICCM", "ADMIN", "de_DE", "admin", "wrong",
                               &session, 0),
              AMBREL_E_LOGIN);
    // The login is right here and the device is wrong, so the answer must name the device, unlike
    // the wrong password above.
    EXPECT_EQ(COLR_openSession(handle_, "NoPress", "ICCM", "ADMIN", "de_DE", handle_->userName,
                               handle_->password, &session, 0),
              AMBREL_E_NO_DEVICE);
    session = OpenColour(handle_);
    ASSERT_NE(session, nullptr);
    char *value = nullptr;
    ASSERT_EQ(COLR_getProperty(session, "SYSTEM.ARCH.VERSION.FCAL", &value, nullptr), AMBREL_OK);
    EXPECT_STREQ(value, "2.5");
    Ambrel_free(value);
    value = nullptr;
    EXPECT_EQ(COLR_getProperty(session, "MISSING", &value, nullptr), AMBREL_E_NOT_FOUND);
    EXPECT_EQ(value, nullptr);
    ASSERT_EQ(COLR_setProperty(session, "ICC.OUTPUT.P1.MEAS", "CALIB.3", nullptr), AMBREL_OK);
    EXPECT_EQ(COLR_closeSession(session, nullptr), AMBREL_OK);
    // The close does not reset the caller's variable, so this passes the same handle a second
    // time. It must be answered with AMBREL_E_HANDLE and must not lower the session count again.
    EXPECT_EQ(COLR_closeSession(session, nullptr), AMBREL_E_HANDLE);
    EXPECT_EQ(ambrel::OpenSessionCount(), sessionsBefore);

    // Read after the session is closed, so the property must have been stored with the server and
    // not just held by the session.
    auto read = ambrel::ReadServer("srv");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->colourProperties["ICC.OUTPUT.P1.MEAS"], "CALIB.3");

    // Faults: a refused session, and goal names that read as missing.
    read->faults.missingGoalName = true;
    ASSERT_TRUE(ambrel::SeedServer("srv", *read));
    session = OpenColour(handle_);
    EXPECT_EQ(COLR_getProperty(session, "ICC.OUTPUT.P1.GOAL", &value, nullptr), AMBREL_E_NOT_FOUND);
    ASSERT_EQ(COLR_getProperty(session, "ICC.OUTPUT.P1.MEAS", &value, nullptr), AMBREL_OK);
    Ambrel_free(value);
    COLR_closeSession(session, nullptr);
    // Same device, user and password as the sessions that opened before, so AMBREL_E_REFUSED can
    // come from this fault only.
    read->faults.refuseColourSession = true;
    ASSERT_TRUE(ambrel::SeedServer("srv", *read));
    session = nullptr;
    EXPECT_EQ(COLR_openSession(handle_, "Press1", "ICCM", "ADMIN", "de_DE", handle_->userName,
                               handle_->password, &session, 0),
              AMBREL_E_REFUSED);
    EXPECT_EQ(session, nullptr);
}

TEST_F(ServerTest, UploadStoresTheFileAndFollowsTheProgressScript)
{
    ambrel::ServerState state = BasicState();
    // Each NB_checkTicket takes the next value of the script. Ten checks on eight values give 100
    // three times, since the last value repeats. 10.5 has an exact float form, so the vectors can
    // be compared with plain equality.
    state.progress = {0, 10, 10.5f, 49, 50, 89, 95, 100};
    Seed(state);
    // The length is given because the text holds a zero byte, where a plain C string would end. It
    // counts 9 bytes up to the line feed, the zero, 6 for "binary", the 0xff and the literal's own
    // closing zero: 18.
    std::string bytes("%PDF-1.4\n\0binary\xff", 18);
    NB_Ticket ticket;
    DL_Session download = nullptr;
    std::string id = Upload(WriteFile("chart.pdf", bytes), ticket, download);
    ASSERT_FALSE(id.empty());

    std::vector<float> seen;
    for (int i = 0; i < 10; ++i) {
        float percent = -1;
        int error = -1;
        ASSERT_EQ(NB_checkTicket(&ticket, &percent, 0, &error), AMBREL_OK);
        EXPECT_EQ(error, 0);
        seen.push_back(percent);
    }
    EXPECT_EQ(seen, (std::vector<float>{0, 10, 10.5f, 49, 50, 89, 95, 100, 100, 100}));
    // The ticket outlives the download session: it is still waited on and destroyed after the
    // close. Destroying it sets impl back to null.
    EXPECT_EQ(DL_closeSession(download, 0), AMBREL_OK);
    EXPECT_EQ(NB_block(&ticket), AMBREL_OK);
    EXPECT_EQ(NB_destroy(&ticket), AMBREL_OK);
    EXPECT_EQ(ticket.impl, nullptr);

    auto read = ambrel::ReadServer("srv");
    ASSERT_TRUE(read);
    ASSERT_EQ(read->jobs.size(), 1u);
    const ambrel::ServerJob &job = read->jobs[0];
    EXPECT_EQ(job.id, id);
    EXPECT_EQ(job.queue, "hold");
    EXPECT_EQ(job.name, "chart");
    EXPECT_EQ(job.user, "anna");
    // Compares all 18 bytes, so a copy that stopped at the zero byte would fail here.
    EXPECT_EQ(std::string(job.file.begin(), job.file.end()), bytes);
}

// A print file that is a named pipe, /dev/zero (also behind a link) or a
// folder is refused with AMBREL_E_IO at once and the job keeps no file; so
// is a probe result that is one of them. Each runs in a child with a
// deadline, so a read that waits or never ends fails here.
TEST_F(ServerTest, PrintFilesAndProbeResultsAreReadFromRegularFilesOnly)
{
    Seed(BasicState());
    const std::string fifo = root_ + "/pipe.ps";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The link has an ordinary name, so the check has to look at what it leads to and not at the
    // link or its extension.
    const std::string link = root_ + "/zero.ps";
    ASSERT_EQ(symlink("/dev/zero", link.c_str()), 0);
    const std::string folder = root_ + "/folder.ps";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string probes = root_ + "/srv/probes";
    // The test plants probe results itself, so it makes the folder for them first.
    ASSERT_TRUE(std::filesystem::create_directories(probes));
    for (const std::string &path : {fifo, std::string("/dev/zero"), link, folder}) {
        SCOPED_TRACE(path);
        DL_Session session = nullptr;
        ASSERT_EQ(DL_openSession(handle_, "hold", "chart", "anna", &session, 0), AMBREL_OK);
        char id[AMBREL_JOB_ID_SIZE] = {};
        ASSERT_EQ(DL_getJobID(session, id, 0), AMBREL_OK);
        // The child's exit code is 0 only if the write was refused and peak memory grew by less
        // than 64 * 1024 KB, which is 64 MB. Reading a large part of /dev/zero before refusing
        // therefore fails as well, with code 1.
        const int code = quillarRunInBoundedChild([&] {
            NB_Ticket ticket;
            NB_zero(&ticket);
            const long before = quillarPeakMemoryKb();
            const bool refused = DL_writeFile(session, path.c_str(), &ticket) == AMBREL_E_IO;
            return refused && quillarPeakMemoryKb() - before < 64 * 1024 ? 0 : 1;
        });
        EXPECT_EQ(code, 0) << "-1: the read waited or ran out of time or memory; 1: not refused";
        DL_closeSession(session, 0);

        // The result of a job is looked up by its id under srv/probes, so the planted entry takes
        // exactly that name. Clearing it first lets the mkdir or symlink below succeed.
        const std::string probe = probes + "/" + id + ".bin";
        std::filesystem::remove_all(probe);
        // The folder case uses a real directory in place of the result. The others are planted as
        // links, so the pipe is reached through one link and /dev/zero through one or two.
        if (path == folder)
            ASSERT_EQ(mkdir(probe.c_str(), 0700), 0);
        else
            ASSERT_EQ(symlink(path.c_str(), probe.c_str()), 0);
        const std::string job = id;
        const int probeCode = quillarRunInBoundedChild(
            [&] { return ambrel::ProbeResult("srv", job).has_value() ? 1 : 0; });
        EXPECT_EQ(probeCode, 0) << "-1: the read waited or ran out of time or memory; 1: read";
    }
}

TEST_F(ServerTest, UploadFaultsErrorAtTheEndStallAndLongIds)
{
    ambrel::ServerState state = BasicState();
    // Two checks run through this script: 20 with error 0, then 100 with error -321. The error
    // must not show before the end is reached.
    state.progress = {20, 100};
    state.faults.errorAt100 = -321;
    state.faults.jobIdLength = 100;
    Seed(state);
    NB_Ticket ticket;
    DL_Session download = nullptr;
    std::string id = Upload(WriteFile("a.pdf", "x"), ticket, download);
    EXPECT_EQ(id.size(), 100u);
    float percent = 0;
    int error = 0;
    NB_checkTicket(&ticket, &percent, 0, &error);
    EXPECT_EQ(error, 0);
    NB_checkTicket(&ticket, &percent, 0, &error);
    EXPECT_EQ(percent, 100.0f);
    EXPECT_EQ(error, -321);
    DL_closeSession(download, 0);
    NB_destroy(&ticket);
    auto read = ambrel::ReadServer("srv");
    ASSERT_TRUE(read);
    // The failure is also kept in the stored job. back() is the job added last, and its id must
    // match the one handed out, all 100 characters.
    EXPECT_EQ(read->jobs.back().status, "error");
    EXPECT_EQ(read->jobs.back().id, id);

    // A script that never reaches 100 keeps answering its last value.
    read->progress = {5, 30};
    // Drops the error and the long ids together, so the second upload runs without faults.
    read->faults = {};
    ASSERT_TRUE(ambrel::SeedServer("srv", *read));
    Upload(WriteFile("b.pdf", "y"), ticket, download);
    for (float expected : {5.0f, 30.0f, 30.0f, 30.0f}) {
        NB_checkTicket(&ticket, &percent, 0, &error);
        EXPECT_EQ(percent, expected);
    }
    DL_closeSession(download, 0);
    NB_destroy(&ticket);

    DL_Session other = nullptr;
    // The server has a "hold" queue but no "spool", and an unknown queue is already refused when
    // the session is opened, before any file is sent.
    EXPECT_EQ(DL_openSession(handle_, "spool", "c", "anna", &other, 0), AMBREL_E_NOT_FOUND);
    ASSERT_EQ(DL_openSession(handle_, "hold", "c", "anna", &other, 0), AMBREL_OK);
    NB_zero(&ticket);
    EXPECT_EQ(DL_writeFile(other, (root_ + "/missing.pdf").c_str(), &ticket), AMBREL_E_IO);
    // A write that fails leaves the zeroed ticket empty, so this path has nothing to destroy.
    EXPECT_EQ(ticket.impl, nullptr);
    DL_closeSession(other, 0);
}

TEST_F(ServerTest, JobAttributesAndActions)
{
    ambrel::ServerState state = BasicState();
    state.processedGoalData = "A=1\nMEASDSC=Fogra 39\nB=2";
    Seed(state);
    NB_Ticket ticket;
    DL_Session download = nullptr;
    std::string id = Upload(WriteFile("a.pdf", "x"), ticket, download);
    DL_closeSession(download, 0);
    NB_destroy(&ticket);

    JOBM_Session jobs = nullptr;
    ASSERT_EQ(JOBM_openSession(handle_, &jobs, 0), AMBREL_OK);
    // The value starts with a UTF-8 byte order mark. The processed job's ticket further down must
    // give the name without it, as "output_profile=%Press A,".
    ASSERT_EQ(JOBM_setJobAttribute(jobs, id.c_str(), "KVOutProfile", "\xEF\xBB\xBF%Press A", 0),
              AMBREL_OK);
    ASSERT_EQ(JOBM_setJobAttribute(jobs, id.c_str(), "KVMediaType", "Gloss", 0), AMBREL_OK);
    EXPECT_EQ(JOBM_setJobAttribute(jobs, "nosuchjob", "KVMediaType", "Gloss", 0),
              AMBREL_E_NOT_FOUND);
    char *value = nullptr;
    ASSERT_EQ(JOBM_getJobAttribute(jobs, id.c_str(), "KVMediaType", &value, 0), AMBREL_OK);
    EXPECT_STREQ(value, "Gloss");
    Ambrel_free(value);
    // An uploaded job has no "VDR ID"; the attribute appears on the job that processing creates,
    // and it is the way to that job's ticket.
    EXPECT_EQ(JOBM_getJobAttribute(jobs, id.c_str(), "VDR ID", &value, 0), AMBREL_E_NOT_FOUND);

    char newId[AMBREL_JOB_ID_SIZE] = {};
    // This call waits for a new job, which action 1 creates. Action 2 cancels and makes none, so
    // it is refused as an argument here and works in JOBM_performActionForSingleJob.
    EXPECT_EQ(JOBM_performActionAndWaitForNewJobID(jobs, 2, id.c_str(), newId, 0),
              AMBREL_E_ARGUMENT);
    ASSERT_EQ(JOBM_performActionAndWaitForNewJobID(jobs, 1, id.c_str(), newId, 0), AMBREL_OK);
    ASSERT_NE(std::string(newId), id);
    ASSERT_EQ(JOBM_getJobAttribute(jobs, newId, "status", &value, 0), AMBREL_OK);
    EXPECT_STREQ(value, "done ripping");
    Ambrel_free(value);
    ASSERT_EQ(JOBM_getJobAttribute(jobs, newId, "original job ID", &value, 0), AMBREL_OK);
    EXPECT_EQ(value, id);
    Ambrel_free(value);
    ASSERT_EQ(JOBM_getJobAttribute(jobs, newId, "VDR ID", &value, 0), AMBREL_OK);
    // The attribute holds the ticket number as decimal text, while the PAGEMAN calls take it as an
    // int.
    int number = std::atoi(value);
    Ambrel_free(value);

    // The processed job's ticket: output profile from the job, goal data from the script.
    const char *keys[] = {"VelmarState"};
    char **strings = nullptr;
    int count = 1;
    ASSERT_EQ(PAGEMAN_GetStringsFromTicket(handle_, number, 2, 1, keys, &strings, &count, 0),
              AMBREL_OK);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(strings[0], "output_profile=%Press A,");
    freeStringList(strings, count);
    char *data = nullptr;
    int length = 0;
    ASSERT_EQ(PAGEMAN_GetDataFromTicket(handle_, number, 2, 1, "CalibMGoalData", &data, &length, 0),
              AMBREL_OK);
    // The length is passed along, so the data is compared whole without relying on a closing zero.
    EXPECT_EQ(std::string(data, length), "A=1\nMEASDSC=Fogra 39\nB=2");
    Ambrel_free(data);
    // An unknown data name in a known ticket is no error: it answers AMBREL_OK with null and 0. An
    // unknown ticket number, as below, answers AMBREL_E_NOT_FOUND.
    EXPECT_EQ(PAGEMAN_GetDataFromTicket(handle_, number, 2, 1, "Other", &data, &length, 0),
              AMBREL_OK);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(PAGEMAN_GetStringsFromTicket(handle_, number + 50, 2, 1, keys, &strings, &count, 0),
              AMBREL_E_NOT_FOUND);

    // The job list finds the processed job, newest first.
    ASSERT_EQ(JOBM_performActionAndWaitForNewJobID(jobs, 1, id.c_str(), newId, 0), AMBREL_OK);
    std::vector<std::vector<char>> storage(4, std::vector<char>(AMBREL_JOB_ID_SIZE));
    char *buffers[4];
    // The buffers point into storage, which must not be resized or go away while they are in use.
    for (int i = 0; i < 4; ++i)
        buffers[i] = storage[i].data();
    const char *names[] = {"status", "original job ID"};
    const char *values[] = {"done ripping", nullptr};
    JOBM_Selection selection{names, values, 0, 0, 2};
    int word = 0;
    count = 4;
    ASSERT_EQ(
        JOBM_getJobListWithSelectedAttributes(jobs, 0, 4, buffers, &selection, &word, &count, 0),
        AMBREL_OK);
    ASSERT_EQ(count, 2);
    EXPECT_STREQ(buffers[0], newId);

    // Action 2 cancels.
    EXPECT_EQ(JOBM_performActionForSingleJob(jobs, 2, newId, 0), AMBREL_OK);
    EXPECT_EQ(JOBM_performActionForSingleJob(jobs, 2, "nosuchjob", 0), AMBREL_E_NOT_FOUND);
    // The last call left 2 in count, so it is set back to the number of buffers. The cancelled job
    // no longer has the status "done ripping", which leaves one match.
    count = 4;
    ASSERT_EQ(
        JOBM_getJobListWithSelectedAttributes(jobs, 0, 4, buffers, &selection, &word, &count, 0),
        AMBREL_OK);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(JOBM_closeSession(jobs, 0), AMBREL_OK);
    auto read = ambrel::ReadServer("srv");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->jobs.back().status, "cancelled");
}

TEST_F(ServerTest, LongJobIdsSurviveTheActionWhole)
{
    ambrel::ServerState state = BasicState();
    state.faults.jobIdLength = 127;
    Seed(state);
    NB_Ticket ticket;
    DL_Session download = nullptr;
    std::string id = Upload(WriteFile("a.pdf", "x"), ticket, download);
    DL_closeSession(download, 0);
    NB_destroy(&ticket);
    JOBM_Session jobs = nullptr;
    ASSERT_EQ(JOBM_openSession(handle_, &jobs, 0), AMBREL_OK);
    char newId[AMBREL_JOB_ID_SIZE];
    // Filled without a closing zero, so strlen can give 127 only if the call ends the id itself.
    std::memset(newId, 'z', sizeof newId);
    ASSERT_EQ(JOBM_performActionAndWaitForNewJobID(jobs, 1, id.c_str(), newId, 0), AMBREL_OK);
    EXPECT_EQ(std::strlen(newId), 127u);
    EXPECT_NE(std::string(newId), id);
    char *value = nullptr;
    // The link back to the upload must hold its full 127 characters too, as a shortened id would
    // no longer find that job.
    ASSERT_EQ(JOBM_getJobAttribute(jobs, newId, "original job ID", &value, 0), AMBREL_OK);
    EXPECT_EQ(value, id);
    Ambrel_free(value);
    JOBM_closeSession(jobs, 0);
}

TEST_F(ServerTest, SeededTicketsAnswerTheirStrings)
{
    ambrel::ServerState state = BasicState();
    state.tickets[12].strings["VelmarState"] = "a=1,output_profile=Press A,x=1";
    // Naming the entry is enough to create ticket 13 with no strings at all. Asking it for
    // "VelmarState" must give an empty string and AMBREL_OK, because the ticket itself exists.
    state.tickets[13];
    Seed(state);
    const char *keys[] = {"VelmarState"};
    char **strings = nullptr;
    int count = 1;
    ASSERT_EQ(PAGEMAN_GetStringsFromTicket(handle_, 12, 2, 1, keys, &strings, &count, 0),
              AMBREL_OK);
    EXPECT_STREQ(strings[0], "a=1,output_profile=Press A,x=1");
    freeStringList(strings, count);
    ASSERT_EQ(PAGEMAN_GetStringsFromTicket(handle_, 13, 2, 1, keys, &strings, &count, 0),
              AMBREL_OK);
    EXPECT_STREQ(strings[0], "");
    freeStringList(strings, count);
}

} // namespace
