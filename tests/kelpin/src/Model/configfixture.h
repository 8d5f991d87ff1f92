// Private configuration files for one test: the user's file below
// <scratch>/config, the machine-wide file below <scratch>/machine.
#pragma once

#include <string>

#include <gtest/gtest.h>
#include <wx/init.h>

#include "tests/norvane/core/scratchfolder.h"

namespace kelpintest {

// The folders are private to each test, because googletest builds a new fixture object for every
// test.
class ConfigTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(scratch.path().empty());
        scratch.SetEnv("HOME", scratch / "home");
        scratch.SetEnv("XDG_CONFIG_HOME", scratch / "config");
        scratch.SetEnv("XDG_CONFIG_DIRS", scratch / "machine");
    }
    // Both paths must follow the folders set in SetUp, or a test would write one file and the
    // preferences read another.
    std::string UserFile() const { return scratch / "config/Korvanti/Halvo Lumora 4.conf"; }
    std::string MachineFile() const { return scratch / "machine/Korvanti/Halvo Lumora 4.conf"; }
    void WriteUser(const std::string &text) const { Write(UserFile(), text); }
    void WriteMachine(const std::string &text) const { Write(MachineFile(), text); }
    static void Write(const std::string &path, const std::string &text)
    {
        // Cuts at the last slash, leaving the folder that must exist before the file can be
        // written. A failed ASSERT ends this function only and not the calling test.
        const std::string folder = path.substr(0, path.rfind('/'));
        ASSERT_EQ(system(("mkdir -p '" + folder + "'").c_str()), 0);
        testsupport::WriteFile(path, text);
    }

    wxInitializer wx_;
    testsupport::ScratchFolder scratch;
};

} // namespace kelpintest
