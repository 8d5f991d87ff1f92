// ambrel-seed-demo: the demo of the print-server stand-in, the one place
// that defines it. Under $HALVO_SIM_ROOT it seeds (each unless it exists):
//
//   demo-server-1, demo-server-2   two print servers, each driving one press
//       of the model "Halvo Demo Press" (device "Press1", shown as "Demo
//       Press 1" and "Demo Press 2"). The presses differ the way two
//       presses of one model do: ink strength, dot gain and paper white
//       (kPress1, kPress2 below). Each server holds:
//         P1  output profile "Demo Press (factory)", the factory default:
//             built by the engine's profiler from the model's nominal press;
//         S1  CMYK simulation "GRACoL2006 Coated1 (KVT)" (the reference print
//             condition that the programs' preferences name by default),
//             built from an offset reference press;
//         R1  RGB source "sRGB IEC61966-2.1" (the engine's built-in sRGB);
//       the server defaults OUTPUTPROFILE P1, CMYKSIMPROFILE S1 and
//       RGBSOURCEPROFILE R1; its calibration architecture 3.0; a PPD (A4,
//       A3, Letter); and the client credential read from standard input,
//       accepted for the users "admin" and "Halvo Merisol".
//   demo-server-1 also holds the verification program's demo job
//       kDemoJob ("Demo brochure", done ripping, printed with S1, R1 and P1)
//       for the user "operator" (when a password is given), and the folder
//       its results are uploaded to.
//   demo-suite/Samples/Test Pages/<A4|A3>/Testpage_iso12647.pdf and
//       Testpage_fogra.pdf: the installation's test pages (chart pages the
//       servers print), for the finish page's test print.
//   demo-suite/KVTPellith and demo-suite/Dunmore: the stand-ins of the
//       colour verifier program and of the preferences dialog library,
//       which the verification program starts and loads from the suite
//       folder; copies of this build's, replaced when they differ.
//
// Standard input: the first line is the client credential (never on the
// command line, so that it stays out of process lists); a second line, when
// given, is the password of the demo's operator for the verification
// program. Exit status 0 when every part exists afterwards.
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/api/cmm.h"
#include "engine/api/prof.h"
#include "engine/pdf/pdf.h"
#include "engine/pdf/pdffont.h"
#include "platform/Ambrel/ambrelcontrol.h"

namespace
{

namespace fs = std::filesystem;

const char *const kServers[2] = {"demo-server-1", "demo-server-2"};
const char kDemoJob[] = "100";
const char kModel[] = "Halvo Demo Press";
const char kFactoryDescription[] = "Demo Press (factory)";
const char kSimulationDescription[] = "GRACoL2006 Coated1 (KVT)";
const char kRgbDescription[] = "sRGB IEC61966-2.1";

ambrel::DeviceBehaviour Press(std::array<double, 4> strength, std::array<double, 4> gain,
                              std::array<double, 3> paper)
{
    ambrel::DeviceBehaviour d;
    d.model = "inks";
    for (int k = 0; k < 4; ++k) {
        d.inkStrength[k] = strength[k];
        d.dotGain[k] = gain[k];
    }
    for (int k = 0; k < 3; ++k)
        d.paperWhite[k] = paper[k];
    return d;
}

// The model's nominal press, which its factory profile describes.
const ambrel::DeviceBehaviour kNominal =
    Press({1.00, 1.00, 1.00, 1.00}, {0.19, 0.20, 0.18, 0.20}, {95.0, 0.4, -2.0});
// The two presses, as two presses of one model drift apart: the first close
// to nominal, the second with weaker cyan and yellow, stronger magenta and
// black, a dot gain 7 % higher, and a paper lot of its own (about 0.9 dE00
// from the first's).
const ambrel::DeviceBehaviour kPress1 =
    Press({1.03, 0.98, 1.02, 1.01}, {0.16, 0.17, 0.15, 0.17}, {95.2, 0.3, -2.4});
const ambrel::DeviceBehaviour kPress2 =
    Press({0.90, 1.08, 0.92, 1.07}, {0.23, 0.24, 0.21, 0.24}, {94.7, 0.6, -1.6});
// The offset reference press of the simulation profile.
const ambrel::DeviceBehaviour kReference =
    Press({1.06, 1.05, 1.04, 1.00}, {0.13, 0.13, 0.12, 0.15}, {95.6, 0.0, -2.0});

std::string Number(double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.6f", value);
    return buffer;
}

// A measurement file of a press: a grid of 5 levels per colorant and every
// colorant's ramp in 5 % steps, with spectra and Lab.
bool WriteCharacterisation(const ambrel::DeviceBehaviour &press, const std::string &path)
{
    const double levels[] = {0, 25, 50, 75, 100};
    std::vector<std::array<double, 4>> patches;
    for (double c : levels)
        for (double m : levels)
            for (double y : levels)
                for (double k : levels)
                    patches.push_back({c, m, y, k});
    for (int channel = 0; channel < 4; ++channel)
        for (int step = 1; step < 20; ++step) {
            std::array<double, 4> p = {0, 0, 0, 0};
            p[channel] = 5.0 * step;
            patches.push_back(p);
        }
    std::ofstream out(path, std::ios::trunc);
    out << "CGATS.17\nORIGINATOR \"ambrel-seed-demo\"\nDESCRIPTOR \"characterisation\"\n"
        << "NUMBER_OF_FIELDS " << 8 + ambrel::kSpectrumBands << "\nBEGIN_DATA_FORMAT\n"
        << "SAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K LAB_L LAB_A LAB_B";
    for (int band = 0; band < ambrel::kSpectrumBands; ++band)
        out << " SPECTRAL_" << ambrel::BandWavelength(band);
    out << "\nEND_DATA_FORMAT\nNUMBER_OF_SETS " << patches.size() << "\nBEGIN_DATA\n";
    for (size_t i = 0; i < patches.size(); ++i) {
        const double cmyk[4] = {patches[i][0] / 100.0, patches[i][1] / 100.0,
                                patches[i][2] / 100.0, patches[i][3] / 100.0};
        ambrel::Spectrum spectrum;
        double lab[3];
        if (!ambrel::PrintedColour(press, cmyk, spectrum, lab))
            return false;
        out << i + 1;
        for (double v : patches[i])
            out << ' ' << Number(v);
        for (double v : lab)
            out << ' ' << Number(v);
        for (double r : spectrum)
            out << ' ' << Number(r);
        out << '\n';
    }
    out << "END_DATA\n";
    out.close();
    return static_cast<bool>(out);
}

// An output profile of a press built by the engine's profiler, as a maker
// ships it: tables of 17 points per side, a total ink limit of 300 %.
bool BuildProfile(const ambrel::DeviceBehaviour &press, const std::string &description,
                  const std::string &work, std::vector<std::uint8_t> &bytes)
{
    const std::string measurements = work + "/characterisation.txt";
    if (!WriteCharacterisation(press, measurements))
        return false;
    RurirezuSession *session = PROF_CreateSession();
    if (!session)
        return false;
    RurirezuSettings settings;
    std::uint8_t *buffer = nullptr;
    bool ok = PROF_GetSettings(session, &settings) == 0;
    settings.perceptualGridPoints = 17;
    settings.colorimetricGridPoints = 17;
    settings.saturationGridPoints = 17;
    settings.totalInkLimit = 300.0;
    ok = ok && PROF_SetSettings(session, &settings) == 0 &&
              PROF_AddMeasurementFile(session, measurements.c_str()) == 0 &&
              PROF_SetDescription(session, description.c_str(), "en_US") == 0 &&
              PROF_CreateProfileToMemory(session, &buffer) == 0 && buffer;
    if (ok) {
        const std::uint32_t size = (std::uint32_t(buffer[0]) << 24) |
                                   (std::uint32_t(buffer[1]) << 16) |
                                   (std::uint32_t(buffer[2]) << 8) | std::uint32_t(buffer[3]);
        bytes.assign(buffer, buffer + size);
        PROF_FreeProfileBuffer(&buffer);
    }
    PROF_DestroySession(&session);
    std::error_code error;
    fs::remove(measurements, error);
    return ok;
}

bool BuiltInSrgb(std::vector<std::uint8_t> &bytes)
{
    ICCProfile *profile = CMM_OpenBuiltInProfile(1103);
    if (!profile)
        return false;
    std::uint8_t *buffer = nullptr;
    std::uint32_t size = 0;
    const bool ok = CMM_SaveProfileToMemory(profile, &buffer, &size) == 0 && buffer;
    if (ok)
        bytes.assign(buffer, buffer + size);
    if (buffer)
        CMM_FreeMemory(&buffer);
    CMM_CloseProfile(&profile);
    return ok;
}

ambrel::ServerProfile Profile(const std::string &id, int type, const std::string &description,
                              const std::vector<std::uint8_t> &bytes)
{
    ambrel::ServerProfile p;
    p.id = id;
    p.type = type;
    p.descriptions[""] = description;
    p.fileName = description + ".icc";
    p.bytes = bytes;
    return p;
}

struct Profiles {
    std::vector<std::uint8_t> factory, simulation, rgb;
};

ambrel::ServerState DemoServer(int n, const std::string &credential, const std::string &password,
                               const Profiles &profiles)
{
    ambrel::ServerState s;
    ambrel::SetCredential(s, credential);
    s.users = {"admin", "Halvo Merisol"};
    s.devices = {"Press1"};
    s.prettyDevices = {"Demo Press " + std::to_string(n)};
    s.internalAddress = "172.30.0." + std::to_string(n);
    s.serverName = kServers[n - 1];
    s.serverVersion = "2.1";
    s.printerModel = kModel;
    s.device = n == 1 ? kPress1 : kPress2;
    s.settings["EXTENDEDBLACK"] = {"OFF", "BLACKNORMAL"};
    s.labels["en_US"] = {{"OFF", "Off"}, {"BLACKNORMAL", "Normal black"}};
    s.labels["de_DE"] = {{"OFF", "Aus"}, {"BLACKNORMAL", "Normales Schwarz"}};
    s.colourProperties["SYSTEM.ARCH.VERSION.FCAL"] = "3.0";
    s.ppds["en_US"] = std::string("*PPD-Adobe: \"4.3\"\n*Manufacturer: \"Halvo\"\n*ModelName: \"") +
                      kModel + "\"\n*ShortNickName: \"" + kModel + "\"\n" +
                      "*DefaultPageSize: A4\n*DefaultPaperDimension: A4\n"
                      "*PaperDimension A4/A4: \"595 842\"\n"
                      "*PaperDimension A3/A3: \"842 1191\"\n"
                      "*PaperDimension Letter/Letter: \"612 792\"\n";
    s.progress = {0, 25, 50, 75, 100};
    s.processedGoalData = "MEASDSC=Demo Press\n";
    s.profiles = {Profile("P1", 3, kFactoryDescription, profiles.factory),
                  Profile("S1", 2, kSimulationDescription, profiles.simulation),
                  Profile("R1", 1, kRgbDescription, profiles.rgb)};
    s.profiles[0].factoryDefault = true;
    s.defaultSettings = {{"OUTPUTPROFILE", "P1"}, {"CMYKSIMPROFILE", "S1"},
                         {"RGBSOURCEPROFILE", "R1"}};
    s.nextProfileNumber = 10;
    s.nextJobNumber = 1000;
    if (n == 1) {
        if (!password.empty())
            ambrel::SetUserPassword(s, "operator", password);
        ambrel::ServerJob job;
        job.id = kDemoJob;
        job.name = "Demo brochure";
        job.user = "operator";
        job.status = "done ripping";
        job.attributes = {{"pdl", "PDF"},
                          {"title", "Demo brochure"},
                          {"PageSize", "A4"},
                          {"KVMediaType", "Plain"},
                          {"KVSimulation", kSimulationDescription},
                          {"KVRGBOverride", kRgbDescription},
                          {"KVOutProfile", kFactoryDescription},
                          {"KVSimSpeed", "Full"},
                          {"VDR ID", "1"}};
        s.jobs.push_back(job);
        s.tickets[1].strings["VelmarState"] = "mode=1,output_profile=P1,";
        s.nextTicketNumber = 2;
    }
    return s;
}

// A test page: ramps of each colorant and of the three-colour grey, and
// overprints, as patches of a chart page the servers print.
bool WriteTestPage(const std::string &path, int width, int height)
{
    std::vector<std::array<float, 4>> patches;
    for (int channel = 0; channel < 5; ++channel)
        for (int step = 0; step <= 10; ++step) {
            const float v = static_cast<float>(step) / 10.0f;
            std::array<float, 4> p = {0, 0, 0, 0};
            if (channel < 4)
                p[static_cast<size_t>(channel)] = v;
            else
                p = {v, v * 0.8f, v * 0.8f, 0};
            patches.push_back(p);
        }
    const float mixes[][4] = {{1, 1, 0, 0},   {1, 0, 1, 0},       {0, 1, 1, 0},   {1, 1, 1, 0},
                              {0.5, 0.5, 0, 0}, {0.5, 0, 0.5, 0}, {0, 0.5, 0.5, 0}, {0.4, 0.4, 0.4, 0.4},
                              {0.2, 0.6, 0.8, 0}, {0.7, 0.2, 0.1, 0.1}, {0.1, 0.3, 0.4, 0.05},
                              {0.6, 0.5, 0.5, 0.9}};
    for (const auto &mix : mixes)
        patches.push_back({mix[0], mix[1], mix[2], mix[3]});
    PDFDocument *doc = pdf_createDocument(path.c_str(), 0);
    if (!doc)
        return false;
    PDFContent *c = pdf_beginPage(doc, width, height);
    const float side = 36.0f;
    for (size_t i = 0; i < patches.size(); ++i) {
        pdf_setFillCMYK(c, patches[i][0], patches[i][1], patches[i][2], patches[i][3]);
        pdf_fillRect(c, 40.0f + (side + 4.0f) * static_cast<float>(i % 11),
                     static_cast<float>(height) - 120.0f - (side + 4.0f) * static_cast<float>(i / 11),
                     side, side);
    }
    pdf_beginText(c);
    pdf_setFillCMYK(c, 0, 0, 0, 1);
    pdf_setFont(doc, c, 1, 0, 12, "Cp1252");
    pdf_setTextPos(c, 40, static_cast<float>(height) - 60.0f);
    PDFFontRequest helvetica = {1, 0, 12};
    // The text is UTF-8 marked by its byte-order mark, as the PDF writer
    // takes it.
    pdf_drawText(c, &helvetica, "Cp1252", "\xEF\xBB\xBFHalvo test page");
    pdf_endText(c);
    pdf_endPage(doc, c);
    pdf_freeContent(&c);
    const bool written = pdf_writeDocument(doc) == 0;
    return pdf_closeDocument(doc) == 0 && written;
}

bool WriteTestPages(const std::string &suite)
{
    for (const auto &[paper, width, height] :
         {std::tuple<const char *, int, int>{"A4", 595, 842}, {"A3", 842, 1191}}) {
        const fs::path folder = fs::path(suite) / "Samples" / "Test Pages" / paper;
        std::error_code error;
        fs::create_directories(folder, error);
        for (const char *name : {"Testpage_iso12647.pdf", "Testpage_fogra.pdf"})
            if (!fs::exists(folder / name, error) &&
                !WriteTestPage((folder / name).string(), width, height))
                return false;
    }
    return true;
}

// The whole content of a regular file; nothing for anything else and for
// a file that cannot be read whole.
std::optional<std::string> ReadRegularFile(const fs::path &path)
{
    std::error_code error;
    if (!fs::is_regular_file(path, error))
        return std::nullopt;
    const std::uintmax_t size = fs::file_size(path, error);
    std::ifstream in(path, std::ios::binary);
    if (error || !in)
        return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad() || bytes.size() != size)
        return std::nullopt;
    return bytes;
}

// Puts a copy of the file `source` into `folder` as `name`, runnable (mode
// 0755): written to a new file beside the target, which is renamed over it
// only when every write, the flush and the close succeeded. A runnable copy
// that is already the same is left as it is.
bool InstallStandIn(const std::string &source, const fs::path &folder, const std::string &name)
{
    const std::optional<std::string> bytes = ReadRegularFile(source);
    if (!bytes)
        return false;
    const fs::path target = folder / name;
    if (ReadRegularFile(target) == bytes && access(target.c_str(), X_OK) == 0)
        return true;
    std::error_code error;
    fs::create_directories(folder, error);
    std::string temporary = (folder / ("." + name + ".XXXXXX")).string();
    const int fd = mkstemp(temporary.data());
    if (fd < 0)
        return false;
    bool written = true;
    for (size_t done = 0; written && done < bytes->size();) {
        const ssize_t n = write(fd, bytes->data() + done, bytes->size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        written = n > 0;
        if (written)
            done += static_cast<size_t>(n);
    }
    written = written && fchmod(fd, 0755) == 0 && fsync(fd) == 0;
    written = close(fd) == 0 && written;
    if (written && std::rename(temporary.c_str(), target.c_str()) == 0)
        return true;
    unlink(temporary.c_str());
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    (void)argv;
    if (argc != 1) {
        std::cerr << "usage: ambrel-seed-demo   (credential and operator password on standard "
                     "input)\n";
        return 2;
    }
    const std::string root = ambrel::SimulationRoot();
    if (root.empty()) {
        std::cerr << "ambrel-seed-demo: HALVO_SIM_ROOT is not set\n";
        return 1;
    }
    std::string credential, password;
    if (!std::getline(std::cin, credential) || credential.empty()) {
        std::cerr << "ambrel-seed-demo: no credential on standard input\n";
        return 1;
    }
    std::getline(std::cin, password);
    const std::string suite = root + "/demo-suite";
    if (!WriteTestPages(suite)) {
        std::cerr << "ambrel-seed-demo: the test pages could not be written\n";
        return 1;
    }
    for (const auto &[source, name] : {std::pair<const char *, const char *>{DEMO_PELLITH_PROGRAM, "KVTPellith"},
                                       {DEMO_DUNMORE_LIBRARY, "Dunmore"}}) {
        if (!InstallStandIn(source, suite, name)) {
            std::cerr << "ambrel-seed-demo: " << source << " could not be put into " << suite << " as "
                      << name << "\n";
            return 1;
        }
    }
    bool missing = false;
    for (const char *server : kServers)
        missing = missing || !ambrel::ReadServer(server);
    if (!missing) {
        std::cout << "The demo servers exist already.\n";
        return 0;
    }
    const std::string work = root + "/.seed-" + std::to_string(::getpid());
    std::error_code error;
    fs::create_directories(work, error);
    Profiles profiles;
    const bool built = BuildProfile(kNominal, kFactoryDescription, work, profiles.factory) &&
                       BuildProfile(kReference, kSimulationDescription, work, profiles.simulation) &&
                       BuiltInSrgb(profiles.rgb);
    fs::remove_all(work, error);
    if (!built) {
        std::cerr << "ambrel-seed-demo: the demo profiles could not be built\n";
        return 1;
    }
    for (int n = 1; n <= 2; ++n) {
        const std::string server = kServers[n - 1];
        if (ambrel::ReadServer(server))
            continue;
        if (!ambrel::SeedServer(server, DemoServer(n, credential, password, profiles))) {
            std::cerr << "ambrel-seed-demo: the state of " << server << " could not be written\n";
            return 1;
        }
        if (n == 1) {
            // The folder the verification program uploads its results to.
            const std::string area = ambrel::TransferArea(server);
            fs::create_directories(fs::path(area) / "not-scsi0/color/Ossory", error);
        }
        std::cout << "Demo server " << server << " seeded.\n";
    }
    PROF_Shutdown();
    return 0;
}
