// The per-user runtime folder for local sockets and the socket names in it.
#include "common-ui/runtimefolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

struct Scratch
{
    fs::path path;
    Scratch()
    {
        std::string pattern = (fs::temp_directory_path() / "runtimefolder.XXXXXX").string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data()))
            path = buffer.data();
    }
    ~Scratch()
    {
        std::error_code error;
        fs::remove_all(path, error);
    }
};

unsigned Mode(const fs::path &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

wxString Wx(const fs::path &path)
{
    return wxString::FromUTF8(path.c_str());
}

// Sets an environment variable for the life of the object.
struct ScopedEnv
{
    std::string name;
    std::string previous;
    bool had = false;
    ScopedEnv(const std::string &variable, const char *value) : name(variable)
    {
        if (const char *old = std::getenv(name.c_str())) {
            had = true;
            previous = old;
        }
        if (value)
            setenv(name.c_str(), value, 1);
        else
            unsetenv(name.c_str());
    }
    ~ScopedEnv()
    {
        if (had)
            setenv(name.c_str(), previous.c_str(), 1);
        else
            unsetenv(name.c_str());
    }
};

std::string Uid(uid_t uid = geteuid())
{
    return std::to_string(uid);
}

// Root can give a folder away for real; without root the test cannot.
bool GiveAway(const fs::path &path)
{
    return geteuid() == 0 && chown(path.c_str(), 65534, 65534) == 0;
}

// `path` (in or being the cache folder) belongs to someone else: as root
// it is given away, else the same check runs for another uid. No runtime
// folder either way.
void ExpectRefusedWhenSomeoneElses(const fs::path &path, const fs::path &cache)
{
    const uid_t uid = GiveAway(path) ? geteuid() : geteuid() + 1;
    EXPECT_EQ(commonui::GetUserRuntimeFolder(wxString(), Wx(cache), uid), wxString());
}

TEST(RuntimeFolder, PrivateXdgRuntimeDirIsUsed)
{
    Scratch s;
    const fs::path run = s.path / "run";
    fs::create_directory(run);
    chmod(run.c_str(), 0700);
    const fs::path cache = s.path / "cache";
    EXPECT_EQ(commonui::GetUserRuntimeFolder(Wx(run) + "/", Wx(cache), geteuid()), Wx(run));
    EXPECT_FALSE(fs::exists(cache));
}

TEST(RuntimeFolder, UnsafeXdgRuntimeDirFallsBackToTheUsersCacheFolder)
{
    Scratch s;
    const fs::path open = s.path / "open";
    fs::create_directory(open);
    chmod(open.c_str(), 0755);
    const fs::path privateRun = s.path / "private";
    fs::create_directory(privateRun);
    chmod(privateRun.c_str(), 0700);
    const fs::path link = s.path / "link";
    fs::create_directory_symlink(privateRun, link);
    // A cache folder (and its parent) that does not exist yet.
    const fs::path cache = s.path / "home" / ".cache";
    const fs::path fallback = cache / ("halvo-" + Uid());

    for (const wxString &xdg : {Wx(open), Wx(link), wxString("relative/run"), wxString(),
                                Wx(s.path / "missing")}) {
        SCOPED_TRACE(xdg.utf8_str().data());
        EXPECT_EQ(commonui::GetUserRuntimeFolder(xdg, Wx(cache), geteuid()), Wx(fallback));
        EXPECT_EQ(Mode(fallback), 0700u);
        EXPECT_EQ(Mode(cache), 0700u);
        EXPECT_EQ(Mode(open), 0755u); // never changed
    }
    // No cache folder, or a relative one: nothing.
    EXPECT_EQ(commonui::GetUserRuntimeFolder(wxString(), wxString(), geteuid()), wxString());
    EXPECT_EQ(commonui::GetUserRuntimeFolder(wxString(), "relative/cache", geteuid()), wxString());
    // Someone else's uid: the folders of ours are refused, not taken over.
    EXPECT_EQ(commonui::GetUserRuntimeFolder(wxString(), Wx(cache), geteuid() + 1), wxString());
}

TEST(RuntimeFolder, FallbackFolderIsNarrowedButNeverALink)
{
    Scratch s;
    const fs::path cache = s.path / "cache";
    fs::create_directory(cache);
    chmod(cache.c_str(), 0755);
    const fs::path fallback = cache / ("halvo-" + Uid());
    fs::create_directory(fallback);
    chmod(fallback.c_str(), 0777);
    EXPECT_EQ(commonui::GetUserRuntimeFolder(wxString(), Wx(cache), geteuid()), Wx(fallback));
    EXPECT_EQ(Mode(fallback), 0700u);

    fs::remove(fallback);
    const fs::path elsewhere = s.path / "elsewhere";
    fs::create_directory(elsewhere);
    chmod(elsewhere.c_str(), 0700);
    fs::create_directory_symlink(elsewhere, fallback);
    EXPECT_EQ(commonui::GetUserRuntimeFolder(wxString(), Wx(cache), geteuid()), wxString());
}

TEST(RuntimeFolder, NoOtherUserCanClaimTheFallbackFirst)
{
    // A cache folder that others may write into, or that is not the
    // user's, could let another user make the folder first: refused,
    // whatever is inside.
    Scratch s;
    const fs::path cache = s.path / "cache";
    fs::create_directory(cache);
    for (const unsigned mode : {0777u, 01777u, 0770u, 0757u}) {
        SCOPED_TRACE(mode);
        chmod(cache.c_str(), mode);
        EXPECT_EQ(commonui::GetUserRuntimeFolder(wxString(), Wx(cache), geteuid()), wxString());
        EXPECT_FALSE(fs::exists(cache / ("halvo-" + Uid())));
    }
    chmod(cache.c_str(), 0755);
    // The folder itself made first by someone else (root gives it away; a
    // user runs the same check for another uid).
    const fs::path fallback = cache / ("halvo-" + Uid());
    fs::create_directory(fallback);
    chmod(fallback.c_str(), 0700);
    ExpectRefusedWhenSomeoneElses(fallback, cache);
    fs::remove(fallback);
    // The cache folder itself someone else's.
    ExpectRefusedWhenSomeoneElses(cache, cache);
}

TEST(RuntimeFolder, NoFolderOrLinkOnTheWayMayBeAnotherUsersToChange)
{
    // Each folder and link on the way to the cache folder (or to
    // XDG_RUNTIME_DIR) must be one no other user can remove or replace:
    // else that user could swap it between the check and the use and take
    // the folder over.
    const bool root = geteuid() == 0;
    Scratch s;
    auto folder = [](const fs::path &path, unsigned mode) {
        fs::create_directories(path);
        chmod(path.c_str(), mode);
        return path;
    };
    auto link = [](const fs::path &target, const fs::path &at) {
        fs::create_directory_symlink(target, at);
        return at;
    };
    const fs::path shared = folder(s.path / "shared", 01777); // as /tmp is
    const fs::path mine = folder(shared / "mine", 0755);
    const fs::path theirLink = link(mine, shared / "their-link");
    const fs::path theirFolder = folder(s.path / "theirs", 0755);
    const fs::path theirSharedFolder = folder(shared / "theirs", 0755);
    const bool givenAway = root && lchown(theirLink.c_str(), 65534, 65534) == 0 &&
                           GiveAway(theirFolder) && GiveAway(theirSharedFolder);
    struct Case {
        const char *name;
        fs::path cache;
        bool someoneElses; // needs a folder or link of another user
        bool accepted;
    };
    const Case cases[] = {
        {"own folder in a sticky shared folder", mine / "c1", false, true},
        {"own link in a private folder", link(mine, s.path / "own-link") / "c2", false, true},
        {"own link in a sticky shared folder", link(mine, shared / "own-link") / "c3", false, true},
        {"another user's link in a sticky shared folder", theirLink / "c4", true, false},
        {"another user's folder on the way", theirFolder / "c5", true, false},
        {"another user's folder in a sticky shared folder", theirSharedFolder / "c6", true, false},
        {"a folder the group may write", folder(s.path / "group", 0775) / "c7", false, false},
        {"a folder others may write, not sticky", folder(s.path / "open", 0757) / "c8", false, false},
        {"an own link into such a folder", link(s.path / "open", s.path / "to-open") / "c9", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.someoneElses && !givenAway)
            continue; // only root can give a folder away
        const fs::path fallback = c.cache / ("halvo-" + Uid());
        const wxString folder = commonui::GetUserRuntimeFolder(wxString(), Wx(c.cache), geteuid());
        if (c.accepted) {
            EXPECT_EQ(folder, Wx(fallback));
            EXPECT_EQ(Mode(fallback), 0700u);
        } else {
            EXPECT_EQ(folder, wxString());
            EXPECT_FALSE(fs::exists(c.cache)) << "nothing made where another user could change it";
        }
    }

    // XDG_RUNTIME_DIR behind another user's link is not used either.
    const fs::path run = folder(mine / "run", 0700);
    EXPECT_EQ(commonui::GetUserRuntimeFolder(Wx(mine / "run"), Wx(mine / "c1"), geteuid()), Wx(run));
    if (givenAway) {
        EXPECT_EQ(commonui::GetUserRuntimeFolder(Wx(theirLink / "run"), Wx(mine / "c1"), geteuid()),
                  Wx(mine / "c1" / ("halvo-" + Uid())));
    }
}

TEST(RuntimeFolder, PlantedFolderInTheSharedTempFolderIsNeverUsed)
{
    // Another user made "<TMPDIR>/halvo-<uid>" first: the runtime folder is
    // the user's cache folder all the same.
    Scratch s;
    const fs::path tmp = s.path / "tmp";
    fs::create_directory(tmp);
    chmod(tmp.c_str(), 01777);
    const fs::path planted = tmp / ("halvo-" + Uid());
    fs::create_directory(planted);
    chmod(planted.c_str(), 0777);
    GiveAway(planted); // as root: really another user's
    const fs::path cache = s.path / "cache";
    ScopedEnv tmpdir("TMPDIR", tmp.c_str());
    ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
    ScopedEnv cacheHome("XDG_CACHE_HOME", cache.c_str());
    EXPECT_EQ(commonui::GetUserRuntimeFolder(), Wx(cache / ("halvo-" + Uid())));
    EXPECT_EQ(Mode(cache / ("halvo-" + Uid())), 0700u);
    EXPECT_EQ(Mode(planted), 0777u); // left alone
}

TEST(RuntimeFolder, CacheFolderFromXdgCacheHomeElseHome)
{
    Scratch s;
    ScopedEnv home("HOME", (s.path / "home").c_str());
    {
        ScopedEnv cache("XDG_CACHE_HOME", "/somewhere/cache");
        EXPECT_EQ(commonui::GetUserCacheFolder(), "/somewhere/cache");
    }
    for (const char *cache : {"relative/cache", "", static_cast<const char *>(nullptr)}) {
        ScopedEnv variable("XDG_CACHE_HOME", cache);
        EXPECT_EQ(commonui::GetUserCacheFolder(), Wx(s.path / "home" / ".cache"));
    }
}

TEST(RuntimeFolder, SocketPathsFitTheSocketAddress)
{
    const wxString prefix = "Korvanti.Halvo Norvane.";
    EXPECT_EQ(commonui::MakeRuntimeSocketPath("/run/user/1000/", prefix, "jo", ".ipc"),
              "/run/user/1000/Korvanti.Halvo Norvane.jo.ipc");
    EXPECT_EQ(commonui::MakeRuntimeSocketPath(wxString(), prefix, "jo", ".ipc"), wxString());

    // Exactly 107 bytes stays as it is; one more shortens the user id.
    const wxString folder = "/r";
    const size_t fixed = folder.length() + 1 + prefix.length() + 4;
    const wxString exact(wxT('u'), commonui::kMaxSocketPathBytes - fixed);
    EXPECT_EQ(commonui::MakeRuntimeSocketPath(folder, prefix, exact, ".ipc").length(),
              commonui::kMaxSocketPathBytes);
    EXPECT_NE(commonui::MakeRuntimeSocketPath(folder, prefix, exact, ".ipc").Find(exact),
              wxNOT_FOUND);
    const wxString longer = exact + "u";
    const wxString hashed = commonui::MakeRuntimeSocketPath(folder, prefix, longer, ".ipc");
    EXPECT_EQ(hashed.length(), fixed + 16);
    EXPECT_TRUE(hashed.StartsWith("/r/" + prefix));
    EXPECT_TRUE(hashed.EndsWith(".ipc"));
    // Different long ids stay different; the same id gives the same name.
    EXPECT_NE(commonui::MakeRuntimeSocketPath(folder, prefix, exact + "v", ".ipc"), hashed);
    EXPECT_EQ(commonui::MakeRuntimeSocketPath(folder, prefix, longer, ".ipc"), hashed);
    // Multi-byte characters count as their UTF-8 bytes.
    const wxString wide(wxUniChar(0x00E9), (commonui::kMaxSocketPathBytes - fixed) / 2 + 1);
    EXPECT_LE(commonui::MakeRuntimeSocketPath(folder, prefix, wide, ".ipc").utf8_str().length(),
              commonui::kMaxSocketPathBytes);
    // A folder so long that nothing fits.
    EXPECT_EQ(commonui::MakeRuntimeSocketPath("/" + wxString(wxT('f'), 100), prefix, "jo", ".ipc"),
              wxString());
}

} // namespace
