/*
 * Checks the MD5 functions against published digests and against the md5sum program. Data goes
 * either through the single call md5_Buffer or through md5_Init, md5_Update and md5_Final on a
 * context, and both ways must agree however the input is cut. Digests are mostly compared as
 * lowercase hex text, the form used by the tables here and by md5sum. The last test needs a shell
 * with md5sum and a writable /tmp.
 */
#include "engine/brain/md5.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The high four bits come first, as in printed digests: byte 0xd4 becomes "d4".
std::string hex(const uint8_t *digest)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < MD5_DIGEST_SIZE; i++) {
        out += digits[digest[i] >> 4];
        out += digits[digest[i] & 15];
    }
    return out;
}

std::string digestOf(const std::string &text)
{
    uint8_t digest[MD5_DIGEST_SIZE];
    md5_Buffer(text.data(), text.size(), digest);
    return hex(digest);
}

TEST(Md5, Rfc1321TestSuite)
{
    struct Case {
        const char *message;
        const char *digest;
    };
    static const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"1234567890123456789012345678901234567890123456789012345678901234567890"
         "1234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(digestOf(c.message), c.digest);

        // The same message fed one byte at a time.
        MD5Context context;
        md5_Init(&context);
        // The empty message makes no update at all, so md5_Final must also work straight after
        // md5_Init.
        for (const char *p = c.message; *p; p++)
            md5_Update(&context, p, 1);
        uint8_t digest[MD5_DIGEST_SIZE];
        md5_Final(&context, digest);
        EXPECT_EQ(hex(digest), c.digest);
    }
}

TEST(Md5, PaddingBoundaries)
{
    // Lengths around the 56-byte padding limit and the block size, checked
    // against digests taken with coreutils md5sum.
    struct Case {
        // Padding adds at least one byte and an eight-byte length: 55 + 1 + 8 = 64 still fits one
        // block, while 56 spills into a second. 1000000 is 15625 * 64, a long input that ends
        // exactly on a block edge.
        size_t length;
        const char *digest;
    };
    static const Case cases[] = {
        {55, "ef1772b6dff9a122358552954ad0df65"},
        {56, "3b0c8ac703f828b04c6c197006d17218"},
        {57, "652b906d60af96844ebd21b674f35e93"},
        {63, "b06521f39153d618550606be297466d5"},
        {64, "014842d480b571495a4a0363793f7367"},
        {65, "c743a45e0d2e6a95cb859adae0248435"},
        {1000000, "7707d6ae4e027c70eea2a935c2296f21"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.length);
        EXPECT_EQ(digestOf(std::string(c.length, 'a')), c.digest);
    }
}

TEST(Md5, FinalClearsTheWholeContext)
{
    MD5Context context;
    // The non-zero pattern makes any byte show up that neither md5_Init nor md5_Final overwrites.
    memset(&context, 0xab, sizeof(context));
    md5_Init(&context);
    // 40 bytes are less than a 64-byte block, so no full block can be processed before md5_Final
    // runs.
    md5_Update(&context, "some bytes that stay in the block buffer", 40);
    uint8_t digest[MD5_DIGEST_SIZE];
    md5_Final(&context, digest);

    MD5Context zero;
    memset(&zero, 0, sizeof(zero));
    EXPECT_EQ(memcmp(&context, &zero, sizeof(context)), 0);
}

TEST(Md5, NullArgumentsAreHarmless)
{
    md5_Init(NULL);
    md5_Update(NULL, "x", 1);
    md5_Final(NULL, NULL);
    md5_Buffer("x", 1, NULL);

    MD5Context context;
    md5_Init(&context);
    md5_Update(&context, NULL, 0);
    // The length must not be counted either: adding 10 to it would change the padding, and the
    // digest would no longer be that of the empty message.
    md5_Update(&context, NULL, 10);  // ignored: no bytes to read
    uint8_t digest[MD5_DIGEST_SIZE];
    md5_Final(&context, digest);
    EXPECT_EQ(hex(digest), "d41d8cd98f00b204e9800998ecf8427e");
}

// Random buffers fed in random chunks from odd addresses give the digests of
// coreutils md5sum over the same bytes.
TEST(Md5, MatchesMd5sumOnRandomBuffersInRandomChunks)
{
    // A fixed seed repeats the same buffers and chunks on each run, so a failure can be
    // reproduced.
    std::mt19937 random(20240611u);
    const int count = 300;
    std::vector<std::vector<uint8_t>> buffers;
    for (int i = 0; i < count; i++) {
        size_t length;
        switch (i % 4) {
        case 0: length = random() % 130; break;     // around the block edges
        case 1: length = random() % 1100; break;
        // Whole blocks plus 0, 55 or 110 bytes, for example 64 * 2 + 55 = 183.
        case 2: length = 64 * (random() % 40) + (random() % 3) * 55; break;
        default: length = random() % 70000; break;
        }
        std::vector<uint8_t> bytes(length);
        for (uint8_t &b : bytes)
            b = (uint8_t)random();
        buffers.push_back(std::move(bytes));
    }

    // Reference digests: one md5sum run over all buffers as files.
    char pattern[] = "/tmp/md5_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::filesystem::path folder(pattern);
    std::string command = "md5sum";
    for (int i = 0; i < count; i++) {
        std::string name = "buf" + std::to_string(i);
        // The temporary stream closes at the end of the statement, so the file is complete before
        // md5sum reads it.
        std::ofstream(folder / name, std::ios::binary)
            .write((const char *)buffers[i].data(), (std::streamsize)buffers[i].size());
        command += " '" + (folder / name).string() + "'";
    }
    std::map<std::string, std::string> reference;
    FILE *pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[1024];
    while (fgets(line, sizeof(line), pipe)) {
        std::istringstream fields(line);
        std::string digest, path;
        // Each output line holds the digest and then the path; keying by file name ties the digest
        // back to its buffer.
        fields >> digest >> path;
        reference[std::filesystem::path(path).filename().string()] = digest;
    }
    int status = pclose(pipe);
    std::filesystem::remove_all(folder);
    ASSERT_EQ(status, 0) << "md5sum failed";
    // Without this check, the lookup below would insert an empty string for a missing entry and
    // the MD5 code would get the blame.
    ASSERT_EQ(reference.size(), (size_t)count);

    std::vector<uint8_t> storage;
    for (int i = 0; i < count; i++) {
        const std::vector<uint8_t> &bytes = buffers[i];
        SCOPED_TRACE(i);
        // An odd start address for the bytes.
        size_t shift = 1 + random() % 7;
        // The shift is at most 7, so eight spare bytes keep the shifted copy inside the storage.
        storage.assign(bytes.size() + 8, 0);
        if (!bytes.empty())
            memcpy(storage.data() + shift, bytes.data(), bytes.size());
        const uint8_t *start = storage.data() + shift;

        MD5Context context;
        md5_Init(&context);
        size_t done = 0;
        while (done < bytes.size()) {
            size_t chunk;
            // Chunks of 0 bytes can occur and must change nothing; those of 60 to 68 bytes lie
            // around the 64-byte block size.
            switch (random() % 4) {
            case 0: chunk = random() % 4; break;
            case 1: chunk = 60 + random() % 9; break;
            case 2: chunk = random() % 200; break;
            default: chunk = random() % 5000; break;
            }
            chunk = std::min(chunk, bytes.size() - done);
            md5_Update(&context, start + done, chunk);
            done += chunk;
        }
        uint8_t digest[MD5_DIGEST_SIZE];
        md5_Final(&context, digest);
        EXPECT_EQ(hex(digest), reference["buf" + std::to_string(i)]);

        uint8_t oneShot[MD5_DIGEST_SIZE];
        md5_Buffer(start, bytes.size(), oneShot);
        EXPECT_EQ(memcmp(digest, oneShot, MD5_DIGEST_SIZE), 0);
    }
}

}  // namespace
