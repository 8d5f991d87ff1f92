// The CGATS.17 target file of one printer's patch page: a header with the
// print and instrument context of the session, the data format and one row
// per patch of a built-in set.
#pragma once

#include <wx/string.h>

#include "norvane/core/matchsession.h"
#include "norvane/patches/targetcontext.h"

namespace norvane {

// A text as the value of a quoted CGATS header line, so that the colour
// engine and the measurement-file class read it back unchanged: what such
// a value cannot hold is replaced, a double quote by two apostrophes ('')
// (so 24" reads 24''), a backslash by a slash, and each line feed, carriage
// return, tab or other control character by a space. Any other text is
// kept as it is.
wxString CgatsQuotedText(const wxString &text);

// The header text, every line ending in a line feed, read from `session`
// (printer, instrument and its options, layout, limits, ...). `printerId` is
// used for printer kind 1 only.
wxString BuildCgatsTargetHeader(const wxString &serverName, const wxString &printerId,
                                const CMatchSession &session, const TargetFileContext &context);

// Writes the target for the set selected by `layoutText` (SelectTargetPatchSet)
// to `path`, with `patchCount` rows, which must be the set's size. Any file
// at `path` is removed first; the text is written to "<path>.tmp" and renamed
// into place, so a failed write leaves no file. A layout text that selects no
// set, or another count, writes nothing (the old file is removed all the
// same). Nothing is reported; true when the file was written.
bool WriteCgatsTargetFile(const wxString &path, const wxString &layoutText, int patchCount,
                          const wxString &serverName, const wxString &printerId,
                          const CMatchSession &session, const TargetFileContext &context);

// The same for the process-wide session and the running program's context.
bool WriteCgatsTargetFile(const wxString &path, const wxString &layoutText, int patchCount,
                          const wxString &serverName, const wxString &printerId);

} // namespace norvane
