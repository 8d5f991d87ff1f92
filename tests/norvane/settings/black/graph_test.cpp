/*
 * Checks the black curve graph and its grey gradient strip, both by the graph's points and by the
 * pixels on the screen. Make builds a panel of a chosen size in the test frame; the tests then
 * feed its graph through SetCurve or one of the Refresh methods and compare GetPoints or a
 * screenshot with values worked out from the size. With n points, a value v lands on row int((n -
 * 1) * (1 - v) + 0.5), counted from the top, so more black means a smaller y.
 */
#include "norvane/settings/cmyksettingsgraphics.h"

#include <vector>

#include <algorithm>

#include <wx/button.h>
#include <wx/dcmemory.h>
#include <wx/pen.h>
#include <wx/sizer.h>

#include "tests/norvane/settings/black/blacktest.h"

using norvane::CCMYKSettingsGraph;
using norvane::CCMYKSettingsGraphics;

namespace {

class Graph : public blacktest::DialogTest
{
protected:
    // Known page values are needed by PagePercentRecordDrawsTheStoredCurve, which fills its record
    // from the same defaults and expects the same curve.
    void SetUp() override
    {
        DialogTest::SetUp();
        blacktest::Store(blacktest::PageValues{});
    }

    // A graphics panel with a square graph of `side` pixels and a strip of
    // `side` x `strip` pixels, shown in the frame.
    CCMYKSettingsGraphics *Make(int side, int strip)
    {
        // The frame is the parent and deletes the panel with its other children, so the tests hold
        // plain pointers.
        auto *graphics = new CCMYKSettingsGraphics(wxSize(side, side), wxSize(side, strip), frame);
        auto *sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(graphics);
        // Deletes the sizer of an earlier call and fits the frame to the new panel, so Make can be
        // called again within one test.
        frame->SetSizerAndFit(sizer);
        frame->Raise();
        guitest::Pump(100);
        return graphics;
    }
};

// Colours as 0xRRGGBB, readable when they differ.
int Rgb(const wxColour &c)
{
    // White gives 0xFFFFFF and black 0. Pixel packs its channels the same way, so the two results
    // can be compared directly.
    return (c.Red() << 16) | (c.Green() << 8) | c.Blue();
}

int Pixel(const wxImage &image, int x, int y)
{
    return (image.GetRed(x, y) << 16) | (image.GetGreen(x, y) << 8) | image.GetBlue(x, y);
}

// The graph as the screen shows it.
wxImage Shown(CCMYKSettingsGraph *graph)
{
    // Refresh only requests the repaint, which happens while events are pumped, so the pump has to
    // come before the screenshot.
    graph->Refresh();
    guitest::Pump(100);
    return guitest::Screenshot(graph);
}

TEST_F(Graph, GridLinesLieOnTheQuarters)
{
    struct Case
    {
        int side;
        std::vector<int> lines;
    };
    // Lines sit on quarters of the last pixel index, rounded down: 249 gives 62.25, 124.5 and
    // 186.75, so 62, 124 and 186, and 129 gives 32, 64 and 96. Quarters of the side itself would
    // put the middle line on 125.
    for (const Case &c : {Case{250, {0, 62, 124, 186, 249}}, Case{130, {0, 32, 64, 96, 129}}}) {
        SCOPED_TRACE(c.side);
        CCMYKSettingsGraphics *graphics = Make(c.side, 10);
        CCMYKSettingsGraph *graph = graphics->GetGraph();
        EXPECT_EQ(graph->GetClientSize(), wxSize(c.side, c.side));
        EXPECT_EQ(graph->GetPointCount(), c.side);
        graph->ClearCurve();
        const wxImage image = Shown(graph);
        ASSERT_EQ(image.GetWidth(), c.side);
        const int grid = Rgb(wxMEDIUM_GREY_PEN->GetColour());
        const int background = Rgb(*wxLIGHT_GREY);
        const int across = 20; // a column and row between grid lines
        for (int a = 0; a < c.side; ++a) {
            const bool onGrid = std::find(c.lines.begin(), c.lines.end(), a) != c.lines.end();
            EXPECT_EQ(Pixel(image, across, a), onGrid ? grid : background) << "row " << a;
            EXPECT_EQ(Pixel(image, a, across), onGrid ? grid : background) << "column " << a;
        }
        // Removes the panel before the next size is built, so the two never share the frame.
        graphics->Destroy();
    }
}

TEST_F(Graph, CurveValuesMapOntoRows)
{
    CCMYKSettingsGraph *graph = Make(250, 15)->GetGraph();
    struct Case
    {
        float value;
        int y;
    };
    // With 250 points, 0.5 gives 249 * 0.5 + 0.5 = 125, and 0.25 gives 186.75 + 0.5 = 187.25, cut
    // to row 187.
    for (const Case &c : {Case{1.0f, 0}, Case{0.5f, 125}, Case{0.0f, 249}, Case{0.25f, 187}}) {
        SCOPED_TRACE(c.value);
        const std::vector<float> values(250, c.value);
        graph->SetCurve(values.data(), 250);
        ASSERT_EQ(graph->GetCurveLength(), 250);
        for (int i : {0, 100, 249})
            EXPECT_EQ(graph->GetPoints()[i], wxPoint(i, c.y));
        const wxImage image = Shown(graph);
        // Column 30 lies between the grid lines at 0 and 62, so black there comes from the curve.
        // The row above must not be black, which keeps the line from growing upwards; for row 0
        // the row below is looked at instead.
        EXPECT_EQ(Pixel(image, 30, c.y), 0);
        EXPECT_NE(Pixel(image, 30, c.y == 0 ? 1 : c.y - 1), 0);
    }
}

TEST_F(Graph, GradientRunsFromWhiteToAlmostBlack)
{
    CCMYKSettingsGraphics *graphics = Make(250, 15);
    guitest::Pump(100);
    const wxImage image = guitest::Screenshot(graphics->GetGradient());
    ASSERT_EQ(image.GetWidth(), 250);
    for (int x = 0; x < 250; ++x) {
        // Dividing by the width and not by the last index keeps the strip from reaching 0: x = 125
        // gives 127, and x = 249 gives 255 - 253.98 = 1.02, cut to 1.
        const int grey = int(255.0 - 255.0 * x / 250.0);
        for (int y : {0, 7, 14})
            ASSERT_EQ(Pixel(image, x, y), Rgb(wxColour(grey, grey, grey))) << x << "," << y;
    }
    EXPECT_EQ(image.GetRed(0, 5), 255);
    EXPECT_EQ(image.GetRed(249, 5), 1);
}

TEST_F(Graph, PointCountChangesOnlyWhenDifferent)
{
    CCMYKSettingsGraph *graph = Make(130, 10)->GetGraph();
    const std::vector<float> values(130, 0.5f);
    graph->SetCurve(values.data(), 130);
    // A copy, as a reference would compare the graph's points with themselves.
    const std::vector<wxPoint> points = graph->GetPoints();
    graph->SetPointCount(130);
    EXPECT_EQ(graph->GetPoints(), points);
    EXPECT_EQ(graph->GetCurveLength(), 130);
    graph->SetPointCount(0);
    EXPECT_TRUE(graph->GetPoints().empty());
    EXPECT_EQ(graph->GetCurveLength(), 0);
    // No points: a curve has nowhere to go, and the grid alone is painted.
    graph->SetCurve(values.data(), 130);
    EXPECT_EQ(graph->GetCurveLength(), 0);
    const wxImage image = Shown(graph);
    // The 0.5 curve would pass through row 65 here (129 * 0.5 + 0.5), just below the grid line on
    // row 64, so light grey shows that it was not drawn.
    EXPECT_EQ(Pixel(image, 30, 65), Rgb(*wxLIGHT_GREY));
}

// The curve computation writes the settings' curve point count, which the
// last graphics panel built has set: a panel refreshed after a wider or a
// narrower one was built still gets exactly its own count of values.
TEST_F(Graph, RefreshFromSettingsFillsThePanelsOwnCount)
{
    RurirezuSettings record{};
    record.blackInkLimit = 80;
    record.blackGeneration = 30; // "Black Start" in page percent
    record.blackGamma = 60;
    record.blackPhi = 20;
    CCMYKSettingsGraphics *small = Make(130, 10);
    // The tiny panel is built last, so the settings' count is 60 when the small panel is refreshed
    // first and needs 130 values.
    auto *large = new CCMYKSettingsGraphics(wxSize(250, 250), wxSize(250, 15), frame);
    auto *tiny = new CCMYKSettingsGraphics(wxSize(60, 60), wxSize(60, 5), frame);
    for (CCMYKSettingsGraphics *graphics : {small, large, tiny}) {
        SCOPED_TRACE(graphics->GetPointCount());
        graphics->RefreshFromSettings(record, true);
        const int n = graphics->GetPointCount();
        ASSERT_EQ(graphics->GetGraph()->GetCurveLength(), n);
        const std::vector<wxPoint> &points = graphics->GetGraph()->GetPoints();
        // Light end: no black; dark end: the black ink limit.
        EXPECT_EQ(points.front(), wxPoint(0, n - 1));
        EXPECT_EQ(points.back().x, n - 1);
        // A limit of 80 leaves the last point a fifth of the way down: 129 * 0.2 + 0.5 = 26.3
        // gives row 26 for 130 points, and 250 points give row 50.
        EXPECT_EQ(points.back().y, int((n - 1) * (1 - 0.8) + 0.5));
        for (int i = 1; i < n; ++i)
            ASSERT_LE(points[i].y, points[i - 1].y) << i; // never less black toward the dark end
    }
}

// The same curve from the record in page percent and from the stored
// settings.
TEST_F(Graph, PagePercentRecordDrawsTheStoredCurve)
{
    CCMYKSettingsGraphics *graphics = Make(250, 15);
    graphics->RefreshFromCurrentSettings();
    const std::vector<wxPoint> stored = graphics->GetGraph()->GetPoints();
    ASSERT_EQ(graphics->GetGraph()->GetCurveLength(), 250);
    const blacktest::PageValues v;
    RurirezuSettings record{};
    record.blackInkLimit = v.blackInk;
    // The names cross over: the record's blackGeneration takes the page's blackStart, and its
    // blackGamma takes the page's blackGeneration.
    record.blackGeneration = v.blackStart;
    record.blackGamma = v.blackGeneration;
    record.blackPhi = v.shadows;
    // Without this, a refresh that did nothing would leave the stored curve in place and the
    // comparison would still hold.
    graphics->GetGraph()->ClearCurve();
    graphics->RefreshFromSettings(record, true);
    EXPECT_EQ(graphics->GetGraph()->GetPoints(), stored);
}

TEST_F(Graph, NeverTakesTheFocus)
{
    CCMYKSettingsGraphics *graphics = Make(250, 15);
    auto *button = new wxButton(frame, wxID_ANY, wxT("before"));
    // Gives the frame a window that can hold the focus, so that losing it to the graph or the
    // strip would be seen.
    frame->GetSizer()->Prepend(button);
    frame->Layout();
    frame->Fit();
    guitest::Pump(100);
    ASSERT_TRUE(guitest::Focus(button));
    guitest::Click(graphics->GetGraph());
    guitest::Click(graphics->GetGradient());
    guitest::Pump(100);
    EXPECT_EQ(wxWindow::FindFocus(), button);
    // Repeated so that traversal goes on past the button and would reach the panel if it took
    // part.
    for (int i = 0; i < 4; ++i) {
        guitest::Key(WXK_TAB);
        wxWindow *focus = wxWindow::FindFocus();
        EXPECT_NE(focus, graphics->GetGraph());
        EXPECT_NE(focus, graphics->GetGradient());
        EXPECT_NE(focus, graphics);
    }
}

} // namespace
