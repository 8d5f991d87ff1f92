// The working files of an Update of a saved common calibration (workflow
// 3). Until the new calibration has been sent to the servers, the Update's
// charts, patch label, warm-up page, job properties and measurements are
// written into a staging folder inside the session folder, never over the
// saved session's files: leaving the Update in any way before that
// (Cancel, closing the window, Back out of it) removes the staging folder
// and leaves the saved session as it was. Once a printer's server holds
// its new calibration set, that printer's files replace the saved ones in
// the session folder under their usual names, each as a complete new file
// renamed over the saved one (the saved file is never removed first).
#pragma once

#include <cstddef>
#include <vector>

#include <wx/string.h>

namespace norvane {

class CMatchSession;

// The name of a staging folder starts with this; mkdtemp completes it.
inline constexpr char kUpdateStagingPrefix[] = ".update-";

// Where the session's new working files go, with a final separator: the
// session folder; in workflow 3 the Update's staging folder,
// "<session folder>/.update-XXXXXX" (mkdtemp, mode 0700), made and
// recorded in `session` on first use. Empty when the folder cannot be
// made: nothing is then written, rather than over the saved session.
wxString SessionWorkingFolder(CMatchSession &session);

// Copies the staged files of printer position `n` into the session folder
// under their own names: its calibration page and previews, chart and
// target files, measured file and job properties, and the shared warm-up
// page and patch label. Each replaces the saved file as a complete new
// file (written beside it and renamed over it). The session keeps naming
// the staged files, so that a reprint measures beside the sent files, not
// over them; the session file names them in the session folder. Files
// outside the staging folder and files that do not exist are left alone.
// True when every file arrived (also when no staging folder is open);
// false with the file and the reason otherwise.
bool PromoteUpdatePrinter(CMatchSession &session, std::size_t n, wxString &file,
                          wxString &reason);

// The Update is sent: the session's lists name the files in the session
// folder, and the staging folder is removed.
void FinishUpdateStaging(CMatchSession &session);

// Saves the session file after the servers of the printers marked in
// `sent` (by position) took the Update, of which those marked in `placed`
// have their new files in place; `complete` when that was every printer
// of the calibration set. Only those printers' entries change (see
// SentUpdate); the other printers keep what the saved file holds. When no
// server took it, nothing is written. False when the saved file cannot be
// read or the new one written (the saved file is then as it was).
bool SaveSentUpdate(CMatchSession &session, const std::vector<bool> &sent,
                    const std::vector<bool> &placed, bool complete);

// Removes the recorded staging folder with everything in it (only a real
// folder whose name starts with kUpdateStagingPrefix; none that the
// session keeps, CMatchSession::KeepsUpdateStaging) and forgets it. True
// when none is left.
bool DiscardUpdateStaging(CMatchSession &session);

} // namespace norvane
