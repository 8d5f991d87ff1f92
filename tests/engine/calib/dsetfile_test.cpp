// The data-set image and its files: byte layout against an independently
// built golden image, round trips, truncation, corruption, the six-colour
// reduction, the writer's limits and the text dump.

#include <gtest/gtest.h>
#include <dirent.h>
#include <stdio.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "engine/brain/darray.h"
#include "engine/calib/dset.h"
#include "tests/engine/calib/dset_testutil.h"

using dsettest::Set;

namespace {

using Bytes = std::vector<uint8_t>;

// A file that cannot be opened gives an empty vector and no error, so a test that depends on the
// contents should also assert the size, as the golden image test does.
Bytes readAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes golden() { return readAll(std::string(QUILLAR_TEST_DATA) + "/calib/example.dset"); }

// A private folder for the files of one test.
class DsetFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the final name over the X characters, so the pattern has to be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/dsetfile_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        folder_ = pattern;
    }
    // rmdir removes only an empty folder, so the files listed by files() are unlinked first.
    // Entries that begin with a dot are not in that list.
    void TearDown() override
    {
        for (const std::string &name : files())
            unlink((folder_ + "/" + name).c_str());
        rmdir(folder_.c_str());
    }
    std::string path(const char *name) const { return folder_ + "/" + name; }
    // Returns the names in the order readdir gives them, which is not sorted. The tests expect no
    // more than one file, so the order does not matter to them.
    std::vector<std::string> files() const
    {
        std::vector<std::string> names;
        if (DIR *dir = opendir(folder_.c_str())) {
            while (dirent *entry = readdir(dir))
                if (entry->d_name[0] != '.')
                    names.push_back(entry->d_name);
            closedir(dir);
        }
        return names;
    }
    std::string folder_;
};

// The image of a set with the trailer, as the profile builder makes it.
Bytes imageOf(const dset *set, dsetinfo info = {0, 0})
{
    DArray *array = nullptr;
    EXPECT_EQ(0, DArrayCreate(&array, 4096));
    // This call writes the image without its last four bytes and does not refuse codes that are
    // out of range, which lets the tests below build images the loader must reject. The trailer is
    // added by the next call.
    EXPECT_EQ(0, dset_create_aligned_buffer(set, &info, array));
    EXPECT_EQ(0, DArrayAdd(array, "KVTA", 4));
    const uint8_t *data = static_cast<const uint8_t *>(DArrayGetData(array));
    // Copies the bytes out because the array, and the memory behind data, is destroyed before the
    // return.
    Bytes bytes(data, data + DArrayGetSize(array));
    DArrayDestroy(&array);
    return bytes;
}

// Loads from memory and returns the loader's code unchanged. Callers that do not care about the
// lock status and approx values leave info out and a scratch struct takes them.
int load(const Bytes &bytes, dset *set, dsetinfo *info = nullptr)
{
    dsetinfo scratch;
    return dset_memLoad(set, info != nullptr ? info : &scratch, bytes.data(),
                        static_cast<uint32_t>(bytes.size()), "test");
}

// What a set looks like after a save and a load: absent texts come back
// empty, and six-colour sets come back as their first four inks.
void expectedAfterLoad(dset *set)
{
    for (char **text : {&set->description, &set->comments, &set->instrument, &set->username})
        if (*text == nullptr)
            *text = dsettest::copyText("");
    bool six = set->sourceSpace == DSET_SRC_CMYKcm || set->sourceSpace == DSET_SRC_CMYKOG ||
               set->sourceSpace == DSET_SRC_CMYKOV;
    // Six sets and six sample counts together mean a single repeat. If any of these sizes differs,
    // the set is expected back with its six inks.
    if (six && set->numSetsPerRepeat == 6 && set->origmax_dimension_1_size == 6 &&
        set->currentmax_dimension_1_size == 6 && set->numSamplesPerSet_dimension_1_size == 6 &&
        set->numCusSplinePointsPerSet_dimension_1_size == 6) {
        // Samples and points lie packed in ink order, so the first four inks are a prefix of each
        // block and only the sizes have to shrink. With counts 2, 3, 1, 2, 4, 5 and two
        // components, 8 samples remain and the data size becomes 16.
        uint32_t samples = 0, points = 0;
        for (int i = 0; i < 4; i++) {
            samples += static_cast<uint32_t>(set->numSamplesPerSet[i]);
            points += static_cast<uint32_t>(set->numCusSplinePointsPerSet[i]);
        }
        set->numSetsPerRepeat = 4;
        set->sourceSpace = DSET_SRC_CMYK;
        // The blocks keep their full allocation; the last two entries are merely no longer
        // counted, and free still releases the whole block.
        set->origmax_dimension_1_size = set->currentmax_dimension_1_size = 4;
        set->numSamplesPerSet_dimension_1_size = 4;
        set->numCusSplinePointsPerSet_dimension_1_size = 4;
        set->data_dimension_1_size =
            samples * static_cast<uint32_t>(set->numSourceComponents + set->numMeasComponents);
        set->cusSplinePoints_dimension_1_size = 2 * points;
    }
}

TEST_F(DsetFileTest, ExampleSavedWithItsTimeMatchesTheGoldenImage)
{
    Set set;
    ASSERT_EQ(0, dset_fill(set.get()));
    // A lock status of 7 goes in so that the 0 seen after the save proves that the save itself
    // cleared it.
    dsetinfo info = {7, 0};
    // The last argument keeps the stored datetime. With a fresh stamp the bytes would differ on
    // each run and could not match a fixed image.
    ASSERT_EQ(0, dset_fileSave(set.get(), &info, path("example.dset").c_str(), 1));
    EXPECT_EQ(0, info.lockStatus);
    const Bytes expected = golden();
    ASSERT_EQ(757u, expected.size());
    EXPECT_EQ(expected, readAll(path("example.dset")));
    // The memory image the profile builder embeds is the same bytes.
    EXPECT_EQ(expected, imageOf(set.get()));
    // Nothing but the file itself is left in the folder.
    EXPECT_EQ(std::vector<std::string>{"example.dset"}, files());
}

TEST_F(DsetFileTest, SaveStampsTheLocalTimeUnlessKeepTimeIsSet)
{
    Set set;
    ASSERT_EQ(0, dset_fill(set.get()));
    dsetinfo info = {1, 3};
    // The clock is read on both sides of the save, so the stamp must lie between the two readings
    // even if a second passes during the call.
    time_t before = time(nullptr);
    ASSERT_EQ(0, dset_fileSave(set.get(), &info, path("a.dset").c_str(), 0));
    time_t after = time(nullptr);
    EXPECT_EQ(0, info.lockStatus);

    // 14 digits, then five zero bytes and the terminator.
    for (int i = 0; i < 14; i++)
        EXPECT_TRUE(set->datetime[i] >= '0' && set->datetime[i] <= '9') << i;
    for (int i = 14; i < 20; i++)
        EXPECT_EQ(0, set->datetime[i]) << i;
    // The stamp is the local time of the call, months counted from 1.
    auto format = [](time_t t) {
        char text[32];
        strftime(text, sizeof text, "%Y%m%d%H%M%S", localtime(&t));
        return std::string(text);
    };
    std::string stamp(set->datetime, 14);
    EXPECT_TRUE(stamp >= format(before) && stamp <= format(after)) << stamp;

    // The file carries the stamp and lockStatus 0, approx as given.
    Set loaded;
    // Starts at 9 in both fields, values the file does not hold, so a field the loader failed to
    // set would show.
    dsetinfo read = {9, 9};
    ASSERT_EQ(0, dset_fileLoad(loaded.get(), &read, path("a.dset").c_str()));
    EXPECT_EQ(0, memcmp(set->datetime, loaded->datetime, 20));
    EXPECT_EQ(0, read.lockStatus);
    EXPECT_EQ(3, read.approx);
}

TEST_F(DsetFileTest, RandomSetsRoundTripThroughFilesAndMemory)
{
    struct Spaces {
        int32_t source, meas;
    };
    // Source and measurement codes in pairs that randomSet can make valid; the check at the top of
    // each round confirms it. There are 14 pairs, so 300 rounds use each one at least 21 times.
    const Spaces spaces[] = {{0, 0}, {0, 3}, {0, 4}, {0, 5}, {0, 7}, {1, 6},  {1, 11},
                             {2, 2}, {3, 1}, {4, 0}, {7, 3}, {5, 10}, {6, 4}, {6, 9}};
    std::mt19937 random(2024);
    int reduced = 0;
    for (int round = 0; round < 300; round++) {
        const Spaces &s = spaces[round % std::size(spaces)];
        Set original;
        dsettest::randomSet(original.get(), random, s.source, s.meas);
        ASSERT_EQ(0, dset_check(original.get())) << round;
        dsetinfo info = {static_cast<int32_t>(random()), static_cast<int32_t>(random())};

        Set expected;
        ASSERT_EQ(0, dset_copy(expected.get(), original.get()));
        expectedAfterLoad(expected.get());
        // A changed number of sets per repeat is the sign that expectedAfterLoad applied the
        // reduction.
        if (expected->numSetsPerRepeat != original->numSetsPerRepeat)
            reduced++;

        // Memory image.
        Set fromMemory;
        dsetinfo memoryInfo = {};
        ASSERT_EQ(0, load(imageOf(original.get(), info), fromMemory.get(), &memoryInfo)) << round;
        SCOPED_TRACE(round);
        dsettest::expectSameSet(expected.get(), fromMemory.get());
        // The memory image carries the lock status as given, whereas the file below holds 0. This
        // comparison has to come before the save, because the save also clears info.lockStatus.
        EXPECT_EQ(info.lockStatus, memoryInfo.lockStatus);
        EXPECT_EQ(info.approx, memoryInfo.approx);

        // File.
        Set fromFile;
        dsetinfo fileInfo = {};
        // The same name is used in each round, so from the second round on the save also replaces
        // an existing file.
        ASSERT_EQ(0, dset_fileSave(original.get(), &info, path("r.dset").c_str(), 1));
        ASSERT_EQ(0, dset_fileLoad(fromFile.get(), &fileInfo, path("r.dset").c_str()));
        dsettest::expectSameSet(expected.get(), fromFile.get());
        EXPECT_EQ(0, fileInfo.lockStatus);
        EXPECT_EQ(info.approx, fileInfo.approx);
        // Failed expectations do not end the loop by themselves. Stopping after the first bad
        // round keeps the report to one set.
        if (HasFailure())
            break;
    }
    // Without this count the test could pass while no generated set ever had the reducible shape,
    // for example after a change to the order of the random draws.
    EXPECT_GT(reduced, 5) << "the generator must reach the six-colour reduction";
}

TEST_F(DsetFileTest, SixColourSetLoadsAsItsFirstFourInks)
{
    Set six;
    six->sourceSpace = DSET_SRC_CMYKOG;
    six->measSpace = DSET_MEAS_DENS_T_1;
    six->dataType = 1;
    six->dataStyle = 0;
    six->measScale = 1;
    six->splineMethod = 1;
    six->numRepeats = 1;
    six->numSetsPerRepeat = 6;
    six->numSourceComponents = 1;
    six->numMeasComponents = 1;
    std::vector<float> maxima = {1, 2, 3, 4, 5, 6};
    six->origmax = dsettest::copyBlock(maxima, six->origmax_dimension_1_size);
    six->currentmax = dsettest::copyBlock(maxima, six->currentmax_dimension_1_size);
    // The counts add up to 17 samples. With one source and one measured component that makes the
    // 34 floats built below.
    std::vector<int32_t> samples = {2, 3, 1, 2, 4, 5};
    six->numSamplesPerSet = dsettest::copyBlock(samples, six->numSamplesPerSet_dimension_1_size);
    std::vector<float> data;
    // The pairs (i, 100 + i) are all different, so each value tells which sample it belongs to.
    for (int i = 0; i < 17; i++) {
        data.push_back(static_cast<float>(i));
        data.push_back(static_cast<float>(100 + i));
    }
    six->data = dsettest::copyBlock(data, six->data_dimension_1_size);
    // The curves have 2, 0, 3, 0, 2 and 0 points. Empty curves between filled ones show that the
    // cut is made by the counts and not by the number of non-empty curves.
    dsettest::setCurves(six.get(), {{0, 0, 1, 1}, {}, {0, 0, 0.5f, 0.6f, 1, 1}, {}, {0, 0, 1, 1}, {}});
    ASSERT_EQ(0, dset_check(six.get()));

    Set loaded;
    ASSERT_EQ(0, load(imageOf(six.get()), loaded.get()));
    EXPECT_EQ(DSET_SRC_CMYK, loaded->sourceSpace);
    EXPECT_EQ(4, loaded->numSetsPerRepeat);
    EXPECT_EQ(4u, loaded->origmax_dimension_1_size);
    EXPECT_EQ(4u, loaded->currentmax_dimension_1_size);
    EXPECT_EQ(4u, loaded->numSamplesPerSet_dimension_1_size);
    EXPECT_EQ(4u, loaded->numCusSplinePointsPerSet_dimension_1_size);
    // The first four inks hold 8 samples, which makes 16 floats, and 5 curve points, which makes
    // 10 floats.
    EXPECT_EQ(2u * (2 + 3 + 1 + 2), loaded->data_dimension_1_size);
    EXPECT_EQ(2u * (2 + 0 + 3 + 0), loaded->cusSplinePoints_dimension_1_size);
    EXPECT_EQ(4.0f, loaded->currentmax[3]);
    EXPECT_EQ(0, dset_check(loaded.get()));
    // The reduced set saves and loads again as the same four inks.
    Set again;
    // The loaded set has four sets per repeat and is marked CMYK, so a second pass finds nothing
    // more to reduce.
    ASSERT_EQ(0, load(imageOf(loaded.get()), again.get()));
    dsettest::expectSameSet(loaded.get(), again.get());

    // Two repeats of six inks are not the reduced shape: they load as they are.
    Set twice;
    ASSERT_EQ(0, dset_copy(twice.get(), six.get()));
    // Three sets in two repeats still need six sample counts, so the counts and the data copied
    // from the first set stay valid. The curves go by sets per repeat and become three, and the
    // maxima double to 6 * 2 = 12.
    twice->numSetsPerRepeat = 3;
    twice->numRepeats = 2;
    dsettest::setCurves(twice.get(), {{}, {}, {}});
    free(twice->origmax);
    free(twice->currentmax);
    std::vector<float> twelve(12, 1.0f);
    twice->origmax = dsettest::copyBlock(twelve, twice->origmax_dimension_1_size);
    twice->currentmax = dsettest::copyBlock(twelve, twice->currentmax_dimension_1_size);
    ASSERT_EQ(0, dset_check(twice.get()));
    Set loadedTwice;
    ASSERT_EQ(0, load(imageOf(twice.get()), loadedTwice.get()));
    EXPECT_EQ(DSET_SRC_CMYKOG, loadedTwice->sourceSpace);
    EXPECT_EQ(6u, loadedTwice->numSamplesPerSet_dimension_1_size);
}

TEST(DsetImage, EveryPrefixIsRefused)
{
    std::mt19937 random(5);
    Set withBlocks;
    dsettest::randomSet(withBlocks.get(), random, DSET_SRC_CMYK, DSET_MEAS_DENS_T_4);
    for (const Bytes &image : {golden(), imageOf(withBlocks.get())}) {
        // n stops one short of the full size, so each length from 0 up is cut off somewhere. The
        // whole image is loaded afterwards to show that the missing bytes were the reason for the
        // refusals.
        for (size_t n = 0; n < image.size(); n++) {
            Bytes prefix(image.begin(), image.begin() + static_cast<long>(n));
            Set set;
            dsetinfo info;
            // An empty vector may return a null pointer, and null could be refused for its own
            // sake. Passing the image's address with length 0 makes the length the only reason.
            int result = dset_memLoad(set.get(), &info, prefix.empty() ? image.data() : prefix.data(),
                                      static_cast<uint32_t>(n), nullptr);
            // Below 16 bytes there is no room for the signature and the call is refused as bad
            // arguments with -99. From 16 bytes on the image is parsed and running out of bytes
            // gives -12.
            EXPECT_EQ(n < 16 ? -99 : -12, result) << "prefix of " << n << " bytes";
        }
        Set whole;
        EXPECT_EQ(0, load(image, whole.get()));
    }
}

TEST(DsetImage, EverySingleByteCorruptionEndsInAUnitCode)
{
    std::mt19937 random(11);
    Set withBlocks;
    dsettest::randomSet(withBlocks.get(), random, DSET_SRC_CMYKOV, DSET_MEAS_DENS_A_1);
    int accepted = 0, refused = 0;
    for (const Bytes &image : {golden(), imageOf(withBlocks.get())}) {
        for (size_t at = 0; at < image.size(); at++) {
            // Five replacements per byte: the lowest bit flipped, the highest bit flipped, and the
            // values 0, 255 and 127. In the top byte of a length or count they produce huge and
            // negative numbers. A replacement equal to the present byte is skipped, since it would
            // corrupt nothing.
            for (uint8_t value : {uint8_t(image[at] ^ 0x01), uint8_t(image[at] ^ 0x80),
                                  uint8_t(0x00), uint8_t(0xFF), uint8_t(0x7F)}) {
                if (value == image[at])
                    continue;
                Bytes corrupt = image;
                corrupt[at] = value;
                Set set;
                int result = load(corrupt, set.get());
                // -99 is not in the list because the pointers are valid and the images are longer
                // than the signature.
                EXPECT_TRUE(result == 0 || result == -1 || result == -5 || result == -12)
                    << "byte " << at << " = " << int(value) << ": " << result;
                (result == 0 ? accepted : refused)++;
                // Whatever was read is consistent enough to be freed and checked.
                dset_check(set.get());
            }
        }
    }
    // Both outcomes must occur. A loader that refused or accepted everything would otherwise
    // satisfy the loop.
    EXPECT_GT(accepted, 0);
    EXPECT_GT(refused, 0);
}

// An image with one 32-bit field replaced, found by its offset.
Bytes withWord(Bytes image, size_t at, uint32_t value)
{
    // Words are stored with the highest byte first, so 112 becomes 00 00 00 70. The image is
    // passed by value and the caller's bytes stay as they were.
    image[at] = static_cast<uint8_t>(value >> 24);
    image[at + 1] = static_cast<uint8_t>(value >> 16);
    image[at + 2] = static_cast<uint8_t>(value >> 8);
    image[at + 3] = static_cast<uint8_t>(value);
    return image;
}

// Offsets in the golden image (description of 25 bytes at 55).
constexpr size_t datetimeLengthAt = 28;
// The datetime length at 28 takes 4 bytes and its text 19, which ends at 51; one more word leads
// to 55.
constexpr size_t descriptionLengthAt = 55;
// Adds up the fields in front of the count, including the 25 bytes of the description, and gives
// 171. Any change to the texts of the example moves this offset and the next one.
constexpr size_t attributeCountAt = 55 + 4 + 25 + 4 + 4 + 35 + 4 + 16 + 12 + 12;
// Continues from the attribute count, with 26 for the length of the single attribute's text, and
// gives 277.
constexpr size_t dataCountAt = attributeCountAt + 4 + 4 + 26 + 4 + 12 + 8 + 16 + 16 + 8 + 8;

TEST(DsetImage, BadContentIsRefused)
{
    const Bytes image = golden();
    // Confirms the two computed offsets against the counts of the example, 1 attribute and 112
    // data values. If the golden image changed, the edits below would otherwise hit other fields
    // and the cases would pass or fail for the wrong reason.
    ASSERT_EQ(1u, (uint32_t(image[attributeCountAt + 3])));
    ASSERT_EQ(112u, (uint32_t(image[dataCountAt + 2]) << 8 | image[dataCountAt + 3]));

    Bytes extra = image;
    extra.insert(extra.end(), {1, 2, 3});
    Bytes badSignature = image;
    // Index 15 is the last byte of the 16-byte signature, so a comparison that stopped early would
    // miss it.
    badSignature[15] = ' ';
    Bytes badTrailer = image;
    badTrailer.back() = 'B';
    // The text really has 19 bytes. Declaring 18 leaves one byte unread, and each later field is
    // then read one byte too early.
    Bytes shortDatetime = withWord(image, datetimeLengthAt, 18);
    struct Case {
        const char *name;
        Bytes bytes;
        int expected;
    };
    // The oversized counts also test the arithmetic: 0x40000000 elements of four bytes wrap to 0
    // in 32 bits, so a limit test on the 32-bit product would let them through. In the value
    // cases, data index 5 is the first measured value of the second sample, and 28 and 44 bytes
    // before the data count lie the first current maximum and the first original maximum.
    const Case cases[] = {
        {"15 bytes", Bytes(image.begin(), image.begin() + 15), -99},
        {"signature only", Bytes(image.begin(), image.begin() + 16), -12},
        {"wrong signature", badSignature, -12},
        {"wrong trailer", badTrailer, -12},
        {"bytes after the trailer", extra, 0},
        {"datetime longer than its field", withWord(image, datetimeLengthAt, 20), -12},
        {"datetime of 18 bytes shifts every later field", shortDatetime, -12},
        {"description longer than the image", withWord(image, descriptionLengthAt, 0xFFFFFFF0u), -12},
        {"attribute count beyond the image", withWord(image, attributeCountAt, 0x40000000u), -12},
        {"data count beyond the image", withWord(image, dataCountAt, 0xFFFFFFFFu), -12},
        {"data count one short shifts the later fields", withWord(image, dataCountAt, 111), -12},
        // Values that are not finite: the set is decoded but fails the check.
        {"a sample that is not a number", withWord(image, dataCountAt + 4 + 4 * 5, 0x7FC00000u), -1},
        {"an infinite current maximum", withWord(image, dataCountAt - 28, 0x7F800000u), -1},
        {"a first maximum that is not a number", withWord(image, dataCountAt - 44, 0xFFC00000u), -1},
    };
    for (const Case &c : cases) {
        Set set;
        dsetinfo info;
        EXPECT_EQ(c.expected, dset_memLoad(set.get(), &info, c.bytes.data(),
                                           static_cast<uint32_t>(c.bytes.size()), nullptr))
            << c.name;
    }
}

// One row per code: the edit is applied to the example, and the expected number is the loader's
// answer to the resulting image.
struct CodeCase {
    const char *name;
    void (*edit)(dset *);
    int expected;
};

TEST(DsetImage, CodesOutOfRangeAreRefusedAndValidOnesLoad)
{
    const CodeCase cases[] = {
        {"dataType 7", [](dset *s) { s->dataType = 7; }, -12},
        {"dataType -1", [](dset *s) { s->dataType = -1; }, -12},
        {"dataType 6 has no name but loads", [](dset *s) { s->dataType = 6; }, 0},
        {"dataStyle 12", [](dset *s) { s->dataStyle = 12; }, -12},
        {"sourceSpace 8", [](dset *s) { s->sourceSpace = 8; }, -12},
        {"measSpace 12", [](dset *s) { s->measSpace = 12; }, -12},
        {"measScale 3", [](dset *s) { s->measScale = 3; }, -12},
        {"splineMethod 3", [](dset *s) { s->splineMethod = 3; }, -12},
        {"splineMethod -1", [](dset *s) { s->splineMethod = -1; }, -12},
        {"measSpace 11 with CMYK loads but fails the check",
         [](dset *s) { s->measSpace = 11; }, -1},
        {"measSpace 11 with RGB loads",
         [](dset *s) {
             // RGB takes no maxima, so the sizes go to 0 and the image is written without them.
             // The pointers stay in the set, whose destructor still frees the blocks.
             s->measSpace = 11; s->sourceSpace = DSET_SRC_RGB;
             s->origmax_dimension_1_size = s->currentmax_dimension_1_size = 0;
         }, 0},
    };
    for (const CodeCase &c : cases) {
        Set set;
        ASSERT_EQ(0, dset_fill(set.get()));
        c.edit(set.get());
        Set loaded;
        // -12 means that a code was refused while decoding. -1 means that decoding finished and
        // the completed set then failed the check.
        EXPECT_EQ(c.expected, load(imageOf(set.get()), loaded.get())) << c.name;
        if (c.expected == -1) {
            // The decoded contents stay for the caller to inspect.
            EXPECT_EQ(set->measSpace, loaded->measSpace) << c.name;
            EXPECT_EQ(112u, loaded->data_dimension_1_size) << c.name;
        }
    }
}

// The image stores a text as a length and its bytes, so an absent text and an empty one look the
// same in it. The loader settles on an empty string, and callers can read the field without
// testing for null.
TEST(DsetImage, ZeroLengthTextsComeBackEmptyNotAbsent)
{
    Set set;
    ASSERT_EQ(0, dset_fill(set.get()));
    free(set->comments);
    set->comments = nullptr;
    Set loaded;
    ASSERT_EQ(0, load(imageOf(set.get()), loaded.get()));
    ASSERT_NE(nullptr, loaded->comments);
    EXPECT_STREQ("", loaded->comments);
}

struct LengthCase {
    const char *name;
    // A pointer to member, so that one loop can run the same steps on four different text fields.
    char *dset::*field;
    size_t limit;
};

TEST_F(DsetFileTest, TextsLongerThanTheirLimitAreNotWritten)
{
    const LengthCase cases[] = {
        {"description", &dset::description, 512},
        {"comments", &dset::comments, 512},
        {"instrument", &dset::instrument, 256},
        {"username", &dset::username, 256},
    };
    for (const LengthCase &c : cases) {
        Set set;
        ASSERT_EQ(0, dset_fill(set.get()));
        dsetinfo info = {};
        free(set.s.*c.field);
        // Exactly the limit must be written and read back in full; the second half of the loop
        // tries one character more.
        set.s.*c.field = dsettest::copyText(std::string(c.limit, 'd'));
        ASSERT_EQ(0, dset_fileSave(set.get(), &info, path("ok.dset").c_str(), 1)) << c.name;
        Set loaded;
        ASSERT_EQ(0, dset_fileLoad(loaded.get(), &info, path("ok.dset").c_str())) << c.name;
        EXPECT_EQ(c.limit, strlen(loaded.s.*c.field)) << c.name;

        free(set.s.*c.field);
        set.s.*c.field = dsettest::copyText(std::string(c.limit + 1, 'd'));
        // The save goes to the name that already holds the good file. It must fail before that
        // file is touched, which the next load confirms by finding the old length.
        EXPECT_EQ(-1, dset_fileSave(set.get(), &info, path("ok.dset").c_str(), 1)) << c.name;
        // The old file is still there, whole.
        ASSERT_EQ(0, dset_fileLoad(loaded.get(), &info, path("ok.dset").c_str())) << c.name;
        EXPECT_EQ(c.limit, strlen(loaded.s.*c.field)) << c.name;
    }
    // Only the one name is left after four refused saves, so no partial or temporary file stays
    // behind.
    EXPECT_EQ(std::vector<std::string>{"ok.dset"}, files());
}

TEST_F(DsetFileTest, FailuresOfSaveAndLoad)
{
    Set set;
    ASSERT_EQ(0, dset_fill(set.get()));
    dsetinfo info = {};
    // Null arguments, a folder that does not exist and a file that does not exist are all reported
    // as -99, while a set that fails the check gives -1.
    EXPECT_EQ(-99, dset_fileSave(nullptr, &info, path("x").c_str(), 1));
    EXPECT_EQ(-99, dset_fileSave(set.get(), nullptr, path("x").c_str(), 1));
    EXPECT_EQ(-99, dset_fileSave(set.get(), &info, path("missing/x.dset").c_str(), 1));
    EXPECT_EQ(-99, dset_fileLoad(set.get(), &info, path("absent.dset").c_str()));
    EXPECT_EQ(-99, dset_fileLoad(nullptr, &info, path("absent.dset").c_str()));

    // An invalid set is not written; its datetime is not stamped either.
    set->numRepeats = 2;
    // The time is to be stamped here, so the unchanged datetime below shows that the check comes
    // before the stamp.
    EXPECT_EQ(-1, dset_fileSave(set.get(), &info, path("bad.dset").c_str(), 0));
    EXPECT_STREQ("19980717120000+0700", set->datetime);
    // Covers the refused saves above as well: none of them left a file in the folder.
    EXPECT_TRUE(files().empty());
}

TEST_F(DsetFileTest, SaveReplacesAnExistingFile)
{
    Set big;
    std::mt19937 random(3);
    dsettest::randomSet(big.get(), random, DSET_SRC_CMYK, DSET_MEAS_DENS_T_1);
    dsetinfo info = {};
    ASSERT_EQ(0, dset_fileSave(big.get(), &info, path("f.dset").c_str(), 1));
    Set small;
    ASSERT_EQ(0, dset_fill(small.get()));
    ASSERT_EQ(0, dset_fileSave(small.get(), &info, path("f.dset").c_str(), 1));
    // Byte equality means that nothing of the first file remains. If the new bytes were written
    // over the old ones without cutting the file, a longer old file would leave its tail behind.
    EXPECT_EQ(golden(), readAll(path("f.dset")));
    Set loaded;
    ASSERT_EQ(0, dset_fileLoad(loaded.get(), &info, path("f.dset").c_str()));
    dsettest::expectSameSet(small.get(), loaded.get());
    EXPECT_EQ(std::vector<std::string>{"f.dset"}, files());
}

TEST(DsetDump, PrintsTheSetLineByLine)
{
    Set set;
    ASSERT_EQ(0, dset_fill(set.get()));
    // Filled with 'z' instead of zeros, so the text ends where it should only if the dump writes
    // its own terminator.
    std::vector<char> buffer(8192, 'z');
    ASSERT_EQ(0, dset_toString(set.get(), buffer.data(), static_cast<uint32_t>(buffer.size())));
    std::string text(buffer.data());
    // Each line is searched for on its own, so lines may be added to the dump or moved without
    // breaking the test. Spacing and number format are still fixed by the strings.
    for (const char *line :
         {"version:            3.0.0\n", "datetime:           19980717120000+0700\n",
          "dataType:           0 <MEAS>\n", "measSpace:          4 <CIEXYZ>\n",
          "measScale:          2 <ABSOLUTE>\n",
          "attributes:         (0) MEDIA_SETTING=MEDIA_INKJET\n",
          "origmax:            85.650002 87.750000 80.010002 \n",
          "numSamplesPerSet:   28 \n", "data_dimension_1_size: 112\n",
          "splineMethod: 1 <KVT_1>\n", "reserved_dimension_1_size: 0\n"})
        EXPECT_NE(std::string::npos, text.find(line)) << line;
    EXPECT_EQ(0, dset_show(set.get()));

    // Too small: the lines that fit stay, terminated.
    std::vector<char> small(100, 'z');
    EXPECT_EQ(-1, dset_printToBuffer(set.get(), small.data(), 1));
    // dset_printToBuffer is given a buffer that starts as an empty string, here and further down,
    // whereas dset_toString above got one full of 'z'.
    small[0] = '\0';
    EXPECT_EQ(-1, dset_printToBuffer(set.get(), small.data(), 100));
    // These lines take 26 + 40 + 29 = 95 characters, 96 with the terminator. Only four of the 100
    // bytes remain, too few for another line, and a line that does not fit is left out whole.
    EXPECT_EQ("version:            3.0.0\ndatetime:           19980717120000+0700\n"
              "dataType:           0 <MEAS>\n",
              std::string(small.data()));
    // dset_toString reports lack of space as -5 where dset_printToBuffer says -1; its own -1
    // stands for a null set.
    EXPECT_EQ(-5, dset_toString(set.get(), small.data(), 100));
    EXPECT_EQ(-5, dset_toString(set.get(), small.data(), 0));
    EXPECT_EQ(-1, dset_toString(nullptr, small.data(), 100));

    // An invalid set prints its header lines only.
    set->dataType = 5;
    // One sample count no longer matches three repeats, so the check on the sizes fails. The data
    // type of 5 alone would only change the text of its line.
    set->numRepeats = 3;
    buffer[0] = '\0';
    // -2 tells an invalid set from a buffer that is too small. The header lines are in the buffer
    // all the same, followed by a notice, and the fields that depend on the sizes are not printed.
    EXPECT_EQ(-2, dset_printToBuffer(set.get(), buffer.data(), static_cast<uint32_t>(buffer.size())));
    text = buffer.data();
    EXPECT_NE(std::string::npos, text.find("dataType:           5 <Invalid datatype>\n"));
    EXPECT_NE(std::string::npos, text.find("Incorrect sizes: Will not print any more info\n"));
    EXPECT_EQ(std::string::npos, text.find("attributes"));
    // The same invalid set gives a different number from each entry point: -2 from
    // dset_printToBuffer, -99 from dset_toString and -12 from dset_show.
    EXPECT_EQ(-99, dset_toString(set.get(), buffer.data(), static_cast<uint32_t>(buffer.size())));
    EXPECT_EQ(-12, dset_show(set.get()));
}

}  // namespace
