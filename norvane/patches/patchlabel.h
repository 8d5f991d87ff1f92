// The patch identification label printed on a patch page: date, instrument,
// server, printer, patch id and limits, written as a key/value XML file for
// the chart generator.
#pragma once

#include <wx/string.h>

#include "common-ui/keyvaluefile.h"
#include "norvane/core/matchsession.h"
#include "norvane/patches/targetcontext.h"

namespace norvane {

// The label's entries: numbered captions "01." to "07." first, then "Type:",
// "Limits:" and "Forced Calibration State:" (translated; a translated caption
// holding a full stop is written cut after it). `layoutShown` and
// `layoutSelection` are the page's patch layout choice: when it is hidden the
// layout reads "136" and the state "Uncalibrated".
commonui::KeyValueMap BuildPatchInfoMap(const wxString &serverText, bool layoutShown,
                                        const wxString &layoutSelection,
                                        const CMatchSession &session,
                                        const TargetFileContext &context);

// Writes the label to `path` with commonui::WriteKeyValueTextXml after
// removing any file already there, so a failed write leaves no file (never
// the label of an earlier printer). Nothing is reported.
void WritePatchInfoXml(const wxString &path, const wxString &serverText, bool layoutShown,
                       const wxString &layoutSelection, const CMatchSession &session,
                       const TargetFileContext &context);

} // namespace norvane
