// The black-generation graph panels: a graph of the black-generation curve
// above a grey gradient strip.
//
// CCMYKSettingsGraph draws a curve of fractions (0 no black, 1 full black)
// over a 4 x 4 grid, one curve value per pixel column; CCMYKSettingsGradient
// is the white-to-black ramp along the graph's horizontal axis;
// CCMYKSettingsGraphics holds the two and fills the graph from the settings
// being edited (CCurrentProfileData).
#pragma once

#include <vector>

#include <wx/panel.h>

#include "engine/profile/settings.h"

class wxDC;

namespace norvane {

class CCMYKSettingsGraph : public wxPanel
{
public:
    CCMYKSettingsGraph(wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size);
    ~CCMYKSettingsGraph() override;

    bool AcceptsFocus() const override { return false; }

    // n points at (0, 0), the vertical scale n; nothing when n is the current
    // count; no points for n <= 0.
    void SetPointCount(int n);
    // Point i becomes (i, (scale - 1) * (1 - values[i]) + 0.5 truncated) for
    // the first min(count, point count) values, and the curve is drawn
    // through those points; the panel is repainted.
    void SetCurve(const float *values, int count);
    // Drops the curve (the grid alone is drawn) and repaints.
    void ClearCurve();

    int GetPointCount() const { return m_count; }
    // The point array (point count entries) and how many of its points the
    // curve runs through (0: the grid alone is drawn).
    const std::vector<wxPoint> &GetPoints() const { return m_points; }
    int GetCurveLength() const { return m_curveLength; }

    // Grid and curve onto `dc`, as the paint handler draws them, for a
    // client area of `clientSize`.
    void Draw(wxDC &dc, const wxSize &clientSize) const;

private:
    void OnPaint(wxPaintEvent &event);
    void OnEraseBackground(wxEraseEvent &event);

    std::vector<wxPoint> m_points;
    int m_count = 0;
    int m_scale = 0;
    int m_curveLength = 0;

    wxDECLARE_EVENT_TABLE();
};

class CCMYKSettingsGradient : public wxPanel
{
public:
    CCMYKSettingsGradient(wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size);
    ~CCMYKSettingsGradient() override;

    bool AcceptsFocus() const override { return false; }

    void SetGradientWidth(int width) { m_width = width; }
    int GetGradientWidth() const { return m_width; }

    // The ramp onto `dc` over `rect`.
    void Draw(wxDC &dc, const wxRect &rect) const;

private:
    void OnPaint(wxPaintEvent &event);
    void OnEraseBackground(wxEraseEvent &event);

    int m_width = 0;

    wxDECLARE_EVENT_TABLE();
};

class CCMYKSettingsGraphics : public wxPanel
{
public:
    CCMYKSettingsGraphics(const wxSize &graphSize, const wxSize &stripSize, wxWindow *parent,
                          wxWindowID id = wxID_ANY);
    ~CCMYKSettingsGraphics() override;

    // The curve of the settings being edited.
    void RefreshFromCurrentSettings();
    // The curve of `settings`; with `pagePercent` the record's black
    // generation, black gamma and black phi hold page percents.
    void RefreshFromSettings(const RurirezuSettings &settings, bool pagePercent);

    CCMYKSettingsGraph *GetGraph() const { return m_graph; }
    CCMYKSettingsGradient *GetGradient() const { return m_gradient; }
    int GetPointCount() const { return m_pointCount; }

private:
    void CreateControls(const wxSize &graphSize, const wxSize &stripSize);
    void OnClose(wxCloseEvent &event);

    CCMYKSettingsGraph *m_graph = nullptr;
    CCMYKSettingsGradient *m_gradient = nullptr;
    int m_pointCount = 0;

    wxDECLARE_EVENT_TABLE();
};

} // namespace norvane
