#include "common-ui/bitmaps.h"

#include <algorithm>
#include <vector>

#include <wx/dcmemory.h>
#include <wx/icon.h>
#include <wx/image.h>
#include <wx/mstream.h>
#include <wx/window.h>

#include "common-ui/embedded.h"

namespace commonui {

namespace {

// The image of `bitmap` with an alpha channel (opaque where it had none).
bool ToImageWithAlpha(const wxBitmap &bitmap, wxImage &image)
{
    image = bitmap.ConvertToImage();
    if (!image.IsOk())
        return false;
    if (!image.HasAlpha())
        image.InitAlpha();
    return image.HasAlpha();
}

void EnsurePngHandler()
{
    if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr)
        wxImage::AddHandler(new wxPNGHandler);
}

} // namespace

wxBitmap OverlayBitmap(const wxBitmap &base, const wxBitmap &overlay, const wxPoint &pos)
{
    if (!base.IsOk() || !overlay.IsOk())
        return wxNullBitmap;
    const int x = pos == wxDefaultPosition ? 0 : pos.x;
    const int y = pos == wxDefaultPosition ? 0 : pos.y;
    const int left = std::max(x, 0);
    const int right = std::min(base.GetWidth(), overlay.GetWidth() + x);
    const int top = std::max(y, 0);
    const int bottom = std::min(base.GetHeight(), overlay.GetHeight() + y);
    const int srcX = std::max(-x, 0);
    const int srcY = std::max(-y, 0);

    if (left < right && top < bottom) {
        wxImage dst;
        wxImage src;
        if (ToImageWithAlpha(base, dst) && ToImageWithAlpha(overlay, src)) {
            for (int row = top; row < bottom; ++row) {
                const int sy = srcY + (row - top);
                for (int col = left; col < right; ++col) {
                    const int sx = srcX + (col - left);
                    const float ao = src.GetAlpha(sx, sy) / 255.0f;
                    const float ab = dst.GetAlpha(col, row) / 255.0f;
                    const float a = ao + ab * (1.0f - ao);
                    if (a > 0.0f) {
                        const auto mix = [&](unsigned char co, unsigned char cb) {
                            return static_cast<unsigned char>(
                                static_cast<int>((ao * co + ab * cb * (1.0f - ao)) / a + 0.5f));
                        };
                        dst.SetRGB(col, row, mix(src.GetRed(sx, sy), dst.GetRed(col, row)),
                                   mix(src.GetGreen(sx, sy), dst.GetGreen(col, row)),
                                   mix(src.GetBlue(sx, sy), dst.GetBlue(col, row)));
                        dst.SetAlpha(col, row, static_cast<unsigned char>(static_cast<int>(a * 255.0f + 0.5f)));
                    } else {
                        dst.SetRGB(col, row, 0, 0, 0);
                        dst.SetAlpha(col, row, 0);
                    }
                }
            }
            wxBitmap result(dst);
            if (result.IsOk())
                return result;
        }
    }
    // Nothing overlaps, or a conversion failed: an independent copy of the base.
    return base.GetSubBitmap(wxRect(0, 0, base.GetWidth(), base.GetHeight()));
}

wxBitmap DrawTextLinesBitmap(const wxSize &size, const wxPoint &pos, const wxFont &font,
                             const wxArrayString &lines, const wxColour &colour, int flags,
                             int spacing)
{
    wxFont drawFont(font);
    const double brightness = 0.3 * colour.Red() + 0.59 * colour.Green() + 0.11 * colour.Blue();
    const bool lightText = brightness >= 127.5;
    const wxColour background = lightText ? *wxBLACK : *wxWHITE;
    const wxColour foreground = lightText ? *wxWHITE : *wxBLACK;

    // Fit: shrink one point at a time while the widest line is too wide.
    int maxWidth = 0;
    int blockHeight = 0;
    std::vector<wxSize> extents(lines.size());
    {
        wxBitmap probe(1, 1);
        wxMemoryDC dc(probe);
        int pointSize = drawFont.GetPointSize();
        int measured = pointSize;
        do {
            drawFont.SetPointSize(pointSize);
            dc.SetFont(drawFont);
            maxWidth = 0;
            blockHeight = 0;
            for (size_t i = 0; i < lines.size(); ++i) {
                wxSize extent = dc.GetTextExtent(lines[i]);
                if (lines[i].empty())
                    extent = wxSize(0, dc.GetTextExtent("i").GetHeight());
                extents[i] = extent;
                maxWidth = std::max(maxWidth, extent.GetWidth());
                blockHeight += extent.GetHeight() + spacing;
            }
            measured = pointSize;
            --pointSize;
        } while (size.GetWidth() != -1 && maxWidth > size.GetWidth() - 2 && measured > 7);
        drawFont.SetPointSize(measured);
        dc.SelectObject(wxNullBitmap);
    }

    const int width = size.GetWidth() == -1 ? maxWidth : size.GetWidth();
    const int height = size.GetHeight() == -1 ? blockHeight : size.GetHeight();
    wxBitmap bitmap;
    if (width > 0 && height > 0)
        bitmap.Create(width, height);
    if (!bitmap.IsOk())
        return bitmap;

    {
        wxMemoryDC dc(bitmap);
        dc.SetBackground(wxBrush(background));
        dc.Clear();
        if (!lines.empty()) {
            dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
            dc.SetTextForeground(foreground);
            dc.SetFont(drawFont);
            int x = pos.x;
            if (x == -1)
                x = (flags & wxALIGN_CENTER_HORIZONTAL) ? width / 2 : (flags & wxALIGN_RIGHT) ? width : 0;
            int y = pos.y;
            if (y == -1)
                y = (flags & wxALIGN_CENTER_VERTICAL) ? height / 2 : (flags & wxALIGN_BOTTOM) ? height : 0;
            if (flags & wxALIGN_CENTER_VERTICAL)
                y -= blockHeight / 2;
            else if (flags & wxALIGN_BOTTOM)
                y -= blockHeight;
            for (size_t i = 0; i < lines.size(); ++i) {
                int lineX = x;
                if (flags == wxALIGN_RIGHT)
                    lineX -= extents[i].GetWidth();
                else if (flags == wxALIGN_CENTER)
                    lineX -= extents[i].GetWidth() / 2;
                dc.DrawText(lines[i], lineX, y);
                y += extents[i].GetHeight() + spacing;
            }
        }
        dc.SelectObject(wxNullBitmap);
    }

    // The glyphs' brightness becomes the alpha of a layer of the one colour.
    wxImage image = bitmap.ConvertToImage();
    if (!image.IsOk())
        return bitmap;
    if (!image.HasAlpha())
        image.InitAlpha();
    const bool invert = !lightText;
    for (int row = 0; row < image.GetHeight(); ++row) {
        for (int col = 0; col < image.GetWidth(); ++col) {
            const int level = static_cast<int>(0.11f * image.GetBlue(col, row) + 0.3f * image.GetRed(col, row) +
                                               0.59f * image.GetGreen(col, row) + 0.5f);
            const int clamped = std::clamp(level, 0, 255);
            image.SetAlpha(col, row, static_cast<unsigned char>(invert ? 255 - clamped : clamped));
            image.SetRGB(col, row, colour.Red(), colour.Green(), colour.Blue());
        }
    }
    return wxBitmap(image);
}

wxBitmap DrawTextBitmap(const wxSize &size, const wxPoint &pos, const wxFont &font,
                        const wxString &text, const wxColour &colour, int flags, int spacing)
{
    wxArrayString lines;
    wxString rest = text;
    while (!rest.empty()) {
        const int feed = rest.Find('\n');
        if (feed == wxNOT_FOUND) {
            lines.Add(rest);
            rest.clear();
        } else {
            lines.Add(rest.Left(feed));
            rest = rest.Mid(feed + 1);
        }
    }
    return DrawTextLinesBitmap(size, pos, font, lines, colour, flags, spacing);
}

wxBitmap MakeLabelledBitmap(wxWindow *window, const wxBitmap &background, const wxBitmap &icon,
                            const wxString &label, const wxPoint &textOffset)
{
    const wxColour colour = window->GetForegroundColour();
    const wxFont font = window->GetFont();
    const wxBitmap text = DrawTextBitmap(
        background.GetSize(),
        wxPoint(icon.GetWidth() + textOffset.x + 16, background.GetHeight() / 2 + textOffset.y), font, label,
        colour, wxALIGN_CENTER_VERTICAL, 0);
    const wxBitmap withIcon = OverlayBitmap(background, icon, wxPoint(6, 2));
    return OverlayBitmap(withIcon, text, wxPoint(0, 0));
}

wxIconBundle LoadIconBundleFromResource(const wxString &name, int depth)
{
    wxIconBundle bundle;
    const auto files = GetEmbeddedFiles(name.ToStdString());
    if (files.empty())
        return bundle;
    EnsurePngHandler();
    for (const auto &file : files) {
        wxMemoryInputStream stream(file.data, file.size);
        wxImage image;
        if (!image.LoadFile(stream, wxBITMAP_TYPE_PNG) || !image.IsOk())
            continue;
        const int bits = image.HasAlpha() ? 32 : 24;
        if (depth > 0 && depth != bits)
            continue;
        wxIcon icon;
        icon.CopyFromBitmap(wxBitmap(image));
        if (icon.IsOk())
            bundle.AddIcon(icon);
    }
    return bundle;
}

} // namespace commonui
