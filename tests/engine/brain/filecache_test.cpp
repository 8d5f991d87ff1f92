#include "engine/brain/filecache.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/fifo_watchdog.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<unsigned char>;

Bytes pattern(size_t n, unsigned char seed)
{
    Bytes bytes(n);
    for (size_t i = 0; i < n; i++)
        bytes[i] = static_cast<unsigned char>(seed + i * 7 + (i >> 8));
    return bytes;
}

// Writes a file behind the cache's back.
void writeRaw(const std::string &path, const Bytes &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes readRaw(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Read {
    int code;
    Bytes bytes;
};

Read readCached(const std::string &path)
{
    unsigned char *data = reinterpret_cast<unsigned char *>(1);
    uint32_t length = 12345;
    Read r;
    r.code = Quillar_ReadFileCached(path.c_str(), &data, &length);
    if (r.code == 0) {
        r.bytes.assign(data, data + length);
        free(data);
    } else {
        EXPECT_EQ(data, nullptr);
    }
    return r;
}

// True when the cache answers for the path: the file on disk is changed
// behind the cache's back and the read still returns the old bytes.
bool isCached(const std::string &path)
{
    Bytes before = readRaw(path);
    Bytes changed = before;
    changed.push_back(0xAB);
    writeRaw(path, changed);
    Read r = readCached(path);
    EXPECT_EQ(r.code, 0);
    bool cached = r.bytes == before;
    if (!cached) {
        EXPECT_EQ(r.bytes, changed);
    }
    return cached;
}

class FileCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Quillar_ClearFileCache();
        char folder[] = "/tmp/filecache_test.XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        dir = folder;
    }
    void TearDown() override
    {
        Quillar_ClearFileCache();
        fs::remove_all(dir);
    }
    std::string file(const char *name) const { return dir + "/" + name; }
    std::vector<std::string> listing() const
    {
        std::vector<std::string> names;
        for (const auto &e : fs::directory_iterator(dir))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string dir;
};

TEST(FileCacheHash, OneAtATimePublishedValues)
{
    // Reference values computed once with an independent Python version of
    // Bob Jenkins' one-at-a-time hash.
    struct {
        const char *text;
        uint32_t hash;
    } cases[] = {
        {"", 0x0u},
        {"a", 0xca2e9442u},
        {"The quick brown fox jumps over the lazy dog", 0x519e91f5u},
        {"/scsi0/color/compensation", 0xded70708u},
        {"\xE9\x80\xFF", 0x5fc9cdacu},  // bytes above 0x7F count as unsigned
    };
    for (const auto &c : cases)
        EXPECT_EQ(Quillar_OneAtATimeHash(c.text), c.hash) << c.text;
    EXPECT_EQ(Quillar_OneAtATimeHash(nullptr), 0u);
}

TEST_F(FileCacheTest, ReadResultCodes)
{
    unsigned char *data = nullptr;
    uint32_t length = 0;
    std::string path = file("a");
    writeRaw(path, pattern(10, 1));
    EXPECT_EQ(Quillar_ReadFileCached(nullptr, &data, &length), 3);
    EXPECT_EQ(Quillar_ReadFileCached(path.c_str(), nullptr, &length), 3);
    EXPECT_EQ(Quillar_ReadFileCached(path.c_str(), &data, nullptr), 3);

    EXPECT_EQ(readCached(file("missing")).code, 1);

    Read r = readCached(path);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.bytes, pattern(10, 1));
    EXPECT_EQ(readCached(path).bytes, pattern(10, 1));  // from the cache now
}

TEST_F(FileCacheTest, NamedPipeIsNotOpened)
{
    std::string pipe = file("pipe");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
    int code = -1;
    ASSERT_TRUE(quillarFinishesDespiteFifos([&] { code = readCached(pipe).code; }, {pipe}))
        << "the read waited on the pipe";
    EXPECT_EQ(code, 1);
}

TEST_F(FileCacheTest, ShortReadGivesFour)
{
    // sysfs attributes report a length of a page but deliver only their text.
    const char *attribute = "/sys/devices/system/cpu/online";
    struct stat info;
    if (stat(attribute, &info) != 0 || info.st_size != 4096)
        GTEST_SKIP() << "no sysfs attribute to read short";
    EXPECT_EQ(readCached(attribute).code, 4);
}

TEST_F(FileCacheTest, FileBeyondThirtyTwoBitLengthGivesTwo)
{
    std::string path = file("huge");
    int fd = creat(path.c_str(), 0644);
    ASSERT_GE(fd, 0);
    int resized = ftruncate(fd, (off_t)5 << 30);  // sparse: no blocks used
    close(fd);
    if (resized != 0)
        GTEST_SKIP() << "no sparse 5 GiB file here";
    EXPECT_EQ(readCached(path).code, 2);
}

TEST_F(FileCacheTest, EmptyFileGivesOneZeroByte)
{
    std::string path = file("empty");
    writeRaw(path, {});
    for (int pass = 0; pass < 2; pass++) {  // from the file, then from the cache
        unsigned char *data = nullptr;
        uint32_t length = 99;
        ASSERT_EQ(Quillar_ReadFileCached(path.c_str(), &data, &length), 0);
        EXPECT_EQ(length, 0u);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data[0], 0);
        free(data);
    }
    EXPECT_TRUE(isCached(path));
}

TEST_F(FileCacheTest, SizeLimitOfOneFile)
{
    std::string atLimit = file("at"), overLimit = file("over");
    writeRaw(atLimit, pattern(32768, 3));
    writeRaw(overLimit, pattern(32769, 4));
    EXPECT_EQ(readCached(atLimit).bytes, pattern(32768, 3));
    EXPECT_EQ(readCached(overLimit).bytes, pattern(32769, 4));
    EXPECT_TRUE(isCached(atLimit));
    EXPECT_FALSE(isCached(overLimit));
}

TEST_F(FileCacheTest, EvictsLeastRecentlyUsed)
{
    std::string a = file("a"), b = file("b"), c = file("c");
    writeRaw(a, pattern(30000, 1));
    writeRaw(b, pattern(30000, 2));
    writeRaw(c, pattern(30000, 3));
    readCached(a);
    readCached(b);
    readCached(c);  // 90000 bytes would exceed the total: a leaves
    EXPECT_TRUE(isCached(b));
    EXPECT_TRUE(isCached(c));
    EXPECT_FALSE(isCached(a));  // re-read: now b is the oldest and leaves
    EXPECT_FALSE(isCached(b));
}

TEST_F(FileCacheTest, ReadingMovesToHead)
{
    std::string a = file("a"), b = file("b"), c = file("c");
    writeRaw(a, pattern(30000, 1));
    writeRaw(b, pattern(30000, 2));
    writeRaw(c, pattern(30000, 3));
    readCached(a);
    readCached(b);
    readCached(a);  // a becomes the most recent
    readCached(c);  // b leaves
    EXPECT_TRUE(isCached(a));
    EXPECT_TRUE(isCached(c));
    EXPECT_FALSE(isCached(b));
}

TEST_F(FileCacheTest, SmallFilesShareTheTotal)
{
    // 64 files of 1024 bytes fill the total exactly; one more byte evicts
    // only the oldest.
    std::vector<std::string> paths;
    for (int i = 0; i < 64; i++) {
        paths.push_back(file(("f" + std::to_string(i)).c_str()));
        writeRaw(paths.back(), pattern(1024, static_cast<unsigned char>(i)));
        readCached(paths.back());
    }
    std::string extra = file("extra");
    writeRaw(extra, pattern(1, 9));
    readCached(extra);
    for (int i = 63; i >= 1; i--)
        EXPECT_TRUE(isCached(paths[i])) << i;
    EXPECT_FALSE(isCached(paths[0]));
}

TEST_F(FileCacheTest, WriteReplacesFileAndCache)
{
    std::string path = file("w");
    writeRaw(path, pattern(100, 1));
    readCached(path);
    Bytes fresh = pattern(200, 2);
    EXPECT_EQ(Quillar_WriteFileCached(path.c_str(), fresh.data(), 200), 0);
    EXPECT_EQ(readRaw(path), fresh);
    EXPECT_TRUE(isCached(path));  // the cache holds the written bytes

    // Shorter contents reuse the entry; a zero-length write empties the file.
    Bytes shorter = pattern(50, 3);
    EXPECT_EQ(Quillar_WriteFileCached(path.c_str(), shorter.data(), 50), 0);
    EXPECT_EQ(readCached(path).bytes, shorter);
    EXPECT_EQ(Quillar_WriteFileCached(path.c_str(), shorter.data(), 0), 0);
    EXPECT_EQ(readRaw(path).size(), 0u);
    EXPECT_EQ(readCached(path).bytes, Bytes());
    EXPECT_EQ(listing(), std::vector<std::string>{"w"});  // no temporary left behind
}

TEST_F(FileCacheTest, LargeWriteDropsOlderEntry)
{
    std::string path = file("w");
    writeRaw(path, pattern(100, 1));
    readCached(path);
    Bytes large = pattern(40000, 5);
    EXPECT_EQ(Quillar_WriteFileCached(path.c_str(), large.data(), 40000), 0);
    EXPECT_EQ(readCached(path).bytes, large);
    EXPECT_FALSE(isCached(path));
}

TEST_F(FileCacheTest, WriteResultCodes)
{
    Bytes bytes = pattern(10, 1);
    EXPECT_EQ(Quillar_WriteFileCached(nullptr, bytes.data(), 10), 3);
    EXPECT_EQ(Quillar_WriteFileCached(file("x").c_str(), nullptr, 10), 3);
    EXPECT_EQ(Quillar_WriteFileCached(file("no/such/folder").c_str(), bytes.data(), 10), 3);
    EXPECT_FALSE(fs::exists(file("x")));
}

TEST_F(FileCacheTest, WriteThatCannotOpenLeavesCacheAlone)
{
    std::string sub = file("sub"), moved = file("moved");
    fs::create_directory(sub);
    std::string path = sub + "/f";
    writeRaw(path, pattern(100, 1));
    readCached(path);
    fs::rename(sub, moved);  // the path's folder is gone for the write
    Bytes other = pattern(100, 2);
    EXPECT_EQ(Quillar_WriteFileCached(path.c_str(), other.data(), 100), 3);
    fs::rename(moved, sub);
    EXPECT_TRUE(isCached(path));
    EXPECT_EQ(readRaw(path).size(), 101u);
}

TEST_F(FileCacheTest, ShortWriteGivesFiveAndKeepsOldFile)
{
    std::string path = file("w");
    Bytes old = pattern(100, 1);
    writeRaw(path, old);
    readCached(path);

    // A file-size limit makes the write stop short.
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit small = saved;
    small.rlim_cur = 1000;
    void (*previous)(int) = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    Bytes big = pattern(20000, 2);
    int code = Quillar_WriteFileCached(path.c_str(), big.data(), 20000);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);

    EXPECT_EQ(code, 5);
    EXPECT_EQ(readRaw(path), old);  // the old contents survive
    EXPECT_EQ(listing(), std::vector<std::string>{"w"});
    EXPECT_FALSE(isCached(path));  // and the entry was dropped
}

TEST_F(FileCacheTest, WriteKeepsPermissionsOfReplacedFile)
{
    std::string path = file("w");
    writeRaw(path, pattern(10, 1));
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    Bytes bytes = pattern(20, 2);
    ASSERT_EQ(Quillar_WriteFileCached(path.c_str(), bytes.data(), 20), 0);
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST_F(FileCacheTest, ReleaseAndClearDropEntries)
{
    std::string a = file("a"), b = file("b");
    writeRaw(a, pattern(10, 1));
    writeRaw(b, pattern(10, 2));
    readCached(a);
    readCached(b);
    Quillar_ReleaseCachedFile(a.c_str());
    Quillar_ReleaseCachedFile(nullptr);
    EXPECT_FALSE(isCached(a));
    EXPECT_TRUE(isCached(b));
    Quillar_ClearFileCache();
    EXPECT_FALSE(isCached(b));
}

TEST_F(FileCacheTest, PathsCompareExactly)
{
    std::string lower = file("name"), upper = file("NAME");
    writeRaw(lower, pattern(10, 1));
    writeRaw(upper, pattern(10, 2));
    EXPECT_EQ(readCached(lower).bytes, pattern(10, 1));
    EXPECT_EQ(readCached(upper).bytes, pattern(10, 2));
    EXPECT_EQ(readCached(lower).bytes, pattern(10, 1));
}

TEST_F(FileCacheTest, LogicalDataPathsShareTheRealFile)
{
    const char *saved = getenv("QUILLAR_DATA");
    std::string previous = saved ? saved : "";
    setenv("QUILLAR_DATA", dir.c_str(), 1);
    Bytes bytes = pattern(64, 7);
    int code = Quillar_WriteFileCached("/scsi0/calibration", bytes.data(), 64);
    if (saved)
        setenv("QUILLAR_DATA", previous.c_str(), 1);
    else
        unsetenv("QUILLAR_DATA");
    EXPECT_EQ(code, 0);
    EXPECT_EQ(readRaw(file("calibration")), bytes);
    EXPECT_TRUE(isCached(file("calibration")));  // one entry for both names
}

TEST(FileId, MakeAndParse)
{
    struct {
        uint32_t value;
        const char *text;
    } cases[] = {
        {0x4000000u, "ICC00000"},
        {0x0u, "UNK00000"},
        {(1u << 25) | 6u, "USR0000A"},
        {(14u << 25) | 0x1FFFFFFu, "XRSZZZZZ"},
        {(7u << 25) | (31u << 20) | (6u << 15) | (5u << 10) | (12u << 5) | 1u, "PRFZA5G1"},
    };
    for (const auto &c : cases) {
        char text[9];
        EXPECT_EQ(Quillar_MakeFileId(c.value, text), 0);
        EXPECT_STREQ(text, c.text);
        uint32_t value = 1;
        EXPECT_EQ(Quillar_ParseFileId(c.text, &value), 0);
        EXPECT_EQ(value, c.value) << c.text;
    }

    // Type 15 writes "UNK", which reads back as type 0; the top bits are ignored.
    char text[9];
    Quillar_MakeFileId((15u << 25) | 0x21u, text);
    EXPECT_STREQ(text, "UNK00011");
    Quillar_MakeFileId(0xE0000000u | (2u << 25), text);
    EXPECT_STREQ(text, "ICC00000");
    uint32_t value = 7;
    EXPECT_EQ(Quillar_ParseFileId("UNK00011", &value), 0);
    EXPECT_EQ(value, 0x21u);
}

TEST(FileId, ParseRejects)
{
    struct {
        const char *text;
        int code;
    } cases[] = {
        {"ICC000000", -99}, {"ICC0000", -1}, {"", -1},        {"ABC00000", -99},
        {"ICC0000a", -99},  {"ICC00006", -99}, {"icc00000", -99}, {"ICC0 000", -99},
    };
    for (const auto &c : cases) {
        uint32_t value = 1234;
        EXPECT_EQ(Quillar_ParseFileId(c.text, &value), c.code) << c.text;
        EXPECT_EQ(value, 0u) << c.text;
    }
    EXPECT_EQ(Quillar_ParseFileId("ICC00000", nullptr), -99);
}

}  // namespace
