#include "common-ui/profileconfig.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <wx/fileconf.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/utils.h>

namespace commonui {

namespace {

const wxChar kCompanyFolder[] = wxT("Korvanti");

wxString ConfigHome()
{
    wxString home;
    if (wxGetEnv(wxT("XDG_CONFIG_HOME"), &home) && !home.empty() && home.StartsWith(wxT("/")))
        return home;
    return wxGetHomeDir() + wxT("/.config");
}

// Creates `folder` and its missing parents, new ones private to the user.
bool MakeFolders(const wxString &folder)
{
    if (folder.empty() || wxFileName::DirExists(folder))
        return true;
    const wxString parent = folder.BeforeLast('/');
    if (!parent.empty() && !MakeFolders(parent))
        return false;
    return mkdir(folder.fn_str(), 0700) == 0 || errno == EEXIST;
}

} // namespace

// An exclusive lock on "<user file>.lock" for the duration of one change.
class CProfileConfig::FileLock
{
public:
    explicit FileLock(const wxString &userFile)
    {
        MakeFolders(userFile.BeforeLast('/'));
        const wxString lockFile = userFile + wxT(".lock");
        m_fd = open(lockFile.fn_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_fd >= 0)
            while (flock(m_fd, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~FileLock()
    {
        if (m_fd >= 0)
            close(m_fd); // releases the lock
    }
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

private:
    int m_fd = -1;
};

CProfileConfig::CProfileConfig(const wxString &applicationName)
    : CProfileConfig(UserFile(applicationName), MachineFile(applicationName))
{
}

CProfileConfig::CProfileConfig(const wxString &userFile, const wxString &machineFile)
    : m_userFile(userFile), m_machineFile(machineFile)
{
    Reload();
}

CProfileConfig::~CProfileConfig() = default;

wxString CProfileConfig::UserFile(const wxString &applicationName)
{
    return ConfigHome() + wxT("/") + kCompanyFolder + wxT("/") + applicationName + wxT(".conf");
}

wxString CProfileConfig::MachineFile(const wxString &applicationName)
{
    // The folders of XDG_CONFIG_DIRS in order of preference: the first that
    // holds the file, else the first of them; /etc/xdg without any.
    const wxString name = wxString(wxT("/")) + kCompanyFolder + wxT("/") + applicationName + wxT(".conf");
    wxArrayString folders;
    wxString dirs;
    if (wxGetEnv(wxT("XDG_CONFIG_DIRS"), &dirs)) {
        for (wxString folder : wxSplit(dirs, ':', '\0')) {
            if (!folder.StartsWith(wxT("/")))
                continue;
            while (folder.EndsWith(wxT("/")))
                folder.RemoveLast();
            folders.Add(folder);
        }
    }
    if (folders.empty())
        folders.Add(wxT("/etc/xdg"));
    for (const wxString &folder : folders)
        if (wxFileName::FileExists(folder + name))
            return folder + name;
    return folders[0] + name;
}

void CProfileConfig::Reload() const
{
    wxLogNull quiet;
    long style = wxCONFIG_USE_LOCAL_FILE;
    if (!m_machineFile.empty())
        style |= wxCONFIG_USE_GLOBAL_FILE;
    m_config = std::make_unique<wxFileConfig>(wxEmptyString, wxEmptyString, m_userFile,
                                              m_machineFile, style, wxConvUTF8);
    m_config->SetExpandEnvVars(false);
    m_config->SetUmask(0077);
    m_config->SetPath(m_path);

    struct stat st;
    if (stat(m_userFile.fn_str(), &st) == 0) {
        m_loadedStamp[0] = static_cast<long long>(st.st_dev);
        m_loadedStamp[1] = static_cast<long long>(st.st_ino);
        m_loadedStamp[2] = static_cast<long long>(st.st_size);
        m_loadedStamp[3] = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    } else {
        m_loadedStamp[0] = m_loadedStamp[1] = m_loadedStamp[2] = m_loadedStamp[3] = -1;
    }
}

void CProfileConfig::ReloadIfChanged() const
{
    struct stat st;
    long long now[4] = {-1, -1, -1, -1};
    if (stat(m_userFile.fn_str(), &st) == 0) {
        now[0] = static_cast<long long>(st.st_dev);
        now[1] = static_cast<long long>(st.st_ino);
        now[2] = static_cast<long long>(st.st_size);
        now[3] = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    }
    for (int i = 0; i < 4; ++i) {
        if (now[i] != m_loadedStamp[i]) {
            Reload();
            return;
        }
    }
}

bool CProfileConfig::Save()
{
    wxLogNull quiet;
    if (!MakeFolders(m_userFile.BeforeLast('/')))
        return false;
    bool ok = m_config->Flush();
    if (ok)
        ok = chmod(m_userFile.fn_str(), 0600) == 0;
    // Take the saved file's stamp so that the next read does not re-read it.
    Reload();
    return ok;
}

wxString CProfileConfig::ReadString(const wxString &key, const wxString &defaultValue) const
{
    ReloadIfChanged();
    wxString value;
    if (!m_config->Read(key, &value))
        return defaultValue;
    return value;
}

bool CProfileConfig::WriteString(const wxString &key, const wxString &value)
{
    FileLock lock(m_userFile);
    Reload();
    if (!WriteToUserFile(key, value))
        return false;
    return Save();
}

bool CProfileConfig::WriteToUserFile(const wxString &key, const wxString &value)
{
    // wxFileConfig skips a write that equals the value it already holds, so
    // a value equal to the machine-wide one would never reach the user's
    // file: change it first.
    wxString current;
    if (m_config->Read(key, &current) && current == value && !m_config->Write(key, value + wxT("~")))
        return false;
    return m_config->Write(key, value);
}

long CProfileConfig::ReadLong(const wxString &key, long defaultValue) const
{
    ReloadIfChanged();
    long value = defaultValue;
    if (!m_config->Read(key, &value, defaultValue))
        return defaultValue;
    return value;
}

bool CProfileConfig::WriteLong(const wxString &key, long value)
{
    FileLock lock(m_userFile);
    Reload();
    if (!WriteToUserFile(key, wxString::Format(wxT("%ld"), value)))
        return false;
    return Save();
}

void CProfileConfig::SetPath(const wxString &path)
{
    m_config->SetPath(path.empty() ? wxString(wxT("/")) : path);
    m_path = m_config->GetPath();
    if (m_path.empty())
        m_path = wxT("/");
}

wxString CProfileConfig::GetPath() const
{
    return m_path;
}

wxArrayString CProfileConfig::GetEntryNames() const
{
    ReloadIfChanged();
    wxArrayString names;
    wxString name;
    long cookie = 0;
    for (bool more = m_config->GetFirstEntry(name, cookie); more;
         more = m_config->GetNextEntry(name, cookie))
        names.Add(name);
    return names;
}

bool CProfileConfig::HasEntry(const wxString &key) const
{
    ReloadIfChanged();
    return m_config->HasEntry(key);
}

wxArrayString CProfileConfig::GetGroupNames() const
{
    ReloadIfChanged();
    wxArrayString names;
    wxString name;
    long cookie = 0;
    for (bool more = m_config->GetFirstGroup(name, cookie); more;
         more = m_config->GetNextGroup(name, cookie))
        names.Add(name);
    return names;
}

int GetGroupNames(CProfileConfig *config, const wxString &groupPath, wxArrayString &names)
{
    if (!config)
        return static_cast<int>(names.size());
    if (!groupPath.empty())
        config->SetPath(groupPath);
    for (const wxString &name : config->GetGroupNames())
        names.Add(name);
    return static_cast<int>(names.size());
}

bool CProfileConfig::DeleteEntry(const wxString &key)
{
    FileLock lock(m_userFile);
    Reload();
    if (!m_config->HasEntry(key) || !m_config->DeleteEntry(key, false))
        return false;
    return Save();
}

bool CProfileConfig::RenameEntry(const wxString &oldKey, const wxString &newKey)
{
    FileLock lock(m_userFile);
    Reload();
    if (!m_config->HasEntry(oldKey) || m_config->HasEntry(newKey))
        return false;
    if (!m_config->RenameEntry(oldKey, newKey))
        return false;
    return Save();
}

} // namespace commonui
