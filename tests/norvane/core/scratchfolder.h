// Test scaffolding: a fresh folder per test, removed afterwards, and
// environment variables pointed into it for the test's duration.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace testsupport
{

class ScratchFolder
{
public:
    ScratchFolder()
    {
        char pattern[] = "/tmp/norvane-test-XXXXXX";
        if (mkdtemp(pattern) != nullptr)
            path_ = pattern;
    }
    ~ScratchFolder()
    {
        for (auto &[name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        if (!path_.empty()) {
            // Make everything removable again (tests narrow permissions).
            const std::string cmd =
                "chmod -R u+rwx '" + path_ + "' 2>/dev/null; rm -rf '" + path_ + "'";
            if (system(cmd.c_str()) != 0)
                ADD_FAILURE() << "could not remove " << path_;
        }
    }
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;

    const std::string &path() const { return path_; }
    std::string operator/(const std::string &relative) const { return path_ + "/" + relative; }

    // Sets `name` to `value` until the scratch folder is destroyed.
    void SetEnv(const std::string &name, const std::string &value)
    {
        if (!saved_.count(name)) {
            const char *old = getenv(name.c_str());
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        setenv(name.c_str(), value.c_str(), 1);
    }

private:
    std::string path_;
    std::map<std::string, std::optional<std::string>> saved_;
};

inline bool IsDir(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
inline bool Exists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}
inline void WriteFile(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}
inline std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What a reader of regular files must refuse at once, made in `folder`: a
// named pipe (opening it for reading waits for a writer), a link to
// /dev/zero (reading it never ends) and a folder, named "pipe", "zero" and
// "folder" followed by `extension`. Empty paths when one cannot be made.
struct NotRegularFiles
{
    std::string pipe, zero, folder;
};
inline NotRegularFiles MakeNotRegularFiles(const std::string &folder, const std::string &extension)
{
    NotRegularFiles made{folder + "/pipe" + extension, folder + "/zero" + extension,
                         folder + "/folder" + extension};
    if (mkfifo(made.pipe.c_str(), 0600) != 0)
        made.pipe.clear();
    if (symlink("/dev/zero", made.zero.c_str()) != 0)
        made.zero.clear();
    if (mkdir(made.folder.c_str(), 0700) != 0)
        made.folder.clear();
    return made;
}

// A real folder below `base` whose path is so long (4086 bytes) that no
// entry can be made in it by name: a system temporary folder in which
// nothing can be made, whoever the user (root included). Empty when it
// cannot be made.
inline std::string FolderTooDeepForEntries(const std::string &base)
{
    constexpr size_t kLength = 4086;
    std::string path = base;
    while (path.size() < kLength) {
        const size_t part = std::min<size_t>(200, kLength - path.size() - 1);
        if (part == 0)
            break;
        path += "/" + std::string(part, 'd');
        if (mkdir(path.c_str(), 0700) != 0)
            return std::string();
    }
    return path.size() == kLength ? path : std::string();
}

} // namespace testsupport
