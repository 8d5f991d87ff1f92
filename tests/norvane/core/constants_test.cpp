/*
 * Checks two lookups that work in sequence: SiblingProgramFile turns a module id into a program's
 * .exe name, and FileToStart turns such a name into the file to start on this platform.
 */
#include "norvane/core/constants.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

TEST(SiblingProgramFile, EveryModuleIdNamesItsProgram)
{
    const struct {
        int id;
        const wchar_t *file;
    } cases[] = {
        {1001, L"Halvo Dravok.exe"}, {1002, L"Halvo Tavrin.exe"},  {1003, L"Halvo Merisol.exe"},
        {1004, L"Norvane.exe"},      {1005, L"Halvo Quessel.exe"}, {1006, L"Halvo Brokka.exe"},
        {1007, L"KVTPellith.exe"},   {1008, L"Halvo Glimsy.exe"},  {1009, L"Halvo Sandrel.exe"},
    };
    for (const auto &c : cases) {
        const wchar_t *file = norvane::SiblingProgramFile(c.id);
        // Has to stop the test on null, since the next line builds a string from the pointer.
        ASSERT_NE(file, nullptr) << c.id;
        EXPECT_EQ(std::wstring(file), c.file) << c.id;
    }
}

TEST(SiblingProgramFile, IdsOutsideTheSuiteHaveNoProgram)
{
    // 1000 and 1010 lie directly outside the range 1001 to 1009.
    for (int id : {0, -1, 1000, 1010, 2001})
        EXPECT_EQ(norvane::SiblingProgramFile(id), nullptr) << id;
}

TEST(FileToStart, VerificationAndOwnProgramStartWithoutExtension)
{
    EXPECT_EQ(norvane::FileToStart(norvane::SiblingProgramFile(1007)), L"KVTPellith");
    EXPECT_EQ(norvane::FileToStart(norvane::SiblingProgramFile(1004)), L"Norvane");
}

TEST(FileToStart, ProgramAndLibraryNames)
{
    // The ending counts in either case but only at the very end, so notes.exe.txt stays as it is.
    // A .dll name gains "lib" and ".so".
    const struct {
        const wchar_t *name;
        const wchar_t *file;
    } cases[] = {
        {L"Halvo Dravok.exe", L"Halvo Dravok"},
        {L"Halvo Dravok.EXE", L"Halvo Dravok"},
        {L"Fenrow.dll", L"libFenrow.so"},
        {L"Cambrow.DLL", L"libCambrow.so"},
        {L"Polvane", L"Polvane"},
        {L"notes.exe.txt", L"notes.exe.txt"},
        {L"Norvane.xml", L"Norvane.xml"},
        {L"", L""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(norvane::FileToStart(c.name), c.file) << std::wstring(c.name).size();
}

} // namespace
