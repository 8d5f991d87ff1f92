// What the user is told when a measured file does not fit its chart: a
// file without the chart's device columns names the columns it lacks.
#include <gtest/gtest.h>

#include "norvane/core/measuredrowstext.h"

namespace
{

TEST(MeasuredRowsText, AFileWithoutDeviceColumnsIsToldWhichItLacks)
{
    MeasuredRowsMatch match;
    match.code = MEASURED_ROWS_NO_DEVICE_COLUMNS;
    match.columns = {"CMYK_C", "CMYK_M", "CMYK_Y", "CMYK_K"};
    EXPECT_EQ(norvane::MeasuredRowsReason(match),
              wxString("The file lacks the device columns CMYK_C, CMYK_M, CMYK_Y, CMYK_K of the chart."));
    match.columns = {"CMYK_K"};
    EXPECT_EQ(norvane::MeasuredRowsReason(match), wxString("The file lacks the device column CMYK_K of the chart."));
    const wxString message = norvane::MeasuredRowsMessage(wxT("/tmp/session/measured 1.it8"), match);
    EXPECT_TRUE(message.StartsWith(wxT("measured 1.it8\n"))) << message;
    EXPECT_TRUE(message.Contains(wxT("CMYK_K"))) << message;
    EXPECT_FALSE(message.Contains(wxT("device values of the patch"))) << message;
}

} // namespace
