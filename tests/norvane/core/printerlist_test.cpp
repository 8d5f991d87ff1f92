// The printer list: PPD reading, paper sizes, adding printers from a server
// with their preset profiles.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <wx/filename.h>

#include "norvane/core/matchhelper.h"
#include "norvane/core/matchsession.h"
#include "norvane/core/printerlist.h"
#include "norvane/core/servermanagermap.h"
#include "tests/norvane/core/managers_fixture.h"
#include "tests/support/bounded_child.h"

namespace {

using managertest::ManagerTest;
using norvane::CPrinterList;
using norvane::CPrinterRecord;
using norvane::PaperSizeArray;
using norvane::PaperSizeEntry;

// GoogleTest builds a new object for each test, so list_ starts empty every time. The classes for
// adding printers build on this one and share its list.
class PrinterListTest : public ManagerTest
{
protected:
    // Reads `ppd` into a record that is not of a server (no preset profile).
    CPrinterRecord Read(const std::string &ppd, bool versionBefore = false)
    {
        // The same file is overwritten by each call, so a returned record must not be read again
        // from its path once Read has run for another text.
        const std::string path = scratch_ / "test.ppd";
        testsupport::WriteFile(path, ppd);
        CPrinterRecord record;
        record.SetPpdPath(path);
        // Sets the flag before the read, so that a test can tell a value written by ReadPpd from
        // one it left alone.
        record.SetVersionAtLeast42(versionBefore);
        // An ASSERT can't be used here: it returns without a value, which doesn't compile in a
        // function that returns a record.
        EXPECT_TRUE(list_.ReadPpd(record));
        return record;
    }

    CPrinterList list_;
};

TEST_F(PrinterListTest, PpdKeys)
{
    // The version is compared as a number: 4.10 reads as 4.1 and stays below 4.2, while 5 passes.
    // In the case with a tab after the key, the first blank is the one after *Other:, so the
    // number read is 1 and the flag is false, not the 4.3 that follows the tab. Text such as abc
    // or 4.2e counts as a key without a usable version.
    struct Case {
        const char *ppd;
        const char *model;
        const char *manufacturer;
        const char *colorSpace;
        bool hasVersionKey;
        bool atLeast42;
    } cases[] = {
        // Missing keys take the defaults.
        {"*PPD-Adobe: \"4.3\"\n", "Generic CMYK", "Generic", "Gray", false, false},
        {"*ShortNickName: \"Press 9\"\n*Manufacturer: \"Korv\"\n*DefaultColorSpace: CMYK\n",
         "Press 9", "Korv", "CMYK", false, false},
        {"*DefaultColorSpace:\tRGB\n", "Generic CMYK", "Generic", "RGB", false, false},
        {"*DefaultColorSpace: CMYKOG\n", "Generic CMYK", "Generic", "CMYK", false, false},
        {"*DefaultColorSpace: Hexa\r\n", "Generic CMYK", "Generic", "Hexa", false, false},
        {"*DefaultColorSpace: Gray\n", "Generic CMYK", "Generic", "Gray", false, false},
        // The key order does not matter; the first occurrence counts.
        {"*DefaultColorSpace: RGB\n*Manufacturer: \"A\"\n*Manufacturer: \"B\"\n"
         "*ShortNickName: \"M\"\n",
         "M", "A", "RGB", false, false},
        {"*KVVersion: 4.2\n", "Generic CMYK", "Generic", "Gray", true, true},
        {"*KVVersion: 4.10\n", "Generic CMYK", "Generic", "Gray", true, false},
        {"*KVVersion: 4.1\n", "Generic CMYK", "Generic", "Gray", true, false},
        {"*KVVersion: 5\n", "Generic CMYK", "Generic", "Gray", true, true},
        {"*KVVersion: abc\n", "Generic CMYK", "Generic", "Gray", true, false},
        // Each value is searched from its key on, across line ends: the first
        // double quotes after the key (the second missing: to the end), the
        // number after the first blank, white space of any kind skipped.
        {"*ShortNickName: Press\n*Manufacturer: \"Korv\"\n", "Korv", "Korv", "Gray", false, false},
        {"*Manufacturer: \"Korv\n*X: 1\n", "Generic CMYK", "Korv\n*X: 1\n", "Gray", false, false},
        {"*KVVersion:\t4.3\n*Other: 1 2\n", "Generic CMYK", "Generic", "Gray", true, false},
        {"*KVVersion: \n\r\t 4.5\n", "Generic CMYK", "Generic", "Gray", true, true},
        {"*KVVersion: 4.2e\n", "Generic CMYK", "Generic", "Gray", true, false},
        {"*KVVersion:4.2", "Generic CMYK", "Generic", "Gray", true, false},
        // Bytes above 0x7F read as question marks.
        {"*ShortNickName: \"Caf\xE9 Press\"\n*Manufacturer: \"\xC3\xA9tude\"\n", "Caf? Press",
         "??tude", "Gray", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ppd);
        const CPrinterRecord record = Read(c.ppd);
        EXPECT_EQ(record.GetModel(), c.model);
        EXPECT_EQ(record.GetManufacturer(), c.manufacturer);
        EXPECT_EQ(record.GetColorSpaceName(), c.colorSpace);
        // Compares with the helper's own table, so name and code of a record can't drift apart;
        // the fixed numbers are checked after the loop.
        EXPECT_EQ(record.GetColorSpaceCode(),
                  norvane::CMatchHelper::Instance().ColorSpaceCode(c.colorSpace));
        EXPECT_EQ(record.GetHasVersionKey(), c.hasVersionKey);
        EXPECT_EQ(record.GetVersionAtLeast42(), c.atLeast42);
    }
    // Pins the codes themselves, which the comparison in the loop would not notice changing. A
    // name without a code, such as Hexa, gives -1.
    EXPECT_EQ(Read("*DefaultColorSpace: CMYK\n").GetColorSpaceCode(), 0);
    EXPECT_EQ(Read("*DefaultColorSpace: RGB\n").GetColorSpaceCode(), 8);
    EXPECT_EQ(Read("*DefaultColorSpace: Hexa\n").GetColorSpaceCode(), -1);
}

TEST_F(PrinterListTest, AbsentVersionKeyKeepsTheVersionFlag)
{
    // Starts with true because the cases above start with false, where a flag left alone and a
    // flag cleared look the same.
    const CPrinterRecord record = Read("*ShortNickName: \"X\"\n", true);
    EXPECT_FALSE(record.GetHasVersionKey());
    EXPECT_TRUE(record.GetVersionAtLeast42());
}

TEST_F(PrinterListTest, UnreadablePpd)
{
    CPrinterRecord record;
    record.SetPpdPath(scratch_ / "missing.ppd");
    // A marker: a failed read must leave the record as it was and not fill in the default model.
    record.SetModel("kept");
    EXPECT_FALSE(list_.ReadPpd(record));
    EXPECT_EQ(record.GetModel(), "kept");
    // AddPrinter has to give up before the list changes when the PPD can't be read, which Contains
    // confirms.
    EXPECT_FALSE(list_.AddPrinter(wxString::FromUTF8(server_.c_str()), "srv",
                                  wxString(scratch_ / "missing.ppd")));
    EXPECT_FALSE(list_.Contains("srv"));
}

// A named pipe in the PPD's place would block the program, /dev/zero never
// end the read; a folder is no PPD either.
TEST_F(PrinterListTest, OnlyARegularPpdIsRead)
{
    const testsupport::NotRegularFiles odd = testsupport::MakeNotRegularFiles(scratch_.path(), ".ppd");
    // An empty path would be refused simply because nothing can be opened there, and the case
    // would pass without testing anything.
    ASSERT_FALSE(odd.pipe.empty() || odd.zero.empty() || odd.folder.empty());
    for (const std::string &path : {odd.pipe, std::string("/dev/zero"), odd.zero, odd.folder}) {
        SCOPED_TRACE(path);
        // The read runs in a child process, so one that blocks or grows without end can't take the
        // test program with it. The value returned by the lambda arrives here as the code.
        const int code = quillarRunInBoundedChild([&] {
            // A peak doesn't fall again when memory is freed, so the difference also shows a large
            // buffer that is gone by the time ReadPpd returns.
            const long before = quillarPeakMemoryKb();
            CPrinterRecord record;
            record.SetPpdPath(wxString::FromUTF8(path));
            const bool refused = !list_.ReadPpd(record);
            // The conditional applies to the whole condition: 0 needs both the refusal and a
            // growth below 64 MB, counted in kilobytes.
            return refused && quillarPeakMemoryKb() - before < 64 * 1024 ? 0 : 1;
        });
        EXPECT_EQ(code, 0) << "-1: the read waited or ran out of time; 1: it read or grew";
    }
}

// Sizes are cut to whole points, not rounded: 841.89 becomes 841. Without a default line the
// entries are still read and the default stays empty, as the A5 case shows.
TEST_F(PrinterListTest, PaperSizes)
{
    struct Case {
        const char *ppd;
        const char *defaultSize;
        PaperSizeArray sizes;
    } cases[] = {
        {"*DefaultPaperDimension: A4\n*PaperDimension A4/A4: \"595.28 841.89\"\n",
         "A4",
         {{"A4", 595, 841}}},
        // Entries above the default line are not read; duplicates are ignored.
        {"*PaperDimension Tabloid/Tabloid: \"792 1224\"\n*DefaultPaperDimension: Letter  \n"
         "*PaperDimension Letter/US Letter: \"612 792\"\n*PaperDimension A4: \"595 842\"\n"
         "*PaperDimension Letter/Other: \"1 2\"\n",
         "Letter",
         {{"Letter", 612, 792}, {"A4", 595, 842}}},
        // Carriage returns end lines; an entry without two sizes is no paper.
        {"*DefaultPaperDimension: A3\r*PaperDimension A3/A3: \"842 1191\"\r"
         "*PaperDimension Odd/Odd: \"wide\"\r*PaperDimension Neg: \"-1 -2\"\r",
         "A3",
         {{"A3", 842, 1191}}},
        // Comments and other keywords that hold the word are no entries.
        {"*DefaultPaperDimension: A4\n*% *PaperDimension A5: \"420 595\"\n"
         "*ParamCustomPaperDimension Width: 1 points 0 3000\n*PaperDimension A4: \"595 842\"\n",
         "A4",
         {{"A4", 595, 842}}},
        {"*PaperDimension A5/A5: \"420 595\"\n", "", {{"A5", 420, 595}}},
        {"*ShortNickName: \"X\"\n", "", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ppd);
        CPrinterRecord record;
        // Takes the text of a PPD and no path, so the parsing is tested here without a file; the
        // same text then goes through ReadPpd.
        CPrinterList::ReadPaperSizes(c.ppd, record);
        EXPECT_EQ(record.GetDefaultPaperSize(), c.defaultSize);
        EXPECT_EQ(record.GetPaperSizes(), c.sizes);
        // ReadPpd reads the same sizes.
        const CPrinterRecord fromFile = Read(c.ppd);
        EXPECT_EQ(fromFile.GetPaperSizes(), c.sizes);
    }
}

// A PPD with 200,000 paper sizes, every fourth an option listed before:
// the table keeps the first entry of each option, in file order, in one
// pass (comparing each size with every size kept took 37 s for 64,000).
// The bound only keeps a regression from hanging the suite.
TEST_F(PrinterListTest, ManyPaperSizesAreReadInOnePass)
{
    // Has to come first, since entries above the default line are skipped.
    std::string ppd = "*DefaultPaperDimension: P0\n";
    PaperSizeArray expected;
    for (int i = 0; i < 200000; ++i) {
        // For i = 7 the line repeats option P4 with the size 8 x 8, while the entry from i = 4 had
        // 5 x 5. A table that kept the later entry would therefore differ from the expected one.
        // Three of four lines are new, which leaves 150,000 entries.
        const bool repeat = i % 4 == 3;
        const int option = repeat ? i - 3 : i; // listed three lines before
        // The remainders keep widths within 1 to 999 and heights within 1 to 997, so no entry is
        // dropped for its size. The different divisors make the two numbers part from i = 997 on,
        // where they are 998 and 1, so swapped values would show.
        ppd += "*PaperDimension P" + std::to_string(option) + ": \"" + std::to_string(1 + i % 999) + " " +
               std::to_string(1 + i % 997) + "\"\n";
        if (!repeat)
            expected.push_back({"P" + std::to_string(option), 1 + i % 999, 1 + i % 997});
    }
    const int code = quillarRunInBoundedChild(
        [&] {
            CPrinterRecord record;
            CPrinterList::ReadPaperSizes(wxString::FromAscii(ppd.c_str()), record);
            // Compared inside the child, because the record exists in its memory alone; just the
            // code comes back.
            return record.GetPaperSizes() == expected ? 0 : 1;
        },
        60);
    EXPECT_EQ(code, 0) << "-1: the read did not finish in a minute; 1: another table";
}

TEST_F(PrinterListTest, FindAndRemove)
{
    CPrinterRecord a;
    a.SetServerName("Alpha");
    a.SetModel("first");
    // The same server name with another model: AddUnique has to refuse b by the name, whatever
    // else differs.
    CPrinterRecord b = a;
    b.SetModel("second");
    EXPECT_TRUE(list_.AddUnique(a));
    EXPECT_FALSE(list_.AddUnique(b));
    CPrinterRecord found;
    found.SetModel("untouched");
    EXPECT_FALSE(list_.FindPrinter(found, "alpha", 1)); // case-sensitive
    // The name matches here, so it is the third argument that makes the search fail; with 0 the
    // same name is found below.
    EXPECT_FALSE(list_.FindPrinter(found, "Alpha", 2));
    EXPECT_EQ(found.GetModel(), "untouched");
    EXPECT_TRUE(list_.FindPrinter(found, "Alpha", 0));
    // Also shows that the refused record did not overwrite the one in the list.
    EXPECT_EQ(found.GetModel(), "first");
    EXPECT_FALSE(list_.RemoveAddedPrinter("Beta"));
    EXPECT_TRUE(list_.RemoveAddedPrinter("Alpha"));
    EXPECT_FALSE(list_.Contains("Alpha"));
    EXPECT_EQ(list_.Count(), 0u);
}

// Adds printers from a test server whose PPD is set up here. AddPrinter reports the preset profile
// through the expert settings name of the shared session, so that name is saved, set to a marker
// and put back around each test.
class AddPrinterTest : public PrinterListTest
{
protected:
    void SetUp() override
    {
        PrinterListTest::SetUp();
        // Runs after the base SetUp, which has to prepare the server before its state can be
        // changed.
        UpdateServer([](ambrel::ServerState &s) {
            // No user-interface locale in the tests: the English PPD is asked for.
            s.ppds["en_US"] = "*Manufacturer: \"Korv\"\n*ShortNickName: \"Press 9\"\n"
                              "*DefaultColorSpace: CMYK\n*KVVersion: 4.2\n"
                              "*DefaultPaperDimension: A4\n*PaperDimension A4/A4: \"595 842\"\n";
        });
        saved_ = norvane::CMatchSession::Instance().GetExpertSettingsName();
        // The marker tells a name written by AddPrinter from one that was left alone.
        norvane::CMatchSession::Instance().SetExpertSettingsName("before");
    }
    void TearDown() override
    {
        norvane::CMatchSession::Instance().SetExpertSettingsName(saved_);
        PrinterListTest::TearDown();
    }

    wxString saved_;

    // One id serves as printer id, as name of the downloaded PPD and as name of the preset folder,
    // so the paths built from it agree.
    wxString Id() const { return wxString::FromUTF8(server_.c_str()); }

    // Fetches the server's PPD the way the setup pages do.
    wxString DownloadPpd()
    {
        const wxFileName folder = norvane::CMatchHelper::Instance().MakeTempSubFolder("PPD");
        EXPECT_TRUE(folder.IsOk());
        const wxString path = folder.GetPathWithSep() + Id() + ".ppd";
        EXPECT_TRUE(norvane::CServerManagerMap::Instance().DownloadServerPPD(Id(), path));
        return path;
    }

    // Builds the path without creating the folder, and without a separator at its end; callers add
    // their own.
    wxString PresetFolder() const
    {
        return norvane::CMatchHelper::Instance().GetProgramTempFolder() + "Preset Profiles/" + Id();
    }
};

TEST_F(AddPrinterTest, RecordFromThePpdAndPresetProfileExported)
{
    const wxString ppd = DownloadPpd();
    // An ASSERT, since the checks below describe a record that exists only if this call succeeded.
    ASSERT_TRUE(list_.AddPrinter(Id(), "Press room", ppd));
    CPrinterRecord record;
    ASSERT_TRUE(list_.FindPrinter(record, "Press room", 1));
    EXPECT_EQ(record.GetPrinterId(), Id());
    EXPECT_EQ(record.GetPpdPath(), ppd);
    EXPECT_EQ(record.GetKind(), 1);
    EXPECT_EQ(record.GetModel(), "Press 9");
    EXPECT_EQ(record.GetManufacturer(), "Korv");
    EXPECT_EQ(record.GetColorSpaceName(), "CMYK");
    EXPECT_TRUE(record.GetVersionAtLeast42());
    EXPECT_EQ(record.GetDefaultPaperSize(), "A4");
    EXPECT_EQ(record.GetPaperSizes(), (PaperSizeArray{{"A4", 595, 842}}));

    const wxString preset = PresetFolder() + "/Matte.icc";
    EXPECT_EQ(norvane::CMatchSession::Instance().GetExpertSettingsName(), preset);
    // The content is compared as well, because a name in the session alone would not prove that
    // the profile was exported.
    EXPECT_EQ(testsupport::ReadFile(std::string(preset.fn_str())), managertest::SmallIcc(2));
    EXPECT_TRUE(messages_.empty());

    // A second printer under the same name is refused and changes nothing.
    norvane::CMatchSession::Instance().SetExpertSettingsName("other");
    // The first AddPrinter exported a profile, so the log has to be emptied before it can show
    // that the refused call exported none.
    trellan::ClearCallLog();
    EXPECT_FALSE(list_.AddPrinter(Id(), "Press room", ppd));
    EXPECT_EQ(list_.Count(), 1u);
    EXPECT_EQ(norvane::CMatchSession::Instance().GetExpertSettingsName(), "other");
    // The duplicate name has to be noticed before the export, not after it.
    EXPECT_TRUE(TrellanCalls("ExportProfile").empty());
}

TEST_F(AddPrinterTest, ProfileAlreadyInThePresetFolderIsUsed)
{
    const wxString ppd = DownloadPpd();
    // Creates the folder that AddPrinter would use for this id, so that it finds profiles there
    // beforehand.
    const wxFileName folder = norvane::CMatchHelper::Instance().MakeTempSubFolder(
        "Preset Profiles/" + Id());
    ASSERT_TRUE(folder.IsOk());
    testsupport::WriteFile(std::string((folder.GetPathWithSep() + "b.icm").fn_str()), "x");
    // Written second, yet expected as the choice, so creation order doesn't decide. The extension
    // in capitals has to count too, and the content x shows that the file is taken without being a
    // real profile.
    testsupport::WriteFile(std::string((folder.GetPathWithSep() + "a.ICC").fn_str()), "x");
    trellan::ClearCallLog();
    ASSERT_TRUE(list_.AddPrinter(Id(), "Press room", ppd));
    EXPECT_EQ(norvane::CMatchSession::Instance().GetExpertSettingsName(),
              folder.GetPathWithSep() + "a.ICC");
    EXPECT_TRUE(TrellanCalls("ExportProfile").empty());
}

TEST_F(AddPrinterTest, NoFactoryDefaultWarnsAndStillAddsThePrinter)
{
    // Without this flag on any profile there is no preset to export, while the PPD can still be
    // fetched.
    UpdateServer([](ambrel::ServerState &s) {
        for (auto &p : s.profiles)
            p.factoryDefault = false;
    });
    const wxString ppd = DownloadPpd();
    EXPECT_TRUE(list_.AddPrinter(Id(), "Press room", ppd));
    EXPECT_TRUE(list_.Contains("Press room"));
    EXPECT_EQ(norvane::CMatchSession::Instance().GetExpertSettingsName(), "before");
    // An ASSERT, because the lines below index the first message, caption and style.
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0], "Default factory profile could not be exported.\n\n");
    EXPECT_EQ(captions_[0], "");
    // The style is compared exactly: a warning with a single OK button, so the user has no choice
    // to make.
    EXPECT_EQ(styles_[0], wxOK | wxICON_WARNING);
}

TEST_F(AddPrinterTest, UnsafePrinterIdGetsNoPresetFolder)
{
    // The PPD comes from the real server id; only the id handed to AddPrinter is odd, so a failure
    // can't stem from the download.
    const wxString ppd = DownloadPpd();
    // The printer is still added: as with a missing factory default, a preset that can't be placed
    // costs a warning and not the printer.
    EXPECT_TRUE(list_.AddPrinter("..", "Press room", ppd));
    EXPECT_EQ(norvane::CMatchSession::Instance().GetExpertSettingsName(), "before");
    EXPECT_EQ(messages_.size(), 1u);
    // ".." would have put the preset profile into the program temporary folder.
    EXPECT_FALSE(testsupport::Exists(std::string(
        (norvane::CMatchHelper::Instance().GetProgramTempFolder() + "Matte.icc").fn_str())));
}

} // namespace
