/*
 * Checks that a shared library opened several times under one name is loaded once and stays until
 * its last user is gone. One test goes through DynamicLibrary objects and counts the lines of the
 * library in /proc/self/maps, another compares the entries that Acquire hands out and Release
 * gives back, and the last asks for names that do not exist. The counting test needs a process in
 * which nothing has loaded the library before it.
 */
#include "common-ui/dynamiclibrary.h"

#include <stdlib.h>

#include <climits>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

using commonui::DynamicLibrary;
using commonui::DynamicLibraryDetails;

namespace {

// The kernel lists mapped files by their resolved path, so a path through a symbolic link would
// never match. If it cannot be resolved, the path is used as given.
std::string RealPath(const char *path)
{
    char buffer[PATH_MAX];
    return realpath(path, buffer) ? std::string(buffer) : std::string(path);
}

// Number of mappings of `file` in this process.
int Mappings(const std::string &file)
{
    // Each mapped segment has a line of its own with the file path at the end, so comparing the
    // tail is enough and one loaded library can count several times.
    std::ifstream maps("/proc/self/maps");
    std::string line;
    int count = 0;
    while (std::getline(maps, line))
        if (line.size() >= file.size() && line.compare(line.size() - file.size(), file.size(), file) == 0)
            ++count;
    return count;
}

const wxString kLibrary = wxT(POLVANE_LIBRARY_PATH);

TEST(DynamicLibraryTest, TwoObjectsShareOneMapping)
{
    const std::string file = RealPath(POLVANE_LIBRARY_PATH);
    ASSERT_EQ(Mappings(file), 0) << "loaded before the test";

    // Created with new so that it can be destroyed while the second object still uses the library.
    auto *first = new DynamicLibrary(kLibrary);
    ASSERT_TRUE(first->IsLoaded());
    const int once = Mappings(file);
    ASSERT_GT(once, 0);

    DynamicLibrary second(kLibrary);
    EXPECT_TRUE(second.IsLoaded());
    EXPECT_EQ(Mappings(file), once);
    EXPECT_EQ(first->GetSymbol(wxT("dllInit")), second.GetSymbol(wxT("dllInit")));

    delete first;
    EXPECT_EQ(Mappings(file), once);
    EXPECT_TRUE(second.IsLoaded());
    EXPECT_NE(second.GetSymbol(wxT("optimize1")), nullptr);
}

TEST(DynamicLibraryTest, SameNameSharesOneEntryUntilTheLastRelease)
{
    DynamicLibraryDetails *a = DynamicLibraryDetails::Acquire(kLibrary);
    // Another library is acquired in between, so the second request for kLibrary must find its
    // entry by name and not just reuse the latest one.
    DynamicLibraryDetails *other = DynamicLibraryDetails::Acquire(wxT("libm.so.6"));
    DynamicLibraryDetails *b = DynamicLibraryDetails::Acquire(kLibrary);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, other);
    DynamicLibraryDetails::Release(b);
    // Still held by `a`: a new acquire finds the same entry.
    DynamicLibraryDetails *c = DynamicLibraryDetails::Acquire(kLibrary);
    EXPECT_EQ(c, a);
    EXPECT_NE(c->GetSymbol(wxT("dllFree")), nullptr);
    // The entry was acquired three times, as a, b and c, and the three releases balance that.
    DynamicLibraryDetails::Release(c);
    DynamicLibraryDetails::Release(a);
    DynamicLibraryDetails::Release(other);
    DynamicLibraryDetails::Release(nullptr); // ignored
}

TEST(DynamicLibraryTest, MissingLibraryOrEntryPointAnswersNothing)
{
    DynamicLibrary missing(wxT("/nonexistent/libNothing.so"));
    EXPECT_FALSE(missing.IsLoaded());
    EXPECT_EQ(missing.GetSymbol(wxT("dllInit")), nullptr);
    EXPECT_EQ(DynamicLibraryDetails::Acquire(wxT("libNothingAtAll.so")), nullptr);

    DynamicLibrary present(kLibrary);
    ASSERT_TRUE(present.IsLoaded());
    EXPECT_EQ(present.GetSymbol(wxT("NoSuchEntryPoint")), nullptr);
    EXPECT_EQ(present.GetSymbol(wxString()), nullptr);
}

} // namespace
