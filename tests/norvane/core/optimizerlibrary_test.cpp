/*
 * Checks how a shared, counted handle to an optimizer library is loaded, initialised, run and
 * freed. The tests work in a scratch folder, where key=value lines in a control file steer the
 * library and its log shows which calls reached it. The order of use is Acquire, Init, Optimize,
 * Release, with one Release for each successful Acquire. Progress reports land in a global list,
 * because the callback is a plain function that ignores its context.
 */
#include "norvane/core/optimizerlibrary.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <wx/init.h>

#include "tests/norvane/core/scratchfolder.h"

using norvane::COptimizerLibrary;
using testsupport::ReadFile;
using testsupport::ScratchFolder;
using testsupport::WriteFile;

namespace {

std::vector<std::pair<int, int>> g_progress;

int RecordProgress(void * /*context*/, int position, int range)
{
    g_progress.emplace_back(position, range);
    return 0;
}

// Counts the lines that start with `prefix`, so "dllInit" matches whatever path follows it. A last
// line without a newline still counts, and empty text gives 0.
int CountLines(const std::string &text, const std::string &prefix)
{
    int count = 0;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        if (text.compare(at, prefix.size(), prefix) == 0)
            ++count;
        at = end + 1;
    }
    return count;
}

std::uint32_t Get32(const std::string &b, size_t at)
{
    // ICC numbers are big-endian. Each char goes through uint8_t first, because a negative char
    // would otherwise sign-extend over the higher bytes. Bytes 00 00 02 10 give 528. The caller
    // must make sure that four bytes exist at `at`.
    return (std::uint32_t(std::uint8_t(b[at])) << 24) | (std::uint32_t(std::uint8_t(b[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(b[at + 2])) << 8) | std::uint32_t(std::uint8_t(b[at + 3]));
}

// The data of tag `signature` in `profile`, or "<none>".
std::string TagData(const std::string &profile, const char *signature)
{
    // An ICC profile has a 128-byte header, then the tag count, then 12-byte entries of signature,
    // offset and size. Entry 2 thus starts at 132 + 24 = 156, with its offset at 160 and its size
    // at 164.
    const std::uint32_t count = Get32(profile, 128);
    for (std::uint32_t i = 0; i < count; ++i) {
        const size_t entry = 132 + size_t(i) * 12;
        if (profile.compare(entry, 4, signature) == 0)
            return profile.substr(Get32(profile, entry + 4), Get32(profile, entry + 8));
    }
    return "<none>";
}

class OptimizerLibraryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(scratch.path().empty());
        scratch.SetEnv("HALVO_SIM_ROOT", scratch.path());
        ASSERT_EQ(mkdir((scratch / ".libraries").c_str(), 0700), 0);
        COptimizerLibrary::SetLibraryPath(wxT(POLVANE_LIBRARY_PATH));
        // The list is global and would carry over reports from an earlier test.
        g_progress.clear();
    }
    void TearDown() override { COptimizerLibrary::SetLibraryPath(wxString()); }

    void Control(const std::string &lines) { WriteFile(scratch / ".libraries/Polvane.conf", lines); }
    std::string Log() const { return ReadFile(scratch / ".libraries/Polvane.log"); }

    // Declared before `scratch`, so wxWidgets is initialised first and shut down last.
    wxInitializer wx_;
    ScratchFolder scratch;
};

TEST_F(OptimizerLibraryTest, MissingLibraryOrEntryPointIsRefused)
{
    COptimizerLibrary::SetLibraryPath(wxT(POLVANE_NO_CMYKRGB_LIBRARY_PATH));
    EXPECT_EQ(COptimizerLibrary::Acquire(), nullptr);
    COptimizerLibrary::SetLibraryPath(wxString::FromUTF8((scratch / "libPolvane.so").c_str()));
    EXPECT_EQ(COptimizerLibrary::Acquire(), nullptr);
    // The complete build is accepted.
    COptimizerLibrary::SetLibraryPath(wxT(POLVANE_LIBRARY_PATH));
    ASSERT_NE(COptimizerLibrary::Acquire(), nullptr);
    COptimizerLibrary::Release();
}

TEST_F(OptimizerLibraryTest, LastReleaseFreesUserDataOnce)
{
    COptimizerLibrary *first = COptimizerLibrary::Acquire();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Init(RecordProgress, wxString::FromUTF8((scratch.path() + "/").c_str())), 0);
    // The second Acquire returns the same object, which is already initialised. It only adds a
    // holder, so the first Release below must not free anything.
    COptimizerLibrary *second = COptimizerLibrary::Acquire();
    EXPECT_EQ(second, first);

    COptimizerLibrary::Release();
    EXPECT_EQ(CountLines(Log(), "dllFree"), 0);
    COptimizerLibrary::Release();
    EXPECT_EQ(CountLines(Log(), "dllFree"), 1);
    COptimizerLibrary::Release(); // nothing left to release
    EXPECT_EQ(CountLines(Log(), "dllFree"), 1);
    EXPECT_EQ(CountLines(Log(), "dllInit " + scratch.path() + "/"), 1);

    // Released without initialising: there is no user data to free.
    ASSERT_NE(COptimizerLibrary::Acquire(), nullptr);
    COptimizerLibrary::Release();
    EXPECT_EQ(CountLines(Log(), "dllFree"), 1);
}

TEST_F(OptimizerLibraryTest, ExceptionFromInitIsMinusOne)
{
    Control("init=throw\n");
    COptimizerLibrary *optimizer = COptimizerLibrary::Acquire();
    ASSERT_NE(optimizer, nullptr);
    EXPECT_EQ(optimizer->Init(RecordProgress, wxT("/tmp/")), -1);
    COptimizerLibrary::Release();
    // The call was logged before it threw, yet a failed Init leaves no user data, so Release must
    // not call dllFree.
    EXPECT_EQ(CountLines(Log(), "dllInit"), 1);
    EXPECT_EQ(CountLines(Log(), "dllFree"), 0);
}

TEST_F(OptimizerLibraryTest, OptimizeRewritesTheProfileAndAnswersTheResult)
{
    const std::string original = ReadFile(std::string(QUILLAR_TEST_DATA) + "/profiles/fogra39l_ql.icc");
    ASSERT_GT(original.size(), 132u);
    // The space and the non-ASCII letter check that the path survives the conversion to wxString
    // and on to the library.
    const std::string path = scratch / "my profile ä.icc";
    WriteFile(path, original);

    const struct
    {
        const char *control;
        int expected;
        int steps;
    } cases[] = {{"", 0, 4}, {"optimize=7\nsteps=3\n", 7, 3}};
    // Both cases run on the same file, so the second starts from what the first left there.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.control);
        Control(c.control);
        g_progress.clear();
        COptimizerLibrary *optimizer = COptimizerLibrary::Acquire();
        ASSERT_NE(optimizer, nullptr);
        ASSERT_EQ(optimizer->Init(RecordProgress, wxString::FromUTF8((scratch.path() + "/").c_str())), 0);
        double first = 1.5, second = -2.5;
        EXPECT_EQ(optimizer->Optimize(wxString::FromUTF8(path.c_str()), &first, &second), c.expected);
        EXPECT_EQ(first, 1.5);
        EXPECT_EQ(second, -2.5);
        COptimizerLibrary::Release();

        // Stops the test on a wrong count, so the indexing below stays in range. With 3 steps the
        // reports are (1,3), (2,3) and (3,3).
        ASSERT_EQ(g_progress.size(), static_cast<size_t>(c.steps));
        for (int i = 0; i < c.steps; ++i)
            EXPECT_EQ(g_progress[i], std::make_pair(i + 1, c.steps));
    }
    // The path arrives as given, with the two values of the wrapper set to 0.
    EXPECT_EQ(CountLines(Log(), "optimize1 " + path + " 0 0"), 2);

    const std::string optimised = ReadFile(path);
    EXPECT_EQ(Get32(optimised, 0), optimised.size());
    // Two runs add one tag in all: the second must not append another entry.
    EXPECT_EQ(Get32(optimised, 128), Get32(original, 128) + 1);
    EXPECT_EQ(TagData(optimised, "pvOp").substr(0, 4), "text");
    // The tags the profile had are unchanged after the move.
    for (const char *tag : {"desc", "A2B0", "B2A0", "wtpt"})
        EXPECT_EQ(TagData(optimised, tag), TagData(original, tag)) << tag;
    EXPECT_NE(TagData(original, "A2B0"), "<none>");
}

TEST_F(OptimizerLibraryTest, ExceptionFromOptimizeIsMinusOne)
{
    const std::string path = scratch / "p.icc";
    const std::string original = ReadFile(std::string(QUILLAR_TEST_DATA) + "/profiles/fogra39l_ql.icc");
    WriteFile(path, original);
    Control("optimize=throw\n");
    COptimizerLibrary *optimizer = COptimizerLibrary::Acquire();
    ASSERT_NE(optimizer, nullptr);
    ASSERT_EQ(optimizer->Init(RecordProgress, wxT("/tmp/")), 0);
    EXPECT_EQ(optimizer->Optimize(wxString::FromUTF8(path.c_str()), nullptr, nullptr), -1);
    // Init succeeded here, so Release still frees the user data once although Optimize threw.
    COptimizerLibrary::Release();
    EXPECT_EQ(ReadFile(path), original);
    EXPECT_EQ(CountLines(Log(), "dllFree"), 1);
}

TEST_F(OptimizerLibraryTest, FileThatIsNotAProfileIsLeftAlone)
{
    const std::string path = scratch / "notes.icc";
    WriteFile(path, "not a profile");
    COptimizerLibrary *optimizer = COptimizerLibrary::Acquire();
    ASSERT_NE(optimizer, nullptr);
    ASSERT_EQ(optimizer->Init(RecordProgress, wxT("/tmp/")), 0);
    EXPECT_NE(optimizer->Optimize(wxString::FromUTF8(path.c_str()), nullptr, nullptr), 0);
    COptimizerLibrary::Release();
    EXPECT_EQ(ReadFile(path), "not a profile");
}

} // namespace
