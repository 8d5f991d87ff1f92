// Small helpers shared by the windows of both programs: the interface font,
// texts shortened with "..." to fit a width, and the images compiled into
// the program. The program and documents folders are in common-ui/folders.h.
#pragma once

#include <wx/bitmap.h>
#include <wx/font.h>
#include <wx/string.h>

class wxButton;

#include "common-ui/folders.h"

class wxStaticText;
class wxWindow;

namespace commonui {

// The interface font: face "Tahoma" (fontconfig substitutes a look-alike),
// default family, normal style, not underlined. `pointSize` and `weight`
// (wxFONTWEIGHT_NORMAL 90, wxFONTWEIGHT_LIGHT 91, wxFONTWEIGHT_BOLD 92); when
// either is -1 the font is 12 points of normal weight.
wxFont MakeUiFont(int pointSize, int weight);

// The text fitters measure with `window`'s current font (GetTextExtent) and
// aim at `width` - 10 pixels. An empty text or one that fits comes back
// unchanged. When even the shortest candidate does not fit (widths of about
// 10 pixels or less) the shortest candidate is the answer. They never change
// what the window shows.

// Shortened from the end: "ABCDEFGHIJ" -> "ABCD...".
wxString FitTextToWidth(const wxString &text, const wxWindow *window, int width);

// As FitTextToWidth; the window's tooltip becomes the whole text when it was
// shortened and is emptied otherwise.
wxString FitTextWithToolTip(const wxString &text, wxWindow *window, int width);

// Shortened in the middle: "ABCDEFGHIJ" -> "AB...IJ".
wxString FitTextToLabel(const wxString &text, const wxStaticText *label, int width);

// A folder path with "..." in place of middle folders; a shortened path
// always ends with one separator, a path that fits comes back as it was.
wxString EllipsizePath(const wxString &path, const wxWindow *window, int width);

// The compiled-in images "Helper::ModuleSplash" (440 x 100, RGB) and
// "Helper::AlertYellow" (32 x 32, RGBA) by resource name. The first call
// registers the image handlers and the images with the global
// wxXmlResource; later calls only load. An invalid bitmap for an unknown
// name.
wxBitmap LoadCommonBitmap(const wxString &name);

// A push button `width` pixels wide, or as narrow as the toolkit can still
// show its label when that is wider (GTK's padding clips a one-character
// label on a 20-pixel button).
wxButton *MakeNarrowButton(wxWindow *parent, wxWindowID id, const wxString &label, int width);

// Drops the mouse and key input still queued for the program's windows:
// it is processed with every window disabled, so it goes nowhere. The
// window that had the focus gets it back. Called after a long step during
// which the windows took no input: keys typed on meanwhile and a second
// click were aimed at what was on show before, not at what comes next.
// Nothing happens without a running event loop.
void DropQueuedInput();

} // namespace commonui
