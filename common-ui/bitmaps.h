// Button faces, text layers and window icons built from images. None of the
// functions keeps state or changes its inputs.
#pragma once

#include <wx/arrstr.h>
#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/font.h>
#include <wx/gdicmn.h>
#include <wx/iconbndl.h>
#include <wx/string.h>

class wxWindow;

namespace commonui {

// `overlay` laid over `base` with its top-left corner at `pos`
// (wxDefaultPosition: (0, 0)), composited "over" with straight alpha; the
// parts outside the base are dropped. A null bitmap when either input is
// invalid; a copy of the base when nothing overlaps.
wxBitmap OverlayBitmap(const wxBitmap &base, const wxBitmap &overlay,
                       const wxPoint &pos = wxDefaultPosition);

// A layer of `size` (-1 components: the text block's extent) filled with
// `colour`, opaque where the glyphs of `lines` are and transparent elsewhere.
// The font shrinks one point at a time (not below 7 points) until the widest
// line fits the width minus 2. `pos` components of -1 place the block by
// `flags` (wxALIGN_CENTER_HORIZONTAL, wxALIGN_RIGHT, wxALIGN_CENTER_VERTICAL,
// wxALIGN_BOTTOM); `spacing` is added below every line.
wxBitmap DrawTextLinesBitmap(const wxSize &size, const wxPoint &pos, const wxFont &font,
                             const wxArrayString &lines, const wxColour &colour, int flags,
                             int spacing);

// DrawTextLinesBitmap with `text` split at line feeds (a trailing line feed
// adds no empty line; an empty text gives no lines).
wxBitmap DrawTextBitmap(const wxSize &size, const wxPoint &pos, const wxFont &font,
                        const wxString &text, const wxColour &colour, int flags, int spacing);

// A button face: `icon` at (6, 2) on `background` and `label` right of the
// icon, vertically centred, in the window's font and foreground colour.
// `textOffset` moves the label only (a pressed face passes (-1, -1)).
wxBitmap MakeLabelledBitmap(wxWindow *window, const wxBitmap &background, const wxBitmap &icon,
                            const wxString &label, const wxPoint &textOffset);

// The icons compiled into the program under the resource name `name` (see
// common-ui/embedded.h), keeping those whose colour depth in bits per pixel
// equals `depth` (RGBA images count as 32, RGB as 24); a depth of 0 or less
// keeps all. Empty when nothing is embedded under that name.
wxIconBundle LoadIconBundleFromResource(const wxString &name, int depth);

} // namespace commonui
