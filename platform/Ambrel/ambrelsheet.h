// Printed sheets of the simulated print server: what the server "printed"
// for a chart page, kept per job name so that the simulated instrument
// (platform/Gaugery) can measure it. Header-only, so that the instrument
// reads sheets without linking the print-server library.
//
// A sheet lives in "<state folder of the server>/sheets/<job name>.sheet"
// (job names that are no single safe path part are not kept). Text lines:
//   "quillar-ambrel-sheet 1"
//   "job <id>" / "name <job name>" / "rotated <0|1>"
//   "output <id>" / "simulation <id>" / "link <id>" / "calibration <name>" /
//   "matchcopy <0|1>"   (the colour settings it was printed with; an empty
//                       value: none)
//   "patch <k|rg> <page values...> ; <device C M Y K> ; <L a b>[ ; <36
//   reflectances>]"
// Page and device values are fractions 0..1 (device values as they reached
// the printer, after calibration); Lab is D50; reflectances are fractions
// from 380 to 730 nm in 10 nm steps (printers that give spectra).
#pragma once

#include <array>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace ambrel
{

// Numbers in files and documents are written and read independently of the
// process's locale (a decimal point, never a comma).
inline std::string FormatNumber(double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}
// The whole text as a number (an optional leading '+' is accepted).
inline bool ParseNumber(const std::string &text, double &value)
{
    const char *first = text.data(), *last = text.data() + text.size();
    if (first != last && *first == '+')
        ++first;
    if (first == last)
        return false;
    const auto result = std::from_chars(first, last, value);
    return result.ec == std::errc() && result.ptr == last;
}

struct SheetPatch {
    std::string kind;                // "k" (CMYK page colour) or "rg" (RGB page colour)
    std::vector<double> page;        // the page's colour values, 0..1
    std::array<double, 4> device{};  // printed device C, M, Y, K, 0..1
    std::array<double, 3> lab{};     // colour of the printed patch (L*, a*, b*, D50)
    std::vector<double> spectrum;    // its reflectances 380..730 nm; empty: none

    bool operator==(const SheetPatch &) const = default;
};

struct Sheet {
    std::string jobId;
    std::string jobName;
    bool rotated = false;             // printed with "KVUserRotate180"
    std::string outputProfile;        // server id of the output profile
    std::string simulation;           // server id of the CMYK simulation; empty: none
    std::string deviceLink;           // server id of the CMYK device link; empty: none
    std::string calibration;          // measured data set of the calibration; empty: none
    bool matchCopy = false;           // page values printed as they stand
    std::vector<SheetPatch> patches;  // in page order (the reference file's order)

    bool operator==(const Sheet &) const = default;
};

inline std::string SheetPath(const std::string &serverFolder, const std::string &jobName)
{
    return serverFolder + "/sheets/" + jobName + ".sheet";
}

inline bool WriteSheetFile(const std::string &path, const Sheet &sheet)
{
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    std::ofstream out(path, std::ios::trunc);
    if (!out)
        return false;
    auto put = [&](double v) { out << ' ' << FormatNumber(v); };
    out << "quillar-ambrel-sheet 1\n"
        << "job " << sheet.jobId << "\n"
        << "name " << sheet.jobName << "\n"
        << "rotated " << (sheet.rotated ? 1 : 0) << "\n"
        << "output " << sheet.outputProfile << "\n"
        << "simulation " << sheet.simulation << "\n"
        << "link " << sheet.deviceLink << "\n"
        << "calibration " << sheet.calibration << "\n"
        << "matchcopy " << (sheet.matchCopy ? 1 : 0) << "\n";
    for (const auto &p : sheet.patches) {
        out << "patch " << p.kind;
        for (double v : p.page)
            put(v);
        out << " ;";
        for (double v : p.device)
            put(v);
        out << " ;";
        for (double v : p.lab)
            put(v);
        if (!p.spectrum.empty()) {
            out << " ;";
            for (double v : p.spectrum)
                put(v);
        }
        out << "\n";
    }
    out.close();
    return static_cast<bool>(out);
}

inline std::optional<Sheet> ReadSheetFile(const std::string &path)
{
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line) || line != "quillar-ambrel-sheet 1")
        return std::nullopt;
    Sheet sheet;
    while (std::getline(in, line)) {
        if (line.rfind("job ", 0) == 0) {
            sheet.jobId = line.substr(4);
        } else if (line.rfind("name ", 0) == 0) {
            sheet.jobName = line.substr(5);
        } else if (line.rfind("rotated ", 0) == 0) {
            sheet.rotated = line.substr(8) == "1";
        } else if (line.rfind("output ", 0) == 0) {
            sheet.outputProfile = line.substr(7);
        } else if (line.rfind("simulation ", 0) == 0) {
            sheet.simulation = line.substr(11);
        } else if (line.rfind("link ", 0) == 0) {
            sheet.deviceLink = line.substr(5);
        } else if (line.rfind("calibration ", 0) == 0) {
            sheet.calibration = line.substr(12);
        } else if (line.rfind("matchcopy ", 0) == 0) {
            sheet.matchCopy = line.substr(10) == "1";
        } else if (line.rfind("patch ", 0) == 0) {
            std::istringstream fields(line.substr(6));
            SheetPatch p;
            fields >> p.kind;
            std::string token;
            int part = 0;
            size_t count[4] = {0, 0, 0, 0}; // values of each part
            while (fields >> token) {
                if (token == ";") {
                    if (++part > 3)
                        return std::nullopt;
                    continue;
                }
                double v = 0.0;
                if (!ParseNumber(token, v))
                    return std::nullopt;
                if (part == 0)
                    p.page.push_back(v);
                else if (part == 1 && count[1] < 4)
                    p.device[count[1]] = v;
                else if (part == 2 && count[2] < 3)
                    p.lab[count[2]] = v;
                else if (part == 3 && count[3] < 36)
                    p.spectrum.push_back(v);
                else
                    return std::nullopt;
                ++count[part];
            }
            if (part < 2 || count[1] != 4 || count[2] != 3 || (part == 3 && count[3] != 36))
                return std::nullopt;
            sheet.patches.push_back(std::move(p));
        } else if (!line.empty()) {
            return std::nullopt;
        }
    }
    return sheet;
}

// The newest sheet of `jobName` among all servers under `root` (the
// simulation root); empty when no server printed such a job.
inline std::optional<Sheet> FindSheet(const std::string &root, const std::string &jobName)
{
    if (root.empty() || jobName.empty() || jobName.find('/') != std::string::npos ||
        jobName == "." || jobName == "..")
        return std::nullopt;
    std::error_code error;
    std::optional<Sheet> best;
    std::filesystem::file_time_type bestTime{};
    for (const auto &entry : std::filesystem::directory_iterator(root, error)) {
        const std::string path = SheetPath(entry.path().string(), jobName);
        std::error_code e;
        if (!std::filesystem::is_regular_file(path, e))
            continue;
        const auto time = std::filesystem::last_write_time(path, e);
        if (best && time <= bestTime)
            continue;
        if (auto sheet = ReadSheetFile(path)) {
            best = std::move(sheet);
            bestTime = time;
        }
    }
    return best;
}

} // namespace ambrel
