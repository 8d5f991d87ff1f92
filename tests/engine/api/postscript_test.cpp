// PostScript colour spaces and rendering dictionaries of the call
// interface: the three sinks give the same bytes, Ghostscript runs what they
// give, and failures leave no file, no buffer and nothing in a stream.

#include <gtest/gtest.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/api/cmm_postscript.h"
#include "engine/api/cmm_profile.h"
#include "engine/icc/icc.h"
#include "tests/engine/api/profile_test_util.h"
#include "tests/engine/icc/icc_test_util.h"
#include "tests/engine/postscript/ps_test_util.h"

namespace {

using apitest::Handle;

using apitest::kDefaultCmyk;

// Read from the system's colour folder, not from the test data, so the tests that open it stop at
// their ASSERT_TRUE on a machine where the file cannot be opened.
const char kSystemSrgb[] = "/usr/share/color/icc/sRGB.icc";

// One written piece of PostScript: the CSA of a colour space argument (0:
// the profile's own) or the CRD.
struct Piece {
    // True picks the CSA calls in the helpers below, false the CRD calls.
    bool csa;
    // Read only when csa is true. The CRD calls take no such argument, so CRD pieces are written
    // as {false, 0}.
    uint32_t colorSpace;
};

// Copies the library's buffer into a string and gives the buffer back at once, so callers have
// nothing to free. When the call fails, text stays as it was and the result code is passed on
// unchanged.
int toMemory(ICCProfile *p, int intent, Piece piece, std::string *text)
{
    uint8_t *buffer = nullptr;
    uint32_t size = 0;
    int r = piece.csa ? CMM_WriteCSAToMemory(p, intent, piece.colorSpace, &buffer, &size)
                      : CMM_WriteCRDToMemory(p, intent, &buffer, &size);
    if (r == 0 && buffer != nullptr)
        *text = std::string((const char *)buffer, size);
    // Runs after success and failure alike. After a failed call the pointer is still null, which
    // the failure test below requires of the writers.
    CMM_FreeMemory(&buffer);
    return r;
}

int toPath(ICCProfile *p, int intent, Piece piece, const std::string &path)
{
    return piece.csa ? CMM_WriteCSAToPath(p, intent, piece.colorSpace, path.c_str())
                     : CMM_WriteCRDToPath(p, intent, path.c_str());
}

// The stream stays the caller's: it is neither flushed nor closed here, so its bytes can be
// compared only after the caller's fclose.
int toStream(ICCProfile *p, int intent, Piece piece, FILE *stream)
{
    return piece.csa ? CMM_WriteCSAToFile(p, intent, piece.colorSpace, stream)
                     : CMM_WriteCRDToFile(p, intent, stream);
}

// The three sinks' bytes for one piece; each empty when its call failed.
struct Written {
    // Kept beside the texts so that a test can tell a failed call from one that succeeded and
    // wrote nothing.
    int memoryResult, pathResult, streamResult;
    std::string memory, path, stream;
};

// Runs the same piece through memory, path and stream in turn. The two file names are reused by
// each call, so the results are read back into strings before the next piece overwrites them.
Written writeAll(ICCProfile *p, int intent, Piece piece, const std::string &folder)
{
    Written w;
    w.memoryResult = toMemory(p, intent, piece, &w.memory);
    std::string path = folder + "/piece.ps";
    // A file left by the previous piece would otherwise be read back as this call's output if the
    // path writer failed.
    std::filesystem::remove(path);
    w.pathResult = toPath(p, intent, piece, path);
    // A failed path call is expected to leave no file, and then path stays empty.
    if (std::filesystem::exists(path))
        w.path = psTestReadFile(path);
    std::string streamPath = folder + "/stream.ps";
    FILE *stream = fopen(streamPath.c_str(), "wb");
    // -100 stands for a stream that could not be opened. It differs from the 0, -1 and -2 the
    // tests expect, so the two causes cannot be confused.
    w.streamResult = stream != nullptr ? toStream(p, intent, piece, stream) : -100;
    // The bytes may still sit in the stdio buffer, so the stream has to be closed before the file
    // is read.
    if (stream != nullptr)
        fclose(stream);
    w.stream = psTestReadFile(streamPath);
    return w;
}

// The files in a folder, by name.
std::vector<std::string> filesIn(const std::string &folder)
{
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // A directory iterator gives no fixed order, and the tests compare the result with literal
    // lists that are written in sorted order.
    std::sort(names.begin(), names.end());
    return names;
}

// A PostScript program that sets the colour space and the rendering
// dictionary and paints with a few colours of the space.
std::string program(const std::string &csa, const std::string &crd, int channels)
{
    // Each text is the single operand of a def, so a CSA or CRD that left more or less than one
    // object on the stack would upset the program from here on.
    std::string ps = "%!\n/csa " + csa + " def\n/crd " + crd + " def\ncsa setcolorspace\n" +
                     "crd setcolorrendering\n";
    const char *values[] = {"0", "0.25", "0.5", "1"};
    // The start value moves on with each round, so the channels get different values. With three
    // channels the first round sets 0 0.25 0.5 and the last sets 1 0 0.25.
    for (int k = 0; k < 4; k++) {
        for (int c = 0; c < channels; c++)
            ps += std::string(values[(k + c) % 4]) + " ";
        // currentcolor pushes one number per component, and the repeat loop pops exactly that
        // many: four for CMYK, one for the gray form. The stack is then level for the next round.
        ps += "setcolor 0 0 10 10 rectfill currentcolor " + std::to_string(channels) +
              " {pop} repeat\n";
    }
    // The doubled backslash leaves \n for the PostScript string, where the interpreter turns it
    // into a newline. The line is reached only if no earlier operator raised an error, so the
    // tests take OK as proof of a full run.
    ps += "(OK\\n) print flush\n";
    return ps;
}

struct ProfileCase {
    const char *what;
    // A function rather than an open profile, so that the profile is opened inside the test's loop
    // and belongs to a Handle there.
    std::function<ICCProfile *()> open;
    // Number of operands that setcolor gets in the generated program; it has to fit csaKind, three
    // for ABC and four for DEFG.
    int channels;
    const char *csaKind;
};

std::vector<ProfileCase> profileCases()
{
    return {
        {"sRGB", [] { return CMM_OpenProfile(kSystemSrgb); }, 3, "/CIEBasedABC"},
        {"default_cmyk", [] { return CMM_OpenProfile(kDefaultCmyk); }, 4, "/CIEBasedDEFG"},
        {"built-in sRGB (PC)", [] { return CMM_OpenBuiltInProfile(1104); }, 3, "/CIEBasedABC"},
    };
}

// Takes each profile through three intents. The bytes are first compared across the sinks, then
// the memory text is run together with its CRD.
TEST(PostScriptOutput, SinksAgreeAndGhostscriptRunsTheResult)
{
    std::string folder = icctest::scratchFolder("api-ps-sinks");
    for (const ProfileCase &pc : profileCases()) {
        Handle p(pc.open());
        ASSERT_TRUE(p) << pc.what;
        for (int intent : {0, 1, 3}) {
            std::string label = std::string(pc.what) + " intent " + std::to_string(intent);
            Written csa = writeAll(p.get(), intent, Piece{true, 0}, folder);
            Written crd = writeAll(p.get(), intent, Piece{false, 0}, folder);
            // The memory text is the reference for the other two. It must not be empty, since
            // three empty texts would also agree.
            for (const Written *w : {&csa, &crd}) {
                EXPECT_EQ(0, w->memoryResult) << label;
                EXPECT_EQ(0, w->pathResult) << label;
                EXPECT_EQ(0, w->streamResult) << label;
                EXPECT_FALSE(w->memory.empty()) << label;
                EXPECT_EQ(w->memory, w->path) << label;
                EXPECT_EQ(w->memory, w->stream) << label;
            }
            EXPECT_NE(std::string::npos, csa.memory.find(pc.csaKind)) << label;
            EXPECT_NE(std::string::npos, crd.memory.find("/ColorRenderingType 1")) << label;

            // The texts agreeing says nothing about valid PostScript, so the interpreter has the
            // last word. Its error output must be empty as well, which also catches warnings that
            // leave the exit status at 0.
            PsTestGsRun run =
                psTestRunGs(program(csa.memory, crd.memory, pc.channels), "-dNODISPLAY");
            EXPECT_EQ(0, run.status) << label << "\n" << run.err;
            EXPECT_EQ("", run.err) << label;
            EXPECT_EQ("OK\n", run.out) << label;
        }
    }
    // Nothing but the two files this test named is left in the folder.
    EXPECT_EQ((std::vector<std::string>{"piece.ps", "stream.ps"}), filesIn(folder));
    std::filesystem::remove_all(folder);
}

// Asks a four-ink profile for its gray colour space, whose form differs from the profile's own, so
// the effect of the argument shows in the operator name.
TEST(PostScriptOutput, GrayArgumentGivesTheGrayForm)
{
    std::string folder = icctest::scratchFolder("api-ps-gray");
    Handle cmyk(CMM_OpenProfile(kDefaultCmyk));
    ASSERT_TRUE(cmyk);
    Written gray = writeAll(cmyk.get(), 1, Piece{true, CMM_CSA_GRAY}, folder);
    ASSERT_EQ(0, gray.memoryResult);
    EXPECT_EQ(gray.memory, gray.path);
    EXPECT_EQ(gray.memory, gray.stream);
    // This name also begins /CIEBasedABC. The run below tells the two apart, because its setcolor
    // supplies one operand and a three-component space would lack two.
    EXPECT_NE(std::string::npos, gray.memory.find("/CIEBasedA"));
    EXPECT_EQ(std::string::npos, gray.memory.find("/CIEBasedDEFG"));

    // Any other argument leaves the form to the profile.
    std::string own;
    // The RGB signature is a value other than the gray one, and the result is still the
    // four-component form of the profile.
    ASSERT_EQ(0, toMemory(cmyk.get(), 1, Piece{true, ICC_SIG('R', 'G', 'B', ' ')}, &own));
    EXPECT_NE(std::string::npos, own.find("/CIEBasedDEFG"));

    std::string crd;
    // There is no gray variant of the CRD: the profile's ordinary dictionary must work with the
    // gray colour space too.
    ASSERT_EQ(0, toMemory(cmyk.get(), 1, Piece{false, 0}, &crd));
    PsTestGsRun run = psTestRunGs(program(gray.memory, crd, 1), "-dNODISPLAY");
    EXPECT_EQ(0, run.status) << run.err;
    EXPECT_EQ("", run.err);
    EXPECT_EQ("OK\n", run.out);
    std::filesystem::remove_all(folder);
}

// Profiles for which a writer fails: the result of each piece.
TEST(PostScriptOutput, FailuresLeaveNoFileNoBufferAndAnUnchangedStream)
{
    std::string folder = icctest::scratchFolder("api-ps-failures");
    // Makes a profile whose only tag is the white point. It can be opened, but holds no tables or
    // curves for a writer to use.
    auto image = [](const char *space, const char *deviceClass) {
        std::vector<uint8_t> b =
            icctest::makeProfile({{"wtpt", psTestXYZTag(0.9642, 1.0, 0.8249)}}, 0x02100000, space);
        // Bytes 12 to 15 of an ICC header hold the device class.
        icctest::put32(b, 12, icctest::sig(deviceClass));
        return b;
    };
    // The cases keep pointers to these two images, so both must live until the loop ends.
    const std::vector<uint8_t> fiveInk = image("5CLR", "prtr");
    const std::vector<uint8_t> noTables = image("RGB ", "prtr");
    struct Case {
        const char *what;
        const std::vector<uint8_t> *image;
        Piece piece;
        // All three sinks must return this same code. The five-ink profile gives -2 for the CSA
        // but -1 for the CRD.
        int expect;
    } cases[] = {
        {"five inks, CSA", &fiveInk, {true, 0}, -2},
        {"five inks, CRD", &fiveInk, {false, 0}, -1},
        {"no tables, CSA", &noTables, {true, 0}, -1},
        {"no tables, gray CSA", &noTables, {true, CMM_CSA_GRAY}, -1},
        {"no tables, CRD", &noTables, {false, 0}, -1},
    };
    const std::string before = "previous contents of the file\n";
    for (const Case &c : cases) {
        Handle p(CMM_OpenProfileFromMemorySized(c.image->data(), (uint32_t)c.image->size()));
        // The profile itself has to open; otherwise the codes below would come from a null profile
        // and not from the writer.
        ASSERT_TRUE(p) << c.what;

        // An address and a size that no writer would produce. They are only compared afterwards,
        // never read through or freed, and show that a failed call leaves both output arguments
        // untouched.
        uint8_t *buffer = (uint8_t *)&before;
        uint32_t size = 77;
        // Called directly because toMemory starts from a null pointer and would hide a change to
        // the arguments.
        int r = c.piece.csa ? CMM_WriteCSAToMemory(p.get(), 0, c.piece.colorSpace, &buffer, &size)
                            : CMM_WriteCRDToMemory(p.get(), 0, &buffer, &size);
        EXPECT_EQ(c.expect, r) << c.what;
        EXPECT_EQ((uint8_t *)&before, buffer) << c.what;
        EXPECT_EQ(77u, size) << c.what;

        std::string fresh = folder + "/fresh.ps";
        EXPECT_EQ(c.expect, toPath(p.get(), 0, c.piece, fresh)) << c.what;
        EXPECT_FALSE(std::filesystem::exists(fresh)) << c.what;

        std::string existing = folder + "/existing.ps";
        {
            // Written anew for each case, so damage done by one case cannot carry over into the
            // next.
            FILE *f = fopen(existing.c_str(), "wb");
            fputs(before.c_str(), f);
            fclose(f);
        }
        EXPECT_EQ(c.expect, toPath(p.get(), 0, c.piece, existing)) << c.what;
        EXPECT_EQ(before, psTestReadFile(existing)) << c.what;

        std::string streamPath = folder + "/stream.ps";
        FILE *stream = fopen(streamPath.c_str(), "wb");
        ASSERT_NE(nullptr, stream);
        // Text goes in before and after the failing call. Any byte the writer let through would
        // stand between head and tail, and the tail also needs the stream to be still open.
        fputs("head\n", stream);
        EXPECT_EQ(c.expect, toStream(p.get(), 0, c.piece, stream)) << c.what;
        fputs("tail\n", stream);
        fclose(stream);
        EXPECT_EQ("head\ntail\n", psTestReadFile(streamPath)) << c.what;

        // The list names the whole folder, so a temporary file under any other name would show
        // here as well.
        EXPECT_EQ((std::vector<std::string>{"existing.ps", "stream.ps"}), filesIn(folder))
            << c.what;
    }
    std::filesystem::remove_all(folder);
}

TEST(PostScriptOutput, PathsAndStreams)
{
    std::string folder = icctest::scratchFolder("api-ps-paths");
    Handle p(CMM_OpenProfile(kSystemSrgb));
    ASSERT_TRUE(p);
    std::string csa;
    ASSERT_EQ(0, toMemory(p.get(), 0, Piece{true, 0}, &csa));

    // A longer file at the path is replaced whole.
    std::string path = folder + "/out.ps";
    {
        FILE *f = fopen(path.c_str(), "wb");
        // Twice the length of the new text: if the writer overwrote without shortening the file, a
        // tail of x would remain and the comparison would fail.
        std::string big(csa.size() * 2, 'x');
        fwrite(big.data(), 1, big.size(), f);
        fclose(f);
    }
    EXPECT_EQ(0, CMM_WriteCSAToPath(p.get(), 0, 0, path.c_str()));
    EXPECT_EQ(csa, psTestReadFile(path));

    // A folder that does not exist, an empty path, a folder as the target.
    EXPECT_EQ(-1, CMM_WriteCSAToPath(p.get(), 0, 0, (folder + "/missing/out.ps").c_str()));
    EXPECT_EQ(-1, CMM_WriteCRDToPath(p.get(), 0, ""));
    std::filesystem::create_directory(folder + "/dir");
    EXPECT_EQ(-1, CMM_WriteCRDToPath(p.get(), 0, (folder + "/dir").c_str()));
    // Neither the missing folder nor a temporary file has appeared, and the directory used as a
    // target is still there.
    EXPECT_EQ((std::vector<std::string>{"dir", "out.ps"}), filesIn(folder));

    // A stream gets the bytes after what it holds, and stays open.
    std::string streamPath = folder + "/stream.ps";
    FILE *stream = fopen(streamPath.c_str(), "wb");
    ASSERT_NE(nullptr, stream);
    fputs("%!\n", stream);
    EXPECT_EQ(0, CMM_WriteCSAToFile(p.get(), 0, 0, stream));
    // A second call on the same stream has to append a full copy, not start again at the
    // beginning.
    EXPECT_EQ(0, CMM_WriteCSAToFile(p.get(), 0, 0, stream));
    // fputs returns some non-negative number on success, which is folded to 0 here. Success means
    // the writer left the stream open.
    EXPECT_EQ(0, fputs("% end\n", stream) < 0 ? -1 : 0);
    fclose(stream);
    EXPECT_EQ("%!\n" + csa + csa + "% end\n", psTestReadFile(streamPath));

    // The size pointer is optional.
    uint8_t *buffer = nullptr;
    ASSERT_EQ(0, CMM_WriteCRDToMemory(p.get(), 1, &buffer, nullptr));
    ASSERT_NE(nullptr, buffer);
    std::string crd;
    // The call above reported no length, so the same CRD is written again through the helper to
    // learn how many bytes may be compared.
    ASSERT_EQ(0, toMemory(p.get(), 1, Piece{false, 0}, &crd));
    EXPECT_EQ(0, memcmp(crd.data(), buffer, crd.size()));
    CMM_FreeMemory(&buffer);
    ASSERT_EQ(0, CMM_WriteCSAToMemory(p.get(), 1, 0, &buffer, nullptr));
    EXPECT_NE(nullptr, buffer);
    CMM_FreeMemory(&buffer);
    std::filesystem::remove_all(folder);
}

TEST(PostScriptOutput, NullArguments)
{
    std::string folder = icctest::scratchFolder("api-ps-null");
    Handle p(CMM_OpenProfile(kSystemSrgb));
    ASSERT_TRUE(p);
    std::string path = folder + "/never.ps";
    std::string streamPath = folder + "/stream.ps";
    FILE *stream = fopen(streamPath.c_str(), "wb");
    ASSERT_NE(nullptr, stream);
    uint8_t *buffer = nullptr;
    uint32_t size = 0;
    // The two writer functions take a sink directly. This one is shared by their cases, and its
    // size at the end shows whether anything was put in.
    OutSink *sink = OutSinkCreate(nullptr, 0);
    ASSERT_NE(nullptr, sink);
    // The lambdas capture by reference and run in the loop below, so stream, sink, buffer and size
    // must stay valid until then. Note the argument order: cmm_writeCSA takes the sink last,
    // cmm_writeCRD takes it first.
    struct Case {
        const char *what;
        std::function<int()> call;
    } cases[] = {
        {"CSA to stream, NULL profile", [&] { return CMM_WriteCSAToFile(nullptr, 0, 0, stream); }},
        {"CSA to stream, NULL stream", [&] { return CMM_WriteCSAToFile(p.get(), 0, 0, nullptr); }},
        {"CSA to path, NULL profile",
         [&] { return CMM_WriteCSAToPath(nullptr, 0, 0, path.c_str()); }},
        {"CSA to path, NULL path", [&] { return CMM_WriteCSAToPath(p.get(), 0, 0, nullptr); }},
        {"CSA to memory, NULL profile",
         [&] { return CMM_WriteCSAToMemory(nullptr, 0, 0, &buffer, &size); }},
        {"CSA to memory, NULL buffer",
         [&] { return CMM_WriteCSAToMemory(p.get(), 0, 0, nullptr, &size); }},
        {"CRD to stream, NULL profile", [&] { return CMM_WriteCRDToFile(nullptr, 0, stream); }},
        {"CRD to stream, NULL stream", [&] { return CMM_WriteCRDToFile(p.get(), 0, nullptr); }},
        {"CRD to path, NULL profile", [&] { return CMM_WriteCRDToPath(nullptr, 0, path.c_str()); }},
        {"CRD to path, NULL path", [&] { return CMM_WriteCRDToPath(p.get(), 0, nullptr); }},
        {"CRD to memory, NULL profile",
         [&] { return CMM_WriteCRDToMemory(nullptr, 0, &buffer, &size); }},
        {"CRD to memory, NULL buffer",
         [&] { return CMM_WriteCRDToMemory(p.get(), 0, nullptr, &size); }},
        {"CSA writer, NULL profile", [&] { return cmm_writeCSA(0, 0, nullptr, sink); }},
        {"CSA writer, NULL sink", [&] { return cmm_writeCSA(0, 0, p.get(), nullptr); }},
        {"CRD writer, NULL profile", [&] { return cmm_writeCRD(sink, nullptr, 0); }},
        {"CRD writer, NULL sink", [&] { return cmm_writeCRD(nullptr, p.get(), 0); }},
    };
    for (const Case &c : cases)
        EXPECT_EQ(-1, c.call()) << c.what;
    // The checks after the loop cover all the calls together: one byte in the stream or sink, or
    // one pointer stored in buffer, fails the test.
    fclose(stream);
    EXPECT_EQ(nullptr, buffer);
    EXPECT_EQ(0, OutSinkGetSize(sink));
    OutSinkDestroy(&sink);
    EXPECT_EQ("", psTestReadFile(streamPath));
    EXPECT_FALSE(std::filesystem::exists(path));
    std::filesystem::remove_all(folder);
}

}  // namespace
