// What the session derives from its printer: the default profile name and
// the paper sizes to offer, for server printers and proofing servers.
#include <gtest/gtest.h>

#include <memory>

#include "common-ui/messagebox.h"
#include "norvane/core/matchsession.h"
#include "norvane/core/printerrecord.h"

namespace
{

using norvane::CMatchSession;
using norvane::CPrinterRecord;
using norvane::PaperSizeArray;

// A PPD gives sizes in points, 72 to the inch, so Letter's 612 by 792 is 8.5 by 11 inches. SRA3 is
// missing from the standard list below, which helps tell the two lists apart.
const PaperSizeArray kPpdSizes = {
    {L"Letter", 612, 792},
    {L"A4", 595, 842},
    {L"SRA3", 907, 1276},
};

// Names alone, with width and height left at 0. A proofing server must yield these even though the
// record in use carries the PPD's sizes.
const PaperSizeArray kStandardSizes = {
    {L"A4", 0, 0},
    {L"Letter", 0, 0},
    {L"A3", 0, 0},
    {L"Tabloid", 0, 0},
};

class SessionPrinterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The stub answers at once, so a message box raised by the session cannot stop the run to
        // wait for a click.
        m_previous = commonui::SetMessageBoxHandler(
            [](const wxString &, const wxString &, long, wxWindow *) { return 0; });
        m_session = std::make_unique<CMatchSession>(CAMBROW_LIBRARY_PATH);
    }
    void TearDown() override
    {
        // The session goes first, so that a box raised during its destruction still reaches the
        // stub and not the restored handler.
        m_session.reset();
        commonui::SetMessageBoxHandler(m_previous);
    }

    // The session printer kind is `sessionKind` and the session printer a
    // record of `recordKind` with the PPD's sizes and `model`.
    void UsePrinter(int sessionKind, int recordKind, const wchar_t *model)
    {
        m_session->SetPrinterKind(sessionKind);
        CPrinterRecord record;
        record.SetKind(recordKind);
        record.SetModel(model);
        record.SetPaperSizes(kPpdSizes);
        m_session->SetPrinter(record);
    }

    commonui::MessageBoxHandler m_previous;
    std::unique_ptr<CMatchSession> m_session;
};

TEST_F(SessionPrinterTest, DefaultProfileNameIsTheTrackingIdAndTheModel)
{
    // The record's kind outweighs the session's: 3 with 1 is named as a server printer, while 3
    // with -1 takes the proofing model. Only that model has its slashes replaced, one underscore
    // each, so "/A//B/" becomes "_A__B_" after "1234-5678_". An empty model drops the joining
    // underscore too.
    const struct {
        const char *what;
        int sessionKind;
        int recordKind;
        const wchar_t *model;
        const wchar_t *proofingModel;
        const wchar_t *name;
    } cases[] = {
        {"server printer", 0, 1, L"Printer A", L"", L"1234-5678_Printer A"},
        {"server printer without model", 0, 1, L"", L"", L"1234-5678"},
        {"server printer, proofing model ignored", 3, 1, L"Printer A", L"Z/Y",
         L"1234-5678_Printer A"},
        {"server printer, slashes kept", 0, 1, L"A/B", L"", L"1234-5678_A/B"},
        {"proofing server", 3, -1, L"Printer A", L"A/B", L"1234-5678_A_B"},
        {"proofing server, every slash", 3, -1, L"", L"/A//B/", L"1234-5678__A__B_"},
        {"proofing server without model", 3, -1, L"Printer A", L"", L"1234-5678"},
    };
    for (const auto &c : cases) {
        m_session->Reset();
        m_session->SetTrackingId(L"1234-5678");
        UsePrinter(c.sessionKind, c.recordKind, c.model);
        m_session->SetZPPrinterModel(c.proofingModel);
        EXPECT_EQ(m_session->GetDefaultProfileName(), c.name) << c.what;
    }
}

TEST_F(SessionPrinterTest, PaperSizesComeFromThePpdExceptForProofingServers)
{
    // A record of kind 3 selects the standard sizes even in a session of kind 0, and a record of
    // kind 1 or 2 keeps the PPD's sizes in a session of kind 3. Kind -1 in the record leaves the
    // choice to the session's 3.
    const struct {
        const char *what;
        int sessionKind;
        int recordKind;
        const PaperSizeArray &sizes;
    } cases[] = {
        {"server printer", 0, 1, kPpdSizes},
        {"server printer in a proofing-server session", 3, 1, kPpdSizes},
        {"remote printer in a proofing-server session", 3, 2, kPpdSizes},
        {"PostScript printer", 0, 0, kPpdSizes},
        {"proofing server", 3, -1, kStandardSizes},
        {"proofing-server record", 0, 3, kStandardSizes},
    };
    for (const auto &c : cases) {
        m_session->Reset();
        UsePrinter(c.sessionKind, c.recordKind, L"Printer A");
        EXPECT_EQ(m_session->GetPaperSizes(), c.sizes) << c.what;
    }
}

TEST_F(SessionPrinterTest, PaperSizesAreACopyOfThePrintersList)
{
    UsePrinter(0, 1, L"Printer A");
    PaperSizeArray sizes = m_session->GetPaperSizes();
    ASSERT_EQ(sizes, kPpdSizes);
    // Both an element and the list itself are changed, so a result that shared either with the
    // session would show in the next comparison.
    sizes[0].width = 1;
    sizes.clear();
    EXPECT_EQ(m_session->GetPaperSizes(), kPpdSizes);

    // The session keeps its own copy of the record it was given.
    CPrinterRecord record;
    record.SetKind(1);
    record.SetPaperSizes(kPpdSizes);
    m_session->SetPrinter(record);
    record.SetPaperSizes({});
    EXPECT_EQ(m_session->GetPaperSizes(), kPpdSizes);
}

} // namespace
