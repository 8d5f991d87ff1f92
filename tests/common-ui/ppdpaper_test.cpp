// The PPD paper-size reader shared by both programs.
#include "common-ui/ppdpaper.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "tests/norvane/core/scratchfolder.h"
#include "tests/support/bounded_child.h"

namespace {

using commonui::PpdPaperSize;

// Sends the text through a real file, so the tests cover opening and reading as well as parsing.
// Pass ok to learn whether the file was read; without it a refused file and one without sizes can
// look the same.
std::vector<PpdPaperSize> Read(const std::string &text, bool *ok = nullptr)
{
    testsupport::ScratchFolder scratch;
    const std::string path = scratch / "server.ppd";
    // Binary mode keeps CR and NUL bytes as given, and the temporary stream closes here, before
    // the reader opens the file.
    std::ofstream(path, std::ios::binary) << text;
    std::vector<PpdPaperSize> sizes;
    const bool read = commonui::ReadPpdPaperSizes(path, sizes);
    if (ok != nullptr)
        *ok = read;
    return sizes;
}

TEST(PpdPaperSizes, EntriesBelowTheDefaultLineInFileOrder)
{
    bool ok = false;
    const auto sizes = Read("*PaperDimension Early/Early: \"1 2\"\n"
                            "*DefaultPaperDimension: A4\n"
                            "*PaperDimension A4/A4 210 x 297 mm: \"595 842\"\n"
                            "*PaperDimension Letter: \"612 792\"\r\n"
                            "*PaperDimension A4/Again: \"600 850\"\n",
                            &ok);
    ASSERT_TRUE(ok);
    // Four entries are written and three expected: Early stands above the default line and is
    // dropped, while the second A4 is kept as an entry of its own.
    ASSERT_EQ(sizes.size(), 3u);
    // The text before the slash is the keyword and the text after it the translation; Letter has
    // no slash and so an empty translation.
    EXPECT_EQ(sizes[0], (PpdPaperSize{"A4", "A4 210 x 297 mm", 595, 842}));
    EXPECT_EQ(sizes[1], (PpdPaperSize{"Letter", "", 612, 792}));
    EXPECT_EQ(sizes[2], (PpdPaperSize{"A4", "Again", 600, 850}));
}

TEST(PpdPaperSizes, HighBytesReadAsQuestionMarksAndNoDefaultLineReadsAll)
{
    const auto sizes = Read("*PaperDimension B5/B5 \xE2\x80\x93 JIS: \"516 729\"\n");
    ASSERT_EQ(sizes.size(), 1u);
    // The dash is one character but three bytes in UTF-8 (E2 80 93), and each byte becomes its own
    // question mark.
    EXPECT_EQ(std::string(sizes[0].translation.utf8_str()), "B5 ??? JIS");
    EXPECT_EQ(sizes[0].width, 516);
    EXPECT_EQ(sizes[0].height, 729);
}

// Only "*PaperDimension" main keyword lines with two positive sizes in
// range are paper sizes; everything else that mentions the word is not.
TEST(PpdPaperSizes, OnlyPaperDimensionEntriesWithSaneSizes)
{
    // Width and height count only where read is true. Fractions are cut, not rounded: 841.89 gives
    // 841, and 0.5 gives 0, which is refused like any size below 1. The upper limit is 14400, so
    // 14401 is refused.
    struct Case {
        const char *line;
        bool read;
        int width, height;
    } cases[] = {
        {"*PaperDimension A4/A4: \"595 842\"", true, 595, 842},
        {"*PaperDimension A4/A4: \"595.28 841.89\"", true, 595, 841},
        {"*PaperDimension\tA4: \"  595\t842  \"", true, 595, 842},
        {"*PaperDimension Max: \"14400 14400\"", true, 14400, 14400},
        {"*PaperDimension Min: \"1 1\"", true, 1, 1},
        {"*% *PaperDimension A4/A4: \"595 842\"", false, 0, 0},
        {"*%PaperDimension A4/A4: \"595 842\"", false, 0, 0},
        {"*ParamCustomPaperDimension Width: 1 points 0 3000", false, 0, 0},
        {"*ParamCustomPaperDimension A4: \"595 842\"", false, 0, 0},
        {"*PaperDimensionX A4: \"595 842\"", false, 0, 0},
        {" *PaperDimension A4: \"595 842\"", false, 0, 0},
        {"*OrderDependency: 10 AnySetup *PaperDimension", false, 0, 0},
        {"*PaperDimension Zero: \"0 0\"", false, 0, 0},
        {"*PaperDimension Fraction: \"0.5 842\"", false, 0, 0},
        {"*PaperDimension Negative: \"-595 -842\"", false, 0, 0},
        {"*PaperDimension Wrapped: \"1215752191 842\"", false, 0, 0},
        {"*PaperDimension TooLong: \"595 14401\"", false, 0, 0},
        {"*PaperDimension Huge: \"99999999999999999999 1\"", false, 0, 0},
        {"*PaperDimension Word: \"wide tall\"", false, 0, 0},
        {"*PaperDimension One: \"595\"", false, 0, 0},
        {"*PaperDimension Three: \"595 842 1\"", false, 0, 0},
        {"*PaperDimension Trailing: \"595x 842\"", false, 0, 0},
        {"*PaperDimension Unquoted: 595 842", false, 0, 0},
        {"*PaperDimension Open: \"595 842", false, 0, 0},
        {"*PaperDimension /NoKeyword: \"595 842\"", false, 0, 0},
        {"*PaperDimension NoColon \"595 842\"", false, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        const auto sizes = Read(std::string(c.line) + "\n");
        // Must stop the case on a wrong count, because sizes[0] is read next.
        ASSERT_EQ(sizes.size(), c.read ? 1u : 0u);
        if (c.read) {
            EXPECT_EQ(sizes[0].width, c.width);
            EXPECT_EQ(sizes[0].height, c.height);
        }
    }
}

// The same PPD with CR, LF or CR LF line ends gives the same table.
TEST(PpdPaperSizes, AnyLineEnd)
{
    // Above is missing here because it stands before the default line in the text.
    const std::vector<PpdPaperSize> expected = {{"A4", "A4", 595, 842}, {"A3", "", 842, 1191}};
    for (const char *end : {"\n", "\r\n", "\r"}) {
        // Prints the line end in escaped form, so a failure shows which one was used.
        SCOPED_TRACE(testing::PrintToString(std::string(end)));
        const std::string e = end;
        std::vector<PpdPaperSize> sizes =
            Read("*PPD-Adobe: \"4.3\"" + e + "*PaperDimension Above: \"1 2\"" + e +
                 "*DefaultPaperDimension: A4" + e + "*PaperDimension A4/A4: \"595 842\"" + e +
                 "*PaperDimension A3: \"842 1191\"" + e);
        EXPECT_EQ(sizes, expected);
        wxString defaultName;
        // Emptied so that the count below belongs to the next call alone.
        sizes.clear();
        // Two blanks follow the default name and must not become part of it. The last entry has no
        // line end and must still be read.
        commonui::ParsePpdPaperSizes("*DefaultPaperDimension: A3  " + e + "*PaperDimension A3: \"842 1191\"",
                                     sizes, &defaultName);
        EXPECT_EQ(defaultName, "A3");
        EXPECT_EQ(sizes.size(), 1u);
    }
}

// A NUL byte in a damaged PPD is kept like any other byte: the keyword
// that was found non-empty stays so, and nothing after the NUL is lost.
TEST(PpdPaperSizes, NulBytesAreKeptInKeywordsAndNames)
{
    using namespace std::string_literals;
    // The text is a std::string built from s literals, because a plain C string would end at the
    // first NUL.
    struct Case {
        std::string text;
        wxString keyword, translation, defaultName;
    };
    const Case cases[] = {
        {"*PaperDimension \0: \"6 9\"\n"s, wxString("\0"s), "", ""},
        {"*PaperDimension A4\0B/Tr\0x: \"595 842\"\n"s, wxString("A4\0B"s), wxString("Tr\0x"s), ""},
        {"*DefaultPaperDimension: A\0B\n*PaperDimension A3: \"842 1191\"\n"s, "A3", "",
         wxString("A\0B"s)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        std::vector<PpdPaperSize> sizes;
        wxString defaultName;
        commonui::ParsePpdPaperSizes(c.text, sizes, &defaultName);
        ASSERT_EQ(sizes.size(), 1u);
        EXPECT_EQ(sizes[0].keyword, c.keyword);
        // The length is checked too, so a name cut at its NUL cannot pass: "A4\0B" has to keep
        // four characters.
        EXPECT_EQ(sizes[0].keyword.length(), c.keyword.length());
        EXPECT_EQ(sizes[0].translation, c.translation);
        EXPECT_EQ(defaultName, c.defaultName);
        // Reading the same bytes from a file must give the same table as parsing them in memory.
        EXPECT_EQ(Read(c.text), sizes);
    }
}

// A PPD of 200,000 lines is read in one pass: a reader that copies the rest
// of the text for every line would run for minutes.
TEST(PpdPaperSizes, ALongFileIsReadInOnePass)
{
    // Built before the bounded run, so the time limit is spent on parsing and not on making the
    // text.
    std::string text = "*DefaultPaperDimension: P0\n";
    for (int i = 0; i < 200000; ++i)
        text += "*PaperDimension P" + std::to_string(i) + ": \"595 842\"\n";
    const int code = quillarRunInBoundedChild(
        [&] {
            std::vector<PpdPaperSize> sizes;
            commonui::ParsePpdPaperSizes(text, sizes);
            // Names count from P0, so the last of 200000 entries is P199999; count and last name
            // together show that the end was reached.
            return sizes.size() == 200000u && sizes.back().keyword == "P199999" ? 0 : 1;
        },
        60);
    EXPECT_EQ(code, 0) << "-1: the read did not finish in a minute";
}

// A named pipe would block the read for ever and /dev/zero never end it.
TEST(PpdPaperSizes, OnlyRegularFilesAreRead)
{
    testsupport::ScratchFolder scratch;
    const std::string fifo = scratch / "server.ppd";
    // Nothing ever opens this pipe for writing, so a plain blocking open for reading would wait on
    // it.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A pipe, an endless device and a folder: three kinds of path that exist but are not regular
    // files.
    for (const std::string &path : {fifo, std::string("/dev/zero"), scratch.path()}) {
        SCOPED_TRACE(path);
        const int code = quillarRunInBoundedChild([&] {
            // Taken first, so that only growth during the two reads counts; it has to stay under
            // 64 * 1024 KB, that is 64 MB.
            const long before = quillarPeakMemoryKb();
            std::string text = "kept";
            std::vector<PpdPaperSize> sizes;
            // Both entry points have to refuse the path, the one that returns the raw text and the
            // one that returns the sizes.
            const bool refused = !commonui::ReadPpdText(wxString::FromUTF8(path), text) &&
                                 !commonui::ReadPpdPaperSizes(wxString::FromUTF8(path), sizes);
            return refused && sizes.empty() && quillarPeakMemoryKb() - before < 64 * 1024 ? 0 : 1;
        });
        EXPECT_EQ(code, 0) << "-1: the read waited or ran out of time; 1: it read or grew";
    }
}

TEST(PpdPaperSizes, MissingFileIsNotRead)
{
    // Starts with one entry, so the count at the end shows that a failed read leaves the caller's
    // list alone.
    std::vector<PpdPaperSize> sizes{{"kept", "", 1, 1}};
    EXPECT_FALSE(commonui::ReadPpdPaperSizes("/nonexistent/server.ppd", sizes));
    EXPECT_EQ(sizes.size(), 1u);
}

} // namespace
