// The size text of the information dialog, its digit grouping, and opening
// a profile file with the colour engine from its bytes.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/api/cmm.h"
#include "norvane/core/openprofile.h"
#include "norvane/profileinfo/profileinfoview.h"
#include "tests/norvane/profileinfo/profileinfotest.h"
#include "tests/support/bounded_child.h"

using namespace profileinfotest;

namespace
{

// Checks two number formatters against tables of expected texts, then opens paths of many kinds
// and looks at the handle that comes back. The regular files are written to the test's own folder,
// several of them cut or lengthened from one valid profile that is read whole first. A null handle
// means the path was refused; an open one is closed through its address, which also clears it.
// Paths whose reading might never end are tried in a child process, and its exit code carries the
// verdict.
TEST(FormatProfileSize, EachUnitFromItsFirstByteOn)
{
    // Each unit is tested at its first value and at the last one before the next unit. KB is cut
    // to a whole number, so 1048575 / 1024 = 1023.99 gives 1023, while MB and GB are rounded to
    // two decimals, so 1073741823 bytes give 1024.00 MB. Below 1024 the bracket repeats the number
    // without a separator.
    const struct
    {
        std::uint32_t bytes;
        const char *text;
    } cases[] = {
        {0, "0 bytes (0 bytes)"},
        {1023, "1023 bytes (1023 bytes)"},
        {1024, "1 KB (1,024 bytes)"},
        {1048575, "1023 KB (1,048,575 bytes)"},
        {1048576, "1.00 MB (1,048,576 bytes)"},
        {1073741823, "1024.00 MB (1,073,741,823 bytes)"},
        {1073741824, "1.00 GB (1,073,741,824 bytes)"},
        {4294967295u, "4.00 GB (4,294,967,295 bytes)"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(norvane::FormatProfileSize(c.bytes), c.text) << c.bytes;
}

TEST(FormatThousands, GroupsOfThreeFromTheRight)
{
    // 999 and 1000 lie on either side of the first separator; 100000 shows that a full leading
    // group gets no comma in front.
    const struct
    {
        std::uint32_t value;
        const char *text;
    } cases[] = {
        {0, "0"},           {999, "999"},         {1000, "1,000"},
        {100000, "100,000"}, {1234567, "1,234,567"}, {4294967295u, "4,294,967,295"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(norvane::FormatThousands(c.value), c.text) << c.value;
}

class OpenProfileFromFileTest : public ProfileInfoTest
{
protected:
    // The stream closes when the function returns, so the bytes are in the file before the caller
    // opens the path.
    std::string Write(const std::string &name, const std::vector<char> &bytes)
    {
        const std::string path = File(name);
        std::ofstream out(path, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
};

// Stream buffer iterators take the bytes as they are, white space included. A file that cannot be
// opened gives an empty vector, not an error.
std::vector<char> ReadAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(OpenProfileFromFileTest, UnreadableOrShortFilesGiveNull)
{
    const std::vector<char> profile = ReadAll(kOwnCmyk);
    // The cuts below need at least 128 bytes; with an empty or short vector the iterator
    // arithmetic would leave its range.
    ASSERT_GT(profile.size(), 200u);
    const std::vector<char> cut(profile.begin(), profile.end() - 1);
    const std::vector<char> three(profile.begin(), profile.begin() + 3);
    // 128 bytes are the whole ICC header, so the file ends just before its tag table.
    const std::vector<char> headOnly(profile.begin(), profile.begin() + 128);
    const struct
    {
        const char *what;
        std::string path;
    } cases[] = {
        {"empty path", ""},
        {"missing file", File("missing.icc")},
        {"a folder", world_.Root().string()},
        {"empty file", Write("empty.icc", {})},
        {"three bytes", Write("three.icc", three)},
        {"one byte short of its stated size", Write("cut.icc", cut)},
        {"only the header", Write("head.icc", headOnly)},
    };
    for (const auto &c : cases) {
        ICCProfile *handle = norvane::OpenProfileFromFile(wxString::FromUTF8(c.path));
        EXPECT_EQ(handle, nullptr) << c.what;
        // Reached after a failed expectation too, so a handle opened by mistake is released before
        // the next case.
        CMM_CloseProfile(&handle);
    }
}

// A named pipe would block the read for ever and /dev/zero (also behind a
// link) never end it. Each runs in a child with a deadline and a memory
// limit, so that a regression fails here instead of hanging.
TEST_F(OpenProfileFromFileTest, OnlyRegularFilesAreRead)
{
    const std::string fifo = File("pipe.icc");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string link = File("zero.icc");
    ASSERT_EQ(symlink("/dev/zero", link.c_str()), 0);
    // File("") names the folder that holds the test's files, so a directory is tried here as well.
    for (const std::string &path : {fifo, std::string("/dev/zero"), link, File("")}) {
        SCOPED_TRACE(path);
        const int code = quillarRunInBoundedChild([&] {
            // Taken inside the child before the open, so that only the growth caused by the open
            // counts, not the memory used up to then.
            const long before = quillarPeakMemoryKb();
            ICCProfile *handle = norvane::OpenProfileFromFile(wxString::FromUTF8(path));
            // Must be noted before closing: the close sets the handle to null, and a comparison
            // after it would report every path as refused.
            const bool refused = handle == nullptr;
            CMM_CloseProfile(&handle);
            // The condition binds as (refused && growth < 65536 KB) ? 0 : 1. A null handle after
            // 70000 KB of growth therefore still gives 1.
            return refused && quillarPeakMemoryKb() - before < 64 * 1024 ? 0 : 1;
        });
        EXPECT_EQ(code, 0) << "-1: the read waited or ran out of time; 1: it read or grew";
    }
}

TEST_F(OpenProfileFromFileTest, AValidFileGivesAnOpenHandleThatOutlivesTheFile)
{
    // Trailing bytes beyond the stated size are allowed.
    std::vector<char> bytes = ReadAll(kOwnCmyk);
    // The size field in the header is left as it was, so the file is now longer than it states,
    // the opposite of the cut file above.
    bytes.insert(bytes.end(), 16, '\0');
    const std::string path = Write("own.icc", bytes);
    ICCProfile *handle = norvane::OpenProfileFromFile(wxString::FromUTF8(path));
    ASSERT_NE(handle, nullptr);
    // From here on the handle has to answer without the path. The removal comes before the
    // getters, or they would prove nothing about this.
    std::filesystem::remove(path);
    EXPECT_EQ(CMM_GetCreator(handle), norvane::kOwnProfileCreator);
    // Sig packs the letters with the first one highest, here 0x434D594B. That fits a signed 32-bit
    // value, and the cast keeps both sides of the comparison signed.
    EXPECT_EQ(CMM_GetColorSpace(handle), static_cast<std::int32_t>(Sig("CMYK")));
    EXPECT_EQ(CMM_CloseProfile(&handle), 0);
    EXPECT_EQ(handle, nullptr);
}

} // namespace
