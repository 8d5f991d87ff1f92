// Helpers shared by the profiler summary page tests.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace profilertest
{

// The whole content of `path` as it is on disk ("" when it cannot be read).
inline std::string ReadBytes(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace profilertest
