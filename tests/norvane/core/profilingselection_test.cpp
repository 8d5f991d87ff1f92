// Profile selection through the Cambrow stand-in (scripted by Cambrow.conf,
// its calls read back from Cambrow.log) and the loading of a chosen
// profile's information into the controller and the session.
//
// The profiles loaded are made by the saving thread
// (tests/data/norvane/profileinfo/make_saved_profiles.sh) and by Little CMS
// (make_profiles.sh there).

#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lcms2.h>
#include <wx/datetime.h>
#include <wx/dynlib.h>

#include "colour-math/app/profiledataset.h"
#include "common-ui/folders.h"
#include "norvane/core/matchhelper.h"
#include "norvane/core/matchsession.h"
#include "norvane/core/profilingcontroller.h"
#include "platform/Cambrow/cambrow.h"
#include "tests/norvane/core/profiling_fixture.h"

using namespace norvane;
using testsupport::ReadFile;
using testsupport::ScratchFolder;
using testsupport::WriteFile;
using F = MeasurementFileInfo;

namespace {

// The profiles are opened where they are; unlike the measurement files of the base fixture they
// are not copied to the scratch folder.
const std::string kProfileInfo = std::string(QUILLAR_TEST_DATA) + "/norvane/profileinfo/";

std::string Utf8(const wxString &text)
{
    return std::string(text.utf8_str());
}

// The reverse of Utf8, for handing byte paths to the controller.
wxString Text(const std::string &utf8)
{
    return wxString::FromUTF8(utf8);
}

// The two profiles of the saving thread (make_saved_profiles.sh): the
// first carries a measurement header in 'kvtt' with MAX4LIMIT 320,
// MAX3LIMIT 280 and MAX2LIMIT 200, the second none; both have the ink sums
// 300/260/180 in their creation settings.
struct SavedProfiles
{
    // The initializers read kProfileInfo when an object is made, so no object may be made before
    // that constant is set up.
    std::string withHeader = kProfileInfo + "saved_with_header.icc";
    std::string withoutHeader = kProfileInfo + "saved_without_header.icc";
};

const SavedProfiles &Saved()
{
    // Being local, the object is made at the first call from a running test, when the constants of
    // the file are already set up.
    static const SavedProfiles saved;
    return saved;
}

// The creation date of a profile as Little CMS reads it, in the form
// "date   time" of the locale.
wxString HeaderDate(const std::string &path)
{
    // The date is read with Little CMS and not with the controller's own code, so the expected
    // value comes from an independent source. A profile that does not open, or has no readable
    // date, gives an empty text.
    cmsHPROFILE profile = cmsOpenProfileFromFile(path.c_str(), "r");
    if (!profile)
        return wxString();
    struct tm when = {};
    const bool ok = cmsGetHeaderCreationDateTime(profile, &when);
    // The profile is closed before the result is looked at, so the handle is released on the
    // failing path too.
    cmsCloseProfile(profile);
    if (!ok)
        return wxString();
    // Both month counts start at 0 for January, so a cast is enough. tm_year counts from 1900: 126
    // stands for 2026.
    const wxDateTime date(when.tm_mday, static_cast<wxDateTime::Month>(when.tm_mon),
                          when.tm_year + 1900, when.tm_hour, when.tm_min, when.tm_sec);
    // The three spaces are part of the form the controller uses, and the tests compare the whole
    // text.
    return date.FormatDate() + wxT("   ") + date.FormatTime();
}

bool HasTag(const std::string &path, const char *signature)
{
    cmsHPROFILE profile = cmsOpenProfileFromFile(path.c_str(), "r");
    if (!profile)
        return false;
    // The four characters are packed with the first in the highest byte, so "kvto" becomes
    // 0x6B76746F. The step through an unsigned byte keeps a negative char from setting the higher
    // bits. `signature` must have at least four characters.
    const auto sig = static_cast<cmsTagSignature>(
        std::uint32_t(std::uint8_t(signature[0])) << 24 |
        std::uint32_t(std::uint8_t(signature[1])) << 16 |
        std::uint32_t(std::uint8_t(signature[2])) << 8 | std::uint32_t(std::uint8_t(signature[3])));
    const bool has = cmsIsTag(profile, sig);
    cmsCloseProfile(profile);
    return has;
}

// Drives the controller's profile choosers without a user. A test writes the answers with Script,
// calls the controller, and reads with Calls what reached the chooser library. The choosers need
// an open library session, which SetUp provides and TearDown restores.
class SelectionTest : public profilingtest::ProfilingTest
{
protected:
    void SetUp() override
    {
        // The base comes first: it checks the scratch folder that the following lines use.
        ProfilingTest::SetUp();
        m_scratch.SetEnv("HALVO_SIM_ROOT", m_scratch.path());
        wxFileName::Mkdir(m_scratch / ".libraries", 0700, wxPATH_MKDIR_FULL);
        SetCambrowSession(true);
    }
    // One test closes the library session. The library belongs to the session singleton, which
    // outlives the test, so it is opened again for whichever test follows.
    void TearDown() override
    {
        SetCambrowSession(true);
        ProfilingTest::TearDown();
    }

    // Opens or closes the session of the library the session object loaded.
    static void SetCambrowSession(bool open)
    {
        // The library is taken from the session singleton and not loaded anew, so the open or
        // closed state set here is the one the controller meets.
        wxDynamicLibrary *library = CMatchSession::Instance().GetCambrowLibrary();
        ASSERT_TRUE(library && library->IsLoaded());
        if (open)
            reinterpret_cast<CambrowOpenSessionFn>(library->GetSymbol(kCambrowOpenSession))(
                L"Halvo Dravok");
        else
            reinterpret_cast<CambrowCloseSessionFn>(library->GetSymbol(kCambrowCloseSession))();
    }

    // In the scripts, `show` gives the result of the dialog (5100 confirmed, 5101 cancelled) and
    // `selection` the entries as path|name, separated by semicolons. A number such as `show.2`
    // ties the value to that showing.
    void Script(const std::string &lines) { WriteFile(m_scratch / ".libraries/Cambrow.conf", lines); }

    // The stand-in's calls, each without its selector number. The style
    // bit 0x40 is masked unless `exactStyle`: another test program may
    // hold the files that set it in the program folder for a moment.
    std::vector<std::string> Calls(bool exactStyle = false)
    {
        std::vector<std::string> calls;
        // If no call was made there may be no log. The stream then fails at once and the result is
        // empty, which is what a test expecting no calls wants.
        std::ifstream in(m_scratch / ".libraries/Cambrow.log");
        std::string line;
        while (std::getline(in, line)) {
            const size_t style = line.find("style=");
            if (!exactStyle && style != std::string::npos) {
                const size_t end = line.find(' ', style);
                const int value = std::stoi(line.substr(style + 6, end - style - 6));
                // Clearing the bit turns 77 into 13 and 109 into 45, so the expected lines hold
                // whether or not the extra files are there.
                line.replace(style, end - style, "style=" + std::to_string(value & ~0x40));
            }
            // The search comes after the style was replaced, because the new number may be shorter
            // and move the rest of the line.
            const size_t mark = line.find("selector#");
            if (mark != std::string::npos) {
                // 9 is the length of "selector#". The digits after it go too, so "selector#12"
                // becomes "selector" and the expectations do not depend on how many selectors were
                // made before.
                size_t end = mark + 9;
                while (end < line.size() && std::isdigit(static_cast<unsigned char>(line[end])))
                    ++end;
                line.replace(mark, end - mark, "selector");
            }
            calls.push_back(line);
        }
        return calls;
    }

    // Caption and text are joined into one string, the form kRefused is written in, so a single
    // comparison checks number, order and wording of the messages.
    std::vector<std::string> Messages() const
    {
        std::vector<std::string> shown;
        for (const auto &m : m_messages)
            shown.push_back(Utf8(m.caption) + " | " + Utf8(m.text));
        return shown;
    }

    static std::string Fixture(const char *name) { return kProfileInfo + name; }
};

// The line is in the form Calls returns: without the selector number and with the style bit 0x40
// cleared.
const char kUnlockedCall[] =
    "GetICambrowWithFilters parent=null style=13 title=[Select Profile] "
    "application=[Halvo Dravok] classes=[All profile classes|Output] "
    "types=[CMYK source|Output|All profile types|Device Link] "
    "spaces=[All color spaces|CMYK] extra=[] -> selector";

// Compared as it stands, so line breaks, spelling and punctuation all count.
const char kRefused[] = "Measurement file cannot be imported | \n\n\nError Occured!!!.\n";

// A choice gives 4 and not the dialog's own 5100. The script offers two entries and the log shows
// that both were there, but only the first is handed back.
TEST_F(SelectionTest, ChooserGetsItsFiltersAndAnswersTheFirstEntry)
{
    Script("show=5100\nselection=/p/a.icc|Alpha;/p/b.icc|Beta\n");
    wxString path;
    wxString name;
    EXPECT_EQ(m_controller.ShowProfileChooser(nullptr, path, name), 4);
    EXPECT_EQ(Utf8(path), "/p/a.icc");
    EXPECT_EQ(Utf8(name), "Alpha");
    EXPECT_EQ(Calls(), (std::vector<std::string>{kUnlockedCall, "ShowModal selector -> 5100",
                                                 "GetSelection selector 2"}));
}

TEST_F(SelectionTest, LockedChooserAsksForTheSessionColourSpace)
{
    CMatchSession &session = CMatchSession::Instance();
    // RGB is set so that the filter in the call can only come from the session; the unlocked
    // chooser names CMYK.
    session.SetColorSpace(CMatchHelper::Instance().ColorSpaceCode(wxT("RGB")));
    const std::string space = Utf8(CMatchHelper::Instance().ColorSpaceName(
        static_cast<unsigned>(session.GetColorSpace())));
    // Makes sure that the code set above leads back to the name "RGB" before the logged filter is
    // compared with it.
    ASSERT_EQ(space, "RGB");
    Script("selection=/p/rgb.icc|Screen\n");
    wxString path;
    wxString name;
    EXPECT_TRUE(m_controller.SelectOutputProfileLocked(nullptr, path, name));
    EXPECT_EQ(Utf8(path), "/p/rgb.icc");
    EXPECT_EQ(Utf8(name), "Screen");
    const auto calls = Calls();
    ASSERT_EQ(calls.size(), 3u);
    // The locked call carries one class, one type and one space where the unlocked one carries
    // lists, and its style is 45 instead of 13.
    EXPECT_EQ(calls[0], "GetICambrowWithFilterLocked parent=null style=45 title=[Select Profile] "
                        "application=[Halvo Dravok] class=[Output] type=[Output] space=[RGB] "
                        "extra=[] -> selector");
}

// Everything but a confirmed entry ends the same way: 5101 for both choosers, false for
// SelectOutputProfileLocked. That includes a dialog confirmed without an entry and an unexpected
// result such as 7.
TEST_F(SelectionTest, NothingChosenKeepsPathAndName)
{
    const struct
    {
        const char *script;
        const char *why;
    } cases[] = {
        {"show=5101\nselection=/p/a.icc|Alpha\n", "cancelled"},
        {"show=5100\n", "confirmed without an entry"},
        {"show=7\nselection=/p/a.icc|Alpha\n", "closed otherwise"},
        {"selector=none\n", "no selector"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        Script(c.script);
        // The same two variables pass through all three calls, so a write by any one of them shows
        // in the checks below.
        wxString path = wxT("/kept/path.icc");
        wxString name = wxT("kept");
        EXPECT_EQ(m_controller.ShowProfileChooser(nullptr, path, name), 5101);
        EXPECT_EQ(m_controller.ShowLockedProfileChooser(nullptr, path, name), 5101);
        EXPECT_FALSE(m_controller.SelectOutputProfileLocked(nullptr, path, name));
        EXPECT_EQ(Utf8(path), "/kept/path.icc");
        EXPECT_EQ(Utf8(name), "kept");
    }
    EXPECT_TRUE(m_messages.empty());
}

TEST_F(SelectionTest, ChooserStyleMarksTheExtraPrograms)
{
    // The files have to lie in the real program folder, where other test programs can see them for
    // a moment. The folder ends in a separator, since the names are simply appended.
    const std::string folder = Utf8(commonui::GetProgramFolder());
    ASSERT_FALSE(folder.empty());
    const std::string ostrel = folder + "Ostrel";
    const std::string extras = folder + "libdaVerezozed.so";
    auto run = [&] {
        // The old log is removed so that the result holds the styles of this run alone.
        std::remove((m_scratch / ".libraries/Cambrow.log").c_str());
        Script("show=5101\n");
        wxString path;
        wxString name;
        m_controller.ShowProfileChooser(nullptr, path, name);
        m_controller.ShowLockedProfileChooser(nullptr, path, name);
        const auto calls = Calls(true);
        std::string styles;
        for (const std::string &call : calls) {
            const size_t at = call.find("style=");
            // Only the calls that make a selector have a style, so the ShowModal lines are passed
            // over.
            if (at != std::string::npos)
                styles += call.substr(at, call.find(' ', at) - at) + " ";
        }
        return styles;
    };
    // The test deletes both files at its end, so it must not start if they already exist.
    ASSERT_FALSE(testsupport::Exists(ostrel));
    ASSERT_FALSE(testsupport::Exists(extras));
    WriteFile(ostrel, "");
    // EXPECT and not ASSERT is used until the files are deleted: leaving early would leave them in
    // the program folder.
    EXPECT_EQ(run(), "style=13 style=45 ") << "one of the two is not enough";
    WriteFile(extras, "");
    // Both files together add 0x40: 13 + 64 = 77 and 45 + 64 = 109.
    EXPECT_EQ(run(), "style=77 style=109 ");
    std::remove(ostrel.c_str());
    std::remove(extras.c_str());
    // The styles fall back as soon as the files are gone, so their presence is looked up at each
    // showing and not remembered.
    EXPECT_EQ(run(), "style=13 style=45 ");
}

// SelectProfile answers false, yet it marks a profile as loaded and the import as not done.
// IsProfileLoaded therefore does not prove that there is profile data; the current file
// information is still empty.
TEST_F(SelectionTest, WithoutAnOpenChooserSessionNothingIsShownButTheFlagsChange)
{
    ASSERT_TRUE(m_controller.ImportMeasurementFile(Copy("full_a.it8")));
    // The flags are checked beforehand, so that the opposite values below are known to come from
    // SelectProfile.
    ASSERT_TRUE(m_controller.IsImportDone());
    ASSERT_FALSE(m_controller.IsProfileLoaded());
    SetCambrowSession(false);
    Script("selection=" + Fixture("lcms_v21_cmyk.icc") + "|V2\n");
    EXPECT_FALSE(m_controller.SelectProfile(nullptr));
    EXPECT_TRUE(Calls().empty());
    EXPECT_TRUE(m_messages.empty());
    EXPECT_TRUE(m_controller.IsProfileLoaded());
    EXPECT_FALSE(m_controller.IsImportDone());
    EXPECT_TRUE(m_controller.GetCurrentFileInfo().IsEmpty());
}

TEST_F(SelectionTest, CancelledSelectionAnswersFalseAndStillSetsTheFlags)
{
    ASSERT_TRUE(m_controller.ImportMeasurementFile(Copy("full_a.it8")));
    Script("show=5101\n");
    EXPECT_FALSE(m_controller.SelectProfile(nullptr));
    EXPECT_TRUE(m_controller.IsProfileLoaded());
    EXPECT_FALSE(m_controller.IsImportDone());
    // The two calls are making the selector and showing it; after a cancel the selection is not
    // asked for.
    EXPECT_EQ(Calls().size(), 2u);
}

TEST_F(SelectionTest, RefusedProfileIsReportedAndTheChooserShownAgain)
{
    // A gray profile cannot give creation settings; the second choice can.
    Script("show.1=5100\nselection.1=" + Fixture("lcms_gray.icc") +
           "|Gray\nshow.2=5100\nselection.2=" + Fixture("lcms_v21_cmyk.icc") +
           "|Version two\nshow=5101\n");
    // The result is that of the last showing: one refused profile costs a message, but the
    // accepted one makes the call succeed.
    EXPECT_TRUE(m_controller.SelectProfile(nullptr));
    EXPECT_EQ(Messages(), std::vector<std::string>{kRefused});
    const auto calls = Calls();
    // Two confirmed showings, one for the refused and one for the accepted profile.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "ShowModal selector -> 5100"), 2);
    const F info = m_controller.GetCurrentFileInfo();
    // The name is the one from the chooser entry, not the description inside the profile, which is
    // "Halvo v2 CMYK".
    EXPECT_EQ(Utf8(info[F::Name]), "Version two");
    EXPECT_EQ(Utf8(info[F::Path]), Fixture("lcms_v21_cmyk.icc"));
    EXPECT_TRUE(m_controller.IsProfileLoaded());
    EXPECT_FALSE(m_controller.IsImportDone());

    // Refused, then cancelled.
    m_messages.clear();
    std::remove((m_scratch / ".libraries/Cambrow.log").c_str());
    Script("show.1=5100\nselection.1=" + Fixture("lcms_gray.icc") + "|Gray\nshow=5101\n");
    EXPECT_FALSE(m_controller.SelectProfile(nullptr));
    EXPECT_EQ(Messages(), std::vector<std::string>{kRefused});
}

// Here both entries come from a single showing. The refused one is reported and skipped, the next
// one is loaded, and the result is true because a usable profile was found.
TEST_F(SelectionTest, SelectProfileFilesLoadsEveryUsableChoice)
{
    Script("show.1=5100\nselection.1=" + Fixture("lcms_gray.icc") + "|Gray;" +
           Fixture("lcms_v43_cmyk.icc") + "|Version four\nshow=5101\n");
    EXPECT_TRUE(m_controller.SelectProfileFiles(nullptr));
    EXPECT_EQ(Messages(), std::vector<std::string>{kRefused});
    EXPECT_EQ(Utf8(m_controller.GetCurrentFileInfo()[F::Name]), "Version four");
    EXPECT_EQ(Utf8(CMatchSession::Instance().GetSourceProfileName()), "Version four");

    Script("show=5101\n");
    EXPECT_FALSE(m_controller.SelectProfileFiles(nullptr));
}

// Where a value exists in more than one place this test fixes which wins: the ink limits and the
// creation date come from the measurement header, the device texts from the profile's own tags.
TEST_F(SelectionTest, LoadingTheSavingThreadsProfileRestoresItsHeader)
{
    const SavedProfiles &saved = Saved();
    ASSERT_TRUE(testsupport::Exists(saved.withHeader));
    CMatchSession &session = CMatchSession::Instance();
    // The session starts in RGB so that the CMYK found at the end must have come from loading the
    // profile.
    session.SetColorSpace(CMatchHelper::Instance().ColorSpaceCode(wxT("RGB")));

    m_controller.LoadProfileInfo(Text(saved.withHeader), wxT("Chosen"));
    const F c = m_controller.GetCurrentFileInfo();
    EXPECT_EQ(Utf8(c[F::Name]), "Chosen");
    EXPECT_EQ(Utf8(c[F::Path]), saved.withHeader);
    EXPECT_EQ(Utf8(c[F::Created]), "2026-12-01 08:15:00");
    EXPECT_EQ(Utf8(c[F::TrackingId]), "7KQ2-M4XP");
    EXPECT_EQ(Utf8(c[F::Instrument]), "TR-110");
    EXPECT_EQ(Utf8(c[F::InstrumentFilter]), "UV cut");
    EXPECT_EQ(Utf8(c[F::PrinterName]), "srv/P1");
    // The profile's device texts replace the header's.
    EXPECT_EQ(Utf8(c[F::PrinterModel]), "Proof 7");
    EXPECT_EQ(Utf8(c[F::PrinterManufacturer]), "Halvo Devices");
    EXPECT_EQ(Utf8(c[F::MediaType]), "Semi-gloss 250 \xC3\xBC");
    EXPECT_EQ(Utf8(c[F::PrinterType]), "");
    EXPECT_EQ(Utf8(c[F::CalibratedPatches]), "Yes");
    // Little CMS decides whether the tag is there, so the check holds even if the fixture is made
    // without it.
    EXPECT_EQ(Utf8(c[F::IncludesCalibration]), HasTag(saved.withHeader, "kvto") ? "Yes" : "No");
    EXPECT_EQ(Utf8(c[F::Layout]), "1617 random");
    EXPECT_EQ(Utf8(c[F::LayoutText]), "1617 random");
    EXPECT_EQ(Utf8(c[F::ColorSpace]), "CMYK");
    // These are the limits of the header; the creation settings of the same profile hold 180, 260
    // and 300.
    EXPECT_EQ(Utf8(c[F::Max2Limit]), "200");
    EXPECT_EQ(Utf8(c[F::Max3Limit]), "280");
    EXPECT_EQ(Utf8(c[F::Max4Limit]), "320");
    EXPECT_EQ(Utf8(c[F::PatchType]), "Square");
    EXPECT_EQ(Utf8(c[F::AverageVariation]), "0.4");
    EXPECT_EQ(Utf8(c[F::MaxVariation]), "1.9");

    double max4 = 0;
    double max3 = 0;
    double max2 = 0;
    // GetMaxInks answers 0 on success and gives the sums in the order four, three, two inks. The
    // data set must show the header's limits too, so they have replaced its own.
    ASSERT_EQ(session.GetDataSet()->GetMaxInks(max4, max3, max2), 0);
    EXPECT_DOUBLE_EQ(max4, 320);
    EXPECT_DOUBLE_EQ(max3, 280);
    EXPECT_DOUBLE_EQ(max2, 200);
    EXPECT_EQ(Utf8(session.GetSourceProfileName()), "Chosen");
    EXPECT_EQ(Utf8(session.GetSourceProfilePath()), saved.withHeader);
    EXPECT_EQ(session.GetColorSpace(), CMatchHelper::Instance().ColorSpaceCode(wxT("CMYK")));
    // The header names the printer "srv/P1"; the session is asked for the media type with the last
    // part only.
    EXPECT_EQ(Utf8(session.GetMediaType(wxT("P1"))), "Semi-gloss 250 \xC3\xBC");
    EXPECT_TRUE(m_controller.IsProfileLoaded());
    EXPECT_FALSE(m_controller.IsImportDone());
    EXPECT_TRUE(m_messages.empty());
}

TEST_F(SelectionTest, ProfileWithoutHeaderTakesItsDataSetAndHeaderDate)
{
    const SavedProfiles &saved = Saved();
    ASSERT_TRUE(testsupport::Exists(saved.withHeader));
    ASSERT_TRUE(testsupport::Exists(saved.withoutHeader));
    // The test depends on this tag being absent, since with it the header would be used.
    ASSERT_FALSE(HasTag(saved.withoutHeader, "kvtt"));
    // The previous profile's values must not survive.
    m_controller.LoadProfileInfo(Text(saved.withHeader), wxT("First"));
    // The second profile is loaded over the first. Fields that only a header supplies, such as
    // instrument and layout, have to end up empty and not keep the first profile's texts.
    m_controller.LoadProfileInfo(Text(saved.withoutHeader), wxT("Second"));
    const F c = m_controller.GetCurrentFileInfo();
    EXPECT_EQ(Utf8(c[F::Name]), "Second");
    const wxString date = HeaderDate(saved.withoutHeader);
    ASSERT_FALSE(date.empty());
    EXPECT_EQ(c[F::Created], date);
    EXPECT_EQ(Utf8(c[F::TrackingId]), "58DD-C4E7"); // from the data set's chart
    EXPECT_EQ(Utf8(c[F::Instrument]), "");
    EXPECT_EQ(Utf8(c[F::InstrumentFilter]), "");
    EXPECT_EQ(Utf8(c[F::Layout]), "");
    EXPECT_EQ(Utf8(c[F::LayoutText]), "");
    EXPECT_EQ(Utf8(c[F::PatchType]), "");
    EXPECT_EQ(Utf8(c[F::AverageVariation]), "");
    EXPECT_EQ(Utf8(c[F::PrinterName]), "");
    // Without a header the limits are the ink sums of the creation settings, 180, 260 and 300,
    // where the first profile gave 200, 280 and 320.
    EXPECT_EQ(Utf8(c[F::Max2Limit]), "180");
    EXPECT_EQ(Utf8(c[F::Max3Limit]), "260");
    EXPECT_EQ(Utf8(c[F::Max4Limit]), "300");
    EXPECT_EQ(Utf8(c[F::PrinterModel]), "Proof 7");
    EXPECT_EQ(Utf8(CMatchSession::Instance().GetSourceProfileName()), "Second");
    double max4 = 0;
    double max3 = 0;
    double max2 = 0;
    ASSERT_EQ(CMatchSession::Instance().GetDataSet()->GetMaxInks(max4, max3, max2), 0);
    EXPECT_DOUBLE_EQ(max4, 300);
    EXPECT_DOUBLE_EQ(max3, 260);
    EXPECT_DOUBLE_EQ(max2, 180);
}

TEST_F(SelectionTest, InvalidHeaderDateFallsBackToTheFileTime)
{
    const SavedProfiles &saved = Saved();
    ASSERT_TRUE(testsupport::Exists(saved.withoutHeader));
    std::string bytes = ReadFile(saved.withoutHeader);
    // Bytes 26 and 27 hold the month and 28 and 29 the day, each as a big-endian 16-bit number.
    bytes[26] = 0; // 30 February
    bytes[27] = 2;
    bytes[28] = 0;
    bytes[29] = 30;
    const std::string path = m_scratch / "bad date.icc";
    WriteFile(path, bytes);
    const wxDateTime when(17, wxDateTime::Jun, 2025, 14, 30, 0);
    // Access and modification time are set alike, so the expected text is the same for either.
    struct utimbuf times = {when.GetTicks(), when.GetTicks()};
    // The time is set after the file was written, because writing would replace it with the
    // current time.
    ASSERT_EQ(utime(path.c_str(), &times), 0);
    m_controller.LoadProfileInfo(Text(path), wxT("Bad date"));
    EXPECT_EQ(m_controller.GetCurrentFileInfo()[F::Created],
              when.FormatDate() + wxT("   ") + when.FormatTime());
}

TEST_F(SelectionTest, VersionFourProfileGivesItsLocalizedDeviceTexts)
{
    // The Little CMS profile's 'kvtt' is no header of ours: the data set
    // and the header date are used.
    m_controller.LoadProfileInfo(Text(Fixture("lcms_v43_cmyk.icc")), wxT("V4"));
    const F c = m_controller.GetCurrentFileInfo();
    EXPECT_EQ(Utf8(c[F::Path]), Fixture("lcms_v43_cmyk.icc"));
    EXPECT_EQ(Utf8(c[F::MediaType]), "Matte 190 \xC3\xA9");
    EXPECT_EQ(Utf8(c[F::PrinterManufacturer]), "Halvo Devices 4");
    EXPECT_EQ(Utf8(c[F::PrinterModel]), "Proof 9");
    EXPECT_EQ(Utf8(c[F::IncludesCalibration]), "No");
    // The same date that the reader tests expect of this fixture, here in the controller's form
    // with three spaces between date and time.
    const wxDateTime date(4, wxDateTime::Mar, 2026, 5, 6, 7);
    EXPECT_EQ(c[F::Created], date.FormatDate() + wxT("   ") + date.FormatTime());
    EXPECT_EQ(Utf8(c[F::ColorSpace]), "CMYK");

    // Loading the second profile turns the calibration flag from "No" to "Yes" and replaces the
    // media text, so both are read afresh for each profile.
    m_controller.LoadProfileInfo(Text(Fixture("lcms_v21_cmyk.icc")), wxT("V2"));
    EXPECT_EQ(Utf8(m_controller.GetCurrentFileInfo()[F::MediaType]), "Semi-gloss 250 \xC3\xBC");
    EXPECT_EQ(Utf8(m_controller.GetCurrentFileInfo()[F::IncludesCalibration]), "Yes");
}

TEST_F(SelectionTest, GrayProfileLeavesTheSessionColourSpace)
{
    CMatchSession &session = CMatchSession::Instance();
    const int rgb = CMatchHelper::Instance().ColorSpaceCode(wxT("RGB"));
    session.SetColorSpace(rgb);
    // A CMYK profile goes first, so that the record has a colour space which the gray profile must
    // then empty.
    m_controller.LoadProfileInfo(Text(Fixture("lcms_v21_cmyk.icc")), wxT("V2"));
    ASSERT_EQ(Utf8(m_controller.GetCurrentFileInfo()[F::ColorSpace]), "CMYK");
    // Loading the CMYK profile changed the session, so RGB is set again before the gray one is
    // loaded.
    session.SetColorSpace(rgb);
    m_controller.LoadProfileInfo(Text(Fixture("lcms_gray.icc")), wxT("Gray"));
    EXPECT_EQ(session.GetColorSpace(), rgb);
    EXPECT_EQ(Utf8(m_controller.GetCurrentFileInfo()[F::ColorSpace]), "");
    // 14 is the answer for the gray profile and also for one that does not open, so it does not
    // tell the two apart. CMYK is 0, which must not be taken for "none".
    EXPECT_EQ(m_controller.ReadProfileColorSpace(Text(Fixture("lcms_gray.icc"))), 14);
    EXPECT_EQ(m_controller.ReadProfileColorSpace(Text(Fixture("lcms_v21_cmyk.icc"))), 0);
    EXPECT_EQ(m_controller.ReadProfileColorSpace(Text(Fixture("no-such.icc"))), 14);
    EXPECT_TRUE(m_controller.IsProfileLoaded());
    // LoadProfileInfo itself shows no message for such a profile; the refusals in the tests above
    // appear when a profile is chosen through SelectProfile or SelectProfileFiles.
    EXPECT_TRUE(m_messages.empty());
}

// The single readers have no result to check, so a caller has to give each output a sensible start
// value before the call.
TEST_F(SelectionTest, SingleReadersLeaveTheirOutputsWhenTheProfileDoesNotOpen)
{
    const wxString missing = Text(Fixture("no-such.icc"));
    wxString text = wxT("kept");
    m_controller.ReadProfileCreationDate(missing, text);
    m_controller.ReadCalibrationFlag(missing, text);
    wxString maker = wxT("maker");
    wxString model = wxT("model");
    wxString media = wxT("media");
    m_controller.ReadDeviceTexts(missing, &maker, &model, &media);
    EXPECT_EQ(Utf8(text), "kept");
    // Joined into one string, the three texts are checked together, including that none has moved
    // to another output.
    EXPECT_EQ(Utf8(maker + model + media), "makermodelmedia");
    // An absent tag leaves its output too.
    m_controller.ReadDeviceTexts(Text(Fixture("argyll_cmyk.icc")), &maker, &model, &media);
    EXPECT_EQ(Utf8(media), "media");
    wxArrayString list;
    list.Add(wxT("stale"));
    // Reading the data set does report failure, by a value other than 0, and leaves the list as it
    // was; the entry put in beforehand is still there.
    EXPECT_NE(m_controller.ReadProfileDataSet(missing, list), 0);
    EXPECT_EQ(list.GetCount(), 1u);
    EXPECT_NE(m_controller.CheckProfile(missing), 0);
    // 0 means that the profile can be used, so the result must not be read as a truth value.
    EXPECT_EQ(m_controller.CheckProfile(Text(Fixture("lcms_v21_cmyk.icc"))), 0);
}

} // namespace
