#include "engine/brain/datapath.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/brain/fileio.h"
#include "tests/support/bounded_child.h"
#include "tests/support/fifo_watchdog.h"

namespace {

struct EnvGuard {
    std::string saved;
    bool had;
    EnvGuard() : had(getenv(BRAIN_DATA_ENV) != nullptr)
    {
        if (had)
            saved = getenv(BRAIN_DATA_ENV);
    }
    ~EnvGuard()
    {
        if (had)
            setenv(BRAIN_DATA_ENV, saved.c_str(), 1);
        else
            unsetenv(BRAIN_DATA_ENV);
    }
};

TEST(DataPath, LogicalPathsMoveUnderTheDataFolder)
{
    EnvGuard guard;
    setenv(BRAIN_DATA_ENV, "/tmp/qdata/", 1);
    struct Case {
        const char *logical, *real;
    } cases[] = {
        {"/scsi0/l10n", "/tmp/qdata/l10n"},
        {"/scsi0/color/compensation", "/tmp/qdata/color/compensation"},
        {"/scsi0", "/tmp/qdata"},
        {"/scsi0/", "/tmp/qdata/"},
        {"/home/user/x.icc", "/home/user/x.icc"},
        {"/scsi01/x", "/scsi01/x"},
        {"relative/x", "relative/x"},
    };
    for (const Case &c : cases) {
        char out[256];
        ASSERT_EQ(0, brain_DataPath(c.logical, out, sizeof out)) << c.logical;
        EXPECT_STREQ(c.real, out) << c.logical;
    }
}

TEST(DataPath, WithoutTheVariableTheBuiltInFolderIsUsed)
{
    EnvGuard guard;
    unsetenv(BRAIN_DATA_ENV);
    std::string expected = std::string(QUILLAR_SOURCE_ROOT) + "/engine/data";
    EXPECT_EQ(expected, brain_DataRoot());
}

TEST(DataPath, RefusesWhatDoesNotFit)
{
    EnvGuard guard;
    setenv(BRAIN_DATA_ENV, "/tmp/qdata", 1);
    char out[12];
    EXPECT_EQ(-1, brain_DataPath("/scsi0/l10n/encoding", out, sizeof out));
    EXPECT_STREQ("", out);
    EXPECT_EQ(-1, brain_DataPath(nullptr, out, sizeof out));
    EXPECT_EQ(-1, brain_DataPath("/x", nullptr, 4));
}

// Only regular files are opened; a named pipe would make the open wait for a
// writer, a device can do anything on open.
TEST(DataFile, OnlyRegularFilesAreOpened)
{
    namespace fs = std::filesystem;
    char folder[] = "/tmp/datafile_test.XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string dir = folder;
    std::ofstream(dir + "/table") << "0.25";
    ASSERT_EQ(mkfifo((dir + "/pipe").c_str(), 0644), 0);
    ASSERT_EQ(mkdir((dir + "/folder").c_str(), 0755), 0);
    fs::create_symlink(dir + "/table", dir + "/link-to-table");
    fs::create_symlink(dir + "/pipe", dir + "/link-to-pipe");
    fs::create_symlink(dir + "/gone", dir + "/dangling");

    struct Case {
        std::string path;
        bool opened;
    } cases[] = {
        {dir + "/table", true},
        {dir + "/link-to-table", true},
        {dir + "/pipe", false},
        {dir + "/link-to-pipe", false},
        {dir + "/folder", false},
        {dir + "/missing", false},
        {dir + "/dangling", false},
        {"/dev/null", false},
        {"/dev/zero", false},
        {"", false},
    };
    for (const Case &c : cases) {
        bool opened = false;
        std::string text;
        bool finished = quillarFinishesDespiteFifos(
            [&] {
                FILE *f = brain_OpenDataFile(c.path.c_str());
                opened = f != nullptr;
                if (f != nullptr) {
                    char buffer[16] = {};
                    text.assign(buffer, file_Read(f, buffer, sizeof buffer));
                    file_Close(f);
                }
            },
            {dir + "/pipe"});
        ASSERT_TRUE(finished) << c.path << ": the open waited";
        EXPECT_EQ(opened, c.opened) << c.path;
        if (c.opened) {
            EXPECT_EQ(text, "0.25") << c.path;
        }
    }
    EXPECT_EQ(brain_OpenDataFile(nullptr), nullptr);
    fs::remove_all(dir);
}

}  // namespace

namespace {

// A whole data file: its bytes with a terminating NUL, bounded by its size.
TEST(DataFile, ReadsAWholeRegularFileUpToItsSize)
{
    namespace fs = std::filesystem;
    char folder[] = "/tmp/datafile_read.XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string dir = folder;
    const std::string text("CGATS.17\n\0binary\xff", 18);
    std::ofstream(dir + "/file", std::ios::binary) << text;
    std::ofstream(dir + "/empty", std::ios::binary).flush();
    ASSERT_EQ(mkfifo((dir + "/pipe").c_str(), 0644), 0);

    char *bytes = nullptr;
    size_t size = 99;
    ASSERT_EQ(0, brain_ReadDataFile((dir + "/file").c_str(), 1000, &bytes, &size));
    EXPECT_EQ(std::string(bytes, size), text);
    EXPECT_EQ(bytes[size], '\0');
    free(bytes);

    ASSERT_EQ(0, brain_ReadDataFile((dir + "/empty").c_str(), 1000, &bytes, &size));
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(bytes[0], '\0');
    free(bytes);

    // One byte over the limit is refused whole.
    EXPECT_EQ(-1, brain_ReadDataFile((dir + "/file").c_str(), text.size() - 1, &bytes, &size));
    EXPECT_EQ(bytes, nullptr);
    EXPECT_EQ(size, 0u);
    ASSERT_EQ(0, brain_ReadDataFile((dir + "/file").c_str(), text.size(), &bytes, &size));
    free(bytes);

    for (const std::string &path : {dir + "/pipe", dir, std::string("/dev/zero"), dir + "/missing"}) {
        SCOPED_TRACE(path);
        const int code = quillarRunInBoundedChild([&] {
            char *read = nullptr;
            size_t length = 7;
            const long before = quillarPeakMemoryKb();
            const int rc = brain_ReadDataFile(path.c_str(), SIZE_MAX - 1, &read, &length);
            const bool grew = quillarPeakMemoryKb() - before > 64 * 1024;
            return rc == -1 && read == nullptr && length == 0 && !grew ? 0 : 1;
        });
        EXPECT_EQ(code, 0) << "-1: the read waited; 1: it read something";
    }
    EXPECT_EQ(-1, brain_ReadDataFile(nullptr, 10, &bytes, &size));
    EXPECT_EQ(-1, brain_ReadDataFile((dir + "/file").c_str(), 10, nullptr, &size));
    fs::remove_all(dir);
}

}  // namespace
