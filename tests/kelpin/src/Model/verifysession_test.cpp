// The session model: initial state, the test timestamp, the maps and the
// guarded hand-over flags.
#include "kelpin/src/Model/verifysession.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using kelpin::CVerifySession;

namespace {

TEST(VerifySession, NewModelState)
{
    CVerifySession session;
    EXPECT_TRUE(session.IsJobTaskRunning());
    EXPECT_TRUE(session.IsPrinterTestFinished());
    EXPECT_TRUE(session.IsPrinting());
    EXPECT_FALSE(session.IsJobAttributesReady());
    EXPECT_FALSE(session.AreProfilesReady());
    EXPECT_FALSE(session.HasPrinterTestData());
    EXPECT_FALSE(session.IsMixedMedia());
    EXPECT_FALSE(session.IsSecondDeviceRun());
    EXPECT_FALSE(session.IsServerVersionOk());
    EXPECT_EQ(session.GetCmykTheoreticalState(), 2);
    EXPECT_EQ(session.GetRgbTheoreticalState(), 2);
    EXPECT_EQ(session.GetPageKind(), 0);
    EXPECT_EQ(session.GetDeltaEMethodCode(), 0);
    EXPECT_EQ(session.GetJobId(), wxString());
    EXPECT_EQ(session.GetPassword(), wxString());
    EXPECT_TRUE(session.GetTestSelection().empty());
    EXPECT_TRUE(session.GetInstrumentOptions().empty());
    EXPECT_EQ(&CVerifySession::Instance(), &CVerifySession::Instance());
}

TEST(VerifySession, ClearedPasswordIsOverwrittenWhereItLay)
{
    CVerifySession session;
    session.SetPassword(wxT("Pw-7f3Qz-secret"));
    const wchar_t *kept = session.GetPassword().wc_str();
    session.ClearPassword();
    EXPECT_TRUE(session.GetPassword().empty());
    ASSERT_EQ(session.GetPassword().wc_str(), kept); // the same buffer, still allocated
    for (int i = 0; i < 15; ++i)
        ASSERT_EQ(kept[i], L'\0') << i;
}

TEST(VerifySession, TestDateGivesTheTimestamp)
{
    const struct
    {
        const char *date;
        const char *timestamp;
    } cases[] = {
        {"2024-03-05T14:07:09", "20240305140709"},
        {"20240305", "202403052024030520240305202403052024030520240305"},
        {"x", "xxxxxx"},
        {"", ""},
        {"2024-03-05", "20240305050505"},
        {"2024-03-05T14:07:09:99", "20240305140709"},
    };
    for (const auto &c : cases) {
        CVerifySession session;
        session.SetTestDate(c.date);
        EXPECT_EQ(session.GetTestDate(), wxString(c.date));
        EXPECT_EQ(session.GetTestTimestamp(), wxString(c.timestamp)) << c.date;
    }
}

TEST(VerifySession, MapsAreCopiedInAndOut)
{
    CVerifySession session;
    EXPECT_EQ(session.GetTestState(5), 0) << "a test never set reads 0";
    session.SetTestState(5, 2);
    EXPECT_EQ(session.GetTestState(5), 2);

    std::map<int, bool> selection = {{2, true}, {3, false}};
    session.SetTestSelection(selection);
    selection[4] = true;
    EXPECT_EQ(session.GetTestSelection().size(), 2u);

    session.SetPageReferenceFile(2, wxT("a_KLP.it8"));
    session.SetPageReferenceFile(2, wxT("b_KLP.it8"));
    session.SetPageReferenceFile(0, wxT("c_KLP.it8"));
    const std::map<int, wxString> files = session.GetPageReferenceFiles();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files.at(2), wxT("b_KLP.it8"));

    tagMeasuredDataRecord record{};
    record.patchCount = 46;
    record.tolerances[35] = 4.5;
    record.deltaEMethod = 3;
    session.SetTestStatistics(4, record);
    record.patchCount = 1;
    const tagMeasuredDataRecord back = session.GetTestStatistics(4);
    EXPECT_EQ(back.patchCount, 46);
    EXPECT_EQ(back.tolerances[35], 4.5);
    EXPECT_EQ(back.deltaEMethod, 3);
    EXPECT_EQ(session.GetTestStatistics(6).patchCount, 0);
}

// Eight threads hand work over through the guarded flags: each writer sets
// its result before the flag, each reader reads it after seeing the flag.
// Run under ThreadSanitizer (QUILLAR_TSAN) this must give no report.
TEST(VerifySession, GuardedFlagsHandOverBetweenThreads)
{
    CVerifySession session;
    session.SetJobAttributesReady(false);
    session.SetProfilesReady(false);
    session.SetJobTaskRunning(true);
    session.SetPrinterTestFinished(false);
    session.SetPrinting(true);

    std::atomic<int> seen{0};
    std::vector<std::thread> threads;
    // Writers: each publishes one result and then its flag.
    threads.emplace_back([&] {
        session.SetWorkJobId(wxT("work-17"));
        session.SetJobAttributesReady(true);
    });
    threads.emplace_back([&] {
        session.SetOutputProfileFile(wxT("/tmp/out.icc"));
        session.SetProfilesReady(true);
    });
    threads.emplace_back([&] {
        session.SetPrinterTestData(true);
        session.SetPrinterTestFinished(true);
    });
    threads.emplace_back([&] {
        for (int i = 0; i < 2000; ++i)
            session.SetPrinting(i % 2 == 0);
        session.SetPrinting(false);
        session.SetJobTaskRunning(false);
    });
    // Readers: wait for a flag, then read what was published before it.
    threads.emplace_back([&] {
        while (!session.IsJobAttributesReady())
            std::this_thread::yield();
        if (session.GetWorkJobId() == wxT("work-17"))
            ++seen;
    });
    threads.emplace_back([&] {
        while (!session.AreProfilesReady())
            std::this_thread::yield();
        if (session.GetOutputProfileFile() == wxT("/tmp/out.icc"))
            ++seen;
    });
    threads.emplace_back([&] {
        while (!session.IsPrinterTestFinished())
            std::this_thread::yield();
        if (session.HasPrinterTestData())
            ++seen;
    });
    threads.emplace_back([&] {
        int reads = 0;
        while (session.IsJobTaskRunning()) {
            (void)session.IsPrinting();
            ++reads;
            std::this_thread::yield();
        }
        if (!session.IsPrinting())
            ++seen;
    });
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(seen.load(), 4);
}

// The theoretical test states are set on the print server's callback thread
// (the job attributes arrived) while the settings page may read them as it
// builds its test list. Run under ThreadSanitizer this must give no report.
TEST(VerifySession, TheoreticalStatesAreReadWhileTheServerSetsThem)
{
    CVerifySession session;
    std::thread server([&] {
        for (int i = 0; i < 2000; ++i) {
            session.SetCmykTheoreticalState(1 + i % 2);
            session.SetRgbTheoreticalState(2 - i % 2);
        }
        session.SetCmykTheoreticalState(1);
        session.SetRgbTheoreticalState(2);
    });
    int outOfRange = 0;
    for (int i = 0; i < 2000; ++i) {
        const int cmyk = session.GetCmykTheoreticalState();
        const int rgb = session.GetRgbTheoreticalState();
        outOfRange += cmyk < 1 || cmyk > 2 || rgb < 1 || rgb > 2;
        std::this_thread::yield();
    }
    server.join();
    EXPECT_EQ(outOfRange, 0);
    EXPECT_EQ(session.GetCmykTheoreticalState(), 1);
    EXPECT_EQ(session.GetRgbTheoreticalState(), 2);
}

// The profile fetch worker stores the job's profile files while a page may
// already read them (the results page computes its colours through them).
// Each reader sees one whole name, never a mix, and the last one stored;
// run under ThreadSanitizer this must give no report.
TEST(VerifySession, ProfileFilesAreReadWhileTheFetchStoresThem)
{
    struct Member
    {
        const char *name;
        void (CVerifySession::*set)(const wxString &);
        wxString (CVerifySession::*get)() const;
    };
    const Member members[] = {
        {"output", &CVerifySession::SetOutputProfileFile, &CVerifySession::GetOutputProfileFile},
        {"CMYK simulation", &CVerifySession::SetCmykSimProfileFile, &CVerifySession::GetCmykSimProfileFile},
        {"RGB simulation", &CVerifySession::SetRgbSimProfileFile, &CVerifySession::GetRgbSimProfileFile},
    };
    const wxString names[] = {wxString(), wxT("/tmp/job/OutputProfile.icc"),
                              wxString(wxT('p'), 300) + wxT(".icc")};
    for (const Member &member : members) {
        SCOPED_TRACE(member.name);
        CVerifySession session;
        std::thread fetch([&] {
            for (int i = 0; i < 2000; ++i)
                (session.*member.set)(names[i % 3]);
            (session.*member.set)(names[1]);
        });
        int mixed = 0;
        for (int i = 0; i < 2000; ++i) {
            const wxString seen = (session.*member.get)();
            mixed += seen != names[0] && seen != names[1] && seen != names[2];
            std::this_thread::yield();
        }
        fetch.join();
        EXPECT_EQ(mixed, 0);
        EXPECT_EQ((session.*member.get)(), names[1]);
    }
}

} // namespace

