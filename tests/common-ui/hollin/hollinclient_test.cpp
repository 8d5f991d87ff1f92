// The Hollin measurement client against the library stand-in: the request
// record of every mode, the open results, the observer's notices turned
// into events, and a library that is missing or incomplete.
#include "common-ui/hollinclient.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <dlfcn.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>
#include <wx/app.h>

#include "platform/Hollin/hollincontrol.h"
#include "tests/support/guitest.h"

namespace {

// Reads four bytes with the lowest first, whatever the byte order of the computer. The bytes 15,
// 0, 0, 0 give 15, and four bytes of 0xff give -1 after the cast. Shifting is done unsigned so
// that the top bit causes no trouble.
std::int32_t Field(const std::vector<std::uint8_t> &record, int offset)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | record[offset + i];
    return static_cast<std::int32_t>(value);
}

// 10.1.2.3 in network order, as it lies in memory.
const std::uint32_t kAddress = [] {
    // Copying the bytes keeps them in this order in memory, so the number itself depends on the
    // computer but the four bytes in the record do not.
    const std::uint8_t bytes[4] = {10, 1, 2, 3};
    std::uint32_t address;
    std::memcpy(&address, bytes, 4);
    return address;
}();

// Checks the fields `expected` (offset → value) and the text at byte 16;
// every other byte must be zero.
void ExpectRecord(const std::vector<std::uint8_t> &record, const std::map<int, std::int32_t> &expected,
                  const std::string &text)
{
    // Protects the indexing below. A failed ASSERT leaves only this helper, and the calling test
    // goes on.
    ASSERT_EQ(record.size(), static_cast<std::size_t>(kHollinRecordSize));
    // Marks the bytes that were compared, four for each field and the length of the text from byte
    // 16. The zero ending the text is not marked, so the last loop checks it as well, and with an
    // empty text the whole text area must be zero.
    std::vector<bool> covered(record.size(), false);
    for (const auto &[offset, value] : expected) {
        EXPECT_EQ(Field(record, offset), value) << "offset " << offset;
        std::fill(covered.begin() + offset, covered.begin() + offset + 4, true);
    }
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(record.data()) + 16, text.size()), text);
    std::fill(covered.begin() + 16, covered.begin() + 16 + static_cast<long>(text.size()), true);
    for (std::size_t i = 0; i < record.size(); ++i) {
        if (!covered[i]) {
            EXPECT_EQ(record[i], 0) << "byte " << i;
        }
    }
}

class HollinTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/hollin-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        // Each test gets a root folder of its own through this variable, so it has to be set
        // before anything touches the library.
        setenv("HALVO_SIM_ROOT", root_.c_str(), 1);
        std::filesystem::create_directories(root_ + "/.libraries");
        // The name is static and shared by all clients. It is set here and again in TearDown,
        // because some tests choose another library.
        Measure_client::SetLibraryName(wxT("libHollin.so"));
    }
    void TearDown() override
    {
        Measure_client::SetLibraryName(wxT("libHollin.so"));
        unsetenv("HALVO_SIM_ROOT");
        std::error_code error;
        std::filesystem::remove_all(root_, error);
    }

    // Sets what the library does next: openResult is the answer to an open, written as a number or
    // as "throw", and onOpen lists the notices sent after it. The two values are distinctive
    // numbers that the tests look for in the results.
    static void Control(const std::string &openResult, const std::string &onOpen = "")
    {
        hollin::Control control;
        control.openResult = openResult;
        control.onOpen = onOpen;
        control.value = 4711;
        control.secondValue = 9;
        ASSERT_TRUE(hollin::SetControl(control));
    }

    // Gives the call names in order without their arguments. "load" lines are dropped because the
    // library stays loaded between tests, so whether one appears depends on what ran before.
    static std::vector<std::string> Calls()
    {
        std::vector<std::string> calls;
        for (const auto &line : hollin::CallLog())
            if (line != "load")
                calls.push_back(line.substr(0, line.find(' ')));
        return calls;
    }

    static bool LogHas(const std::string &line)
    {
        const auto log = hollin::CallLog();
        return std::find(log.begin(), log.end(), line) != log.end();
    }

    std::string root_;
};

// Records the events queued on it.
struct Sink : wxEvtHandler {
    // values and measValues grow together, so the same index in both belongs to one measurement
    // event. objects collects the event objects of both kinds.
    std::vector<int> codes;
    std::vector<std::array<float, 3>> values;
    std::vector<int> measValues;
    std::vector<wxObject *> objects;
    Sink()
    {
        Bind(wxEventTypeTag<kvtKM5BTCalibrateEvent>(kvtEVT_KM5BT_CALIBRATE),
             [this](kvtKM5BTCalibrateEvent &e) {
                 codes.push_back(e.GetCode());
                 objects.push_back(e.GetEventObject());
             });
        Bind(wxEventTypeTag<kvtKM5BTMeasEvent>(kvtEVT_KM5BT_MEAS), [this](kvtKM5BTMeasEvent &e) {
            values.push_back({e.GetFirst(), e.GetSecond(), e.GetThird()});
            measValues.push_back(e.GetValue());
            objects.push_back(e.GetEventObject());
        });
    }
};

// One mode number with the device number expected at offset 0, and whether that mode carries a
// text at byte 16.
struct ModeCase {
    int mode;
    std::int32_t device;
    bool text;
};

// The modes 0 to 7 each have a device number. Numbers outside that range, 8 and -1 here, give
// device 0, and the request is still sent.
const ModeCase kModes[] = {{0, 15, false}, {1, 21, false}, {2, 26, true}, {3, 28, true},
                           {4, 31, true},  {5, 34, true},  {6, 25, false}, {7, 35, false},
                           {8, 0, false},  {-1, 0, false}};

TEST_F(HollinTest, OpenPassesTheRequestOfEveryMode)
{
    Control("0");
    // One client goes through all modes, so a value left over from an earlier request would show.
    // Mode 6 follows mode 5, for example, and must have zeros where the text and the address were.
    Measure_client client;
    // The umlaut takes two bytes in UTF-8, which shows the encoding in which the text is written
    // to the record.
    client.SetInstrumentText(wxString::FromUTF8("FD-5BT Gerät"));
    client.SetNetworkAddress(kAddress);
    for (const ModeCase &c : kModes) {
        SCOPED_TRACE(c.mode);
        ASSERT_TRUE(client.Open(c.mode));
        std::map<int, std::int32_t> expected = {
            {0, c.device}, {4, -1},   {8, 2},     {12, 1},     {2064, 0},   {2072, 1},
            {2076, 2284},  {2084, 1}, {2104, 1},  {2108, 16},  {2112, 1},   {2116, 0}};
        // Only mode 5 passes the network address. The expected value is built from the bytes 10,
        // 1, 2, 3 themselves, independently of kAddress.
        if (c.mode == 5)
            expected[2180] = Field(std::vector<std::uint8_t>{10, 1, 2, 3}, 0);
        ExpectRecord(hollin::LastRecord(), expected, c.text ? "FD-5BT Ger\xc3\xa4t" : "");
    }
}

// The request differs from that of Open: field 2072 is 52 instead of 1, fields such as 8 and 2084
// stay zero, and 2108 is set for the text modes only, while Open sets it for every mode.
TEST_F(HollinTest, CheckInstrumentPassesItsOwnRequest)
{
    Control("0");
    Measure_client client;
    for (const ModeCase &c : kModes) {
        SCOPED_TRACE(c.mode);
        // Starts at a number the library does not return, so that 4711 can only have been written
        // by the call.
        int value = -5;
        ASSERT_TRUE(client.CheckInstrument(c.mode, &value, wxT("/dev/ttyUSB0"), kAddress));
        EXPECT_EQ(value, 4711);
        std::map<int, std::int32_t> expected = {
            {0, c.device}, {4, -1}, {12, 1}, {2072, 52}, {2076, 2284}};
        if (c.text)
            expected[2108] = 16;
        if (c.mode == 5)
            expected[2180] = Field(std::vector<std::uint8_t>{10, 1, 2, 3}, 0);
        ExpectRecord(hollin::LastRecord(), expected, c.text ? "/dev/ttyUSB0" : "");
    }
}

TEST_F(HollinTest, OpenAndCheckFollowTheLibrarysResult)
{
    struct Case {
        const char *result;
        bool open;
        bool check;
    };
    // The result -101 is the one case where the two differ: Open accepts it and the check does
    // not. Any other nonzero result fails both, and an exception from the library becomes a plain
    // false.
    const Case cases[] = {
        {"0", true, true}, {"-101", true, false}, {"7", false, false}, {"throw", false, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.result);
        Control(c.result);
        // The log runs on from row to row, so it is emptied before the calls of this one.
        hollin::ClearCallLog();
        {
            // The block ends the client's life before the log is compared, so the calls of its
            // destructor are included.
            Measure_client client;
            EXPECT_EQ(client.Open(2), c.open);
            EXPECT_EQ(client.IsOpen(), c.open);
            int value = 0;
            EXPECT_EQ(client.CheckInstrument(0, &value, wxT(""), 0), c.check);
            // The check closes whatever its open answered.
            EXPECT_EQ(Calls().back(), "CloseInstrument");
            // A null pointer is allowed when the caller does not want the value.
            EXPECT_EQ(client.CheckInstrument(1, nullptr, wxT(""), 0), c.check);
        }
        // A session counts as open only when the open succeeded: the
        // destructor closes it, then detaches.
        std::vector<std::string> expected = {"AttachObserver",  "Open2Instrument",
                                             "Open2Instrument", "CloseInstrument",
                                             "Open2Instrument", "CloseInstrument"};
        if (c.open)
            expected.push_back("CloseInstrument");
        expected.push_back("DetachObserver");
        EXPECT_EQ(Calls(), expected);
    }
}

TEST_F(HollinTest, ReopeningClosesFirstAndAttachesOnce)
{
    Control("0");
    {
        Measure_client client;
        client.SetInstrumentText(wxT("COM3"));
        ASSERT_TRUE(client.Open(3));
        // Opens again without a Close in between: the client closes the first session itself, but
        // the observer stays attached, so AttachObserver appears once for two opens.
        ASSERT_TRUE(client.Open(6));
        client.Close();
        // The second Close finds no session and must not reach the library. The log below has two
        // CloseInstrument calls, one for each open.
        client.Close();
        EXPECT_FALSE(client.IsOpen());
    }
    const auto log = hollin::CallLog();
    std::vector<std::string> calls = Calls();
    EXPECT_EQ(calls, (std::vector<std::string>{"AttachObserver", "Open2Instrument",
                                               "CloseInstrument", "Open2Instrument",
                                               "CloseInstrument", "DetachObserver"}));
    // Each close passes the record its session was opened with.
    EXPECT_TRUE(LogHas("CloseInstrument device=28"));
    EXPECT_TRUE(LogHas("CloseInstrument device=25"));
}

// The check builds a record of its own. Mode 7 is opened as device 35, the check in mode 4 uses
// device 31, and the later Close must still pass 35.
TEST_F(HollinTest, CheckInstrumentLeavesTheOpenSessionsRecord)
{
    Control("0");
    Measure_client client;
    ASSERT_TRUE(client.Open(7));
    ASSERT_TRUE(client.CheckInstrument(4, nullptr, wxT("x"), 0));
    // Removes the close made by the check, so that only the one from Close is left to compare.
    hollin::ClearCallLog();
    client.Close();
    EXPECT_EQ(hollin::CallLog(), std::vector<std::string>{"CloseInstrument device=35"});
}

TEST_F(HollinTest, CloseThatThrowsIsIgnored)
{
    hollin::Control control;
    control.closeThrows = true;
    ASSERT_TRUE(hollin::SetControl(control));
    Measure_client client;
    ASSERT_TRUE(client.Open(0));
    // The session counts as closed although the library threw, so it is not closed a second time
    // later.
    client.Close();
    EXPECT_FALSE(client.IsOpen());
    // The check ends with a close too, and an exception there must not spoil its result.
    EXPECT_TRUE(client.CheckInstrument(0, nullptr, wxT(""), 0));
}

TEST_F(HollinTest, NoticesFromTheLibrarysThreadBecomeEvents)
{
    // The letter c stands for a calibration notice with its code, and m for a measurement notice
    // with its number of entries. Of the codes, 3 and 1 lead to no event. m0 gives no event
    // either, and m3 gives three.
    Control("0", "c2,c3,c15,m0,c16,c35,c1,m3");
    Sink sink;
    Measure_client client;
    client.SetEventTarget(&sink);
    ASSERT_TRUE(client.Open(0));
    // First waits until the library has sent its last notice, then until the events made from it
    // have reached the sink.
    ASSERT_TRUE(guitest::WaitFor([] { return LogHas("notice measurement 3"); }));
    ASSERT_TRUE(guitest::WaitFor([&] { return sink.values.size() == 3; }));
    // Handles events a little longer, so that a surplus event would still arrive and be counted
    // below.
    guitest::Pump(50);
    EXPECT_EQ(sink.codes, (std::vector<int>{2, 15, 16, 35}));
    ASSERT_EQ(sink.values.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        double expected[3];
        // The library supplies doubles and the event carries floats, so the expected numbers are
        // narrowed in the same way before they are compared.
        hollin::EntryValues(i, expected);
        EXPECT_FLOAT_EQ(sink.values[i][0], static_cast<float>(expected[0]));
        EXPECT_FLOAT_EQ(sink.values[i][1], static_cast<float>(expected[1]));
        EXPECT_FLOAT_EQ(sink.values[i][2], static_cast<float>(expected[2]));
        EXPECT_EQ(sink.measValues[i], 0);
    }
    // Each event names its target as the event object, not the client that made it.
    for (wxObject *object : sink.objects)
        EXPECT_EQ(object, &sink);
}

TEST_F(HollinTest, WithoutATargetEventsGoToTheApplication)
{
    Control("0", "c16,m1");
    std::vector<int> codes;
    int measurements = 0;
    wxObject *object = nullptr;
    // Kept in variables because Unbind has to be given the same function object as Bind. They
    // refer to locals of this test, so they must be unbound before it ends.
    auto onCalibrate = [&](kvtKM5BTCalibrateEvent &e) {
        codes.push_back(e.GetCode());
        object = e.GetEventObject();
    };
    auto onMeasure = [&](kvtKM5BTMeasEvent &) { ++measurements; };
    wxTheApp->Bind(wxEventTypeTag<kvtKM5BTCalibrateEvent>(kvtEVT_KM5BT_CALIBRATE), onCalibrate);
    wxTheApp->Bind(wxEventTypeTag<kvtKM5BTMeasEvent>(kvtEVT_KM5BT_MEAS), onMeasure);
    {
        // The client is gone before the handlers are removed, so no further notice of its can turn
        // into an event afterwards.
        Measure_client client;
        ASSERT_TRUE(client.Open(1));
        EXPECT_TRUE(guitest::WaitFor([&] { return measurements == 1; }));
    }
    wxTheApp->Unbind(wxEventTypeTag<kvtKM5BTCalibrateEvent>(kvtEVT_KM5BT_CALIBRATE), onCalibrate);
    wxTheApp->Unbind(wxEventTypeTag<kvtKM5BTMeasEvent>(kvtEVT_KM5BT_MEAS), onMeasure);
    EXPECT_EQ(codes, std::vector<int>{16});
    EXPECT_EQ(object, wxTheApp);
}

TEST_F(HollinTest, DestroyingAClientWhileNoticesArriveIsSafe)
{
    // Four notices of 200 entries each keep the library busy long enough for the client to be
    // destroyed among them.
    Control("0", "m200,m200,m200,m200,c2");
    // Declared outside the loop, so it outlives every client. Events already queued on it can
    // still be delivered after the client that made them is gone.
    Sink sink;
    for (int round = 0; round < 5; ++round) {
        auto client = std::make_unique<Measure_client>();
        client->SetEventTarget(&sink);
        ASSERT_TRUE(client->Open(0));
        ASSERT_TRUE(guitest::WaitFor([] { return LogHas("notice measurement 200"); }));
        client.reset(); // detaches while the library still has notices queued
    }
    guitest::Pump(50);
    // How many entries arrive before the detach depends on timing, so only the presence of some is
    // checked.
    EXPECT_GT(sink.values.size(), 0u);
}

TEST_F(HollinTest, TwoClientsShareOneLoadedLibrary)
{
    // A copy under a name of its own, so that this test loads it first.
    const std::string copy = root_ + "/libHollinShared.so";
    std::filesystem::copy_file(HOLLIN_LIBRARY_PATH, copy);
    Measure_client::SetLibraryName(wxString::FromUTF8(copy));
    Control("0");
    {
        Measure_client first;
        Measure_client second;
        EXPECT_TRUE(first.Open(0));
        EXPECT_TRUE(second.CheckInstrument(0, nullptr, wxT(""), 0));
    }
    // The library stays loaded after its clients are gone.
    Measure_client third;
    EXPECT_TRUE(third.Open(0));
    const auto log = hollin::CallLog();
    EXPECT_EQ(std::count(log.begin(), log.end(), "load"), 1);
    // This line is counted twice, for the opens of the first and the third client. The check made
    // by the second client logs other values, 52 in field 2072 for instance, and does not match.
    EXPECT_EQ(std::count(log.begin(), log.end(), "Open2Instrument device=15 f4=-1 f8=2 f12=1 "
                                                 "f2064=0 f2072=1 f2076=2284 f2084=1 f2104=1 "
                                                 "f2108=16 f2112=1 f2116=0 f2180=0 text=\"\""),
              2);
}

TEST_F(HollinTest, MissingLibraryFailsWithoutCalls)
{
    Measure_client::SetLibraryName(wxT("libHollinMissing.so"));
    Measure_client client;
    EXPECT_FALSE(client.BindEntryPoints());
    EXPECT_FALSE(client.Open(2));
    int value = 3;
    EXPECT_FALSE(client.CheckInstrument(2, &value, wxT("x"), 0));
    // A failed check leaves the caller's value as it was.
    EXPECT_EQ(value, 3);
    // Closing without a session and without a library must simply return.
    client.Close();
}

TEST_F(HollinTest, LibraryWithoutObserverEntryPointsIsNotOpened)
{
    Measure_client::SetLibraryName(wxT(HOLLIN_NO_OBSERVER_LIBRARY_PATH));
    Control("0");
    Measure_client client;
    // Binding succeeds even though the observer functions are absent. Open needs them and gives up
    // before its first call, so the log below stays empty.
    EXPECT_TRUE(client.BindEntryPoints());
    EXPECT_FALSE(client.Open(0));
    EXPECT_FALSE(client.IsOpen());
    EXPECT_EQ(Calls(), std::vector<std::string>{});
    // The check needs no observer.
    EXPECT_TRUE(client.CheckInstrument(0, nullptr, wxT(""), 0));
}

TEST_F(HollinTest, LongTextsAreCutInsideTheRecord)
{
    Control("0");
    Measure_client client;
    // The text is cut to 1023 bytes, from byte 16 to byte 1038, and byte 1039 is the zero that
    // ends it.
    client.SetInstrumentText(wxString(wxT('a'), 2000));
    ASSERT_TRUE(client.Open(2));
    ExpectRecord(hollin::LastRecord(),
                 {{0, 26}, {4, -1}, {8, 2}, {12, 1}, {2072, 1}, {2076, 2284}, {2084, 1},
                  {2104, 1}, {2108, 16}, {2112, 1}},
                 std::string(1023, 'a'));
    // The text handed to the check is cut in the same way as the one stored in the client.
    ASSERT_TRUE(client.CheckInstrument(3, nullptr, wxString(wxT('b'), 2000), 0));
    ExpectRecord(hollin::LastRecord(), {{0, 28}, {4, -1}, {12, 1}, {2072, 52}, {2076, 2284}, {2108, 16}},
                 std::string(1023, 'b'));
    // A character that would not fit whole is left out.
    client.SetInstrumentText(wxString(wxT('a'), 1022) + wxString::FromUTF8("\xc3\xa4"));
    ASSERT_TRUE(client.Open(4));
    const auto record = hollin::LastRecord();
    ASSERT_EQ(record.size(), static_cast<std::size_t>(kHollinRecordSize));
    EXPECT_EQ(record[16 + 1021], 'a');
    EXPECT_EQ(record[16 + 1022], 0);
}

// The library itself, called directly: what it writes into the record,
// which records it refuses, and notices arriving on a thread of its own.
TEST_F(HollinTest, LibraryAnswersTheRecordAndNotifiesFromItsThread)
{
    void *handle = dlopen(HOLLIN_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    auto open = reinterpret_cast<HollinRecordFn>(dlsym(handle, "Open2Instrument"));
    auto attach = reinterpret_cast<HollinAttachFn>(dlsym(handle, "AttachObserver"));
    auto detach = reinterpret_cast<HollinCommandFn>(dlsym(handle, "DetachObserver"));
    auto calibrate = reinterpret_cast<HollinCommandFn>(dlsym(handle, "WhiteCalibration"));
    auto measure = reinterpret_cast<HollinCommandFn>(dlsym(handle, "StartSingleMeasure"));
    // All five functions are called below, so a null pointer among them has to end the test here.
    ASSERT_TRUE(open && attach && detach && calibrate && measure);
    for (const char *name : kHollinEntryPoints)
        EXPECT_NE(dlsym(handle, name), nullptr) << name;

    Control("-101");
    // Starts as all zeros, and only the size is filled in, low byte first. The library accepts
    // this record, so a text field of zero is allowed.
    std::array<std::uint8_t, kHollinRecordSize> record{};
    record[kHollinSizeOffset] = kHollinRecordSize & 0xff;
    record[kHollinSizeOffset + 1] = kHollinRecordSize >> 8;
    // The library writes its two values even when it answers that the instrument is already open.
    EXPECT_EQ(open(record.data()), kHollinAlreadyOpen);
    const std::vector<std::uint8_t> written(record.begin(), record.end());
    EXPECT_EQ(Field(written, kHollinValueOffset), 4711);
    EXPECT_EQ(Field(written, kHollinSecondValueOffset), 9);

    // A record of another size, or a text field that points elsewhere or
    // to a text without its end, is refused and left as it was.
    auto refused = [&](int offset, std::uint8_t value, std::uint8_t fill) {
        // Starts from a record with the right size, fills the text area with one byte and then
        // changes the single byte at offset. The copy taken before the call shows that a refused
        // record is not written to.
        std::array<std::uint8_t, kHollinRecordSize> bad{};
        bad[kHollinSizeOffset] = kHollinRecordSize & 0xff;
        bad[kHollinSizeOffset + 1] = kHollinRecordSize >> 8;
        std::fill(bad.begin() + 16, bad.begin() + 16 + kHollinTextCapacity, fill);
        bad[offset] = value;
        const auto before = bad;
        EXPECT_EQ(open(bad.data()), kHollinBadRecord);
        EXPECT_TRUE(bad == before);
    };
    // The three calls give a wrong size, a text field of 20 instead of 16, and a correct text
    // field with a text of x characters that fills the area without an ending zero.
    refused(kHollinSizeOffset, 0, 0);
    refused(kHollinTextOffset, 20, 0);
    refused(kHollinTextOffset, 16, 'x');

    struct Observer : CMeasureDllInterface {
        // Atomic because the library's thread writes these while the test thread waits on them.
        std::atomic<int> calibrations{0};
        std::atomic<int> measurements{0};
        // Starts true and is combined with each notice, so a single notice on the test's own
        // thread makes it false for good. The thread in caller is the one that constructs the
        // observer.
        std::atomic<bool> otherThread{true};
        std::thread::id caller = std::this_thread::get_id();
        void OnCalibrationNotice(std::int32_t, std::int32_t, std::intptr_t) override
        {
            otherThread = otherThread && std::this_thread::get_id() != caller;
            ++calibrations;
        }
        void OnMeasurementNotice(std::int32_t, std::int32_t, const void *data) override
        {
            otherThread = otherThread && std::this_thread::get_id() != caller;
            // The data begins with a 32-bit number of entries. It is copied out because the
            // pointer comes without a type or a promise about alignment.
            std::uint32_t count = 0;
            std::memcpy(&count, data, 4);
            measurements += static_cast<int>(count);
        }
    } observer;
    attach(&observer);
    calibrate(); // "c2,c15"
    measure();   // "m1"
    EXPECT_TRUE(guitest::WaitFor(
        [&] { return observer.calibrations == 2 && observer.measurements == 1; }));
    // Has to come before the observer goes out of scope and before dlclose, since the library
    // would otherwise hold a pointer to an object that no longer exists.
    detach();
    EXPECT_TRUE(observer.otherThread);
    dlclose(handle);
}

// An event queued for another thread is handed over as a copy made by Clone, so the copy must have
// the same class and carry every value.
TEST(HollinEvents, EventsCopyTheirValuesAndAreCreatedByName)
{
    kvtKM5BTMeasEvent meas(kvtEVT_KM5BT_MEAS, 4, 1.5f, -2.0f, 3.25f);
    std::unique_ptr<wxEvent> copy(meas.Clone());
    // The cast gives null if Clone made an object of a base class, which would have lost the
    // measured values.
    auto *measCopy = dynamic_cast<kvtKM5BTMeasEvent *>(copy.get());
    ASSERT_NE(measCopy, nullptr);
    EXPECT_EQ(measCopy->GetValue(), 4);
    EXPECT_EQ(measCopy->GetFirst(), 1.5f);
    EXPECT_EQ(measCopy->GetSecond(), -2.0f);
    EXPECT_EQ(measCopy->GetThird(), 3.25f);
    EXPECT_EQ(measCopy->GetEventType(), kvtEVT_KM5BT_MEAS);
    EXPECT_EQ(measCopy->GetId(), 0);
    // A propagating event climbs to parent windows, so a handler does not have to sit on the
    // target itself.
    EXPECT_TRUE(measCopy->ShouldPropagate());

    kvtKM5BTCalibrateEvent calibrate(kvtEVT_KM5BT_CALIBRATE, 35);
    std::unique_ptr<wxEvent> calibrateCopy(calibrate.Clone());
    EXPECT_EQ(static_cast<kvtKM5BTCalibrateEvent *>(calibrateCopy.get())->GetCode(), 35);
    EXPECT_NE(kvtEVT_KM5BT_MEAS, kvtEVT_KM5BT_CALIBRATE);

    for (const char *name : {"kvtKM5BTMeasEvent", "kvtKM5BTCalibrateEvent"}) {
        // Creating by class name uses the dynamic class information and the default constructor,
        // so the event has no type yet.
        std::unique_ptr<wxObject> created(wxCreateDynamicObject(name));
        auto *event = dynamic_cast<wxEvent *>(created.get());
        ASSERT_NE(event, nullptr) << name;
        EXPECT_EQ(event->GetEventType(), wxEVT_NULL);
    }
}

} // namespace
