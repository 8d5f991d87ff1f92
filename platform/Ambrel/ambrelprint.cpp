// Printing of submitted "print" jobs by the simulated server: chart pages
// become sheets, PostScript probes write their result file, anything else
// fails the job.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/api/cmm.h"
#include "platform/Ambrel/ambrelinternal.h"

namespace
{

using ambrel::ServerJob;
using ambrel::ServerProfile;
using ambrel::ServerState;

long long NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string Upper(std::string text)
{
    for (char &c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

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
    if (!name.empty() && name[0] == '%')
        name.erase(0, 1);
    if (name.empty())
        return nullptr;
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
    Profile(const Profile &) = delete;
    Profile &operator=(const Profile &) = delete;
    Profile(Profile &&other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
    Profile &operator=(Profile &&other) noexcept
    {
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

Profile Open(const ServerProfile *p)
{
    if (!p || p->bytes.size() < 132)
        return Profile();
    return Profile(CMM_OpenProfileFromMemorySized(p->bytes.data(),
                                                  static_cast<uint32_t>(p->bytes.size())));
}

// The job's colour settings, opened.
struct Settings {
    bool passThrough = true; // CMYK passes through unchanged
    Profile simulation;
    Profile rgbSource;
    Profile output;
};

// False when a named profile is missing or does not open.
bool OpenSettings(const ServerState &state, const ServerJob &job, Settings &s)
{
    const std::string out = Attribute(job, "KVOutProfile");
    const ServerProfile *outProfile = FindProfile(state, out);
    if (!outProfile)
        for (const auto &p : state.profiles)
            if (p.type == 3 && !p.bytes.empty()) {
                outProfile = &p;
                break;
            }
    s.output = Open(outProfile);
    if (!s.output.get())
        return false;
    const std::string sim = Attribute(job, "KVSimulation");
    const std::string simUpper = Upper(sim);
    s.passThrough = sim.empty() || sim == "SIMNONE" || simUpper == "NONE" ||
                    simUpper == "MATCHCOPY";
    if (!s.passThrough) {
        // A simulation the server does not hold is not applied.
        const ServerProfile *simulation = FindProfile(state, sim);
        if (!simulation) {
            s.passThrough = true;
        } else {
            s.simulation = Open(simulation);
            if (!s.simulation.get())
                return false;
        }
    }
    const std::string rgb = Attribute(job, "KVRGBOverride");
    if (rgb.empty() || Upper(rgb) == "NONE")
        s.rgbSource = Profile(CMM_OpenBuiltInProfile(1103));
    else
        s.rgbSource = Open(FindProfile(state, rgb));
    return s.rgbSource.get() != nullptr;
}

constexpr int kRelative = 1;
constexpr int kAbsolute = 3;

bool ToOutput(const Settings &s, ICCProfile *source, const float *in, float device[4])
{
    float xyz[3];
    if (CMM_DeviceToXYZ(source, kRelative, in, xyz) != 0)
        return false;
    if (CMM_XYZToDevice(s.output.get(), kRelative, xyz, device) != 0)
        return false;
    for (int i = 0; i < 4; ++i)
        device[i] = std::fmin(1.0f, std::fmax(0.0f, device[i]));
    return true;
}

bool DeviceOfCmyk(const Settings &s, const float cmyk[4], float device[4])
{
    if (s.passThrough) {
        std::memcpy(device, cmyk, 4 * sizeof(float));
        return true;
    }
    return ToOutput(s, s.simulation.get(), cmyk, device);
}

bool DeviceOfRgb(const Settings &s, const float rgb[3], float device[4])
{
    return ToOutput(s, s.rgbSource.get(), rgb, device);
}

// Deterministic noise in [-1, 1] for a job, patch and channel.
double Noise(const std::string &name, size_t patch, int channel)
{
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : name)
        h = (h ^ c) * 1099511628211ull;
    h ^= (patch + 1) * 0x9E3779B97F4A7C15ull + static_cast<std::uint64_t>(channel) * 0xBF58476D1CE4E5B9ull;
    h ^= h >> 30;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 27;
    h *= 0x94D049BB133111EBull;
    h ^= h >> 31;
    return static_cast<double>(h >> 11) / static_cast<double>(1ull << 52) - 1.0;
}

// --- chart page ------------------------------------------------------------

// The content streams of the document's pages ("/Contents n 0 R" or an
// array of references); false when one is compressed or missing.
bool ContentStreams(const std::string &pdf, std::vector<std::string> &streams)
{
    std::vector<int> numbers;
    size_t at = 0;
    while ((at = pdf.find("/Contents", at)) != std::string::npos) {
        at += 9;
        size_t p = at;
        while (p < pdf.size() && std::isspace(static_cast<unsigned char>(pdf[p])))
            ++p;
        const bool array = p < pdf.size() && pdf[p] == '[';
        size_t end = array ? pdf.find(']', p) : pdf.find('R', p);
        if (end == std::string::npos)
            return false;
        std::istringstream refs(pdf.substr(array ? p + 1 : p, end - (array ? p + 1 : p)));
        std::string token;
        std::vector<std::string> tokens;
        while (refs >> token)
            tokens.push_back(token);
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
            if (obj == 0 || pdf[obj - 1] == '\n' || pdf[obj - 1] == '\r')
                break;
            obj += head.size();
        }
        const size_t stream = pdf.find("stream", obj);
        const size_t endobj = pdf.find("endobj", obj);
        if (stream == std::string::npos || endobj == std::string::npos || stream > endobj)
            return false;
        const std::string dictionary = pdf.substr(obj, stream - obj);
        if (dictionary.find("/Filter") != std::string::npos)
            return false;
        size_t begin = stream + 6;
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
            pending.page.assign(operands.end() - static_cast<long>(n), operands.end());
            for (double &x : pending.page)
                x = std::fmin(1.0, std::fmax(0.0, x));
            haveColour = true;
            haveRect = false;
        } else if (!inText && token == "re") {
            haveRect = haveColour && operands.size() >= 4;
        } else if (!inText && token == "f") {
            if (haveColour && haveRect)
                patches.push_back(pending);
            haveColour = false;
            haveRect = false;
        } else if (token[0] == '(') {
            // A string operand: skip to its end (texts only appear in BT..ET).
            int depth = 0;
            std::string rest = token;
            for (;;) {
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

bool PrintChartPage(const ServerState &state, const ServerJob &job, const std::string &folder)
{
    const std::string pdf(job.file.begin(), job.file.end());
    std::vector<std::string> streams;
    if (!ContentStreams(pdf, streams))
        return false;
    ambrel::Sheet sheet;
    sheet.jobId = job.id;
    sheet.jobName = job.name;
    sheet.rotated = Upper(Attribute(job, "KVUserRotate180")) == "TRUE";
    for (const auto &content : streams)
        if (!Patches(content, sheet.patches))
            return false;
    if (sheet.patches.empty())
        return false;
    Settings settings;
    if (!OpenSettings(state, job, settings))
        return false;
    const auto &printer = state.printer;
    for (size_t i = 0; i < sheet.patches.size(); ++i) {
        auto &p = sheet.patches[i];
        float in[4] = {0, 0, 0, 0};
        for (size_t c = 0; c < p.page.size() && c < 4; ++c)
            in[c] = static_cast<float>(p.page[c]);
        float device[4];
        const bool ok = p.kind == "k" ? DeviceOfCmyk(settings, in, device)
                                      : DeviceOfRgb(settings, in, device);
        if (!ok)
            return false;
        float xyz[3], lab[3];
        if (CMM_DeviceToXYZ(settings.output.get(), kAbsolute, device, xyz) != 0)
            return false;
        CMM_XYZToLab(xyz, lab);
        for (int c = 0; c < 4; ++c)
            p.device[c] = device[c];
        for (int c = 0; c < 3; ++c) {
            double value = lab[c];
            if (printer.name == "offset")
                value += printer.offset[c];
            if (printer.name == "drifting" && sheet.rotated)
                value += printer.drift[c];
            value += printer.noise * Noise(job.name, i, c);
            p.lab[c] = value;
        }
    }
    if (folder.empty() || !ambrel::IsValidServerName(job.name))
        return true; // printed, but not kept under a name that is no file name
    return ambrel::WriteSheetFile(ambrel::SheetPath(folder, job.name), sheet);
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
    size_t p = at + name.size() + 3;
    while (p < end) {
        const size_t open = text.find('[', p);
        if (open == std::string::npos || open >= end)
            break;
        const size_t close = text.find(']', open);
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
        if (sample.size() != width)
            return false;
        samples.push_back(sample);
        p = close + 1;
    }
    return !samples.empty();
}

std::uint8_t Byte(float value)
{
    const float v = std::fmin(1.0f, std::fmax(0.0f, value)) * 255.0f;
    return static_cast<std::uint8_t>(static_cast<int>(v));
}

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
    const size_t open = text.rfind('(', file);
    if (open == std::string::npos)
        return false;
    std::string path = text.substr(open + 1, file - open - 1);
    if (path.rfind("/scsi0/", 0) == 0)
        path = "/not-scsi0/" + path.substr(7);
    if (path.empty() || path[0] != '/' || path.find("/../") != std::string::npos ||
        (path.size() >= 3 && path.compare(path.size() - 3, 3, "/..") == 0))
        return false;
    for (unsigned char c : path)
        if (c < 0x20)
            return false;
    Settings settings;
    if (!OpenSettings(state, job, settings))
        return false;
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
    const std::filesystem::path local = std::filesystem::path(area + path).lexically_normal();
    std::error_code error;
    if (!std::filesystem::is_directory(local.parent_path(), error))
        return false;
    std::ofstream stream(local, std::ios::binary | std::ios::trunc);
    stream.write(reinterpret_cast<const char *>(out.data()), static_cast<long>(out.size()));
    stream.close();
    if (!stream)
        return false;
    // A copy for tests, outside the transfer area (kept after FT_delete).
    const std::string copies = ambrel::detail::Folder(server) + "/probes";
    std::filesystem::create_directories(copies, error);
    std::ofstream copy(copies + "/" + job.id + ".bin", std::ios::binary | std::ios::trunc);
    copy.write(reinterpret_cast<const char *>(out.data()), static_cast<long>(out.size()));
    return true;
}

} // namespace

namespace ambrel::detail
{

void PrintJob(const std::string &server, ServerState &state, ServerJob &job)
{
    bool printed = false;
    const std::string head(job.file.begin(),
                           job.file.begin() + static_cast<long>(std::min<size_t>(job.file.size(), 16)));
    if (head.rfind("%!PS-Adobe-3.0", 0) == 0)
        printed = RunProbe(server, state, job);
    else if (head.rfind("%PDF-", 0) == 0)
        printed = PrintChartPage(state, job, Folder(server));
    job.status = printed ? "done printing" : "error";
    job.printedAtMs = NowMs();
    AppendCallLog("print " + job.id + (printed ? " -> printed" : " -> failed"));
}

bool JobPrinted(const ServerState &state, const ServerJob &job)
{
    if (job.status != "done printing" || state.printer.name == "never-printing")
        return false;
    return NowMs() >= job.printedAtMs + state.printer.printDelayMs;
}

} // namespace ambrel::detail
