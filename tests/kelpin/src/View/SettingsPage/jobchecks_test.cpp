// The settings page's job checks in the real wizard with the stand-in
// server: rejected jobs, paper-catalogue media, mixed media with its media
// choice, and a media-defined output profile with the first Next.
#include "tests/kelpin/src/View/SettingsPage/settingspage_fixture.h"

namespace settingstest {
namespace {

using kelpin::CVerifySession;

// Drives the settings page of the real wizard through one job scenario per test. A test first
// edits the customer job in `state`, then Open() seeds the server with that state and logs in, and
// RunWizard() runs the test's checks while the page is on show. Edits therefore belong before
// Open(). The helpers build the catalogue and mixed-media jobs, choose a media as a user would,
// and look up job actions in the server's call log, which Open() clears last, so that the login's
// own calls do not count.
class JobCheckTest : public SettingsPageTest
{
protected:
    // A customer job of a paper-catalogue media whose back profile is
    // `back` (the front one is "P5").
    void CatalogueMedia(const std::string &back)
    {
        Customer().attributes["KVPCName"] = "Gloss 200";
        // This id and the key of the paperCatalog entry below have to stay the same number, as the
        // job refers to its catalogue media by id.
        Customer().attributes["KVPCMID"] = "12";
        state.paperCatalog[12] = {{"FrontColorProfile", "P5"}, {"BackColorProfile", back}};
    }

    // A mixed-media job on Letter with two ranges: "Glossy" on Tabloid
    // (large enough) and "Thin" on A5 (too small). (A job whose own page is
    // too small is rejected by the job type check before the media check.)
    void MixedMedia()
    {
        // RangeNumN and RangePropN_M share the range index N, and M numbers the properties within
        // a range. The RangeNum values are first pages, 2 and 4, and they come back as the item
        // names "2" and "4" in the media combo box. PageSize stays the Letter of BasicState().
        Customer().attributes["KVMMInUse"] = "True";
        Customer().attributes["RangeNum0"] = "2";
        Customer().attributes["RangeProp0_0"] = "KVMediaType:Glossy";
        Customer().attributes["RangeProp0_1"] = "PageSize:Tabloid";
        Customer().attributes["RangeNum1"] = "4";
        Customer().attributes["RangeProp1_0"] = "KVMediaType:Thin";
        Customer().attributes["RangeProp1_1"] = "PageSize:A5";
    }

    // A null window counts as not shown, so EXPECT_FALSE(Shown(...)) also passes for a window that
    // does not exist. IsShown() reads the window's own flag only, so a child of a hidden panel can
    // still count as shown.
    static bool Shown(wxWindow *window) { return window && window->IsShown(); }

    // Selects the media of the combo box's item `index` as the user does.
    void ChooseMedia(int index)
    {
        wxComboBox *combo = page->GetMediaCombo();
        // SetSelection() sends no event in wxWidgets, so the page would not notice the change. The
        // event is built by hand and carries the index and the source object, as a real choice
        // does.
        combo->SetSelection(index);
        wxCommandEvent event(wxEVT_COMBOBOX, combo->GetId());
        event.SetEventObject(combo);
        event.SetInt(index);
        combo->GetEventHandler()->ProcessEvent(event);
        guitest::Pump(20);
    }

    bool ActionLogged(int action) const
    {
        // The separators on both sides make the number match as a whole argument: 5 is found in ",
        // 5, " but not in ", 15, " or ", 50, ". An action that is the first or last argument of
        // the call would not be found.
        const std::string needle = ", " + std::to_string(action) + ", ";
        for (const std::string &line : LogLines("JOBM_performActionForSingleJob("))
            if (line.find(needle) != std::string::npos)
                return true;
        return false;
    }
};

TEST_F(JobCheckTest, RejectedJobsShowTheirReasonAndKeepNextDisabled)
{
    struct Case
    {
        const char *name;
        const char *pdl;
        const char *pageSize;
        // Null leaves CustomPageSize out of the job.
        const char *custom;
        int code;
        const char *reason;
    };
    // Code 0 belongs to a rejected job here (pcl), so it must not be read as "accepted". The small
    // case is 594 wide against Letter's 612, and is expected to be too small although its 842
    // exceeds Letter's 792.
    const Case cases[] = {
        {"pcl", "PCL", "Letter", nullptr, 0, "PCL jobs are not color managed"},
        {"jpeg", "JPEG", "Letter", nullptr, 5, "JPEG jobs are not color managed"},
        {"unknown", "unknown", "Letter", nullptr, 3, "- Unknown"},
        {"small", "PDF", "CustomPageSize", "594 842", 2, "Page size is too small"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh job. CustomPageSize is set only when a case has one, so
        // without the reset it would carry over into a case added after "small".
        state = BasicState();
        Customer().attributes["pdl"] = c.pdl;
        Customer().attributes["PageSize"] = c.pageSize;
        if (c.custom)
            Customer().attributes["CustomPageSize"] = c.custom;
        Open();
        RunWizard([&] {
            EXPECT_EQ(page->GetJobTypeCode(), c.code);
            const std::string status = U(page->GetStatusText()->GetLabel());
            // rfind() with position 0 can match only at the start, which makes this a prefix test;
            // the reason may then stand anywhere in the text.
            EXPECT_EQ(status.rfind("The selected job is not supported:", 0), 0u) << status;
            EXPECT_NE(status.find(c.reason), std::string::npos) << status;
            EXPECT_TRUE(Shown(page->GetStatusPanel()));
            EXPECT_TRUE(Shown(page->GetStatusImage()));
            EXPECT_FALSE(Shown(page->GetHintPanel()));
            EXPECT_FALSE(Shown(page->GetTestPanel()));
            EXPECT_FALSE(Shown(page->GetMediaPanel()));
            EXPECT_FALSE(Next()->IsEnabled());
            Shot(std::string("rejected_") + c.name);
            // Clicking the disabled Next changes nothing.
            guitest::Click(Next());
            EXPECT_EQ(CurrentPageId(), kelpin::kSettingsPageId);
        });
        // Logs the provider out and clears `page`, so the next Open() connects to the newly seeded
        // server and the next RunWizard() waits for its own page instead of a destroyed one.
        CloseWizard();
    }
}

TEST_F(JobCheckTest, AnOrdinaryJobShowsTheTestsAtOnce)
{
    // The unchanged BasicState() job is the baseline: a PDF on Letter with no catalogue media, no
    // ranges and a named output profile is ready without a first Next.
    Open();
    RunWizard([&] {
        EXPECT_TRUE(page->IsReady());
        EXPECT_TRUE(Shown(page->GetTestPanel()));
        EXPECT_FALSE(Shown(page->GetStatusPanel()));
        EXPECT_FALSE(Shown(page->GetHintPanel()));
        EXPECT_FALSE(Shown(page->GetNoticeRowA()));
        EXPECT_FALSE(Shown(page->GetWarningRow()));
        EXPECT_TRUE(Next()->IsEnabled());
        EXPECT_TRUE(kelpin::LoadXrcBitmap(wxT("SettingsPage::WelcomeIcon")).IsOk());
        Shot("ordinary");
    });
}

TEST_F(JobCheckTest, CatalogueMediaWithEqualProfilesGoesOn)
{
    // Front and back are both "P5", so there is no difference to report and the page goes straight
    // to the tests.
    CatalogueMedia("P5");
    Open();
    RunWizard([&] {
        EXPECT_TRUE(page->IsPaperCatalogMedia());
        EXPECT_FALSE(page->DoProfilesDiffer());
        EXPECT_TRUE(page->IsReady());
        EXPECT_TRUE(Shown(page->GetTestPanel()));
        EXPECT_FALSE(Shown(page->GetNoticeRowA()));
        EXPECT_FALSE(Shown(page->GetNoticeRowB()));
        Shot("catalogue_equal");
    });
}

TEST_F(JobCheckTest, CatalogueMediaWithDifferentProfilesShowsTheNoticesAndFirstNextDoesNotPrepare)
{
    // Back "P6" against front "P5" holds the page at the notices until Next is clicked.
    CatalogueMedia("P6");
    Open();
    RunWizard([&] {
        EXPECT_TRUE(page->DoProfilesDiffer());
        EXPECT_FALSE(page->IsReady());
        EXPECT_TRUE(Shown(page->GetNoticeRowA()));
        EXPECT_TRUE(Shown(page->GetNoticeRowB()));
        EXPECT_TRUE(Shown(page->GetHintPanel()));
        EXPECT_EQ(U(page->GetHintText()->GetLabel()), "Click 'Next' to process job.");
        EXPECT_FALSE(Shown(page->GetTestPanel()));
        // A failed ASSERT leaves only this lambda. RunWizard() still ends the modal run
        // afterwards, so the test cannot hang in it.
        ASSERT_TRUE(Next()->IsEnabled());
        Shot("catalogue_different");

        guitest::Click(Next());
        // The result is not checked here; the expectation on the test panel below reports a wait
        // that ran out.
        guitest::WaitFor([&] { return Shown(page->GetTestPanel()); });
        EXPECT_EQ(CurrentPageId(), kelpin::kSettingsPageId);
        EXPECT_TRUE(page->IsReady());
        EXPECT_TRUE(Shown(page->GetTestPanel()));
        EXPECT_FALSE(Shown(page->GetNoticeRowA()));
        EXPECT_FALSE(Shown(page->GetHintPanel()));
        // The absent action and the unchanged work job together show that this Next only confirmed
        // the notices. For mixed media and a media-defined profile the same click does start
        // action 5.
        EXPECT_FALSE(ActionLogged(5)) << "no pre-processing";
        EXPECT_EQ(U(CVerifySession::Instance().GetWorkJobId()), workJobAtStart);
        Shot("catalogue_tests");
    });
}

TEST_F(JobCheckTest, MixedMediaOffersDefaultFirstAndChecksEachMediasPage)
{
    MixedMedia();
    Open();
    RunWizard([&] {
        ASSERT_TRUE(page->IsMixedMedia());
        wxComboBox *combo = page->GetMediaCombo();
        // "Default" plus one item for each of the two ranges.
        ASSERT_GE(combo->GetCount(), 3u);
        EXPECT_EQ(U(combo->GetString(0)), "Default");
        EXPECT_EQ(combo->GetSelection(), 0);
        EXPECT_TRUE(Shown(page->GetMediaPanel()));
        EXPECT_TRUE(Shown(page->GetHintPanel()));
        EXPECT_FALSE(Shown(page->GetTestPanel()));
        // The job's own page is large enough.
        EXPECT_FALSE(page->IsMediaStatusError());
        EXPECT_EQ(U(page->GetMediaStatusText()->GetLabel()), "Pre-processing of the job will be required.");
        EXPECT_TRUE(Next()->IsEnabled());
        // The session already holds the first item, before any choice event was sent.
        EXPECT_EQ(U(CVerifySession::Instance().GetSelectedMedia()), "Default");
        Shot("mixed_default");

        // A too-small media shows the page-range text with the error image
        // and disables Next; a large one re-enables it.
        int large = -1, small = -1;
        // Starts at 1 to skip "Default". An item that is not found leaves its index at -1, which
        // the ASSERT_GT lines catch before the index is used.
        for (unsigned i = 1; i < combo->GetCount(); ++i) {
            const std::string name = U(combo->GetString(i));
            if (name == "2") // the range from page 2: Glossy on Tabloid
                large = static_cast<int>(i);
            if (name == "4") // from page 4: Thin on A5
                small = static_cast<int>(i);
        }
        ASSERT_GT(large, 0);
        ASSERT_GT(small, 0);
        // The small media goes first so that choosing the large one has an error and a disabled
        // Next to undo. It also leaves the large media selected for the click on Next below.
        ChooseMedia(small);
        EXPECT_TRUE(page->IsMediaStatusError());
        EXPECT_EQ(U(page->GetMediaStatusText()->GetLabel()).rfind("The selected page range is not supported:", 0),
                  0u);
        EXPECT_FALSE(Next()->IsEnabled());
        EXPECT_EQ(CVerifySession::Instance().GetSelectedMedia(), combo->GetString(small));
        Shot("mixed_too_small");
        ChooseMedia(large);
        EXPECT_FALSE(page->IsMediaStatusError());
        EXPECT_EQ(U(page->GetMediaStatusText()->GetLabel()), "Pre-processing of the job will be required.");
        EXPECT_TRUE(Next()->IsEnabled());
        EXPECT_EQ(CVerifySession::Instance().GetSelectedMedia(), combo->GetString(large));
        Shot("mixed_large");

        // The first Next prepares the job with the chosen media's page size.
        guitest::Click(Next());
        ASSERT_TRUE(guitest::WaitFor([&] { return page->IsReady() && Shown(page->GetTestPanel()); }, 20000));
        // Tabloid can only come from the chosen range, as the job's own page size is Letter.
        EXPECT_EQ(U(CVerifySession::Instance().GetPageSize()), "Tabloid");
        EXPECT_TRUE(ActionLogged(5));
        EXPECT_FALSE(Shown(page->GetMediaPanel()));
        EXPECT_EQ(CurrentPageId(), kelpin::kSettingsPageId);
    });
}

TEST_F(JobCheckTest, AMediaDefinedProfileWarnsAndTheFirstNextPreparesTheJob)
{
    // Replaces the "P3" of BasicState(), a named profile with which the page is ready at once.
    Customer().attributes["KVOutProfile"] = "DEFAULT_MEDIA";
    Open();
    RunWizard([&] {
        EXPECT_TRUE(page->IsMediaDefinedProfile());
        EXPECT_TRUE(Shown(page->GetWarningRow()));
        EXPECT_TRUE(Shown(page->GetHintPanel()));
        EXPECT_FALSE(Shown(page->GetTestPanel()));
        ASSERT_TRUE(Next()->IsEnabled());
        Shot("media_defined");

        guitest::Click(Next());
        // Waits for both conditions, since the checks below are about the state after the
        // preparation has ended.
        ASSERT_TRUE(guitest::WaitFor([&] { return page->IsReady() && Shown(page->GetTestPanel()); }, 20000));
        EXPECT_EQ(CurrentPageId(), kelpin::kSettingsPageId);
        EXPECT_FALSE(Shown(page->GetWarningRow()));
        EXPECT_FALSE(Shown(page->GetHintPanel()));
        EXPECT_TRUE(ActionLogged(5)) << "job action 5";
        // One matching call among all logged ones is enough. The quotes in the search text keep a
        // longer attribute name that merely contains this one from matching.
        bool pageRange = false;
        for (const std::string &line : LogLines("JOBM_setJobAttribute("))
            pageRange = pageRange || line.find("\"KVPageRange\"") != std::string::npos;
        EXPECT_TRUE(pageRange);
        const std::string workJob = U(CVerifySession::Instance().GetWorkJobId());
        // An empty id would also differ from workJobAtStart, so it is ruled out separately.
        EXPECT_FALSE(workJob.empty());
        EXPECT_NE(workJob, workJobAtStart) << "a new work job";
        // The page must have cleared the running flag by the time the tests are shown and Next is
        // enabled again.
        EXPECT_FALSE(CVerifySession::Instance().IsJobTaskRunning());
        EXPECT_TRUE(Next()->IsEnabled());
        Shot("media_defined_tests");
    });
}

} // namespace
} // namespace settingstest
