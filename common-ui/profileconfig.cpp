#include "common-ui/profileconfig.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <set>

#include <wx/app.h>
#include <wx/debug.h>
#include <wx/fileconf.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/strconv.h>
#include <wx/thread.h>
#include <wx/utils.h>

#include "common-ui/messagebox.h"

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

// The files' text: UTF-8, as the suite writes it, but a file edited in
// another editor or written by another tool may hold bytes that are not
// UTF-8. Each such byte is read as the Latin-1 character it most likely is,
// so that nothing of the file is lost when it is written back (as UTF-8).
// Every byte-order mark at the start is skipped (a tool that adds one to a
// file that has one leaves two; the second must not hide the first group
// line). Writing is plain UTF-8.
class ConfigFileConv : public wxMBConv
{
public:
    size_t ToWChar(wchar_t *dst, size_t dstLen, const char *src,
                   size_t srcLen = wxNO_LEN) const override
    {
        const auto *in = reinterpret_cast<const unsigned char *>(src);
        size_t length = srcLen == wxNO_LEN ? strlen(src) + 1 : srcLen;
        size_t i = 0;
        while (length - i >= 3 && in[i] == 0xEF && in[i + 1] == 0xBB && in[i + 2] == 0xBF)
            i += 3;
        size_t out = 0;
        while (i < length) {
            wchar_t c = in[i];
            const size_t taken = Utf8Sequence(in + i, length - i, c);
            i += taken;
            if (dst) {
                if (out >= dstLen)
                    return wxCONV_FAILED;
                dst[out] = c;
            }
            ++out;
        }
        return out;
    }
    size_t FromWChar(char *dst, size_t dstLen, const wchar_t *src,
                     size_t srcLen = wxNO_LEN) const override
    {
        return wxConvUTF8.FromWChar(dst, dstLen, src, srcLen);
    }
    wxMBConv *Clone() const override { return new ConfigFileConv(); }

private:
    // The length of the well-formed UTF-8 sequence at `in` with its
    // character in `c`; 1 (and `c` the byte itself) when there is none.
    static size_t Utf8Sequence(const unsigned char *in, size_t available, wchar_t &c)
    {
        const unsigned char lead = in[0];
        size_t length = 0;
        unsigned long code = 0, least = 0;
        if (lead < 0x80)
            return 1;
        if (lead >= 0xC2 && lead <= 0xDF)
            length = 2, code = lead & 0x1F, least = 0x80;
        else if (lead >= 0xE0 && lead <= 0xEF)
            length = 3, code = lead & 0x0F, least = 0x800;
        else if (lead >= 0xF0 && lead <= 0xF4)
            length = 4, code = lead & 0x07, least = 0x10000;
        else
            return 1;
        if (available < length)
            return 1;
        for (size_t k = 1; k < length; ++k) {
            if ((in[k] & 0xC0) != 0x80)
                return 1;
            code = (code << 6) | (in[k] & 0x3F);
        }
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return 1;
        c = static_cast<wchar_t>(code);
        return length;
    }
};

// wxFileConfig checks its reading of a file with debug assertions that
// hand-edited text trips (a group header given twice, also in another case;
// a line "=value" without a name), and then reads such text as it always
// does: the repeated group's values together, the nameless value under an
// empty name. Such a check is about the file, not a fault of the program,
// and is not to be shown as one (an assertion box at start-up). While an
// object of this class lives, the assertions of its thread are dropped;
// those of other threads go on to the handler installed before.
class QuietFileReading
{
public:
    QuietFileReading()
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        if (s_readers++ == 0)
            s_previous = wxSetAssertHandler(&Handler);
        ++t_reading;
    }
    ~QuietFileReading()
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        --t_reading;
        if (--s_readers == 0) {
            const wxAssertHandler_t current = wxSetAssertHandler(s_previous);
            if (current != &Handler) // replaced in the meantime: that one stays
                wxSetAssertHandler(current);
        }
    }
    QuietFileReading(const QuietFileReading &) = delete;
    QuietFileReading &operator=(const QuietFileReading &) = delete;

private:
    static void Handler(const wxString &file, int line, const wxString &func, const wxString &cond,
                        const wxString &msg)
    {
        if (t_reading > 0)
            return;
        wxAssertHandler_t previous = nullptr;
        {
            std::lock_guard<std::mutex> lock(s_mutex);
            previous = s_previous;
        }
        if (previous)
            previous(file, line, func, cond, msg);
    }

    static inline std::mutex s_mutex;
    static inline int s_readers = 0;
    static inline wxAssertHandler_t s_previous = nullptr;
    static inline thread_local int t_reading = 0;
};

// A wxFileConfig of `userFile` and `machineFile` (either may be empty; the
// style says which are used) that never saves on its own and takes values
// as written (no environment variables expanded).
std::unique_ptr<wxFileConfig> OpenFileConfig(const wxString &userFile, const wxString &machineFile, long style)
{
    std::unique_ptr<wxFileConfig> config;
    {
        QuietFileReading quiet;
        config = std::make_unique<wxFileConfig>(wxEmptyString, wxEmptyString, userFile, machineFile, style,
                                                ConfigFileConv());
    }
    config->DisableAutoSave();
    config->SetExpandEnvVars(false);
    return config;
}

// True when `path` is absent or a regular file this process can read: the
// configuration reader is never given a folder, a pipe or a device (which
// could block or never end), and a file that cannot be read is known as
// such before anything is written over it.
bool ReadableOrAbsent(const wxString &path)
{
    struct stat st;
    if (stat(path.fn_str(), &st) != 0)
        return errno == ENOENT;
    if (!S_ISREG(st.st_mode))
        return false;
    const int fd = open(path.fn_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

// Shows `text` in a warning box unless `told` already holds `file`: each
// kind of warning is shown once per file and process, from any thread.
void TellOncePerFile(std::set<wxString> &told, const wxString &file, const wxString &text)
{
    static std::mutex mutex;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!told.insert(file).second)
            return;
    }
    if (wxThread::IsMain())
        ShowMessageBox(text, wxT("Settings"), wxOK | wxICON_WARNING);
    else if (wxTheApp)
        wxTheApp->CallAfter([text] { ShowMessageBox(text, wxT("Settings"), wxOK | wxICON_WARNING); });
}

// Tells the user that a configuration file is left alone because it cannot
// be read.
void TellUnreadable(const wxString &file)
{
    static std::set<wxString> told;
    TellOncePerFile(told, file,
                    wxString::Format(wxT("The settings file \"%s\" cannot be read. It is left as it is, and settings ")
                                     wxT("are not saved to it until it can be read."),
                                     file));
}

// Tells the user that a setting was not saved because a "!" line in `file`
// locks it.
void TellLocked(const wxString &file, const wxString &setting)
{
    static std::set<wxString> told;
    TellOncePerFile(told, file,
                    wxString::Format(wxT("The setting \"%s\" was not saved: it is locked in the settings file \"%s\" ")
                                     wxT("(a line starting with \"!\"), so it keeps its value."),
                                     setting, file));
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
    // A user's file that cannot be read is never given to the reader (it
    // would read as empty and the next write would save only the new value
    // over it): it reads as empty and every write to it is refused.
    m_userFileReadable = ReadableOrAbsent(m_userFile);
    const bool machineReadable = !m_machineFile.empty() && ReadableOrAbsent(m_machineFile);
    long style = 0;
    if (m_userFileReadable)
        style |= wxCONFIG_USE_LOCAL_FILE;
    if (machineReadable)
        style |= wxCONFIG_USE_GLOBAL_FILE;
    // The file is written by Save() alone, under the file lock: wxFileConfig
    // would otherwise save its copy whenever it is dropped (on a re-read
    // after another program saved the file, when this object ends), over
    // what was saved in between.
    m_config = OpenFileConfig(m_userFileReadable ? m_userFile : wxString(),
                              machineReadable ? m_machineFile : wxString(), style);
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

bool CProfileConfig::Writable() const
{
    if (m_userFileReadable)
        return true;
    TellUnreadable(m_userFile);
    return false;
}

bool CProfileConfig::Save()
{
    wxLogNull quiet;
    if (!MakeFolders(m_userFile.BeforeLast('/')))
        return false;
    bool ok = m_config->Flush();
    if (ok)
        ok = chmod(m_userFile.fn_str(), 0600) == 0;
    // Take the saved file's stamp so that the next read does not re-read it;
    // a copy that could not be saved is dropped with it.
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
    return WriteValue(key, value);
}

bool CProfileConfig::WriteValue(const wxString &key, const wxString &value)
{
    FileLock lock(m_userFile);
    Reload();
    wxLogNull quiet; // a locked value is told below, not by wxFileConfig's warning
    if (!Writable())
        return false;
    // A write that is not saved leaves nothing behind: the changed copy is
    // dropped and the file read again (still under the lock).
    if (!WriteToUserFile(key, value)) {
        Reload();
        return false;
    }
    // wxFileConfig answers true for a write to a locked value, keeps the old
    // one and still marks its copy as changed: such a write has nothing to
    // save and is a failure.
    bool held = Holds(key, value);
    if (held) {
        if (!Save())
            return false;
        held = Holds(key, value); // as the saved file reads back
    } else {
        Reload();
    }
    if (!held) {
        const wxString setting =
            key.StartsWith(wxT("/")) ? key : (m_path == wxT("/") ? wxString() : m_path) + wxT("/") + key;
        const wxString locking = LockingFile(key);
        if (!locking.empty())
            TellLocked(locking, setting);
    }
    return held;
}

bool CProfileConfig::Holds(const wxString &key, const wxString &value) const
{
    wxString now;
    return m_config->Read(key, &now) && now == value;
}

wxString CProfileConfig::LockingFile(const wxString &key) const
{
    // Each file's values alone, read only and probed in memory: a value that
    // cannot be changed there is locked there. The machine-wide file's lock
    // holds against the user's file, so it is looked at first.
    wxLogNull quiet;
    for (const wxString &file : {m_machineFile, m_userFile}) {
        if (file.empty() || !wxFileName::FileExists(file) || !ReadableOrAbsent(file))
            continue;
        const std::unique_ptr<wxFileConfig> alone = OpenFileConfig(wxString(), file, wxCONFIG_USE_GLOBAL_FILE);
        alone->SetPath(m_path);
        wxString before;
        if (!alone->Read(key, &before))
            continue;
        const wxString probe = before + wxT("~");
        alone->Write(key, probe);
        wxString after;
        if (!alone->Read(key, &after) || after != probe)
            return file;
    }
    return wxString();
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
    return WriteValue(key, wxString::Format(wxT("%ld"), value));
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
    if (!Writable() || !m_config->HasEntry(key) || !m_config->DeleteEntry(key, false))
        return false;
    return Save();
}

bool CProfileConfig::RenameEntry(const wxString &oldKey, const wxString &newKey)
{
    FileLock lock(m_userFile);
    Reload();
    if (!Writable() || !m_config->HasEntry(oldKey) || m_config->HasEntry(newKey))
        return false;
    if (!m_config->RenameEntry(oldKey, newKey))
        return false;
    return Save();
}

} // namespace commonui
