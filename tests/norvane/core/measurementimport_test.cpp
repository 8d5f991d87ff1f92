// Measurement import: the checks with their messages, the device-address
// quoting, filling the session from the first file and the temporary
// profiles. Fixtures: tests/data/norvane/profiling (make_profiling_fixtures.sh;
// the device-address files by hand), copied into a scratch folder first.
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <lcms2.h>

#include "colour-math/app/profiledataset.h"
#include "norvane/core/matchhelper.h"
#include "profiling_fixture.h"
#include "tests/support/bounded_child.h"

namespace
{

using norvane::CMatchSession;
using norvane::MeasurementFileInfo;
using profilingtest::kFixtures;
using profilingtest::ProfilingTest;
using profilingtest::ReadBytes;
using profilingtest::WriteBytes;

// The caption and style expected from import checks. The text differs from check to check, so it
// is spelled out in each test.
const wxString kImportCaption = "Measurement file cannot be imported";
constexpr long kStyle = wxOK | wxICON_EXCLAMATION;

// Adds nothing to its base; it gives these tests their own suite name and a parent for the
// temporary-profile fixture further down. The controller, the captured messages, the scratch
// folder and the helpers Copy and Import are inherited.
class MeasurementImportTest : public ProfilingTest
{
};

TEST_F(MeasurementImportTest, ImportAnswersAndReportsEachCheck)
{
    // The order of the steps matters, as they share one controller. The first file fixes the
    // colour space as CMYK, which is why rgb.it8 is refused later, and the second step is a
    // duplicate only because the first was accepted.
    const struct {
        const char *file;
        bool accepted;
        wxString message; // empty: nothing shown
    } steps[] = {
        {"full_a.it8", true, ""},
        {"full_a.it8", false,
         "full_a.it8\n\n\nThis File is already in the list to import.\n"
         "Its measurements will be added only once.\n"},
        {"garbage.it8", false, "garbage.it8\n\n\nThis file cannot be imported.\nReason: Bad format.\n"},
        {"rgb.it8", false,
         "rgb.it8\n\n\nPatches described in this file are not in same color space as those "
         "described in the first imported file.\nExpected color space: CMYK\n"},
        {"lower_cmyk.it8", true, ""},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.file);
        // Emptied for each step, so that the count of one below refers to this step alone.
        m_messages.clear();
        EXPECT_EQ(step.accepted, m_controller.ImportMeasurementFile(Copy(step.file)));
        if (step.message.empty()) {
            EXPECT_TRUE(m_messages.empty());
            continue;
        }
        ASSERT_EQ(1u, m_messages.size());
        EXPECT_EQ(step.message, m_messages[0].text);
        EXPECT_EQ(kImportCaption, m_messages[0].caption);
        EXPECT_EQ(kStyle, m_messages[0].style);
        EXPECT_EQ(nullptr, m_messages[0].parent);
    }
    const wxArrayString files = m_controller.GetImportFileList();
    // Five attempts leave two entries: refused files and the duplicate add neither a path nor a
    // record, and the order of import is kept.
    ASSERT_EQ(2u, files.size());
    EXPECT_TRUE(files[0].EndsWith("/full_a.it8"));
    EXPECT_TRUE(files[1].EndsWith("/lower_cmyk.it8"));
    EXPECT_EQ(2u, m_controller.GetRecords().size());
    EXPECT_EQ("CMYK", m_controller.GetImportColorSpace());
    EXPECT_TRUE(m_controller.IsImportDone());
    EXPECT_FALSE(m_controller.IsProfileLoaded());
}

TEST_F(MeasurementImportTest, CheckCodesAndTheImportColourSpace)
{
    // The check takes a wxString variable because it may change the path it is given, as the
    // extension test shows.
    wxString rgb = Copy("rgb.it8");
    EXPECT_EQ(0, m_controller.CheckMeasurementFile(rgb));
    EXPECT_EQ("RGB", m_controller.GetImportColorSpace());
    wxString cmyk = Copy("full_a.it8");
    // Merely checking a file already fixes the import colour space: nothing was imported here, and
    // yet CMYK is refused with -103 after RGB. Whoever checks files without importing them has to
    // call ResetImportColorSpace before turning to another colour space.
    EXPECT_EQ(-103, m_controller.CheckMeasurementFile(cmyk));
    m_controller.ResetImportColorSpace();
    EXPECT_EQ(0, m_controller.CheckMeasurementFile(cmyk));
    EXPECT_EQ("CMYK", m_controller.GetImportColorSpace());
}

TEST_F(MeasurementImportTest, FileWithUnreadableHeaderIsListedWithoutRecordAndNotRewritten)
{
    const wxString path = Copy("latin1.it8");
    const std::string before = ReadBytes(path.ToStdString());
    EXPECT_TRUE(m_controller.ImportMeasurementFile(path));
    EXPECT_TRUE(m_messages.empty());
    // The file list and the records can differ in length: a file with an unreadable header is
    // listed but has no record. An index into one is therefore not automatically valid for the
    // other.
    EXPECT_EQ(1u, m_controller.GetImportFileList().size());
    EXPECT_TRUE(m_controller.GetRecords().empty());
    EXPECT_EQ(before, ReadBytes(path.ToStdString()));

    // Its unquoted device address is not quoted either, so the file stays
    // unreadable for the engine.
    const wxString device = Copy("latin1_device.it8");
    const std::string deviceBefore = ReadBytes(device.ToStdString());
    EXPECT_FALSE(m_controller.ImportMeasurementFile(device));
    EXPECT_EQ(deviceBefore, ReadBytes(device.ToStdString()));
}

TEST_F(MeasurementImportTest, SameFileNameInTwoFoldersImportsTwice)
{
    // The third argument puts the copy into a subfolder, so both files are called chart.it8 but
    // have different paths. Duplicates are recognised by path and not by name.
    EXPECT_TRUE(m_controller.ImportMeasurementFile(Copy("full_a.it8", "chart.it8", "printerA")));
    EXPECT_TRUE(m_controller.ImportMeasurementFile(Copy("full_b.it8", "chart.it8", "printerB")));
    EXPECT_TRUE(m_messages.empty());
    ASSERT_EQ(2u, m_controller.GetRecords().size());
    EXPECT_EQ("ServerA/prn7", m_controller.GetRecords()[0][MeasurementFileInfo::PrinterName]);
    EXPECT_EQ("Site/ServerB/prn2", m_controller.GetRecords()[1][MeasurementFileInfo::PrinterName]);
}

TEST_F(MeasurementImportTest, ExtensionIsAppendedOnlyToMissingPathsWithoutIt8)
{
    const std::string dir = m_scratch.path() + "/";
    Copy("full_a.it8", "given.it8");
    Copy("full_a.it8", "UPPER.IT8");
    Copy("full_a.it8", "text.txt");
    // A path is changed only if it does not exist and has no .it8 ending in any letter case. So
    // "given" becomes "given.it8" and is found, "text.txt" exists and stays, and "absent.It8" is
    // not extended a second time although it is missing.
    const struct {
        std::string given;
        std::string checked; // the path after the check
        int code;
    } cases[] = {
        {"given", "given.it8", 0},
        {"UPPER.IT8", "UPPER.IT8", 0},
        {"text.txt", "text.txt", 0},
        {"absent", "absent.it8", -1},
        {"absent.It8", "absent.It8", -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.given);
        wxString path = wxString::FromUTF8(dir + c.given);
        // The path is an in-out argument: it is compared after the call, and even a failed check
        // (-1) leaves the extended name in it.
        EXPECT_EQ(c.code, m_controller.CheckMeasurementFile(path));
        EXPECT_EQ(wxString::FromUTF8(dir + c.checked), path);
    }
    // The imported path is the checked one, and it counts as a duplicate.
    EXPECT_TRUE(m_controller.ImportMeasurementFile(wxString::FromUTF8(dir + "given")));
    EXPECT_EQ(wxString::FromUTF8(dir + "given.it8"), m_controller.GetImportFileList()[0]);
    // Given without extension again, the path is first completed and then compared with the list,
    // so the duplicate is found and answered with -101.
    wxString again = wxString::FromUTF8(dir + "given");
    EXPECT_EQ(-101, m_controller.CheckMeasurementFile(again));
}

TEST_F(MeasurementImportTest, DeviceAddressValueIsQuotedOnItsLineOnly)
{
    const std::string unquoted = ReadBytes(kFixtures + "device_ip.it8");
    const std::string quoted = ReadBytes(kFixtures + "device_ip_quoted.it8");
    // Guards the fixtures: if the two files were equal, the cases below would pass without any
    // quoting taking place.
    ASSERT_NE(unquoted, quoted);
    // Puts a carriage return before each line feed, to show that quoting keeps the line ends of
    // the file.
    const auto crlf = [](const std::string &text) {
        std::string out;
        for (char c : text) {
            if (c == '\n')
                out += '\r';
            out += c;
        }
        return out;
    };
    // Builds little-endian UTF-16 by adding a zero byte after each character behind the byte-order
    // mark. That is correct for ASCII input only, which is what the parameter name asks for.
    const auto utf16le = [](const std::string &ascii) {
        std::string out = "\xFF\xFE";
        for (char c : ascii) {
            out += c;
            out += '\0';
        }
        return out;
    };
    std::string emptyValue = unquoted;
    // Only the address is cut away; the tab after the key stays, so the line has a key and an
    // empty value. There is nothing to quote then, and the file must stay as it is.
    emptyValue.replace(emptyValue.find("DEVICE_IP_ADDRESS\t10.0.0.5"),
                       std::string("DEVICE_IP_ADDRESS\t10.0.0.5").size(), "DEVICE_IP_ADDRESS\t");
    const struct {
        const char *what;
        std::string before;
        std::string after;
    } cases[] = {
        {"unquoted", unquoted, quoted},
        {"quoted", quoted, quoted},
        {"unquoted, CRLF", crlf(unquoted), crlf(quoted)},
        {"with byte-order mark", "\xEF\xBB\xBF" + unquoted, "\xEF\xBB\xBF" + quoted},
        {"UTF-16", utf16le(unquoted), utf16le(quoted)},
        {"empty value", emptyValue, emptyValue},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh name for each case, so that no case starts from a file that an earlier one has
        // rewritten.
        const std::string path = m_scratch / ("device" + std::to_string(n++) + ".it8");
        WriteBytes(path, c.before);
        struct stat before {};
        ASSERT_EQ(0, stat(path.c_str(), &before));
        wxString checked = wxString::FromUTF8(path);
        // The colour space fixed by the previous case is dropped, so that each file is checked as
        // if it were the first.
        m_controller.ResetImportColorSpace();
        // The result is ignored on purpose: this test is about the bytes left on disk, whatever
        // the verdict on the file is.
        m_controller.CheckMeasurementFile(checked);
        EXPECT_EQ(c.after, ReadBytes(path));
        struct stat after {};
        ASSERT_EQ(0, stat(path.c_str(), &after));
        // An unchanged file is not rewritten: it is still the same file.
        EXPECT_EQ(c.before == c.after, before.st_ino == after.st_ino);
    }
    // The rewritten file is accepted.
    EXPECT_TRUE(m_controller.ImportMeasurementFile(Copy("device_ip.it8", "fresh.it8")));
}

TEST_F(MeasurementImportTest, MissingFileIsReportedWhenAdded)
{
    // AddFile returns true even though nothing was added; the message and the empty list are what
    // tell of the missing file.
    EXPECT_TRUE(m_controller.AddFile(wxString::FromUTF8(m_scratch / "nowhere.it8")));
    ASSERT_EQ(1u, m_messages.size());
    EXPECT_EQ("The selected file does not exist.", m_messages[0].text);
    EXPECT_EQ("", m_messages[0].caption);
    EXPECT_EQ(kStyle, m_messages[0].style);
    EXPECT_TRUE(m_controller.GetImportFileList().empty());
}

TEST_F(MeasurementImportTest, RecordHoldsTheHeader)
{
    Import({"full_a.it8"});
    ASSERT_EQ(1u, m_controller.GetRecords().size());
    // A copy of the record, so the checks below do not depend on a reference into the controller's
    // list.
    const MeasurementFileInfo r = m_controller.GetRecords()[0];
    using F = MeasurementFileInfo;
    // Fields are held as text, numbers included, so the limits are compared as "190" and not as
    // 190. A keyword the file does not give, like the server name here, reads as an empty text.
    const struct {
        F::Field field;
        wxString value;
    } expected[] = {
        {F::Name, "full_a"},
        {F::Created, "2026-12-16 09:30:00"},
        {F::TrackingId, "58DD-C4E7"},
        {F::Instrument, "KVT TR-220"},
        {F::InstrumentFilter, "UV cut"},
        {F::PrinterName, "ServerA/prn7"},
        {F::PrinterModel, "Model 9000"},
        {F::PrinterType, "PS_PRINTER"},
        {F::MediaType, "Glossy 260"},
        {F::PrinterManufacturer, "Maker Inc"},
        {F::OutputProfileId, "op-12"},
        {F::MeasGoal, "ISO Coated"},
        {F::CalibratedPatches, "Yes"},
        {F::IncludesCalibration, "Yes"},
        {F::Layout, "234"},
        {F::LayoutText, "234"},
        {F::ColorSpace, "CMYK"},
        {F::Max2Limit, "190"},
        {F::Max3Limit, "280"},
        {F::Max4Limit, "320"},
        {F::PatchType, "Profiling"},
        {F::CalibrationSet, "calset-4"},
        {F::ServerName, ""},
    };
    for (const auto &e : expected)
        EXPECT_EQ(e.value, r[e.field]) << "field " << e.field;
    // Only the end of the path is compared because the scratch folder has a different name on each
    // run.
    EXPECT_TRUE(r[F::Path].EndsWith("/full_a.it8"));
    // The file measures some patches more than once, so both figures exist. They are only checked
    // for presence, since their values depend on the calculation.
    EXPECT_FALSE(r[F::AverageVariation].empty());
    EXPECT_FALSE(r[F::MaxVariation].empty());
}

// Opens of the files of one folder, by name, counted through inotify from
// construction on (a file rewritten through a new file renamed over it is
// still counted under its name).
class FolderOpens
{
public:
    explicit FolderOpens(const std::string &folder)
    {
        // Non-blocking, so that read returns with an error once the queue is empty instead of
        // waiting for another event. Count relies on this to end its loop.
        m_fd = inotify_init1(IN_NONBLOCK);
        if (m_fd >= 0 && inotify_add_watch(m_fd, folder.c_str(), IN_OPEN) < 0) {
            // Without a watch the descriptor is of no use: it is closed and set to -1, so that
            // ok() reports the failure and the destructor does not close it again.
            close(m_fd);
            m_fd = -1;
        }
    }
    ~FolderOpens()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    bool ok() const { return m_fd >= 0; }
    // Reads the pending events first and then answers from the totals. Events can be read only
    // once, so the totals are kept in m_opens for all names, and asking for one name does not lose
    // the opens of another.
    int Count(const std::string &name)
    {
        // The buffer is read through inotify_event pointers below, so it needs the alignment of
        // that type.
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            const ssize_t n = read(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            // One read may return several events of different length: a fixed header followed by
            // len bytes of name. Stepping by the header size alone would land in the middle of a
            // name.
            for (ssize_t at = 0; at < n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                // Events about the watched folder itself carry no name and have len 0; they must
                // not be counted or their name read.
                if ((event->mask & IN_OPEN) && event->len > 0)
                    ++m_opens[event->name];
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return m_opens[name];
    }

private:
    int m_fd = -1;
    std::map<std::string, int> m_opens;
};

// Import, filling the session (twice, as the pages do after each import)
// and the variation in the record all work from one read of each file; a
// file whose device address is quoted is read once too, the rewrite
// included.
TEST_F(MeasurementImportTest, EachFileIsOpenedOnceForImportAndFill)
{
    // device_ip.it8 measures no patch twice: it has no variation figures.
    const struct {
        const char *file;
        bool repeats;
    } files[] = {{"full_a.it8", true}, {"full_b.it8", true}, {"device_ip.it8", false}};
    for (const auto [file, repeats] : files) {
        SCOPED_TRACE(file);
        norvane::CProfilingController controller;
        // The copy is made before the watch starts, so writing it is not counted as an open.
        const wxString path = Copy(file, std::string("once_") + file);
        FolderOpens opens(m_scratch.path());
        // Without this, a system that refuses the watch would show up as a puzzling count of zero.
        ASSERT_TRUE(opens.ok());
        ASSERT_TRUE(controller.ImportMeasurementFile(path));
        controller.FillSessionFromMeasurement(nullptr);
        controller.FillSessionFromMeasurement(nullptr);
        // One open covers the import and both fills. A second one would mean that a step went back
        // to the disk, where the content may have changed in the meantime.
        EXPECT_EQ(1, opens.Count(std::string("once_") + file));
        ASSERT_EQ(1u, controller.GetRecords().size());
        EXPECT_EQ(repeats, !controller.GetRecords()[0][MeasurementFileInfo::AverageVariation].empty());
    }
}

// A named pipe in place of a measurement file is refused as a bad format
// at once; reading it would wait for a writer for ever. Run in a child with
// a deadline, so that a regression fails instead of hanging.
TEST_F(MeasurementImportTest, NamedPipeIsRefusedWithoutWaiting)
{
    const std::string pipe = m_scratch / "pipe.it8";
    ASSERT_EQ(0, mkfifo(pipe.c_str(), 0600));
    // The lambda's result is the child's exit code, 0 for a refusal with the right message. The
    // messages have to be judged inside the child, since what it records there does not reach the
    // parent's m_messages.
    const int code = quillarRunInBoundedChild(
        [&] {
            norvane::CProfilingController controller;
            const bool imported = controller.ImportMeasurementFile(wxString::FromUTF8(pipe));
            return !imported && m_messages.size() == 1 &&
                           m_messages[0].text.Contains("Reason: Bad format.")
                       ? 0
                       : 1;
        },
        20, rlim_t(64) << 30);
    EXPECT_EQ(0, code) << "-1: the import waited on the pipe; 1: it was not refused as a bad format";
}

// What was imported is what fills the session, however the file changes
// afterwards.
TEST_F(MeasurementImportTest, FileChangedAfterImportDoesNotChangeTheFill)
{
    // An empty replacement stands for deleting the file, as the branch below shows, and not for
    // writing an empty one.
    const struct {
        const char *what;
        std::string replacement;
    } cases[] = {
        {"another printer's file", ReadBytes(kFixtures + "full_b.it8")},
        {"not a measurement file", ReadBytes(kFixtures + "garbage.it8")},
        {"removed", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        norvane::CProfilingController controller;
        const wxString path = Copy("full_a.it8", "changing.it8");
        ASSERT_TRUE(controller.ImportMeasurementFile(path));
        if (c.replacement.empty())
            ASSERT_EQ(0, std::remove(path.utf8_str()));
        else
            WriteBytes(path.ToStdString(), c.replacement);
        // Whatever the import may have shown is dropped, so the check after the fill concerns the
        // fill alone.
        m_messages.clear();
        EXPECT_TRUE(controller.FillSessionFromMeasurement(nullptr));
        EXPECT_TRUE(m_messages.empty());
        std::wstring trackingId;
        ASSERT_EQ(0, CMatchSession::Instance().GetDataSet()->GetTrackingId(trackingId));
        EXPECT_EQ(L"58DD-C4E7", trackingId); // full_a's, not full_b's 7ACE-21F0
        int steps = 0;
        // Beyond the header, the measurements held by the session's data set must be complete
        // enough to pass its own check, although the file is by now different or gone.
        EXPECT_EQ(0, CMatchSession::Instance().GetDataSet()->CheckMeasurements(&steps));
    }
}

// ---- Filling the session ---------------------------------------------------

TEST_F(MeasurementImportTest, FillSessionFromServerPrinterFile)
{
    CMatchSession &session = CMatchSession::Instance();
    // Both flags are set to the opposite of what the file says, so the checks below can pass only
    // if the fill has really written them.
    session.SetPrintUncalibrated(true);
    session.SetIncludeServerCalibration(false);
    // The second file comes from another printer. Its values must not appear below, because the
    // first file alone describes the session.
    Import({"full_a.it8", "full_b.it8"});
    EXPECT_TRUE(m_controller.FillSessionFromMeasurement(nullptr));
    EXPECT_TRUE(m_messages.empty());

    EXPECT_EQ("58DD-C4E7", session.GetTrackingId());
    EXPECT_EQ(1, session.GetInstrument()); // "KVT TR-220"
    EXPECT_EQ(0, session.GetColorSpace());
    // The printer name "ServerA/prn7" is split into the server and the printer id; the id prn7 is
    // then the key under which media type, output profile and goal are stored.
    EXPECT_EQ("ServerA", session.GetPrinterServer());
    EXPECT_EQ("Maker Inc", session.GetPrinterManufacturer());
    EXPECT_EQ("Model 9000", session.GetPrinterModel());
    EXPECT_EQ(0, session.GetPrinterKind());
    EXPECT_EQ("Glossy 260", session.GetMediaType("prn7"));
    EXPECT_EQ("op-12", session.GetOutputProfileId("prn7"));
    EXPECT_EQ("ISO Coated", session.GetMeasGoalDesc("prn7"));
    EXPECT_EQ("calset-4", session.GetZPCalibrationSet());
    EXPECT_EQ(320, session.GetMax4Limit());
    EXPECT_EQ(280, session.GetMax3Limit());
    EXPECT_EQ(190, session.GetMax2Limit());
    EXPECT_TRUE(session.GetIncludeServerCalibration()); // INCLD_SNL_CALIB "Yes"
    EXPECT_FALSE(session.GetPrintUncalibrated());        // CALIBRATED_PATCHES "Yes"
    RurirezuSettings settings{};
    // The flag has to arrive in the settings of the data set as well as in the session, as the two
    // are read in different places.
    ASSERT_EQ(0, session.GetDataSet()->GetSettings(&settings));
    EXPECT_EQ(1, settings.includeCalibration);
    EXPECT_EQ(m_controller.GetImportFileList()[0], m_controller.GetReferenceMeasurementPath());
}

TEST_F(MeasurementImportTest, FillSessionFromProofingServerFile)
{
    CMatchSession &session = CMatchSession::Instance();
    // Again the opposite of the file's values, this time in the other direction from the test
    // above, so that the two tests together cover both changes of each flag.
    session.SetPrintUncalibrated(false);
    session.SetIncludeServerCalibration(true);
    Import({"zp_server.it8"});
    EXPECT_TRUE(m_controller.FillSessionFromMeasurement(nullptr));
    // Printer kind 3 goes with the ZP fields: server, device and printer data are read from those
    // getters here and not from the ones used for kind 0 above.
    EXPECT_EQ(3, session.GetPrinterKind());
    EXPECT_EQ("proofhost", session.GetZPServerName());
    EXPECT_EQ("dev3", session.GetZPServerDevice());
    EXPECT_EQ("Proof Printer", session.GetZPPrinterName());
    EXPECT_EQ("Maker Inc", session.GetZPPrinterManufacturer());
    EXPECT_EQ("Model 9000", session.GetZPPrinterModel());
    EXPECT_EQ("calset-9", session.GetZPCalibrationSet());
    EXPECT_FALSE(session.GetIncludeServerCalibration()); // "No"
    EXPECT_TRUE(session.GetPrintUncalibrated());          // CALIBRATED_PATCHES "No"
    RurirezuSettings settings{};
    ASSERT_EQ(0, session.GetDataSet()->GetSettings(&settings));
    EXPECT_EQ(0, settings.includeCalibration);
}

TEST_F(MeasurementImportTest, MissingIncludeCalibrationLeavesTheSessionFlag)
{
    CMatchSession &session = CMatchSession::Instance();
    // Both values are tried, because a fill that simply set a default would pass with one of them.
    for (bool flag : {false, true}) {
        SCOPED_TRACE(flag);
        // A new controller for each round: the same path is imported twice, and one controller
        // would refuse the second import as a duplicate.
        norvane::CProfilingController controller;
        session.SetIncludeServerCalibration(flag);
        ASSERT_TRUE(controller.ImportMeasurementFile(Copy("full_b.it8")));
        EXPECT_TRUE(controller.FillSessionFromMeasurement(nullptr));
        EXPECT_EQ(flag, session.GetIncludeServerCalibration());
        // The printer name splits at its last "/".
        EXPECT_EQ("Site/ServerB", session.GetPrinterServer());
        EXPECT_EQ("Glossy 260", session.GetMediaType("prn2"));
        RurirezuSettings settings{};
        ASSERT_EQ(0, session.GetDataSet()->GetSettings(&settings));
        // In the data set the missing entry is marked with -105, so a reader of includeCalibration
        // must not treat everything other than 0 as "yes".
        EXPECT_EQ(-105, settings.includeCalibration);
    }
}

TEST_F(MeasurementImportTest, InkLimitsOfTheFirstFile)
{
    // A limit missing from the file is taken from the session, so limit_none.it8 gives 400 or 350
    // depending on what was set before. A limit that is present but not a whole number gives 0 for
    // that limit only: with limit_decimal.it8 the four-ink limit is 0 while 280 and 190 are still
    // read.
    const struct {
        const char *file;
        double sessionMax4; // the session's limits before the import
        int max4, max3, max2;
    } cases[] = {
        {"full_a.it8", 400, 320, 280, 190},
        {"limit_450.it8", 400, 400, 300, 200},
        {"limit_none.it8", 400, 400, 300, 200}, // the session's limits are taken
        {"limit_none.it8", 350, 350, 300, 200},
        {"limit_decimal.it8", 400, 0, 280, 190},
        {"limit_text.it8", 400, 0, 280, 190},
    };
    CMatchSession &session = CMatchSession::Instance();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        // The session's limits are set anew in each round and before the import, because the fill
        // at the end of the previous round has overwritten them.
        session.SetMax4Limit(c.sessionMax4);
        session.SetMax3Limit(300);
        session.SetMax2Limit(200);
        norvane::CProfilingController controller;
        ASSERT_TRUE(controller.ImportMeasurementFile(Copy(c.file)));
        EXPECT_EQ(c.max4, controller.GetInkLimit(4, 0));
        EXPECT_EQ(c.max3, controller.GetInkLimit(3, 0));
        EXPECT_EQ(c.max2, controller.GetInkLimit(2, 0));
        // Asking for a number of inks other than 2, 3 or 4 gives 0, just like asking for a record
        // that does not exist. A caller cannot tell these apart from an unreadable limit.
        EXPECT_EQ(0, controller.GetInkLimit(5, 0));
        EXPECT_EQ(0, controller.GetInkLimit(4, 1)); // no such record
        ASSERT_TRUE(controller.FillSessionFromMeasurement(nullptr));
        EXPECT_EQ(c.max4, session.GetMax4Limit());
        EXPECT_EQ(c.max3, session.GetMax3Limit());
        EXPECT_EQ(c.max2, session.GetMax2Limit());
    }
}

TEST_F(MeasurementImportTest, FillSessionReportsAnUnusableSet)
{
    int page = 0;
    wxWindow *parent = reinterpret_cast<wxWindow *>(&page); // passed through only
    // Kept for comparison: after the failed fill the session must still have its old id.
    const wxString trackingId = CMatchSession::Instance().GetTrackingId();
    Import({"device_ip_quoted.it8"});
    m_messages.clear();
    EXPECT_FALSE(m_controller.FillSessionFromMeasurement(parent));
    ASSERT_EQ(1u, m_messages.size());
    // The file is checked by itself first, and named.
    EXPECT_EQ("device_ip_quoted.it8Halvo Norvane cannot produce profiles using the supplied \n"
              "measurement set.\n\nReason: Measurement set not supported.\n",
              m_messages[0].text);
    EXPECT_EQ("Measurement Integration Failed", m_messages[0].caption);
    // The message must belong to the window that was handed in, so that it appears in front of the
    // right page.
    EXPECT_EQ(parent, m_messages[0].parent);
    EXPECT_EQ(trackingId, CMatchSession::Instance().GetTrackingId());
    // The reference path is set only by a successful fill. Empty means that no file describes the
    // session yet.
    EXPECT_TRUE(m_controller.GetReferenceMeasurementPath().empty());
}

// The data rows of a measurement file (between BEGIN_DATA and END_DATA)
// passed through `rows`, with NUMBER_OF_SETS following their count.
std::string WithRows(const std::string &text,
                     const std::function<std::vector<std::string>(std::vector<std::string>)> &rows)
{
    // The 12 is the length of the search text including both line feeds, so begin points to the
    // first data row. The line feed right after the word keeps the search from stopping at
    // BEGIN_DATA_FORMAT.
    const size_t begin = text.find("\nBEGIN_DATA\n") + 12;
    const size_t end = text.find("END_DATA\n", begin);
    std::vector<std::string> lines;
    for (size_t at = begin; at < end;) {
        const size_t next = text.find('\n', at);
        lines.push_back(text.substr(at, next - at));
        at = next + 1;
    }
    // The callback gets the rows without their line feeds and may drop or change them; the line
    // feeds are added again when the rows are joined.
    lines = rows(lines);
    std::string data;
    for (const std::string &line : lines)
        data += line + "\n";
    std::string out = text.substr(0, begin) + data + text.substr(end);
    // The count is corrected last, in the finished text. It stands before the data, so changing
    // its length earlier could shift the offsets begin and end. Twelve remaining rows give the
    // line NUMBER_OF_SETS, a tab and 12.
    const size_t sets = out.find("NUMBER_OF_SETS\t");
    const size_t eol = out.find('\n', sets);
    return out.replace(sets, eol - sets, "NUMBER_OF_SETS\t" + std::to_string(lines.size()));
}

// A file whose measurements make no profile by themselves is refused,
// named, however many patches a good file beside it adds: in company its
// gaps would be filled by the other printer's patches.
TEST_F(MeasurementImportTest, AFileUnusableByItselfIsRefusedEvenBesideAGoodOne)
{
    const std::string few = WithRows(ReadBytes(kFixtures + "full_a.it8"), [](std::vector<std::string> rows) {
        // Keeps the first 12 rows, enough to be read as a measurement file but too few to make a
        // profile.
        rows.resize(12);
        return rows;
    });
    const std::string fewPath = m_scratch.path() + "/few.it8";
    // Both orders are tried because the first file has a special role, as it describes the
    // session; the refusal must not depend on that.
    for (const bool goodFirst : {true, false}) {
        SCOPED_TRACE(goodFirst ? "good file first" : "good file second");
        WriteBytes(fewPath, few);
        norvane::CProfilingController controller;
        {
            // Establishes the precondition with a separate controller: the short file can be
            // imported but fails on its own. Otherwise the refusal in company could have another
            // cause.
            norvane::CProfilingController alone;
            ASSERT_TRUE(alone.ImportMeasurementFile(wxString::FromUTF8(fewPath)));
            m_messages.clear();
            ASSERT_FALSE(alone.FillSessionFromMeasurement(nullptr)) << "the file is usable by itself";
        }
        const wxString good = Copy("full_a.it8");
        for (const wxString &path : goodFirst ? std::vector<wxString>{good, wxString::FromUTF8(fewPath)}
                                               : std::vector<wxString>{wxString::FromUTF8(fewPath), good})
            ASSERT_TRUE(controller.ImportMeasurementFile(path));
        // Also removes the message that the lone controller has just caused, so exactly one is
        // expected from the pair.
        m_messages.clear();
        EXPECT_FALSE(controller.FillSessionFromMeasurement(nullptr));
        ASSERT_EQ(1u, m_messages.size());
        EXPECT_EQ("few.it8Halvo Norvane cannot produce profiles using the supplied \nmeasurement set.\n\n"
                  "Reason: Measurement set not supported.\n",
                  m_messages[0].text);
        EXPECT_EQ("Measurement Integration Failed", m_messages[0].caption);

        // Without it, the good file fills the session.
        controller.RemoveFile(wxString::FromUTF8(fewPath));
        // The same controller goes on after the failure: removing the named file is enough,
        // without importing the good one again.
        m_messages.clear();
        EXPECT_TRUE(controller.FillSessionFromMeasurement(nullptr));
        EXPECT_TRUE(m_messages.empty());
    }
}

// A file without repeated patches says nothing of its repeatability: its
// record has no figures, not 0.0 as if it were perfectly repeatable.
TEST_F(MeasurementImportTest, AFileWithoutRepeatedPatchesHasNoVariationFigures)
{
    const std::string once = WithRows(ReadBytes(kFixtures + "full_a.it8"), [](std::vector<std::string> rows) {
        std::vector<std::string> kept;
        std::set<std::string> seen;
        for (const std::string &row : rows) {
            // The device values: the second to fifth columns.
            std::istringstream fields(row);
            std::string id, c, m, y, k;
            fields >> id >> c >> m >> y >> k;
            // insert reports true only for the first row with these device values, so later
            // repeats are dropped. The spaces in the key keep the columns apart: without them, 1
            // and 10 would give the same key as 11 and 0.
            if (seen.insert(c + " " + m + " " + y + " " + k).second)
                kept.push_back(row);
        }
        return kept;
    });
    // If nothing had been dropped, the file would still hold repeats or never have had any, and
    // the test would say nothing about the filter.
    ASSERT_LT(once.size(), ReadBytes(kFixtures + "full_a.it8").size()) << "full_a has repeats";
    const std::string path = m_scratch.path() + "/once.it8";
    WriteBytes(path, once);
    ASSERT_TRUE(m_controller.ImportMeasurementFile(wxString::FromUTF8(path)));
    ASSERT_EQ(1u, m_controller.GetRecords().size());
    EXPECT_EQ("", m_controller.GetRecords()[0][MeasurementFileInfo::AverageVariation]);
    EXPECT_EQ("", m_controller.GetRecords()[0][MeasurementFileInfo::MaxVariation]);
    // Start values that cannot be real variations. They must still be there after the call, which
    // shows that a false result leaves both output arguments untouched.
    double average = -1, maximum = -1;
    EXPECT_FALSE(m_controller.GetMeasurementVariation(wxString::FromUTF8(path), average, maximum, true));
    EXPECT_EQ(-1, average);
    EXPECT_EQ(-1, maximum);
}

TEST_F(MeasurementImportTest, FillSessionWithoutRecordDoesNothing)
{
    // The file counts as imported but offers no header to fill from, so the fill returns false
    // quietly. A caller cannot rely on a message for every failure.
    Import({"latin1.it8"}); // listed, no record
    EXPECT_FALSE(m_controller.FillSessionFromMeasurement(nullptr));
    EXPECT_TRUE(m_messages.empty());
}

// ---- Temporary profiles ----------------------------------------------------

class TempProfilesFromMeasurementsTest : public MeasurementImportTest
{
protected:
    void SetUp() override
    {
        // The base class goes first, so that the values below are put on top of the state it
        // prepares.
        MeasurementImportTest::SetUp();
        CMatchSession &session = CMatchSession::Instance();
        // The names are assigned to the imported files by position and become the profile
        // descriptions: the first file gets "Temp A", the second "Temp B". There must be one for
        // each file, as the last test shows.
        session.SetServerNamesCalset(wxArrayString(2, std::vector<wxString>{"Temp A", "Temp B"}.data()));
        session.SetMeasurementInfoXml("<IT8Data version=\"1.0\"/>");
        norvane::CPrinterRecord printer;
        printer.SetManufacturer("Maker Inc");
        printer.SetModel("Model 9000");
        session.SetPrinter(printer);
    }

    static std::string TagText(cmsHPROFILE profile, const char *signature)
    {
        // Packs four letters into one number with the first letter in the highest byte, as ICC
        // signatures are defined; "dmnd" becomes 0x646D6E64.
        const cmsTagSignature tag = static_cast<cmsTagSignature>(
            (cmsUInt32Number(signature[0]) << 24) | (cmsUInt32Number(signature[1]) << 16) |
            (cmsUInt32Number(signature[2]) << 8) | cmsUInt32Number(signature[3]));
        // With a null buffer the call only returns the size. Zero or less means there is no such
        // tag, which is passed on as an empty string.
        const cmsInt32Number size = cmsReadRawTag(profile, tag, nullptr, 0);
        if (size <= 0)
            return std::string();
        std::string raw(size, '\0');
        // The raw tag includes its type header and possibly binary parts, so callers search the
        // result for a text and do not compare it as a whole.
        cmsReadRawTag(profile, tag, raw.data(), size);
        return raw;
    }
};

TEST_F(TempProfilesFromMeasurementsTest, OneProfilePerFileAndTheSessionSetKeepsItsSettings)
{
    CProfileDataSet *sessionSet = CMatchSession::Instance().GetDataSet();
    // These limits differ from the 320, 280 and 190 in full_a.it8, so if making the profiles
    // changed the session's data set, the checks at the end would notice.
    ASSERT_EQ(0, sessionSet->SetMaxInks(330, 270, 170));
    ASSERT_EQ(0, sessionSet->SetBlackInkLimit(87));
    Import({"full_a.it8", "full_b.it8"});

    wxArrayString paths;
    ASSERT_TRUE(m_controller.CreateTempProfiles(nullptr, paths));
    EXPECT_TRUE(m_messages.empty());
    ASSERT_EQ(2u, paths.size());

    const struct {
        const char *prefix;
        const char *description;
    } expected[] = {
        {"full_a_temp", "Temp A"},
        {"full_b_temp", "Temp B"},
    };
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(paths[i].ToStdString());
        wxFileName name(paths[i]);
        // In this process's private temporary folder, readable by the user
        // alone: the profiles carry the measurement information.
        EXPECT_EQ(norvane::CMatchHelper::ProgramTempFolderPath(), name.GetPath());
        struct stat info {};
        ASSERT_EQ(stat(paths[i].fn_str(), &info), 0);
        // The mask leaves only the permission bits; st_mode also holds the file type.
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        // Only the start of the name is fixed, so nothing should rely on what follows "_temp".
        EXPECT_TRUE(name.GetFullName().StartsWith(expected[i].prefix));
        cmsHPROFILE profile = cmsOpenProfileFromFile(paths[i].utf8_str(), "r");
        // Fatal, because the calls that follow need an open profile.
        ASSERT_NE(nullptr, profile);
        const std::string kvtt = TagText(profile, "kvtt");
        EXPECT_NE(std::string::npos, kvtt.find("IT8Data")) << kvtt;
        EXPECT_NE(std::string::npos, TagText(profile, "dmnd").find("Maker Inc"));
        char description[64] = {};
        cmsGetProfileInfoASCII(profile, cmsInfoDescription, "en", "US", description,
                               sizeof description);
        EXPECT_STREQ(expected[i].description, description);
        cmsCloseProfile(profile);

    }

    // The session's data set keeps its settings.
    double max4 = 0, max3 = 0, max2 = 0, black = 0;
    ASSERT_EQ(0, sessionSet->GetMaxInks(max4, max3, max2));
    EXPECT_EQ(330, max4);
    EXPECT_EQ(270, max3);
    EXPECT_EQ(170, max2);
    ASSERT_EQ(0, sessionSet->GetBlackInkLimit(black));
    EXPECT_EQ(87, black);
}

TEST_F(TempProfilesFromMeasurementsTest, ChosenProfileGivesItsEmbeddedMeasurementText)
{
    Import({"full_a.it8"});
    wxArrayString paths;
    ASSERT_TRUE(m_controller.CreateTempProfiles(nullptr, paths));
    ASSERT_EQ(1u, paths.size());
    // A second controller that has imported nothing, so the text it returns can come only from the
    // profile file and not from measurements still held by the first one.
    norvane::CProfilingController chooser;
    chooser.LoadProfileInfo(paths[0], "Temp A");
    EXPECT_FALSE(chooser.IsImportDone());
    EXPECT_EQ("<IT8Data version=\"1.0\"/>", chooser.GetMeasurementText());
}

TEST_F(TempProfilesFromMeasurementsTest, MissingDescriptionStopsWithMinus12)
{
    // One name for two files: the first profile can be made, the second has no description.
    CMatchSession::Instance().SetServerNamesCalset(wxArrayString(1, std::vector<wxString>{"Only"}.data()));
    Import({"full_a.it8", "full_b.it8"});
    wxArrayString paths;
    EXPECT_FALSE(m_controller.CreateTempProfiles(nullptr, paths));
    // A failure does not empty the output list. Paths made before it remain there, so a caller has
    // to look at the return value and not at the length of the list.
    EXPECT_EQ(1u, paths.size()); // the first profile was made
    ASSERT_EQ(1u, m_messages.size());
    EXPECT_EQ("Error Creating a temporary ICC Profile", m_messages[0].text);
    EXPECT_EQ("Temporary ICC Creation Failed", m_messages[0].caption);
    EXPECT_EQ(kStyle, m_messages[0].style);
}

} // namespace
