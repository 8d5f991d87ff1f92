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

TEST(RuntimeFolder, PrivateXdgRuntimeDirIsUsed)
{
    Scratch s;
    const fs::path run = s.path / "run";
    fs::create_directory(run);
    chmod(run.c_str(), 0700);
    EXPECT_EQ(commonui::GetUserRuntimeFolder(Wx(run) + "/", Wx(s.path), geteuid()), Wx(run));
    EXPECT_FALSE(fs::exists(s.path / ("halvo-" + std::to_string(geteuid()))));
}

TEST(RuntimeFolder, UnsafeXdgRuntimeDirFallsBackToThePrivateTempFolder)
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
    const fs::path fallback = s.path / ("halvo-" + std::to_string(geteuid()));

    for (const wxString &xdg : {Wx(open), Wx(link), wxString("relative/run"), wxString(),
                                Wx(s.path / "missing")}) {
        SCOPED_TRACE(xdg.utf8_str().data());
        EXPECT_EQ(commonui::GetUserRuntimeFolder(xdg, Wx(s.path), geteuid()), Wx(fallback));
        EXPECT_EQ(Mode(fallback), 0700u);
        EXPECT_EQ(Mode(open), 0755u); // never changed
    }
    // Someone else's uid: the folder of ours is refused, not taken over.
    EXPECT_EQ(commonui::GetUserRuntimeFolder(wxString(), Wx(s.path), geteuid() + 1) , wxString());
}

TEST(RuntimeFolder, FallbackFolderIsNarrowedButNeverALink)
{
    Scratch s;
    const fs::path fallback = s.path / ("halvo-" + std::to_string(geteuid()));
    fs::create_directory(fallback);
    chmod(fallback.c_str(), 0777);
    EXPECT_EQ(commonui::GetUserRuntimeFolder(wxString(), Wx(s.path), geteuid()), Wx(fallback));
    EXPECT_EQ(Mode(fallback), 0700u);

    fs::remove(fallback);
    const fs::path elsewhere = s.path / "elsewhere";
    fs::create_directory(elsewhere);
    chmod(elsewhere.c_str(), 0700);
    fs::create_directory_symlink(elsewhere, fallback);
    EXPECT_EQ(commonui::GetUserRuntimeFolder(wxString(), Wx(s.path), geteuid()), wxString());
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
