// The printer-information stand-in: calibration sets written and read back,
// absent values, failed opens, the missing component and the call log.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <wx/init.h>

#include "platform/Lantic/lantic.h"
#include "platform/Lantic/lanticcontrol.h"

namespace {

// Writes calibration sets to disk, reads them back through an ILanticInfo, and checks what the
// getters deliver, what a failed open leaves behind and what the call log records. The usual path
// is WriteCalibrationSet, GetLanticInterface, Open, getters, Release. The library keeps state
// outside the interfaces (the log and the missing switch), so the fixture resets it around every
// test. Outputs presets its fields to a sentinel, which lets a test tell a value the interface
// wrote from one it left alone. A global environment holds wxWidgets initialised for the whole
// run.
class WxEnvironment : public ::testing::Environment
{
public:
    // The initializer is created here and not as a plain member, because the environment object
    // itself is built during static initialisation, too early to start the toolkit.
    void SetUp() override { m_init = new wxInitializer; }
    void TearDown() override { delete m_init; }

private:
    wxInitializer *m_init = nullptr;
};
// GoogleTest takes ownership of the environment, so nothing here deletes it. The constant exists
// to make the registration run before main starts the tests.
const auto *const g_wx = ::testing::AddGlobalTestEnvironment(new WxEnvironment);

// No set written here contains this number, so finding it afterwards means that the getter did not
// write. Neither 0 nor -1 could serve: both are real results below.
constexpr int kUntouched = -777;

// Every output of the interface, preset to kUntouched / null.
struct Outputs
{
    // The value pairs and the triple, like kind2, are compared only after a failed open; the other
    // tests query them just for their return codes.
    int a1 = kUntouched, a2 = kUntouched;
    int model = kUntouched;
    // Texts come back as pointers, not copies, so the tests compare them before they call Release.
    const char *modelText = nullptr;
    int kind = kUntouched, kind2 = kUntouched;
    int inkCode = kUntouched;
    const char *inkSet = nullptr;
    int b1 = kUntouched, b2 = kUntouched, c1 = kUntouched, c2 = kUntouched;
    int instrument = kUntouched;
    const char *instrumentText = nullptr;
    int t1 = kUntouched, t2 = kUntouched, t3 = kUntouched;
    const char *path = nullptr;
    int optimize = kUntouched, deviceMode = kUntouched, aperture = kUntouched,
        measuringType = kUntouched, repeat = kUntouched, positioning = kUntouched,
        zebra = kUntouched, lowRes = kUntouched, illumination = kUntouched, xl = kUntouched;
    // One return code per getter, in call order. The tests expect 0 whether or not a value was
    // present, so the code does not tell whether an output was filled.
    std::vector<int> answers;

    // Calls the getters on an interface in any state, even one that was never opened. Elements of
    // a braced list are evaluated from left to right, so the calls run in the order written.
    void QueryAll(ILanticInfo *info)
    {
        answers = {info->GetValuePairA(&a1, &a2),
                   info->GetPrinterModel(&model, &modelText),
                   info->GetDeviceKind(&kind, &kind2),
                   info->GetInkSet(&inkCode, &inkSet),
                   info->GetValuePairB(&b1, &b2),
                   info->GetValuePairC(&c1, &c2),
                   info->GetInstrument(&instrument, &instrumentText),
                   info->GetValueTriple(&t1, &t2, &t3),
                   info->GetPathText(&path),
                   info->GetOptimizeFlag(&optimize),
                   info->GetDeviceMode(&deviceMode),
                   info->GetApertureSize(&aperture),
                   info->GetMeasuringType(&measuringType),
                   info->GetRepeatPatchMeasureCount(&repeat),
                   info->GetPositioning(&positioning),
                   info->GetZebraRulerMode(&zebra),
                   info->GetLowResolution(&lowRes),
                   info->GetIlluminationCondition(&illumination),
                   info->GetXLFormat(&xl)};
    }
};

class LanticTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        lantic::ResetAll();
        // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer
        // to a literal.
        char pattern[] = "/tmp/lantic_test_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_folder = pattern;
    }
    void TearDown() override
    {
        lantic::ResetAll();
        // With an error_code the removal reports failure without throwing, so TearDown cannot end
        // in an exception.
        std::error_code error;
        std::filesystem::remove_all(m_folder, error);
    }

    std::string m_folder;
};

// Gives every field the tests compare a value. The zeros for measuringType and lowResolution count
// as present: they must read back as 0, not as kUntouched.
lantic::CalibrationSetValues FullSet()
{
    lantic::CalibrationSetValues v;
    v.printerModel = 1912;
    // Quotes, the ampersand and angle brackets are special in XML, so this text survives only if
    // writing escapes them and reading undoes it.
    v.printerModelText = "Epson SC-P9500 \"Spectro\" & <Co>";
    v.deviceKind = 19;
    v.inkSetCode = 4;
    v.inkSet = "CMYK OG";
    v.instrument = 26;
    v.instrumentText = "i1iSis";
    v.optimize = 1;
    v.deviceMode = 2;
    v.aperture = 1;
    v.measuringType = 0;
    v.repeatCount = 3;
    v.positioning = 1;
    v.zebraRuler = 1;
    v.lowResolution = 0;
    v.illumination = 2;
    v.xlFormat = 1;
    return v;
}

TEST_F(LanticTest, FullSetReadsBackEveryValue)
{
    // Neither "sets" nor "deep" exists yet, so the write succeeds only if it creates the missing
    // parent folders.
    const std::string path = m_folder + "/sets/deep/set.xml";
    ASSERT_TRUE(lantic::WriteCalibrationSet(path, FullSet()));

    ILanticInfo *info = GetLanticInterface();
    ASSERT_NE(info, nullptr);
    // Open answers 1 for success and 0 for failure, whereas the getters answer 0 when all is well.
    ASSERT_EQ(info->Open(path.c_str()), 1);
    Outputs o;
    o.QueryAll(info);
    EXPECT_EQ(o.model, 1912);
    ASSERT_NE(o.modelText, nullptr);
    EXPECT_STREQ(o.modelText, "Epson SC-P9500 \"Spectro\" & <Co>");
    EXPECT_EQ(o.kind, 19);
    EXPECT_EQ(o.inkCode, 4);
    ASSERT_NE(o.inkSet, nullptr);
    EXPECT_STREQ(o.inkSet, "CMYK OG");
    EXPECT_EQ(o.instrument, 26);
    ASSERT_NE(o.instrumentText, nullptr);
    EXPECT_STREQ(o.instrumentText, "i1iSis");
    ASSERT_NE(o.path, nullptr);
    EXPECT_EQ(std::string(o.path), path);
    EXPECT_EQ(o.optimize, 1);
    EXPECT_EQ(o.deviceMode, 2);
    EXPECT_EQ(o.aperture, 1);
    EXPECT_EQ(o.measuringType, 0);
    EXPECT_EQ(o.repeat, 3);
    EXPECT_EQ(o.positioning, 1);
    EXPECT_EQ(o.zebra, 1);
    EXPECT_EQ(o.lowRes, 0);
    EXPECT_EQ(o.illumination, 2);
    EXPECT_EQ(o.xl, 1);
    for (const int answer : o.answers)
        EXPECT_EQ(answer, 0);
    info->Release();
}

TEST_F(LanticTest, AbsentValuesLeaveOutputsAloneAndXlFormatIsMinusOne)
{
    // Fields left at their defaults count as absent, so this set holds just the two values
    // assigned next.
    lantic::CalibrationSetValues v;
    v.instrument = 26;
    v.deviceMode = 0; // MeasureSettings present, everything else left out
    const std::string path = m_folder + "/set.xml";
    ASSERT_TRUE(lantic::WriteCalibrationSet(path, v));

    ILanticInfo *info = GetLanticInterface();
    ASSERT_EQ(info->Open(path.c_str()), 1);
    Outputs o;
    o.QueryAll(info);
    EXPECT_EQ(o.instrument, 26);
    EXPECT_EQ(o.deviceMode, 0);
    EXPECT_EQ(o.model, kUntouched);
    EXPECT_EQ(o.modelText, nullptr);
    EXPECT_EQ(o.kind, kUntouched);
    EXPECT_EQ(o.inkSet, nullptr);
    EXPECT_EQ(o.optimize, kUntouched);
    EXPECT_EQ(o.aperture, kUntouched);
    EXPECT_EQ(o.repeat, kUntouched);
    EXPECT_EQ(o.illumination, kUntouched);
    // The XL format is the exception among absent values: its getter writes -1 where the others
    // leave the output at kUntouched.
    EXPECT_EQ(o.xl, -1);
    info->Release();

    // Without any MeasureSettings element the XL format is unset too.
    lantic::CalibrationSetValues bare;
    // Replaces the file at the same path. The new interface opened next therefore sees a set
    // without any values.
    ASSERT_TRUE(lantic::WriteCalibrationSet(path, bare));
    info = GetLanticInterface();
    ASSERT_EQ(info->Open(path.c_str()), 1);
    // Preset to something other than -1, so the result can only come from the getter.
    int xl = 5;
    info->GetXLFormat(&xl);
    EXPECT_EQ(xl, -1);
    info->Release();
}

TEST_F(LanticTest, FailedOpenLeavesEveryOutputAlone)
{
    const std::string good = m_folder + "/good.xml";
    ASSERT_TRUE(lantic::WriteCalibrationSet(good, FullSet()));
    const std::string wrongRoot = m_folder + "/wrongroot.xml";
    // The temporary stream closes at the end of the statement, so the file is complete before
    // anything opens it.
    std::ofstream(wrongRoot) << "<?xml version=\"1.0\"?><Other><PrinterModel id=\"5\"/></Other>";
    const std::string broken = m_folder + "/broken.xml";
    // The root name is right but the inner tag is cut off, so this case fails on the syntax, not
    // on the root check.
    std::ofstream(broken) << "<LanticCalibrationSet><PrinterModel id=\"5\"";
    const std::string empty = m_folder + "/empty.xml";
    // Opening the stream already creates the file; nothing is written, so it stays at zero bytes.
    std::ofstream(empty).flush();

    struct Case
    {
        const char *name;
        std::string path;
        bool openGoodFirst;
    };
    const std::vector<Case> cases = {
        {"never opened", "", false},
        {"missing file", m_folder + "/none.xml", false},
        {"wrong root", wrongRoot, false},
        {"malformed", broken, false},
        {"empty file", empty, false},
        {"folder", m_folder, false},
        {"missing after a good one", m_folder + "/none.xml", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ILanticInfo *info = GetLanticInterface();
        ASSERT_NE(info, nullptr);
        // Loads real values first, to show that a later failed Open drops them: the model must
        // stay at -777 and not come back as 1912.
        if (c.openGoodFirst) {
            ASSERT_EQ(info->Open(good.c_str()), 1);
        }
        // The first case is recognised by its name and skips Open altogether, so the getters meet
        // a new interface.
        if (!std::string(c.name).starts_with("never")) {
            EXPECT_EQ(info->Open(c.path.c_str()), 0);
        }
        Outputs o;
        o.QueryAll(info);
        // The XL format is in this list too: without an open set its getter writes nothing, not
        // even the -1 it gives for a set that lacks the value.
        for (const int value : {o.a1, o.a2, o.model, o.kind, o.kind2, o.inkCode, o.b1, o.b2, o.c1,
                                o.c2, o.instrument, o.t1, o.t2, o.t3, o.optimize, o.deviceMode,
                                o.aperture, o.measuringType, o.repeat, o.positioning, o.zebra,
                                o.lowRes, o.illumination, o.xl})
            EXPECT_EQ(value, kUntouched);
        EXPECT_EQ(o.modelText, nullptr);
        EXPECT_EQ(o.inkSet, nullptr);
        EXPECT_EQ(o.instrumentText, nullptr);
        EXPECT_EQ(o.path, nullptr);
        for (const int answer : o.answers)
            EXPECT_EQ(answer, 0);
        info->Release();
    }
}

TEST_F(LanticTest, NullOutputsAreSkipped)
{
    const std::string path = m_folder + "/set.xml";
    ASSERT_TRUE(lantic::WriteCalibrationSet(path, FullSet()));
    ILanticInfo *info = GetLanticInterface();
    ASSERT_EQ(info->Open(path.c_str()), 1);
    int model = 0;
    // Each output pointer is checked on its own: a null text must not keep the model from being
    // written, and in GetInkSet below a null code must not hold back the text.
    EXPECT_EQ(info->GetPrinterModel(&model, nullptr), 0);
    EXPECT_EQ(model, 1912);
    const char *ink = nullptr;
    EXPECT_EQ(info->GetInkSet(nullptr, &ink), 0);
    EXPECT_STREQ(ink, "CMYK OG");
    EXPECT_EQ(info->GetXLFormat(nullptr), 0);
    EXPECT_EQ(info->GetValueTriple(nullptr, nullptr, nullptr), 0);
    // A null path counts as a failed open, even on an interface that already has a set loaded.
    EXPECT_EQ(info->Open(nullptr), 0);
    info->Release();
}

TEST_F(LanticTest, MissingComponentAnswersNullUntilReset)
{
    lantic::SetInterfaceMissing(true);
    EXPECT_EQ(GetLanticInterface(), nullptr);
    lantic::SetInterfaceMissing(false);
    ILanticInfo *info = GetLanticInterface();
    ASSERT_NE(info, nullptr);
    info->Release();
    // Switched on again so that ResetAll has something to undo; the next request must then succeed
    // without an explicit SetInterfaceMissing(false).
    lantic::SetInterfaceMissing(true);
    lantic::ResetAll();
    info = GetLanticInterface();
    EXPECT_NE(info, nullptr);
    // EXPECT_NE does not stop the test, so the pointer is checked again before use.
    if (info)
        info->Release();
}

TEST_F(LanticTest, CallLogKeepsEveryCallInOrderAcrossInterfaces)
{
    const std::string path = m_folder + "/set.xml";
    ASSERT_TRUE(lantic::WriteCalibrationSet(path, FullSet()));
    ILanticInfo *first = GetLanticInterface();
    // Both interfaces are alive at once and their calls are interleaved, which shows that they
    // share one log.
    ILanticInfo *second = GetLanticInterface();
    first->Open(path.c_str());
    second->Open((m_folder + "/none.xml").c_str());
    int value = 0;
    const char *text = nullptr;
    first->GetPrinterModel(&value, &text);
    second->GetXLFormat(&value);
    first->GetIlluminationCondition(&value);
    first->Release();
    second->Release();
    // Open is logged with its path and result, the other calls by name alone, so the two Release
    // lines look the same. Writing the set and fetching an interface leave no entry.
    const std::vector<std::string> expected = {
        "Open(" + path + ") = 1", "Open(" + m_folder + "/none.xml) = 0", "GetPrinterModel",
        "GetXLFormat", "GetIlluminationCondition", "Release", "Release"};
    EXPECT_EQ(lantic::CallLog(), expected);
    lantic::ClearCallLog();
    EXPECT_TRUE(lantic::CallLog().empty());
}

// Neither obstacle depends on file permissions, so the test gives the same result when it runs as
// root.
TEST_F(LanticTest, WriteFailsWhereNoFileCanBeWritten)
{
    // The target is an existing folder, and a parent that is a file.
    EXPECT_FALSE(lantic::WriteCalibrationSet(m_folder, FullSet()));
    const std::string file = m_folder + "/plain";
    std::ofstream(file) << "x";
    EXPECT_FALSE(lantic::WriteCalibrationSet(file + "/set.xml", FullSet()));
}

} // namespace
