// The session file "Norvane.xml": writer and reader.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <functional>
#include <vector>

#include <wx/log.h>
#include <wx/xml/xml.h>

#include "norvane/core/matchhelper.h"
#include "norvane/core/matchsession.h"

namespace norvane
{
namespace
{

using ListGetter = wxArrayString (CMatchSession::*)() const;
using ListSetter = void (CMatchSession::*)(const wxArrayString &);
using MapGetter = wxString (CMatchSession::*)(const wxString &) const;
using MapSetter = void (CMatchSession::*)(const wxString &, const wxString &);

enum class Shape { List, Map, Text, Flag, Number };

// Which keys a map element writes, and whether empty values are written.
enum class MapKeys { PrinterIdsSkipEmpty, PrinterIdsCalsetAll };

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

Element List(const wchar_t *name, ListGetter get, ListSetter set)
{
    Element e;
    e.name = name;
    e.shape = Shape::List;
    e.listGet = get;
    e.listSet = set;
    return e;
}

Element Map(const wchar_t *name, MapGetter get, MapSetter set, MapKeys keys)
{
    Element e;
    e.name = name;
    e.shape = Shape::Map;
    e.mapGet = get;
    e.mapSet = set;
    e.mapKeys = keys;
    return e;
}

Element Value(const wchar_t *name, Shape shape, std::function<wxString(const CMatchSession &)> get,
              std::function<void(CMatchSession &, const wxString &)> set)
{
    Element e;
    e.name = name;
    e.shape = shape;
    e.valueGet = std::move(get);
    e.valueSet = std::move(set);
    return e;
}

const std::vector<Element> &Elements()
{
    using S = CMatchSession;
    static const std::vector<Element> elements = {
        List(L"PrinterIds", &S::GetPrinterIds, &S::SetPrinterIds),
        List(L"ServerNames", &S::GetServerNames, &S::SetServerNames),
        List(L"PrinterNames", &S::GetPrinterNames, &S::SetPrinterNames),
        List(L"CalibPDFs", &S::GetCalibPDFs, &S::SetCalibPDFs),
        List(L"CalibIT8sFromTilwerk", &S::GetCalibChartIT8s, &S::SetCalibChartIT8s),
        List(L"RurirezuPDFs", &S::GetRurirezuPDFs, &S::SetRurirezuPDFs),
        List(L"RurirezuIT8sFromTilwerk", &S::GetRurirezuChartIT8s, &S::SetRurirezuChartIT8s),
        Map(L"JPXMLs", &S::GetJpXmlPath, &S::SetJpXmlPath, MapKeys::PrinterIdsSkipEmpty),
        Map(L"TEMPPROFILEs", &S::GetTempProfile, &S::SetTempProfile, MapKeys::PrinterIdsSkipEmpty),
        Map(L"CalibSetIds", &S::GetCalibSetId, &S::SetCalibSetId, MapKeys::PrinterIdsSkipEmpty),
        List(L"CalibIT8s_Measured", &S::GetCalibIT8sMeasured, &S::SetCalibIT8sMeasured),
        List(L"RurirezuIT8s_Measured", &S::GetRurirezuIT8sMeasured, &S::SetRurirezuIT8sMeasured),
        List(L"PrinterIds_Calset", &S::GetPrinterIdsCalset, &S::SetPrinterIdsCalset),
        List(L"ServerNames_Calset", &S::GetServerNamesCalset, &S::SetServerNamesCalset),
        Map(L"Output_Profile", &S::GetOutputProfile, &S::SetOutputProfile,
            MapKeys::PrinterIdsCalsetAll),
        List(L"PrinterNames_Calset", &S::GetPrinterNamesCalset, &S::SetPrinterNamesCalset),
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
                    s.SetNumWarmUpPagesCalibration(NumberValue(v));
            }),
        Value(
            L"WarmUpPages_PDF_Calibration", Shape::Text,
            [](const S &s) { return s.GetWarmUpPagesPdfCalibration(); },
            [](S &s, const wxString &v) {
                if (s.IsWarmUpPageRequiredCalibration())
                    s.SetWarmUpPagesPdfCalibration(v);
            }),
        Value(
            L"WarmUpPageRequired_Rurirezu", Shape::Flag,
            [](const S &s) { return FlagText(s.IsWarmUpPageRequiredRurirezu()); },
            [](S &s, const wxString &v) { s.SetWarmUpPageRequiredRurirezu(FlagValue(v)); }),
        Value(
            L"Num_WarmUpPages_Rurirezu", Shape::Number,
            [](const S &s) { return wxString::Format(wxT("%d"), s.GetNumWarmUpPagesRurirezu()); },
            [](S &s, const wxString &v) {
                if (s.IsWarmUpPageRequiredRurirezu())
                    s.SetNumWarmUpPagesRurirezu(NumberValue(v));
            }),
        Value(
            L"WarmUpPages_PDF_Rurirezu", Shape::Text,
            [](const S &s) { return s.GetWarmUpPagesPdfRurirezu(); },
            [](S &s, const wxString &v) {
                if (s.IsWarmUpPageRequiredRurirezu())
                    s.SetWarmUpPagesPdfRurirezu(v);
            }),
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

// Element children of `node`, in document order.
std::vector<wxXmlNode *> ChildElements(const wxXmlNode *node)
{
    std::vector<wxXmlNode *> children;
    for (wxXmlNode *child = node->GetChildren(); child != nullptr; child = child->GetNext()) {
        if (child->GetType() == wxXML_ELEMENT_NODE)
            children.push_back(child);
    }
    return children;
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

} // namespace

wxString CMatchHelper::BuildSessionFileText(const CMatchSession &session)
{
    wxString out = wxT("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<NorvaneSessionData>\n");
    for (const Element &e : Elements()) {
        out += wxT("<");
        out += e.name;
        out += wxT(">\n");
        switch (e.shape) {
        case Shape::List:
            for (const wxString &entry : (session.*e.listGet)())
                AppendString(out, entry);
            break;
        case Shape::Map: {
            const bool calset = e.mapKeys == MapKeys::PrinterIdsCalsetAll;
            const wxArrayString keys =
                calset ? session.GetPrinterIdsCalset() : session.GetPrinterIds();
            for (const wxString &key : keys) {
                const wxString value = (session.*e.mapGet)(key);
                if (!calset && value.empty())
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
            AppendString(out, e.valueGet(session));
            break;
        }
        out += wxT("</");
        out += e.name;
        out += wxT(">\n");
    }
    out += wxT("\n</NorvaneSessionData>\n");
    return out;
}

bool CMatchHelper::WriteSessionFileTo(const CMatchSession &session, const wxString &path)
{
    if (path.empty())
        return false;
    const wxString text = BuildSessionFileText(session);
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
    const wxString folder = GetSessionDataFolder();
    if (folder.empty())
        return false;
    return WriteSessionFileTo(CMatchSession::Instance(), folder + kSessionFileName);
}

bool CMatchHelper::ReadSessionFile(CMatchSession &session, const wxString &path)
{
    if (!wxFileName::FileExists(path))
        return true;

    wxXmlDocument document;
    {
        wxLogNull quiet;
        if (!document.Load(path, wxT("UTF-8"), wxXMLDOC_KEEP_WHITESPACE_NODES))
            return false;
    }
    const wxXmlNode *root = document.GetRoot();
    if (root == nullptr || !root->GetName().IsSameAs(wxT("NorvaneSessionData"), false))
        return false;

    for (const wxXmlNode *node : ChildElements(root)) {
        const Element *match = nullptr;
        for (const Element &e : Elements()) {
            if (node->GetName().IsSameAs(e.name, false)) {
                match = &e;
                break;
            }
        }
        if (match == nullptr)
            continue;

        const std::vector<wxXmlNode *> children = ChildElements(node);
        switch (match->shape) {
        case Shape::List: {
            wxArrayString list;
            for (const wxXmlNode *child : children)
                list.Add(child->GetNodeContent());
            (session.*match->listSet)(list);
            break;
        }
        case Shape::Map:
            for (const wxXmlNode *child : children) {
                wxString key;
                wxString value;
                if (child->GetAttribute(wxT("key"), &key) &&
                    child->GetAttribute(wxT("value"), &value))
                    (session.*match->mapSet)(key, value);
            }
            break;
        case Shape::Text:
        case Shape::Flag:
        case Shape::Number:
            match->valueSet(session,
                            children.empty() ? wxString() : children.back()->GetNodeContent());
            break;
        }
    }
    return true;
}

} // namespace norvane
