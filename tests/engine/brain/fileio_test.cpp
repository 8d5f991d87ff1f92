/*
 * Exercises the file_ functions on real files: opening, reading, seeking, formatted text, path
 * queries, deletion and folder creation. The fixture gives each test a fresh temporary folder and
 * removes it with its contents afterwards, even if an assertion ended the test early, so tests
 * share nothing on disk. Several tests prepare or check contents with plain C++ streams, so that a
 * mistake in the functions under test cannot hide itself.
 */
#include "engine/brain/fileio.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

class FileIoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = ::testing::TempDir() + "fileio_XXXXXX";
        // mkdtemp replaces the X characters in place, so it needs a writable, null-terminated
        // copy; the finished name is read back from the same buffer.
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back(0);
        ASSERT_NE(mkdtemp(buffer.data()), nullptr);
        dir_ = buffer.data();
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    std::string path(const std::string &name) const { return dir_ + "/" + name; }
    static void writeText(const std::string &p, const std::string &text)
    {
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before the caller opens it.
        std::ofstream(p, std::ios::binary) << text;
    }
    static std::string readText(const std::string &p)
    {
        std::ifstream in(p, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    std::string dir_;
};

// Each flag combination shows its mode through what it does to a missing
// file and to an existing "hello": whether it opens, what a first read
// gets, and what writing "XY" at the start leaves.
TEST_F(FileIoTest, OpenFlagsChooseTheMode)
{
    // Rows that differ only in 0x8000, such as 0x0015 and 0x8015, expect the same results.
    // firstByte is -1 where reading is not allowed and also where opening has truncated the file.
    struct Case {
        uint32_t flags;
        const char *mode;          // for messages only
        bool opensMissing;
        int firstByte;             // first read on "hello", -1 none
        // Read-only modes keep "hello" because the write fails, "rb+" overwrites in place,
        // truncating modes leave just "XY", and append modes write at the end whatever the seek
        // did.
        const char *afterWrite;
    } cases[] = {
        {0x0002, "rb", false, 'h', "hello"},
        {0x8002, "rb", false, 'h', "hello"},
        {0x0022, "r", false, 'h', "hello"},
        {0x0004, "wb", true, -1, "XY"},
        {0x0015, "wb", true, -1, "XY"},
        {0x8015, "wb", true, -1, "XY"},
        {0x000C, "ab", true, -1, "helloXY"},
        {0x002C, "a", true, -1, "helloXY"},
        {0x802C, "a", true, -1, "helloXY"},
        {0x0006, "rb+", false, 'h', "XYllo"},
        {0x0000, "rb+", false, 'h', "XYllo"},
        {0x8000, "rb+", false, 'h', "XYllo"},
        {0x0001, "rb+", false, 'h', "XYllo"},
        {0x0016, "wb+", true, -1, "XY"},
        {0x0017, "wb+", true, -1, "XY"},
        {0x0010, "wb+", true, -1, "XY"},
        {0x000E, "ab+", true, 'h', "helloXY"},
        {0x0008, "ab+", true, 'h', "helloXY"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << c.flags << " (" << c.mode << ")");
        std::string missing = path("missing");
        FILE *f = file_Open(missing.c_str(), c.flags);
        EXPECT_EQ(f != nullptr, c.opensMissing);
        if (f != nullptr)
            file_Close(f);
        // A file created by this row must not be there for the next one. If none was created, the
        // unlink fails harmlessly.
        unlink(missing.c_str());

        std::string existing = path("existing");
        writeText(existing, "hello");
        f = file_Open(existing.c_str(), c.flags);
        ASSERT_NE(f, nullptr);
        unsigned char byte = 0;
        size_t got = file_Read(f, &byte, 1);
        EXPECT_EQ(got == 1 ? byte : -1, c.firstByte);
        // The probing read may have left an error or end-of-file mark. The seek after it is needed
        // too: C requires a positioning call between reading and writing on an update stream,
        // unless the read hit the end.
        file_ClearError(f);
        EXPECT_EQ(file_Seek(f, 0, 0), 0);
        // Read-only modes refuse this write, so its result is not checked; the file contents after
        // the flushing close decide.
        file_Write(f, "XY", 2);
        file_Close(f);
        EXPECT_EQ(readText(existing), c.afterWrite);
    }
    EXPECT_EQ(file_Open(nullptr, 2), nullptr);
}

// Byte counts, sizes and yes/no queries give 0 for null, while status and character calls give -1.
// End of file is the exception with 1, so a loop that reads until the end stops.
TEST_F(FileIoTest, NullStreamsAreTolerated)
{
    char buffer[8];
    EXPECT_EQ(file_Close(nullptr), -1);
    EXPECT_EQ(file_Read(nullptr, buffer, 8), 0u);
    EXPECT_EQ(file_Write(nullptr, buffer, 8), 0u);
    EXPECT_EQ(file_Seek(nullptr, 0, 0), -1);
    EXPECT_EQ(file_Tell(nullptr), -1);
    EXPECT_EQ(file_GetSize(nullptr), 0);
    EXPECT_EQ(file_GetChar(nullptr), -1);
    EXPECT_EQ(file_PutChar(nullptr, 'a'), -1);
    EXPECT_EQ(file_UngetChar(nullptr, 'a'), -1);
    EXPECT_EQ(file_GetLine(nullptr, buffer, 8), nullptr);
    EXPECT_EQ(file_Printf(nullptr, "%d", 1), -1);
    int value = 0;
    EXPECT_EQ(file_Scanf(nullptr, "%d", &value), -1);
    EXPECT_EQ(file_Error(nullptr), 0);
    file_ClearError(nullptr);
    EXPECT_EQ(file_Flush(nullptr), -1);
    EXPECT_EQ(file_Eof(nullptr), 1);
    EXPECT_EQ(file_Exists(nullptr), 0);
    EXPECT_EQ(file_IsDir(nullptr), 0);
    EXPECT_EQ(file_IsFile(nullptr), 0);
    EXPECT_EQ(file_Delete(nullptr), -1);
    EXPECT_EQ(file_MakeDir(nullptr, 0x200), -1);
}

TEST_F(FileIoTest, SeekTellAndSizeUse64BitPositions)
{
    std::string p = path("ten");
    writeText(p, "0123456789");
    FILE *f = file_Open(p.c_str(), 0x0006);
    ASSERT_NE(f, nullptr);

    // Origins are 0 for the start, 1 for the current position and 2 for the end: -4 from the end
    // of ten bytes is 6.
    EXPECT_EQ(file_Seek(f, -4, 2), 0);
    EXPECT_EQ(file_Tell(f), 6);
    char tail[5] = {};
    EXPECT_EQ(file_Read(f, tail, 4), 4u);
    EXPECT_STREQ(tail, "6789");

    EXPECT_EQ(file_Seek(f, 2, 0), 0);
    EXPECT_EQ(file_Seek(f, 3, 1), 0);
    EXPECT_EQ(file_Tell(f), 5);
    EXPECT_EQ(file_Seek(f, -2, 1), 0);
    EXPECT_EQ(file_Tell(f), 3);

    // Refused: before the start, an unknown origin; the position stays.
    EXPECT_EQ(file_Seek(f, -1, 0), -1);
    EXPECT_EQ(file_Seek(f, -11, 2), -1);
    EXPECT_EQ(file_Seek(f, 0, 3), -1);
    EXPECT_EQ(file_Tell(f), 3);

    // Unflushed writes count in the size; the position is kept.
    EXPECT_EQ(file_Seek(f, 0, 2), 0);
    EXPECT_EQ(file_Write(f, "abcde", 5), 5u);
    EXPECT_EQ(file_Seek(f, 4, 0), 0);
    // Ten original bytes plus five appended make 15. Reading '4' afterwards shows that the stream
    // really stands where file_Tell says.
    EXPECT_EQ(file_GetSize(f), 15);
    EXPECT_EQ(file_Tell(f), 4);
    EXPECT_EQ(file_GetChar(f), '4');

    // Positions beyond 4 GiB are not cut to 32 bits.
    const int64_t far = (int64_t{5} << 30) + 7;
    // 5 * 2^30 + 7 is 5368709127; cut to 32 bits it would come back as 1073741831. Seeking past
    // the end does not grow the file by itself.
    EXPECT_EQ(file_Seek(f, far, 0), 0);
    EXPECT_EQ(file_Tell(f), far);
    EXPECT_EQ(file_Seek(f, 1, 1), 0);
    EXPECT_EQ(file_Tell(f), far + 1);
    file_Close(f);
}

TEST_F(FileIoTest, CharactersLinesAndFormattedText)
{
    std::string p = path("text");
    FILE *f = file_Open(p.c_str(), 0x0017);
    ASSERT_NE(f, nullptr);
    // "42 lab 0.50" has 11 characters, and the newline makes 12.
    EXPECT_EQ(file_Printf(f, "%d %s %.2f\n", 42, "lab", 0.5), 12);
    EXPECT_EQ(file_PutChar(f, 'Z'), 'Z');
    EXPECT_EQ(file_Flush(f), 0);

    EXPECT_EQ(file_Seek(f, 0, 0), 0);
    int n = 0;
    char word[8] = {};
    double d = 0;
    EXPECT_EQ(file_Scanf(f, "%d %7s %lf", &n, word, &d), 3);
    EXPECT_EQ(n, 42);
    EXPECT_STREQ(word, "lab");
    EXPECT_DOUBLE_EQ(d, 0.5);

    EXPECT_EQ(file_Seek(f, 0, 0), 0);
    char line[64];
    EXPECT_EQ(file_GetLine(f, line, sizeof line), line);
    EXPECT_STREQ(line, "42 lab 0.50\n");
    char small[4];
    // A size of 0 must consume nothing: the next call still finds the "Z".
    EXPECT_EQ(file_GetLine(f, small, 0), nullptr);
    EXPECT_EQ(file_GetLine(f, small, sizeof small), small);
    EXPECT_STREQ(small, "Z");
    EXPECT_NE(file_Eof(f), 0);
    EXPECT_EQ(file_GetChar(f), -1);
    EXPECT_EQ(file_GetLine(f, line, sizeof line), nullptr);

    EXPECT_EQ(file_Seek(f, 0, 0), 0);
    EXPECT_EQ(file_GetChar(f), '4');
    // The pushed-back character need not be the one just read. It comes back once, then reading
    // goes on with the file's '2'.
    EXPECT_EQ(file_UngetChar(f, 'Q'), 'Q');
    EXPECT_EQ(file_GetChar(f), 'Q');
    EXPECT_EQ(file_GetChar(f), '2');
    EXPECT_EQ(file_Error(f), 0);
    file_Close(f);

    // A read from a write-only stream is a stream error, cleared on request.
    f = file_Open(p.c_str(), 0x0004);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(file_GetChar(f), -1);
    EXPECT_NE(file_Error(f), 0);
    file_ClearError(f);
    EXPECT_EQ(file_Error(f), 0);
    file_Close(f);
}

TEST_F(FileIoTest, ExistsAndKindsIgnoreOneTrailingSeparator)
{
    std::string folder = path("folder");
    ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
    std::string file = path("file.bin");
    writeText(file, "x");

    // Either kind of slash may end the path, and a lone "/" must still be found as the root
    // folder.
    struct Case {
        std::string path;
        int exists, isDir, isFile;
    } cases[] = {
        {folder, 1, 1, 0},
        {folder + "/", 1, 1, 0},
        {folder + "\\", 1, 1, 0},
        {file, 1, 0, 1},
        {path("none"), 0, 0, 0},
        {path("none") + "/", 0, 0, 0},
        {"/", 1, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(file_Exists(c.path.c_str()), c.exists);
        EXPECT_EQ(file_IsDir(c.path.c_str()), c.isDir);
        EXPECT_EQ(file_IsFile(c.path.c_str()), c.isFile);
        // Asking for both kinds succeeds if the path has either: a folder gives 1 | 0 = 1, a
        // missing path 0 | 0 = 0.
        EXPECT_EQ(file_HasMode(c.path.c_str(), FILE_MODE_DIR | FILE_MODE_REG), c.isDir | c.isFile);
    }
}

// A socket's mode carries both the folder and the regular-file bit; it is
// neither.
TEST_F(FileIoTest, OtherFileKindsAreNeitherFolderNorFile)
{
    // In the mode's type field a socket is 0xC000, which is folder 0x4000 plus regular file
    // 0x8000. Testing single bits would report both kinds, so the whole field has to be compared.
    std::string p = path("sock");
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    ASSERT_LT(p.size(), sizeof address.sun_path);
    memcpy(address.sun_path, p.c_str(), p.size() + 1);
    // Binding creates the socket file at the path. Closing fd does not remove it; the fixture's
    // cleanup does.
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);

    EXPECT_EQ(file_Exists(p.c_str()), 1);
    EXPECT_EQ(file_IsDir(p.c_str()), 0);
    EXPECT_EQ(file_IsFile(p.c_str()), 0);
    EXPECT_EQ(file_Delete(p.c_str()), -1);
    EXPECT_EQ(file_Exists(p.c_str()), 1);
    close(fd);

    EXPECT_EQ(file_IsDir("/dev/null"), 0);
    EXPECT_EQ(file_IsFile("/dev/null"), 0);
}

TEST_F(FileIoTest, DeleteOnlyRemovesRegularFiles)
{
    std::string file = path("gone");
    writeText(file, "x");
    EXPECT_EQ(file_Delete(file.c_str()), 0);
    EXPECT_EQ(file_Exists(file.c_str()), 0);
    // Deleting a file that is already gone counts as a failure.
    EXPECT_EQ(file_Delete(file.c_str()), -1);

    std::string folder = path("keep");
    ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
    EXPECT_EQ(file_Delete(folder.c_str()), -1);
    EXPECT_EQ(file_IsDir(folder.c_str()), 1);
}

TEST_F(FileIoTest, MakeDirCreatesParentsOnlyWhenAsked)
{
    std::string deep = path("a/b/c");
    // Without 0x200 the missing parents make the call fail, and no part of the path is created.
    EXPECT_EQ(file_MakeDir(deep.c_str(), 0), -1);
    EXPECT_EQ(file_Exists(path("a").c_str()), 0);

    EXPECT_EQ(file_MakeDir(deep.c_str(), 0x200), 0);
    EXPECT_EQ(file_IsDir(path("a").c_str()), 1);
    EXPECT_EQ(file_IsDir(path("a/b").c_str()), 1);
    EXPECT_EQ(file_IsDir(deep.c_str()), 1);

    EXPECT_EQ(file_MakeDir(deep.c_str(), 0), 0);      // exists already
    EXPECT_EQ(file_MakeDir(deep.c_str(), 0x200), 0);
    EXPECT_EQ(file_MakeDir(path("a/b/d").c_str(), 0), 0);
    EXPECT_EQ(file_IsDir(path("a/b/d").c_str()), 1);
    EXPECT_EQ(file_MakeDir(path("x/y/").c_str(), 0x200), 0);
    EXPECT_EQ(file_IsDir(path("x/y").c_str()), 1);

    // A regular file in the way stops the walk.
    writeText(path("plain"), "x");
    EXPECT_EQ(file_MakeDir(path("plain/sub/more").c_str(), 0x200), -1);
    EXPECT_EQ(file_IsFile(path("plain").c_str()), 1);
}

// The parent walk works in a 260-byte copy that also gets a trailing "/":
// a path that does not fit is refused and nothing is created.
TEST_F(FileIoTest, MakeDirParentsRefusesPathsBeyondItsBuffer)
{
    // Extends the path of top to exactly the given length. That path must start at least two
    // characters shorter than length.
    auto pathOfLength = [&](const std::string &top, size_t length) {
        // Components of up to 40 characters; never leave a remainder of 1,
        // which a "/" and a name cannot fill.
        std::string p = path(top);
        while (p.size() + 1 < length) {
            size_t remaining = length - p.size();
            // One character is kept for the "/". With 42 left, a piece of 40 would leave 42 - 1 -
            // 40 = 1, so it becomes 39 and the last round adds "/d".
            size_t piece = std::min<size_t>(remaining - 1, 40);
            if (remaining - 1 - piece == 1)
                --piece;
            p += "/" + std::string(piece, 'd');
        }
        return p;
    };
    ASSERT_LT(path("t").size() + 2, 200u);

    std::string fits = pathOfLength("fits", 258);  // 258 + "/" + terminator = 260
    ASSERT_EQ(fits.size(), 258u);
    EXPECT_EQ(file_MakeDir(fits.c_str(), 0x200), 0);
    EXPECT_EQ(file_IsDir(fits.c_str()), 1);

    // The slash is already there, so 259 characters and the terminator fill the 260 bytes exactly,
    // provided no second slash is added.
    std::string fitsWithSlash = pathOfLength("slash", 258) + "/";
    ASSERT_EQ(fitsWithSlash.size(), 259u);
    EXPECT_EQ(file_MakeDir(fitsWithSlash.c_str(), 0x200), 0);
    EXPECT_EQ(file_IsDir(fitsWithSlash.c_str()), 1);

    // 259 + "/" + terminator = 261, one byte too many.
    std::string tooLong = pathOfLength("long", 259);
    ASSERT_EQ(tooLong.size(), 259u);
    EXPECT_EQ(file_MakeDir(tooLong.c_str(), 0x200), -1);
    // Not even the top component may exist, so the length has to be judged before the first folder
    // is made.
    EXPECT_EQ(file_Exists(path("long").c_str()), 0);

    std::string veryLong = pathOfLength("huge", 5000);
    EXPECT_EQ(file_MakeDir(veryLong.c_str(), 0x200), -1);
    EXPECT_EQ(file_Exists(path("huge").c_str()), 0);
}

}  // namespace
