// Per-application configuration of the suite, kept in wxFileConfig files.
//
// Values of application <name> live in
//   $XDG_CONFIG_HOME/Korvanti/<name>.conf   (default ~/.config/Korvanti)
// with the machine-wide file <machine folder>/Korvanti/<name>.conf as
// read-only fallback: a value absent from the user's file is read from there.
// The machine folder is the first folder of $XDG_CONFIG_DIRS that holds
// the file (else its first folder; /etc/xdg when it names none). Group
// and value names are the same for every program of the suite, so files
// such as "Halvo Lumora 4.conf" are shared between them.
//
// Every write is flushed at once. Before each operation the object re-reads
// the user's file when it changed on disk, and a write re-reads, changes and
// saves the file under an exclusive lock, so that several objects (or
// programs) writing the same file never drop each other's values. Nothing
// else writes the file: a write that answers false leaves the file and the
// object's values as they were. The user's file and its folder are created
// private to the user (0600 / 0700).
//
// The files are UTF-8; bytes of another encoding (a hand edit in a Latin-1
// editor) are read as Latin-1 and kept, byte-order marks at the start are
// skipped. Hand edits that wxFileConfig reads but reports with a debug
// assertion (a group header given twice, a value without a name) read as
// they do, without the assertion. A user's file that exists but cannot be
// read (not a regular file, no read permission) is never written over:
// writes to it answer false and the user is told which file.
//
// A value whose line starts with "!" is locked: wxFileConfig keeps it
// whatever is written (a lock in the machine-wide file also holds against
// the user's file). A write after which the value does not read back as
// written answers false, and the user is told once per file which setting
// was not saved and which file locks it.
#pragma once

#include <memory>

#include <wx/arrstr.h>
#include <wx/string.h>

class wxFileConfig;

namespace commonui {

class CProfileConfig
{
public:
    // Configuration of `applicationName` in the files named above.
    explicit CProfileConfig(const wxString &applicationName);
    // Configuration in explicit files; `machineFile` may be empty (no
    // fallback).
    CProfileConfig(const wxString &userFile, const wxString &machineFile);
    virtual ~CProfileConfig();

    CProfileConfig(const CProfileConfig &) = delete;
    CProfileConfig &operator=(const CProfileConfig &) = delete;

    // The files used for `applicationName`.
    static wxString UserFile(const wxString &applicationName);
    static wxString MachineFile(const wxString &applicationName);

    // The value of `key` (relative to the current group, or an absolute
    // path), or `defaultValue` when absent.
    wxString ReadString(const wxString &key, const wxString &defaultValue) const;
    // Writes and flushes at once; false when the file could not be saved or
    // the key does not hold `value` afterwards (a locked value).
    bool WriteString(const wxString &key, const wxString &value);
    // The integer value of `key`, or `defaultValue` when absent or not a
    // number.
    long ReadLong(const wxString &key, long defaultValue) const;
    // Writes an integer (as its decimal text) and flushes at once; false
    // as for WriteString.
    bool WriteLong(const wxString &key, long value);
    // Changes the current group: absolute ("/Preferences/General") or
    // relative to the current one ("General", ".."). "/" is the root.
    void SetPath(const wxString &path);
    wxString GetPath() const;

    // Value names of the current group (user's and machine-wide values),
    // sorted by name.
    wxArrayString GetEntryNames() const;
    bool HasEntry(const wxString &key) const;
    // Names of the sub-groups of the current group (one level, user's and
    // machine-wide groups), in the order the files list them.
    wxArrayString GetGroupNames() const;
    // Deletes a value of the user's file and flushes; false when it was not
    // there or the file could not be saved.
    bool DeleteEntry(const wxString &key);
    // Renames a value of the current group and flushes. Never replaces an
    // existing value: false (both values kept) when `newKey` is taken or
    // `oldKey` is missing.
    bool RenameEntry(const wxString &oldKey, const wxString &newKey);

    const wxString &GetUserFile() const { return m_userFile; }

private:
    void ReloadIfChanged() const;
    void Reload() const;
    // False (and the user told, once) when the user's file exists but cannot
    // be read: it is never written over.
    bool Writable() const;
    bool Save();
    // Writes, saves and checks one value; the user is told when a locked
    // value kept it from holding afterwards.
    bool WriteValue(const wxString &key, const wxString &value);
    bool WriteToUserFile(const wxString &key, const wxString &value);
    bool Holds(const wxString &key, const wxString &value) const;
    // The file whose "!" line keeps `key` from being changed; empty when
    // neither file locks it.
    wxString LockingFile(const wxString &key) const;
    class FileLock;

    wxString m_userFile;
    wxString m_machineFile;
    mutable std::unique_ptr<wxFileConfig> m_config;
    mutable bool m_userFileReadable = true;
    mutable wxString m_path = wxT("/");
    mutable long long m_loadedStamp[4] = {-1, -1, -1, -1}; // device, inode, size, mtime ns
};

// Appends the names of the sub-groups of `groupPath` (made the current
// group of `config` when not empty; otherwise the current group is used) to
// `names` and answers the list's new size. A null `config` leaves the list
// as it was.
int GetGroupNames(CProfileConfig *config, const wxString &groupPath, wxArrayString &names);

} // namespace commonui
