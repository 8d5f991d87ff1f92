// The Scrivane stand-in keeps the three records of each call as values and
// logs one line per call, so that tests and scripts can check what the
// results dialog handed over.
#include "platform/Scrivane/scrivanecontrol.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/simcontrol.h"
#include "tests/norvane/core/scratchfolder.h"

namespace {

// Calls LabelPrint and ReportPrint with filled, changed and null records, then compares the
// recorded calls and the log lines with what was passed. Recorded calls live in the library and
// not in the fixture, so they are cleared before and after each test. The log is read through
// simcontrol, with its root redirected into a scratch folder.
class ScrivaneTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        scratch.SetEnv("HALVO_SIM_ROOT", scratch / "sim");
        ASSERT_EQ(system(("mkdir -p '" + scratch / "sim/.libraries" + "'").c_str()), 0);
        scrivane::ClearCalls();
    }
    void TearDown() override { scrivane::ClearCalls(); }

    testsupport::ScratchFolder scratch;
};

TEST_F(ScrivaneTest, RecordsEveryFieldByValueAndClearsTheCallersPointers)
{
    ScrivaneInfo info;
    info.text2 = wxT("LMR Verification");
    // Text(8) and text8 reach the same member: it is set by number here and read by name further
    // down.
    info.Text(8) = wxT("ISOcoated_v2 \u00e9.icc");
    info.text17 = wxT("last");
    info.flag = true;
    ColorTriplex lab[2] = {};
    double deltaE[2] = {1.0, 2.0};
    tagMeasuredDataRecord statistics;
    // Zeroes the whole record, so the pointers and results that are not assigned below have a
    // defined value.
    std::memset(&statistics, 0, sizeof statistics);
    statistics.patchCount = 46;
    statistics.referenceLab = lab;
    statistics.deltaE = deltaE;
    statistics.results[35] = 4.5;
    statistics.reportVerdict = 1;
    ScrivaneOptions options;
    options.option[0] = 1;
    options.option[14] = 1;

    EXPECT_EQ(LabelPrint(nullptr, &info, &statistics, &options), 0);
    // Both records are altered between the calls. The first recorded call must still show verdict
    // 1 and the old text, which proves that it holds copies.
    statistics.reportVerdict = 0;
    info.text2 = wxT("changed after the call");
    EXPECT_EQ(ReportPrint(nullptr, &info, &statistics, &options), 0);

    const std::vector<scrivane::RecordedCall> calls = scrivane::GetCalls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].entry, "LabelPrint");
    EXPECT_EQ(calls[1].entry, "ReportPrint");
    EXPECT_FALSE(calls[0].hadParent);
    EXPECT_EQ(calls[0].info.Text(2), wxT("LMR Verification"));
    EXPECT_EQ(calls[0].info.text8, wxT("ISOcoated_v2 \u00e9.icc"));
    EXPECT_EQ(calls[0].info.Text(17), wxT("last"));
    EXPECT_TRUE(calls[0].info.flag);
    EXPECT_EQ(calls[0].statistics.patchCount, 46);
    EXPECT_EQ(calls[0].statistics.results[35], 4.5);
    EXPECT_EQ(calls[0].statistics.reportVerdict, 1);
    EXPECT_EQ(calls[1].statistics.reportVerdict, 0);
    EXPECT_EQ(calls[1].info.text2, wxT("changed after the call"));
    // The arrays belong to the caller and may be gone when a recorded call is examined, so the
    // copy holds null and not their addresses.
    EXPECT_EQ(calls[0].statistics.referenceLab, nullptr);
    EXPECT_EQ(calls[0].statistics.deltaE, nullptr);
    EXPECT_EQ(calls[0].options.option[0], 1);
    EXPECT_EQ(calls[0].options.option[1], 0);
    EXPECT_EQ(calls[0].options.option[14], 1);

    const std::vector<std::string> log = simcontrol::ReadLog("Scrivane");
    ASSERT_EQ(log.size(), 2u);
    // Empty texts leave nothing after the equals sign, and the accented letter appears as its two
    // UTF-8 bytes. The options are printed as fifteen digits beginning with option[0], so setting
    // 0 and 14 gives a 1 at each end with thirteen zeros between.
    EXPECT_EQ(log[0], "LabelPrint text2=LMR Verification text3= text7= text8=ISOcoated_v2 \xc3\xa9.icc text11= "
                      "text14= flag=1 verdict=1 patches=46 options=100000000000001");
    EXPECT_EQ(log[1].rfind("ReportPrint text2=changed after the call ", 0), 0u) << log[1];

    scrivane::ClearCalls();
    EXPECT_TRUE(scrivane::GetCalls().empty());
}

TEST_F(ScrivaneTest, NewRecordsAreZeroAndMissingRecordsAreNoFault)
{
    // Created without any initialiser, so the empty texts and zeros must come from the type
    // itself.
    const ScrivaneInfo info;
    for (int number = 1; number <= 17; ++number)
        EXPECT_TRUE(info.Text(number).empty()) << number;
    EXPECT_FALSE(info.flag);
    EXPECT_EQ(info.reserved, 0);
    const ScrivaneOptions options;
    for (int value : options.option)
        EXPECT_EQ(value, 0);

    // A call without records still succeeds and is recorded: its statistics read as zero, and the
    // log line names each record as missing where the fields would stand.
    EXPECT_EQ(ReportPrint(nullptr, nullptr, nullptr, nullptr), 0);
    const std::vector<scrivane::RecordedCall> calls = scrivane::GetCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].statistics.patchCount, 0);
    EXPECT_EQ(calls[0].statistics.reportVerdict, 0);
    EXPECT_EQ(simcontrol::ReadLog("Scrivane"),
              (std::vector<std::string>{"ReportPrint info=missing statistics=missing options=missing"}));
}

} // namespace
