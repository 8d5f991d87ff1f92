// libFenrow.so: job-property sessions and the job-properties dialog. The
// dialog answers from the script set through the print-server library's
// control interface (button and keys); with HALVO_SIM_INTERACTIVE=1 inside a
// GUI program the button comes from a small modal dialog instead. Calls go
// into the call log with the user name and password of the server-session
// document hidden; neither ever reaches the answer.
#include "platform/Fenrow/fenrow.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/Ambrel/ambrelcontrol.h"

// Turns a job document into an answer document for callers that first open a numbered session. An
// exported call that takes a document converts its wide text to UTF-8 and logs it before checking
// arguments, so rejected calls are logged too. JPWOpenUI needs a word that JPW2BeginServerSession
// issued and that has not been ended since; it collects the document's key/value pairs, lays the
// script's pairs over them, settles the button and, for 5100, builds the XML answer. The open
// sessions, the session counter and the answer text are shared between calls and used under
// g_mutex.
#define FENROW_API extern "C" __attribute__((visibility("default")))

namespace fenrow
{
// Defined in fenrowdialog.cpp. A result of 0 means that no dialog could be shown, so the caller
// keeps the script's button.
int ShowJobPropertiesDialog(const std::string &caption,
                            const std::vector<std::pair<std::string, std::string>> &entries);
}

namespace
{

// The library's state is on the heap, not in static objects: the program
// may unload the library from its own exit handlers, after this library's
// static objects would have gone. It is freed when the library itself goes
// (FreeState below), so a program that loads and unloads the library again
// and again holds no memory of the unloaded copies.
std::mutex &g_mutex = *new std::mutex();
// Session words issued and not yet ended.
std::set<long> &g_open = *new std::set<long>();
// Starts at 1 because 0 stands for no session. JPW2DllUnLoad leaves it alone, so a word from
// before that call is not issued again.
long g_nextSession = 1;
// Backs the pointer that JPWOpenUI hands out, so it must outlive the call; the next JPWOpenUI or
// JPW2DllUnLoad clears it.
std::wstring &g_answer = *new std::wstring();

// Runs when the library is unloaded, or at exit after every exit handler
// (the loader's own finalisation comes last), so after any handler that
// still calls into the library.
__attribute__((destructor)) void FreeState()
{
    delete &g_answer;
    delete &g_open;
    delete &g_mutex;
}

// Null gives an empty string, which lets the entry points log their arguments before they test
// them for null.
std::string ToUtf8(const wchar_t *text)
{
    std::string out;
    if (!text)
        return out;
    for (; *text; ++text) {
        auto c = static_cast<std::uint32_t>(*text);
        // Surrogates and values above 0x10FFFF have no UTF-8 form and become U+FFFD. A negative
        // wchar_t turns into a large unsigned value and ends up here as well.
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            c = 0xFFFD;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            // For U+00E9, 0xE9 >> 6 is 3, giving 0xC3, and the low six bits 0x29 give 0xA9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::wstring FromUtf8(const std::string &text)
{
    std::wstring out;
    for (size_t i = 0; i < text.size();) {
        auto b = static_cast<unsigned char>(text[i]);
        // Number of continuation bytes, read from the lead byte's high bits: 0xC3 >> 5 is 6, so
        // one; 0xE2 >> 4 is 14, so two; 0xF0 >> 3 is 30, so three. A stray continuation byte gives
        // -1.
        int extra = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
        // Also catches a sequence cut short by the end of the text. Only one byte is skipped, so
        // decoding picks up again at the next valid lead byte.
        if (extra < 0 || i + static_cast<size_t>(extra) >= text.size()) {
            out += L'\xFFFD';
            ++i;
            continue;
        }
        // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for one, two or three extra
        // bytes. 0xC3 0xA9 gives 3, then (3 << 6) | 0x29 = 0xE9.
        std::uint32_t c = extra == 0 ? b : b & (0x3F >> extra);
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            auto n = static_cast<unsigned char>(text[i + k]);
            if ((n & 0xC0) != 0x80)
                ok = false;
            c = (c << 6) | (n & 0x3F);
        }
        if (!ok) {
            out += L'\xFFFD';
            ++i;
            continue;
        }
        out += static_cast<wchar_t>(c);
        i += static_cast<size_t>(extra) + 1;
    }
    return out;
}

// Works in a single pass and never rescans its output, so "&amp;lt;" becomes "&lt;" and not "<".
// An ampersand that starts none of the listed entities is copied as it is.
std::string Unescape(const std::string &text)
{
    static const std::pair<const char *, char> entities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string out;
    for (size_t i = 0; i < text.size();) {
        bool replaced = false;
        if (text[i] == '&')
            for (const auto &[entity, c] : entities)
                if (text.compare(i, std::char_traits<char>::length(entity), entity) == 0) {
                    out += c;
                    i += std::char_traits<char>::length(entity);
                    replaced = true;
                    break;
                }
        if (!replaced)
            out += text[i++];
    }
    return out;
}

// Apostrophes can stay as they are because the answer puts its attribute values in double quotes.
std::string Escape(const std::string &text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Value of attribute `name` inside the tag text, or nothing.
bool Attribute(const std::string &tag, const std::string &name, std::string &value)
{
    size_t pos = 0;
    while ((pos = tag.find(name, pos)) != std::string::npos) {
        // Requires white space before the name, so that "key" is not found inside "hotkey"; the
        // test for '=' below rules out longer names such as "keys".
        bool boundary =
            pos > 0 && (tag[pos - 1] == ' ' || tag[pos - 1] == '\t' || tag[pos - 1] == '\n');
        size_t p = pos + name.size();
        while (p < tag.size() && tag[p] == ' ')
            ++p;
        if (boundary && p < tag.size() && tag[p] == '=') {
            ++p;
            while (p < tag.size() && tag[p] == ' ')
                ++p;
            if (p < tag.size() && (tag[p] == '"' || tag[p] == '\'')) {
                // The value ends at the same kind of quote that opened it, so it may contain the
                // other kind. On failure `value` is left untouched, which JPWOpenUI relies on for
                // its default caption.
                size_t end = tag.find(tag[p], p + 1);
                if (end == std::string::npos)
                    return false;
                value = Unescape(tag.substr(p + 1, end - p - 1));
                return true;
            }
        }
        pos += name.size();
    }
    return false;
}

// Presets of the job document: every KeyValue element in document order.
std::vector<std::pair<std::string, std::string>> Presets(const std::string &document)
{
    std::vector<std::pair<std::string, std::string>> presets;
    size_t pos = 0;
    while ((pos = document.find("<KeyValue", pos)) != std::string::npos) {
        size_t end = document.find('>', pos);
        if (end == std::string::npos)
            break;
        std::string tag = document.substr(pos, end - pos);
        std::string key, value;
        if (Attribute(tag, "key", key) && Attribute(tag, "value", value)) {
            // A repeated key keeps its first position but takes the last value: A=1, B=2, A=3
            // gives A=3, B=2.
            bool replaced = false;
            for (auto &entry : presets)
                if (entry.first == key) {
                    entry.second = value;
                    replaced = true;
                }
            if (!replaced)
                presets.emplace_back(key, value);
        }
        pos = end;
    }
    return presets;
}

// The document with the values of UserID and Pswd replaced by "***".
std::string Masked(std::string document)
{
    for (const char *name : {"UserID", "Pswd"}) {
        std::string needle = std::string(name) + "=\"";
        size_t pos = 0;
        while ((pos = document.find(needle, pos)) != std::string::npos) {
            size_t start = pos + needle.size();
            size_t end = document.find('"', start);
            if (end == std::string::npos)
                end = document.size();
            document.replace(start, end - start, "***");
            // Continues behind the three asterisks just written, so the search moves forward after
            // each replacement.
            pos = start + 3;
        }
    }
    return document;
}

void Log(const std::string &line)
{
    ambrel::AppendCallLog(line);
}

} // namespace

FENROW_API int JPW2DllLoad()
{
    Log("JPW2DllLoad()");
    return 0;
}

// Ends every open session at once and empties the answer, so a pointer from an earlier JPWOpenUI
// must not be used after this.
FENROW_API int JPW2DllUnLoad()
{
    Log("JPW2DllUnLoad()");
    std::lock_guard<std::mutex> lock(g_mutex);
    g_open.clear();
    g_answer.clear();
    return 0;
}

FENROW_API int JPW2BeginServerSession(const wchar_t *serverData, long *sessionWord,
                                      long *secondWord, void *context)
{
    std::string document = ToUtf8(serverData);
    Log("JPW2BeginServerSession(" + Masked(document) + ", " + (sessionWord ? "&" : "null") + ", " +
        (secondWord ? "&" : "null") + ", " + (context ? "&" : "null") + ")");
    // The context block is only logged and may be null. The two output words are written only when
    // a session is really opened.
    if (!serverData || !sessionWord || !secondWord)
        return -1;
    if (document.find("<JPServerData") == std::string::npos ||
        document.find("</JPServerData>") == std::string::npos)
        return -2;
    ambrel::JobPropertiesScript script = ambrel::GetJobPropertiesScript();
    // A non-zero result from the script is returned as it is, and no session number is used up.
    if (script.beginResult != 0)
        return script.beginResult;
    std::lock_guard<std::mutex> lock(g_mutex);
    long session = g_nextSession++;
    g_open.insert(session);
    *sessionWord = session;
    *secondWord = 1;
    return 0;
}

FENROW_API int JPW2EndServerSession(long sessionWord)
{
    Log("JPW2EndServerSession(" + std::to_string(sessionWord) + ")");
    std::lock_guard<std::mutex> lock(g_mutex);
    // erase returns the number of words removed, so an unknown word, or one ended before, gives
    // -1.
    return g_open.erase(sessionWord) ? 0 : -1;
}

FENROW_API int JPWOpenUI(long sessionWord, void *parentWindow, const wchar_t *jobData, int *status,
                         const wchar_t **answer)
{
    std::string document = ToUtf8(jobData);
    Log("JPWOpenUI(" + std::to_string(sessionWord) + ", " + (parentWindow ? "&" : "null") + ", " +
        document + ", " + (status ? std::to_string(*status) : "null") + ", " +
        (answer ? "&" : "null") + ")");
    std::unique_lock<std::mutex> lock(g_mutex);
    // Cleared before the checks, so even a call that fails ends the life of the previous answer.
    g_answer.clear();
    if (!g_open.count(sessionWord))
        return -1;
    if (!jobData || !status || !answer)
        return -2;
    if (document.find("<JPJobData") == std::string::npos)
        return -2;
    ambrel::JobPropertiesScript script = ambrel::GetJobPropertiesScript();
    auto entries = Presets(document);
    // The script's values win over the document's, and keys the document lacks go to the end:
    // Copies=1 with a script of Copies=2 and Duplex=On gives Copies=2, Duplex=On.
    for (const auto &[key, value] : script.keys) {
        bool replaced = false;
        for (auto &entry : entries)
            if (entry.first == key) {
                entry.second = value;
                replaced = true;
            }
        if (!replaced)
            entries.emplace_back(key, value);
    }
    int button = script.button;
    const char *interactive = std::getenv("HALVO_SIM_INTERACTIVE");
    if (interactive && std::strcmp(interactive, "1") == 0) {
        size_t tag = document.find("<JobConfiguration");
        std::string caption = "Job properties";
        if (tag != std::string::npos)
            Attribute(document.substr(tag, document.find('>', tag) - tag), "WindowCaption",
                      caption);
        lock.unlock(); // the modal loop may run other calls of this library
        int shown = fenrow::ShowJobPropertiesDialog(caption, entries);
        // Needed again because g_answer is written below. The mutex is not recursive, so a call
        // arriving from the modal loop on this thread would block if it were held throughout.
        lock.lock();
        if (shown)
            button = shown;
    }
    *status = button;
    // With any other button `*answer` is not written, and the stored answer stays empty.
    if (button == 5100) {
        std::string text =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><JPData version=\"2.0\"><ListOfJobs>"
            "<JobProperties>";
        // Keys and values were unescaped on reading, so they are escaped again here; a value of
        // A&B goes out as A&amp;B.
        for (const auto &[key, value] : entries)
            text += "<KeyValue key=\"" + Escape(key) + "\" value=\"" + Escape(value) + "\"/>";
        text += "</JobProperties></ListOfJobs></JPData>";
        g_answer = FromUtf8(text);
        *answer = g_answer.c_str();
    }
    // The script's result does not affect the steps above: the status and answer are set even when
    // it is non-zero.
    return script.openResult;
}
