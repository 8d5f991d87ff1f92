// The working files of an Update of a saved session: written into a
// staging folder inside the session folder, named in the session file by
// their places in the session folder, copied over the saved files once
// sent, and removed with the staging folder otherwise.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <wx/init.h>

#include "common-ui/messagebox.h"
#include "norvane/core/foldersettings.h"
#include "norvane/core/matchhelper.h"
#include "norvane/core/matchsession.h"
#include "norvane/core/updatestaging.h"
#include "tests/norvane/core/scratchfolder.h"

namespace stagingtest
{
namespace
{

using norvane::CMatchSession;
using testsupport::Exists;
using testsupport::ReadFile;
using testsupport::WriteFile;

class UpdateStaging : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(scratch_.path().empty());
        scratch_.SetEnv("HOME", scratch_ / "home");
        scratch_.SetEnv("XDG_CONFIG_HOME", scratch_ / "home/.config");
        previous_ = commonui::SetMessageBoxHandler(
            [](const wxString &, const wxString &, long, wxWindow *) { return wxOK; });
        session_ = std::make_unique<CMatchSession>(wxT("/nonexistent/libCambrow.so"));
        session_->SetSessionName(wxT("Shop Co"));
        session_->SetWorkflowMode(norvane::WORKFLOW_UPDATE_CALIBRATION);
        folder_ = scratch_ / "home/Documents/Halvo Lumora 4/Norvane/Shop Co/";
    }
    void TearDown() override
    {
        // The folder settings the finished Update updated belong to this
        // test's configuration.
        delete norvane::CFolderSettings::Instance();
        commonui::SetMessageBoxHandler(previous_);
    }

    static wxString W(const std::string &path) { return wxString::FromUTF8(path); }
    static std::string U(const wxString &path) { return path.utf8_string(); }
    static mode_t Mode(const std::string &path)
    {
        struct stat info {};
        return lstat(path.c_str(), &info) == 0 ? info.st_mode : 0;
    }

    // A saved session's calibration files of printer "S1" and the Update's
    // staged ones, listed in the session as the Update lists them.
    std::string StageOnePrinter()
    {
        const std::string staging = U(norvane::SessionWorkingFolder(*session_));
        for (const char *name : {"CalibrationMeasurements_S1.pdf", "CalibrationMeasurements_S1_PP.it8",
                                 "CalibrationMeasurements_S1_WithXYZData.it8", "JPXML_S1.xml",
                                 "Warmup.pdf", "PatchInfoXML.xml"}) {
            WriteFile(folder_ + name, std::string("saved ") + name);
            WriteFile(staging + name, std::string("new ") + name);
            chmod((staging + name).c_str(), 0640);
        }
        session_->SetPrinterIds(wxArrayString(1, wxT("S1")));
        session_->SetCalibPDFs(wxArrayString(1, W(staging + "CalibrationMeasurements_S1.pdf")));
        session_->SetCalibChartIT8s(wxArrayString(1, W(staging + "CalibrationMeasurements_S1")));
        session_->SetCalibIT8sMeasured(
            wxArrayString(1, W(staging + "CalibrationMeasurements_S1_WithXYZData.it8")));
        session_->SetJpXmlPath(wxT("S1"), W(staging + "JPXML_S1.xml"));
        session_->SetWarmUpPagesPdfCalibration(W(staging + "Warmup.pdf"));
        return staging;
    }

    wxInitializer wx_;
    testsupport::ScratchFolder scratch_;
    commonui::MessageBoxHandler previous_;
    std::unique_ptr<CMatchSession> session_;
    std::string folder_;
};

TEST_F(UpdateStaging, AnUpdateWritesIntoItsOwnFolderThatTheSessionFileNeverNames)
{
    const wxString staging = norvane::SessionWorkingFolder(*session_);
    ASSERT_TRUE(staging.StartsWith(W(folder_ + ".update-"))) << staging;
    EXPECT_EQ(Mode(U(staging)) & 07777, 0700u);
    EXPECT_EQ(norvane::SessionWorkingFolder(*session_), staging);
    EXPECT_EQ(session_->GetUpdateStagingFolder(), staging);

    StageOnePrinter();
    session_->SetRurirezuPDFs(wxArrayString(1, W(folder_ + "RurirezuMeasurements_S1.pdf")));
    const std::string text = U(norvane::CMatchHelper::BuildSessionFileText(*session_));
    EXPECT_EQ(text.find(".update-"), std::string::npos) << text;
    // Each as the saved session's own file.
    for (const char *entry : {"CalibrationMeasurements_S1.pdf</string>",
                              "CalibrationMeasurements_S1</string>",
                              "CalibrationMeasurements_S1_WithXYZData.it8</string>",
                              "JPXML_S1.xml\"/>", "Warmup.pdf</string>",
                              "RurirezuMeasurements_S1.pdf</string>"})
        EXPECT_NE(text.find(folder_ + entry), std::string::npos) << entry;

    // Other workflows write into the session folder itself.
    session_->SetWorkflowMode(norvane::WORKFLOW_NEW_CALIBRATION);
    EXPECT_EQ(norvane::SessionWorkingFolder(*session_), W(folder_));
}

TEST_F(UpdateStaging, ASentPrinterFilesReplaceTheSavedOnesAndTheStagingGoesAtTheEnd)
{
    const std::string staging = StageOnePrinter();
    // A replaced file keeps the saved file's mode (a private measurement
    // stays private); a file the session did not have takes the staged
    // one's.
    ASSERT_EQ(chmod((folder_ + "CalibrationMeasurements_S1_WithXYZData.it8").c_str(), 0600), 0);
    ASSERT_EQ(chmod((folder_ + "JPXML_S1.xml").c_str(), 0604), 0);
    ASSERT_EQ(std::remove((folder_ + "PatchInfoXML.xml").c_str()), 0);
    std::map<std::string, mode_t> modes;
    for (const char *name : {"CalibrationMeasurements_S1.pdf", "CalibrationMeasurements_S1_PP.it8",
                             "CalibrationMeasurements_S1_WithXYZData.it8", "JPXML_S1.xml",
                             "Warmup.pdf"})
        modes[name] = Mode(folder_ + name) & 0777;
    modes["PatchInfoXML.xml"] = 0640;
    wxString file, reason;
    ASSERT_TRUE(norvane::PromoteUpdatePrinter(*session_, 0, file, reason)) << file << reason;
    for (const char *name : {"CalibrationMeasurements_S1.pdf", "CalibrationMeasurements_S1_PP.it8",
                             "CalibrationMeasurements_S1_WithXYZData.it8", "JPXML_S1.xml",
                             "Warmup.pdf", "PatchInfoXML.xml"}) {
        EXPECT_EQ(ReadFile(folder_ + name), std::string("new ") + name);
        EXPECT_EQ(Mode(folder_ + name) & 0777, modes[name]) << name;
        // Still staged: a reprint measures there, beside the sent file.
        EXPECT_TRUE(Exists(staging + name)) << name;
    }
    EXPECT_TRUE(session_->GetCalibIT8sMeasured()[0].StartsWith(W(staging)));

    norvane::FinishUpdateStaging(*session_);
    EXPECT_FALSE(Exists(staging));
    EXPECT_TRUE(session_->GetUpdateStagingFolder().empty());
    EXPECT_EQ(session_->GetCalibPDFs()[0], W(folder_ + "CalibrationMeasurements_S1.pdf"));
    EXPECT_EQ(session_->GetCalibChartIT8s()[0], W(folder_ + "CalibrationMeasurements_S1"));
    EXPECT_EQ(session_->GetCalibIT8sMeasured()[0],
              W(folder_ + "CalibrationMeasurements_S1_WithXYZData.it8"));
    EXPECT_EQ(session_->GetJpXmlPath(wxT("S1")), W(folder_ + "JPXML_S1.xml"));
    EXPECT_EQ(session_->GetWarmUpPagesPdfCalibration(), W(folder_ + "Warmup.pdf"));
}

TEST_F(UpdateStaging, AFileThatCannotBeReplacedIsNamedAndTheSavedOneStays)
{
    const std::string staging = StageOnePrinter();
    // The saved measurement's place is taken by a folder.
    const std::string measured = folder_ + "CalibrationMeasurements_S1_WithXYZData.it8";
    ASSERT_EQ(std::remove(measured.c_str()), 0);
    ASSERT_EQ(mkdir(measured.c_str(), 0700), 0);
    WriteFile(measured + "/kept", "kept");
    wxString file, reason;
    EXPECT_FALSE(norvane::PromoteUpdatePrinter(*session_, 0, file, reason));
    EXPECT_EQ(file, W(measured));
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(ReadFile(measured + "/kept"), "kept");
    EXPECT_EQ(ReadFile(staging + "CalibrationMeasurements_S1_WithXYZData.it8"),
              "new CalibrationMeasurements_S1_WithXYZData.it8");
}

TEST_F(UpdateStaging, DiscardRemovesTheStagingFolderAndNothingElse)
{
    const std::string staging = StageOnePrinter();
    EXPECT_TRUE(norvane::DiscardUpdateStaging(*session_));
    EXPECT_FALSE(Exists(staging));
    EXPECT_TRUE(session_->GetUpdateStagingFolder().empty());
    EXPECT_EQ(ReadFile(folder_ + "CalibrationMeasurements_S1_WithXYZData.it8"),
              "saved CalibrationMeasurements_S1_WithXYZData.it8");

    // A new session (the welcome page's choice) removes an open one too.
    const std::string again = U(norvane::SessionWorkingFolder(*session_));
    ASSERT_TRUE(Exists(again));
    session_->Reset();
    EXPECT_FALSE(Exists(again));
    EXPECT_TRUE(session_->GetUpdateStagingFolder().empty());

    // One kept for new files that could not be put in place stays too,
    // forgotten.
    session_->SetSessionName(wxT("Shop Co"));
    const std::string kept = U(norvane::SessionWorkingFolder(*session_));
    ASSERT_TRUE(Exists(kept));
    session_->SetKeepUpdateStaging(true);
    session_->Reset();
    EXPECT_TRUE(Exists(kept));
    EXPECT_TRUE(session_->GetUpdateStagingFolder().empty());
    EXPECT_FALSE(session_->KeepsUpdateStaging());

    // A recorded folder that is no staging folder of ours stays.
    session_->SetUpdateStagingFolder(W(folder_));
    norvane::DiscardUpdateStaging(*session_);
    EXPECT_TRUE(Exists(folder_ + "Warmup.pdf"));
    EXPECT_TRUE(session_->GetUpdateStagingFolder().empty());
}

// The session file after an Update that some servers took: only the sent
// printers' entries change, their paths only once their files are in
// place, and an Update no server took writes nothing.
TEST_F(UpdateStaging, TheSessionFileChangesOnlyForThePrintersTheUpdateReached)
{
    const std::string file = folder_ + "Norvane.xml";
    wxArrayString ids, names;
    ids.Add("S1");
    ids.Add("S2");
    names.Add("Press 1");
    names.Add("Press 2");
    session_->SetWorkflowMode(norvane::WORKFLOW_NEW_CALIBRATION);
    session_->SetPrinterIds(ids);
    session_->SetServerNames(names);
    session_->SetPrinterNames(names);
    session_->SetPrinterIdsCalset(ids);
    session_->SetServerNamesCalset(names);
    session_->SetPrinterNamesCalset(names);
    wxArrayString measured;
    measured.Add(W(folder_ + "M1.it8"));
    measured.Add(W(folder_ + "M2.it8"));
    session_->SetCalibIT8sMeasured(measured);
    session_->SetWarmUpPageRequiredCalibration(true);
    session_->SetWarmUpPagesPdfCalibration(W(folder_ + "Warmup.pdf"));
    session_->SetCalibSetName("T0");
    for (const wxString &id : ids) {
        session_->SetCalibSetId(id, "OLD." + id);
        session_->SetOutputProfile(id, "Profile " + id);
    }
    ASSERT_TRUE(norvane::CMatchHelper::WriteSessionFileTo(*session_, W(file)));
    const std::string saved = ReadFile(file);

    // The Update: new files staged, new sets; S2 left out of the set.
    session_->SetWorkflowMode(norvane::WORKFLOW_UPDATE_CALIBRATION);
    const std::string staging = U(norvane::SessionWorkingFolder(*session_));
    measured.clear();
    measured.Add(W(staging + "M1-new.it8"));
    measured.Add(W(staging + "M2-new.it8"));
    session_->SetCalibIT8sMeasured(measured);
    session_->SetWarmUpPagesPdfCalibration(W(staging + "Warmup-new.pdf"));
    session_->SetCalibSetName("T1");
    for (const wxString &id : ids)
        session_->SetCalibSetId(id, "NEW." + id);
    session_->SetPrinterIdsCalset(wxArrayString(1, ids[0]));
    session_->SetServerNamesCalset(wxArrayString(1, names[0]));
    session_->SetPrinterNamesCalset(wxArrayString(1, names[0]));

    struct Case {
        const char *what;
        std::vector<bool> sent, placed;
        bool complete;
        const char *measured1, *set1, *warmUp, *tracking;
        size_t calset;
    } cases[] = {
        {"S1 sent, the Update complete", {true, false}, {true, false}, true, "M1-new.it8", "NEW.S1",
         "Warmup-new.pdf", "T1", 1},
        {"S1 sent, its files not in place", {true, false}, {false, false}, false, "M1.it8", "NEW.S1",
         "Warmup.pdf", "T1", 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::WriteFile(file, saved);
        ASSERT_TRUE(norvane::SaveSentUpdate(*session_, c.sent, c.placed, c.complete));
        CMatchSession restored{CMatchSession::ValuesOnly()};
        ASSERT_TRUE(norvane::CMatchHelper::ReadSessionFile(restored, W(file)));
        EXPECT_EQ(ReadFile(file).find(".update-"), std::string::npos);
        EXPECT_EQ(restored.GetCalibIT8sMeasured()[0], W(folder_ + c.measured1));
        EXPECT_EQ(restored.GetCalibSetId("S1"), c.set1);
        EXPECT_EQ(restored.GetWarmUpPagesPdfCalibration(), W(folder_ + c.warmUp));
        EXPECT_EQ(restored.GetCalibSetName(), c.tracking);
        EXPECT_EQ(restored.GetPrinterIdsCalset().size(), c.calset);
        // The printer the Update did not reach keeps everything.
        EXPECT_EQ(restored.GetCalibIT8sMeasured()[1], W(folder_ + "M2.it8"));
        EXPECT_EQ(restored.GetCalibSetId("S2"), "OLD.S2");
        EXPECT_EQ(restored.GetOutputProfile("S2"), "Profile S2");
    }

    // Nobody took it: the file stays byte for byte.
    testsupport::WriteFile(file, saved);
    ASSERT_TRUE(norvane::SaveSentUpdate(*session_, {false, false}, {false, false}, false));
    EXPECT_EQ(ReadFile(file), saved);
}

} // namespace
} // namespace stagingtest
