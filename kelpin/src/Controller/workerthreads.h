// The worker threads of the settings page: job pre-processing, job
// processing (printing the selected pages), the server-side printer test
// (Norvane) and the job profile fetch (ProfileProcessor). Each is a joinable
// wxThread kept in the list of started workers until it is joined and
// deleted (JoinFinishedWorkers); the page keeps its CWorkerControl to ask it
// to stop and to wait for it.
#pragma once

#include <atomic>
#include <memory>
#include <random>

#include <wx/thread.h>

#include "kelpin/src/Controller/workerpage.h"
#include "kelpin/src/Controller/workertarget.h"

namespace kelpin {

class CWorkerThread : public wxThread
{
public:
    explicit CWorkerThread(std::shared_ptr<CWorkerTarget> target);

    std::shared_ptr<CWorkerControl> GetControl() const { return m_control; }

    // Creates and runs the thread. On success the thread belongs to the
    // list of started workers (do not touch the object afterwards) and the
    // control is returned; on failure the object is deleted and null is
    // returned. Joins the workers that finished first.
    static std::shared_ptr<CWorkerControl> Start(CWorkerThread *worker);

protected:
    // True once the page asked the worker to stop.
    bool StopRequested();
    void PostEvent(int id);
    void PostMessageRequest(const wxString &message);
    // The worker's own exit work (flags); runs before the control is
    // marked finished.
    virtual void Finish() {}

    std::shared_ptr<CWorkerTarget> m_target;
    std::shared_ptr<CWorkerControl> m_control;
    bool m_stopped = false; // the worker's stop flag

private:
    void OnExit() final;
};

// The outcome of a job preparation, for the page that waits for it:
// `result` is written before `done` is set, and both before the worker
// clears the job-task flag.
struct CJobPreparation
{
    std::atomic<int> result{0};
    std::atomic<bool> done{false};

    bool Failed() const { return done && result != 0; }
};

// Prepares the work job (JobDataProvider::PrepareJob); when that fails,
// posts a message request telling why. Then records the outcome in
// `preparation` (when given), clears the job-task flag and posts
// ID_PREPROCESSING_DONE.
class CJobPreProcessing : public CWorkerThread
{
public:
    explicit CJobPreProcessing(std::shared_ptr<CWorkerTarget> target,
                               std::shared_ptr<CJobPreparation> preparation = nullptr);

protected:
    ExitCode Entry() override;

private:
    std::shared_ptr<CJobPreparation> m_preparation;
};

// Prints the page's selected pages (PrintSelectedPages), then clears the
// printing and job-task flags and posts ID_JOB_PROCESSING_DONE. Its stop
// request reaches the print controllers it runs.
class CJobProcessing : public CWorkerThread
{
public:
    // `page` must stay alive until the worker finished (the page waits for
    // its workers when it goes).
    explicit CJobProcessing(IWorkerPage &page);

protected:
    ExitCode Entry() override;

private:
    IWorkerPage &m_page;
};

// The server-side printer test: prints a PostScript probe with the job's
// properties, reads back the device CMYK the server made of the 46 CMYK
// and 46 RGB samples and stores them as data sets 9 and 10.
class Norvane : public CWorkerThread
{
public:
    explicit Norvane(std::shared_ptr<CWorkerTarget> target);

    bool IsFinished() const;
    // Posts the translated `message` followed by "Error: " and `code`.
    void ReportError(const wxString &message, int code);

protected:
    ExitCode Entry() override;
    void Finish() override;

private:
    struct Run;
    void Release(Run &run);
    bool Stop(Run &run);

    mutable std::mutex m_finishedMutex;
    bool m_finished = false;
    std::mt19937 m_random;
};

// Fetches the job's CMYK simulation, RGB source and output profiles into
// local files and records them in the session; sets the profiles-ready flag
// when done, also after a stop.
class ProfileProcessor : public CWorkerThread
{
public:
    explicit ProfileProcessor(std::shared_ptr<CWorkerTarget> target);

protected:
    ExitCode Entry() override;
    void Finish() override;
};

// The profile fetch's local files, in the program's data folder.
wxString LocalProfilePath(const wxString &name);

} // namespace kelpin
