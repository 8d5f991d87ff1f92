/*
 * Turns a map of keys and values into a small XML document and puts it in place of a file in one
 * step. The whole text is built in memory first; ReplaceFile then writes it under a temporary name
 * and renames it, so a reader of the path finds either the old text or the new one. A failure ends
 * the work silently.
 */
#include "common-ui/keyvaluefile.h"

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include <wx/filename.h>
#include <wx/log.h>

namespace commonui
{
namespace
{

wxString Escape(const wxString &text)
{
    wxString escaped;
    escaped.reserve(text.length());
    for (const auto c : text) {
        if (c == wxT('&'))
            escaped += wxT("&amp;");
        else if (c == wxT('<'))
            escaped += wxT("&lt;");
        else if (c == wxT('>'))
            escaped += wxT("&gt;");
        else
            escaped += c;
    }
    return escaped;
}

// One write may take fewer bytes than asked: if 4 of 10 are written, the loop goes on with the
// other 6. An interrupted call is repeated; another error gives false.
bool WriteAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// Writes `bytes` to a new file beside `target` and renames it over the
// target; on any failure the target is left as it was and the new file is
// removed.
void ReplaceFile(const wxString &target, const char *bytes, size_t size)
{
    // Keeps names apart within the process, as the process id does between processes: "out.xml" in
    // process 42 first becomes ".out.xml.42.0.tmp".
    static std::atomic<unsigned> counter{0};
    const wxFileName name(target);
    int fd = -1;
    wxString temporary;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = name.GetPathWithSep() + wxT(".") + name.GetFullName() +
                    wxString::Format(wxT(".%ld.%u.tmp"), static_cast<long>(::getpid()),
                                     counter.fetch_add(1));
        // 0666 and the umask, as for any newly created file.
        fd = ::open(temporary.fn_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return;
    }
    if (fd < 0)
        return;
    // The bytes must be on disk before the rename, else a crash could leave the target's name on
    // an incomplete file.
    const bool written = WriteAll(fd, bytes, size) && ::fsync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(temporary.fn_str(), target.fn_str()) != 0)
        ::unlink(temporary.fn_str());
}

} // namespace

void WriteKeyValueTextXml(wxString path, KeyValueMap entries)
{
    wxString text = wxT("<?xml version=\"1.0\" standalone=\"yes\"?>\n"
                        "<kvttext std_version=\"1.0\" dtd_version=\"1.0\">\n");
    for (const auto &[key, value] : entries) {
        // The part before the first dot only sets the order: "10.Printer:" is shown as "Printer:",
        // and "a.b.c" as "b.c".
        const wxString shown = key.Find(wxT('.')) == wxNOT_FOUND ? key : key.AfterFirst(wxT('.'));
        text += wxT("<entry>\n<key>") + Escape(shown) + wxT("</key>\n<value>") + Escape(value) +
                wxT("</value>\n</entry>\n");
    }
    text += wxT("</kvttext>");

    if (path.empty())
        return;
    const wxString folder = wxFileName(path).GetPath(wxPATH_GET_VOLUME);
    if (!folder.empty() && !wxFileName::DirExists(folder)) {
        wxLogNull quiet;
        wxFileName::Mkdir(folder, 0777, wxPATH_MKDIR_FULL);
    }
    const wxScopedCharBuffer utf8 = text.utf8_str();
    ReplaceFile(path, utf8.data(), utf8.length());
}

} // namespace commonui
