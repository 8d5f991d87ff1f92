// Shared scaffolding of the profiling-controller tests: a scratch folder
// holding copies of the measurement fixtures (import may rewrite them), the
// configuration and temporary folders pointed into it, captured message
// boxes, a reset session and a controller of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <wx/filename.h>
#include <wx/init.h>
#include <wx/msgdlg.h>

#include "common-ui/messagebox.h"
#include "norvane/core/matchsession.h"
#include "norvane/core/profilingcontroller.h"
#include "scratchfolder.h"

namespace profilingtest
{

inline const std::string kFixtures = std::string(QUILLAR_TEST_DATA) + "/norvane/profiling/";

struct ShownMessage
{
    wxString text;
    wxString caption;
    long style;
    wxWindow *parent;
};

inline std::string ReadBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteBytes(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

class ProfilingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(m_scratch.path().empty());
        wxFileName::Mkdir(m_scratch / "config", 0700, wxPATH_MKDIR_FULL);
        wxFileName::Mkdir(m_scratch / "tmp", 0700, wxPATH_MKDIR_FULL);
        m_scratch.SetEnv("XDG_CONFIG_HOME", m_scratch / "config");
        m_scratch.SetEnv("TMPDIR", m_scratch / "tmp");
        m_previous = commonui::SetMessageBoxHandler(
            [this](const wxString &text, const wxString &caption, long style, wxWindow *parent) {
                m_messages.push_back({text, caption, style, parent});
                return wxOK;
            });
        norvane::CMatchSession &session = norvane::CMatchSession::Instance();
        session.Reset();
        session.SetPrinterKind(0); // Reset keeps the session printer kind
        session.SetMax4Limit(400);
        session.SetMax3Limit(300);
        session.SetMax2Limit(200);
    }

    void TearDown() override { commonui::SetMessageBoxHandler(m_previous); }

    // A copy of fixture `name` in the scratch folder (below `folder` when
    // given), under `as` when given; its path.
    wxString Copy(const std::string &name, const std::string &as = std::string(),
                  const std::string &folder = std::string())
    {
        std::string dir = m_scratch.path();
        if (!folder.empty()) {
            dir += "/" + folder;
            wxFileName::Mkdir(dir, 0700, wxPATH_MKDIR_FULL);
        }
        const std::string target = dir + "/" + (as.empty() ? name : as);
        WriteBytes(target, ReadBytes(kFixtures + name));
        return wxString::FromUTF8(target);
    }

    // Imports the fixtures in order; fails the test when one is refused.
    void Import(std::initializer_list<const char *> names)
    {
        for (const char *name : names)
            ASSERT_TRUE(m_controller.ImportMeasurementFile(Copy(name))) << name;
    }

    wxInitializer m_wx;
    testsupport::ScratchFolder m_scratch;
    std::vector<ShownMessage> m_messages;
    commonui::MessageBoxHandler m_previous;
    norvane::CProfilingController m_controller;
};

} // namespace profilingtest
