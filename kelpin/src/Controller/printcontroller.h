// The print controller: generates the measurement page of the session's
// current page kind with the chart generator and prints it as a server job
// with the customer job's settings. It runs on the job-processing thread
// (StartPrintController calls its Entry directly).
#pragma once

#include <atomic>
#include <memory>

#include <wx/string.h>

#include "common-ui/keyvaluefile.h"
#include "kelpin/src/Controller/JobDataProvider/jobdataprovider.h"
#include "kelpin/src/Controller/workertarget.h"

namespace kelpin {

// Measurement page kinds.
enum MeasurementPageKind
{
    kPageKindSimulated = 0,
    kPageKindSimulatedCmyk = 1,
    kPageKindSimulatedRgb = 2,
    kPageKindPrinter = 3,
    kPageKindRotated = 4,
    kPageKindRemeasure = 5,
    kPageKindRemeasure2 = 6,
};

// The suffix of a page kind's file names ("" outside 0-6).
wxString MeasurementPageSuffix(int kind);
// The folder the measurement pages are written to (created when missing),
// with a trailing separator; empty when it cannot be made.
wxString MeasurementPagesFolder();
// "KLP_MeasurementPage" + the kind's suffix.
wxString MeasurementPageName(int kind);

// Kinds 5 and 6: copies the reference data recorded for page 3 to the
// kind's own file ("..._Rotated_Remeasure.it8" / "..._Rotated_Remeasure2.it8")
// and records the copy as the kind's reference file. Without page 3's
// recorded reference data (not generated, or not printed) the kind's old
// copy is deleted and an empty reference is recorded.
void RecordRemeasureReference(int kind);

class PrintController : public IPrintingWorker
{
public:
    // `stopRequested` is the job-processing worker's stop flag (may be null).
    static std::shared_ptr<PrintController> Create(std::shared_ptr<CWorkerTarget> target,
                                                   std::shared_ptr<std::atomic<bool>> stopRequested);
    PrintController(std::shared_ptr<CWorkerTarget> target,
                    std::shared_ptr<std::atomic<bool>> stopRequested);

    // Generates and prints the page; returns 0.
    int Entry();

    // True once the job-processing worker was asked to stop; then also sets
    // the controller's stop flag and clears the job-task flag.
    bool IsCancelled() const override;
    void RequestMessage(const MessageBoxRequest &request) override;

    void PostMessageRequest(const wxString &message);
    // Posts the translated `message` followed by "Error:" and `code`.
    void ReportError(const wxString &message, int code);

    bool IsStopped() const { return m_stopped; }

private:
    std::shared_ptr<CWorkerTarget> m_target;
    std::shared_ptr<std::atomic<bool>> m_stopRequested;
    mutable std::atomic<bool> m_stopped{false};
};

// Generates the page of the session's current kind. `pagePath` is the
// folder, a separator and "KLP_MeasurementPage"; on return it holds the
// PDF path. 0, or -1 when generation failed (a chart generator error is
// posted through `target` with its own text). Without a chart generator 0
// and no files.
int GenerateMeasurementPage(wxString &pagePath, CWorkerTarget *target);

// The information lines 02 to 11, 13 and 14 of the page; stores the job's
// source and output profile names in the session.
void AddMeasurementPageInfo(commonui::KeyValueMap &lines);

// The chart generator's instrument code of an instrument name; -1 when the
// name is none of the known instruments.
int ChartInstrumentCode(const wxString &instrument);

} // namespace kelpin
