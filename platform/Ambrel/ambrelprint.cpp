// Printing by the simulated server (ambrel.h, "Printing"): chart pages
// become sheets through the job's colour settings and the printer's
// behaviour, PostScript probes write their result file.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/api/cmm.h"
#include "engine/calib/calcurves.h"
#include "engine/colour/spectral.h"
#include "platform/Ambrel/ambrelinternal.h"

namespace
{

using ambrel::ServerJob;
using ambrel::ServerProfile;
using ambrel::ServerState;

// Wall-clock time in milliseconds since the Unix epoch. PrintJob stamps jobs with it and
// JobPrinted compares against that stamp, so both must keep using the same clock.
long long NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string Upper(std::string text)
{
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char can hold for non-ASCII bytes.
    for (char &c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Gives an empty string both for a missing attribute and for an empty one. A leading UTF-8 byte
// order mark is cut off, so a value that holds nothing but the mark also reads as empty.
std::string Attribute(const ServerJob &job, const char *key)
{
    auto it = job.attributes.find(key);
    if (it == job.attributes.end())
        return std::string();
    std::string value = it->second;
    if (value.compare(0, 3, "\xEF\xBB\xBF") == 0)
        value.erase(0, 3);
    return value;
}

// A server profile named by id (with or without "%"), file name or
// description.
const ServerProfile *FindProfile(const ServerState &state, std::string name)
{
    // Only one leading "%" is dropped, so "%12" and "12" find the same profile, and "%" alone
    // names nothing.
    if (!name.empty() && name[0] == '%')
        name.erase(0, 1);
    if (name.empty())
        return nullptr;
    // Each pass covers the whole list before the next begins, so an id match late in the list
    // beats a file name match at its start, and a file name beats a description. The result points
    // into state.profiles and is good only as long as that container is not changed.
    for (const auto &p : state.profiles)
        if (p.id == name)
            return &p;
    for (const auto &p : state.profiles)
        if (p.fileName == name)
            return &p;
    for (const auto &p : state.profiles)
        for (const auto &[locale, text] : p.descriptions)
            if (text == name)
                return &p;
    return nullptr;
}

std::string WithoutPercent(std::string id)
{
    if (!id.empty() && id[0] == '%')
        id.erase(0, 1);
    return id;
}

// A colour property whose key is `head` + id + `tail`, the id written with
// or without its "%".
std::string IdProperty(const ServerState &state, const std::string &head, const std::string &id,
                       const std::string &tail)
{
    // The key with "%" is tried first: for head "ICC.OUTPUT.", id "12" and tail ".MEAS" that is
    // "ICC.OUTPUT.%12.MEAS", then "ICC.OUTPUT.12.MEAS". The first key that exists decides, even
    // when its value is empty.
    for (const std::string &key : {head + "%" + id + tail, head + id + tail}) {
        auto it = state.colourProperties.find(key);
        if (it != state.colourProperties.end())
            return it->second;
    }
    return std::string();
}

// The device link that the server uses for `source` -> `output`: the first
// link (server order) whose source and output properties name them.
const ServerProfile *FindLink(const ServerState &state, const ServerProfile *source,
                              const ServerProfile *output)
{
    // A null source is a normal case: a job without simulation simply has no link.
    if (!source || !output)
        return nullptr;
    for (const auto &p : state.profiles) {
        if (p.type != 5)
            continue;
        // The properties are compared with profile ids only; file names and descriptions do not
        // count here. A missing property reads as an empty string and so does not match a profile
        // that has an id.
        if (WithoutPercent(IdProperty(state, "ICC.DEVICELINK.", p.id, ".SOURCE")) == source->id &&
            WithoutPercent(IdProperty(state, "ICC.DEVICELINK.", p.id, ".OUTPUT")) == output->id)
            return &p;
    }
    return nullptr;
}

// The colour settings a job prints with on the server (ambrel.h,
// "Printing"): which profiles, link and calibration apply.
struct ColourPath {
    // Not null whenever `error` is empty. Like the other profile pointers here it points into the
    // ServerState, which must outlive this struct.
    const ServerProfile *output = nullptr;
    bool matchCopy = false;                   // page values as they stand, no calibration
    const ServerProfile *simulation = nullptr; // null: CMYK is not converted
    const ServerProfile *rgbSource = nullptr;  // null: the built-in sRGB
    // Links replace the two-step conversion through source and output profile. They stay null when
    // the server has no matching link or when matchCopy is set.
    const ServerProfile *cmykLink = nullptr;
    const ServerProfile *rgbLink = nullptr;
    std::string calibration; // measured data set; empty: none
    std::string error;       // why the job cannot print; empty: it can
};

// A setting that is absent and one that names an unknown profile both give null, so callers can go
// on to their next fallback.
const ServerProfile *DefaultProfile(const ServerState &state, const char *key)
{
    auto it = state.defaultSettings.find(key);
    return it == state.defaultSettings.end() ? nullptr : FindProfile(state, it->second);
}

// Turns the job's attributes and the server's defaults into one ColourPath without opening a
// profile. The output comes first because the links and the calibration are looked up by it, and a
// caller may read it even if a later step sets `error`.
ColourPath ResolveColourPath(const ServerState &state, const ServerJob &job)
{
    ColourPath path;
    // Output profile.
    const std::string out = Attribute(job, "KVOutProfile");
    if (!out.empty() && out != "DEFAULT_MEDIA") {
        // A profile named by the job is binding: if it is unknown the job fails and does not fall
        // back to the paper or the server default.
        path.output = FindProfile(state, out);
        if (!path.output) {
            path.error = "the output profile \"" + out + "\" is not on the server";
            return path;
        }
    } else {
        long mediaId = 0;
        const std::string media = Attribute(job, "KVPCMID");
        char *stop = nullptr;
        mediaId = std::strtol(media.c_str(), &stop, 10);
        // The whole string has to be a number: "12" is looked up, "12a" is not. The test for an
        // empty string is needed because strtol would also stop at its end there and give 0, which
        // would then be taken for a catalogue key.
        if (!media.empty() && stop && *stop == '\0') {
            auto paper = state.paperCatalog.find(static_cast<int>(mediaId));
            if (paper != state.paperCatalog.end()) {
                auto profile = paper->second.find("FrontColorProfile");
                // The catalogue may name a profile that the server does not hold. The result is
                // then null and the search continues with the server default.
                if (profile != paper->second.end())
                    path.output = FindProfile(state, profile->second);
            }
        }
        if (!path.output)
            path.output = DefaultProfile(state, "OUTPUTPROFILE");
        // Last resorts, in order: the first factory default of type 3 that has data, then the
        // first profile of type 3 that has data. Testing `!path.output` inside the loops keeps the
        // first hit. The earlier choices do not look at the data, so a profile without any is only
        // turned down in OpenSettings.
        for (const auto &p : state.profiles)
            if (!path.output && p.type == 3 && p.factoryDefault && !p.bytes.empty())
                path.output = &p;
        for (const auto &p : state.profiles)
            if (!path.output && p.type == 3 && !p.bytes.empty())
                path.output = &p;
        if (!path.output) {
            path.error = "the server has no output profile";
            return path;
        }
    }
    // CMYK source.
    const std::string sim = Attribute(job, "KVSimulation");
    const std::string simUpper = Upper(sim);
    auto attribute = job.attributes.find("KVSimulation");
    // With MATCHCOPY the simulation, both links and the calibration all stay unset, so CMYK
    // reaches the device unchanged. RGB colours have no such direct route and still go through the
    // RGB source and output profiles.
    if (simUpper == "MATCHCOPY") {
        path.matchCopy = true;
    } else if (attribute == job.attributes.end() || sim.empty()) {
        path.simulation = DefaultProfile(state, "CMYKSIMPROFILE");
    } else if (sim != "SIMNONE" && simUpper != "NONE") {
        // A simulation the server does not hold is not applied.
        path.simulation = FindProfile(state, sim);
    }
    // RGB source.
    const std::string rgb = Attribute(job, "KVRGBOverride");
    // A missing or empty override takes the server default and "NONE" takes no profile. Wherever
    // rgbSource ends up null, OpenSettings puts the built-in sRGB in its place.
    if (job.attributes.find("KVRGBOverride") == job.attributes.end() || rgb.empty()) {
        path.rgbSource = DefaultProfile(state, "RGBSOURCEPROFILE");
    } else if (Upper(rgb) != "NONE") {
        path.rgbSource = FindProfile(state, rgb);
        // Unlike an unknown simulation, which is dropped silently, an unknown RGB source stops the
        // job.
        if (!path.rgbSource) {
            path.error = "the RGB source profile \"" + rgb + "\" is not on the server";
            return path;
        }
    }
    if (!path.matchCopy) {
        path.cmykLink = FindLink(state, path.simulation, path.output);
        path.rgbLink = FindLink(state, path.rgbSource, path.output);
        const std::string set = IdProperty(state, "ICC.OUTPUT.", path.output->id, ".MEAS");
        // The measured set and its ".GOAL" partner must both exist; otherwise the job prints
        // uncalibrated and no error is raised. CalibrationCurves relies on this test, because it
        // fetches both with at(), which throws on a missing key.
        if (!set.empty() && state.dataSets.count(set) && state.dataSets.count(set + ".GOAL"))
            path.calibration = set;
    }
    return path;
}

// Sole owner of a CMM profile handle: it closes the handle when it goes out of scope. An empty
// Profile holds null, which the rest of the code reads as "this step is not used".
class Profile
{
public:
    Profile() = default;
    explicit Profile(ICCProfile *handle) : handle_(handle) {}
    ~Profile()
    {
        if (handle_)
            CMM_CloseProfile(&handle_);
    }
    // Copying is ruled out because two owners would close the same handle twice.
    Profile(const Profile &) = delete;
    Profile &operator=(const Profile &) = delete;
    // The source is set to null so that its destructor does not close the handle that has just
    // moved here.
    Profile(Profile &&other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
    Profile &operator=(Profile &&other) noexcept
    {
        // Without this test a self-move would close the handle and leave the object empty.
        if (this != &other) {
            if (handle_)
                CMM_CloseProfile(&handle_);
            handle_ = other.handle_;
            other.handle_ = nullptr;
        }
        return *this;
    }
    ICCProfile *get() const { return handle_; }

private:
    ICCProfile *handle_ = nullptr;
};

// A null pointer, data shorter than 132 bytes and a failed open all end in an empty Profile.
// Callers that need to tell "no profile wanted" from "cannot be opened" must test the pointer
// themselves, as OpenSettings does.
Profile Open(const ServerProfile *p)
{
    if (!p || p->bytes.size() < 132)
        return Profile();
    return Profile(CMM_OpenProfileFromMemorySized(p->bytes.data(),
                                                  static_cast<uint32_t>(p->bytes.size())));
}

// Transfer curves of a calibration: per colorant (C, M, Y, K) the device
// values that the nominal values 0, 1/(n-1) .. 1 are printed with (more
// entries than the goal's 256 samples).
constexpr int kCurveEntries = 1024;
using Curve = std::array<float, kCurveEntries>;
using Curves = std::array<Curve, 4>;

// The curves that bring the printer from the measured set to the goal (the
// engine's calibration arithmetic). A measured set of absolute densities is
// made relative to the paper first, as the goal is.
bool CalibrationCurves(const ServerState &state, const std::string &name, Curves &curves)
{
    dset *measured = ambrel::DecodeDataSet(state.dataSets.at(name));
    dset *goal = ambrel::DecodeDataSet(state.dataSets.at(name + ".GOAL"));
    bool ok = measured && goal;
    // The paper correction applies only where the two scales differ. It also needs one source and
    // one measured component, because the loop below reads the data as (nominal, density) pairs
    // with a stride of 2.
    if (ok && measured->measScale == DSET_SCALE_ABSOLUTE && goal->measScale != DSET_SCALE_ABSOLUTE &&
        measured->numRepeats >= 1 && measured->numSourceComponents == 1 &&
        measured->numMeasComponents == 1) {
        const int sets = measured->numSetsPerRepeat * measured->numRepeats;
        std::uint32_t offset = 0;
        for (int i = 0; ok && i < sets; ++i) {
            const int n = static_cast<std::uint32_t>(i) < measured->numSamplesPerSet_dimension_1_size
                              ? measured->numSamplesPerSet[i]
                              : 0;
            // The pairs of this set must lie within the data before they are read: a set of 21
            // samples at offset 42 needs at least 42 + 2 * 21 = 84 entries. A set without samples,
            // or one beyond the end of the count array, fails the calibration as well.
            if (n <= 0 || offset + 2u * static_cast<std::uint32_t>(n) > measured->data_dimension_1_size) {
                ok = false;
                break;
            }
            // The lowest density of the set is taken as the paper and subtracted from each sample.
            // Densities 0.08, 0.50 and 1.48 become 0, 0.42 and 1.40.
            float paper = measured->data[offset + 1];
            for (int j = 0; j < n; ++j)
                paper = std::min(paper, measured->data[offset + 2u * j + 1]);
            for (int j = 0; j < n; ++j)
                measured->data[offset + 2u * j + 1] -= paper;
            const int channel = i % std::max(1, measured->numSetsPerRepeat);
            if (static_cast<std::uint32_t>(channel) < measured->currentmax_dimension_1_size)
                measured->currentmax[channel] -= paper;
            if (static_cast<std::uint32_t>(channel) < measured->origmax_dimension_1_size)
                measured->origmax[channel] -= paper;
            offset += 2u * static_cast<std::uint32_t>(n);
        }
        // The data are now relative, so the label has to follow before CreateTransfer compares the
        // set with the goal.
        measured->measScale = goal->measScale;
    }
    // One flat block of four rows with kCurveEntries values each: colorant 2, entry 5 is at 2 *
    // 1024 + 5 = 2053. The shape passed to CreateTransfer has to describe this same layout.
    std::vector<float> table(4 * kCurveEntries, 0.0f);
    const CurveTableSpec shape = {4, kCurveEntries};
    ok = ok && CreateTransfer(measured, goal, table.data(), nullptr, &shape) == 0;
    // Both sets are released before the result is tested, so the failure path does not leak them.
    ambrel::FreeDataSet(measured);
    ambrel::FreeDataSet(goal);
    if (!ok)
        return false;
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < kCurveEntries; ++i) {
            const float v = table[static_cast<size_t>(c) * kCurveEntries + static_cast<size_t>(i)];
            // The test for a finite value has to come before the clamp, because fmax and fmin
            // would turn a NaN into 0 and the tone would vanish. Such an entry gets the identity
            // value i / 1023 instead, which leaves that tone uncalibrated.
            curves[c][i] = std::isfinite(v) ? std::fmin(1.0f, std::fmax(0.0f, v))
                                            : static_cast<float>(i) / (kCurveEntries - 1);
        }
    return true;
}

// Linear interpolation between the two nearest curve entries. A value of 0.5 gives x = 511.5,
// halfway between entries 511 and 512.
float ApplyCurve(const Curve &curve, float value)
{
    const float x = std::fmin(1.0f, std::fmax(0.0f, value)) * (kCurveEntries - 1);
    // The cap keeps i + 1 inside the array. For the value 1, x is 1023, i becomes 1022 and f is 1,
    // which yields exactly the last entry.
    const int i = std::min(kCurveEntries - 2, static_cast<int>(x));
    const float f = x - static_cast<float>(i);
    return curve[i] + (curve[i + 1] - curve[i]) * f;
}

// The colour path with its profiles opened.
struct Settings {
    // Its pointers lead into the ServerState the settings were opened from, so Settings must not
    // outlive that state.
    ColourPath path;
    Profile output;
    // An empty handle here or in a link means that the step is skipped. `output` and `rgbSource`
    // are both open once OpenSettings has succeeded.
    Profile simulation;
    Profile rgbSource;
    Profile cmykLink;
    Profile rgbLink;
    bool calibrated = false;
    // Meaningful only when `calibrated` is true; until then the curves are all zero and would
    // print nothing.
    Curves curves{};
};

// False (with the reason in `error`) when the job cannot be printed.
bool OpenSettings(const ServerState &state, const ServerJob &job, Settings &s, std::string &error)
{
    // Resolve first, then open, then calibrate: each stage needs the result of the one before it,
    // and the first failure sets the message and ends the work.
    s.path = ResolveColourPath(state, job);
    if (!s.path.error.empty()) {
        error = s.path.error;
        return false;
    }
    // A null profile counts as success and leaves the handle empty; only a profile that was chosen
    // but cannot be opened is an error. The || chain below stops at the first failure, so its
    // message is not overwritten.
    auto open = [&](const ServerProfile *p, Profile &handle, const char *what) {
        if (!p)
            return true;
        handle = Open(p);
        if (!handle.get())
            error = std::string("the ") + what + " profile \"" + p->id + "\" cannot be opened";
        return handle.get() != nullptr;
    };
    if (!open(s.path.output, s.output, "output") ||
        !open(s.path.simulation, s.simulation, "simulation") ||
        !open(s.path.rgbSource, s.rgbSource, "RGB source") ||
        !open(s.path.cmykLink, s.cmykLink, "device link") ||
        !open(s.path.rgbLink, s.rgbLink, "device link"))
        return false;
    // Reached with an empty handle only if no RGB source was chosen, because a chosen one that
    // failed to open has already returned false.
    if (!s.rgbSource.get())
        s.rgbSource = Profile(CMM_OpenBuiltInProfile(1103));
    if (!s.rgbSource.get()) {
        error = "the built-in sRGB profile cannot be opened";
        return false;
    }
    if (!s.path.calibration.empty()) {
        if (!CalibrationCurves(state, s.path.calibration, s.curves)) {
            error = "the calibration \"" + s.path.calibration + "\" cannot be applied";
            return false;
        }
        s.calibrated = true;
    }
    return true;
}

// Rendering intents in the ICC numbering. Conversions use the relative one on both sides, so the
// source's white lands on the paper's white; the colour of a printed patch uses the absolute one,
// so the tint of the paper shows in its Lab.
constexpr int kRelative = 1;
constexpr int kAbsolute = 3;

// Holds the device values in 0..1 after a conversion. A NaN becomes 0, because fmax returns its
// other argument.
void Clamp(float device[4])
{
    for (int i = 0; i < 4; ++i)
        device[i] = std::fmin(1.0f, std::fmax(0.0f, device[i]));
}

// Goes from the source's device values through XYZ to the output profile's four device values.
// `in` must have as many components as the source has: four for a simulation, three for an RGB
// source.
bool ToOutput(const Settings &s, ICCProfile *source, const float *in, float device[4])
{
    float xyz[3];
    if (CMM_DeviceToXYZ(source, kRelative, in, xyz) != 0)
        return false;
    if (CMM_XYZToDevice(s.output.get(), kRelative, xyz, device) != 0)
        return false;
    Clamp(device);
    return true;
}

bool Linked(ICCProfile *link, const float *in, float device[4])
{
    if (CMM_ApplyDeviceLink(link, in, device) != 0)
        return false;
    Clamp(device);
    return true;
}

// The device values of a page colour after the colour conversion (before
// calibration).
bool DeviceOfCmyk(const Settings &s, const float cmyk[4], float device[4])
{
    // The link wins over the simulation profile, which OpenSettings has opened all the same. With
    // neither, the page's CMYK values are the device values.
    if (s.cmykLink.get())
        return Linked(s.cmykLink.get(), cmyk, device);
    if (!s.simulation.get()) {
        std::memcpy(device, cmyk, 4 * sizeof(float));
        return true;
    }
    return ToOutput(s, s.simulation.get(), cmyk, device);
}

bool DeviceOfRgb(const Settings &s, const float rgb[3], float device[4])
{
    if (s.rgbLink.get())
        return Linked(s.rgbLink.get(), rgb, device);
    return ToOutput(s, s.rgbSource.get(), rgb, device);
}

// Has to run after the conversion, since the curves are indexed by device values. Only chart
// printing calls it; the PostScript probe reports the values as they are before calibration.
void Calibrate(const Settings &s, float device[4])
{
    if (!s.calibrated)
        return;
    for (int c = 0; c < 4; ++c)
        device[c] = ApplyCurve(s.curves[c], device[c]);
}

// Deterministic noise in [-1, 1] for a job, patch and channel.
double Noise(const std::string &name, size_t patch, int channel)
{
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : name)
        h = (h ^ c) * 1099511628211ull;
    // Patch and channel are multiplied by different large odd constants, so neighbouring patches
    // and the three channels of one patch start from different states. The shifts and
    // multiplications that follow spread those differences over all bits.
    h ^= (patch + 1) * 0x9E3779B97F4A7C15ull + static_cast<std::uint64_t>(channel) * 0xBF58476D1CE4E5B9ull;
    h ^= h >> 30;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 27;
    h *= 0x94D049BB133111EBull;
    h ^= h >> 31;
    // The top 53 bits fit a double exactly. Divided by 2^52 they lie in 0 up to but not including
    // 2, and the subtraction moves that to -1 up to but not including 1.
    return static_cast<double>(h >> 11) / static_cast<double>(1ull << 52) - 1.0;
}

// --- chart page ------------------------------------------------------------

// The content streams of the document's pages ("/Contents n 0 R" or an
// array of references); false when one is compressed or missing.
bool ContentStreams(const std::string &pdf, std::vector<std::string> &streams)
{
    std::vector<int> numbers;
    size_t at = 0;
    // This is a plain text search and not a PDF parser: each "/Contents" in the file counts, in
    // file order, and the streams come out in that same order.
    while ((at = pdf.find("/Contents", at)) != std::string::npos) {
        at += 9;
        size_t p = at;
        while (p < pdf.size() && std::isspace(static_cast<unsigned char>(pdf[p])))
            ++p;
        const bool array = p < pdf.size() && pdf[p] == '[';
        size_t end = array ? pdf.find(']', p) : pdf.find('R', p);
        if (end == std::string::npos)
            return false;
        // Cuts out the text between the key and its "R", or between the brackets. "/Contents 4 0
        // R" leaves the tokens "4" and "0"; "[4 0 R 7 0 R]" leaves six tokens that give the
        // objects 4 and 7.
        std::istringstream refs(pdf.substr(array ? p + 1 : p, end - (array ? p + 1 : p)));
        std::string token;
        std::vector<std::string> tokens;
        while (refs >> token)
            tokens.push_back(token);
        // Gives -1 unless the whole token is a positive decimal number, so callers need only test
        // for a negative result.
        auto number = [&](const std::string &t) {
            char *stop = nullptr;
            const long n = std::strtol(t.c_str(), &stop, 10);
            return stop && *stop == '\0' && n > 0 ? static_cast<int>(n) : -1;
        };
        if (!array) {
            if (tokens.empty() || number(tokens[0]) < 0)
                return false;
            numbers.push_back(number(tokens[0]));
        } else {
            // References come in groups of three tokens: number, generation, "R". An incomplete
            // group at the end is ignored.
            for (size_t i = 0; i + 2 < tokens.size(); i += 3) {
                if (number(tokens[i]) < 0 || tokens[i + 2] != "R")
                    return false;
                numbers.push_back(number(tokens[i]));
            }
        }
    }
    if (numbers.empty())
        return false;
    for (int n : numbers) {
        const std::string head = std::to_string(n) + " 0 obj";
        size_t obj = 0;
        for (;;) {
            obj = pdf.find(head, obj);
            if (obj == std::string::npos)
                return false;
            // The header must stand at the start of a line. Otherwise the search for "4 0 obj"
            // would also stop inside "14 0 obj".
            if (obj == 0 || pdf[obj - 1] == '\n' || pdf[obj - 1] == '\r')
                break;
            obj += head.size();
        }
        const size_t stream = pdf.find("stream", obj);
        const size_t endobj = pdf.find("endobj", obj);
        // The stream has to begin before this object ends; if not, the keyword found belongs to a
        // later object and this one has no stream.
        if (stream == std::string::npos || endobj == std::string::npos || stream > endobj)
            return false;
        const std::string dictionary = pdf.substr(obj, stream - obj);
        if (dictionary.find("/Filter") != std::string::npos)
            return false;
        size_t begin = stream + 6;
        // The line end after the "stream" keyword, CR LF or a lone LF, is not part of the data.
        if (begin < pdf.size() && pdf[begin] == '\r')
            ++begin;
        if (begin < pdf.size() && pdf[begin] == '\n')
            ++begin;
        const size_t end = pdf.find("endstream", begin);
        if (end == std::string::npos)
            return false;
        streams.push_back(pdf.substr(begin, end - begin));
    }
    return true;
}

// The patches of a content stream: one fill colour ("k" or "rg", outside
// text objects) followed by one "re" and "f".
bool Patches(const std::string &content, std::vector<ambrel::SheetPatch> &patches)
{
    // Reads the stream as words separated by white space. Numbers pile up in `operands` until an
    // operator uses them, and each operator clears them, also those that are not known here.
    std::istringstream in(content);
    std::string token;
    std::vector<double> operands;
    bool inText = false;
    bool haveColour = false;
    bool haveRect = false;
    ambrel::SheetPatch pending;
    while (in >> token) {
        double v = 0.0;
        if (ambrel::ParseNumber(token, v)) {
            operands.push_back(v);
            continue;
        }
        if (token == "BT") {
            inText = true;
        } else if (token == "ET") {
            inText = false;
        } else if (!inText && (token == "k" || token == "rg")) {
            const size_t n = token == "k" ? 4 : 3;
            if (operands.size() < n)
                return false;
            pending = ambrel::SheetPatch();
            pending.kind = token;
            // Takes the operands nearest to the operator, as PDF puts them in front of it: "0 0.5
            // 1 0 k" gives the page colour 0, 0.5, 1, 0.
            pending.page.assign(operands.end() - static_cast<long>(n), operands.end());
            for (double &x : pending.page)
                x = std::fmin(1.0, std::fmax(0.0, x));
            haveColour = true;
            // A rectangle drawn before the new colour no longer counts, so the order colour, "re",
            // "f" is required.
            haveRect = false;
        } else if (!inText && token == "re") {
            haveRect = haveColour && operands.size() >= 4;
        } else if (!inText && token == "f") {
            if (haveColour && haveRect)
                patches.push_back(pending);
            // The colour is used up by the fill. A second "re" and "f" without a new colour adds
            // no patch.
            haveColour = false;
            haveRect = false;
        } else if (token[0] == '(') {
            // A string operand: skip to its end (texts only appear in BT..ET).
            int depth = 0;
            std::string rest = token;
            for (;;) {
                // A text with blanks arrives as several words, so the brackets are counted until
                // they balance, and escaped ones are passed over. In "(Patch 3 ET)" the depth is 1
                // after the first word and 0 after the third. Without this, the words of a text
                // could be taken for operators or operands.
                for (size_t i = 0; i < rest.size(); ++i) {
                    if (rest[i] == '\\') {
                        ++i;
                        continue;
                    }
                    if (rest[i] == '(')
                        ++depth;
                    else if (rest[i] == ')')
                        --depth;
                }
                if (depth <= 0 || !(in >> rest))
                    break;
            }
        }
        operands.clear();
    }
    return true;
}

// The patches of a chart page (a PDF whose uncompressed content streams
// paint patches); false when the document is no such page.
bool ChartPatches(const ServerJob &job, std::vector<ambrel::SheetPatch> &patches)
{
    const std::string pdf(job.file.begin(), job.file.end());
    if (pdf.rfind("%PDF-", 0) != 0)
        return false;
    std::vector<std::string> streams;
    if (!ContentStreams(pdf, streams))
        return false;
    // Patches of all streams go into one list. Their order matters, because the position in the
    // list later selects the noise of each patch.
    for (const auto &content : streams)
        if (!Patches(content, patches))
            return false;
    // Patches succeeds on a stream that paints none, so a PDF without a single patch is rejected
    // here.
    return !patches.empty();
}

// The printed colour of one patch with device values `device` (after
// calibration): its Lab and, from a printer that gives them, its spectrum.
bool PrintedPatch(const ServerState &state, const Settings &settings, const float device[4],
                  ambrel::SheetPatch &patch)
{
    // The "inks" model computes colour and spectrum from the device values itself and does not use
    // the output profile for that.
    if (state.device.model == "inks") {
        const double values[4] = {device[0], device[1], device[2], device[3]};
        ambrel::Spectrum spectrum;
        double lab[3];
        if (!ambrel::PrintedColour(state.device, values, spectrum, lab))
            return false;
        patch.spectrum.assign(spectrum.begin(), spectrum.end());
        std::copy(lab, lab + 3, patch.lab.begin());
        return true;
    }
    float xyz[3], lab[3];
    if (CMM_DeviceToXYZ(settings.output.get(), kAbsolute, device, xyz) != 0)
        return false;
    CMM_XYZToLab(xyz, lab);
    // The spectrum stays empty on this route, and ApplyScenario takes that as the sign that there
    // is nothing to reshape.
    std::copy(lab, lab + 3, patch.lab.begin());
    return true;
}

// Turns the library's zero-for-success result into the bool that the callback of FitSpectrum
// needs.
bool IntegrateSpectrum(const ambrel::Spectrum &spectrum, double xyz[3])
{
    return spec_SpectrumToXYZ(spectrum.data(), ambrel::kFirstWavelength, ambrel::kSpectrumBands,
                              xyz) == 0;
}

// Moves a printed patch by the scenario's offsets and the press's noise;
// a spectrum is reshaped (smoothly) to the moved colour.
bool ApplyScenario(const ServerState &state, const ambrel::Sheet &sheet, size_t index,
                   ambrel::SheetPatch &patch)
{
    const auto &printer = state.printer;
    double moved[3];
    for (int c = 0; c < 3; ++c) {
        double value = patch.lab[c];
        if (printer.name == "offset")
            value += printer.offset[c];
        if (printer.name == "drifting" && sheet.rotated)
            value += printer.drift[c];
        // `noise` is the amplitude in Lab units and applies in any scenario: 0.2 moves each of L,
        // a and b by at most 0.2. The same job name and patch position give the same shift again,
        // so prints can be repeated.
        value += printer.noise * Noise(sheet.jobName, index, c);
        moved[c] = value;
    }
    if (!patch.spectrum.empty()) {
        // The D50 white point, with Y scaled to 100, used to turn the moved Lab into the XYZ that
        // the spectrum is fitted to.
        static const double kWhite[3] = {96.42, 100.0, 82.49};
        ambrel::Spectrum base{}, fitted{};
        std::copy(patch.spectrum.begin(), patch.spectrum.end(), base.begin());
        double xyz[3];
        ambrel::XyzFromLab(moved, kWhite, xyz);
        if (!ambrel::FitSpectrum(base, xyz, IntegrateSpectrum, fitted))
            return false;
        patch.spectrum.assign(fitted.begin(), fitted.end());
    }
    // Stored last, so a failed fit leaves the patch as it was.
    std::copy(moved, moved + 3, patch.lab.begin());
    return true;
}

// NoChart is kept apart from Failed because the callers differ on it: PrintJob treats it as an
// error, ProcessHeldJob does not.
enum class Outcome { Printed, NoChart, Failed };

// Prints a chart page into a sheet kept under the job's name. NoChart for a
// document that is no chart page; Failed (with the reason) when the job's
// colour settings cannot be applied.
Outcome PrintChartPage(const ServerState &state, const ServerJob &job, const std::string &folder,
                       std::string &error)
{
    ambrel::Sheet sheet;
    // Looked at before the colour settings, so a document that is no chart reports NoChart even if
    // its settings would fail too.
    if (!ChartPatches(job, sheet.patches))
        return Outcome::NoChart;
    sheet.jobId = job.id;
    sheet.jobName = job.name;
    sheet.rotated = Upper(Attribute(job, "KVUserRotate180")) == "TRUE";
    Settings settings;
    if (!OpenSettings(state, job, settings, error))
        return Outcome::Failed;
    const ColourPath &path = settings.path;
    // The output pointer needs no test here, since OpenSettings only succeeds with an output
    // profile.
    sheet.outputProfile = path.output->id;
    sheet.simulation = path.simulation ? path.simulation->id : std::string();
    sheet.deviceLink = path.cmykLink ? path.cmykLink->id : std::string();
    sheet.calibration = path.calibration;
    sheet.matchCopy = path.matchCopy;
    for (size_t i = 0; i < sheet.patches.size(); ++i) {
        auto &p = sheet.patches[i];
        // Starts at zero because an "rg" colour fills only three of the four entries.
        float in[4] = {0, 0, 0, 0};
        for (size_t c = 0; c < p.page.size() && c < 4; ++c)
            in[c] = static_cast<float>(p.page[c]);
        float device[4];
        const bool converted = p.kind == "k" ? DeviceOfCmyk(settings, in, device)
                                             : DeviceOfRgb(settings, in, device);
        if (!converted) {
            error = "a colour of the page cannot be converted";
            return Outcome::Failed;
        }
        Calibrate(settings, device);
        // The sheet records the values after calibration, the same ones that PrintedPatch turns
        // into a colour.
        for (int c = 0; c < 4; ++c)
            p.device[c] = device[c];
        if (!PrintedPatch(state, settings, device, p) || !ApplyScenario(state, sheet, i, p)) {
            error = "the printer cannot print a colour of the page";
            return Outcome::Failed;
        }
    }
    if (folder.empty() || !ambrel::IsValidServerName(job.name))
        return Outcome::Printed; // printed, but not kept under a name that is no file name
    // The path is built from the job's name and not its id, so two jobs with one name share the
    // same sheet path.
    if (!ambrel::WriteSheetFile(ambrel::SheetPath(folder, job.name), sheet)) {
        error = "the sheet cannot be kept";
        return Outcome::Failed;
    }
    return Outcome::Printed;
}

// --- PostScript probe ------------------------------------------------------

// The sample arrays of "/name [ [..] [..] ] def".
bool SampleArray(const std::string &text, const std::string &name, size_t width,
                 std::vector<std::vector<float>> &samples)
{
    const size_t at = text.find("/" + name + " [");
    if (at == std::string::npos)
        return false;
    const size_t end = text.find("] def", at);
    if (end == std::string::npos)
        return false;
    // Steps over "/", the name, the blank and the opening bracket, which is the name's length plus
    // 3, so that the search below starts with the first inner bracket.
    size_t p = at + name.size() + 3;
    while (p < end) {
        const size_t open = text.find('[', p);
        if (open == std::string::npos || open >= end)
            break;
        const size_t close = text.find(']', open);
        // A closing bracket beyond the end of the array means that the last sample was never
        // closed.
        if (close == std::string::npos || close > end)
            return false;
        std::istringstream values(text.substr(open + 1, close - open - 1));
        std::vector<float> sample;
        std::string token;
        while (values >> token) {
            double v = 0.0;
            if (!ambrel::ParseNumber(token, v))
                return false;
            sample.push_back(static_cast<float>(v));
        }
        // One sample of the wrong width rejects the whole array, since the probe passes samples on
        // as plain pointers to 4 or 3 values.
        if (sample.size() != width)
            return false;
        samples.push_back(sample);
        p = close + 1;
    }
    return !samples.empty();
}

// Cuts off the fraction and does not round: 0.5 gives 127.5 and so 127, while 1 gives 255. Values
// outside 0..1 are clamped first.
std::uint8_t Byte(float value)
{
    const float v = std::fmin(1.0f, std::fmax(0.0f, value)) * 255.0f;
    return static_cast<std::uint8_t>(static_cast<int>(v));
}

// Does not interpret PostScript. It recognises the probe by fixed pieces of text, takes the
// samples and the result file's name out of it, and writes the bytes that the program's own loops
// would have produced.
bool RunProbe(const std::string &server, const ServerState &state, const ServerJob &job)
{
    const std::string text(job.file.begin(), job.file.end());
    std::vector<std::vector<float>> cmyk, rgb;
    if (!SampleArray(text, "cmykcolorsamples", 4, cmyk) ||
        !SampleArray(text, "rgbcolorsamples", 3, rgb))
        return false;
    if (text.find("cmykcolorsamples {") == std::string::npos ||
        text.find("rgbcolorsamples {") == std::string::npos ||
        text.find("closefile") == std::string::npos)
        return false;
    const size_t file = text.find(") (w) file");
    if (file == std::string::npos)
        return false;
    // The name is what stands between the nearest opening bracket before the marker and the marker
    // itself: "(/tmp/a.bin) (w) file" gives "/tmp/a.bin".
    const size_t open = text.rfind('(', file);
    if (open == std::string::npos)
        return false;
    std::string path = text.substr(open + 1, file - open - 1);
    if (path.rfind("/scsi0/", 0) == 0)
        path = "/not-scsi0/" + path.substr(7);
    // The path must be absolute and must not contain a ".." step. As it starts with "/", such a
    // step can only show up as "/../" or as "/.." at the end, which are the two forms tested. This
    // keeps the normalised path from climbing above the transfer area by name.
    if (path.empty() || path[0] != '/' || path.find("/../") != std::string::npos ||
        (path.size() >= 3 && path.compare(path.size() - 3, 3, "/..") == 0))
        return false;
    for (unsigned char c : path)
        if (c < 0x20)
            return false;
    Settings settings;
    std::string reason;
    if (!OpenSettings(state, job, settings, reason))
        return false;
    // The result holds the CMYK samples first and then the RGB ones, each as its input bytes
    // followed by four device bytes. Ten CMYK and five RGB samples give 10 * 8 + 5 * 7 = 115
    // bytes.
    std::vector<std::uint8_t> out;
    for (const auto &s : cmyk) {
        float device[4];
        if (!DeviceOfCmyk(settings, s.data(), device))
            return false;
        for (float v : s)
            out.push_back(Byte(v));
        for (float v : device)
            out.push_back(Byte(v));
    }
    for (const auto &s : rgb) {
        float device[4];
        if (!DeviceOfRgb(settings, s.data(), device))
            return false;
        for (float v : s)
            out.push_back(Byte(v));
        for (float v : device)
            out.push_back(Byte(v));
    }
    const std::string area = ambrel::TransferArea(server);
    if (area.empty())
        return false;
    // The strings are joined before the path is made, because the path's "/" operator would drop
    // the area in front of an absolute path.
    const std::filesystem::path local = std::filesystem::path(area + path).lexically_normal();
    std::error_code error;
    // The target folder must already exist; it is not created here. The error_code overload
    // returns false on a file system error where the other one would throw.
    if (!std::filesystem::is_directory(local.parent_path(), error))
        return false;
    std::ofstream stream(local, std::ios::binary | std::ios::trunc);
    stream.write(reinterpret_cast<const char *>(out.data()), static_cast<long>(out.size()));
    // Closing flushes the buffer, so the test after it also catches errors that appear only on the
    // final write.
    stream.close();
    if (!stream)
        return false;
    // A copy for tests, outside the transfer area (kept after FT_delete).
    const std::string copies = ambrel::detail::Folder(server) + "/probes";
    // Failures to make this copy are ignored, since the probe's own result has already been
    // written.
    std::filesystem::create_directories(copies, error);
    std::ofstream copy(copies + "/" + job.id + ".bin", std::ios::binary | std::ios::trunc);
    copy.write(reinterpret_cast<const char *>(out.data()), static_cast<long>(out.size()));
    return true;
}

} // namespace

namespace ambrel::detail
{

// Prints at once, within the call, and leaves the outcome in the job's status. The first bytes of
// the file choose the route: PostScript goes to the probe, anything else is tried as a chart page.
void PrintJob(const std::string &server, ServerState &state, ServerJob &job)
{
    bool printed = false;
    std::string error;
    // The length is limited to the file's size, so an empty or very short file gives a short head
    // and falls through to the chart route.
    const std::string head(job.file.begin(),
                           job.file.begin() + static_cast<long>(std::min<size_t>(job.file.size(), 16)));
    if (head.rfind("%!PS-Adobe-3.0", 0) == 0) {
        printed = RunProbe(server, state, job);
    } else {
        const Outcome outcome = PrintChartPage(state, job, Folder(server), error);
        printed = outcome == Outcome::Printed;
        if (outcome == Outcome::NoChart)
            error = "the document is no chart page";
    }
    job.status = printed ? "done printing" : "error";
    // Stamped on failure too, but JobPrinted looks at the time only for jobs whose status is "done
    // printing".
    job.printedAtMs = NowMs();
    AppendCallLog("print " + job.id + (printed ? " -> printed" : " -> failed") +
                  (error.empty() ? std::string() : ": " + error));
}

// Prints the document of `held` with the attributes and name of `made`. The work is done on a
// local copy, so neither job changes, and the sheet is kept under the name of `made`.
bool ProcessHeldJob(const std::string &server, const ServerState &state, const ServerJob &held,
                    const ServerJob &made, std::string &error)
{
    ServerJob job = made;
    job.file = held.file;
    const Outcome outcome = PrintChartPage(state, job, Folder(server), error);
    AppendCallLog("process " + held.id + " -> " + made.id +
                  (outcome == Outcome::Printed   ? " printed"
                   : outcome == Outcome::NoChart ? " (no chart page)"
                                                 : " failed: " + error));
    // A document that is no chart page counts as processed; it only leaves no sheet. `error` is
    // filled only when the result is false.
    return outcome != Outcome::Failed;
}

// Resolves the job exactly as printing does but opens no profile. It can therefore return an id
// for a job that would still fail, for example over an unknown RGB source, because the output is
// settled before that.
std::string OutputProfileOf(const ServerState &state, const ServerJob &job)
{
    const ColourPath path = ResolveColourPath(state, job);
    return path.output ? path.output->id : std::string();
}

// PrintJob finishes at once, and the printing time is simulated here: a job stamped 5000 with a
// delay of 2000 counts as printed from 7000 on. In the "never-printing" scenario no job gets
// there.
bool JobPrinted(const ServerState &state, const ServerJob &job)
{
    if (job.status != "done printing" || state.printer.name == "never-printing")
        return false;
    return NowMs() >= job.printedAtMs + state.printer.printDelayMs;
}

} // namespace ambrel::detail
