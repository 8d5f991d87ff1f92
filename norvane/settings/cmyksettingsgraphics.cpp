#include "norvane/settings/cmyksettingsgraphics.h"

#include <algorithm>

#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/sizer.h>

#include "colour-math/app/currentprofiledata.h"

namespace norvane {

namespace {

constexpr wxWindowID kGraphId = 102;

} // namespace

// --- CCMYKSettingsGraph -----------------------------------------------------

wxBEGIN_EVENT_TABLE(CCMYKSettingsGraph, wxPanel)
    EVT_PAINT(CCMYKSettingsGraph::OnPaint)
    EVT_ERASE_BACKGROUND(CCMYKSettingsGraph::OnEraseBackground)
wxEND_EVENT_TABLE()

CCMYKSettingsGraph::CCMYKSettingsGraph(wxWindow *parent, wxWindowID id, const wxPoint &pos,
                                       const wxSize &size)
    : wxPanel(parent, id, pos, size, wxBORDER_NONE)
{
    // The toolkit took the panel's focus flag while it was being created,
    // before this class's AcceptsFocus applied.
    SetCanFocus(false);
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetPointCount(GetClientSize().x);
}

CCMYKSettingsGraph::~CCMYKSettingsGraph() = default;

void CCMYKSettingsGraph::SetPointCount(int n)
{
    if (n == m_count)
        return;
    m_count = n;
    m_scale = n;
    m_points.clear();
    m_curveLength = 0;
    if (n > 0)
        m_points.assign(static_cast<std::size_t>(n), wxPoint(0, 0));
}

void CCMYKSettingsGraph::SetCurve(const float *values, int count)
{
    if (m_count > 0 && values != nullptr && count > 0) {
        // Only computed values are read; the curve ends at the last one.
        m_curveLength = std::min(count, m_count);
        for (int i = 0; i < m_curveLength; ++i) {
            const double y = (m_scale - 1) * (1.0 - static_cast<double>(values[i])) + 0.5;
            m_points[static_cast<std::size_t>(i)] = wxPoint(i, static_cast<int>(y));
        }
    }
    Refresh(true);
}

void CCMYKSettingsGraph::ClearCurve()
{
    m_curveLength = 0;
    Refresh(true);
}

void CCMYKSettingsGraph::Draw(wxDC &dc, const wxSize &clientSize) const
{
    dc.SetBackgroundMode(wxBRUSHSTYLE_SOLID);
    dc.SetBackground(wxBrush(GetBackgroundColour(), wxBRUSHSTYLE_SOLID));
    dc.Clear();

    // A square panel: both directions use the width.
    const int w = clientSize.x - 1;
    dc.SetPen(*wxMEDIUM_GREY_PEN);
    for (int i = 0; i <= 4; ++i) {
        const int a = i * w / 4;
        dc.DrawLine(0, a, w, a);
        dc.DrawLine(a, 0, a, w);
    }

    if (m_curveLength > 0) {
        dc.SetPen(*wxBLACK_PEN);
        if (m_curveLength == 1)
            dc.DrawPoint(m_points.front());
        else
            dc.DrawLines(m_curveLength, m_points.data());
    }
}

void CCMYKSettingsGraph::OnPaint(wxPaintEvent & /*event*/)
{
    wxBufferedPaintDC dc(this);
    Draw(dc, GetClientSize());
}

void CCMYKSettingsGraph::OnEraseBackground(wxEraseEvent & /*event*/) {}

// --- CCMYKSettingsGradient --------------------------------------------------

wxBEGIN_EVENT_TABLE(CCMYKSettingsGradient, wxPanel)
    EVT_PAINT(CCMYKSettingsGradient::OnPaint)
    EVT_ERASE_BACKGROUND(CCMYKSettingsGradient::OnEraseBackground)
wxEND_EVENT_TABLE()

CCMYKSettingsGradient::CCMYKSettingsGradient(wxWindow *parent, wxWindowID id, const wxPoint &pos,
                                             const wxSize &size)
    : wxPanel(parent, id, pos, size, wxBORDER_NONE)
{
    SetCanFocus(false);
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetGradientWidth(size.x);
}

CCMYKSettingsGradient::~CCMYKSettingsGradient() = default;

void CCMYKSettingsGradient::Draw(wxDC &dc, const wxRect &rect) const
{
    const int width = m_width > 0 ? m_width : rect.width;
    if (width <= 0)
        return;
    // White at the left to black at the right. Each column's offset is
    // computed from its index (not summed up), so no drift accumulates.
    const double step = (0.0 - 255.0) / width;
    for (int column = 0; column < rect.width; ++column) {
        const double d = step * column;
        const int grey = std::clamp(static_cast<int>(255.0 + d), 0, 255);
        // The column is filled as a one-pixel-wide rectangle: a stroked
        // line would be smoothed into its neighbours at its ends.
        dc.SetBrush(wxBrush(wxColour(grey, grey, grey, 255), wxBRUSHSTYLE_SOLID));
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.DrawRectangle(rect.x + column, rect.y, 1, rect.height);
    }
}

void CCMYKSettingsGradient::OnPaint(wxPaintEvent & /*event*/)
{
    wxPaintDC dc(this);
    Draw(dc, wxRect(GetClientSize()));
}

void CCMYKSettingsGradient::OnEraseBackground(wxEraseEvent & /*event*/) {}

// --- CCMYKSettingsGraphics --------------------------------------------------

wxBEGIN_EVENT_TABLE(CCMYKSettingsGraphics, wxPanel)
    EVT_CLOSE(CCMYKSettingsGraphics::OnClose)
wxEND_EVENT_TABLE()

CCMYKSettingsGraphics::CCMYKSettingsGraphics(const wxSize &graphSize, const wxSize &stripSize,
                                             wxWindow *parent, wxWindowID id)
    : wxPanel(parent, id, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL)
{
    CCurrentProfileData::Instance().SetCurvePointCount(graphSize.x);
    m_pointCount = graphSize.x;
    CreateControls(graphSize, stripSize);
}

CCMYKSettingsGraphics::~CCMYKSettingsGraphics() = default;

void CCMYKSettingsGraphics::CreateControls(const wxSize &graphSize, const wxSize &stripSize)
{
    auto *sizer = new wxBoxSizer(wxVERTICAL);
    m_graph = new CCMYKSettingsGraph(this, kGraphId, wxDefaultPosition, graphSize);
    m_graph->SetBackgroundColour(*wxLIGHT_GREY);
    sizer->Add(m_graph, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    m_gradient = new CCMYKSettingsGradient(this, kGraphId, wxDefaultPosition, stripSize);
    sizer->Add(m_gradient, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);
    SetSizer(sizer);
    sizer->SetSizeHints(this);
}

void CCMYKSettingsGraphics::RefreshFromCurrentSettings()
{
    std::vector<float> values(static_cast<std::size_t>(std::max(m_pointCount, 0)));
    if (m_pointCount >= 2 && CCurrentProfileData::Instance().ComputeBlackCurve(m_pointCount, values.data()))
        m_graph->SetCurve(values.data(), m_pointCount);
    else
        m_graph->ClearCurve();
}

void CCMYKSettingsGraphics::RefreshFromSettings(const RurirezuSettings &settings, bool pagePercent)
{
    // The computation writes as many values as the settings' curve point
    // count; another graphics panel may have set that count since this one
    // was built, so it is set to this panel's count first and the buffer
    // always matches it.
    CCurrentProfileData &current = CCurrentProfileData::Instance();
    current.SetCurvePointCount(m_pointCount);
    std::vector<float> values(static_cast<std::size_t>(std::max(m_pointCount, 0)));
    if (m_pointCount >= 2 && current.ComputeBlackCurveFor(settings, pagePercent ? 1 : 0, values.data()))
        m_graph->SetCurve(values.data(), m_pointCount);
    else
        m_graph->ClearCurve();
}

void CCMYKSettingsGraphics::OnClose(wxCloseEvent & /*event*/)
{
    Destroy();
}

} // namespace norvane
