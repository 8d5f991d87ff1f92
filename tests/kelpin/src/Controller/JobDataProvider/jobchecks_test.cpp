// Job type, page-size checks, mixed-media ranges, the property copy onto a
// printed job and the preparation of the work job, all with the C library's
// numbers in a decimal-comma locale, as the program's German user interface
// sets them.
#include "tests/kelpin/src/Controller/JobDataProvider/providerfixture.h"
#include "tests/support/decimal_comma_locale.h"

namespace jobdatatest {
namespace {

using kelpin::CVerifySession;

// The stand-in's name of a result code.
std::string ResultNameOf(int result)
{
    // The returned string belongs to the caller, so it is copied into text before ambrel_free
    // releases it. A null name becomes an empty string, since building a std::string from null is
    // undefined.
    char *name = ambrel_getResultName(result);
    const std::string text = name ? name : "";
    ambrel_free(name);
    return text;
}

// Fixture that holds a decimal-comma numeric locale for the whole life of each test. The scope is
// a member, so it is in force before SetUp runs and still holds during TearDown.
class JobCheckTest : public ProviderTest
{
protected:
    void SetUp() override
    {
        // A fatal failure here returns before the base set-up, and GoogleTest then skips the test
        // body. Without this check the tests could pass under a decimal-point locale and prove
        // nothing about parsing.
        ASSERT_TRUE(comma_.Active());
        ProviderTest::SetUp();
    }

    // Opens the provider on the customer job, a mixed-media job, and has it
    // read the job's media ranges, as before a media is chosen.
    void OpenMixedMediaJob()
    {
        // ASSERT_* only leaves this helper, not the test that called it. Callers therefore wrap
        // the call in ASSERT_NO_FATAL_FAILURE, or they would go on with a provider that is not
        // open.
        ASSERT_EQ(Open(), 0);
        wxArrayString names;
        ASSERT_TRUE(provider->IsMixedMediaJob());
        provider->ReadMixedMediaRanges(names);
    }

private:
    QuillarCommaNumericScope comma_;
};

// The expected type depends first on "pdl", compared without regard to case, and for PDF also on
// the page size: 4 for a size that is large enough, 2 for one that is too small. Fractions decide:
// "595 791" gives 2 but "595 791.5" gives 4. A parser that followed the decimal-comma locale would
// stop at the point, read 791 and answer 2 for both.
TEST_F(JobCheckTest, JobTypeTable)
{
    struct Case
    {
        const char *pdl; // null: no "pdl" attribute and no default
        const char *pageSize;
        const char *custom;
        int type;
    } cases[] = {
        {"PCL", "Letter", nullptr, 0},
        {"pcl", "Letter", nullptr, 0},
        {"jpeg", "Letter", nullptr, 5},
        {"", "Letter", nullptr, 3},
        {"Unknown", "Letter", nullptr, 3},
        {nullptr, "Letter", nullptr, 3},
        {"PDF", "Letter", nullptr, 4},
        {"PDF", "CustomPageSize", "594.2 792", 4},
        {"PDF", "CustomPageSize", "595 791", 2},
        {"PDF", "CustomPageSize", "612 791.5", 4},
        {"PDF", "CustomPageSize", "590.5 700", 2},
        {"PDF", "CustomPageSize", "595 791.5", 4},
        // PPD sizes: A5 (420 x 595) is too small, by keyword or translation.
        {"PDF", "a5", nullptr, 2},
        {"PDF", "A5 148x210", nullptr, 2},
        // Two "Tabloid" entries: the later (500 x 700) wins.
        {"PDF", "Tabloid", nullptr, 2},
        {"PDF", "Ledger", nullptr, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.pdl ? c.pdl : "<none>") + " " + c.pageSize);
        // Starting from a fresh state keeps a "CustomPageSize" or a missing "pdl" of one row from
        // leaking into the next.
        state = BasicState();
        if (c.pdl)
            Customer().attributes["pdl"] = c.pdl;
        else
            Customer().attributes.erase("pdl");
        Customer().attributes["PageSize"] = c.pageSize;
        // Rows without a custom size leave the attribute as BasicState has it, since the page size
        // keyword alone should decide there.
        if (c.custom)
            Customer().attributes["CustomPageSize"] = c.custom;
        ASSERT_EQ(Open(), 0);
        EXPECT_EQ(provider->GetJobType(), c.type);
        // Dropped so that the next row opens a new provider on its own state instead of reusing
        // what this one has read.
        provider.reset();
    }
}

TEST_F(JobCheckTest, JobTypeStoresTheLocalisedMediaTypeAndThePageSize)
{
    // Both variables are set before the provider opens, so the developer's own language cannot
    // decide the result. With "C" the texts listed under "en" are expected.
    scratch.SetEnv("LC_ALL", "C");
    scratch.SetEnv("LANG", "C");
    state.localised["en"]["Plain"] = "Plain paper";
    ASSERT_EQ(Open(), 0);
    // This call comes before the session is read, because working out the type is also what stores
    // the media type and page size there. The media type is stored as its localised text, "Plain
    // paper" for "Plain", whereas the page size stays the keyword.
    EXPECT_EQ(provider->GetJobType(), 4);
    EXPECT_EQ(U(CVerifySession::Instance().GetMediaType()), "Plain paper");
    EXPECT_EQ(U(CVerifySession::Instance().GetPageSize()), "Letter");
}

TEST_F(JobCheckTest, CheckJobPageSizeAnswersFourWhenThePageSizeCannotBeRead)
{
    Customer().attributes.erase("PageSize");
    ASSERT_EQ(Open(), 0);
    // 4 is also the answer for a PDF whose size is large enough, so it does not prove that a size
    // was read. The empty page size on the next line tells the two cases apart.
    EXPECT_EQ(provider->CheckJobPageSize(), 4);
    EXPECT_TRUE(provider->GetJobPageSize().empty());
}

// A customer job with four ranges: a blank before page 3, a blank after the
// last page, a back cover with its own media, and a custom-size range.
void AddMixedMedia(ambrel::ServerJob &job)
{
    job.attributes["KVMMInUse"] = "True";
    // A caret marks an insert before the page: "^3" with the insert type Blank is listed as "Blank
    // before 3".
    job.attributes["RangeNum0"] = "^3";
    job.attributes["RangeProp0_0"] = "KVMMInsType:Blank";
    // Page "-1" is used by two ranges, and their properties tell them apart: with a Blank insert
    // it is listed as "Blank after last page", with a media of its own as "Back cover".
    job.attributes["RangeNum1"] = "-1";
    job.attributes["RangeProp1_0"] = "KVMMInsType:Blank";
    job.attributes["RangeNum2"] = "-1";
    job.attributes["RangeProp2_0"] = "KVMediaType:Glossy";
    job.attributes["RangeProp2_1"] = "PageSize:Tabloid";
    // An id of "-1" means no paper catalog entry, while the empty id of range 3 counts as one.
    job.attributes["RangeProp2_2"] = "KVPCMID:-1";
    job.attributes["RangeNum3"] = "5";
    job.attributes["RangeProp3_0"] = "PageSize:CustomPageSize";
    job.attributes["RangeProp3_1"] = "CustomPageSize:612.5 700";
    job.attributes["RangeProp3_2"] = "InputSlot:Tray 4";
    job.attributes["RangeProp3_3"] = "KVPCMID:";
    // The empty property ends the reading of this range, so the page delivery behind it must not
    // reach the record.
    job.attributes["RangeProp3_4"] = "";
    job.attributes["RangeProp3_5"] = "KVPageDelivery:FaceUp";
    job.attributes["RangeNum4"] = "7"; // no properties: no entry
}

TEST_F(JobCheckTest, MixedMediaRanges)
{
    AddMixedMedia(Customer());
    ASSERT_EQ(Open(), 0);
    EXPECT_TRUE(provider->IsMixedMediaJob());
    EXPECT_TRUE(CVerifySession::Instance().IsMixedMedia());
    wxArrayString names;
    // The list already holds one name to show that reading appends and does not clear. One name
    // plus four ranges gives the five expected below; "7" has no properties and adds none.
    names.Add("Default");
    provider->ReadMixedMediaRanges(names);
    ASSERT_EQ(names.size(), 5u);
    EXPECT_EQ(U(names[1]), "Blank before 3");
    EXPECT_EQ(U(names[2]), "Blank after last page");
    EXPECT_EQ(U(names[3]), "Back cover");
    EXPECT_EQ(U(names[4]), "5");

    kelpin::MediaRecord blank;
    ASSERT_TRUE(provider->FindMediaRecord("Blank before 3", blank));
    // The 3 appears only in the name. The record's first page stays empty, which is why preparing
    // a job for this media falls back to page 1.
    EXPECT_TRUE(blank.firstPage.empty());

    kelpin::MediaRecord back;
    ASSERT_TRUE(provider->FindMediaRecord("Back cover", back));
    EXPECT_EQ(U(back.firstPage), "-1");
    EXPECT_EQ(U(back.mediaType), "Glossy");
    EXPECT_EQ(back.width, 500); // the later "Tabloid" of the PPD
    EXPECT_EQ(back.height, 700);
    EXPECT_FALSE(provider->MediaHasPaperCatalogEntry("Back cover"));
    // The Tabloid size of 500 x 700 points is below what the check accepts, so the answer is 2, as
    // for the job itself.
    EXPECT_EQ(provider->CheckMediaPageSize("Back cover"), 2);

    kelpin::MediaRecord custom;
    ASSERT_TRUE(provider->FindMediaRecord("5", custom));
    EXPECT_EQ(custom.width, 612); // whole points, truncated
    EXPECT_EQ(custom.height, 700);
    EXPECT_EQ(U(custom.firstPage), "5");
    EXPECT_EQ(U(custom.pageSize), "CustomPageSize");
    EXPECT_EQ(U(custom.inputSlot), "Tray 4");
    // Properties after an empty one are not read.
    EXPECT_TRUE(custom.pageDelivery.empty());
    EXPECT_TRUE(provider->MediaHasPaperCatalogEntry("5")); // empty id counts
    EXPECT_EQ(provider->CheckMediaPageSize("5"), 2); // 700 points are too short
    EXPECT_EQ(U(provider->GetMediaPageSize("5")), "CustomPageSize");

    // Lookups of unknown names add nothing.
    EXPECT_TRUE(provider->GetMediaPageSize("Nope").empty());
    EXPECT_FALSE(provider->MediaHasPaperCatalogEntry("Nope"));
    kelpin::MediaRecord none;
    EXPECT_FALSE(provider->FindMediaRecord("Nope", none));
}

TEST_F(JobCheckTest, RangePropertiesStopAtAMissingPropertyEvenWithAStaleValue)
{
    // "RangeProp0_1" is missing but has a default: read with fall-back it
    // yields that value, and the next one fails.
    Customer().attributes["RangeNum0"] = "2";
    // This is the only property the job really carries. The second comes from the default below
    // and the third does not exist, which ends the loop.
    Customer().attributes["RangeProp0_0"] = "KVMediaType:Matte";
    state.attributeValues["RangeProp0_1"] = {{"InputSlot:Tray 2", 1}};
    ASSERT_EQ(Open(), 0);
    wxArrayString names;
    provider->ReadMixedMediaRanges(names);
    // The list started empty, so the range adds exactly one name however many properties it has.
    ASSERT_EQ(names.size(), 1u);
    kelpin::MediaRecord record;
    ASSERT_TRUE(provider->FindMediaRecord("2", record));
    EXPECT_EQ(U(record.inputSlot), "Tray 2");
}

// The printed job the property copy writes to.
const char *const kPrinted = "P900";

// Adds the target job to the state passed in, not to a running server. Tests call it before Open
// so that the provider finds the job there.
void AddPrintedJob(ambrel::ServerState &s)
{
    ambrel::ServerJob job;
    job.id = kPrinted;
    job.queue = "print";
    job.status = "downloading";
    s.jobs.push_back(job);
}

// Kept as a separate list so that a change to the provider's own keys shows up as a failure. The
// 86 entries are all different, which the count check below relies on.
const char *const kExcluded[] = {
    "OrigPageCount", "num copies", "KVPrintSize", "non utf8 submitted by", "KVMMInUse",
    "utf8username", "username", "utf8title", "title", "held?", "KVFinisher", "KVPunchOpt",
    "KVGAFeaturesOpt", "KVPageRange", "KVTPrintTime", "KVDestination", "Notes1", "Notes2",
    "Instruct", "KVControlBar", "KVPostFlight", "KVProgressives", "KVScale", "KVDuplex",
    "KVUserRotate180", "KVAutoScaling", "KVRIPBooklet", "KVBookCoverEnabled", "KVBookCoverTray",
    "KVBookFrCover", "KVBookBkCover", "KVBookCoverSize", "KVBookCoverInType", "MultiPageNoSpine",
    "KVBookletCreep", "KVBookletReduce", "KVBookMarginFloatPoints", "KVBookNumSheetPerSubset",
    "KVBookCentering", "KVNUpBoundingBox", "KVNUpOption", "KVClearCoat", "KVClearCoatSpotName",
    "KVClearCoatPass", "OnePass", "KVDeviceFormName", "KVClearCoatInvert", "KVFoldOrder",
    "KVSort", "KVStapler", "KVFold", "KVOffsetJobs", "KVPunchEdge", "KVPunchHoleType",
    "KVTrimmer", "KVImageFlag", "KVImageAlign", "KVImageFrontX", "KVImageFrontY",
    "KVImageBackX", "KVImageBackY", "KVCreateMaster", "KVUseMaster", "KVPPTSlide",
    "KVFreeFormAsClearCoat", "KVVDPFilePath", "KVPDFXobjects", "KVPrintMaster", "KVSplitToRec",
    "KVSplitToRecNum", "KVBMNumPage", "KVCentering", "KVBookMargin", "KVSlipsheet",
    "KVSlipsheetSize", "KVSlipsheetTray", "KVMediaInterlv", "KVMMCover", "KVMMInsType",
    "KVBookCoverEnabledMM", "KVMMTabShift", "KVMMTabOrder", "KVTabEjectTray", "KVMMTabIndent",
    "KVColorMode", "logical printer"};

// The count and the membership checks work together: 86 different keys found among exactly 86
// leave no room for an extra one. A key added to the provider must be added here too, and the
// number raised.
TEST_F(JobCheckTest, ExcludedKeysAreTheEightySixOfTheProvider)
{
    Seed();
    kelpin::JobDataProvider &p = MakeProvider();
    EXPECT_EQ(p.GetExcludedKeys().size(), 86u);
    for (const char *key : kExcluded)
        EXPECT_TRUE(p.IsExcludedKey(key)) << key;
    EXPECT_FALSE(p.IsExcludedKey("kvduplex")); // compared with regard to case
}

TEST_F(JobCheckTest, PropertyCopySkipsExcludedRangeAndReadOnlyKeys)
{
    // Each excluded key gets the value "x", so a wrongly copied one would show in the call log.
    // The keys after the loop each stand for one rule: range keys, read-only, empty, and "*" with
    // and without a readable default.
    ambrel::ServerJob &customer = Customer();
    for (const char *key : kExcluded)
        customer.attributes[key] = "x";
    customer.attributes["RangeNum0"] = "1";
    customer.attributes["RangeProp0_0"] = "KVMediaType:Glossy";
    customer.attributes["KVResolution"] = "1200";
    customer.attributes["KVLocked"] = "on";
    customer.attributes["KVEmpty"] = "";
    customer.attributes["KVStar"] = "*";
    customer.attributes["KVStarless"] = "*";
    customer.attributes["KVPageDelivery"] = "FaceDown";
    customer.attributes["InputSlot"] = "Tray 1";
    state.readOnlyAttributes = {"KVLocked"};
    state.attributeValues["KVStar"] = {{"*", 1}};
    // The value "*" is not copied as it stands but replaced by the entry's default, here "Auto".
    // "KVStarless" has no such entry, so nothing is set for it.
    state.attributeEntries["KVStar"] = {{"*", {{"default", "Auto"}}, 0}};
    state.attributeValues["KVStarless"] = {{"*", 1}}; // default unreadable
    AddPrintedJob(state);
    ASSERT_EQ(Open(), 0);

    // The two page kinds differ in one result only: kind 4 also sets "KVUserRotate180" to "True",
    // kind 3 leaves it alone.
    for (int kind : {3, 4}) {
        SCOPED_TRACE(kind);
        // The printed job keeps its attributes from the first round, so the log is what shows
        // which settings this round made. It has to be empty at the start.
        ambrel::ClearCallLog();
        CVerifySession::Instance().SetPageKind(kind);
        int result;
        {
            // The session is fetched and used under the provider's lock. The mutex is recursive,
            // so code on this thread that takes it again does not deadlock.
            std::lock_guard<std::recursive_mutex> hold(provider->GetLock());
            result = provider->CopyJobProperties(provider->GetJobSession(), kPrinted);
        }
        EXPECT_EQ(result, 0);
        for (const char *key : kExcluded) {
            const std::string k = key;
            // These two are excluded from copying, yet the copy sets them itself with fixed
            // values, never with the customer's "x". Their values are checked further down.
            if (k == "KVMMInUse" || (k == "KVUserRotate180" && kind == 4))
                continue;
            EXPECT_FALSE(LogSets(kPrinted, key)) << key;
        }
        for (const char *key : {"RangeNum0", "RangeProp0_0", "KVLocked", "KVEmpty", "KVStarless",
                                "status", "parent job ID"})
            EXPECT_FALSE(LogSets(kPrinted, key)) << key;
        const ambrel::ServerState server = Server();
        const ambrel::ServerJob *printed = FindJob(server, kPrinted);
        EXPECT_EQ(Attribute(printed, "KVResolution"), "1200");
        EXPECT_EQ(Attribute(printed, "KVStar"), "Auto");
        EXPECT_EQ(Attribute(printed, "KVMMInUse"), "false");
        EXPECT_EQ(Attribute(printed, "KVMediaType"), "Plain");
        EXPECT_EQ(Attribute(printed, "PageSize"), "Letter");
        EXPECT_EQ(Attribute(printed, "InputSlot"), "Tray 1");
        EXPECT_EQ(Attribute(printed, "KVPageDelivery"), "FaceDown");
        EXPECT_EQ(LogSets(kPrinted, "KVUserRotate180"), kind == 4);
        if (kind == 4) {
            EXPECT_EQ(Attribute(printed, "KVUserRotate180"), "True");
        }
    }
}

// One refused attribute must not stop the others: the copy goes on, but returns the first error
// and names the attribute it belongs to.
TEST_F(JobCheckTest, PropertyCopyReturnsTheFirstFailure)
{
    Customer().attributes["KVResolution"] = "1200";
    AddPrintedJob(state);
    // The part after the colon limits the fault to this one attribute, so the other settings still
    // succeed.
    state.faults.failCalls["JOBM_setJobAttribute:KVResolution"] = -13;
    ASSERT_EQ(Open(), 0);
    ambrel::ClearCallLog();
    testing::internal::CaptureStderr();
    int result;
    wxString refused;
    {
        std::lock_guard<std::recursive_mutex> hold(provider->GetLock());
        // The optional last argument receives the key of the refused attribute. The call two tests
        // above leaves it out.
        result = provider->CopyJobProperties(provider->GetJobSession(), kPrinted, &refused);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, -13);
    EXPECT_EQ(U(refused), "KVResolution");
    EXPECT_NE(err.find("Could not map attrs. " + ResultNameOf(-13) + "\n"), std::string::npos) << err;
    // Every other setting was still made, the last one successfully.
    const ambrel::ServerState server = Server();
    const ambrel::ServerJob *printed = FindJob(server, kPrinted);
    EXPECT_EQ(Attribute(printed, "KVMMInUse"), "false");
    EXPECT_EQ(Attribute(printed, "PageSize"), "Letter");
    // "<unset>" is what Attribute gives for a key that was not set, as opposed to an empty value.
    EXPECT_EQ(Attribute(printed, "KVResolution"), "<unset>");
}

// The chosen media's record supplies the four properties. When no record has that name, as for
// "Default" and "Missing", they come from the work job. Range "5" has no media type, so an empty
// one is expected and not the work job's "Plain". Its custom size "612.5 700" arrives as "612
// 700", since the record holds whole points.
TEST_F(JobCheckTest, MediaPropertiesComeFromTheChosenRecordOrTheWorkJob)
{
    AddMixedMedia(Customer());
    Customer().attributes["InputSlot"] = "Tray 1";
    AddPrintedJob(state);
    ASSERT_NO_FATAL_FAILURE(OpenMixedMediaJob());

    struct Case
    {
        const char *media;
        const char *mediaType;
        const char *pageSize;
        const char *custom;
        const char *inputSlot;
    } cases[] = {{"5", "", "CustomPageSize", "612 700", "Tray 4"},
                 {"Default", "Plain", "Letter", "<unset>", "Tray 1"},
                 {"Missing", "Plain", "Letter", "<unset>", "Tray 1"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.media);
        // The server's current state is taken over first, because it holds the work job made on
        // opening, which seeding an older state would lose. Only the printed job is emptied, so
        // values of the last round cannot pass for new ones.
        state = Server();
        for (ambrel::ServerJob &job : state.jobs)
            if (job.id == kPrinted)
                job.attributes.clear();
        Seed();
        CVerifySession::Instance().SetSelectedMedia(c.media);
        EXPECT_EQ(provider->SetMediaProperties(provider->GetJobSession(), kPrinted), 0);
        const ambrel::ServerState server = Server();
        const ambrel::ServerJob *printed = FindJob(server, kPrinted);
        EXPECT_EQ(Attribute(printed, "KVMediaType"), c.mediaType);
        EXPECT_EQ(Attribute(printed, "PageSize"), c.pageSize);
        EXPECT_EQ(Attribute(printed, "CustomPageSize"), c.custom);
        EXPECT_EQ(Attribute(printed, "InputSlot"), c.inputSlot);
    }
}

// Preparing sets the page range on the current work job, has a new work job made from it and
// cancels the old one. The range is the first page of the chosen record: "5" gives "5", while a
// blank insert without a first page, or a name without a record, gives "1".
TEST_F(JobCheckTest, PrepareJobReplacesTheWorkJob)
{
    Customer().attributes["KVOutProfile"] = "DEFAULT_MEDIA";
    AddMixedMedia(Customer());
    ASSERT_NO_FATAL_FAILURE(OpenMixedMediaJob());

    struct Case
    {
        const char *media;
        const char *range;
    } cases[] = {{"5", "5"}, {"Blank before 3", "1"}, {"Default", "1"}, {"Missing", "1"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.media);
        sleeps.clear();
        CVerifySession::Instance().SetSelectedMedia(c.media);
        // Read before the call, since PrepareJob replaces the id. From the second round on this is
        // the work job the previous round made.
        const std::string old = U(provider->GetWorkJobId());
        EXPECT_EQ(provider->PrepareJob(), 0);
        const ambrel::ServerState server = Server();
        // The range is checked on the old job, because it has to be set before the new job is made
        // from it.
        EXPECT_EQ(Attribute(FindJob(server, old), "KVPageRange"), c.range);
        EXPECT_EQ(FindJob(server, old)->status, "cancelled");
        const std::string work = U(provider->GetWorkJobId());
        EXPECT_NE(work, old);
        EXPECT_EQ(U(CVerifySession::Instance().GetWorkJobId()), work);
        EXPECT_EQ(Attribute(FindJob(server, work), "parent job ID"), old);
        // Exactly one wait of 2000 is expected per preparation, which is why the list is cleared
        // at the top of each round.
        EXPECT_EQ(sleeps, std::vector<int>{2000});
    }
}

// A preparation the server refuses at any of its three steps leaves the
// work job as it was and makes none from it: a new work job without its
// page range would be processed from page 1 on the first page's media. The
// failure is returned and the message tells which server refused what.
TEST_F(JobCheckTest, PrepareJobKeepsTheWorkJobAndSaysWhyWhenTheServerRefusesAStep)
{
    const struct
    {
        const char *call;
        const char *refused; // the message between "refused " and the work job
        const char *after;   // the message after the work job
        // False only for the first row: when the page range is refused, the later steps must not
        // be tried at all.
        bool reprocessed;    // job action 5 was asked for
    } cases[] = {
        {"JOBM_setJobAttribute:KVPageRange", "the page range \"5\" of the work job ", ".", false},
        {"JOBM_performActionForSingleJob", "to process the work job ", " again.", true},
        {"JOBM_performActionAndWaitForNewJobID", "to make a new work job from the work job ", ".", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.call);
        // A fresh state also drops the fault of the previous row, which would otherwise disturb
        // this row's opening.
        state = BasicState();
        Customer().attributes["KVOutProfile"] = "DEFAULT_MEDIA";
        AddMixedMedia(Customer());
        ASSERT_NO_FATAL_FAILURE(OpenMixedMediaJob());
        CVerifySession::Instance().SetSelectedMedia("5");
        const std::string old = U(provider->GetWorkJobId());
        // The fault is added only after the provider is open, on top of the server's current
        // state. Opening thus succeeds, and the work job it made is included in the job count.
        state = Server();
        const size_t jobs = state.jobs.size();
        state.faults.failCalls[c.call] = -13;
        Seed();
        // Calls made while opening must not count as the reprocessing looked for below.
        ambrel::ClearCallLog();

        wxString message;
        EXPECT_EQ(provider->PrepareJob(&message), -13);
        // The whole text is compared, including the id of the old work job, so a message that
        // named a different job would fail.
        EXPECT_EQ(U(message), "The job could not be prepared: the server " + std::string(kServer) +
                                  " refused " + c.refused + old + c.after);
        // Provider and session each keep the work job's id, and both must still name the old one,
        // or they would drift apart after a failure.
        EXPECT_EQ(U(provider->GetWorkJobId()), old);
        EXPECT_EQ(U(CVerifySession::Instance().GetWorkJobId()), old);
        const ambrel::ServerState server = Server();
        EXPECT_NE(FindJob(server, old)->status, "cancelled");
        EXPECT_EQ(server.jobs.size(), jobs) << "no new work job";
        bool reprocessed = false;
        // The action number is matched as an argument with its separators, ", 5, ", so that a 5
        // inside an id or a longer number does not count.
        for (const std::string &line : LogLines("JOBM_performActionForSingleJob("))
            reprocessed = reprocessed || line.find(", 5, ") != std::string::npos;
        EXPECT_EQ(reprocessed, c.reprocessed);
        provider.reset();
    }
}

} // namespace
} // namespace jobdatatest
