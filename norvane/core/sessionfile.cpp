// The session file "Norvane.xml": writer and reader.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <wx/log.h>

#include "norvane/core/matchhelper.h"
#include "norvane/core/matchsession.h"
#include "norvane/core/sessionxml.h"
#include "norvane/core/updatestaging.h"

namespace norvane
{
namespace
{

using ListGetter = wxArrayString (CMatchSession::*)() const;
using ListSetter = void (CMatchSession::*)(const wxArrayString &);
using MapGetter = wxString (CMatchSession::*)(const wxString &) const;
using MapSetter = void (CMatchSession::*)(const wxString &, const wxString &);

enum class Shape { List, Map, Text, Flag, Number };

// Which keys a map element writes (every printer id), and whether empty
// values are written.
enum class MapKeys { PrinterIdsSkipEmpty, PrinterIdsAll };

// How an element's entries belong to the session's printers.
enum class Per {
    Session, // the element as a whole
    Printer, // list entries by printer position, map values by printer id
    Calset,  // a calibration-set list; `fullList` is the matching printer list
};

struct Element {
    const wchar_t *name = nullptr;
    Shape shape = Shape::List;
    // List
    ListGetter listGet = nullptr;
    ListSetter listSet = nullptr;
    // Map
    MapGetter mapGet = nullptr;
    MapSetter mapSet = nullptr;
    MapKeys mapKeys = MapKeys::PrinterIdsSkipEmpty;
    // The values are paths of the session's files (list entries, map values
    // or the text).
    bool paths = false;
    Per per = Per::Session;
    ListGetter fullList = nullptr;
    // Text, flag and number: write and restore.
    std::function<wxString(const CMatchSession &)> valueGet;
    std::function<void(CMatchSession &, const wxString &)> valueSet;
};

wxString FlagText(bool value)
{
    return value ? wxT("true") : wxT("false");
}
bool FlagValue(const wxString &text)
{
    return text == wxT("true");
}

// A leading signed decimal integer, 0 when there is none; clamped to int.
int NumberValue(const wxString &text)
{
    size_t i = 0;
    while (i < text.length() && (text[i] == wxT(' ') || text[i] == wxT('\t') ||
                                 text[i] == wxT('\n') || text[i] == wxT('\r')))
        ++i;
    bool negative = false;
    if (i < text.length() && (text[i] == wxT('+') || text[i] == wxT('-'))) {
        negative = text[i] == wxT('-');
        ++i;
    }
    long long value = 0;
    for (; i < text.length() && text[i] >= wxT('0') && text[i] <= wxT('9'); ++i) {
        value = value * 10 + (text[i] - wxT('0'));
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        value = INT_MAX;
    if (value < INT_MIN)
        value = INT_MIN;
    return static_cast<int>(value);
}

// A warm-up page count as the print-patches page allows it.
int WarmUpPageCount(const wxString &text)
{
    return std::clamp(NumberValue(text), kMinWarmUpPages, kMaxWarmUpPages);
}

Element List(const wchar_t *name, ListGetter get, ListSetter set, bool paths = false,
             Per per = Per::Session)
{
    Element e;
    e.name = name;
    e.shape = Shape::List;
    e.listGet = get;
    e.listSet = set;
    e.paths = paths;
    e.per = per;
    return e;
}

Element PrinterList(const wchar_t *name, ListGetter get, ListSetter set)
{
    return List(name, get, set, true, Per::Printer);
}

Element CalsetList(const wchar_t *name, ListGetter get, ListSetter set, ListGetter full)
{
    Element e = List(name, get, set, false, Per::Calset);
    e.fullList = full;
    return e;
}

Element Map(const wchar_t *name, MapGetter get, MapSetter set, MapKeys keys, bool paths = false)
{
    Element e;
    e.name = name;
    e.shape = Shape::Map;
    e.mapGet = get;
    e.mapSet = set;
    e.mapKeys = keys;
    e.paths = paths;
    e.per = Per::Printer;
    return e;
}

Element Value(const wchar_t *name, Shape shape, std::function<wxString(const CMatchSession &)> get,
              std::function<void(CMatchSession &, const wxString &)> set, bool paths = false)
{
    Element e;
    e.name = name;
    e.shape = shape;
    e.valueGet = std::move(get);
    e.valueSet = std::move(set);
    e.paths = paths;
    return e;
}

constexpr bool kPaths = true;

const std::vector<Element> &Elements()
{
    using S = CMatchSession;
    static const std::vector<Element> elements = {
        List(L"PrinterIds", &S::GetPrinterIds, &S::SetPrinterIds),
        List(L"ServerNames", &S::GetServerNames, &S::SetServerNames),
        List(L"PrinterNames", &S::GetPrinterNames, &S::SetPrinterNames),
        PrinterList(L"CalibPDFs", &S::GetCalibPDFs, &S::SetCalibPDFs),
        PrinterList(L"CalibIT8sFromTilwerk", &S::GetCalibChartIT8s, &S::SetCalibChartIT8s),
        List(L"RurirezuPDFs", &S::GetRurirezuPDFs, &S::SetRurirezuPDFs, kPaths),
        List(L"RurirezuIT8sFromTilwerk", &S::GetRurirezuChartIT8s, &S::SetRurirezuChartIT8s, kPaths),
        Map(L"JPXMLs", &S::GetJpXmlPath, &S::SetJpXmlPath, MapKeys::PrinterIdsSkipEmpty, kPaths),
        Map(L"TEMPPROFILEs", &S::GetTempProfile, &S::SetTempProfile, MapKeys::PrinterIdsSkipEmpty),
        Map(L"CalibSetIds", &S::GetCalibSetId, &S::SetCalibSetId, MapKeys::PrinterIdsSkipEmpty),
        PrinterList(L"CalibIT8s_Measured", &S::GetCalibIT8sMeasured, &S::SetCalibIT8sMeasured),
        List(L"RurirezuIT8s_Measured", &S::GetRurirezuIT8sMeasured, &S::SetRurirezuIT8sMeasured, kPaths),
        CalsetList(L"PrinterIds_Calset", &S::GetPrinterIdsCalset, &S::SetPrinterIdsCalset,
                   &S::GetPrinterIds),
        CalsetList(L"ServerNames_Calset", &S::GetServerNamesCalset, &S::SetServerNamesCalset,
                   &S::GetServerNames),
        // Every printer's profile on its server, also of a printer left out
        // of the calibration set: a later Update that includes it links
        // that profile to its new set.
        Map(L"Output_Profile", &S::GetOutputProfile, &S::SetOutputProfile, MapKeys::PrinterIdsAll),
        CalsetList(L"PrinterNames_Calset", &S::GetPrinterNamesCalset, &S::SetPrinterNamesCalset,
                   &S::GetPrinterNames),
        Value(
            L"CalibSet", Shape::Text, [](const S &s) { return s.GetCalibSetName(); },
            [](S &s, const wxString &v) { s.SetCalibSetName(v); }),
        Value(
            L"WarmUpPageRequired_Calibration", Shape::Flag,
            [](const S &s) { return FlagText(s.IsWarmUpPageRequiredCalibration()); },
            [](S &s, const wxString &v) { s.SetWarmUpPageRequiredCalibration(FlagValue(v)); }),
        Value(
            L"Num_WarmUpPages_Calibration", Shape::Number,
            [](const S &s) {
                return wxString::Format(wxT("%d"), s.GetNumWarmUpPagesCalibration());
            },
            [](S &s, const wxString &v) {
                if (s.IsWarmUpPageRequiredCalibration())
                    s.SetNumWarmUpPagesCalibration(WarmUpPageCount(v));
            }),
        Value(
            L"WarmUpPages_PDF_Calibration", Shape::Text,
            [](const S &s) { return s.GetWarmUpPagesPdfCalibration(); },
            [](S &s, const wxString &v) {
                if (s.IsWarmUpPageRequiredCalibration())
                    s.SetWarmUpPagesPdfCalibration(v);
            },
            kPaths),
        Value(
            L"WarmUpPageRequired_Rurirezu", Shape::Flag,
            [](const S &s) { return FlagText(s.IsWarmUpPageRequiredRurirezu()); },
            [](S &s, const wxString &v) { s.SetWarmUpPageRequiredRurirezu(FlagValue(v)); }),
        Value(
            L"Num_WarmUpPages_Rurirezu", Shape::Number,
            [](const S &s) { return wxString::Format(wxT("%d"), s.GetNumWarmUpPagesRurirezu()); },
            [](S &s, const wxString &v) {
                if (s.IsWarmUpPageRequiredRurirezu())
                    s.SetNumWarmUpPagesRurirezu(WarmUpPageCount(v));
            }),
        Value(
            L"WarmUpPages_PDF_Rurirezu", Shape::Text,
            [](const S &s) { return s.GetWarmUpPagesPdfRurirezu(); },
            [](S &s, const wxString &v) {
                if (s.IsWarmUpPageRequiredRurirezu())
                    s.SetWarmUpPagesPdfRurirezu(v);
            },
            kPaths),
        Value(
            L"CalibWorkflowDone", Shape::Flag,
            [](const S &s) { return FlagText(s.GetCalibWorkflowDone()); },
            [](S &s, const wxString &v) { s.SetCalibWorkflowDone(FlagValue(v)); }),
        // Read back into the complete flag: a resumed session starts with its
        // profiling workflow marked not done, so that the profiler summary
        // rebuilds its table from the measured files.
        Value(
            L"RurirezuWorkflowDone", Shape::Flag,
            [](const S &s) { return FlagText(s.IsRurirezuWorkflowDone()); },
            [](S &s, const wxString &v) { s.SetSessionComplete(FlagValue(v)); }),
        Value(
            L"NorvaneComplete", Shape::Flag,
            [](const S &s) { return FlagText(s.IsSessionComplete()); },
            [](S &s, const wxString &v) { s.SetSessionComplete(FlagValue(v)); }),
    };
    return elements;
}

// Text for element content (attribute = false) or for a quoted attribute
// value. A parser turns a raw CR into LF, and raw white space in an
// attribute value into a blank, so those go as character references.
wxString Escape(const wxString &text, bool attribute)
{
    wxString out;
    out.reserve(text.length());
    for (wxUniChar c : text) {
        switch (c.GetValue()) {
        case '&':
            out += wxT("&amp;");
            break;
        case '<':
            out += wxT("&lt;");
            break;
        case '>':
            out += wxT("&gt;");
            break;
        case '\r':
            out += wxT("&#13;");
            break;
        case '"':
            out += attribute ? wxT("&quot;") : wxT("\"");
            break;
        case '\t':
            out += attribute ? wxT("&#9;") : wxT("\t");
            break;
        case '\n':
            out += attribute ? wxT("&#10;") : wxT("\n");
            break;
        default:
            out += c;
        }
    }
    return out;
}

wxString EscapeText(const wxString &text) { return Escape(text, false); }
wxString EscapeAttribute(const wxString &text) { return Escape(text, true); }

void AppendString(wxString &out, const wxString &value)
{
    out += wxT("<string>");
    out += EscapeText(value);
    out += wxT("</string>\n");
}

bool WriteAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// realpath() of a path, or of its nearest existing folder followed by the
// rest of the path (the components below it are plain names: the caller
// refuses "." and ".."). Empty when nothing of it resolves.
std::string ResolvedPath(const std::string &path)
{
    std::string head = path;
    std::string tail;
    while (!head.empty()) {
        if (char *resolved = realpath(head.c_str(), nullptr)) {
            std::string out = resolved;
            std::free(resolved);
            if (!tail.empty() && out != "/")
                out += '/';
            return out + tail;
        }
        if (errno != ENOENT && errno != ENOTDIR)
            return std::string();
        const size_t slash = head.find_last_of('/');
        if (slash == std::string::npos || slash == 0)
            return std::string();
        tail = tail.empty() ? head.substr(slash + 1) : head.substr(slash + 1) + "/" + tail;
        head.erase(slash);
    }
    return std::string();
}

// Where the files that a session file names may lie: the session's own
// folder (the one holding the file) and the program's temporary folder,
// with their links resolved. A path from the file must be absolute, free of
// "." and ".." components, and lie inside one of them after its own links
// are resolved, so that a hand-edited or planted file cannot make the
// program read or print /etc/passwd or another session's files.
class SessionPaths
{
public:
    explicit SessionPaths(const wxString &sessionFile)
    {
        for (const wxString &folder :
             {wxFileName(sessionFile).GetPath(), CMatchHelper::ProgramTempFolderPath()}) {
            if (folder.empty())
                continue;
            const std::string resolved = ResolvedPath(std::string(folder.fn_str()));
            if (!resolved.empty() && resolved != "/")
                m_roots.push_back(resolved + "/");
        }
    }

    bool Allows(const wxString &path) const
    {
        if (path.empty())
            return true;
        const std::string native(path.fn_str());
        if (native.empty() || native.size() != std::strlen(native.c_str()) || native[0] != '/')
            return false;
        size_t at = 1;
        while (at <= native.size()) {
            size_t end = native.find('/', at);
            if (end == std::string::npos)
                end = native.size();
            const std::string part = native.substr(at, end - at);
            if (part == "." || part == "..")
                return false;
            at = end + 1;
        }
        const std::string resolved = ResolvedPath(native);
        for (const std::string &root : m_roots)
            if (resolved.size() > root.size() && resolved.compare(0, root.size(), root) == 0)
                return true;
        return false;
    }

private:
    std::vector<std::string> m_roots;
};

// Whether a recorded path lies in an Update's staging folder of the
// session folder.
bool InStaging(const wxString &path, const wxString &sessionFolder)
{
    return !sessionFolder.empty() && path.StartsWith(sessionFolder) &&
           path.Mid(sessionFolder.length()).StartsWith(kUpdateStagingPrefix);
}

// What the file records for one value: the session's own when `changed`
// (see Changed), otherwise the saved one.
wxString Recorded(const CMatchSession &session, const SentUpdate *update, bool changed, bool paths,
                  const wxString &value, const wxString &saved)
{
    if (update == nullptr)
        return session.SessionFilePath(value);
    if (!changed)
        return saved;
    const wxString recorded = session.SessionFilePath(value);
    return paths && InStaging(recorded, update->sessionFolder) ? saved : recorded;
}

wxString EntryAt(const wxArrayString &list, size_t index)
{
    return index < list.size() ? list[index] : wxString();
}

bool At(const std::vector<bool> &marks, size_t position)
{
    return position < marks.size() && marks[position];
}

bool Any(const std::vector<bool> &marks)
{
    return std::find(marks.begin(), marks.end(), true) != marks.end();
}

// Whether the values of printer position n (or, for SIZE_MAX, of the whole
// session) are the session's own: its server took the Update, and for
// paths its files are in place.
bool Changed(const SentUpdate *update, size_t n, bool paths)
{
    if (update == nullptr)
        return true;
    if (n == SIZE_MAX)
        return paths ? Any(update->placed) : Any(update->sent);
    return At(update->sent, n) && (!paths || At(update->placed, n));
}

// The entries a list element writes.
wxArrayString ListEntries(const CMatchSession &session, const Element &e, const SentUpdate *update)
{
    const wxArrayString live = (session.*e.listGet)();
    if (update == nullptr || (e.per == Per::Calset && update->complete)) {
        wxArrayString out;
        for (const wxString &entry : live)
            out.Add(session.SessionFilePath(entry));
        return out;
    }
    if (e.per == Per::Calset) {
        // The saved set's printers and the sent ones, in session order.
        const wxArrayString ids = session.GetPrinterIds();
        const wxArrayString full = (session.*e.fullList)();
        const wxArrayString savedIds = update->saved->GetPrinterIdsCalset();
        wxArrayString out;
        for (size_t n = 0; n < ids.size(); ++n)
            if (At(update->sent, n) || savedIds.Index(ids[n]) != wxNOT_FOUND)
                out.Add(EntryAt(full, n));
        return out;
    }
    const wxArrayString saved = (update->saved->*e.listGet)();
    wxArrayString out;
    for (size_t i = 0; i < live.size(); ++i) {
        const bool changed = Changed(update, e.per == Per::Printer ? i : SIZE_MAX, e.paths);
        out.Add(Recorded(session, update, changed, e.paths, live[i], EntryAt(saved, i)));
    }
    return out;
}

void LogDropped(const wchar_t *element, const wxString &value)
{
    std::fprintf(stderr, "Norvane.xml: %s entry \"%s\" left out: outside the session's folders\n",
                 static_cast<const char *>(wxString(element).utf8_str()),
                 static_cast<const char *>(value.utf8_str()));
}

} // namespace

wxString CMatchHelper::BuildSessionFileText(const CMatchSession &session,
                                            const SentUpdate *update)
{
    if (update != nullptr && update->saved == nullptr)
        update = nullptr;
    wxString out = wxT("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<NorvaneSessionData>\n");
    for (const Element &e : Elements()) {
        out += wxT("<");
        out += e.name;
        out += wxT(">\n");
        switch (e.shape) {
        case Shape::List:
            for (const wxString &entry : ListEntries(session, e, update))
                AppendString(out, entry);
            break;
        case Shape::Map: {
            const bool all = e.mapKeys == MapKeys::PrinterIdsAll;
            const wxArrayString keys = session.GetPrinterIds();
            for (size_t n = 0; n < keys.size(); ++n) {
                const wxString &key = keys[n];
                const wxString value =
                    Recorded(session, update, Changed(update, n, e.paths), e.paths, (session.*e.mapGet)(key),
                             update ? (update->saved->*e.mapGet)(key) : wxString());
                if (!all && value.empty())
                    continue;
                out += wxT("<KeyValue key=\"");
                out += EscapeAttribute(key);
                out += wxT("\" value=\"");
                out += EscapeAttribute(value);
                out += wxT("\"/>\n");
            }
            break;
        }
        case Shape::Text:
        case Shape::Flag:
        case Shape::Number:
            AppendString(out, Recorded(session, update, Changed(update, SIZE_MAX, e.paths), e.paths, e.valueGet(session),
                                       update ? e.valueGet(*update->saved) : wxString()));
            break;
        }
        out += wxT("</");
        out += e.name;
        out += wxT(">\n");
    }
    out += wxT("\n</NorvaneSessionData>\n");
    return out;
}

bool CMatchHelper::WriteSessionFileTo(const CMatchSession &session, const wxString &path,
                                      const SentUpdate *update)
{
    if (path.empty())
        return false;
    const wxString text = BuildSessionFileText(session, update);
    const wxScopedCharBuffer utf8 = text.utf8_str();

    const wxFileName target(path);
    const wxString folder = target.GetPath();
    if (!folder.empty() && !wxFileName::DirExists(folder)) {
        wxLogNull quiet;
        if (!wxFileName::Mkdir(folder, 0777, wxPATH_MKDIR_FULL))
            return false;
    }

    // Write beside the target and rename over it, so that a failed write
    // never leaves a truncated session file.
    const wxCharBuffer nativeTarget = path.fn_str();
    std::vector<char> temp;
    const wxCharBuffer pattern =
        (target.GetPathWithSep() + wxT(".") + target.GetFullName() + wxT(".XXXXXX")).fn_str();
    temp.assign(pattern.data(), pattern.data() + pattern.length() + 1);
    const int fd = mkstemp(temp.data());
    if (fd < 0)
        return false;

    bool ok = WriteAll(fd, utf8.data(), utf8.length());
    if (ok) {
        struct stat old;
        if (stat(nativeTarget, &old) == 0 && S_ISREG(old.st_mode))
            fchmod(fd, old.st_mode & 07777);
        ok = fsync(fd) == 0;
    }
    if (close(fd) != 0)
        ok = false;
    if (ok)
        ok = rename(temp.data(), nativeTarget) == 0;
    if (!ok) {
        unlink(temp.data());
        return false;
    }
    const int dirFd = open(folder.empty() ? "." : static_cast<const char *>(folder.fn_str()),
                           O_RDONLY | O_DIRECTORY);
    if (dirFd >= 0) {
        fsync(dirFd);
        close(dirFd);
    }
    return true;
}

bool CMatchHelper::WriteSessionFile()
{
    // What a file that failed to read holds is not in the session object:
    // writing would replace it with less.
    if (CMatchSession::Instance().IsSessionFileUnreadable())
        return false;
    const wxString folder = GetSessionDataFolder();
    if (folder.empty())
        return false;
    return WriteSessionFileTo(CMatchSession::Instance(), folder + kSessionFileName);
}

bool CMatchHelper::ReadSessionFile(CMatchSession &session, const wxString &path, bool *tooLarge)
{
    if (tooLarge != nullptr)
        *tooLarge = false;
    SessionXml xml;
    switch (ReadSessionXml(path, true, xml)) {
    case SessionFileRead::Read:
        break;
    case SessionFileRead::Missing:
        return true;
    case SessionFileRead::TooLarge:
        if (tooLarge != nullptr)
            *tooLarge = true;
        return false;
    case SessionFileRead::Unreadable:
    case SessionFileRead::NotXml:
        return false;
    }
    if (!xml.rootName.IsSameAs(wxT("NorvaneSessionData"), false))
        return false;

    const SessionPaths paths(path);
    for (const SessionXmlElement &node : xml.elements) {
        const Element *match = nullptr;
        for (const Element &e : Elements()) {
            if (node.name.IsSameAs(e.name, false)) {
                match = &e;
                break;
            }
        }
        if (match == nullptr)
            continue;

        const std::vector<SessionXmlEntry> &children = node.entries;
        switch (match->shape) {
        case Shape::List: {
            wxArrayString list;
            list.reserve(children.size());
            for (const SessionXmlEntry &child : children) {
                wxString entry = child.content;
                // A refused path keeps its place, so the entries after it
                // stay with their printers.
                if (match->paths && !paths.Allows(entry)) {
                    LogDropped(match->name, entry);
                    entry.clear();
                }
                list.Add(entry);
            }
            (session.*match->listSet)(list);
            break;
        }
        case Shape::Map:
            for (const SessionXmlEntry &child : children) {
                if (!child.hasKey || !child.hasValue)
                    continue;
                if (match->paths && !paths.Allows(child.value)) {
                    LogDropped(match->name, child.value);
                    continue;
                }
                (session.*match->mapSet)(child.key, child.value);
            }
            break;
        case Shape::Text:
        case Shape::Flag:
        case Shape::Number: {
            wxString value = children.empty() ? wxString() : children.back().content;
            if (match->paths && !paths.Allows(value)) {
                LogDropped(match->name, value);
                value.clear();
            }
            match->valueSet(session, value);
            break;
        }
        }
    }
    return true;
}

} // namespace norvane
