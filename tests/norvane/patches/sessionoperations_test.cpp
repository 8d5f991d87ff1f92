// The session operations the patch, measuring and settings pages share.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "colour-math/app/currentprofiledata.h"
#include "tests/norvane/patches/fixture.h"

using namespace norvane;
using namespace patchtest;

TEST(SessionOperations, InstrumentOptionsComeBackEqualInEveryField)
{
    auto session = NewSession();
    MeasureSettings options;
    options.measurementCondition = 2;
    options.optionFlagA = true;
    options.lowResolution = true;
    options.zebraRulerMode = true;
    options.deviceMode = 1;
    options.positioning = 1;
    options.measuringType = 2;
    options.repeatCount = 7;
    options.aperture = 2;
    options.optionFlagB = true;
    options.networkDevice = true;
    // The last character lies outside ASCII, so a lossy narrow conversion of the text on its way
    // in or out would show.
    options.deviceAddress = wxT("192.168.1.20 \u00e9");
    options.isisXlFormat = 1;
    session->SetInstrumentOptions(options);
    const MeasureSettings back = session->GetInstrumentOptions();
    EXPECT_EQ(back.measurementCondition, 2);
    EXPECT_TRUE(back.optionFlagA);
    EXPECT_TRUE(back.lowResolution);
    EXPECT_TRUE(back.zebraRulerMode);
    EXPECT_EQ(back.deviceMode, 1);
    EXPECT_EQ(back.positioning, 1);
    EXPECT_EQ(back.measuringType, 2);
    EXPECT_EQ(back.repeatCount, 7);
    EXPECT_EQ(back.aperture, 2);
    EXPECT_TRUE(back.optionFlagB);
    EXPECT_TRUE(back.networkDevice);
    EXPECT_EQ(back.deviceAddress, wxT("192.168.1.20 \u00e9"));
    EXPECT_EQ(back.isisXlFormat, 1);

    // The copy is the caller's own.
    MeasureSettings changed = session->GetInstrumentOptions();
    changed.deviceAddress = wxT("other");
    changed.repeatCount = 1;
    EXPECT_EQ(session->GetInstrumentOptions().deviceAddress, wxT("192.168.1.20 \u00e9"));
    EXPECT_EQ(session->GetInstrumentOptions().repeatCount, 7);
}

TEST(SessionOperations, ListGettersGiveCopiesAndClearingEmpties)
{
    auto session = NewSession();
    wxArrayString two;
    two.Add(wxT("a"));
    two.Add(wxT("b"));
    session->SetCalibPDFs(two);
    session->SetCalibChartIT8s(two);
    session->SetRurirezuPDFs(two);
    session->SetRurirezuChartIT8s(two);
    session->SetCalibIT8sMeasured(two);
    session->SetPrinterIdsCalset(two);
    session->SetServerNamesCalset(two);
    session->SetPrinterNamesCalset(two);

    wxArrayString copy = session->GetCalibPDFs();
    // Appending tests the length and overwriting the first element tests the text: neither may
    // reach the list in the session.
    copy.Add(wxT("c"));
    copy[0] = wxT("z");
    EXPECT_EQ(session->GetCalibPDFs(), two);

    session->ClearCalibPDFs();
    session->ClearCalibChartIT8s();
    session->ClearRurirezuPDFs();
    session->ClearRurirezuChartIT8s();
    session->ClearCalibIT8sMeasured();
    session->ClearPrinterIdsCalset();
    session->ClearServerNamesCalset();
    session->ClearPrinterNamesCalset();
    // The first pass checks the lists after one clearing and then clears two of them again while
    // they are empty; the second pass shows that this changed nothing.
    for (int round = 0; round < 2; ++round) { // clearing empty lists again
        EXPECT_TRUE(session->GetCalibPDFs().empty());
        EXPECT_TRUE(session->GetCalibChartIT8s().empty());
        EXPECT_TRUE(session->GetRurirezuPDFs().empty());
        EXPECT_TRUE(session->GetRurirezuChartIT8s().empty());
        EXPECT_TRUE(session->GetCalibIT8sMeasured().empty());
        EXPECT_TRUE(session->GetPrinterIdsCalset().empty());
        EXPECT_TRUE(session->GetServerNamesCalset().empty());
        EXPECT_TRUE(session->GetPrinterNamesCalset().empty());
        session->ClearCalibPDFs();
        session->ClearPrinterNamesCalset();
    }
}

TEST(SessionOperations, MeasurementFileSetterAnswersTheField)
{
    auto session = NewSession();
    // The setter returns a reference to the stored name, so the assignment through it changes what
    // the getter gives, with no second call of the setter. The reference must not be used after
    // the session is gone.
    wxString &field = session->SetMeasurementFile(wxT("/tmp/m.it8"));
    EXPECT_EQ(field, wxT("/tmp/m.it8"));
    field = wxT("/tmp/n.it8");
    EXPECT_EQ(session->GetMeasurementFile(), wxT("/tmp/n.it8"));
    EXPECT_EQ(session->GetPrinterKindOverride(), 0);
}

TEST(SessionOperations, OptimiseFlagWrittenUnderTheMutexIsReadWithoutIt)
{
    auto session = NewSession();
    // The flag starts as false, so the wait below can end only through the thread's write.
    session->SetOptimizeDone(false);
    // The thread locks and unlocks the mutex itself, as a wxMutex must be released by the thread
    // that holds it. It uses the session by reference and has to be joined before the session
    // goes.
    std::thread optimiser([&session] {
        EXPECT_EQ(session->LockOptimizeMutex(), wxMUTEX_NO_ERROR);
        session->SetOptimizeDone(true);
        EXPECT_EQ(session->UnlockOptimizeMutex(), wxMUTEX_NO_ERROR);
    });
    // The reader takes no lock, so the loop ends only if the write becomes visible without one; a
    // flag that stayed stale would hang the test.
    while (!session->IsOptimizeDone())
        std::this_thread::yield();
    optimiser.join();
    EXPECT_TRUE(session->IsOptimizeDone());
}

TEST(SessionOperations, PercentConversions)
{
    // Both conversions divide by 100: 78 becomes 0.78 and 100 becomes 1.0. The comparison allows
    // for the rounding error of a double.
    EXPECT_DOUBLE_EQ(CCurrentProfileData::PercentToUnitRange(78), 0.78);
    EXPECT_DOUBLE_EQ(CCurrentProfileData::PercentToUnitRange(0), 0.0);
    EXPECT_DOUBLE_EQ(CCurrentProfileData::PercentToFraction(100), 1.0);
}
