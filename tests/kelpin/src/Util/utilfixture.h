// A private HOME (Documents folder), configuration and session job id for
// one test.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "kelpin/src/Model/verifysession.h"
#include "tests/norvane/core/scratchfolder.h"

namespace kelpintest {

class UtilTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The paths below build on the scratch folder; a fatal failure in SetUp also keeps the
        // test body from running.
        ASSERT_FALSE(scratch.path().empty());
        scratch.SetEnv("HOME", scratch / "home");
        scratch.SetEnv("XDG_CONFIG_HOME", scratch / "config");
        scratch.SetEnv("XDG_CONFIG_DIRS", scratch / "machine");
        // Only the home folder is made here, not Documents below it.
        ASSERT_EQ(system(("mkdir -p '" + scratch / "home" + "'").c_str()), 0);
        kelpin::CVerifySession::Instance().SetJobId(wxT("J-42"));
    }
    // The session is shared by the whole process, so the id would otherwise carry over into the
    // next test.
    void TearDown() override { kelpin::CVerifySession::Instance().SetJobId(wxString()); }
    std::string Documents() const { return scratch / "home/Documents"; }

    testsupport::ScratchFolder scratch;
};

inline wxString W(const std::string &text)
{
    return wxString::FromUTF8(text.c_str());
}

// W and U both go through UTF-8, independent of the system's locale.
inline std::string U(const wxString &text)
{
    return std::string(text.utf8_str());
}

} // namespace kelpintest
