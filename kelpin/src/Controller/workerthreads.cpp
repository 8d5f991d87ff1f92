/*
 * Implements the thread base of the workers and the workers themselves: job preparation, page
 * printing, the printer test with its probe job, and the fetching of profiles. Start keeps a
 * running thread in a global list; OnExit runs the worker's Finish and then marks its control,
 * after which JoinFinishedWorkers may join and delete the object. The printer test and the profile
 * worker test StopRequested between their steps, while page printing is given the bare stop flag.
 * Results go to the session, the verification engine and local profile files; events and messages
 * go through the CWorkerTarget.
 */
#include "kelpin/src/Controller/workerthreads.h"

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/module.h>
#include <wx/uilocale.h>

#include "kelpin/src/Controller/JobDataProvider/jobdataprovider.h"
#include "kelpin/src/Model/Verification/colorsamples.h"
#include "kelpin/src/Model/Verification/verificationengine.h"
#include "kelpin/src/Model/Verification/verifydataset.h"
#include "kelpin/src/Model/verifysession.h"
#include "kelpin/src/Util/texthelpers.h"
#include "kelpin/src/Util/userdatafolder.h"
#include "platform/Ambrel/ambrel.h"

namespace kelpin {

// --- CWorkerThread ----------------------------------------------------------

namespace {

// The started workers not joined yet. A worker is joined once its control
// says it finished; the object is deleted by whoever joins it.
struct StartedWorker
{
    CWorkerThread *thread;
    std::shared_ptr<CWorkerControl> control;
};

std::mutex g_startedMutex;
std::vector<StartedWorker> g_started;

// Wait returns when the thread has ended, so the delete cannot take the object away from a running
// Entry or OnExit. Callers pass workers they have already taken off g_started under its mutex: no
// two callers can delete the same one, and new workers can be listed during the wait.
void JoinAndDelete(const std::vector<StartedWorker> &workers)
{
    for (const StartedWorker &worker : workers) {
        worker.thread->Wait();
        delete worker.thread;
    }
}

// Asks every worker left to stop and joins them all (wxWidgets' shut-down).
void JoinAllWorkers()
{
    std::vector<StartedWorker> workers;
    {
        std::lock_guard<std::mutex> lock(g_startedMutex);
        workers.swap(g_started);
    }
    // All are asked before the first is joined, so they wind down side by side. Unlike a page's
    // StopAndWait, the joining that follows has no time limit.
    for (const StartedWorker &worker : workers)
        worker.control->RequestStop();
    JoinAndDelete(workers);
}

// Joins the workers left before wxWidgets' threads go.
class CWorkerModule : public wxModule
{
public:
    // wxWidgets ends a module before the modules it depends on, so OnExit runs while threads still
    // work.
    CWorkerModule() { AddDependency("wxThreadModule"); }
    bool OnInit() override { return true; }
    void OnExit() override { JoinAllWorkers(); }

private:
    wxDECLARE_DYNAMIC_CLASS(CWorkerModule);
};

wxIMPLEMENT_DYNAMIC_CLASS(CWorkerModule, wxModule);

} // namespace

void JoinFinishedWorkers()
{
    std::vector<StartedWorker> finished;
    {
        std::lock_guard<std::mutex> lock(g_startedMutex);
        // Running workers move to the front in their old order and finished ones follow from
        // `done` on: running A, finished B, running C becomes A, C, B, and B is cut off.
        auto done = std::stable_partition(g_started.begin(), g_started.end(),
                                          [](const StartedWorker &worker) { return !worker.control->IsFinished(); });
        finished.assign(done, g_started.end());
        g_started.erase(done, g_started.end());
    }
    JoinAndDelete(finished);
}

std::size_t UnjoinedWorkers()
{
    std::lock_guard<std::mutex> lock(g_startedMutex);
    return g_started.size();
}

// Joinable, because a detached thread would delete itself, while here the object must last until
// JoinAndDelete has waited for it.
CWorkerThread::CWorkerThread(std::shared_ptr<CWorkerTarget> target)
    : wxThread(wxTHREAD_JOINABLE), m_target(std::move(target)),
      m_control(std::make_shared<CWorkerControl>())
{
}

// Takes over `worker` whatever happens: a thread that cannot be created or run is deleted here and
// null is returned, otherwise the list of started workers owns it. The caller should keep the
// control and not the thread pointer, since a later JoinFinishedWorkers may delete the object once
// it has finished.
std::shared_ptr<CWorkerControl> CWorkerThread::Start(CWorkerThread *worker)
{
    if (!worker)
        return nullptr;
    JoinFinishedWorkers();
    auto control = worker->m_control;
    if (worker->Create() != wxTHREAD_NO_ERROR || worker->Run() != wxTHREAD_NO_ERROR) {
        delete worker;
        return nullptr;
    }
    // Listed after Run, so the worker may already be finished by now. Its control keeps the mark,
    // and the next JoinFinishedWorkers picks it up.
    std::lock_guard<std::mutex> lock(g_startedMutex);
    g_started.push_back({worker, control});
    return control;
}

bool CWorkerThread::StopRequested()
{
    // Two ways to be stopped: the shared control, used by the page and at shut-down, and
    // wxWidgets' own Delete, which TestDestroy reports.
    if (m_control->IsStopRequested() || TestDestroy()) {
        m_stopped = true;
        return true;
    }
    return false;
}

void CWorkerThread::PostEvent(int id)
{
    if (m_target)
        m_target->Post(id);
}

void CWorkerThread::PostMessageRequest(const wxString &message)
{
    if (m_target)
        m_target->PostMessageRequest(message);
}

// wxWidgets calls this on the worker's thread after Entry has returned, early returns included, so
// Finish runs then too. The mark must come last: whoever waits on the control takes it to mean
// that the exit work is over.
void CWorkerThread::OnExit()
{
    Finish();
    m_control->MarkFinished();
}

// --- CJobPreProcessing / CJobProcessing ---------------------------------------

CJobPreProcessing::CJobPreProcessing(std::shared_ptr<CWorkerTarget> target,
                                     std::shared_ptr<CJobPreparation> preparation)
    : CWorkerThread(std::move(target)), m_preparation(std::move(preparation))
{
}

// Prepares the job and reports how it went. A result other than 0 also posts an error message, but
// the completion event follows in both cases. The result and the done flag are stored before that
// event is posted, so its handler finds them filled in.
wxThread::ExitCode CJobPreProcessing::Entry()
{
    wxString message;
    const int result = JobDataProvider::Instance().PrepareJob(&message);
    if (result != 0)
        PostMessageRequest(message + wxT("\n\n") +
                           wxGetTranslation(wxString::Format(wxT("Error:%d"), result)));
    if (m_preparation) {
        m_preparation->result = result;
        m_preparation->done = true;
    }
    CVerifySession::Instance().SetJobTaskRunning(false);
    PostEvent(ID_PREPROCESSING_DONE);
    return 0;
}

CJobProcessing::CJobProcessing(IWorkerPage &page)
    : CWorkerThread(page.GetWorkerTarget()), m_page(page)
{
}

wxThread::ExitCode CJobProcessing::Entry()
{
    if (m_target)
        PrintSelectedPages(m_page, m_control->GetStopFlag());
    CVerifySession &session = CVerifySession::Instance();
    // Cleared here as well for the case without a target, where PrintSelectedPages did not run.
    // Both flags are down before the completion event is posted.
    session.SetPrinting(false);
    session.SetJobTaskRunning(false);
    PostEvent(ID_JOB_PROCESSING_DONE);
    return 0;
}

// --- Norvane ------------------------------------------------------------------

namespace {

// The layout of the result file: 46 CMYK records of 8 bytes take 368 bytes, which is where the RGB
// records start, and 46 RGB records of 7 bytes take 322 more, 690 in all.
constexpr int kResultFileSize = 690;
constexpr int kRgbRecordOffset = 368;
const char kProbeFolder[] = "/not-scsi0/color/verifier";

// The result file goes by two names that differ in the volume. For number 7 the probe is told to
// write "/scsi0/color/verifier/7", and file transfer reads and deletes
// "/not-scsi0/color/verifier/7".
std::string ProbeName(const char *volume, int number)
{
    return std::string("/") + volume + "/color/verifier/" + std::to_string(number);
}

// The current locale's canonical name ("de_DE"; "" for the C locale).
std::string LocaleName()
{
    // With a null second argument setlocale just reports the current locale and changes nothing.
    const char *name = std::setlocale(LC_CTYPE, nullptr);
    if (!name || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0)
        return std::string();
    std::string text = name;
    // Cuts the encoding and any modifier: "de_DE.UTF-8" becomes "de_DE". A name with neither stays
    // whole, since substr accepts npos as the length.
    return text.substr(0, text.find_first_of(".@"));
}

} // namespace

// What a run holds at the moment. A flag is set once its step has succeeded and cleared when the
// step is undone, so Release can be called at any point of Entry and undoes just what exists. A
// new step that leaves something open needs its own flag here and its counterpart in Release.
struct Norvane::Run
{
    FT_Session ft = nullptr;
    bool ftOpen = false;
    DL_Session dl = nullptr;
    bool dlOpen = false;
    JOBM_Session jobm = nullptr;
    bool jobmOpen = false;
    char jobId[AMBREL_JOB_ID_SIZE] = {};
    bool jobSubmitted = false; // the probe job exists and was not ended yet
    char *probe = nullptr;
    std::string fileName; // the name file transfer knows the result file by
    bool fileOpen = false;
};

Norvane::Norvane(std::shared_ptr<CWorkerTarget> target)
    : CWorkerThread(std::move(target)), m_random(std::random_device{}())
{
}

bool Norvane::IsFinished() const
{
    std::lock_guard<std::mutex> lock(m_finishedMutex);
    return m_finished;
}

void Norvane::ReportError(const wxString &message, int code)
{
    PostMessageRequest(wxGetTranslation(message) +
                       wxGetTranslation(wxString::Format(wxT("Error: %d"), code)));
}

// Runs however Entry ended, so "finished" means that the run is over and not that it has results;
// SetPrinterTestData tells that. The session's flag and m_finished change under one mutex, as at
// the start of Entry, so the two stay in step.
void Norvane::Finish()
{
    std::lock_guard<std::mutex> lock(m_finishedMutex);
    CVerifySession::Instance().SetPrinterTestFinished(true);
    m_finished = true;
}

// Leaves nothing on the server: ends the probe job, cancels an open
// download, removes the result file and closes the sessions.
void Norvane::Release(Run &run)
{
    // Cancelling needs a JobM session, and a submitted job may have none, as when the second
    // JOBM_openSession in Entry failed. One more opening is tried for that purpose, and the block
    // below closes it.
    if (run.jobSubmitted) {
        if (!run.jobmOpen && JOBM_openSession(JobDataProvider::Instance().GetConnection(), &run.jobm, 0) == 0)
            run.jobmOpen = true;
        if (run.jobmOpen)
            JOBM_performActionForSingleJob(run.jobm, AMBREL_ACTION_CANCEL, run.jobId, 0);
        run.jobSubmitted = false;
    }
    if (run.jobmOpen) {
        JOBM_closeSession(run.jobm, 0);
        run.jobmOpen = false;
    }
    if (run.dlOpen) {
        DL_cancel(run.dl, 0); // closing no longer submits the job
        DL_closeSession(run.dl, 0);
        run.dlOpen = false;
    }
    if (run.ftOpen) {
        if (run.fileOpen)
            FT_close(run.ft, run.fileName.c_str(), 0);
        run.fileOpen = false;
        // The name is set before the probe has been printed, so there may be no file yet. The
        // result of the delete is therefore not looked at.
        if (!run.fileName.empty())
            FT_delete(run.ft, run.fileName.c_str(), 0);
        FT_closeSession(run.ft, 0);
        run.ftOpen = false;
    }
    FreeProbeBuffer(&run.probe);
}

// True means that `run` has been released and the caller must return at once. Memory kept outside
// `run`, such as the sample arrays in Entry, is still the caller's to free.
bool Norvane::Stop(Run &run)
{
    if (!StopRequested())
        return false;
    Release(run);
    return true;
}

// Sends the server a probe job with known colours and reads back the device values it produced.
// The steps are: wait for the work job's attributes, open file transfer, build the PostScript
// probe, download it, give it the job's properties, submit it, wait until it is printed, then read
// and unpack the result file. The exit code is 0 however the run ends; failures are posted as
// messages and success is recorded in the session.
wxThread::ExitCode Norvane::Entry()
{
    CVerifySession &session = CVerifySession::Instance();
    JobDataProvider &provider = JobDataProvider::Instance();
    {
        std::lock_guard<std::mutex> lock(m_finishedMutex);
        session.SetPrinterTestFinished(false);
        m_finished = false;
    }
    // An earlier run's expected values and theoretical results must not be
    // judged against when this run ends without its own: the main thread
    // waits for this worker, so nothing reads them meanwhile.
    session.SetPrinterTestData(false);
    CVerificationEngine::Instance().ClearPrinterTestData();
    const WorkerTimeLimits limits = GetWorkerTimeLimits();

    // The work job's attributes must be complete before they are copied.
    {
        const auto deadline = std::chrono::steady_clock::now() + limits.attributesLimit;
        for (;;) {
            const bool ready = session.IsJobAttributesReady();
            if (StopRequested())
                return 0;
            if (ready)
                break;
            // Tested after readiness, so attributes that are complete at the last poll still
            // count.
            if (std::chrono::steady_clock::now() >= deadline) {
                ReportError(wxT("Norvane: JobM get attribute failed.\n\n"), kWaitTimedOut);
                return 0;
            }
            std::this_thread::sleep_for(limits.pollPause);
        }
    }

    Run run;
    // The range holds no negative numbers, so the file name made from it consists of digits alone.
    const int number = std::uniform_int_distribution<int>(0, 0x7fffffff)(m_random);
    const KVTM_Handle connection = provider.GetConnection();

    int result = FT_openSession(connection, &run.ft, 0);
    if (result != 0) {
        ReportError(wxT("Norvane: Could not open FT session.\n\n"), result);
        return 0;
    }
    run.ftOpen = true;
    if (Stop(run))
        return 0;

    FT_mkdir(run.ft, kProbeFolder, 0);
    // From here on an early end deletes the result file, should the probe
    // have written it.
    run.fileName = ProbeName("not-scsi0", number);
    const std::string writeName = ProbeName("scsi0", number);
    if (Stop(run))
        return 0;

    // The samples: 46 CMYK and 46 RGB colours of the simulation chart.
    ChartLayout layout = MakeSampleChartLayout(kSimulationPatchSet, LocaleName());
    // The chart functions allocate these arrays and this function frees them with delete[]. They
    // start as null so that a path on which one was not filled can still delete it.
    float *cmyk = nullptr;
    float *rgb = nullptr;
    const int cmykRead = CmykSamplesFromChart(0, &layout, &cmyk, false);
    if (Stop(run)) {
        delete[] cmyk;
        return 0;
    }
    const int rgbRead = RgbSamplesFromChart(kRgbFirstPatch, &layout, &rgb);
    // The chart functions answer 1 for success, where the session calls answer 0. There is no
    // server code to report, hence the fixed -1.
    if (cmykRead != 1 || rgbRead != 1 || !cmyk || !rgb) {
        delete[] cmyk;
        delete[] rgb;
        Release(run);
        ReportError(wxT("Norvane: Could not generate PS buffer.\n\n"), -1);
        return 0;
    }
    // Brings the samples to the scale of 100.0f that is passed along with both arrays below: a
    // sample of 0.5 goes into the probe as 50.
    for (int i = 0; i < kSamplePatches * 4; ++i)
        cmyk[i] *= 100.0f;
    for (int i = 0; i < kSamplePatches * 3; ++i)
        rgb[i] *= 100.0f;
    if (Stop(run)) {
        delete[] cmyk;
        delete[] rgb;
        return 0;
    }
    int length = 0;
    result = MakePostScriptProbe(&run.probe, cmyk, 100.0f, rgb, 100.0f, writeName.c_str(), &length);
    delete[] cmyk;
    delete[] rgb;
    if (result != 0 || !run.probe) {
        Release(run);
        ReportError(wxT("Norvane: Could not generate PS buffer.\n\n"), result);
        return 0;
    }
    // The interpreter reads decimal points whatever the local convention.
    {
        // Formatting 0.0 shows the separator in force. If it comes out as "0,0", each comma in the
        // buffer becomes a point, so "12,5" turns into "12.5". The replacement covers the whole
        // buffer, so the probe text must not use a comma for anything else.
        char zero[16];
        std::snprintf(zero, sizeof zero, "%0.1f", 0.0);
        if (std::strchr(zero, ','))
            for (int i = 0; i < length; ++i)
                if (run.probe[i] == ',')
                    run.probe[i] = '.';
    }
    if (Stop(run))
        return 0;

    result = DL_openSession(connection, "print", "Kelpin", "Admin", &run.dl, 0);
    if (result != 0) {
        Release(run);
        ReportError(wxT("Norvane: Dl open session failed\n\n"), result);
        return 0;
    }
    run.dlOpen = true;
    if (Stop(run))
        return 0;

    // The ID is known while the download is still open, and writing the buffer does not submit the
    // job. The properties can thus be copied to it before the close further down hands it to the
    // server for printing.
    DL_getJobID(run.dl, run.jobId, 0);
    DL_writeBuffer(run.dl, run.probe, length, 0);

    result = JOBM_openSession(connection, &run.jobm, 0);
    if (result != 0) {
        Release(run);
        ReportError(wxT("Norvane: JobM open session failed\n\n"), result);
        return 0;
    }
    run.jobmOpen = true;
    if (Stop(run))
        return 0;

    const wxString jobId = wxString::FromUTF8(run.jobId);
    provider.SetPrintedBy(jobId);
    wxString refusedKey;
    result = provider.CopyJobProperties(run.jobm, jobId, &refusedKey);
    JOBM_closeSession(run.jobm, 0);
    run.jobmOpen = false;
    if (result != 0) {
        // A probe printed unlike the job would judge the job by another
        // print: it is cancelled before it is submitted.
        Release(run);
        const wxString server = session.GetServerIp();
        // An empty key means that the job's properties could not be read; otherwise the key names
        // the one the server refused. `result` is the code in both cases.
        ReportError(refusedKey.empty()
                        ? wxString::Format(wxGetTranslation(wxT("Norvane: The job's properties could not "
                                                                "be read from the server %s.\n\n")),
                                           server)
                        : wxString::Format(wxGetTranslation(wxT("Norvane: The server %s refused the job "
                                                                "property \"%s\".\n\n")),
                                           server, refusedKey),
                    result);
        return 0;
    }

    if (Stop(run))
        return 0;
    DL_closeSession(run.dl, 0); // submits the probe job
    run.dlOpen = false;
    // From here on cancelling the download no longer reaches the job, so Release has to end it
    // through JobM.
    run.jobSubmitted = true;

    result = JOBM_openSession(connection, &run.jobm, 0);
    if (result != 0) {
        Release(run);
        ReportError(wxT("Norvane: JobM open session failed\n\n"), result);
        return 0;
    }
    run.jobmOpen = true;
    if (Stop(run))
        return 0;

    // Wait until the server printed the probe.
    {
        const auto deadline = std::chrono::steady_clock::now() + limits.printedLimit;
        // Polls the job until the server reports it printed. The value is freed on both paths,
        // after a failed call as well as after the comparison, and a stop takes precedence over a
        // printed answer.
        for (;;) {
            char *value = nullptr;
            result = JOBM_getJobAttribute(run.jobm, run.jobId, "has been printed?", &value, 0);
            if (result != 0) {
                ambrel_free(value);
                Release(run);
                ReportError(wxT("Norvane: JobM get attribute failed.\n\n"), result);
                return 0;
            }
            // Any answer but "yes", null included, counts as not printed yet and leads to another
            // poll.
            const bool printed = value && std::strcmp(value, "yes") == 0;
            ambrel_free(value);
            if (StopRequested()) {
                Release(run);
                return 0;
            }
            if (printed)
                break;
            // Tested after the answer, so a probe printed by the last poll still counts. The
            // message has the same text as a failed call; the code kPrintingIncomplete tells the
            // two apart.
            if (std::chrono::steady_clock::now() >= deadline) {
                Release(run);
                ReportError(wxT("Norvane: JobM get attribute failed.\n\n"), kPrintingIncomplete);
                return 0;
            }
            std::this_thread::sleep_for(limits.pollPause);
        }
    }
    JOBM_performActionForSingleJob(run.jobm, AMBREL_ACTION_CANCEL, run.jobId, 0);
    // The job has just been cancelled, so Release must not do it again.
    run.jobSubmitted = false;
    JOBM_closeSession(run.jobm, 0);
    run.jobmOpen = false;
    if (Stop(run))
        return 0;

    result = FT_open(run.ft, run.fileName.c_str(), 0);
    if (result != 0) {
        Release(run);
        ReportError(wxT("Norvane: FT open session failed\n\n"), result);
        return 0;
    }
    run.fileOpen = true;
    if (Stop(run))
        return 0;

    std::vector<unsigned char> data(kResultFileSize + 1, 0);
    // Goes in as the number of bytes wanted and comes back as the number read. A short file is an
    // error too, because the loops below index up to byte 689 without a check; the code in the
    // message can then be 0.
    int read = kResultFileSize;
    result = FT_read(run.ft, run.fileName.c_str(), reinterpret_cast<char *>(data.data()), 0, &read, 0);
    if (result != 0 || read != kResultFileSize) {
        Release(run);
        ReportError(wxT("Norvane: FT read failed\n\n"), result);
        return 0;
    }
    if (Stop(run))
        return 0;

    std::vector<float> cmykDevice(kSamplePatches * 4);
    // The last four bytes of an 8-byte record are the device values: patch 1 takes bytes 12 to 15.
    // The buffer is unsigned, so the values run from 0 to 255.
    for (int n = 0; n < kSamplePatches; ++n)
        for (int c = 0; c < 4; ++c)
            cmykDevice[n * 4 + c] = data[8 * n + 4 + c];
    if (Stop(run))
        return 0;
    std::vector<float> rgbDevice(kSamplePatches * 4);
    // An RGB record has 7 bytes, and again its last four are the values: patch 0 takes bytes 371
    // to 374 and patch 45 bytes 686 to 689, the end of the file. RGB input also yields four device
    // values, hence kSamplePatches * 4.
    for (int n = 0; n < kSamplePatches; ++n)
        for (int c = 0; c < 4; ++c)
            rgbDevice[n * 4 + c] = data[kRgbRecordOffset + 7 * n + 3 + c];

    CVerificationEngine &engine = CVerificationEngine::Instance();
    // State 2 is also the condition under which ProfileProcessor fetches the simulation profile.
    // In another state the colour space gets no data set from this run.
    if (session.GetCmykTheoreticalState() == 2) {
        CVerifyDataSet set(DATASET_SERVER_CMYK);
        set.SetPatchCount(kSamplePatches);
        set.SetValues(kSamplePatches * 4, cmykDevice.data());
        engine.SetDataSet(DATASET_SERVER_CMYK, set);
    }
    if (session.GetRgbTheoreticalState() == 2) {
        CVerifyDataSet set(DATASET_SERVER_RGB);
        set.SetPatchCount(kSamplePatches);
        set.SetValues(kSamplePatches * 4, rgbDevice.data());
        engine.SetDataSet(DATASET_SERVER_RGB, set);
    }
    // Set once the data sets are in the engine. The earlier returns leave it false, as it was set
    // at the start.
    session.SetPrinterTestData(true);
    Release(run);
    return 0;
}

// --- ProfileProcessor -----------------------------------------------------------

wxString LocalProfilePath(const wxString &name)
{
    // The job's own folder: two programs verifying different jobs never
    // fetch over each other's profiles.
    const wxString folder = MakeJobDataFolder(wxT("Kelpin"), wxString());
    // Without a folder the empty path is passed on; FetchProfile and ProfileProcessor::Entry both
    // test for it.
    if (folder.empty())
        return wxString();
    return folder + name + wxT(".icc");
}

ProfileProcessor::ProfileProcessor(std::shared_ptr<CWorkerTarget> target)
    : CWorkerThread(std::move(target))
{
}

// Runs after an early return of Entry too, so "ready" says that the fetching is over, not that the
// profiles were obtained.
void ProfileProcessor::Finish()
{
    CVerifySession::Instance().SetProfilesReady(true);
}

namespace {

// Saves server profile `profile` into `path`; the path on success, else
// empty with no file left.
wxString FetchProfile(const wxString &profile, const wxString &path)
{
    if (path.empty())
        return wxString();
    // The file of an earlier run goes first, so that the existence test after saving can only be
    // met by a file of this run.
    if (wxFileExists(path))
        wxRemoveFile(path);
    if (!profile.empty() && JobDataProvider::Instance().SaveServerProfile(profile, path) == 0 &&
        wxFileExists(path))
        return path;
    // A failed save may have left part of a file, which must not be taken for a profile.
    if (wxFileExists(path))
        wxRemoveFile(path);
    return wxString();
}

// The server profile a description stands for; false when the server
// cannot map it.
bool MapDescription(const wxString &description, wxString &profile)
{
    const wxScopedCharBuffer utf8 = description.utf8_str();
    const wxString text = Utf8ToWxString(utf8.data());
    profile.clear();
    // A mapping that succeeds but gives an empty name counts as failed.
    return JobDataProvider::Instance().MapDescriptionToProfile(text, profile) == 0 && !profile.empty();
}

} // namespace

// Fetches the simulation profiles and then the output profile of the work job into its local
// folder, and gives the session their paths. A stop is tested after the server calls, so a stopped
// run may have set some paths and not others.
wxThread::ExitCode ProfileProcessor::Entry()
{
    CVerifySession &session = CVerifySession::Instance();
    JobDataProvider &provider = JobDataProvider::Instance();
    session.SetProfilesReady(false);

    // Built early to learn whether the folder can be had at all; without it no server call is
    // made.
    const wxString probe = LocalProfilePath(wxT("OutputProfile"));
    if (StopRequested())
        return 0;
    if (probe.empty() || !wxDirExists(wxFileName(probe).GetPath()))
        return 0;
    const wxString jobId = session.GetWorkJobId();

    // One row for a colour space: its theoretical state, the job attribute with the profile
    // description, the local file name and the session setter. Both colour spaces can so share the
    // loop below.
    struct Simulation
    {
        int state;
        const wchar_t *key;
        const wchar_t *file;
        void (CVerifySession::*set)(const wxString &);
    };
    const Simulation simulations[] = {
        {session.GetCmykTheoreticalState(), L"KVSimulation", L"CMYKSimProfile",
         &CVerifySession::SetCmykSimProfileFile},
        {session.GetRgbTheoreticalState(), L"KVRGBOverride", L"RGBSimProfile",
         &CVerifySession::SetRgbSimProfileFile},
    };
    for (const Simulation &simulation : simulations) {
        // Just state 2 calls for a simulation profile. For another state the loop neither asks the
        // server nor touches the session's path.
        if (simulation.state != 2)
            continue;
        wxString description;
        if (provider.GetJobAttribute(jobId, simulation.key, description, true) != 0)
            description.clear();
        if (StopRequested())
            return 0;
        // A profile this run cannot fetch (no description, or one the
        // server cannot map) leaves no member and no file: the tests that
        // need it are not evaluated rather than judged against the profile
        // of an earlier run.
        wxString profile;
        if (!description.empty() && MapDescription(description, profile)) {
            if (StopRequested())
                return 0;
        } else {
            profile.clear();
        }
        (session.*simulation.set)(FetchProfile(profile, LocalProfilePath(simulation.file)));
        if (StopRequested())
            return 0;
    }

    // The output profile: the media's profile for "DEFAULT_MEDIA" (and when
    // the job names none), else the profile the job names; one the server
    // cannot map is not fetched, as above.
    wxString output;
    if (provider.GetJobAttribute(jobId, wxT("KVOutProfile"), output, true) != 0)
        output.clear();
    wxString profile;
    // The two sources differ in form: the media's profile arrives as a profile name, while the
    // job's attribute holds a description that must be mapped first.
    if (output.empty() || output == wxT("DEFAULT_MEDIA")) {
        if (provider.GetTicketOutputProfile(jobId, profile) != 0)
            profile.clear();
    } else if (!MapDescription(output, profile)) {
        profile.clear();
    }
    if (StopRequested())
        return 0;
    // With an empty profile name FetchProfile still deletes the old file, and the session gets an
    // empty path.
    session.SetOutputProfileFile(FetchProfile(profile, LocalProfilePath(wxT("OutputProfile"))));
    return 0;
}

} // namespace kelpin
