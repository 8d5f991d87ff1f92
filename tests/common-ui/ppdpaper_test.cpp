// The PPD paper-size reader shared by both programs.
#include "common-ui/ppdpaper.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/norvane/core/scratchfolder.h"

namespace {

using commonui::PpdPaperSize;

std::vector<PpdPaperSize> Read(const std::string &text, bool *ok = nullptr)
{
    testsupport::ScratchFolder scratch;
    const std::string path = scratch / "server.ppd";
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
    ASSERT_EQ(sizes.size(), 3u);
    EXPECT_EQ(sizes[0], (PpdPaperSize{"A4", "A4 210 x 297 mm", 595, 842}));
    EXPECT_EQ(sizes[1], (PpdPaperSize{"Letter", "", 612, 792}));
    EXPECT_EQ(sizes[2], (PpdPaperSize{"A4", "Again", 600, 850}));
}

TEST(PpdPaperSizes, HighBytesReadAsQuestionMarksAndNoDefaultLineReadsAll)
{
    const auto sizes = Read("*PaperDimension B5/B5 \xE2\x80\x93 JIS: \"516 729\"\n");
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(std::string(sizes[0].translation.utf8_str()), "B5 ??? JIS");
    EXPECT_EQ(sizes[0].width, 516);
    EXPECT_EQ(sizes[0].height, 729);
}

TEST(PpdPaperSizes, MissingFileIsNotRead)
{
    std::vector<PpdPaperSize> sizes{{"kept", "", 1, 1}};
    EXPECT_FALSE(commonui::ReadPpdPaperSizes("/nonexistent/server.ppd", sizes));
    EXPECT_EQ(sizes.size(), 1u);
}

} // namespace
