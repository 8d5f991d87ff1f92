// The measurement-module stand-in as a host sees it: loaded by path, its
// events posted to an owner window, its pages, the walk through calibration
// and strips, the measured file, the control file and the call log.
#include <dlfcn.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <lcms2.h>
#include <wx/event.h>
#include <wx/frame.h>
#include <wx/panel.h>

#include "engine/brain/nametable.h"
#include "engine/cgats/cgats.h"
#include "platform/Gaugery/gaugery.h"
#include "platform/Gaugery/gaugerycontrol.h"
#include "tests/support/guitest.h"

namespace fs = std::filesystem;

namespace {

struct Library {
    void *handle = nullptr;
    GetGaugeryInterfaceFn create = nullptr;
    gaugery::GaugeryExpectedValuesFn expected = nullptr;
    wxEventType enableType = 0;
    wxEventType switchType = 0;
};

// The static is filled on the first call and shared by the tests, so the event types stay the same
// throughout. A failed load is kept too, with a null handle that SetUp reports. The library is not
// closed here, because its function pointers stay in use.
const Library &Gaugery()
{
    static Library library = [] {
        Library l;
        l.handle = dlopen(GAUGERY_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!l.handle)
            return l;
        l.create = reinterpret_cast<GetGaugeryInterfaceFn>(dlsym(l.handle, GAUGERY_ENTRY_POINT));
        l.expected = reinterpret_cast<gaugery::GaugeryExpectedValuesFn>(
            dlsym(l.handle, GAUGERY_EXPECTED_VALUES_NAME));
        // These two names are variables and not functions: dlsym gives their address, and the
        // value is read through it. A missing name leaves type 0, which the export test refuses.
        auto *enable = static_cast<const wxEventType *>(dlsym(l.handle, GAUGERY_ENABLE_NAVIGATION_NAME));
        auto *sw = static_cast<const wxEventType *>(dlsym(l.handle, GAUGERY_SWITCHTOFRAME_NAME));
        l.enableType = enable ? *enable : 0;
        l.switchType = sw ? *sw : 0;
        return l;
    }();
    return library;
}

// One event as a comparable value. For an enable event integer holds the navigation flags; for a
// switch event it holds the code, and extra holds the page.
struct Posted {
    bool enable;   // enable navigation, else switch to frame
    int integer;
    long extra;
    bool operator==(const Posted &) const = default;
};

// GoogleTest finds this by its name and argument type. The hexadecimal output makes a mismatch
// read like the flags written in the tests, such as 0x110.
void PrintTo(const Posted &p, std::ostream *os)
{
    *os << (p.enable ? "enable " : "switch ") << std::hex << "0x" << p.integer << std::dec << " extra "
        << p.extra;
}

// In the expected flags 0x100 is Cancel, 0x010 Back and 0x001 Next. A strip just reached gives
// 0x110; once it is measured, 0x111. The calibration page has no Back, so it goes from 0x100 to
// 0x101.
Posted Enable(int flags) { return {true, flags, 0}; }
// The arguments change places on the way in: Switch(0, 4) is stored as code 4 in integer and page
// 0 in extra.
Posted Switch(long page, int code) { return {false, code, page}; }

// Owner window that records the module's events in arrival order.
class Host : public wxFrame
{
public:
    Host() : wxFrame(nullptr, wxID_ANY, "host", wxDefaultPosition, wxSize(900, 600))
    {
        // Both panels are children of the frame and are destroyed with it; the tests pass them to
        // CreatePage as parents.
        panel0 = new wxPanel(this);
        panel1 = new wxPanel(this);
        // The event types are known only at run time, from the loaded library, so the tag is built
        // here and no static event table can be used.
        Bind(wxEventTypeTag<wxCommandEvent>(Gaugery().enableType),
             [this](wxCommandEvent &e) { events.push_back({true, e.GetInt(), e.GetExtraLong()}); });
        Bind(wxEventTypeTag<wxCommandEvent>(Gaugery().switchType),
             [this](wxCommandEvent &e) { events.push_back({false, e.GetInt(), e.GetExtraLong()}); });
    }

    // The events that arrived since the last call.
    std::vector<Posted> Take()
    {
        // Pending events are delivered first; otherwise one already posted would turn up in the
        // next Take. The swap then leaves the queue empty.
        guitest::Pump(0);
        std::vector<Posted> taken;
        taken.swap(events);
        return taken;
    }

    wxPanel *panel0;
    wxPanel *panel1;
    // Open to the tests so that a wait can watch its size without taking the events out.
    std::vector<Posted> events;
};

wxKeyEvent KeyEvent(wxEventType type, int code)
{
    wxKeyEvent event(type);
    event.m_keyCode = code;
    return event;
}

// A CMYK target: SAMPLE_ID and the four ink columns in percent.
std::string TargetText(const std::vector<std::array<double, 4>> &patches, const std::string &extraHeader)
{
    // The extra header goes in as it is, so it must be empty or end with a line break. The set
    // count comes from the patches and so agrees with the rows.
    std::string text = "CGATS.17\nORIGINATOR \"test\"\n" + extraHeader +
                       "NUMBER_OF_FIELDS 5\nBEGIN_DATA_FORMAT\nSAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K\n"
                       "END_DATA_FORMAT\nNUMBER_OF_SETS " +
                       std::to_string(patches.size()) + "\nBEGIN_DATA\n";
    // Sample numbers start at 1, so patch index i is found again under the id i + 1.
    int id = 1;
    for (const auto &p : patches)
        text += std::to_string(id++) + " " + std::to_string(p[0]) + " " + std::to_string(p[1]) + " " +
                std::to_string(p[2]) + " " + std::to_string(p[3]) + "\n";
    return text + "END_DATA\n";
}

// Seven patches in three strips of at most three; patch 6 repeats patch 1
// and patch 7 repeats it again.
const std::vector<std::array<double, 4>> kPatches = {
    {0, 0, 0, 0}, {100, 0, 0, 0}, {0, 100, 0, 0}, {0, 0, 100, 0}, {40, 30, 30, 100}, {0, 0, 0, 0}, {0, 0, 0, 0}};

struct Measured {
    std::vector<std::string> ids;
    std::vector<std::array<double, 10>> rows; // C M Y K X Y Z L a b
    std::vector<std::string> fields;
    std::map<std::string, std::string> keywords;
};

// Appends to out, so the caller passes an empty one. It returns false when the file cannot be read
// or holds no data set; the tests assert on this before they look at rows.
bool ReadMeasured(const std::string &path, Measured &out)
{
    CGATSFile *file = cgats_readFile(path.c_str(), 1);
    if (!file || !file->dataSets)
        return false;
    const CGATSDataSet *set = file->dataSets;
    for (int f = 0; f < set->fieldCount; ++f)
        out.fields.push_back(nametable_getText(set->fields[f].value.name));
    // A keyword goes into the map only if the file has it, so a missing one can be told from one
    // with an empty value.
    for (const char *k : {"MEDIA_TYPE", "OUTPUT_PROFILE_ID", "MEAS_GOAL_DESC"}) {
        const char *v = cgats_getKeywordValue(file, k);
        if (v)
            out.keywords[k] = v;
    }
    for (int r = 0; r < set->filledRows; ++r) {
        const CGATSCell *cells = set->rows[r];
        // The reader may give a sample number as text or as an integer. Both become text, so the
        // tests can compare with "1", "2" and so on; another type gives "?".
        out.ids.push_back(cells[0].type == IT8_STRING    ? cells[0].value.text
                          : cells[0].type == IT8_INTEGER ? std::to_string(cells[0].value.i)
                                                         : "?");
        std::array<double, 10> row{};
        // Cell 0 is the id, so row[k] comes from cell k + 1: row[0] is C from cell 1, and row[7]
        // is L from cell 8. The bound keeps a file with fewer columns from being read past its
        // end, and the spectral columns are left out.
        for (int k = 0; k < 10 && k + 1 < set->fieldCount; ++k)
            row[k] = cells[k + 1].type == IT8_REAL ? cells[k + 1].value.f : cells[k + 1].value.i;
        out.rows.push_back(row);
    }
    cgats_freeFile(&file);
    return true;
}

class GaugeryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(Gaugery().handle, nullptr) << dlerror();
        ASSERT_NE(Gaugery().create, nullptr);
        // mkdtemp writes the final name into this buffer, so it has to be an array and not a
        // string literal.
        char pattern[] = "/tmp/gaugery_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_folder = pattern;
        // Comes before the control calls below, so that they and the module work in this test's
        // own folder.
        setenv("HALVO_SIM_ROOT", m_folder.c_str(), 1);
        fs::create_directories(m_folder + "/.libraries");
        // The targets of these tests are never printed: they are measured
        // from the reference profile.
        ASSERT_TRUE(gaugery::SetFaults({.measureUnprinted = true}));
        gaugery::ClearCallLog();
        // Made with new and ended by Destroy, as wxWidgets expects of a top-level window.
        m_host = new Host();
        m_host->Show();
    }

    void TearDown() override
    {
        // The module goes first because it posts to the host and has pages in its panels. Destroy
        // only marks the frame for deletion; the pump after it lets wxWidgets carry that out.
        if (m_module)
            m_module->Release();
        if (m_host)
            m_host->Destroy();
        guitest::Pump(0);
        unsetenv("HALVO_SIM_ROOT");
        // With an error code remove_all does not throw, so a failed clean-up does not fail the
        // test.
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }

    // The default header gives strips of three, so the seven default patches make strips of 3, 3
    // and 1.
    std::string WriteTarget(const std::string &name, const std::string &header = "LGOROWLENGTH 3\n",
                            const std::vector<std::array<double, 4>> &patches = kPatches)
    {
        const std::string path = m_folder + "/" + name;
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete before its path is returned.
        std::ofstream(path) << TargetText(patches, header);
        return path;
    }

    // A module set up the way the measurement dialog does it.
    void Start(const std::string &target)
    {
        // The pointer is simply overwritten, so a test that starts a second module must release
        // the first one before this.
        m_module = Gaugery().create();
        ASSERT_NE(m_module, nullptr);
        ASSERT_TRUE(m_module->Initialise(m_host, "/nowhere/Resources/Dictionary", 7));
        m_page0 = m_module->CreatePage(0, m_host->panel0);
        m_page1 = m_module->CreatePage(1, m_host->panel1);
        m_module->SetHeaderText("Patch ID: 42");
        m_module->SetMeasurementFile(target, true, true);
    }

    // The module measures when the key is released; the walk test below shows that pressing Return
    // does nothing.
    void Enter() { m_module->ForwardKeyEvent(KeyEvent(wxEVT_KEY_UP, WXK_RETURN)); }

    std::string m_folder;
    Host *m_host = nullptr;
    IGaugeryModule *m_module = nullptr;
    wxWindow *m_page0 = nullptr;
    wxWindow *m_page1 = nullptr;
};

TEST_F(GaugeryTest, ExportsEntryPointsAndTwoDistinctEventTypes)
{
    EXPECT_NE(Gaugery().expected, nullptr);
    EXPECT_NE(Gaugery().enableType, 0);
    EXPECT_NE(Gaugery().switchType, 0);
    EXPECT_NE(Gaugery().enableType, Gaugery().switchType);
    // The types must also differ from the events wxWidgets defines itself, or a button click could
    // be taken for navigation.
    EXPECT_NE(Gaugery().enableType, wxEVT_COMMAND_BUTTON_CLICKED);
    // The engine inside stays private: a program's own engine is never
    // replaced by the library's copy, nor the other way round.
    for (const char *name : {"CMM_DeviceToXYZ", "CMM_OpenProfileFromMemorySized", "cgats_readFile",
                             "nametable_intern"})
        EXPECT_EQ(dlsym(Gaugery().handle, name), nullptr) << name;
}

TEST_F(GaugeryTest, WalksCalibrationAndStripsOnEnterAndWritesTheMeasuredFile)
{
    const std::string target = WriteTarget("Chart_1.it8");
    Start(target);
    ASSERT_NE(m_page0, nullptr);
    ASSERT_NE(m_page1, nullptr);
    EXPECT_EQ(m_page0->GetParent(), m_host->panel0);
    EXPECT_EQ(m_page1->GetParent(), m_host->panel1);
    EXPECT_EQ(m_host->Take(), std::vector<Posted>{Enable(0x100)});

    // Nothing measured yet: Next stays where it is, other keys measure nothing.
    EXPECT_EQ(m_module->Navigate(1), 2);
    m_module->ForwardKeyEvent(KeyEvent(wxEVT_KEY_DOWN, WXK_RETURN));
    m_module->ForwardKeyEvent(KeyEvent(wxEVT_KEY_UP, WXK_ESCAPE));
    // None of these keys may measure: a Return that is only pressed, a released Escape and an
    // arrow key.
    m_module->ForwardKeyEvent(KeyEvent(wxEVT_KEY_DOWN, WXK_LEFT));
    EXPECT_TRUE(m_host->Take().empty());
    EXPECT_EQ(m_module->Navigate(0), 2);

    Enter(); // white calibration
    // The order counts: the switch event comes before the one that turns Next on.
    EXPECT_EQ(m_host->Take(), (std::vector<Posted>{Switch(0, 4), Enable(0x101)}));
    Enter(); // already calibrated: Next is on, nothing more happens
    EXPECT_TRUE(m_host->Take().empty());

    EXPECT_EQ(m_module->Navigate(1), 1); // strip 1
    // Only the event from Navigate is expected below, so the notification must not post one of its
    // own.
    m_module->NotifyNavigation(-1);
    EXPECT_EQ(m_host->Take(), std::vector<Posted>{Enable(0x110)});
    EXPECT_EQ(m_module->Navigate(1), 2);
    m_module->ForwardKeyEvent(KeyEvent(wxEVT_KEY_UP, WXK_NUMPAD_ENTER));
    EXPECT_EQ(m_host->Take(), std::vector<Posted>{Enable(0x111)});

    // Back to the calibration page and forward again keeps what was measured.
    EXPECT_EQ(m_module->Navigate(0), 0);
    EXPECT_EQ(m_host->Take(), std::vector<Posted>{Enable(0x101)});
    EXPECT_EQ(m_module->Navigate(1), 1);
    EXPECT_EQ(m_host->Take(), std::vector<Posted>{Enable(0x111)});

    EXPECT_EQ(m_module->Navigate(1), 1); // strip 2
    Enter();
    EXPECT_EQ(m_module->Navigate(1), 1); // strip 3
    // One Take for three steps: strip 2 is reached (0x110), then measured (0x111), and strip 3 is
    // reached (0x110).
    EXPECT_EQ(m_host->Take(), (std::vector<Posted>{Enable(0x110), Enable(0x111), Enable(0x110)}));
    // Two of three strips are measured and there is still no file: it is written by the last
    // Navigate and not strip by strip.
    EXPECT_FALSE(fs::exists(m_folder + "/Chart_1_WithXYZData.it8"));
    Enter();
    EXPECT_EQ(m_module->Navigate(1), -1);
    EXPECT_EQ(m_module->Navigate(0), 2); // finished: no way back

    Measured measured;
    ASSERT_TRUE(ReadMeasured(m_folder + "/Chart_1_WithXYZData.it8", measured));
    std::vector<std::string> fields = {"SAMPLE_ID", "CMYK_C", "CMYK_M", "CMYK_Y", "CMYK_K",
                                       "XYZ_X",     "XYZ_Y",  "XYZ_Z",  "LAB_L",  "LAB_A", "LAB_B"};
    // From 380 to 730 in steps of 10 makes 36 bands, so the file has 11 + 36 = 47 columns in this
    // exact order.
    for (int nm = 380; nm <= 730; nm += 10)
        fields.push_back("SPECTRAL_" + std::to_string(nm));
    EXPECT_EQ(measured.fields, fields);
    // The three keywords must be present with empty values; a missing one would be absent from the
    // map and fail the comparison.
    EXPECT_EQ(measured.keywords, (std::map<std::string, std::string>{
                                     {"MEAS_GOAL_DESC", ""}, {"MEDIA_TYPE", ""}, {"OUTPUT_PROFILE_ID", ""}}));
    ASSERT_EQ(measured.rows.size(), kPatches.size());
    // Six values for each patch, X Y Z L a b, so patch i starts at i * 6, and seven patches need
    // 42.
    std::vector<double> expected(kPatches.size() * 6);
    ASSERT_EQ(Gaugery().expected(target.c_str(), expected.data(), static_cast<int>(kPatches.size())),
              static_cast<int>(kPatches.size()));
    for (size_t i = 0; i < kPatches.size(); ++i) {
        EXPECT_EQ(measured.ids[i], std::to_string(i + 1));
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(measured.rows[i][k], kPatches[i][k], 1e-3) << "patch " << i;
        // The measured row has the four inks in front, so value k of the expected six is at 4 + k.
        for (int k = 0; k < 6; ++k)
            EXPECT_NEAR(measured.rows[i][4 + k], expected[i * 6 + k], 0.01) << "patch " << i << " value " << k;
    }
}

// The measured Lab agrees with Little CMS's absolute colorimetric
// conversion through the reference profile (up to the per-target shift of
// at most 0.4 and the noise of repeats), and XYZ and Lab agree with each
// other.
TEST_F(GaugeryTest, MeasuredValuesFollowTheReferenceProfile)
{
    const std::string target = WriteTarget("Oracle.it8");
    std::vector<double> values(kPatches.size() * 6);
    ASSERT_EQ(Gaugery().expected(target.c_str(), values.data(), static_cast<int>(kPatches.size())), 7);

    cmsHPROFILE cmyk = cmsOpenProfileFromFile(GAUGERY_REFERENCE_PROFILE, "r");
    ASSERT_NE(cmyk, nullptr);
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    // TYPE_CMYK_DBL takes ink in percent from 0 to 100, so the patches go in unscaled.
    cmsHTRANSFORM transform = cmsCreateTransform(cmyk, TYPE_CMYK_DBL, lab, TYPE_Lab_DBL,
                                                 INTENT_ABSOLUTE_COLORIMETRIC, cmsFLAGS_NOCACHE);
    ASSERT_NE(transform, nullptr);
    for (size_t i = 0; i < kPatches.size(); ++i) {
        double in[4] = {kPatches[i][0], kPatches[i][1], kPatches[i][2], kPatches[i][3]};
        cmsCIELab oracle;
        cmsDoTransform(transform, in, &oracle, 1);
        const double *v = &values[i * 6];
        // The tolerance leaves room for the target's shift of up to 0.4 and the noise, which the
        // next test keeps within 0.3.
        EXPECT_NEAR(v[3], oracle.L, 0.9) << "patch " << i;
        EXPECT_NEAR(v[4], oracle.a, 0.9) << "patch " << i;
        EXPECT_NEAR(v[5], oracle.b, 0.9) << "patch " << i;
        // The module gives XYZ on a scale of 100, while Little CMS has white at Y = 1. The null
        // white point below stands for D50.
        cmsCIEXYZ xyz = {v[0] / 100.0, v[1] / 100.0, v[2] / 100.0};
        cmsCIELab fromXyz;
        cmsXYZ2Lab(nullptr, &fromXyz, &xyz);
        EXPECT_NEAR(fromXyz.L, v[3], 0.02);
        EXPECT_NEAR(fromXyz.a, v[4], 0.02);
        EXPECT_NEAR(fromXyz.b, v[5], 0.02);
    }
    cmsDeleteTransform(transform);
    cmsCloseProfile(lab);
    cmsCloseProfile(cmyk);

    // Paper white is bright and the solid black dark: device values are read
    // in percent and in C, M, Y, K order.
    EXPECT_GT(values[0 * 6 + 3], 90.0);
    // The index is patch * 6 plus 3 for L, 4 for a and 5 for b: 4 * 6 + 3 = 27 is the L of the
    // fifth patch, {40, 30, 30, 100}.
    EXPECT_LT(values[4 * 6 + 3], 25.0);
    EXPECT_LT(values[1 * 6 + 4], -20.0); // cyan: a* negative
    EXPECT_GT(values[2 * 6 + 4], 50.0);  // magenta: a* strongly positive
    EXPECT_GT(values[3 * 6 + 5], 70.0);  // yellow: b* strongly positive
}

TEST_F(GaugeryTest, RepeatsCarrySmallFixedNoiseAndEachTargetItsOwnShift)
{
    const std::string first = WriteTarget("First.it8");
    const std::string second = WriteTarget("Second.it8");
    std::vector<double> a(kPatches.size() * 6), again(kPatches.size() * 6), b(kPatches.size() * 6);
    ASSERT_EQ(Gaugery().expected(first.c_str(), a.data(), 7), 7);
    // The same target is asked twice, so that the comparison below can demand equality to the last
    // bit.
    ASSERT_EQ(Gaugery().expected(first.c_str(), again.data(), 7), 7);
    ASSERT_EQ(Gaugery().expected(second.c_str(), b.data(), 7), 7);
    EXPECT_EQ(a, again); // fixed, not random

    // Patches 1, 6 and 7 are the same paper white: close but not equal.
    for (int repeat : {5, 6}) {
        // The indices 5 and 6 are patches 6 and 7, held against patch 1 at index 0. No single
        // value may be 0.3 or more off by much, yet the three differences together must exceed
        // 0.01.
        double difference = 0;
        for (int k = 3; k < 6; ++k) {
            difference += std::fabs(a[repeat * 6 + k] - a[k]);
            EXPECT_NEAR(a[repeat * 6 + k], a[k], 0.3);
        }
        EXPECT_GT(difference, 0.01) << "patch " << repeat;
    }
    // The two repeats must also differ from each other, so the noise depends on the patch's place
    // and not only on its colour.
    EXPECT_NE(a[5 * 6 + 3], a[6 * 6 + 3]);

    // The same patches in another target: shifted slightly, all alike.
    double largest = 0;
    for (int i = 0; i < 7; ++i)
        for (int k = 3; k < 6; ++k)
            largest = std::max(largest, std::fabs(a[i * 6 + k] - b[i * 6 + k]));
    EXPECT_GT(largest, 0.01);
    // Two targets shifted by 0.4 in opposite directions differ by 0.8; the last 0.01 is room for
    // rounding.
    EXPECT_LT(largest, 0.81);
}

TEST_F(GaugeryTest, StripsFollowTheTargetsLayoutKeywords)
{
    struct Case {
        std::string header;
        int strips;
    };
    // Seven patches: NumberOfStrips wins over LGOROWLENGTH; without either,
    // strips of 25.
    for (const Case &c : std::vector<Case>{{"LGOROWLENGTH 3\n", 3},
                                           {"LGOROWLENGTH 7\n", 1},
                                           {"NumberOfStrips 2\nLGOROWLENGTH 3\n", 2},
                                           {"", 1}}) {
        SCOPED_TRACE(c.header);
        Start(WriteTarget("Layout.it8", c.header));
        // Calibration comes first: without it, Navigate(1) would return 2 and the loop would not
        // start.
        Enter();
        int forwards = 0;
        int result = 0;
        // Each return of 1 shows one more strip, which is measured before the next try, so
        // forwards counts the strips. With LGOROWLENGTH 3 the results are 1, 1, 1, -1 and the
        // count is 3.
        while ((result = m_module->Navigate(1)) == 1) {
            Enter();
            ++forwards;
            // Ends the test if the module goes on handing out strips, so the loop cannot run for
            // ever.
            ASSERT_LE(forwards, 10);
        }
        EXPECT_EQ(result, -1);
        EXPECT_EQ(forwards, c.strips);
        m_module->Release();
        // Cleared so that TearDown does not release the module a second time.
        m_module = nullptr;
        m_host->Take();
    }
}

TEST_F(GaugeryTest, MeasuredFileNameReplacesOnlyTheExtension)
{
    // The dot in the folder name is the point: "set.v2/chart" has no extension, and a search for
    // the last dot in the whole path would cut it down to "set".
    fs::create_directories(m_folder + "/set.v2");
    struct Case {
        std::string target;
        std::string measured;
    };
    for (const Case &c : std::vector<Case>{{"set.v2/Cal_1.it8", "set.v2/Cal_1_WithXYZData.it8"},
                                           {"set.v2/chart", "set.v2/chart_WithXYZData.it8"},
                                           {"Chart.page.it8", "Chart.page_WithXYZData.it8"}}) {
        SCOPED_TRACE(c.target);
        // Seven patches in rows of seven make one strip, so one calibration, one measurement and
        // one more Next finish the target.
        WriteTarget(c.target, "LGOROWLENGTH 7\n");
        gaugery::SetFaults({.autoMode = false, .measureUnprinted = true});
        Start(m_folder + "/" + c.target);
        Enter();
        ASSERT_EQ(m_module->Navigate(1), 1);
        Enter();
        ASSERT_EQ(m_module->Navigate(1), -1);
        EXPECT_TRUE(fs::exists(m_folder + "/" + c.measured));
        m_module->Release();
        m_module = nullptr;
    }
}

// The test control leaves the last patches of a named target unread: its
// measured file holds the first patches only, measured as they would be in
// a whole file, and says how many it holds. Other targets are whole.
TEST_F(GaugeryTest, PatchesLeftUnreadAreMissingFromTheEndOfTheMeasuredFile)
{
    struct Case {
        std::map<std::string, int> missing;
        size_t rows;
    };
    const size_t all = kPatches.size();
    // The cases cover no entry, an entry for another target, a count of zero, a real count and two
    // entries at once. In the last one 7 - 6 = 1 row is left, and the other target's entry has no
    // effect.
    for (const Case &c : std::vector<Case>{{{}, all},
                                           {{{"Other press.it8", 2}}, all},
                                           {{{"Demo press.it8", 0}}, all},
                                           {{{"Demo press.it8", 2}}, all - 2},
                                           {{{"Demo press.it8", 6}, {"Other press.it8", 1}}, 1}}) {
        SCOPED_TRACE(c.rows);
        const std::string target = WriteTarget("Demo press.it8", "LGOROWLENGTH 7\n");
        // Each call sets the whole group of faults, so measureUnprinted has to be given again
        // along with the missing patches.
        ASSERT_TRUE(gaugery::SetFaults({.measureUnprinted = true, .missingPatches = c.missing}));
        EXPECT_EQ(gaugery::GetFaults().missingPatches, c.missing);
        Start(target);
        Enter();
        ASSERT_EQ(m_module->Navigate(1), 1);
        Enter();
        ASSERT_EQ(m_module->Navigate(1), -1);
        Measured measured;
        ASSERT_TRUE(ReadMeasured(m_folder + "/Demo press_WithXYZData.it8", measured));
        ASSERT_EQ(measured.rows.size(), c.rows);
        std::vector<double> expected(all * 6);
        // The expected values still cover seven patches when the file holds fewer. Comparing from
        // the front shows that leaving patches out does not change the noise or shift of the rest.
        ASSERT_EQ(Gaugery().expected(target.c_str(), expected.data(), static_cast<int>(all)),
                  static_cast<int>(all));
        for (size_t i = 0; i < c.rows; ++i) {
            EXPECT_EQ(measured.ids[i], std::to_string(i + 1));
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(measured.rows[i][k], kPatches[i][k], 1e-3) << "patch " << i;
            for (int k = 0; k < 6; ++k)
                EXPECT_NEAR(measured.rows[i][4 + k], expected[i * 6 + k], 0.01) << "patch " << i;
        }
        m_module->Release();
        m_module = nullptr;
        m_host->Take();
    }
}

TEST_F(GaugeryTest, UnreadableTargetNeverReportsAFinishedMeasurement)
{
    Start(m_folder + "/missing.it8");
    // The file does not exist, yet the start looks like that of a good target; the difference
    // shows only when a measurement is tried.
    EXPECT_EQ(m_host->Take(), std::vector<Posted>{Enable(0x100)});
    Enter();
    EXPECT_TRUE(m_host->Take().empty());
    EXPECT_EQ(m_module->Navigate(1), 2);
    EXPECT_FALSE(fs::exists(m_folder + "/missing_WithXYZData.it8"));
    // A missing target gives -1, which cannot be mistaken for a patch count, and no buffer is
    // needed for it.
    EXPECT_EQ(Gaugery().expected((m_folder + "/missing.it8").c_str(), nullptr, 0), -1);
}

// The chart generator's measuring targets name their sample column "ID":
// such a target is measured like one with "SAMPLE_ID"; a first column with
// another unknown name still makes the target unreadable.
TEST_F(GaugeryTest, TargetWhoseSampleColumnIsNamedIdIsMeasured)
{
    auto writeWithFirstColumn = [&](const std::string &name, const std::string &column) {
        std::string text = TargetText(kPatches, "LGOROWLENGTH 7\n");
        const std::size_t at = text.find("SAMPLE_ID");
        // 9 is the length of "SAMPLE_ID". Only this first occurrence is replaced, so the data
        // format line changes and the rows do not.
        text.replace(at, 9, column);
        const std::string path = m_folder + "/" + name;
        std::ofstream(path) << text;
        return path;
    };

    Start(writeWithFirstColumn("Generated.it8", "ID"));
    EXPECT_EQ(m_host->Take(), std::vector<Posted>{Enable(0x100)});
    Enter(); // white calibration
    ASSERT_EQ(m_module->Navigate(1), 1);
    Enter();
    EXPECT_EQ(m_module->Navigate(1), -1);
    Measured measured;
    ASSERT_TRUE(ReadMeasured(m_folder + "/Generated_WithXYZData.it8", measured));
    ASSERT_EQ(measured.rows.size(), kPatches.size());
    for (size_t i = 0; i < kPatches.size(); ++i) {
        EXPECT_EQ(measured.ids[i], std::to_string(i + 1));
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(measured.rows[i][k], kPatches[i][k], 1e-3) << "patch " << i;
    }
    m_module->Release();
    m_module = nullptr;
    m_host->Take();

    // "IDENT" begins with "ID", so a reader that compared only the start of the name would wrongly
    // accept it.
    Start(writeWithFirstColumn("Other.it8", "IDENT"));
    EXPECT_EQ(m_host->Take(), std::vector<Posted>{Enable(0x100)});
    Enter();
    EXPECT_TRUE(m_host->Take().empty());
    EXPECT_EQ(m_module->Navigate(1), 2);
    EXPECT_FALSE(fs::exists(m_folder + "/Other_WithXYZData.it8"));
}

TEST_F(GaugeryTest, FailedWriteStaysOnTheLastStripAndLeavesNoFile)
{
    const std::string target = WriteTarget("Blocked.it8", "LGOROWLENGTH 7\n");
    // A folder in the way of the measured file.
    fs::create_directories(m_folder + "/Blocked_WithXYZData.it8");
    Start(target);
    Enter();
    ASSERT_EQ(m_module->Navigate(1), 1);
    Enter();
    // 2 means the module stays on the strip: the failed write must not be reported as finished.
    EXPECT_EQ(m_module->Navigate(1), 2);
    // The folder in the way must neither be replaced nor removed.
    EXPECT_TRUE(fs::is_directory(m_folder + "/Blocked_WithXYZData.it8"));
    // The partly written file beside the target name must be gone after the failure as well.
    EXPECT_FALSE(fs::exists(m_folder + "/Blocked_WithXYZData.it8.part"));
    // Once the way is free, Next finishes.
    fs::remove(m_folder + "/Blocked_WithXYZData.it8");
    // No Enter comes in between, so the values measured before the failure were kept and only the
    // writing is tried again.
    EXPECT_EQ(m_module->Navigate(1), -1);
    EXPECT_TRUE(fs::is_regular_file(m_folder + "/Blocked_WithXYZData.it8"));
}

TEST_F(GaugeryTest, AutoModeMeasuresEachStepByItself)
{
    ASSERT_TRUE(gaugery::SetFaults({.autoMode = true, .measureUnprinted = true}));
    // Rows of four split the seven patches into strips of 4 and 3, so two strips must be measured
    // without a key.
    Start(WriteTarget("Auto.it8", "LGOROWLENGTH 4\n"));
    // The wait only looks at the queue; Take below then checks all three events in order: the
    // start, the switch after calibration, and Next turned on.
    ASSERT_TRUE(guitest::WaitFor([&] { return m_host->events.size() >= 3; }));
    EXPECT_EQ(m_host->Take(), (std::vector<Posted>{Enable(0x100), Switch(0, 4), Enable(0x101)}));
    ASSERT_EQ(m_module->Navigate(1), 1);
    // Two events for a strip: one when it is reached and one when it has been measured.
    ASSERT_TRUE(guitest::WaitFor([&] { return m_host->events.size() >= 2; }));
    EXPECT_EQ(m_host->Take(), (std::vector<Posted>{Enable(0x110), Enable(0x111)}));
    ASSERT_EQ(m_module->Navigate(1), 1);
    ASSERT_TRUE(guitest::WaitFor([&] { return m_host->events.size() >= 2; }));
    EXPECT_EQ(m_module->Navigate(1), -1);
    EXPECT_TRUE(fs::exists(m_folder + "/Auto_WithXYZData.it8"));
}

// A target whose page no print server printed cannot be measured: only
// Cancel is enabled, the pages say why, and nothing is measured, even in
// auto mode. The test control measures it all the same.
TEST_F(GaugeryTest, AnUnprintedPageCannotBeMeasured)
{
    // Leaves out measureUnprinted, which SetUp had turned on, so the module goes by what was
    // printed.
    ASSERT_TRUE(gaugery::SetFaults({.autoMode = true}));
    const std::string target = WriteTarget("Never.it8");
    Start(target);
    // Gives auto mode time to act, so that the single event below means it measured nothing and
    // not that it was still waiting.
    guitest::Pump(600);
    EXPECT_EQ(m_host->Take(), std::vector<Posted>{Enable(0x100)});
    Enter();
    EXPECT_TRUE(m_host->Take().empty());
    EXPECT_EQ(m_module->Navigate(1), 2);
    EXPECT_FALSE(fs::exists(m_folder + "/Never_WithXYZData.it8"));
    std::vector<double> values(kPatches.size() * 6);
    EXPECT_EQ(Gaugery().expected(target.c_str(), values.data(), 7), -1);
    for (wxWindow *page : {m_page0, m_page1}) {
        // The labels are searched because only the message matters here, not which child shows it;
        // both pages must have it.
        bool told = false;
        for (wxWindow *child : page->GetChildren())
            told = told || child->GetLabel().Contains("print the chart first");
        EXPECT_TRUE(told);
    }
    // The first module has to be gone before Start overwrites the pointer. The same target file is
    // then measured under the new setting, so only the setting makes the difference.
    m_module->Release();
    m_module = nullptr;

    ASSERT_TRUE(gaugery::SetFaults({.autoMode = true, .measureUnprinted = true}));
    Start(target);
    ASSERT_TRUE(guitest::WaitFor([&] { return m_host->events.size() >= 3; }));
    EXPECT_EQ(Gaugery().expected(target.c_str(), values.data(), 7), 7);
}

TEST_F(GaugeryTest, SilentAfterRelease)
{
    ASSERT_TRUE(gaugery::SetFaults({.autoMode = true, .measureUnprinted = true}));
    Start(WriteTarget("Quiet.it8"));
    IGaugeryModule *module = m_module;
    // The member is cleared before the release, so TearDown does not touch the module again.
    m_module = nullptr;
    // Released before the event loop ran, so before the automatic
    // calibration: only the event posted before the release arrives.
    module->Release();
    // Taken after the release and compared once more after the event loop has run, so a late
    // automatic step would show as an added line.
    const auto before = gaugery::CallLog();
    EXPECT_EQ(before.back(), "Release");
    guitest::Pump(600);
    EXPECT_EQ(m_host->Take(), std::vector<Posted>{Enable(0x100)});
    EXPECT_EQ(gaugery::CallLog(), before);
}

TEST_F(GaugeryTest, ControlFileGivesNullInterfaceAndNullPages)
{
    ASSERT_TRUE(gaugery::SetFaults({.nullInterface = true}));
    EXPECT_EQ(Gaugery().create(), nullptr);
    // The call is logged even though it returns null.
    EXPECT_EQ(gaugery::CallLog(), std::vector<std::string>{"GetGaugeryInterface"});

    struct Case {
        gaugery::Faults faults;
        bool page0;
        bool page1;
    };
    for (const Case &c : std::vector<Case>{{{.nullPage0 = true}, false, true},
                                           {{.nullPage1 = true}, true, false},
                                           {{}, true, true}}) {
        // Replaces the faults of the case before, so the last, empty case shows both pages coming
        // back.
        ASSERT_TRUE(gaugery::SetFaults(c.faults));
        IGaugeryModule *module = Gaugery().create();
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(module->CreatePage(0, m_host->panel0) != nullptr, c.page0);
        EXPECT_EQ(module->CreatePage(1, m_host->panel1) != nullptr, c.page1);
        // Only pages 0 and 1 exist; an index on either side of them gives null whatever the faults
        // are.
        EXPECT_EQ(module->CreatePage(2, m_host->panel1), nullptr);
        EXPECT_EQ(module->CreatePage(-1, m_host->panel1), nullptr);
        // This module is held in a local variable that TearDown does not know, so it is released
        // here.
        module->Release();
    }
}

TEST_F(GaugeryTest, CallLogListsEveryCallInOrder)
{
    const std::string target = WriteTarget("Log.it8", "LGOROWLENGTH 7\n");
    Start(target);
    m_module->ForwardKeyEvent(KeyEvent(wxEVT_KEY_DOWN, WXK_DOWN));
    Enter();
    m_module->Navigate(1);
    m_module->NotifyNavigation(-1);
    m_module->Navigate(0);
    m_module->NotifyNavigation(3);
    m_module->Release();
    m_module = nullptr;
    // Navigate is logged with its argument and its result, so "Navigate 1 1" moved on to a strip
    // and "Navigate 0 0" went back to calibration. Keys appear as wxWidgets codes, 317 for the
    // down arrow and 13 for Return, and also when they measure nothing. The list must match
    // exactly, so Start's calls are part of it.
    EXPECT_EQ(gaugery::CallLog(), (std::vector<std::string>{
                                      "GetGaugeryInterface",
                                      "Initialise 7",
                                      "CreatePage 0",
                                      "CreatePage 1",
                                      "SetHeaderText Patch ID: 42",
                                      "SetMeasurementFile " + target + " 1 1",
                                      "ForwardKeyEvent down 317",
                                      "ForwardKeyEvent up 13",
                                      "Navigate 1 1",
                                      "NotifyNavigation -1",
                                      "Navigate 0 0",
                                      "NotifyNavigation 3",
                                      "Release",
                                  }));
}

TEST_F(GaugeryTest, PagesShowTheHeaderAndTheCurrentStrip)
{
    Start(WriteTarget("Pages.it8"));
    // The panels get fixed places, one above the other, so that both pages are in the picture and
    // have a real size for the text check below.
    m_host->panel0->SetSize(0, 0, 880, 280);
    m_host->panel1->SetSize(0, 300, 880, 280);
    m_page0->SetSize(m_host->panel0->GetClientSize());
    m_page1->SetSize(m_host->panel1->GetClientSize());
    // Collects the texts in the order the children were added, so the indices below depend on the
    // page's layout: 0 is the header, 1 the strip and 2 its patches.
    auto labels = [](wxWindow *page) {
        std::vector<std::string> texts;
        for (wxWindow *child : page->GetChildren())
            texts.push_back(child->GetLabel().utf8_string());
        return texts;
    };
    EXPECT_EQ(labels(m_page0)[0], "Patch ID: 42");
    Enter();
    m_module->Navigate(1);
    Enter();
    m_module->Navigate(1);
    const auto strip = labels(m_page1);
    EXPECT_EQ(strip[0], "Patch ID: 42");
    EXPECT_EQ(strip[1], "Strip 2 of 3");
    // With three patches to a strip, strip 2 starts at patch 3 + 1 = 4 and ends at 6.
    EXPECT_NE(strip[2].find("patches 4 to 6"), std::string::npos) << strip[2];
    // The page must not take the focus: the keys stay with the host, which forwards them.
    EXPECT_FALSE(m_page0->AcceptsFocus());
    guitest::Pump(50);
    // Every text is shown whole.
    for (wxWindow *page : {m_page0, m_page1})
        for (wxWindow *child : page->GetChildren())
            EXPECT_GE(child->GetSize().x, child->GetBestSize().x) << child->GetLabel();
    guitest::SaveScreenshot(m_host, "gaugery_pages");
}

} // namespace

// ---------------------------------------------------------------------------
// Measuring a page that the print-server stand-in printed.

#include "colour-math/colourmath.h"
#include "engine/pdf/pdf.h"
#include "platform/Ambrel/ambrel.h"
#include "platform/Ambrel/ambrelcontrol.h"

namespace {

// Reflectances SPECTRAL_380 .. SPECTRAL_730 and the device values of the
// measured file, by row.
bool ReadSpectra(const std::string &path, std::vector<std::array<double, 36>> &spectra,
                 std::vector<std::array<double, 4>> &device)
{
    CGATSFile *file = cgats_readFile(path.c_str(), 1);
    if (!file || !file->dataSets)
        return false;
    const CGATSDataSet *set = file->dataSets;
    // Columns are found by name, because an RGB file has one device column fewer than a CMYK file
    // and its spectral columns start earlier.
    std::map<std::string, int> column;
    for (int f = 0; f < set->fieldCount; ++f)
        column[nametable_getText(set->fields[f].value.name)] = f;
    auto number = [](const CGATSCell &c) { return c.type == IT8_REAL ? c.value.f : double(c.value.i); };
    const bool rgb = !column.count("CMYK_C");
    const std::vector<std::string> names = rgb ? std::vector<std::string>{"RGB_R", "RGB_G", "RGB_B"}
                                               : std::vector<std::string>{"CMYK_C", "CMYK_M", "CMYK_Y", "CMYK_K"};
    // Checked before a row is read: operator[] on the map would quietly add a missing name as
    // column 0, the sample id. If a name is missing, no row is appended and the result is false.
    bool ok = column.count("SPECTRAL_380") && column.count("SPECTRAL_730");
    for (const auto &name : names)
        ok = ok && column.count(name);
    for (int r = 0; ok && r < set->filledRows; ++r) {
        std::array<double, 36> s{};
        // Band 0 is 380 and band 35 is 380 + 350 = 730.
        for (int band = 0; band < 36; ++band)
            s[band] = number(set->rows[r][column["SPECTRAL_" + std::to_string(380 + 10 * band)]]);
        spectra.push_back(s);
        // Starts at zero, so an RGB row keeps 0 as its fourth value.
        std::array<double, 4> values{};
        for (size_t k = 0; k < names.size(); ++k)
            values[k] = number(set->rows[r][column[names[k]]]);
        device.push_back(values);
    }
    cgats_freeFile(&file);
    return ok;
}

// Prints a 46-patch page (CMYK, or RGB 0-255) on a stand-in server, measures
// its reference file and checks the measured file against the sheet.
class PrintedPageTest : public GaugeryTest
{
protected:
    // `suffix` names the measured target after the page ("" for the page's
    // own reference file); `inks`: the press of the "inks" model, which
    // gives its own spectra.
    void MeasurePrintedPage(bool rgb, const std::string &suffix = "", bool inks = false);
};

TEST_F(PrintedPageTest, ACmykPageIsMeasuredFromItsSheetWithSpectra) { MeasurePrintedPage(false); }

// A press that prints spectra: the instrument reads those spectra and
// integrates its colours from them.
TEST_F(PrintedPageTest, APressesOwnSpectraAreMeasured) { MeasurePrintedPage(false, "", true); }

TEST_F(PrintedPageTest, AnRgbPageIsMeasuredFromItsSheetWithSpectra) { MeasurePrintedPage(true); }

// The device-repeatability pages are the printed page measured again under
// other names.
TEST_F(PrintedPageTest, ARemeasuredPageIsMeasuredFromThePagesSheet)
{
    MeasurePrintedPage(false, "_Rotated_Remeasure");
}

TEST_F(PrintedPageTest, ASecondRemeasuredPageIsMeasuredFromThePagesSheet)
{
    MeasurePrintedPage(false, "_Rotated_Remeasure2");
}

// Works in three stages: seed a server and send it a PDF of 46 patches, measure a target of the
// same name in auto mode, then compute Lab from the measured spectra and compare it with the sheet
// the server recorded. The assertions leave the function at the first failed stage, because the
// later ones need its results.
void PrintedPageTest::MeasurePrintedPage(bool rgb, const std::string &suffix, bool inks)
{
    // A server that prints with a real output profile and a visible offset.
    ambrel::ServerState state;
    state.devices = {"Press1"};
    ambrel::SetUserPassword(state, "anna", "pw");
    ambrel::ServerProfile out;
    out.id = "OUT1";
    std::ifstream in(GAUGERY_PRINTER_PROFILE, std::ios::binary);
    out.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    state.profiles = {out};
    state.printer.name = "offset";
    if (inks) {
        state.device.model = "inks";
        state.device.inkStrength[1] = 1.1;
        state.device.dotGain[0] = 0.2;
        state.device.paperWhite[2] = -4.0;
    }
    ASSERT_TRUE(ambrel::SeedServer("press", state));

    // The page: 46 patches; the reference file has the same name.
    std::vector<std::array<double, 4>> patches;
    // Multiplying and taking the remainder spreads the inks without a random generator, so a
    // failure can be repeated. Patch index 3 gives 111 % 101 = 10, 159 % 101 = 58, 213 % 101 = 11
    // and 39 % 41 = 39; black stays at 40 or below.
    for (int i = 0; i < 46; ++i)
        patches.push_back({double((i * 37) % 101), double((i * 53) % 101), double((i * 71) % 101),
                           double((i * 13) % 41)});
    // The last patch is replaced by full ink in the four channels, which the remainders would not
    // produce.
    patches[45] = {100, 100, 100, 100};
    // Scales percent to 0-255. The rounding matters because the RGB target is written with int(),
    // which cuts off: 100 * 2.55 may come out just below 255 and would be written as 254.
    if (rgb)
        for (auto &p : patches)
            p = {std::round(p[0] * 2.55), std::round(p[1] * 2.55), std::round(p[2] * 2.55), 0};
    // This name is used for the PDF, the print job, the recorded sheet and, with the suffix, the
    // target.
    const std::string page =
        rgb ? "KLP_MeasurementPage_Simulated_RGB_Color_Space" : "KLP_MeasurementPage_Halvo_Printer_Color_Space";
    const std::string pdf = m_folder + "/" + page + ".pdf";
    PDFDocument *doc = pdf_createDocument(pdf.c_str(), 0);
    PDFContent *c = pdf_beginPage(doc, 595, 842);
    // PDF colours run from 0 to 1, hence the division by 255 or 100.
    for (size_t i = 0; i < patches.size(); ++i) {
        if (rgb)
            pdf_setFillRGB(c, float(patches[i][0] / 255), float(patches[i][1] / 255), float(patches[i][2] / 255));
        else
            pdf_setFillCMYK(c, float(patches[i][0] / 100), float(patches[i][1] / 100),
                            float(patches[i][2] / 100), float(patches[i][3] / 100));
        // Fifteen squares to a row, 30 points apart and 28 wide, so 2 points stay free between
        // them. Index 16 lies at x = 50, y = 670. i / 15 is a whole-number division and gives the
        // row; index 45 is alone in the fourth.
        pdf_fillRect(c, 20.0f + 30.0f * float(i % 15), 700.0f - 30.0f * float(i / 15), 28, 28);
    }
    pdf_endPage(doc, c);
    pdf_freeContent(&c);
    // The PDF has to be written and closed before it is sent, since the print session reads it
    // from disk.
    ASSERT_EQ(pdf_writeDocument(doc), 0);
    ASSERT_EQ(pdf_closeDocument(doc), 0);
    KVTM_Handle h = nullptr;
    ASSERT_EQ(INIT_connectUTF8("press", "anna", "pw", 0, 0, "trpc", -1, -1, -1, 1, 0, &h, 0), 0);
    DL_Session dl = nullptr;
    // The page name is given as the job's title; the sheet is looked up by the same name
    // afterwards.
    ASSERT_EQ(DL_openSession(h, "print", page.c_str(), "anna", &dl, 0), 0);
    char id[AMBREL_WORK_JOB_ID_SIZE];
    ASSERT_EQ(DL_getJobID(dl, id, 0), 0);
    JOBM_Session jobs = nullptr;
    ASSERT_EQ(JOBM_openSession(h, &jobs, 0), 0);
    // Set on the job while its print session is open and before its data is sent.
    ASSERT_EQ(JOBM_setJobAttribute(jobs, id, "KVSimulation", "SIMNONE", 0), 0);
    JOBM_closeSession(jobs, 0);
    NB_Ticket ticket{};
    ASSERT_EQ(DL_writeFile(dl, pdf.c_str(), &ticket), 0);
    NB_destroy(&ticket);
    ASSERT_EQ(DL_closeSession(dl, 0), 0);
    INIT_disconnect(h, nullptr);
    // Read after the print session is closed. The result may be empty, so it is checked before it
    // is used.
    const auto sheet = ambrel::ReadSheet("press", page);
    ASSERT_TRUE(sheet);
    ASSERT_EQ(sheet->patches.size(), 46u);

    // Measure the reference file.
    ASSERT_TRUE(gaugery::SetFaults({.autoMode = true}));
    if (rgb) {
        // TargetText writes only CMYK, so the RGB target is put together here. In both kinds 46
        // patches in rows of 23 make two strips.
        std::string text = "CGATS.17\nLGOROWLENGTH 23\nNUMBER_OF_FIELDS 4\nBEGIN_DATA_FORMAT\n"
                           "SAMPLE_ID RGB_R RGB_G RGB_B\nEND_DATA_FORMAT\nNUMBER_OF_SETS 46\nBEGIN_DATA\n";
        for (size_t i = 0; i < patches.size(); ++i)
            text += std::to_string(i + 1) + " " + std::to_string(int(patches[i][0])) + " " +
                    std::to_string(int(patches[i][1])) + " " + std::to_string(int(patches[i][2])) + "\n";
        text += "END_DATA\n";
        std::ofstream(m_folder + "/" + page + suffix + ".it8") << text;
        Start(m_folder + "/" + page + suffix + ".it8");
    } else {
        Start(WriteTarget(page + suffix + ".it8", "LGOROWLENGTH 23\n", patches));
    }
    ASSERT_TRUE(guitest::WaitFor([&] { return m_host->events.size() >= 3; }));
    m_host->Take();
    int result = m_module->Navigate(1);
    // With two strips the results are 1, 1, -1. The limit of four ends the loop if -1 does not
    // come, and the assertion after it then fails.
    for (int strip = 0; strip < 4 && result != -1; ++strip) {
        ASSERT_TRUE(guitest::WaitFor([&] { return m_host->events.size() >= 2; }));
        m_host->Take();
        result = m_module->Navigate(1);
    }
    ASSERT_EQ(result, -1);
    const std::string measured = m_folder + "/" + page + suffix + "_WithXYZData.it8";
    ASSERT_TRUE(fs::exists(measured));
    std::vector<std::array<double, 36>> spectra;
    std::vector<std::array<double, 4>> device;
    ASSERT_TRUE(ReadSpectra(measured, spectra, device));
    ASSERT_EQ(spectra.size(), 46u);
    double worst = 0;
    for (size_t i = 0; i < 46; ++i) {
        // An RGB target has three device values; the fourth is only filler.
        for (int k = 0; k < (rgb ? 3 : 4); ++k)
            EXPECT_NEAR(device[i][k], patches[i][k], 1e-4) << i; // the reference file's values
        // The record must describe the same bands as the file, 36 samples from 380 in steps of 10,
        // or the colours would be computed from shifted wavelengths.
        SpectRecord record{};
        record.firstWavelength = 380;
        record.step = 10;
        record.count = 36;
        for (int band = 0; band < 36; ++band) {
            record.samples[band] = spectra[i][band];
            EXPECT_GE(spectra[i][band], 0.0) << i; // a reflectance, never negative
            // Only the inks model is held to its sheet's spectrum; without it the test compares
            // just the colour. at() throws if the sheet has fewer bands, where [] would read past
            // the end.
            if (inks) { // the press's own spectrum
                EXPECT_NEAR(spectra[i][band], sheet->patches[i].spectrum.at(band), 1e-7) << i;
            }
        }
        ColorTriplex xyz{};
        ASSERT_EQ(GetXYZfromSPECTRAL_Ex(record, &xyz, 5, 3), 0);
        double L, a, b;
        // The colour math's Lab with the D50 white (index 0).
        ASSERT_EQ(GetLABfromXYZ(xyz.v[0], xyz.v[1], xyz.v[2], &L, &a, &b, 0), 0);
        const auto &want = sheet->patches[i].lab;
        // Keeps the largest straight-line distance in Lab over the patches, so one bad patch
        // cannot hide behind a good average.
        worst = std::max(worst, std::sqrt((L - want[0]) * (L - want[0]) + (a - want[1]) * (a - want[1]) +
                                          (b - want[2]) * (b - want[2])));
    }
    // The instrument's colour math and the press's agree closely.
    EXPECT_LE(worst, inks ? 0.5 : 0.05);
}

} // namespace

namespace {

// A sheet printed through a profile whose black extrapolates to or below
// zero (L* -0.03, and exactly 0): no reflectance has that colour, yet the
// page is measured. Those patches read as the darkest reflectance the
// instrument resolves; the others as printed.
TEST_F(GaugeryTest, APatchBelowBlackIsReadAsTheDarkestReflectance)
{
    const std::vector<std::array<double, 3>> labs = {{95.0, 0.5, -2.0},   {55.0, -37.0, -50.0},
                                                     {48.0, 74.0, -3.0},  {89.0, -5.0, 93.0},
                                                     {-0.0256, -0.133, -0.0326}, {20.0, 0.0, 0.0},
                                                     {0.0, 0.0, 0.0}};
    // The loops below use one index for both lists, so the lengths must agree.
    ASSERT_EQ(labs.size(), kPatches.size());
    // The sheet is filled in by hand and not printed, so that colours below black can be set
    // exactly.
    ambrel::Sheet sheet;
    sheet.jobId = "7";
    sheet.jobName = "Below_Black";
    for (size_t i = 0; i < kPatches.size(); ++i) {
        ambrel::SheetPatch patch;
        patch.kind = "k";
        for (int k = 0; k < 4; ++k) {
            // The sheet holds ink as fractions and the target as percent: 40 becomes 0.4.
            patch.page.push_back(kPatches[i][k] / 100.0);
            patch.device[k] = kPatches[i][k] / 100.0;
        }
        std::copy(labs[i].begin(), labs[i].end(), patch.lab.begin());
        sheet.patches.push_back(patch);
    }
    // The job name is also the target's name without its extension, which is how the module can
    // match the two.
    ASSERT_TRUE(ambrel::WriteSheetFile(ambrel::SheetPath(m_folder + "/press", "Below_Black"), sheet));

    ASSERT_TRUE(gaugery::SetFaults({.autoMode = true})); // printed pages only
    Start(WriteTarget("Below_Black.it8"));
    ASSERT_TRUE(guitest::WaitFor([&] { return m_host->events.size() >= 3; }));
    m_host->Take();
    int result = m_module->Navigate(1);
    // Seven patches in strips of three give the results 1, 1, 1, -1. The limit of three is just
    // enough for them and stops a module that does not finish.
    for (int strip = 0; strip < 3 && result != -1; ++strip) {
        ASSERT_TRUE(guitest::WaitFor([&] { return m_host->events.size() >= 2; }));
        m_host->Take();
        result = m_module->Navigate(1);
    }
    ASSERT_EQ(result, -1);
    Measured measured;
    ASSERT_TRUE(ReadMeasured(m_folder + "/Below_Black_WithXYZData.it8", measured));
    ASSERT_EQ(measured.rows.size(), labs.size());
    for (size_t i = 0; i < labs.size(); ++i) {
        const auto &row = measured.rows[i]; // C M Y K X Y Z L a b
        // Separates the two blacks, with L -0.0256 and 0, from the rest, whose darkest has L 20.
        if (labs[i][0] > 1.0) {
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(row[7 + k], labs[i][k], 0.05) << "patch " << i;
        } else {
            // The sheet's own numbers cannot be demanded here. XYZ must stay above zero, while L
            // may reach 1 at most and a and b must stay within 0.5 of neutral.
            for (int k = 0; k < 3; ++k)
                EXPECT_GT(row[4 + k], 0.0) << "patch " << i;
            EXPECT_GE(row[7], 0.0) << i;
            EXPECT_LE(row[7], 1.0) << i;
            EXPECT_LT(std::fabs(row[8]), 0.5) << i;
            EXPECT_LT(std::fabs(row[9]), 0.5) << i;
        }
    }
}

} // namespace
