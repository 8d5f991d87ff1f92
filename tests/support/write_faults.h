#ifndef TESTS_SUPPORT_WRITE_FAULTS_H
#define TESTS_SUPPORT_WRITE_FAULTS_H

// The faults every file writer must survive without losing the file it
// replaces: the target is a folder, the disk is full with nothing of the new
// file fitting, the disk is full with part of it fitting, and the folder
// cannot be written. A full disk is a file-size limit on this process (any
// write beyond it fails, also for root); a folder that cannot be written is
// mode 0555, with root's power to override file permissions dropped from
// the calling thread while the write runs.
//
// quillarCheckWriteFaults runs a writer under each fault and checks that it
// reports the failure, that the previous file (or folder) is left byte for
// byte as it was and that no temporary file is left beside it.

#include <dirent.h>
#include <linux/capability.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>

enum class QuillarWriteFault { TargetIsFolder, DiskFullNothingFits, DiskFullPartFits, ReadOnlyFolder };

inline const char *quillarWriteFaultName(QuillarWriteFault fault)
{
    switch (fault) {
    case QuillarWriteFault::TargetIsFolder: return "the target is a folder";
    case QuillarWriteFault::DiskFullNothingFits: return "a full disk, nothing fitting";
    case QuillarWriteFault::DiskFullPartFits: return "a full disk, part fitting";
    case QuillarWriteFault::ReadOnlyFolder: return "a folder that cannot be written";
    }
    return "?";
}

inline constexpr QuillarWriteFault kQuillarWriteFaults[] = {
    QuillarWriteFault::TargetIsFolder, QuillarWriteFault::DiskFullNothingFits,
    QuillarWriteFault::DiskFullPartFits, QuillarWriteFault::ReadOnlyFolder};

// The names in a folder.
inline std::set<std::string> quillarFolderEntries(const std::string &folder)
{
    std::set<std::string> names;
    if (DIR *dir = opendir(folder.c_str())) {
        while (dirent *entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.insert(name);
        }
        closedir(dir);
    }
    return names;
}

// The bytes of a regular file; "" for anything else.
inline std::string quillarFileBytes(const std::string &path)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::string();
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs `work` with the fault in force on this thread and process, and takes
// it away again. `partBytes`: the file-size limit of the part-fitting case.
inline void quillarUnderWriteFault(QuillarWriteFault fault, const std::string &folder,
                                   size_t partBytes, const std::function<void()> &work)
{
    struct rlimit saved {};
    void (*oldSignal)(int) = SIG_DFL;
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct caps[2]{}, reduced[2]{};
    bool capsChanged = false;
    const bool diskFull = fault == QuillarWriteFault::DiskFullNothingFits ||
                          fault == QuillarWriteFault::DiskFullPartFits;
    if (diskFull) {
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        struct rlimit small = saved;
        small.rlim_cur = fault == QuillarWriteFault::DiskFullNothingFits ? 0 : partBytes;
        oldSignal = signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    } else if (fault == QuillarWriteFault::ReadOnlyFolder) {
        ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
        ASSERT_EQ(syscall(SYS_capget, &header, caps), 0);
        reduced[0] = caps[0];
        reduced[1] = caps[1];
        reduced[0].effective &= ~(1u << CAP_DAC_OVERRIDE);
        ASSERT_EQ(syscall(SYS_capset, &header, reduced), 0);
        capsChanged = true;
    }
    work();
    if (diskFull) {
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, oldSignal);
    }
    if (capsChanged)
        syscall(SYS_capset, &header, caps);
    if (fault == QuillarWriteFault::ReadOnlyFolder)
        chmod(folder.c_str(), 0755);
}

// A full disk (nothing fits) for this process from construction until
// Lift() or the end of the scope: for a window test whose work goes on
// after the write under test, the fault is lifted once that write has
// failed (the message that reports it is a good place).
class QuillarDiskFull
{
public:
    QuillarDiskFull()
    {
        if (getrlimit(RLIMIT_FSIZE, &saved_) != 0)
            return;
        struct rlimit none = saved_;
        none.rlim_cur = 0;
        oldSignal_ = signal(SIGXFSZ, SIG_IGN);
        active_ = setrlimit(RLIMIT_FSIZE, &none) == 0;
        if (!active_)
            signal(SIGXFSZ, oldSignal_);
    }
    ~QuillarDiskFull() { Lift(); }
    QuillarDiskFull(const QuillarDiskFull &) = delete;
    QuillarDiskFull &operator=(const QuillarDiskFull &) = delete;

    bool Active() const { return active_; }
    void Lift()
    {
        if (!active_)
            return;
        setrlimit(RLIMIT_FSIZE, &saved_);
        signal(SIGXFSZ, oldSignal_);
        active_ = false;
    }

private:
    struct rlimit saved_ {};
    void (*oldSignal_)(int) = SIG_DFL;
    bool active_ = false;
};

// For each fault: `prepare` makes the previous file at `target` (a regular
// file, any content; for the folder case the helper puts a folder there
// instead, with a file in it); `write` replaces `target` and answers whether
// it succeeded. Checks that `write` fails, that the previous file or folder
// is as it was and that the folder holds no other names than before.
inline void quillarCheckWriteFaults(const std::string &target, const std::function<void()> &prepare,
                                    const std::function<bool()> &write, size_t partBytes = 64)
{
    const std::string folder = target.substr(0, target.find_last_of('/'));
    for (QuillarWriteFault fault : kQuillarWriteFaults) {
        SCOPED_TRACE(quillarWriteFaultName(fault));
        if (fault == QuillarWriteFault::TargetIsFolder) {
            unlink(target.c_str());
            ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
            std::ofstream(target + "/inside", std::ios::binary) << "kept";
        } else {
            prepare();
        }
        const std::string before = quillarFileBytes(target);
        const std::set<std::string> names = quillarFolderEntries(folder);
        bool written = true;
        quillarUnderWriteFault(fault, folder, partBytes, [&] { written = write(); });
        EXPECT_FALSE(written) << "the failure was not reported";
        EXPECT_EQ(quillarFolderEntries(folder), names) << "a temporary file was left";
        if (fault == QuillarWriteFault::TargetIsFolder) {
            struct stat st {};
            EXPECT_TRUE(stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
            EXPECT_EQ(quillarFileBytes(target + "/inside"), "kept");
            unlink((target + "/inside").c_str());
            rmdir(target.c_str());
        } else {
            EXPECT_EQ(quillarFileBytes(target), before) << "the previous file was changed";
        }
    }
}

#endif
