// The TR-110 client driven through the TR110 library stand-in: the calls of
// a measurement in the library's call log, the events posted to the
// application object for each notification, several clients, and a client
// destroyed while its threads still run.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <wx/app.h>
#include <wx/init.h>

#include "common-ui/tr110client.h"
#include "platform/TR110/tr110control.h"

namespace {

// A console application object for the whole run: the client posts its
// events to it.
class ApplicationEnvironment : public ::testing::Environment
{
public:
    // The application object is installed before wxEntryStart, since wxWidgets would otherwise
    // create one of its own. The library path is set last, before a test can construct a client.
    void SetUp() override
    {
        wxApp::SetInstance(new wxAppConsole);
        int argc = 0;
        ASSERT_TRUE(wxEntryStart(argc, static_cast<wxChar **>(nullptr)));
        TR110_client::SetLibraryPath(TR110_LIBRARY_PATH);
    }
    // wxEntryCleanup also deletes the application object made in SetUp, so it needs no delete of
    // its own.
    void TearDown() override { wxEntryCleanup(); }
};

// The initializer runs before main and so registers the environment ahead of RUN_ALL_TESTS.
// GoogleTest owns the object; the pointer exists just to give the call a place at namespace scope.
const auto *const g_environment = ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

// Atomic because the hook may be asked on a thread other than the one on which the test sets the
// flag.
std::atomic<bool> g_active{true};

bool ActiveForTest()
{
    return g_active.load();
}

class TR110ClientTest : public ::testing::Test
{
protected:
    // The environment variable points to a fresh directory before the default settings are stored,
    // and g_active is true again before the hook is installed, so a test that changed either
    // leaves nothing behind for the next one.
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/tr110-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        setenv("HALVO_SIM_ROOT", root_.c_str(), 1);
        ASSERT_TRUE(tr110::SetSettings(tr110::Settings()));
        g_active = true;
        TR110_client::SetActiveHook(&ActiveForTest);
        wxAppConsole *app = wxAppConsole::GetInstance();
        ASSERT_NE(app, nullptr);
        // The application object outlives the fixture and these bindings hold a raw `this`, so
        // TearDown has to undo each of them with the same arguments.
        app->Bind(wxEventTypeTag<kvtTR110ConnectionEvent>(kvtEVT_TR110_CONNECTION),
                  &TR110ClientTest::OnConnection, this);
        app->Bind(wxEventTypeTag<kvtTR110ButtonEvent>(kvtEVT_TR110_BUTTON),
                  &TR110ClientTest::OnButton, this);
        app->Bind(wxEventTypeTag<kvtTR110MeasEvent>(kvtEVT_TR110_MEAS), &TR110ClientTest::OnMeas,
                  this);
    }

    void TearDown() override
    {
        wxAppConsole *app = wxAppConsole::GetInstance();
        // Events still queued are delivered while this fixture's handlers are bound. Left in the
        // queue, they would arrive in the next test and be counted there.
        app->ProcessPendingEvents();
        app->Unbind(wxEventTypeTag<kvtTR110ConnectionEvent>(kvtEVT_TR110_CONNECTION),
                    &TR110ClientTest::OnConnection, this);
        app->Unbind(wxEventTypeTag<kvtTR110ButtonEvent>(kvtEVT_TR110_BUTTON),
                    &TR110ClientTest::OnButton, this);
        app->Unbind(wxEventTypeTag<kvtTR110MeasEvent>(kvtEVT_TR110_MEAS), &TR110ClientTest::OnMeas,
                    this);
        TR110_client::SetActiveHook(nullptr);
        tr110::Reset(TR110_LIBRARY_PATH);
        unsetenv("HALVO_SIM_ROOT");
        std::error_code error;
        // The overload with an error code does not throw, so a directory that cannot be removed
        // does not fail the test.
        std::filesystem::remove_all(root_, error);
    }

    // The handlers run inside ProcessPendingEvents on the test's own thread, which is why the
    // recorded vectors and the counter need no lock.
    void OnConnection(kvtTR110ConnectionEvent &event)
    {
        EXPECT_EQ(event.GetEventObject(), wxAppConsole::GetInstance());
        connections_.push_back(event.IsConnected());
    }
    void OnButton(kvtTR110ButtonEvent &event)
    {
        EXPECT_TRUE(event.IsPressed());
        ++buttons_;
    }
    void OnMeas(kvtTR110MeasEvent &event) { results_.push_back(event.GetResult()); }

    // Handles the posted events until `done` holds (at most 10 s).
    bool PumpUntil(const std::function<bool()> &done)
    {
        // The condition is checked after the events of each pass are handled and before the
        // deadline, so a result that arrives in the last pass still counts. The steady clock keeps
        // the limit independent of changes to the system time.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (true) {
            wxAppConsole::GetInstance()->ProcessPendingEvents();
            if (done())
                return true;
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    // The library calls of the client: the log without the stand-in's own
    // "register" and "notify" lines.
    static std::vector<std::string> DeviceCalls()
    {
        // `rfind(prefix, 0) != 0` is a "does not start with" test: "notify 1000" is dropped, while
        // "measure" and "write Beep=no" stay in their order.
        std::vector<std::string> calls;
        for (const auto &line : tr110::CallLog())
            if (line != "register" && line.rfind("notify ", 0) != 0)
                calls.push_back(line);
        return calls;
    }

    // A failed ASSERT_TRUE returns from this helper alone. The calling test is marked as failed
    // but runs on.
    static void Notify(int code) { ASSERT_TRUE(tr110::Notify(TR110_LIBRARY_PATH, code)); }

    std::string root_;
    std::vector<bool> connections_;
    int buttons_ = 0;
    std::vector<int> results_;
};

// The options are requested as Recognition, then Aperture, but written in key order with Beep=no
// between them, although nobody asked for Beep. Aperture is read first and gets its M2 back after
// the measurement; Recognition is neither read nor written back, so the instrument keeps Auto.
TEST_F(TR110ClientTest, MeasurementWritesBeepAndOptionsAndRestoresWhatItChanged)
{
    tr110::Settings settings;
    settings.options = {{"Aperture", "M2"}, {"Recognition", "Manual"}};
    ASSERT_TRUE(tr110::SetSettings(settings));
    TR110_client client;
    client.SetOption("Recognition", "Auto");
    client.SetOption("Aperture", "M1");
    // Cleared after the client is set up, so the comparison covers just the calls made by Measure.
    tr110::ClearCallLog();
    EXPECT_EQ(client.Measure(), 0);
    const std::vector<std::string> expected = {"read Aperture",        "write Aperture=M1",
                                               "write Beep=no",        "write Recognition=Auto",
                                               "measure",              "write Aperture=M2"};
    EXPECT_EQ(DeviceCalls(), expected);
}

// `requested` is a vector because it is replayed through SetOption in the given order,
// `instrument` holds the option values before the measurement, and `calls` is the exact sequence
// expected from one Measure.
struct RestoreCase {
    const char *name;
    std::vector<std::pair<std::string, std::string>> requested;
    std::map<std::string, std::string> instrument;
    std::vector<std::string> calls;
};

// The base fixture already derives from ::testing::Test, so the parameter interface alone is
// added; TestWithParam would bring in a second Test base.
class TR110RestoreTest : public TR110ClientTest, public ::testing::WithParamInterface<RestoreCase>
{
};

TEST_P(TR110RestoreTest, WritesBackTheSavedOptionsItMay)
{
    const RestoreCase &test = GetParam();
    tr110::Settings settings;
    settings.options = test.instrument;
    ASSERT_TRUE(tr110::SetSettings(settings));
    TR110_client client;
    for (const auto &[key, value] : test.requested)
        client.SetOption(key, value);
    tr110::ClearCallLog();
    EXPECT_EQ(client.Measure(), 0);
    EXPECT_EQ(DeviceCalls(), test.calls);
}

// What decides about writing back is the old value, not the requested one. Illumination was
// SingleEmission and stays at M0, while Zeta is set to SingleEmission and returns to Dual. A
// requested Beep=yes is still written as "no" and is not restored. The lambda turns `name` into
// the test's suffix, so names must be unique and consist of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, TR110RestoreTest,
    ::testing::Values(
        RestoreCase{"SingleEmissionStays",
                    {{"Illumination", "M0"}},
                    {{"Illumination", "SingleEmission"}},
                    {"read Illumination", "write Beep=no", "write Illumination=M0", "measure"}},
        RestoreCase{"YesIsRestored",
                    {{"Filter", "no"}},
                    {{"Filter", "yes"}},
                    {"read Filter", "write Beep=no", "write Filter=no", "measure",
                     "write Filter=yes"}},
        RestoreCase{"NoIsRestored",
                    {{"Averaging", "yes"}, {"Zeta", "SingleEmission"}},
                    {{"Averaging", "no"}, {"Zeta", "Dual"}},
                    {"read Averaging", "read Zeta", "write Averaging=yes", "write Beep=no",
                     "write Zeta=SingleEmission", "measure", "write Averaging=no",
                     "write Zeta=Dual"}},
        RestoreCase{"BeepAloneRestoresNothing", {}, {{"Beep", "yes"}}, {"write Beep=no", "measure"}},
        RestoreCase{"RequestedBeepIsNeverRead",
                    {{"Beep", "yes"}},
                    {{"Beep", "yes"}},
                    {"write Beep=no", "measure"}}),
    [](const ::testing::TestParamInfo<RestoreCase> &info) { return std::string(info.param.name); });

// The second Measure follows no new SetOption, yet M1 is written again: restoring M2 on the
// instrument does not drop the client's own request.
TEST_F(TR110ClientTest, RequestedOptionsStayForTheNextMeasurement)
{
    tr110::Settings settings;
    settings.options = {{"Aperture", "M2"}};
    ASSERT_TRUE(tr110::SetSettings(settings));
    TR110_client client;
    client.SetOption("Aperture", "M1");
    EXPECT_EQ(client.Measure(), 0);
    // A client still busy answers -1, so the second measurement has to wait for the flag to clear.
    ASSERT_TRUE(PumpUntil([&] { return !client.IsBusy(); }));
    tr110::ClearCallLog();
    EXPECT_EQ(client.Measure(), 0);
    const std::vector<std::string> expected = {"read Aperture", "write Aperture=M1",
                                               "write Beep=no", "measure", "write Aperture=M2"};
    EXPECT_EQ(DeviceCalls(), expected);
}

TEST_F(TR110ClientTest, BusyClientRefusesWithoutCallingTheLibrary)
{
    TR110_client client;
    EXPECT_EQ(client.Measure(), 0);
    EXPECT_TRUE(client.IsBusy()); // until its timer thread clears it
    tr110::ClearCallLog();
    // The refusal comes before any option is read or written, which the empty log below proves.
    EXPECT_EQ(client.Measure(), -1);
    EXPECT_TRUE(DeviceCalls().empty());
    ASSERT_TRUE(PumpUntil([&] { return !client.IsBusy(); }));
}

// Code 0 posts a button event and starts a measurement whose return value travels in the
// measurement event. The value 37 is neither turned into a generic error nor dropped.
TEST_F(TR110ClientTest, MeasurementErrorReachesTheEventUnchanged)
{
    tr110::Settings settings;
    settings.measureResult = 37;
    ASSERT_TRUE(tr110::SetSettings(settings));
    TR110_client client;
    Notify(0);
    ASSERT_TRUE(PumpUntil([&] { return buttons_ == 1 && results_.size() == 1; }));
    EXPECT_EQ(results_, std::vector<int>{37});
}

// `connections`, `buttons` and `results` are the complete expected events; an empty list means
// that none of that kind may arrive.
struct NotificationCase {
    const char *name;
    int code;
    std::vector<bool> connections;
    int buttons;
    std::vector<int> results;
};

class TR110NotificationTest : public TR110ClientTest,
                              public ::testing::WithParamInterface<NotificationCase>
{
};

TEST_P(TR110NotificationTest, PostsTheEventsOfTheCode)
{
    const NotificationCase &test = GetParam();
    {
        // The inner block ends the client before the events are handled. Its threads have finished
        // by then, so one ProcessPendingEvents sees everything and no polling is needed.
        TR110_client client;
        tr110::ClearCallLog();
        Notify(test.code);
    } // the destructor waits for every thread of the client
    wxAppConsole::GetInstance()->ProcessPendingEvents();
    EXPECT_EQ(connections_, test.connections);
    EXPECT_EQ(buttons_, test.buttons);
    EXPECT_EQ(results_, test.results);
    // Both sides are compared as booleans: the Button case, with result 0, must have called the
    // library, and the cases without a result must not have.
    EXPECT_EQ(DeviceCalls().empty(), test.results.empty());
}

// Code 999 sits right below 1000 and 2 right above 1, so a client that compared ranges instead of
// exact codes would fail here.
INSTANTIATE_TEST_SUITE_P(
    Codes, TR110NotificationTest,
    ::testing::Values(NotificationCase{"Connected", 1000, {true}, 0, {}},
                      NotificationCase{"Disconnected", 1, {false}, 0, {}},
                      NotificationCase{"Button", 0, {}, 1, {0}},
                      NotificationCase{"Code2", 2, {}, 0, {}},
                      NotificationCase{"Code999", 999, {}, 0, {}}),
    [](const ::testing::TestParamInfo<NotificationCase> &info) {
        return std::string(info.param.name);
    });

TEST_F(TR110ClientTest, InactiveApplicationGetsTheButtonButNoMeasurement)
{
    // The flag goes down before the client exists, so the hook answers false whenever the client
    // asks it about this button.
    g_active = false;
    {
        TR110_client client;
        tr110::ClearCallLog();
        Notify(0);
    }
    wxAppConsole::GetInstance()->ProcessPendingEvents();
    EXPECT_EQ(buttons_, 1);
    EXPECT_TRUE(results_.empty());
    EXPECT_TRUE(DeviceCalls().empty());
}

TEST_F(TR110ClientTest, ButtonWhileBusyIsIgnored)
{
    tr110::Settings settings;
    // One second leaves ample time to send the button while the measurement is still inside the
    // library.
    settings.measureDelayMs = 1000;
    ASSERT_TRUE(tr110::SetSettings(settings));
    {
        TR110_client client;
        // Measure blocks for the whole delay, so it runs on its own thread and leaves this one
        // free to notify.
        std::thread measuring([&] { EXPECT_EQ(client.Measure(), 0); });
        // The last log entry "measure" shows that the call has entered the library; a notification
        // sent sooner might find the client idle.
        ASSERT_TRUE(PumpUntil([] {
            const auto log = tr110::CallLog();
            return !log.empty() && log.back() == "measure";
        }));
        Notify(0);
        // The thread refers to the client, so it must end before the block destroys it.
        measuring.join();
    }
    wxAppConsole::GetInstance()->ProcessPendingEvents();
    EXPECT_EQ(buttons_, 0);
    // The direct Measure succeeded and still left no event: its result goes to the caller, and
    // measurement events come from button notifications.
    EXPECT_TRUE(results_.empty());
}

TEST_F(TR110ClientTest, EveryClientHearsEveryNotification)
{
    {
        TR110_client first;
        TR110_client second;
        Notify(0);
        // Both clients post their own button event and run their own measurement, hence two of
        // each for one notification.
        ASSERT_TRUE(PumpUntil([&] { return buttons_ == 2 && results_.size() == 2; }));
        Notify(1000);
        ASSERT_TRUE(PumpUntil([&] { return connections_.size() == 2; }));
    }
    EXPECT_EQ(results_, (std::vector<int>{0, 0}));
    EXPECT_EQ(connections_, (std::vector<bool>{true, true}));
    int measurements = 0;
    for (const auto &call : DeviceCalls())
        measurements += call == "measure";
    EXPECT_EQ(measurements, 2);
}

// A stray event from the destroyed client would show up as an extra entry. The second notification
// gives a late one time to arrive, and the final comparison checks the order as well as the count.
TEST_F(TR110ClientTest, DestroyedClientHearsNothing)
{
    auto client = std::make_unique<TR110_client>();
    TR110_client survivor;
    client.reset();
    Notify(1);
    ASSERT_TRUE(PumpUntil([&] { return connections_.size() == 1; }));
    Notify(1000);
    ASSERT_TRUE(PumpUntil([&] { return connections_.size() == 2; }));
    EXPECT_EQ(connections_, (std::vector<bool>{false, true}));
}

TEST_F(TR110ClientTest, DestructorWaitsForTheMeasurementAndItsTimer)
{
    tr110::Settings settings;
    settings.measureDelayMs = 300;
    ASSERT_TRUE(tr110::SetSettings(settings));
    auto client = std::make_unique<TR110_client>();
    tr110::ClearCallLog();
    Notify(0);
    // Wait until the measurement has started in the library.
    ASSERT_TRUE(PumpUntil([] { return !tr110::CallLog().empty() && tr110::CallLog().back() == "measure"; }));
    // The clock starts once the measurement is already running, so an unknown part of its 300 ms
    // is left. Just the 500 ms of the timer thread can be required in full, although the wait may
    // come close to 800 ms.
    const auto start = std::chrono::steady_clock::now();
    client.reset();
    const auto waited = std::chrono::steady_clock::now() - start;
    // The measurement has ended (its event is already queued) and the timer
    // thread ran its 500 ms after it.
    wxAppConsole::GetInstance()->ProcessPendingEvents();
    EXPECT_EQ(results_, std::vector<int>{0});
    EXPECT_GE(waited, std::chrono::milliseconds(500));
}

// Odd rounds destroy the first client while the notifier is still sending, and even rounds keep
// both until it has joined. Resetting an already empty pointer at the end of the round does
// nothing.
TEST_F(TR110ClientTest, CreateNotifyDestroyLoop)
{
    for (int round = 0; round < 20; ++round) {
        auto first = std::make_unique<TR110_client>();
        auto second = std::make_unique<TR110_client>();
        std::thread notifier([] {
            for (int code : {1000, 0, 2, 1, 0})
                tr110::Notify(TR110_LIBRARY_PATH, code);
        });
        if (round % 2)
            first.reset(); // while the library's threads may walk the list
        notifier.join();
        second.reset();
        first.reset();
    }
    wxAppConsole::GetInstance()->ProcessPendingEvents();
    // No exact count can be expected: a busy client ignores the button and a destroyed one does
    // not hear it, so the total depends on timing.
    EXPECT_GT(buttons_, 0);
}

TEST(TR110EventsTest, TypeIdsAreExportedByName)
{
    const std::pair<const char *, const wxEventType *> events[] = {
        {"kvtEVT_TR110_BUTTON", &kvtEVT_TR110_BUTTON},
        {"kvtEVT_TR110_CONNECTION", &kvtEVT_TR110_CONNECTION},
        {"kvtEVT_TR110_MEAS", &kvtEVT_TR110_MEAS},
        {"kvtEVT_KM5BT_CALIBRATE", &kvtEVT_KM5BT_CALIBRATE},
        {"kvtEVT_KM5BT_MEAS", &kvtEVT_KM5BT_MEAS},
    };
    std::vector<wxEventType> seen;
    for (const auto &[name, address] : events) {
        SCOPED_TRACE(name);
        // The lookup succeeds only if the variable is in the dynamic symbol table under exactly
        // this name, and the equal address rules out a second copy of it.
        EXPECT_EQ(dlsym(RTLD_DEFAULT, name), static_cast<const void *>(address));
        EXPECT_NE(*address, wxEVT_NULL);
        // Each id is compared with those before it, which makes all five differ pairwise.
        EXPECT_EQ(std::count(seen.begin(), seen.end(), *address), 0);
        seen.push_back(*address);
    }
}

TEST(TR110EventsTest, EventsAreCreatedByNameAndCopyTheirValue)
{
    for (const char *name : {"kvtTR110ConnectionEvent", "kvtTR110ButtonEvent", "kvtTR110MeasEvent"}) {
        SCOPED_TRACE(name);
        // wxWidgets finds the class by name in its run-time class table and default-constructs it,
        // so the event classes need both a registered class entry and a default constructor.
        std::unique_ptr<wxObject> object(wxCreateDynamicObject(name));
        auto *event = dynamic_cast<wxEvent *>(object.get());
        ASSERT_NE(event, nullptr);
        EXPECT_EQ(event->GetEventType(), wxEVT_NULL);
        EXPECT_EQ(event->GetId(), 0);
        // A plain wxEvent does not propagate by default, whereas command events do.
        EXPECT_TRUE(event->ShouldPropagate());
    }
    // Queuing an event can go through Clone, so a class that failed to copy its own field would
    // lose the value on the way. The values -7 and true differ from zero and false, which a
    // forgotten field would be likely to show.
    kvtTR110MeasEvent meas(kvtEVT_TR110_MEAS, -7);
    std::unique_ptr<wxEvent> measCopy(meas.Clone());
    EXPECT_EQ(static_cast<kvtTR110MeasEvent *>(measCopy.get())->GetResult(), -7);
    EXPECT_EQ(measCopy->GetEventType(), kvtEVT_TR110_MEAS);
    kvtTR110ConnectionEvent connection(kvtEVT_TR110_CONNECTION, true);
    std::unique_ptr<wxEvent> connectionCopy(connection.Clone());
    EXPECT_TRUE(static_cast<kvtTR110ConnectionEvent *>(connectionCopy.get())->IsConnected());
    kvtTR110ButtonEvent button(kvtEVT_TR110_BUTTON, true);
    std::unique_ptr<wxEvent> buttonCopy(button.Clone());
    EXPECT_TRUE(static_cast<kvtTR110ButtonEvent *>(buttonCopy.get())->IsPressed());
}

} // namespace
