// Control files of the library stand-ins: "$HALVO_SIM_ROOT/.libraries/
// <Library>.conf" holds "key=value" lines that script answers and faults;
// each stand-in appends one line per call to "<Library>.log" beside it.
// Without the variable or the file the stand-ins answer success at once.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace simcontrol {

inline std::string LibrariesFolder()
{
    const char *root = std::getenv("HALVO_SIM_ROOT");
    if (!root || !*root)
        return std::string();
    return std::string(root) + "/.libraries";
}

// The keys of "<library>.conf"; empty without the file.
inline std::map<std::string, std::string> ReadControl(const std::string &library)
{
    std::map<std::string, std::string> values;
    const std::string folder = LibrariesFolder();
    if (folder.empty())
        return values;
    std::ifstream in(folder + "/" + library + ".conf");
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const auto equals = line.find('=');
        if (line.empty() || line[0] == '#' || equals == std::string::npos)
            continue;
        values[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return values;
}

inline std::string Value(const std::map<std::string, std::string> &values, const std::string &key,
                         const std::string &fallback)
{
    const auto it = values.find(key);
    return it == values.end() ? fallback : it->second;
}

inline long Number(const std::map<std::string, std::string> &values, const std::string &key,
                   long fallback)
{
    const auto it = values.find(key);
    if (it == values.end())
        return fallback;
    char *end = nullptr;
    const long number = std::strtol(it->second.c_str(), &end, 10);
    return (end && *end == '\0' && end != it->second.c_str()) ? number : fallback;
}

// Appends one line to "<library>.log" (nothing without the variable).
inline void Log(const std::string &library, const std::string &line)
{
    const std::string folder = LibrariesFolder();
    if (folder.empty())
        return;
    std::ofstream out(folder + "/" + library + ".log", std::ios::app);
    if (out)
        out << line << '\n';
}

// The lines of "<library>.log" (none without the variable).
inline std::vector<std::string> ReadLog(const std::string &library)
{
    std::vector<std::string> lines;
    const std::string folder = LibrariesFolder();
    if (folder.empty())
        return lines;
    std::ifstream in(folder + "/" + library + ".log");
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// Removes "<library>.log".
inline void ClearLog(const std::string &library)
{
    const std::string folder = LibrariesFolder();
    if (!folder.empty())
        std::remove((folder + "/" + library + ".log").c_str());
}

} // namespace simcontrol
