// Server profiles, data sets and PPDs.
#include <climits>
#include <cstring>

#include "engine/calib/dset.h"
#include "tests/platform/Ambrel/simroot.h"
#include "tests/support/write_faults.h"

namespace
{

// The smallest byte image the server takes as an ICC profile: a header with
// its size and signature and an empty tag table.
std::vector<std::uint8_t> TinyProfile(std::uint32_t extra = 0)
{
    // The header takes 128 bytes and the tag count 4, so 132 is the least length, and
    // TinyProfile(5000) makes 5132 bytes. The size goes in with the highest byte first, as ICC
    // demands: 5132 is written as 0, 0, 0x14, 0x0C.
    std::vector<std::uint8_t> bytes(132 + extra, 0);
    std::uint32_t size = static_cast<std::uint32_t>(bytes.size());
    bytes[0] = size >> 24;
    bytes[1] = (size >> 16) & 255;
    bytes[2] = (size >> 8) & 255;
    bytes[3] = size & 255;
    std::memcpy(bytes.data() + 36, "acsp", 4);
    // A changing pattern instead of zeros, so that chunks stored twice, dropped or out of order
    // show up when the bytes are compared.
    for (std::uint32_t i = 0; i < extra; ++i)
        bytes[132 + i] = static_cast<std::uint8_t>(i * 7);
    return bytes;
}

// Fixture for calls that need an open colour session. Each test prepares a state, passes it to
// Seed and then works through `colour_` or `handle_`; results are checked by reading the server's
// state back. Faults are switched on later by seeding an edited state again while the session
// stays open.
class ProfileTest : public SimRootTest
{
protected:
    // The state has to be in place before the login, and the colour session is opened from the
    // login's handle. Tests call this themselves, since many adjust the state first.
    void Seed(const ambrel::ServerState &state)
    {
        ASSERT_TRUE(ambrel::SeedServer("srv", state));
        handle_ = Login("srv");
        ASSERT_NE(handle_, nullptr);
        colour_ = OpenColour(handle_);
        ASSERT_NE(colour_, nullptr);
    }
    // Closes in reverse order: the colour session goes before the connection it was opened from.
    // Either may be null if Seed stopped early.
    void TearDown() override
    {
        if (colour_)
            COLR_closeSession(colour_, nullptr);
        if (handle_)
            INIT_disconnect(handle_, nullptr);
        SimRootTest::TearDown();
    }
    // Writes all bytes, answering the sizes the server took per call.
    std::vector<int> WriteAll(ICCM_Profile &profile, const std::vector<std::uint8_t> &bytes,
                              int chunk)
    {
        std::vector<int> taken;
        size_t done = 0;
        // The check comes last so that an empty image still makes one call, with size 0.
        do {
            int size = static_cast<int>(std::min<size_t>(chunk, bytes.size() - done));
            // Starts at -1 so that a call that never sets the count is told apart from one that
            // took nothing. Both end the loop, which would otherwise repeat for ever without
            // progress.
            int written = -1;
            EXPECT_EQ(ICCM_writeProfile(&profile, bytes.data() + done, size, &written, 0),
                      AMBREL_OK);
            taken.push_back(written);
            if (written <= 0)
                break;
            // Advances by what the server took, not by what was offered, so the rest of a short
            // write is sent again with the next call.
            done += static_cast<size_t>(written);
        } while (done < bytes.size());
        return taken;
    }
    KVTM_Handle handle_ = nullptr;
    COLR_Session colour_ = nullptr;
};

TEST_F(ProfileTest, CreatedProfileIsStoredWithBytesAndPlainTexts)
{
    Seed(BasicState());
    ICCM_Profile profile{};
    ASSERT_EQ(ICCM_createProfile(colour_, 3, "\xEF\xBB\xBFS_temp1", "\xEF\xBB\xBFS_temp1.icc",
                                 &profile, 0),
              AMBREL_OK);
    // A record whose word2 is 0 cannot be written to; the localised test below provokes that case.
    EXPECT_NE(profile.word2, 0);
    auto bytes = TinyProfile(5000);
    // 5132 bytes in pieces of 2000 leave 1132 for the third call.
    EXPECT_EQ(WriteAll(profile, bytes, 2000), (std::vector<int>{2000, 2000, 1132}));
    char *id = nullptr;
    ASSERT_EQ(ICCM_closeProfile(&profile, &id, 0), AMBREL_OK);
    ASSERT_NE(id, nullptr);
    std::string profileId = id;
    Ambrel_free(id);

    auto read = ambrel::ReadServer("srv");
    ASSERT_TRUE(read);
    ASSERT_EQ(read->profiles.size(), 1u);
    const ambrel::ServerProfile &stored = read->profiles[0];
    EXPECT_EQ(stored.id, profileId);
    EXPECT_EQ(stored.type, 3);
    // Creation without locales stores one description under the empty key, and the byte order mark
    // sent with it is gone.
    EXPECT_EQ(stored.descriptions, (std::map<std::string, std::string>{{"", "S_temp1"}}));
    EXPECT_EQ(stored.fileName, "S_temp1.icc");
    EXPECT_EQ(stored.bytes, bytes);
    // The record is gone once completed.
    int written = 0;
    EXPECT_EQ(ICCM_writeProfile(&profile, bytes.data(), 1, &written, 0), AMBREL_E_HANDLE);
}

TEST_F(ProfileTest, ShortAndZeroWritesAreReported)
{
    ambrel::ServerState state = BasicState();
    state.faults.maxWriteBytes = 100;
    Seed(state);
    ICCM_Profile profile{};
    ASSERT_EQ(ICCM_createProfile(colour_, 3, "d", "d.icc", &profile, 0), AMBREL_OK);
    auto bytes = TinyProfile(68);
    // The image has 200 bytes. The first call offers 150 and 100 are taken; the second offers the
    // remaining 100, which just fit the limit.
    EXPECT_EQ(WriteAll(profile, bytes, 150), (std::vector<int>{100, 100}));
    char *id = nullptr;
    ASSERT_EQ(ICCM_closeProfile(&profile, &id, 0), AMBREL_OK);
    Ambrel_free(id);
    auto read = ambrel::ReadServer("srv");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->profiles.at(0).bytes, bytes);

    // Exchanges one fault for the other in the state just read, so the profile stored above stays
    // on the server.
    read->faults.maxWriteBytes = 0;
    read->faults.zeroWrites = true;
    ASSERT_TRUE(ambrel::SeedServer("srv", *read));
    ASSERT_EQ(ICCM_createProfile(colour_, 3, "e", "e.icc", &profile, 0), AMBREL_OK);
    EXPECT_EQ(WriteAll(profile, bytes, 150), (std::vector<int>{0}));
    // With no byte received there is nothing to complete. `id` still holds the pointer released
    // above, so the null check shows that a failing close resets it.
    EXPECT_EQ(ICCM_closeProfile(&profile, &id, 0), AMBREL_E_PROFILE);
    EXPECT_EQ(id, nullptr);
}

TEST_F(ProfileTest, BytesThatAreNoProfileAreRefusedAtCompletion)
{
    Seed(BasicState());
    // Three ways to be no profile: nothing at all, less than a header, and long enough but with
    // neither a valid size nor the signature.
    for (size_t size : {size_t(0), size_t(10), size_t(200)}) {
        SCOPED_TRACE(size);
        ICCM_Profile profile{};
        ASSERT_EQ(ICCM_createProfile(colour_, 3, "x", "x.icc", &profile, 0), AMBREL_OK);
        std::vector<std::uint8_t> bytes(size, 'a');
        // The chunk is larger than any image used here, so everything goes out in one call.
        WriteAll(profile, bytes, 94208);
        char *id = nullptr;
        EXPECT_EQ(ICCM_closeProfile(&profile, &id, 0), AMBREL_E_PROFILE);
        EXPECT_EQ(id, nullptr);
    }
    // Size field that disagrees with the bytes sent.
    ICCM_Profile profile{};
    ASSERT_EQ(ICCM_createProfile(colour_, 3, "x", "x.icc", &profile, 0), AMBREL_OK);
    auto bytes = TinyProfile(10);
    // The image is 142 bytes long, and its size field now says 143. The lowest byte goes from 0x8E
    // to 0x8F without a carry, so the other three stay right.
    bytes[3] += 1;
    WriteAll(profile, bytes, 94208);
    char *id = nullptr;
    EXPECT_EQ(ICCM_closeProfile(&profile, &id, 0), AMBREL_E_PROFILE);
    auto read = ambrel::ReadServer("srv");
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->profiles.empty());
}

TEST_F(ProfileTest, LocalisedCreationKeepsEveryDescriptionAndItsFaults)
{
    Seed(BasicState());
    const char *locales[] = {"en_US", "de_DE"};
    // The second literal is split on purpose: a hex escape takes in every hex digit that follows,
    // so the D of "Druck" would become part of \xBF. The P of "Press" is no hex digit and needs no
    // split.
    const char *descriptions[] = {"\xEF\xBB\xBFPress", "\xEF\xBB\xBF"
                                                       "Druck"};
    ICCM_Profile profile{};
    ASSERT_EQ(ICCM_createProfile3(colour_, 3, locales, descriptions, 2, "p.icc", &profile, 0),
              AMBREL_OK);
    ASSERT_NE(profile.word2, 0);
    auto bytes = TinyProfile();
    WriteAll(profile, bytes, 94208);
    char *id = nullptr;
    ASSERT_EQ(ICCM_closeProfile(&profile, &id, 0), AMBREL_OK);
    Ambrel_free(id);
    auto read = ambrel::ReadServer("srv");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->profiles.at(0).descriptions,
              (std::map<std::string, std::string>{{"en_US", "Press"}, {"de_DE", "Druck"}}));

    // This fault makes creation report success and still hand out an unusable record. Callers
    // cannot rely on the return code alone and have to look at word2 too.
    read->faults.noProfileHandle = true;
    ASSERT_TRUE(ambrel::SeedServer("srv", *read));
    ASSERT_EQ(ICCM_createProfile3(colour_, 3, locales, descriptions, 2, "p.icc", &profile, 0),
              AMBREL_OK);
    EXPECT_EQ(profile.word2, 0);
    int written = 0;
    EXPECT_EQ(ICCM_writeProfile(&profile, bytes.data(), 10, &written, 0), AMBREL_E_HANDLE);
    // The plain creation is not affected by that fault.
    ASSERT_EQ(ICCM_createProfile(colour_, 3, "q", "q.icc", &profile, 0), AMBREL_OK);
    EXPECT_NE(profile.word2, 0);
    WriteAll(profile, bytes, 94208);
    ASSERT_EQ(ICCM_closeProfile(&profile, &id, 0), AMBREL_OK);
    Ambrel_free(id);

    // The earlier fault is still set in this state, but now both ways of creating a profile
    // already fail by their return code.
    read->faults.failCreateProfile = true;
    ASSERT_TRUE(ambrel::SeedServer("srv", *read));
    EXPECT_EQ(ICCM_createProfile(colour_, 3, "q", "q.icc", &profile, 0), AMBREL_E_PROFILE);
    EXPECT_EQ(ICCM_createProfile3(colour_, 3, locales, descriptions, 2, "p.icc", &profile, 0),
              AMBREL_E_PROFILE);
}

// A small measured data set with texts, attributes and values.
dset *MakeSet(const char *description)
{
    // The set comes from DSET_create and is given back with DSET_destroy. Its texts and arrays are
    // allocated one by one because the set owns them.
    dset *set = nullptr;
    EXPECT_EQ(DSET_create(&set), DSET_OK);
    set->version = DSET_VERSION;
    std::strcpy(set->datetime, "20260101120000abcde");
    set->dataType = DSET_TYPE_MEAS;
    set->dataStyle = DSET_STYLE_SET;
    set->description = strdup(description);
    set->instrument = strdup("i1Pro");
    set->whitePoint[0] = 96.42f;
    set->whitePoint[1] = 100.0f;
    set->whitePoint[2] = 82.49f;
    EXPECT_EQ(dset_setAttribute(set, "MEASDSC", "Fogra 39"), DSET_OK);
    set->numRepeats = 1;
    set->numSetsPerRepeat = 1;
    set->data = static_cast<float *>(std::malloc(6 * sizeof(float)));
    // Gives 0, 0.5 and so on up to 2.5, the value the load test expects in data[5].
    for (int i = 0; i < 6; ++i)
        set->data[i] = 0.5f * static_cast<float>(i);
    set->data_dimension_1_size = 6;
    set->privateData = static_cast<std::uint8_t *>(std::malloc(3));
    // The first byte is zero on purpose: handling this block as text would lose everything, so the
    // length must come from its count.
    std::memcpy(set->privateData, "\0\1\2", 3);
    set->privateData_dimension_1_size = 3;
    return set;
}

// Frees a set handed out by the server library, member by member.
void ReleaseServerSet(dset *set)
{
    // Takes the place of DSET_destroy for sets from DSET_load, whose memory has to go back through
    // Ambrel_free. A pointer member added to dset needs a line here as well.
    if (!set)
        return;
    Ambrel_free(set->description);
    Ambrel_free(set->comments);
    Ambrel_free(set->instrument);
    // The entries are released before the array that holds them. The null test covers a set
    // without attributes, whatever its count says.
    for (std::uint32_t i = 0; set->attributes && i < set->attributes_dimension_1_size; ++i)
        Ambrel_free(set->attributes[i]);
    Ambrel_free(set->attributes);
    Ambrel_free(set->username);
    Ambrel_free(set->origmax);
    Ambrel_free(set->currentmax);
    Ambrel_free(set->numSamplesPerSet);
    Ambrel_free(set->data);
    Ambrel_free(set->numCusSplinePointsPerSet);
    Ambrel_free(set->cusSplinePoints);
    Ambrel_free(set->privateData);
    Ambrel_free(set->reserved);
    Ambrel_free(set);
}

TEST_F(ProfileTest, DataSetsAreCreatedLoadedAttachedAndDeleted)
{
    Seed(BasicState());
    dset *measured = MakeSet("measured");
    dset *goal = MakeSet("goal");
    char *name = nullptr;
    ASSERT_EQ(DSET_datanameCreate(colour_, measured, goal, 0, 0, 5, 1, &name, 0), AMBREL_OK);
    ASSERT_NE(name, nullptr);
    std::string created = name;
    Ambrel_free(name);

    dset *loaded = nullptr;
    ASSERT_EQ(DSET_load(colour_, created.c_str(), &loaded, 0), AMBREL_OK);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->version, measured->version);
    EXPECT_STREQ(loaded->datetime, measured->datetime);
    EXPECT_EQ(loaded->dataStyle, DSET_STYLE_SET);
    EXPECT_STREQ(loaded->description, "measured");
    EXPECT_STREQ(loaded->instrument, "i1Pro");
    // MakeSet gives no comments, and the missing text must come back as null and not as an empty
    // string.
    EXPECT_EQ(loaded->comments, nullptr);
    EXPECT_EQ(loaded->whitePoint[2], 82.49f);
    ASSERT_EQ(loaded->attributes_dimension_1_size, measured->attributes_dimension_1_size);
    EXPECT_STREQ(loaded->attributes[0], measured->attributes[0]);
    ASSERT_EQ(loaded->data_dimension_1_size, 6u);
    EXPECT_EQ(loaded->data[5], 2.5f);
    ASSERT_EQ(loaded->privateData_dimension_1_size, 3u);
    EXPECT_EQ(loaded->privateData[2], 2);
    EXPECT_EQ(loaded->reserved, nullptr);

    // Attaching it to a profile, and the attachment fault.
    ICCM_Profile profile{};
    ASSERT_EQ(ICCM_createProfile(colour_, 3, "g", "g.icc", &profile, 0), AMBREL_OK);
    // The data set is attached between creation and close, while the record is still open.
    ASSERT_EQ(ICCM_fromDataset(&profile, loaded, nullptr), AMBREL_OK);
    auto bytes = TinyProfile();
    int written = 0;
    ICCM_writeProfile(&profile, bytes.data(), static_cast<int>(bytes.size()), &written, 0);
    char *id = nullptr;
    ASSERT_EQ(ICCM_closeProfile(&profile, &id, 0), AMBREL_OK);
    Ambrel_free(id);
    auto read = ambrel::ReadServer("srv");
    ASSERT_TRUE(read);
    // The profile records the set's description, not the name under which the server keeps it.
    EXPECT_EQ(read->profiles.at(0).dataSet, "measured");
    EXPECT_EQ(read->dataSets.count(created), 1u);
    read->faults.failFromDataset = true;
    ASSERT_TRUE(ambrel::SeedServer("srv", *read));
    ASSERT_EQ(ICCM_createProfile(colour_, 3, "h", "h.icc", &profile, 0), AMBREL_OK);
    EXPECT_EQ(ICCM_fromDataset(&profile, loaded, nullptr), AMBREL_E_PROFILE);
    // Only disposes of the open record. No bytes were written, so the result is left unchecked.
    ICCM_closeProfile(&profile, &id, 0);
    ReleaseServerSet(loaded);

    ASSERT_EQ(DSET_datanameDelete(colour_, created.c_str(), 0), AMBREL_OK);
    // The pointer still refers to the released set, so it is cleared before the next check for
    // null can mean anything.
    loaded = nullptr;
    EXPECT_EQ(DSET_load(colour_, created.c_str(), &loaded, 0), AMBREL_E_NOT_FOUND);
    EXPECT_EQ(loaded, nullptr);
    EXPECT_EQ(DSET_datanameDelete(colour_, created.c_str(), 0), AMBREL_E_NOT_FOUND);
    read = ambrel::ReadServer("srv");
    ASSERT_TRUE(read);
    // Only one name was given for deletion, so an empty list shows that the goal went together
    // with its measured set.
    EXPECT_TRUE(read->dataSets.empty());

    // A second creation gets a new name.
    ASSERT_EQ(DSET_datanameCreate(colour_, measured, nullptr, 0, 0, 0, 0, &name, 0), AMBREL_OK);
    EXPECT_NE(std::string(name), created);
    Ambrel_free(name);
    EXPECT_EQ(DSET_datanameCreate(colour_, nullptr, nullptr, 0, 0, 0, 0, &name, 0),
              AMBREL_E_ARGUMENT);
    DSET_destroy(measured);
    DSET_destroy(goal);
}

// Profile and data-set numbers run to INT_MAX and start again at 1, passing
// over the ids the server still has: the counters never overflow and a new
// profile or data set never takes an earlier one's place (device-link ids
// keep five digits, so theirs repeat every 100,000 numbers).
TEST_F(ProfileTest, ProfileAndDataSetNumbersStartAgainAtOneAndPassOverThoseInUse)
{
    ambrel::ServerState state = BasicState();
    ambrel::ServerProfile kept;
    kept.type = 3;
    kept.id = "P1";
    kept.bytes = TinyProfile();
    state.profiles.push_back(kept);
    kept.type = 5;
    kept.id = "ICC00001";
    state.profiles.push_back(kept);
    // Only a goal with number 1 exists, without its measured set. That alone must keep the number
    // from being given out again.
    state.dataSets["CALIB.1.GOAL"] = {1};
    state.nextProfileNumber = INT_MAX;
    state.nextDataSetNumber = INT_MAX;
    Seed(state);

    // Profiles made through the server's calls: the last number, then the
    // first free one after the wrap.
    for (const char *expected : {"P2147483647", "P2"}) {
        ICCM_Profile profile{};
        ASSERT_EQ(ICCM_createProfile(colour_, 3, "d", "d.icc", &profile, 0), AMBREL_OK);
        auto bytes = TinyProfile();
        int written = 0;
        ICCM_writeProfile(&profile, bytes.data(), static_cast<int>(bytes.size()), &written, 0);
        char *id = nullptr;
        ASSERT_EQ(ICCM_closeProfile(&profile, &id, 0), AMBREL_OK);
        ASSERT_NE(id, nullptr);
        EXPECT_STREQ(id, expected);
        Ambrel_free(id);
    }
    dset *measured = MakeSet("measured");
    for (const char *expected : {"CALIB.2147483647", "CALIB.2"}) {
        char *name = nullptr;
        ASSERT_EQ(DSET_datanameCreate(colour_, measured, nullptr, 0, 0, 0, 0, &name, 0), AMBREL_OK);
        ASSERT_NE(name, nullptr);
        EXPECT_STREQ(name, expected);
        Ambrel_free(name);
    }
    DSET_destroy(measured);
    auto read = ambrel::ReadServer("srv");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->nextProfileNumber, 3);
    EXPECT_EQ(read->nextDataSetNumber, 3);
    EXPECT_EQ(read->dataSets.at("CALIB.1.GOAL"), std::vector<std::uint8_t>{1});

    // Device-link ids: five digits, the ones in use passed over; a counter
    // stored below the range starts at 1.
    read->nextProfileNumber = INT_MIN;
    // This works on the local copy and does not touch the server. INT_MIN is below the range, so
    // counting starts at 1; ICC00001 is taken, which gives ICC00002.
    EXPECT_EQ(ambrel::NewProfileId(*read, 5), "ICC00002");
    // Five digits turn 100001 into 00001 again, which is in use, so the next number is taken.
    read->nextProfileNumber = 100001;
    EXPECT_EQ(ambrel::NewProfileId(*read, 5), "ICC00002");
}

TEST_F(ProfileTest, DamagedDataSetImageLoadsAsAnError)
{
    ambrel::ServerState state = BasicState();
    state.dataSets["BROKEN"] = {1, 2, 3};
    Seed(state);
    dset *loaded = nullptr;
    // An entry that exists but cannot be decoded is reported differently from a missing one, which
    // gives AMBREL_E_NOT_FOUND.
    EXPECT_EQ(DSET_load(colour_, "BROKEN", &loaded, 0), AMBREL_E_IO);
    EXPECT_EQ(loaded, nullptr);
}

TEST_F(ProfileTest, PpdIsWrittenPerLocale)
{
    ambrel::ServerState state = BasicState();
    state.ppds["en_US"] = "*PPD-Adobe: \"4.3\"\n*ModelName: \"Press\"\n";
    state.ppds["de_DE"] = "*PPD-Adobe: \"4.3\"\n*ModelName: \"Druck\"\n";
    Seed(state);
    std::string path = root_ + "/out.ppd";
    ASSERT_EQ(KVTM_getPPDEx(handle_, 0, "pdf", "de_DE", path.c_str(), 0), AMBREL_OK);
    EXPECT_EQ(ReadText(path), state.ppds["de_DE"]);
    // A locale without a PPD is an error; the server does not fall back to another language.
    EXPECT_EQ(KVTM_getPPDEx(handle_, 0, "pdf", "fr_FR", path.c_str(), 0), AMBREL_E_NOT_FOUND);

    // The German PPD is still on the server, but under this fault only en_US is answered.
    state.faults.ppdOnlyEnUS = true;
    ASSERT_TRUE(ambrel::SeedServer("srv", state));
    EXPECT_EQ(KVTM_getPPDEx(handle_, 0, "pdf", "de_DE", path.c_str(), 0), AMBREL_E_NOT_FOUND);
    ASSERT_EQ(KVTM_getPPDEx(handle_, 0, "pdf", "en_US", path.c_str(), 0), AMBREL_OK);
    EXPECT_EQ(ReadText(path), state.ppds["en_US"]);
}

TEST_F(ProfileTest, PpdThatCannotBeWrittenWholeFailsAndKeepsTheEarlierFile)
{
    // A full disk once left an empty or cut PPD behind that read as a
    // printer without paper sizes.
    ambrel::ServerState state = BasicState();
    state.ppds["en_US"] = "*PPD-Adobe: \"4.3\"\n*ModelName: \"Press\"\n" + std::string(400, '*') + "\n";
    Seed(state);
    // A folder of its own, so that the listing at the end shows any temporary leftover beside the
    // PPD.
    const std::string folder = root_ + "/download";
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    const std::string path = folder + "/Server_PPD.ppd";
    // The first function puts an earlier PPD in place, the second runs the download and tells
    // whether it succeeded. The earlier text differs from the new one, so the two can be told
    // apart.
    quillarCheckWriteFaults(
        path, [&] { std::ofstream(path, std::ios::trunc) << "*PPD-Adobe: \"4.3\"\n*ModelName: \"Earlier\"\n"; },
        [&] { return KVTM_getPPDEx(handle_, 0, "pdf", "en_US", path.c_str(), 0) == AMBREL_OK; });
    ASSERT_EQ(KVTM_getPPDEx(handle_, 0, "pdf", "en_US", path.c_str(), 0), AMBREL_OK);
    EXPECT_EQ(ReadText(path), state.ppds["en_US"]);
    // Besides the finished PPD, neither the failed attempts nor the good one may leave anything
    // behind.
    EXPECT_EQ(quillarFolderEntries(folder), std::set<std::string>{"Server_PPD.ppd"});
}

TEST_F(ProfileTest, NoFileOrLogHoldsTheCredential)
{
    // The test goes through login, creation, writing and completion first, so that each of these
    // steps has had the chance to write the credential to a file or to the call log.
    Seed(BasicState());
    ICCM_Profile profile{};
    ASSERT_EQ(ICCM_createProfile(colour_, 3, "x", "x.icc", &profile, 0), AMBREL_OK);
    auto bytes = TinyProfile();
    WriteAll(profile, bytes, 94208);
    char *id = nullptr;
    ASSERT_EQ(ICCM_closeProfile(&profile, &id, 0), AMBREL_OK);
    Ambrel_free(id);
    EXPECT_FALSE(AnyFileContains(credential_));
    EXPECT_EQ(JoinedLog().find(credential_), std::string::npos);
}

} // namespace
