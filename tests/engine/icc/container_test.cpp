// The profile container: opening and its refusals, the header, tag loading
// and caching, tag changes, and reads that must stay inside the data.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/icc/icc.h"
#include "engine/icc/iccnumbers.h"
#include "engine/icc/iccwrite.h"
#include "engine/icc/tagtypes.h"
#include "tests/engine/icc/icc_test_util.h"
#include "tests/support/bounded_child.h"

using namespace icctest;

namespace {

// Raises the "ICC" channel's level for one test and captures what it logs.
class LogCapture {
public:
    // The initialiser list saves the old level before the body changes it, so the destructor can
    // put it back. googletest allows one stderr capture at a time, so two of these must not be
    // alive together; that is why the tests wrap them in their own braces.
    explicit LogCapture(int level = 3) : saved_(icc_GetLogLevel())
    {
        icc_SetLogLevel(level);
        testing::internal::CaptureStderr();
    }
    // Ends the capture on the first call and returns the stored text on later ones.
    // GetCapturedStderr may run once per capture, and done_ guards that. Anything logged after the
    // first call is not in the result.
    std::string text()
    {
        if (!done_) {
            captured_ = testing::internal::GetCapturedStderr();
            done_ = true;
        }
        return captured_;
    }
    // Calls text() for tests that did not read the log, since an open capture would abort the next
    // CaptureStderr. The level is restored afterwards.
    ~LogCapture()
    {
        text();
        icc_SetLogLevel(saved_);
    }

private:
    int saved_;
    bool done_ = false;
    std::string captured_;
};

// Opens an image from a heap block of exactly its bytes, so that any read
// beyond them is caught under AddressSanitizer.
ICCProfile *openExact(const std::vector<uint8_t> &bytes)
{
    // The local copy dies on return, so the handle must not point into it. A profile that kept the
    // pointer would show up as a use after free on its first tag read.
    std::vector<uint8_t> exact(bytes);
    exact.shrink_to_fit();
    return ICC_OpenBufferSized(exact.data(), (uint32_t)exact.size());
}

// Returns the first match, or the entry count when the signature is absent, so callers compare
// with count before using it as an index.
uint32_t firstIndex(const ICCProfile *p, uint32_t tagSig)
{
    uint32_t i = 0;
    while (i < p->tagList->count && p->tagList->entry[i].sig != tagSig)
        i++;
    return i;
}

// The order matters: tests address desc as slot 0, cprt as slot 1 and rTRC as slot 2. The tag
// sizes are 14, 15 and 18 bytes, for example 8 + 5 characters + a terminating zero for "first",
// and 12 + 3 * 2 for the curve.
std::vector<TagSpec> threeTags()
{
    return {{"desc", textTag("first")}, {"cprt", textTag("second")},
            {"rTRC", curveTag({0, 1000, 65535})}};
}

}  // namespace

// Checks that the same damaged bytes give the same message from memory and from a file, then
// covers directories that do not fit, a zero length and null arguments.
TEST(IccOpen, RefusalsGiveTheirMessage)
{
    std::vector<uint8_t> good = makeProfile(threeTags());

    std::vector<uint8_t> badMagic = good;
    // The magic number occupies bytes 36 to 39, so this spoils its last character and leaves the
    // rest of the header valid.
    badMagic[39] = 'q';
    std::vector<uint8_t> tooLarge = good;
    // One more than the true length is the smallest mismatch, so an off-by-one in the size
    // comparison would be noticed.
    put32(tooLarge, 0, (uint32_t)good.size() + 1);

    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        const char *message;
    } cases[] = {
        {"bad magic", badMagic, "<ICC> icc_open: Invalid magic number.\n"},
        {"short header", std::vector<uint8_t>(good.begin(), good.begin() + 131),
         "<ICC> icc_open: Couldn't read header.\n"},
        {"size above the data", tooLarge,
         "<ICC> icc_open: Actual size doesn't match expected size.\n"},
    };
    std::string folder = scratchFolder("refusals");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        {
            LogCapture log;
            EXPECT_EQ(openExact(c.bytes), nullptr);
            EXPECT_EQ(log.text(), c.message);
        }
        std::string path = folder + "/p.icc";
        writeFile(path, c.bytes);
        {
            // Level 1 still shows errors but not the call traces that level 3 adds.
            LogCapture log(1);
            EXPECT_EQ(ICC_Open(path.c_str()), nullptr);
            EXPECT_EQ(log.text(), c.message);
        }
    }

    // A directory larger than the declared size does not open, silently.
    std::vector<uint8_t> tooManyTags = good;
    // The tag count follows the 128-byte header. A count of 1000 needs 132 + 1000 * 12 = 12132
    // bytes, far more than the declared size.
    put32(tooManyTags, 128, 1000);
    {
        LogCapture log;
        EXPECT_EQ(openExact(tooManyTags), nullptr);
        // This call takes no length and has to rely on the size field, which is still correct
        // here, so the read stays inside the vector.
        EXPECT_EQ(ICC_OpenBuffer(tooManyTags.data()), nullptr);
        EXPECT_EQ(log.text(), "");
    }

    // A file shorter than its directory.
    std::vector<uint8_t> cut(good.begin(), good.begin() + 140);
    // The declared size is set to the real 140 bytes so that the size check passes and the
    // directory check is reached. The count is still 3, which needs 132 + 36 = 168 bytes. The
    // message is captured but not compared.
    put32(cut, 0, 140);
    {
        LogCapture log;
        std::string path = folder + "/cut.icc";
        writeFile(path, cut);
        EXPECT_EQ(ICC_Open(path.c_str()), nullptr);
    }

    // A sized image never reads beyond its length, so length 0 reads nothing.
    {
        LogCapture log(1);
        // The pointer leads to a complete profile whose size field is far above 0, so success here
        // would mean that the length argument was ignored.
        EXPECT_EQ(ICC_OpenBufferSized(good.data(), 0), nullptr);
        EXPECT_EQ(log.text(), "<ICC> icc_open: Couldn't read header.\n");
    }

    // This capture can live until the end of the test because the earlier ones have gone out of
    // scope. The six calls log one line apiece, in call order.
    LogCapture log(1);
    EXPECT_EQ(ICC_Open(nullptr), nullptr);
    EXPECT_EQ(ICC_Open(""), nullptr);
    EXPECT_EQ(ICC_OpenUTF8((folder + "/missing.icc").c_str()), nullptr);
    EXPECT_EQ(ICC_OpenBuffer(nullptr), nullptr);
    // The claimed length of 10 must not matter: the null check comes before the length is used,
    // and the message is the same as for the unsized call.
    EXPECT_EQ(ICC_OpenBufferSized(nullptr, 10), nullptr);
    EXPECT_EQ(icc_open(0, nullptr, nullptr), nullptr);
    EXPECT_EQ(log.text(), "<ICC> ICC_Open: Passed NULL name!\n"
                          "<ICC> ICC_Open: Couldn't open file.\n"
                          "<ICC> ICC_Open: Couldn't open file.\n"
                          "<ICC> ICC_Open: Passed NULL buffer!\n"
                          "<ICC> ICC_Open: Passed NULL buffer!\n"
                          "<ICC> icc_open: Internal error!\n");
    std::filesystem::remove_all(folder);
}

// A named pipe would block the open for ever; /dev/zero (also behind a
// link) and a folder hold no profile. Each is refused at once with the
// message of a file that does not open, in a child with a deadline, so that
// a regression fails here instead of hanging the suite.
TEST(IccOpen, OnlyRegularFilesOpen)
{
    const std::string folder = scratchFolder("special");
    const std::string fifo = folder + "/pipe.icc";
    // The pipe has no writer, and a plain open for reading on such a pipe waits until one appears.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string link = folder + "/zero.icc";
    ASSERT_EQ(symlink("/dev/zero", link.c_str()), 0);
    // "/dev/zero" is wrapped in std::string because the braces need a single element type for the
    // loop to deduce.
    for (const std::string &path : {fifo, std::string("/dev/zero"), link, folder}) {
        for (bool utf8 : {false, true}) {
            SCOPED_TRACE(path + (utf8 ? " (UTF-8)" : ""));
            // A failed expectation inside the child would not reach the parent's results, so the
            // verdict travels back as the return code: 0 for the right refusal, 1 for an open or
            // another message.
            const int code = quillarRunInBoundedChild([&] {
                LogCapture log(1);
                ICCProfile *profile = utf8 ? ICC_OpenUTF8(path.c_str()) : ICC_Open(path.c_str());
                // The result is noted before ICC_Close, which sets the pointer to null. Testing
                // the pointer afterwards would report every open as refused.
                const bool refused = profile == nullptr;
                ICC_Close(&profile);
                return refused && log.text() == "<ICC> ICC_Open: Couldn't open file.\n" ? 0 : 1;
            });
            EXPECT_EQ(code, 0) << "-1: the open waited; 1: it opened or gave another message";
        }
    }
    std::filesystem::remove_all(folder);
}

// Writes distinct values at fixed byte offsets and checks which field of the decoded header
// receives them. The date is checked twice, with values below and above the valid ranges.
TEST(IccOpen, DecodesTheHeaderAndRepairsTheDate)
{
    std::vector<uint8_t> bytes = makeProfile(threeTags(), 0x04200000, "CMYK");
    put32(bytes, 44, 0x00000003);                 // flags
    put32(bytes, 56, 0x11223344);                 // attributes, high word
    put32(bytes, 60, 0x55667788);                 // attributes, low word
    put32(bytes, 64, 2);                          // intent
    put32(bytes, 80, sig("kvtI"));                // creator
    for (int i = 0; i < 16; i++)
        bytes[84 + i] = (uint8_t)(i + 1);
    // The reserved area begins at byte 100, after the 16-byte profile ID at 84, so byte 127 is
    // reserved[27], the last byte of the header.
    bytes[127] = 0x5A;
    // The six date numbers are year, month, day, hour, minute and second. Here the month and day
    // are too small, and the hour, minute and second are too large.
    put16(bytes, 24, 0);
    put16(bytes, 26, 0);
    put16(bytes, 28, 0);
    put16(bytes, 30, 25);
    put16(bytes, 32, 61);
    put16(bytes, 34, 61);

    ProfileCloser c{openExact(bytes)};
    ASSERT_NE(c.p, nullptr);
    const ICCHeader *h = c.p->header;
    EXPECT_EQ(h->size, bytes.size());
    EXPECT_EQ(h->cmmId, sig("lcms"));
    EXPECT_EQ(h->version, 0x04200000u);
    EXPECT_EQ(h->deviceClass, sig("mntr"));
    EXPECT_EQ(h->colorSpace, sig("CMYK"));
    EXPECT_EQ(h->pcs, sig("XYZ "));
    EXPECT_EQ(h->magic, ICC_MAGIC);
    EXPECT_EQ(h->platform, sig("APPL"));
    EXPECT_EQ(h->flags, 3u);
    // The two attribute words are stored in reverse: index 0 holds the low word from byte 60 and
    // index 1 the high word from byte 56.
    EXPECT_EQ(h->attributes[0], 0x55667788u);
    EXPECT_EQ(h->attributes[1], 0x11223344u);
    EXPECT_EQ(h->renderingIntent, 2u);
    // The illuminant is signed 15.16 fixed point: 0xF6D6 is 63190, and 63190 / 65536 is about
    // 0.9642. 0x10000 is 1.0.
    EXPECT_EQ(h->illuminant[0], 0xF6D6);
    EXPECT_EQ(h->illuminant[1], 0x10000);
    EXPECT_EQ(h->creator, sig("kvtI"));
    EXPECT_EQ(h->profileID[0], 1);
    EXPECT_EQ(h->profileID[15], 16);
    EXPECT_EQ(h->reserved[27], 0x5A);
    // Bad parts are repaired one by one instead of failing the open: month and day 0 become 1, and
    // hour 25, minute 61 and second 61 become 0. Year 0 is accepted as it is.
    const uint16_t repaired[6] = {0, 1, 1, 0, 0, 0};
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(h->date[i], repaired[i]) << i;

    EXPECT_EQ(ICC_GetColorSpace(c.p), sig("CMYK"));
    EXPECT_EQ(ICC_GetPCS(c.p), sig("XYZ "));
    EXPECT_EQ(ICC_GetDeviceClass(c.p), sig("mntr"));
    EXPECT_EQ(icc_GetProfileNumChannels(c.p), 4);

    // Now the upper limits: year 10000 falls back to 1970, month 13 to 1 and day 32 to 1.
    put16(bytes, 24, 10000);
    put16(bytes, 26, 13);
    put16(bytes, 28, 32);
    ProfileCloser d{openExact(bytes)};
    ASSERT_NE(d.p, nullptr);
    EXPECT_EQ(d.p->header->date[0], 1970);
    EXPECT_EQ(d.p->header->date[1], 1);
    EXPECT_EQ(d.p->header->date[2], 1);
}

// Opens the same bytes by path, by UTF-8 path and from memory. The source kept in the handle
// differs, but the directory and the raw tag bytes must not.
TEST(IccOpen, FileAndImageGiveTheSameDirectory)
{
    std::vector<uint8_t> bytes = makeProfile(threeTags());
    std::string folder = scratchFolder("dir");
    std::string path = folder + "/p.icc";
    writeFile(path, bytes);
    ProfileCloser f{ICC_Open(path.c_str())};
    ProfileCloser u{ICC_OpenUTF8(path.c_str())};
    ProfileCloser m{ICC_OpenBuffer(bytes.data())};
    ASSERT_NE(f.p, nullptr);
    ASSERT_NE(u.p, nullptr);
    ASSERT_NE(m.p, nullptr);
    // A handle has one source: an open file or an image in memory, with the other pointer null.
    // The image must be a copy, so its address differs from the caller's buffer.
    EXPECT_NE(f.p->file, nullptr);
    EXPECT_EQ(f.p->image, nullptr);
    EXPECT_EQ(m.p->file, nullptr);
    EXPECT_NE(m.p->image, nullptr);
    EXPECT_NE(m.p->image, bytes.data());
    ASSERT_EQ(f.p->tagList->count, 3u);
    ASSERT_EQ(m.p->tagList->count, 3u);
    for (uint32_t i = 0; i < 3; i++) {
        EXPECT_EQ(f.p->tagList->entry[i].sig, m.p->tagList->entry[i].sig);
        EXPECT_EQ(f.p->tagList->entry[i].offset, m.p->tagList->entry[i].offset);
        EXPECT_EQ(f.p->tagList->entry[i].size, m.p->tagList->entry[i].size);
        // Opening reads the directory only. A null slot means that the tag has not been decoded
        // yet, and later loads depend on that.
        EXPECT_EQ(f.p->tagData[i], nullptr);
    }
    EXPECT_EQ(f.p->tagList->entry[2].sig, sig("rTRC"));
    EXPECT_EQ(icc_GetTagSize(f.p, sig("rTRC")), 18u);
    // A missing tag and a null profile both give size 0, so 0 alone does not tell a caller why.
    EXPECT_EQ(icc_GetTagSize(f.p, sig("gTRC")), 0u);
    EXPECT_EQ(icc_GetTagSize(nullptr, sig("rTRC")), 0u);

    // Both read the same bytes.
    uint8_t *a = nullptr, *b = nullptr;
    uint32_t na = 0, nb = 0;
    // On success the raw bytes arrive in a block that the caller owns and must free.
    ASSERT_EQ(ICC_LoadTagRaw(f.p, sig("cprt"), &a, &na), 0);
    ASSERT_EQ(ICC_LoadTagRaw(m.p, sig("cprt"), &b, &nb), 0);
    ASSERT_EQ(na, nb);
    EXPECT_EQ(memcmp(a, b, na), 0);
    EXPECT_EQ(std::vector<uint8_t>(a, a + na), textTag("second"));
    free(a);
    free(b);
    std::filesystem::remove_all(folder);
}

// ICC_OpenBuffer has no length argument, so the size field decides how much is copied. The 100
// extra bytes must be left out, and the handle must outlive the caller's buffer.
TEST(IccOpen, BufferIsCopiedAtItsHeaderSize)
{
    std::vector<uint8_t> bytes = makeProfile(threeTags());
    size_t size = bytes.size();
    bytes.resize(size + 100, 0xCC);  // the caller's buffer may be longer
    // A separate heap block is used so that it can be freed while the handle is still open.
    // AddressSanitizer would then report any later read through the old pointer.
    uint8_t *caller = (uint8_t *)malloc(bytes.size());
    memcpy(caller, bytes.data(), bytes.size());
    ICCProfile *p = ICC_OpenBuffer(caller);
    free(caller);  // the handle keeps its own copy
    ASSERT_NE(p, nullptr);
    // The source size is the declared one, not the length of the longer buffer.
    EXPECT_EQ(p->sourceSize, size);
    uint8_t *raw = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(ICC_LoadTagRaw(p, sig("desc"), &raw, &length), 0);
    EXPECT_EQ(std::vector<uint8_t>(raw, raw + length), textTag("first"));
    free(raw);
    ICC_Close(&p);
    EXPECT_EQ(p, nullptr);
}

// A count of 0 is a valid directory, so the open succeeds and looking up a tag simply fails.
TEST(IccOpen, ProfileWithoutTags)
{
    std::vector<uint8_t> bytes = makeProfile({});
    ProfileCloser c{openExact(bytes)};
    ASSERT_NE(c.p, nullptr);
    EXPECT_EQ(c.p->tagList->count, 0u);
    EXPECT_EQ(ICC_LoadTag(c.p, sig("desc")), -1);
}

// The first load decodes the tag and stores the form in the slot with the tag's index. The second
// must return the same index and leave the same pointer, because callers hold on to it.
TEST(IccLoadTag, DecodesOnceAndCaches)
{
    ProfileCloser c{openExact(makeProfile(threeTags()))};
    ASSERT_NE(c.p, nullptr);
    int index = ICC_LoadTag(c.p, sig("rTRC"));
    ASSERT_EQ(index, 2);
    const ICCCurveType *curve = (const ICCCurveType *)c.p->tagData[2];
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(curve->sig, ICC_TYPE_CURV);
    EXPECT_EQ(curve->count, 3u);
    EXPECT_EQ(curve->entries[1], 1000);
    EXPECT_EQ(ICC_LoadTag(c.p, sig("rTRC")), 2);
    EXPECT_EQ(c.p->tagData[2], curve);

    // Raw bytes of a decoded tag: 0, outputs untouched.
    uint8_t *bytes = nullptr;
    // 77 is a marker: if it is unchanged, the call did not write the length.
    uint32_t length = 77;
    // Success with a null pointer is a legal outcome here, so a caller has to check the pointer
    // before using the bytes.
    EXPECT_EQ(ICC_LoadTagRaw(c.p, sig("rTRC"), &bytes, &length), 0);
    EXPECT_EQ(bytes, nullptr);
    EXPECT_EQ(length, 77u);

    // At the default level 3 of this helper each call first logs a trace with the tag's name, then
    // its error.
    LogCapture log;
    EXPECT_EQ(ICC_LoadTagRaw(c.p, sig("rTRC"), nullptr, &length), -1);
    EXPECT_EQ(ICC_LoadTagRaw(c.p, sig("none"), &bytes, &length), -1);
    EXPECT_EQ(log.text(), "<ICC> ICC_LoadTagRaw(rTRC)\n"
                          "<ICC> ICC_LoadTagRaw: NULL parameter passed.\n"
                          "<ICC> ICC_LoadTagRaw(none)\n"
                          "<ICC> ICC_LoadTagRaw: Could not find tag signature in profile.\n");
}

// The extra tags take slots 3 and 4: vcgt is present but has no loader, and zero has no data at
// all.
TEST(IccLoadTag, TracesAndRefusals)
{
    std::vector<TagSpec> tags = threeTags();
    tags.push_back({"vcgt", tagBytes("vcgt", {0, 0, 0, 1, 0, 0, 0, 0})});
    tags.push_back({"zero", {}});
    ProfileCloser c{openExact(makeProfile(tags))};
    ASSERT_NE(c.p, nullptr);

    LogCapture log;
    EXPECT_EQ(ICC_LoadTag(c.p, sig("vcgt")), -1);
    // A tag missing from the profile gives a different message from a tag that is present but has
    // no loader.
    EXPECT_EQ(ICC_LoadTag(c.p, sig("none")), -1);
    // The trace naming the tag still appears, so it is written before the null check.
    EXPECT_EQ(ICC_LoadTag(nullptr, sig("desc")), -1);
    // An empty tag counts as found and returns its index, yet its slot stays null. An index of 0
    // or more is therefore no promise that a decoded form exists.
    EXPECT_EQ(ICC_LoadTag(c.p, sig("zero")), 4);
    EXPECT_EQ(c.p->tagData[4], nullptr);
    EXPECT_EQ(log.text(),
              "<ICC> ICC_LoadTag(vcgt)\n"
              "<ICC> ICC_LoadTag: Could not find tag in list of 20 supported signatures.\n"
              "<ICC> ICC_LoadTag(none)\n"
              "<ICC> ICC_LoadTag: Could not find tag signature in profile.\n"
              "<ICC> ICC_LoadTag(desc)\n"
              "<ICC> ICC_LoadTag: NULL profile passed.\n"
              "<ICC> ICC_LoadTag(zero)\n");
}

TEST(IccLoadTag, TagOutsideTheDataIsRefusedAndTheProfileStaysUsable)
{
    // Directory entries start at byte 132 and take 12 bytes: signature, offset, size. The first
    // offset is at 136 and the first size at 140; adding 12 gives the same fields for cprt.
    std::vector<uint8_t> bytes = makeProfile(threeTags());
    // cprt now claims 1000 bytes from its offset; the image has fewer.
    uint32_t offset = get32(bytes, 136 + 12);
    put32(bytes, 140 + 12, 1000);
    // Everything from the start of cprt to the end of the data, including the rTRC bytes behind
    // it. The message reports this number against the 1000 bytes claimed.
    uint32_t available = (uint32_t)bytes.size() - offset;
    // desc points beyond the end altogether.
    put32(bytes, 136, 0xFFFFFFF0);

    std::string expected = "<ICC> ICC_LoadTag(cprt)\n"
                           "<ICC> ICC_LoadTag: Could not read entire buffer (" +
                           std::to_string(available) + "/1000).\n";
    std::string folder = scratchFolder("outside");
    std::string path = folder + "/p.icc";
    writeFile(path, bytes);
    // Both opens succeed although two entries are out of range. Tag ranges are checked when a tag
    // is loaded, so one bad entry does not cost the others.
    ProfileCloser m{openExact(bytes)};
    ProfileCloser f{ICC_Open(path.c_str())};
    for (ICCProfile *p : {m.p, f.p}) {
        ASSERT_NE(p, nullptr);
        {
            LogCapture log;
            EXPECT_EQ(ICC_LoadTag(p, sig("cprt")), -1);
            EXPECT_EQ(log.text(), expected);
        }
        {
            LogCapture log(1);
            uint8_t *raw = nullptr;
            uint32_t length = 0;
            EXPECT_EQ(ICC_LoadTagRaw(p, sig("desc"), &raw, &length), -1);
            EXPECT_EQ(raw, nullptr);
            // The offset lies beyond the end, so none of the 14 bytes can be read. Offset plus
            // size is 0xFFFFFFFE, which does not wrap in 32 bits.
            EXPECT_EQ(log.text(), "<ICC> ICC_LoadTagRaw: Could not read entire buffer (0/14).\n");
        }
        // rTRC was not altered, and the two failed loads before it must not have disturbed the
        // handle or its file.
        EXPECT_EQ(ICC_LoadTag(p, sig("rTRC")), 2);
        EXPECT_NE(p->tagData[2], nullptr);
        // Packing cannot read the tag either.
        std::vector<uint8_t> out(icc_GetPackedSize(p));
        EXPECT_EQ(icc_PackProfile(p, out.data(), (uint32_t)out.size()), -99);
    }
    std::filesystem::remove_all(folder);
}

// Three directory entries refer to one stored curve. Loading must give three separate forms, as
// nothing here asks for the slots to share one.
TEST(IccLoadTag, EntriesSharingBytesDecodeSeparately)
{
    std::vector<uint8_t> curve = curveTag({0, 65535});
    ProfileCloser c{openExact(makeProfile({{"rTRC", curve}, {"gTRC", {}, 0}, {"bTRC", {}, 0}}))};
    ASSERT_NE(c.p, nullptr);
    EXPECT_EQ(ICC_LoadTag(c.p, sig("rTRC")), 0);
    EXPECT_EQ(ICC_LoadTag(c.p, sig("gTRC")), 1);
    EXPECT_EQ(ICC_LoadTag(c.p, sig("bTRC")), 2);
    EXPECT_NE(c.p->tagData[0], c.p->tagData[1]);
    EXPECT_NE(c.p->tagData[1], c.p->tagData[2]);
    // Closing frees each copy once (checked under AddressSanitizer).
}

// Asks whether a tag is present with a given type. The answer needs both: rTRC as a curve is 1,
// while the wrong type, a missing tag or a null profile is 0.
TEST(IccTagExists, AnswersAndLeavesTheProfileAsItWas)
{
    ProfileCloser c{openExact(makeProfile(threeTags()))};
    ASSERT_NE(c.p, nullptr);
    EXPECT_EQ(ICC_TagExists(c.p, sig("rTRC"), ICC_TYPE_CURV), 1);
    // The slot is still null after a positive answer, so the check leaves no decoded form behind.
    EXPECT_EQ(c.p->tagData[2], nullptr);
    EXPECT_EQ(ICC_TagExists(c.p, sig("rTRC"), ICC_TYPE_PARA), 0);
    EXPECT_EQ(ICC_TagExists(c.p, sig("gTRC"), ICC_TYPE_CURV), 0);
    EXPECT_EQ(ICC_TagExists(nullptr, sig("rTRC"), ICC_TYPE_CURV), 0);

    // A tag decoded before stays decoded.
    ASSERT_EQ(ICC_LoadTag(c.p, sig("desc")), 0);
    void *form = c.p->tagData[0];
    EXPECT_EQ(ICC_TagExists(c.p, sig("desc"), ICC_TYPE_TEXT), 1);
    // The form that was loaded before must survive at the same address; freeing it would leave
    // earlier callers with a dangling pointer.
    EXPECT_EQ(c.p->tagData[0], form);
}

TEST(IccUpdateTag, ReplacingKeepsOneEntryAndTracksTheSize)
{
    std::vector<uint8_t> bytes = makeProfile(threeTags());
    ProfileCloser c{openExact(bytes)};
    ASSERT_NE(c.p, nullptr);
    uint32_t size = c.p->header->size;

    // Not the last entry: the size grows by the rounded growth.
    ASSERT_EQ(icc_UpdateTextTag(c.p, sig("desc"), "first, longer"), 0);
    EXPECT_EQ(c.p->tagList->count, 3u);
    // Offset 0 marks a tag whose data no longer comes from the source but from its form in memory.
    EXPECT_EQ(c.p->tagList->entry[0].offset, 0u);
    // 8 bytes of type signature and reserved field, 13 characters and the terminating zero make
    // 22.
    EXPECT_EQ(c.p->tagList->entry[0].size, 22u);
    // Tags that are followed by others are padded to 4 bytes: the old 14 count as 16 and the new
    // 22 as 24, so the header size grows by 8.
    EXPECT_EQ(c.p->header->size, size + 24 - 16);
    EXPECT_STREQ(((const ICCTextType *)c.p->tagData[0])->text, "first, longer");

    // The last entry: the exact growth.
    size = c.p->header->size;
    const uint16_t entries[5] = {0, 1, 2, 3, 4};
    ASSERT_EQ(icc_UpdateCurveTag(c.p, sig("rTRC"), entries, 5), 0);
    // The curve grows from 12 + 3 * 2 = 18 to 12 + 5 * 2 = 22 bytes, and no padding is counted
    // after the last tag.
    EXPECT_EQ(c.p->header->size, size + 22 - 18);

    // A type without a loader is replaced too: one 'vcgt' entry.
    uint8_t vcgt[20] = {0};
    *(uint32_t *)vcgt = ICC_TYPE_VCGT;
    ASSERT_EQ(ICC_UpdateTag(c.p, sig("vcgt"), vcgt, sizeof vcgt), 0);
    // The array is on the stack and is changed between the two updates. The handle must store its
    // own copy of it, and the second call must bring in the new last byte.
    vcgt[19] = 7;
    ASSERT_EQ(ICC_UpdateTag(c.p, sig("vcgt"), vcgt, sizeof vcgt), 0);
    // Four entries and not five: the second update replaced the first vcgt instead of adding
    // another.
    EXPECT_EQ(c.p->tagList->count, 4u);
    EXPECT_EQ(((const uint8_t *)c.p->tagData[3])[19], 7);

    EXPECT_EQ(ICC_UpdateTag(c.p, sig("vcgt"), vcgt, 0), -1);
    EXPECT_EQ(ICC_UpdateTag(nullptr, sig("vcgt"), vcgt, 4), -1);
}

// Adds tags to a profile backed by a file. The file must stay open, because tags that are not
// decoded yet are still read from it.
TEST(IccUpdateTag, AddingKeepsTheSourceAndTheDecodedTags)
{
    std::vector<uint8_t> bytes = makeProfile(threeTags());
    std::string folder = scratchFolder("add");
    std::string path = folder + "/p.icc";
    writeFile(path, bytes);
    ProfileCloser c{ICC_Open(path.c_str())};
    ASSERT_NE(c.p, nullptr);
    FILE *file = c.p->file;
    ASSERT_EQ(ICC_LoadTag(c.p, sig("rTRC")), 2);
    uint32_t size = c.p->header->size;

    const float white[3] = {0.9642f, 1.0f, 0.8249f};
    ASSERT_EQ(icc_UpdateXYZTag(c.p, sig("wtpt"), white, 1), 0);
    EXPECT_EQ(c.p->file, file);
    ASSERT_EQ(c.p->tagList->count, 4u);
    EXPECT_EQ(c.p->tagList->entry[3].sig, sig("wtpt"));
    EXPECT_EQ(c.p->tagList->entry[3].offset, 0u);
    EXPECT_EQ(c.p->tagList->entry[3].size, 20u);
    // The old end is first rounded up to a multiple of 4, then come 20 bytes of tag data (8 + 3 *
    // 4) and 12 bytes for the new directory entry.
    EXPECT_EQ(c.p->header->size, ((size + 3) & ~3u) + 20 + 12);
    ASSERT_NE(c.p->tagData[2], nullptr);
    EXPECT_EQ(((const ICCCurveType *)c.p->tagData[2])->entries[2], 65535);
    const ICCXYZType *xyz = (const ICCXYZType *)c.p->tagData[3];
    // The setter rounds down: 0.9642 * 65536 is about 63189.8 and is stored as 63189. That is one
    // less than the 0xF6D6 found in the header.
    EXPECT_EQ(xyz->xyz[0], (int32_t)floor(0.9642f * 65536.0));
    EXPECT_EQ(xyz->xyz[1], 0x10000);

    // Undecoded tags still come from the file.
    uint8_t *raw = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(ICC_LoadTagRaw(c.p, sig("desc"), &raw, &length), 0);
    EXPECT_EQ(std::vector<uint8_t>(raw, raw + length), textTag("first"));
    free(raw);

    const float values[2] = {1.0f, -1.5f};
    ASSERT_EQ(icc_UpdateS15Fixed16ArrayTag(c.p, sig("arts"), values, 2), 0);
    // -1.5 * 65536 is -98304, which is 0xFFFE8000 in 32-bit two's complement.
    EXPECT_EQ(((const ICCS15Fixed16ArrayType *)c.p->tagData[4])->values[1], (int32_t)0xFFFE8000);
    std::filesystem::remove_all(folder);
}

// Many tags added one after another: every entry, form and size stays, a
// form two slots share stays one form, the decoded forms keep their
// addresses, and the header size grows by each tag and its entry.
TEST(IccUpdateTag, AddingManyTagsKeepsEveryEntryAndSharedForm)
{
    ProfileCloser c{openExact(makeProfile(threeTags()))};
    ASSERT_NE(c.p, nullptr);
    ASSERT_EQ(ICC_LoadTag(c.p, sig("rTRC")), 2);
    void *curve = c.p->tagData[2];
    const uint32_t curveSize = c.p->tagDataSize[2];
    // Slots 1 and 2 now hold the same pointer. From here on no operation may free or copy that
    // form for one slot without regard to the other.
    ASSERT_EQ(ICC_SetProfileTagData(c.p, sig("cprt"), curve, c.p->tagList->entry[2].size), 0);
    ASSERT_EQ(c.p->tagData[1], curve);

    const int kAdded = 300;
    for (int i = 0; i < kAdded; i++) {
        const uint32_t size = c.p->header->size;
        const std::string text = "tag " + std::to_string(i);
        // The signatures are plain consecutive numbers, which keeps them distinct and lets a slot
        // be matched to its loop counter.
        ASSERT_EQ(icc_UpdateTextTag(c.p, 0x74000000u + (uint32_t)i, text.c_str()), 0) << i;
        ASSERT_EQ(c.p->tagList->count, 3u + (uint32_t)i + 1);
        const uint32_t tagSize = c.p->tagList->entry[3 + i].size;
        // Tag 0 holds "tag 0" and takes 8 + 6 = 14 bytes, so the size grows by the rounding of the
        // old end plus 14 + 12. An error in one step would carry into the following ones, hence
        // the check in every round.
        ASSERT_EQ(c.p->header->size, ((size + 3) & ~3u) + tagSize + 12) << i;
    }
    // Callers keep pointers to decoded forms, so growing the slot arrays may move the pointers but
    // not the forms they lead to.
    EXPECT_EQ(c.p->tagData[2], curve);
    EXPECT_EQ(c.p->tagData[1], curve);
    EXPECT_EQ(c.p->tagDataSize[2], curveSize);
    EXPECT_EQ(((const ICCCurveType *)c.p->tagData[2])->entries[1], 1000);
    for (int i = 0; i < kAdded; i++) {
        const uint32_t at = 3 + (uint32_t)i;
        ASSERT_EQ(c.p->tagList->entry[at].sig, 0x74000000u + (uint32_t)i);
        ASSERT_EQ(c.p->tagList->entry[at].offset, 0u);
        ASSERT_NE(c.p->tagData[at], nullptr);
        EXPECT_STREQ(((const ICCTextType *)c.p->tagData[at])->text, ("tag " + std::to_string(i)).c_str());
        EXPECT_GT(c.p->tagDataSize[at], 0u);
    }
    // The undecoded tag still comes from the source.
    uint8_t *raw = nullptr;
    uint32_t length = 0;
    ASSERT_EQ(ICC_LoadTagRaw(c.p, sig("desc"), &raw, &length), 0);
    EXPECT_EQ(std::vector<uint8_t>(raw, raw + length), textTag("first"));
    free(raw);

    // Removing tags and adding others reuses the freed entries.
    ASSERT_EQ(ICC_RemoveTag(c.p, 0x74000000u), 0);
    ASSERT_EQ(ICC_RemoveTag(c.p, 0x74000000u + 150), 0);
    // 303 entries less two leaves 301. The later entries move down, so slot numbers above a
    // removed tag are no longer valid.
    ASSERT_EQ(c.p->tagList->count, 3u + kAdded - 2);
    ASSERT_EQ(icc_UpdateTextTag(c.p, sig("zzz1"), "one"), 0);
    ASSERT_EQ(icc_UpdateTextTag(c.p, sig("zzz2"), "two"), 0);
    ASSERT_EQ(c.p->tagList->count, 3u + kAdded);
    // firstIndex returns the count when nothing matches, so this equality says that the removed
    // tag is gone.
    EXPECT_EQ(firstIndex(c.p, 0x74000000u), c.p->tagList->count);
    // The new tags go to the end, at slots 301 and 302, and not into the places of the removed
    // ones.
    EXPECT_EQ(firstIndex(c.p, sig("zzz1")), 3u + kAdded - 2);
    EXPECT_STREQ(((const ICCTextType *)c.p->tagData[3 + kAdded - 1])->text, "two");
    // The last numbered tag was at slot 302 and is now at 300, so it is looked up by signature.
    EXPECT_STREQ(((const ICCTextType *)c.p->tagData[firstIndex(c.p, 0x74000000u + 299)])->text, "tag 299");
    EXPECT_EQ(c.p->tagData[1], curve);
}

// Refused calls must leave the directory alone. The final count of 4 proves it: the three original
// tags and the one valid kTRC.
TEST(IccUpdateTag, SettersRefuseBadArguments)
{
    ProfileCloser c{openExact(makeProfile(threeTags()))};
    ASSERT_NE(c.p, nullptr);
    const float xyz[3] = {1, 1, 1};
    EXPECT_EQ(icc_UpdateTextTag(c.p, sig("cprt"), nullptr), -1);
    EXPECT_EQ(icc_UpdateTextTag(c.p, sig("cprt"), ""), -1);
    EXPECT_EQ(icc_UpdateXYZTag(c.p, sig("wtpt"), xyz, 0), -1);
    EXPECT_EQ(icc_UpdateCurveTag(c.p, sig("kTRC"), nullptr, -1), -1);
    EXPECT_EQ(icc_UpdateTextTag(nullptr, sig("cprt"), "x"), -1);
    // An empty curve is a valid identity curve.
    EXPECT_EQ(icc_UpdateCurveTag(c.p, sig("kTRC"), nullptr, 0), 0);
    // Type signature, reserved field and entry count at 4 bytes each, with no entries after them.
    EXPECT_EQ(icc_GetTagSize(c.p, sig("kTRC")), 12u);
    EXPECT_EQ(c.p->tagList->count, 4u);
}

// Removing the first entry makes the others move down, and the form pointers must move together
// with their entries.
TEST(IccRemoveTag, FirstOfThree)
{
    ProfileCloser c{openExact(makeProfile(threeTags()))};
    ASSERT_NE(c.p, nullptr);
    ASSERT_EQ(ICC_LoadTag(c.p, sig("desc")), 0);
    ASSERT_EQ(ICC_LoadTag(c.p, sig("rTRC")), 2);
    void *curve = c.p->tagData[2];
    uint32_t size = c.p->header->size;
    EXPECT_EQ(ICC_RemoveTag(c.p, sig("desc")), 0);
    ASSERT_EQ(c.p->tagList->count, 2u);
    EXPECT_EQ(c.p->tagList->entry[0].sig, sig("cprt"));
    EXPECT_EQ(c.p->tagList->entry[1].sig, sig("rTRC"));
    // cprt was not decoded, so its null slot moves to index 0. A leftover desc form here would be
    // a pointer to freed memory.
    EXPECT_EQ(c.p->tagData[0], nullptr);
    EXPECT_EQ(c.p->tagData[1], curve);
    // The vacated last slot is cleared in both arrays, so no second reference to the curve remains
    // there.
    EXPECT_EQ(c.p->tagList->entry[2].sig, 0u);
    EXPECT_EQ(c.p->tagData[2], nullptr);
    // Removal does not lower the header size; code that adjusts sizes must not expect it to
    // shrink.
    EXPECT_EQ(c.p->header->size, size);
    // Removing a tag that is already gone counts as success, while a null profile is an error.
    EXPECT_EQ(ICC_RemoveTag(c.p, sig("desc")), 0);
    EXPECT_EQ(ICC_RemoveTag(nullptr, sig("desc")), -1);
}

TEST(IccSetProfileTagData, TakesOverTheFormOfAnExistingTag)
{
    ProfileCloser c{openExact(makeProfile(threeTags()))};
    ASSERT_NE(c.p, nullptr);
    LogCapture log;
    // 12 bytes of fixed fields and one 2-byte entry. The block comes from malloc because the
    // profile takes it over and releases it on closing.
    ICCCurveType *form = (ICCCurveType *)malloc(14);
    form->sig = ICC_TYPE_CURV;
    form->reserved = 0;
    form->count = 1;
    form->entries[0] = 0x0100;
    // A refused call does not take ownership, so the same form can be passed again until the last
    // call accepts it. A null profile gives -1; null data or a missing tag gives -99.
    EXPECT_EQ(ICC_SetProfileTagData(nullptr, sig("rTRC"), form, 14), -1);
    EXPECT_EQ(ICC_SetProfileTagData(c.p, sig("rTRC"), nullptr, 14), -99);
    EXPECT_EQ(ICC_SetProfileTagData(c.p, sig("gTRC"), form, 14), -99);
    EXPECT_EQ(ICC_SetProfileTagData(c.p, sig("rTRC"), form, 14), 0);
    // The pointer itself is stored, not a copy, so the test must not free it afterwards.
    EXPECT_EQ(c.p->tagData[2], form);
    EXPECT_EQ(c.p->tagList->entry[2].size, 14u);
    EXPECT_EQ(c.p->tagList->entry[2].offset, 0u);
    EXPECT_EQ(log.text(), "<ICC> ICC_SetProfileTagData: invalid profile.\n"
                          "<ICC> ICC_SetProfileTagData(): The tagData is null.\n"
                          "<ICC> ICC_SetProfileTagData(): The tag list is either empty or the "
                          "tag was not found in the list.\n");
}

TEST(IccPdfLab, TagOperationsRefuseIt)
{
    // Everything but pdfLab is zero, so there is no header, tag list or source. A function that
    // skipped the pdfLab check would run into those null pointers.
    ICCProfile *lab = (ICCProfile *)calloc(1, sizeof(ICCProfile));
    lab->pdfLab = (ICCPdfLab *)calloc(1, sizeof(ICCPdfLab));
    LogCapture log;
    EXPECT_EQ(ICC_GetColorSpace(lab), sig("Lab "));
    EXPECT_EQ(ICC_GetPCS(lab), sig("Lab "));
    EXPECT_EQ(ICC_GetDeviceClass(lab), sig("abst"));
    EXPECT_EQ(icc_GetProfileNumChannels(lab), 3);
    EXPECT_EQ(ICC_LoadTag(lab, sig("A2B0")), -1);
    uint8_t *raw = nullptr;
    uint32_t n = 0;
    EXPECT_EQ(ICC_LoadTagRaw(lab, sig("A2B0"), &raw, &n), -1);
    EXPECT_EQ(ICC_TagExists(lab, sig("A2B0"), ICC_TYPE_MAB), 0);
    EXPECT_EQ(ICC_RemoveTag(lab, sig("A2B0")), -1);
    EXPECT_EQ(ICC_UpdateTag(lab, sig("A2B0"), "abcd", 4), -1);
    // raw is still null here, yet the result is -1 and not the -99 for null data, so the pdfLab
    // check comes first.
    EXPECT_EQ(ICC_SetProfileTagData(lab, sig("A2B0"), raw, 4), -1);
    EXPECT_EQ(icc_GetTagSize(lab, sig("A2B0")), 0u);
    EXPECT_EQ(icc_GetPackedSize(lab), 0u);
    uint8_t buffer[200];
    uint8_t id[16];
    EXPECT_EQ(icc_PackProfile(lab, buffer, sizeof buffer), -1);
    EXPECT_EQ(icc_PackProfileWithID(lab, buffer, sizeof buffer), -1);
    EXPECT_EQ(icc_ComputeProfileID(lab, id), -1);
    EXPECT_EQ(ICC_Write(lab, "/nonexistent/x.icc"), -1);
    // The log also holds traces and other messages, so the test searches for single lines instead
    // of comparing the whole text.
    std::string text = log.text();
    EXPECT_NE(text.find("ICC_LoadTag: PDF-based Lab profile passed - invalid.\n"), std::string::npos);
    EXPECT_NE(text.find("ICC_LoadTagRaw: PDF-based Lab profile passed - invalid.\n"),
              std::string::npos);
    EXPECT_NE(text.find("ICC_TagExists: PDF-based Lab profile passed - invalid.\n"),
              std::string::npos);
    EXPECT_NE(text.find("ICC_RemoveTag: PDF-based Lab profile passed - invalid.\n"),
              std::string::npos);
    // Closing has to cope with a handle that has no header, tags or source, and it sets the
    // caller's pointer to null.
    EXPECT_EQ(ICC_Close(&lab), 0);
    EXPECT_EQ(lab, nullptr);

    EXPECT_EQ(ICC_GetColorSpace(nullptr), (uint32_t)-1);
    EXPECT_EQ(icc_GetProfileNumChannels(nullptr), 0);
}

TEST(IccNumChannels, ColourSpaces)
{
    // The first character of the nCLR spaces is the channel count in hexadecimal, with G added for
    // 16: A is 10 and F is 15. H and 0 lie outside that range and give 0, as do unknown and
    // lower-case names.
    struct {
        const char *space;
        int channels;
    } cases[] = {{"GRAY", 1}, {"RGB ", 3}, {"Lab ", 3}, {"XYZ ", 3}, {"Luv ", 3}, {"YCbr", 3},
                 {"Yxy ", 3}, {"HSV ", 3}, {"HLS ", 3}, {"CMY ", 3}, {"CMYK", 4}, {"1CLR", 1},
                 {"2CLR", 2}, {"9CLR", 9}, {"ACLR", 10}, {"FCLR", 15}, {"GCLR", 16}, {"HCLR", 0},
                 {"0CLR", 0}, {"MCH5", 0}, {"cmyk", 0}};
    for (const auto &c : cases)
        EXPECT_EQ(icc_GetNumChannels(sig(c.space)), c.channels) << c.space;
}

// Truncated copies of every system profile: opening and loading every tag
// ends in the container's refusals and never reads outside the data (the
// reads are checked by AddressSanitizer).
TEST(IccTruncation, EveryPrefixOfEverySystemProfile)
{
    std::vector<std::string> profiles = systemProfiles();
    if (profiles.empty())
        GTEST_SKIP() << "no profiles under " << systemProfileFolder();
    std::string folder = scratchFolder("trunc");
    std::string path = folder + "/t.icc";
    // Silenced rather than captured, so that a sanitizer report stays visible.
    int level = icc_GetLogLevel();
    icc_SetLogLevel(-1);
    int opened = 0;
    for (const std::string &name : profiles) {
        std::vector<uint8_t> whole = readFile(name);
        // The first 200 lengths are tried one by one because the header and the start of the
        // directory lie there. Beyond that the file is cut at about 97 points, which limits the
        // run time for large profiles.
        size_t step = std::max<size_t>(1, whole.size() / 97);
        for (size_t length = 0; length <= whole.size(); length += (length < 200 ? 1 : step)) {
            std::vector<uint8_t> cut(whole.begin(), whole.begin() + length);
            cut.shrink_to_fit();
            // malloc(0) may return null, and that would test the null buffer refusal instead of
            // length 0.
            uint8_t *exact = (uint8_t *)malloc(length ? length : 1);
            if (length)
                memcpy(exact, cut.data(), length);
            ICCProfile *fromImage = ICC_OpenBufferSized(exact, (uint32_t)length);
            // The block is freed right after the open, so a handle that still pointed into it
            // would be caught below.
            free(exact);
            writeFile(path, cut);
            ICCProfile *fromFile = ICC_Open(path.c_str());
            // The header's size is the whole file's: a prefix never opens.
            if (length < whole.size()) {
                // The size field still names the full file, so a shorter copy fails the size
                // comparison. For the complete file nothing is asserted about the result.
                EXPECT_EQ(fromImage, nullptr) << name << " " << length;
                EXPECT_EQ(fromFile, nullptr) << name << " " << length;
            }
            // The same prefix with its size field patched to fit does
            // open; its tags beyond the end are refused.
            if (length >= 132) {
                // 132 bytes hold the header and the tag count. With the size corrected, the open
                // depends on whether the directory fits into the prefix.
                put32(cut, 0, (uint32_t)length);
                ICCProfile *patched = openExact(cut);
                if (patched != nullptr) {
                    opened++;
                    for (uint32_t i = 0; i < patched->tagList->count; i++) {
                        const ICCTagEntry &e = patched->tagList->entry[i];
                        int r = ICC_LoadTag(patched, e.sig);
                        // The sum is made in 64 bits: in 32 bits an offset of 0xFFFFFFF0 with size
                        // 0x20 would wrap to 0x10 and look as if it were inside.
                        bool inside = (uint64_t)e.offset + e.size <= length;
                        // Loading goes by signature and finds the first entry, so a later
                        // duplicate says nothing about its own range. Empty tags are left out
                        // because they load without data. Tags inside the range may still fail to
                        // decode, so their result is not checked.
                        if (!inside && e.size > 0 && firstIndex(patched, e.sig) == i) {
                            EXPECT_EQ(r, -1);
                        }
                    }
                    // Packing is run for its memory accesses. Its result is ignored because it
                    // fails whenever a tag lies beyond the cut.
                    std::vector<uint8_t> out(icc_GetPackedSize(patched));
                    icc_PackProfile(patched, out.data(), (uint32_t)out.size());
                    ICC_Close(&patched);
                }
            }
            ICC_Close(&fromImage);
            ICC_Close(&fromFile);
        }
    }
    // The level is shared by the whole process and would silence later tests. The loop uses EXPECT
    // and not ASSERT, since an early return would skip this line and the removal of the folder.
    icc_SetLogLevel(level);
    // Without this the test could pass although no shortened profile had opened and no tag had
    // been loaded.
    EXPECT_GT(opened, 0);
    std::filesystem::remove_all(folder);
}
