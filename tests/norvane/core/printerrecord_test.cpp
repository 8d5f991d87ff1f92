/*
 * Checks that a printer record returns what it was given, that Reset brings it to a defined state,
 * and that its paper list is shared with nobody. FilledRecord supplies a record with every field
 * set, and the tests compare it with a new, a reset or a copied one. Copies are changed on both
 * sides, since a shared list would show up in the other record.
 */
#include "norvane/core/printerrecord.h"

#include <gtest/gtest.h>

namespace
{

using norvane::CPrinterRecord;
using norvane::PaperSizeArray;
using norvane::PaperSizeEntry;

// The reference for the copy tests; it is const, so a change that shows in a record can't have
// come from here.
const PaperSizeArray kPpdSizes = {
    {L"Letter", 612, 792},
    {L"A4", 595, 842},
    {L"Tabloid", 792, 1224},
};

// The values differ from those of a new and of a reset record, so a setter without effect or a
// field that Reset forgets is noticed. The version key is false for this reason, as both start
// with true.
CPrinterRecord FilledRecord()
{
    CPrinterRecord record;
    record.SetServerName(L"server-1");
    record.SetPrinterId(L"printer-7");
    record.SetColorSpaceCode(0);
    record.SetColorSpaceName(L"CMYK");
    record.SetPpdPath(L"/tmp/printer-7.ppd");
    record.SetManufacturer(L"Acme");
    EXPECT_EQ(record.SetModel(L"Press 9000"), 0);
    record.SetKind(1);
    record.SetDefaultPaperSize(L"A4");
    record.SetPaperSizes(kPpdSizes);
    record.SetVersionAtLeast42(true);
    record.SetHasVersionKey(false);
    return record;
}

TEST(PrinterRecord, NewRecordAndResetRecordStartFromTheirOwnValues)
{
    const CPrinterRecord fresh;
    EXPECT_EQ(fresh.GetColorSpaceCode(), 8);
    EXPECT_EQ(fresh.GetKind(), -1);
    EXPECT_TRUE(fresh.GetHasVersionKey());
    EXPECT_FALSE(fresh.GetVersionAtLeast42());
    EXPECT_TRUE(fresh.GetPaperSizes().empty());
    EXPECT_TRUE(fresh.GetModel().empty());

    CPrinterRecord record = FilledRecord();
    record.Reset();
    // Not the 8 of a new record: a reset leaves the color space undefined, so Reset can't be
    // replaced by assigning a new record.
    EXPECT_EQ(record.GetColorSpaceCode(), -1);
    EXPECT_EQ(record.GetKind(), -1);
    EXPECT_TRUE(record.GetHasVersionKey());
    EXPECT_FALSE(record.GetVersionAtLeast42());
    EXPECT_TRUE(record.GetPaperSizes().empty());
    for (const wxString &text :
         {record.GetServerName(), record.GetPrinterId(), record.GetColorSpaceName(),
          record.GetPpdPath(), record.GetManufacturer(), record.GetModel(),
          record.GetDefaultPaperSize()})
        EXPECT_TRUE(text.empty()) << text;
}

TEST(PrinterRecord, EveryFieldKeepsWhatItsSetterWasGiven)
{
    const CPrinterRecord record = FilledRecord();
    EXPECT_EQ(record.GetServerName(), L"server-1");
    EXPECT_EQ(record.GetPrinterId(), L"printer-7");
    EXPECT_EQ(record.GetColorSpaceCode(), 0);
    EXPECT_EQ(record.GetColorSpaceName(), L"CMYK");
    EXPECT_EQ(record.GetPpdPath(), L"/tmp/printer-7.ppd");
    EXPECT_EQ(record.GetManufacturer(), L"Acme");
    EXPECT_EQ(record.GetModel(), L"Press 9000");
    EXPECT_EQ(record.GetKind(), 1);
    EXPECT_EQ(record.GetDefaultPaperSize(), L"A4");
    EXPECT_EQ(record.GetPaperSizes(), kPpdSizes);
    EXPECT_TRUE(record.GetVersionAtLeast42());
    EXPECT_FALSE(record.GetHasVersionKey());
}

TEST(PrinterRecord, ACopiedRecordOwnsItsPaperList)
{
    CPrinterRecord original = FilledRecord();

    CPrinterRecord copied(original);
    copied.SetPaperSizes({{L"A3", 842, 1191}});
    EXPECT_EQ(original.GetPaperSizes(), kPpdSizes);

    CPrinterRecord assigned;
    assigned = original;
    // Resetting the copy must not empty the list of the original.
    assigned.Reset();
    EXPECT_EQ(original.GetPaperSizes(), kPpdSizes);
    EXPECT_EQ(copied.GetPaperSizes(), (PaperSizeArray{{L"A3", 842, 1191}}));

    // Changing the original afterwards leaves a copy as it was taken.
    CPrinterRecord snapshot(original);
    original.SetPaperSizes({});
    EXPECT_EQ(snapshot.GetPaperSizes(), kPpdSizes);
    EXPECT_EQ(snapshot.GetModel(), L"Press 9000");
}

TEST(PrinterRecord, PaperListsGoInAndOutAsCopies)
{
    PaperSizeArray given = kPpdSizes;
    CPrinterRecord record;
    record.SetPaperSizes(given);
    // Changes an element and then the length, so that both shared elements and a shared container
    // would be found.
    given[0].width = 1;
    given.push_back({L"Custom", 10, 10});
    EXPECT_EQ(record.GetPaperSizes(), kPpdSizes);

    PaperSizeArray answered = record.GetPaperSizes();
    answered[1].name = L"changed";
    answered.clear();
    EXPECT_EQ(record.GetPaperSizes(), kPpdSizes);
}

} // namespace
