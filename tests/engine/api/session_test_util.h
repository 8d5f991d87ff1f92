#ifndef TESTS_ENGINE_API_SESSION_TEST_UTIL_H
#define TESTS_ENGINE_API_SESSION_TEST_UTIL_H

// Helpers of the profile-creation session tests: session ownership, a
// scratch folder per use, whole-file reads and the measurement files most
// of them start from.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/api/prof.h"
#include "engine/api/prof_session.h"

namespace apitest {

// Destroys the session at the end of the scope.
struct Session {
    RurirezuSession *s = PROF_CreateSession();
    Session() = default;
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;
    ~Session() { PROF_DestroySession(&s); }
    RurirezuSession *operator->() const { return s; }
};

// A folder of its own, removed with everything in it at the end of the scope.
struct TempDir {
    std::filesystem::path path;
    TempDir()
    {
        static int counter = 0;
        path = std::filesystem::temp_directory_path() /
               ("quillar-api-" + std::to_string(getpid()) + "-" + std::to_string(++counter));
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string file(const std::string &name) const { return (path / name).string(); }
    // The names of the folder's entries.
    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        for (const auto &e : std::filesystem::directory_iterator(path))
            names.push_back(e.path().filename().string());
        return names;
    }
};

// The whole file, empty when it cannot be read.
inline std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline const std::string kCmykGrid9 = std::string(QUILLAR_TEST_DATA) + "/profiler/default_cmyk_grid9.ti3";
inline const std::string kCmykExtra = std::string(QUILLAR_TEST_DATA) + "/api/cmyk_extra.txt";
inline const std::string kFogra39 = std::string(QUILLAR_TEST_DATA) + "/cgats/system/FOGRA39L.ti3";

}  // namespace apitest

#endif
