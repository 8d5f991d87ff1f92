// The narrow interface through which the verification engine hands a test's
// files to the print server. The job data provider implements it; tests
// record the call.
#pragma once

#include <wx/string.h>

namespace kelpin {

class IResultUploader
{
public:
    virtual ~IResultUploader() = default;
    // Puts the measured data file and the results file of `test` (2 to 6)
    // from `localFolder` into the server's run folder `runFolder` (the
    // session's test timestamp) and removes server run folders dated more
    // than three times the retention period before the run's day; a folder
    // of the run's day or later is never removed, whatever the period. 0 on
    // success, otherwise the failure.
    virtual int UploadResults(int test, const wxString &runFolder, const wxString &localFolder,
                              int retentionDays) = 0;
};

} // namespace kelpin
