// The verification program's calls: login, server information, attribute
// defaults, asynchronous job-attribute requests, localised strings, file
// transfer, reading server profiles, the paper catalogue and result names.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "engine/brain/brain.h"
#include "engine/brain/datapath.h"
#include "platform/Ambrel/ambrel.h"
#include "platform/Ambrel/ambrelinternal.h"

using ambrel::ServerJob;
using ambrel::ServerState;
using ambrel::detail::Load;
using ambrel::detail::Lock;
using ambrel::detail::Log;
using ambrel::detail::Quote;

// Answers calls from a ServerState loaded by server name and, for file transfer, from a local
// folder. A typical call takes the library lock, logs its arguments, checks its connection or
// session, loads the state, lets Fault delay or fail it, and only then does its work.
// INIT_connectUTF8 comes first, since sessions are opened on its handle; they are heap records,
// registered when opened and deleted by CloseSession. Job-attribute requests finish on their own
// thread and meet the caller through an AttributeTicket with its own mutex. Returned texts and
// arrays are malloc blocks that the caller frees.
struct AmbrelAttrSession {
    long id;
    KVTM_Handle connection;
    std::string server;
};
// Pairs a connection with one language, fixed when the session is opened. Each string lookup uses
// that language to pick its table, so a second language needs a second session.
struct AmbrelLoclSession {
    long id;
    // Held by value and looked up again on each string call through Alive, so a session whose
    // connection has gone answers AMBREL_E_HANDLE.
    KVTM_Handle connection;
    std::string server;
    std::string language;
};
// Opening a path here holds no file handle. The session only remembers which paths were opened,
// and FT_read opens the local file anew each time.
struct AmbrelFtSession {
    long id;
    KVTM_Handle connection;
    std::string server;
    // Keys are the path texts exactly as passed. "/a/b" and "/a//b" reach the same local file but
    // are two entries, so FT_read and FT_close must use the spelling given to FT_open.
    std::set<std::string> open; // server paths opened with FT_open
};

namespace
{

using ambrel::detail::I;
using ambrel::detail::Join;
using ambrel::detail::kBom;
using ambrel::detail::P;
using ambrel::detail::S;
using ambrel::detail::StripBom;

using Unique = std::unique_lock<std::recursive_mutex>;
namespace fs = std::filesystem;

// Copies a text into malloc memory so that a C caller can release it with ambrel_free. Null means
// out of memory; an empty text still yields a one-byte block.
char *Dup(const std::string &text)
{
    char *copy = static_cast<char *>(std::malloc(text.size() + 1));
    if (!copy)
        return nullptr;
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
}
// Fills a fixed-size field and always ends it with a zero when size is above 0. Longer texts are
// cut by bytes: "abcdef" in a field of 4 becomes "abc".
void CopyText(char *field, size_t size, const std::string &text)
{
    std::snprintf(field, size, "%s", text.c_str());
}

// Builds the session's name for the call log, such as "ft#12". The id is read only after
// HasSession accepts the pointer, because a closed session has been deleted; null and unknown
// pointers log as "ft#?".
template <typename T> std::string Name(const char *kind, const T *session)
{
    return session && ambrel::detail::HasSession(session)
               ? std::string(kind) + "#" + I(session->id)
               : std::string(kind) + "#?";
}
// A session counts as usable only while it is registered and its connection still exists. The
// order matters: the connection field may be read only once the session is known to be registered.
template <typename T> bool Alive(const T *session)
{
    std::string server;
    return session && ambrel::detail::HasSession(session) &&
           ambrel::detail::ConnectionServer(session->connection, server);
}

// Scripted delay (waited outside the library lock) and injected result of
// a call; both are logged.
int Fault(Unique &lock, const ServerState &state, const char *function,
          const char *key = nullptr)
{
    auto delay = state.faults.delayCalls.find(function);
    if (delay != state.faults.delayCalls.end() && delay->second > 0) {
        ambrel::AppendCallLog(std::string(function) + " -> delay " + I(delay->second));
        // The lock is recursive and this releases one level, so other calls get in during the
        // sleep only if the caller holds it once. Whatever was looked up before the delay may have
        // changed by the time the lock is back.
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(delay->second));
        lock.lock();
    }
    // Nonzero ends the calling function with that result; zero lets it go on. The injected result
    // is applied after the delay, so a scripted call can be both slow and failing.
    return ambrel::detail::InjectedLogged(state, function, key);
}

// Shared end of the attribute, localisation and file-transfer sessions. It asks only that the
// session is registered, not that its connection is alive, so sessions can still be released after
// their connection has gone.
template <typename T> int CloseSession(const char *function, const char *kind, T *session,
                                       int reserved)
{
    Unique lock(Lock());
    Log(function, Join({Name(kind, session), I(reserved)}));
    if (!session || !ambrel::detail::HasSession(session))
        return AMBREL_E_HANDLE;
    // Taken out of the registry before the delete, so that the registry never holds a pointer to
    // freed memory. A second close then fails the HasSession test above and answers
    // AMBREL_E_HANDLE.
    ambrel::detail::RemoveSession(session);
    delete session;
    return AMBREL_OK;
}

// One allocation holding an array of `count` pointers followed by the texts.
char **PackStrings(const std::vector<std::string> &items)
{
    // The extra pointer stays null and ends the list. With 8-byte pointers, "A3" and "A4+" need 3
    // * 8 + 3 + 4 = 31 bytes, with the texts starting at offsets 24 and 27. Since everything lies
    // in one block, a single free of the list releases the texts too.
    size_t bytes = (items.size() + 1) * sizeof(char *);
    for (const auto &s : items)
        bytes += s.size() + 1;
    auto *block = static_cast<char *>(std::calloc(1, bytes));
    if (!block)
        return nullptr;
    auto **list = reinterpret_cast<char **>(block);
    char *text = block + (items.size() + 1) * sizeof(char *);
    for (size_t i = 0; i < items.size(); ++i) {
        std::memcpy(text, items[i].c_str(), items[i].size() + 1);
        list[i] = text;
        text += items[i].size() + 1;
    }
    return list;
}

// Returns a malloc copy of the values with one spare zero at the end. The spare element makes the
// request nonzero for an empty vector, so a null result means out of memory and not "no values".
int *PackInts(const std::vector<int> &values)
{
    auto *block = static_cast<int *>(std::calloc(values.size() + 1, sizeof(int)));
    if (block && !values.empty())
        std::memcpy(block, values.data(), values.size() * sizeof(int));
    return block;
}

// --- attribute-request tickets ---------------------------------------------

struct AttributeTicket {
    // Guards the fields shared by the worker thread, the waiting caller and callback registration.
    // It is not recursive, so user callbacks must run without it.
    std::mutex mutex;
    std::condition_variable done;
    // Set under the mutex in the same step that hands over the list, so whoever sees it true also
    // sees the filled list.
    bool complete = false;
    bool detached = false; // NB_destroy before completion: leave the list alone
    // Keeps the callback to one run per ticket, whether it was registered before or after
    // completion.
    bool callbackRan = false;
    NB_Callback callback = nullptr;
    void *context = nullptr;
    int blockLimitMs = -1; // >= 0: the request never completes; NB_block gives up after this
};

// Guards only the map below, not the tickets in it; each ticket has its own mutex.
std::mutex g_ticketMutex;
// Keyed by the address kept in NB_Ticket::impl, which is compared here and not dereferenced. An
// entry stays after completion until the ticket is destroyed, so a finished request can still be
// checked or waited for.
std::map<const void *, std::shared_ptr<AttributeTicket>> g_attributeTickets;

// Returns a shared owner, so the ticket outlives a concurrent destroy for as long as the caller
// works with it. Null covers a null ticket, an empty impl and an impl that is not in this map.
std::shared_ptr<AttributeTicket> FindAttributeTicket(const NB_Ticket *ticket)
{
    if (!ticket || !ticket->impl)
        return nullptr;
    std::lock_guard<std::mutex> guard(g_ticketMutex);
    auto it = g_attributeTickets.find(ticket->impl);
    return it == g_attributeTickets.end() ? nullptr : it->second;
}

// Used when a callback is registered after completion. A new thread keeps the callback out of
// NB_registerCallback, which still holds the ticket's mutex at that point; a callback that used
// the same ticket there would deadlock.
void RunCallbackOnLibraryThread(NB_Callback callback, void *context)
{
    std::thread([callback, context] { callback(context); }).detach();
}

// Fills the caller's list from the job's attributes (reserved ones and the
// state's read-only set get flag 1).
void FillAttributes(const ServerState &state, const ServerJob &job, AmbrelAttributes *list)
{
    static const std::set<std::string> reserved = {"status", "parent job ID", "original job ID",
                                                   "VDR ID", "has been printed?",
                                                   "OrigPageCount"};
    std::vector<std::pair<std::string, std::string>> items;
    // The status is kept apart from the job's other attributes, so it is put in front as an entry
    // of its own: a job with 3 attributes gives a list of 4.
    items.emplace_back("status", job.status);
    for (const auto &[key, value] : job.attributes)
        items.emplace_back(key, value);
    const int n = static_cast<int>(items.size());
    // One element more than needed, so the key and value arrays end with a null pointer, and a job
    // without attributes would still get real arrays.
    list->keys = static_cast<char **>(std::calloc(n + 1, sizeof(char *)));
    list->values = static_cast<char **>(std::calloc(n + 1, sizeof(char *)));
    list->flags = static_cast<unsigned char *>(std::calloc(n + 1, 1));
    // The count stays 0 until the arrays are filled. After a failed allocation
    // freeAmbrelAttributes therefore frees whichever arrays exist and looks at no elements.
    list->count = 0;
    if (!list->keys || !list->values || !list->flags)
        return;
    for (int i = 0; i < n; ++i) {
        const auto &[key, value] = items[i];
        list->keys[i] = Dup(key);
        list->values[i] = Dup(value);
        const bool readOnly =
            reserved.count(key) ||
            std::find(state.readOnlyAttributes.begin(), state.readOnlyAttributes.end(), key) !=
                state.readOnlyAttributes.end();
        list->flags[i] = readOnly ? 1 : 0;
    }
    list->count = n;
}

// --- file transfer ---------------------------------------------------------

// The local path of a server path inside the area; false when refused.
bool AreaPath(const std::string &server, const char *path, std::string &local)
{
    if (!path || path[0] != '/')
        return false;
    // Control characters, including line breaks and tabs, are refused. The cast matters where char
    // is signed: bytes of UTF-8 letters would be negative and count as below 0x20.
    for (const char *c = path; *c; ++c)
        if (static_cast<unsigned char>(*c) < 0x20)
            return false;
    std::string p = path;
    size_t start = 0;
    while (start <= p.size()) {
        size_t slash = p.find('/', start);
        std::string part = p.substr(start, slash == std::string::npos ? std::string::npos
                                                                       : slash - start);
        // Checked on the raw parts, before normalising, so "/a/../b" is refused although it would
        // end up inside the area. A name that merely contains dots, such as "a..b", passes.
        if (part == "..")
            return false;
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    const std::string area = ambrel::TransferArea(server);
    if (area.empty())
        return false;
    // The leading slash is dropped because joining an absolute path replaces the area. "//etc"
    // still leaves "/etc" after that, so the comparison below has to refuse it.
    fs::path joined = fs::path(area) / fs::path(p.substr(1));
    joined = joined.lexically_normal();
    const std::string rootText = fs::path(area).lexically_normal().string();
    std::string text = joined.string();
    // Normalising keeps a trailing slash, so "/a/" would differ from "/a". Removing it also turns
    // "/" into the area's own path, which is accepted here.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    // The slash is part of the comparison so that a sibling does not match: with the area
    // "/srv/a", the path "/srv/ab" starts with the same letters but lies outside.
    if (text != rootText && text.compare(0, rootText.size() + 1, rootText + "/") != 0)
        return false;
    // No symbolic link may lead out of the area.
    std::error_code error;
    // The target may not exist yet, as before an upload or a new folder, so the walk goes up to
    // the nearest ancestor that does and that one is resolved. If the area itself is missing, the
    // walk ends above it and the path is refused.
    fs::path existing = joined;
    while (!existing.empty() && !fs::exists(fs::symlink_status(existing, error)))
        existing = existing.parent_path();
    const fs::path real = fs::weakly_canonical(existing, error);
    const fs::path realRoot = fs::weakly_canonical(area, error);
    const std::string r = real.string(), rr = realRoot.string();
    if (r != rr && r.compare(0, rr.size() + 1, rr + "/") != 0)
        return false;
    // Written only on success, so a refused path leaves the caller's string unchanged. The text is
    // the normalised path, not the one with links resolved, which lets callers act on a link
    // itself.
    local = text;
    return true;
}

// --- reading server profiles -----------------------------------------------

struct ReadProfile {
    std::string server;
    std::vector<std::uint8_t> bytes;
    // Offset of the next byte to hand out; it never passes bytes.size(), because each read is cut
    // to what is left.
    size_t position = 0;
    // Largest number of bytes one read may return; 0 or less means no limit.
    int readLimit = 0;
    // Once at least 4 bytes have been read, further reads return 0 bytes with AMBREL_OK.
    bool zeroRead = false;
};
// Keyed by the number that ICCM_openProfile puts into both words of the caller's ICCM_Profile. An
// open profile has two equal words and an entry here; closing removes the entry and clears the
// second word.
std::map<long, ReadProfile> g_reading;

// Returns string literals, which must not be freed. Null for an unlisted result lets
// ambrel_getResultName build a text with the number instead.
const char *ResultName(int result)
{
    switch (result) {
    case AMBREL_OK:
        return "AMBREL_OK";
    case AMBREL_E_ARGUMENT:
        return "AMBREL_E_ARGUMENT (bad argument or refused login)";
    case AMBREL_E_UNKNOWN_HOST:
        return "AMBREL_E_UNKNOWN_HOST";
    case AMBREL_E_UNREACHABLE:
        return "AMBREL_E_UNREACHABLE";
    case AMBREL_E_LOGIN:
        return "AMBREL_E_LOGIN";
    case AMBREL_E_HANDLE:
        return "AMBREL_E_HANDLE";
    case AMBREL_E_REFUSED:
        return "AMBREL_E_REFUSED";
    case AMBREL_E_NOT_FOUND:
        return "AMBREL_E_NOT_FOUND";
    case AMBREL_E_NO_DEVICE:
        return "AMBREL_E_NO_DEVICE";
    case AMBREL_E_IO:
        return "AMBREL_E_IO";
    case AMBREL_E_PROFILE:
        return "AMBREL_E_PROFILE";
    case AMBREL_E_NO_MORE:
        return "AMBREL_E_NO_MORE";
    case AMBREL_E_TRANSFER:
        return "AMBREL_E_TRANSFER";
    case AMBREL_E_ID_TOO_LONG:
        return "AMBREL_E_ID_TOO_LONG";
    case AMBREL_E_PENDING:
        return "AMBREL_E_PENDING";
    case AMBREL_E_JOB_FAILED:
        return "AMBREL_E_JOB_FAILED";
    case AMBREL_E_EXISTS:
        return "AMBREL_E_EXISTS";
    case AMBREL_E_SANDBOX:
        return "AMBREL_E_SANDBOX";
    case AMBREL_E_NOT_READY:
        return "AMBREL_E_NOT_READY";
    case AMBREL_E_SHORT_READ:
        return "AMBREL_E_SHORT_READ";
    default:
        return nullptr;
    }
}

// Built-in languages are accepted even when the state has no strings for them. A session for "ja"
// can then be opened while each lookup in it answers AMBREL_E_NOT_FOUND.
bool KnownLanguage(const ServerState &state, const std::string &language)
{
    static const std::set<std::string> builtIn = {"en", "de", "fr", "it", "es",
                                                  "ja", "nl", "pt", "zh_CN"};
    return builtIn.count(language) || state.localised.count(language);
}

} // namespace

namespace ambrel::detail
{

// Returns false, with rc untouched, when the ticket is not an attribute request, which leaves it
// to the caller. True means the ticket was handled here and rc holds the answer.
bool AttributeTicketCheck(NB_Ticket *ticket, float *percent, int *status, int &rc)
{
    auto t = FindAttributeTicket(ticket);
    if (!t)
        return false;
    std::lock_guard<std::mutex> guard(t->mutex);
    if (!status) {
        rc = AMBREL_E_ARGUMENT;
        return true;
    }
    *status = t->complete ? 0 : AMBREL_TICKET_PENDING;
    // Progress has no steps in between: 0 until completion and then 100. The percentage is
    // optional, while a missing status gives AMBREL_E_ARGUMENT.
    if (percent)
        *percent = t->complete ? 100.0f : 0.0f;
    rc = AMBREL_OK;
    return true;
}

// Waits for a request to complete, with the same true and false meaning as AttributeTicketCheck.
// It does not take the library lock itself, and the wait gives up the ticket's mutex so that the
// worker can set complete.
bool AttributeTicketBlock(NB_Ticket *ticket, int &rc)
{
    auto t = FindAttributeTicket(ticket);
    if (!t)
        return false;
    std::unique_lock<std::mutex> lock(t->mutex);
    // A request that never completes (scripted) ends the wait after the
    // state's limit; the others complete after their delay.
    if (t->blockLimitMs >= 0) {
        // The predicate guards against spurious wake-ups. With a limit of 0 it is tested once and
        // the call answers AMBREL_E_PENDING at once.
        if (!t->done.wait_for(lock, std::chrono::milliseconds(t->blockLimitMs),
                              [&] { return t->complete; })) {
            rc = AMBREL_E_PENDING;
            return true;
        }
    } else {
        t->done.wait(lock, [&] { return t->complete; });
    }
    rc = AMBREL_OK;
    return true;
}

// Ends the caller's interest in a request, finished or not. The map entry goes first, so no new
// lookup finds the ticket; the worker thread may still hold its own reference, which keeps the
// memory valid until it is done.
bool AttributeTicketDestroy(NB_Ticket *ticket)
{
    std::shared_ptr<AttributeTicket> t;
    {
        std::lock_guard<std::mutex> guard(g_ticketMutex);
        auto it = ticket && ticket->impl ? g_attributeTickets.find(ticket->impl)
                                         : g_attributeTickets.end();
        if (it == g_attributeTickets.end())
            return false;
        t = it->second;
        g_attributeTickets.erase(it);
    }
    {
        // Taking the mutex settles the race with the worker: either the list was handed over
        // before this point, or the worker sees detached and frees its copy without touching the
        // caller's list.
        std::lock_guard<std::mutex> guard(t->mutex);
        t->detached = true;
        t->callback = nullptr;
    }
    // With impl cleared, a second destroy through the same NB_Ticket finds nothing and returns
    // false.
    ticket->impl = nullptr;
    return true;
}

// Closes a profile opened for reading and returns false for any other, leaving rc and id as they
// were. Erasing the entry frees the copied bytes.
bool CloseReadProfile(ICCM_Profile *profile, char **id, int &rc)
{
    if (!profile)
        return false;
    auto it = g_reading.find(profile->word1);
    if (it == g_reading.end() || profile->word2 != profile->word1)
        return false;
    g_reading.erase(it);
    // Makes the two words differ, so the same structure is turned away by ICCM_readProfile and by
    // another close.
    profile->word2 = 0;
    // Closing a read profile yields no profile ID, so the caller gets null and has nothing to
    // free.
    if (id)
        *id = nullptr;
    rc = AMBREL_OK;
    return true;
}

} // namespace ambrel::detail

extern "C" {

// Releases a text or block returned by these calls. Packed lists need one call for the list and
// none for the texts inside it.
void ambrel_free(void *block)
{
    std::free(block);
}

// The caller owns the returned text, so known names are copied as well. An unlisted result such as
// 999 gives "AMBREL_E_UNKNOWN (999)"; null means out of memory.
char *ambrel_getResultName(int result)
{
    const char *name = ResultName(result);
    return Dup(name ? name : "AMBREL_E_UNKNOWN (" + I(result) + ")");
}

// Releases the contents but not the structure itself, which belongs to the caller. Keys and values
// are separate blocks here, unlike the packed lists, so each is freed on its own.
void freeAmbrelAttributes(AmbrelAttributes *list)
{
    if (!list)
        return;
    for (int i = 0; i < list->count; ++i) {
        if (list->keys)
            std::free(list->keys[i]);
        if (list->values)
            std::free(list->values[i]);
    }
    std::free(list->keys);
    std::free(list->values);
    std::free(list->flags);
    // Clearing the pointers and the count makes a second call on the same list harmless, since
    // freeing null does nothing.
    list->keys = nullptr;
    list->values = nullptr;
    list->flags = nullptr;
    list->count = 0;
}

int INIT_connectUTF8(const char *server, const char *user, const char *password, int option1,
                     int option2, const char *application, int timeout1, int timeout2,
                     int timeout3, int retries, int flags, KVTM_Handle *handle, int reserved)
{
    Unique lock(Lock());
    // Logged before any check, so refused calls appear too. The password is replaced by "***";
    // null and an empty password both log as "null".
    Log("INIT_connectUTF8",
        Join({Quote(server), Quote(StripBom(user)), password && *password ? "***" : "null",
              I(option1), I(option2), Quote(application), I(timeout1), I(timeout2),
              I(timeout3), I(retries), I(flags), P(handle), I(reserved)}));
    if (!handle)
        return AMBREL_E_ARGUMENT;
    // The name is checked before Load uses it. A malformed name, an unknown server and an
    // unreachable one all give the same result, so the caller cannot tell them apart.
    if (!server || !ambrel::IsValidServerName(server))
        return AMBREL_E_UNKNOWN_HOST;
    auto state = Load(server);
    if (!state || !state->reachable)
        return AMBREL_E_UNKNOWN_HOST;
    // Comes before the login check, so a scripted result is returned whatever the user and
    // password are.
    if (int rc = Fault(lock, *state, "INIT_connectUTF8"))
        return rc;
    // A leading byte order mark is removed from both texts before they are compared and stored;
    // otherwise a marked name would not match the state's users.
    const std::string u = StripBom(user), pw = StripBom(password);
    // A missing argument, a scripted refusal, an unknown user and a wrong password share one
    // result. The handle is written only after this test, so a refused login leaves it unchanged.
    if (!user || !password || state->faults.refuseLogin ||
        std::find(state->users.begin(), state->users.end(), u) == state->users.end() ||
        !ambrel::CheckUserPassword(*state, u, pw))
        return AMBREL_E_BAD_PASSWORD;
    KVTM_Handle h = ambrel::detail::NewConnection(server, u, pw);
    *handle = h;
    ambrel::AppendCallLog("INIT_connectUTF8 -> " + ambrel::detail::HandleName(h));
    return AMBREL_OK;
}

// Asks the state afresh on each call, so a client can poll until the server is ready. A vanished
// connection gives AMBREL_E_HANDLE, missing state AMBREL_E_UNREACHABLE and a server still starting
// AMBREL_E_NOT_READY.
int INIT_serverIsReady(KVTM_Handle handle, int reserved)
{
    Unique lock(Lock());
    Log("INIT_serverIsReady", Join({ambrel::detail::HandleName(handle), I(reserved)}));
    std::string server;
    if (!ambrel::detail::ConnectionServer(handle, server))
        return AMBREL_E_HANDLE;
    auto state = Load(server);
    if (!state)
        return AMBREL_E_UNREACHABLE;
    if (int rc = Fault(lock, *state, "INIT_serverIsReady"))
        return rc;
    return state->ready ? AMBREL_OK : AMBREL_E_NOT_READY;
}

// Looks only at the table of connections. It neither loads the state nor applies faults, so a
// handle stays valid while its server cannot be reached.
int INIT_handleIsValid(KVTM_Handle handle, int reserved)
{
    Unique lock(Lock());
    Log("INIT_handleIsValid", Join({ambrel::detail::HandleName(handle), I(reserved)}));
    std::string server;
    return ambrel::detail::ConnectionServer(handle, server) ? AMBREL_OK : AMBREL_E_HANDLE;
}

int SERVER_getInfo(KVTM_Handle handle, SERVER_Info *info, int reserved)
{
    Unique lock(Lock());
    Log("SERVER_getInfo", Join({ambrel::detail::HandleName(handle), P(info), I(reserved)}));
    std::string server;
    if (!ambrel::detail::ConnectionServer(handle, server))
        return AMBREL_E_HANDLE;
    if (!info)
        return AMBREL_E_ARGUMENT;
    auto state = Load(server);
    if (!state)
        return AMBREL_E_UNREACHABLE;
    if (int rc = Fault(lock, *state, "SERVER_getInfo"))
        return rc;
    // Clears the structure only once the call can succeed, so earlier failures leave it as the
    // caller had it. It also zeroes the bytes behind each copied text.
    std::memset(info, 0, sizeof *info);
    // A state without its own server name falls back to the name the connection was made with, so
    // the field is not left blank.
    CopyText(info->serverName, sizeof info->serverName,
             state->serverName.empty() ? server : state->serverName);
    CopyText(info->version, sizeof info->version, state->serverVersion);
    CopyText(info->model, sizeof info->model, state->printerModel);
    CopyText(info->address, sizeof info->address, state->internalAddress);
    return AMBREL_OK;
}

int ATTR_openSession(KVTM_Handle handle, ATTR_Session *session, int reserved)
{
    Unique lock(Lock());
    Log("ATTR_openSession", Join({ambrel::detail::HandleName(handle), P(session), I(reserved)}));
    std::string server;
    if (!ambrel::detail::ConnectionServer(handle, server))
        return AMBREL_E_HANDLE;
    if (!session)
        return AMBREL_E_ARGUMENT;
    auto state = Load(server);
    if (!state)
        return AMBREL_E_UNREACHABLE;
    if (int rc = Fault(lock, *state, "ATTR_openSession"))
        return rc;
    // The record must be registered before the caller gets it, because later calls accept only
    // registered pointers. It is owned by the library until ATTR_closeSession deletes it.
    auto *s = new AmbrelAttrSession{ambrel::detail::NextId(), handle, server};
    ambrel::detail::AddSession(s);
    *session = s;
    return AMBREL_OK;
}

// Returns a key's values and their flags as two parallel arrays: flags[i] belongs to values[i].
// The caller frees both blocks, each with a single free.
int ATTR_getAttributeValues(ATTR_Session session, int scope, const char *key, char ***values,
                            int **flags, int *count, int reserved)
{
    Unique lock(Lock());
    Log("ATTR_getAttributeValues", Join({Name("attr", session), I(scope), Quote(key), P(values),
                                         P(flags), P(count), I(reserved)}));
    if (!Alive(session))
        return AMBREL_E_HANDLE;
    if (!key || !values || !flags || !count)
        return AMBREL_E_ARGUMENT;
    *values = nullptr;
    *flags = nullptr;
    *count = 0;
    auto state = Load(session->server);
    if (!state)
        return AMBREL_E_UNREACHABLE;
    if (int rc = Fault(lock, *state, "ATTR_getAttributeValues"))
        return rc;
    // An unknown key gives AMBREL_E_NOT_FOUND, whereas a known key without values succeeds with a
    // count of 0 and two blocks that still have to be freed.
    auto it = state->attributeValues.find(key);
    if (it == state->attributeValues.end())
        return AMBREL_E_NOT_FOUND;
    std::vector<std::string> texts;
    std::vector<int> words;
    for (const auto &v : it->second) {
        texts.push_back(v.value);
        words.push_back(v.flags);
    }
    *values = PackStrings(texts);
    *flags = PackInts(words);
    // Either block may have failed, so both are freed and reset. The caller never receives values
    // without their flags, and has nothing to free after an error.
    if (!*values || !*flags) {
        std::free(*values);
        std::free(*flags);
        *values = nullptr;
        *flags = nullptr;
        return AMBREL_E_IO;
    }
    *count = static_cast<int>(texts.size());
    return AMBREL_OK;
}

// Like ATTR_getAttributeValues, but each entry carries a name and a set of named values. The first
// pass measures, the second writes, and both must count the same texts or the block would be too
// small.
int ATTR_getAttributeValuesEx(ATTR_Session session, int scope, const char *key,
                              ATTR_ValueEntry **entries, int **flags, int *count, int reserved)
{
    Unique lock(Lock());
    Log("ATTR_getAttributeValuesEx", Join({Name("attr", session), I(scope), Quote(key),
                                           P(entries), P(flags), P(count), I(reserved)}));
    if (!Alive(session))
        return AMBREL_E_HANDLE;
    if (!key || !entries || !flags || !count)
        return AMBREL_E_ARGUMENT;
    *entries = nullptr;
    *flags = nullptr;
    *count = 0;
    auto state = Load(session->server);
    if (!state)
        return AMBREL_E_UNREACHABLE;
    if (int rc = Fault(lock, *state, "ATTR_getAttributeValuesEx"))
        return rc;
    auto it = state->attributeEntries.find(key);
    if (it == state->attributeEntries.end())
        return AMBREL_E_NOT_FOUND;
    const auto &list = it->second;
    // One block: the entries, then every named value, then the texts.
    size_t namedCount = 0, textBytes = 0;
    for (const auto &e : list) {
        namedCount += e.values.size();
        textBytes += e.name.size() + 1;
        // The 2 stands for the terminating zeros of name and value. An entry "A" with the pair "w"
        // = "210" needs 2 + (1 + 3 + 2) = 8 bytes of text.
        for (const auto &[n, v] : e.values)
            textBytes += n.size() + v.size() + 2;
    }
    // One zeroed entry more than needed follows the entries, and likewise one after the named
    // values. The texts come last because char data needs no alignment, while the two arrays of
    // structures do.
    const size_t head = (list.size() + 1) * sizeof(ATTR_ValueEntry);
    const size_t named = (namedCount + 1) * sizeof(ATTR_NamedValue);
    auto *block = static_cast<char *>(std::calloc(1, head + named + textBytes + 1));
    if (!block)
        return AMBREL_E_IO;
    auto *out = reinterpret_cast<ATTR_ValueEntry *>(block);
    auto *nv = reinterpret_cast<ATTR_NamedValue *>(block + head);
    char *text = block + head + named;
    // Copies a text with its zero to the write position, moves that position on and returns where
    // the text begins. The block never moves, so these pointers stay valid until it is freed.
    auto put = [&text](const std::string &s) {
        std::memcpy(text, s.c_str(), s.size() + 1);
        char *at = text;
        text += s.size() + 1;
        return at;
    };
    std::vector<int> words;
    for (size_t i = 0; i < list.size(); ++i) {
        out[i].name = put(list[i].name);
        // Points at the next unused named value even if this entry has none, in which case it is
        // another entry's first pair or the spare one. Readers must go by count and not by the
        // pointer.
        out[i].values = nv;
        out[i].count = static_cast<int>(list[i].values.size());
        for (const auto &[n, v] : list[i].values) {
            nv->name = put(n);
            nv->value = put(v);
            ++nv;
        }
        words.push_back(list[i].flags);
    }
    *flags = PackInts(words);
    // The flags are a second block. Without them the entries are released as well, and the
    // caller's pointers are still null from the start of the call.
    if (!*flags) {
        std::free(block);
        return AMBREL_E_IO;
    }
    *entries = out;
    *count = static_cast<int>(list.size());
    return AMBREL_OK;
}

int ATTR_closeSession(ATTR_Session session, int reserved)
{
    return CloseSession("ATTR_closeSession", "attr", session, reserved);
}

// Starts a request and returns before the list is filled. Until completion or destruction of the
// ticket the caller must keep the list alive, because the worker thread writes through that
// pointer.
int JOBM_getJobAttributesEx(JOBM_Session session, const char *jobId, const char *kind,
                            AmbrelAttributes *list, NB_Ticket *ticket)
{
    Unique lock(Lock());
    Log("JOBM_getJobAttributesEx",
        Join({Name("jobm", session), Quote(jobId), Quote(kind), P(list), P(ticket)}));
    if (!Alive(session))
        return AMBREL_E_HANDLE;
    if (!jobId || !list || !ticket)
        return AMBREL_E_ARGUMENT;
    auto state = Load(session->server);
    if (!state)
        return AMBREL_E_UNREACHABLE;
    if (int rc = Fault(lock, *state, "JOBM_getJobAttributesEx"))
        return rc;
    const ServerJob *job = nullptr;
    for (const auto &j : state->jobs)
        if (j.id == jobId)
            job = &j;
    if (!job)
        return AMBREL_E_NOT_FOUND;
    // Earlier contents are overwritten, not freed, so a caller reusing a list must call
    // freeAmbrelAttributes first. The empty list can be freed at once, even if the request never
    // completes.
    list->keys = nullptr;
    list->values = nullptr;
    list->flags = nullptr;
    list->count = 0;
    auto t = std::make_shared<AttributeTicket>();
    {
        std::lock_guard<std::mutex> guard(g_ticketMutex);
        // The map holds one reference and the worker thread another. The address serves as key and
        // goes into the caller's ticket, from where the NB_ calls find their way back.
        g_attributeTickets[t.get()] = t;
    }
    ticket->impl = t.get();
    // No worker is started in this case, so complete stays false, a registered callback does not
    // run and the list stays empty. A negative limit becomes 0 because a negative blockLimitMs
    // means waiting without end.
    if (state->faults.ticketNeverCompletes) {
        t->blockLimitMs = std::max(0, state->faults.blockLimitMs);
        return AMBREL_OK;
    }
    // A negative delay counts as none. The request still completes on the worker thread, so with a
    // delay of 0 it may finish before or after this call returns.
    const int delay = std::max(0, state->attributeDelayMs);
    // The list is filled now (the caller keeps it alone until completion)
    // and handed over when the request completes on a library thread.
    AmbrelAttributes filled{};
    // Done while the library lock is held and the state is at hand. The worker gets only the
    // finished copy, so it needs neither the lock nor the state.
    FillAttributes(*state, *job, &filled);
    // The shared pointer is captured by value, so the ticket survives a destroy during the sleep.
    // The thread is detached and nobody joins it.
    std::thread([t, list, filled, delay]() mutable {
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        NB_Callback callback = nullptr;
        void *context = nullptr;
        {
            std::lock_guard<std::mutex> guard(t->mutex);
            // The caller has given up the request and may have released the list, so the copy is
            // freed here instead of handed over.
            if (t->detached) {
                freeAmbrelAttributes(&filled);
                return;
            }
            *list = filled;
            t->complete = true;
            // The callback is only chosen under the mutex and runs after it is released, so it may
            // check, wait for or destroy this same ticket without a deadlock.
            if (t->callback && !t->callbackRan) {
                t->callbackRan = true;
                callback = t->callback;
                context = t->context;
            }
        }
        // Waiting callers are woken before the callback runs, so a slow callback does not hold
        // them up.
        t->done.notify_all();
        if (callback)
            callback(context);
    }).detach();
    return AMBREL_OK;
}

// Arranges for the callback to run once, whatever the order of registration and completion. Before
// completion a new registration replaces the earlier one; afterwards the callback starts on a
// thread of its own.
int NB_registerCallback(NB_Ticket *ticket, void *context, NB_Callback callback)
{
    {
        // The library lock covers only the log entry and is released before the ticket's mutex is
        // taken.
        Unique lock(Lock());
        Log("NB_registerCallback", Join({P(ticket), P(context), P(reinterpret_cast<void *>(
                                                                     callback))}));
    }
    auto t = FindAttributeTicket(ticket);
    if (!t)
        return ticket ? AMBREL_E_HANDLE : AMBREL_E_ARGUMENT;
    if (!callback)
        return AMBREL_E_ARGUMENT;
    std::lock_guard<std::mutex> guard(t->mutex);
    // Registering again after the callback has run succeeds but starts nothing.
    if (t->callbackRan)
        return AMBREL_OK;
    // The worker has already passed its own check for a callback, so this call must start it. Both
    // checks run under the mutex, which is why the callback is neither missed nor run twice.
    if (t->complete) {
        t->callbackRan = true;
        RunCallbackOnLibraryThread(callback, context);
        return AMBREL_OK;
    }
    t->callback = callback;
    t->context = context;
    return AMBREL_OK;
}

int LOCL_openSession(KVTM_Handle handle, int scope, const char *language, const char *encoding,
                     LOCL_Session *session, int reserved)
{
    Unique lock(Lock());
    Log("LOCL_openSession", Join({ambrel::detail::HandleName(handle), I(scope), Quote(language),
                                  Quote(encoding), P(session), I(reserved)}));
    std::string server;
    if (!ambrel::detail::ConnectionServer(handle, server))
        return AMBREL_E_HANDLE;
    if (!language || !session)
        return AMBREL_E_ARGUMENT;
    auto state = Load(server);
    if (!state)
        return AMBREL_E_UNREACHABLE;
    // The language is passed as key, so it takes part in choosing the injected result. The other
    // calls give Fault no key.
    if (int rc = Fault(lock, *state, "LOCL_openSession", language))
        return rc;
    if (!KnownLanguage(*state, language))
        return AMBREL_E_NOT_FOUND;
    auto *s = new AmbrelLoclSession{ambrel::detail::NextId(), handle, server, language};
    ambrel::detail::AddSession(s);
    *session = s;
    return AMBREL_OK;
}

// Looks up a text in the table of the session's language. The context is logged but plays no part
// in the lookup.
int LOCL_getStringWithContext(LOCL_Session session, int context, const char *value, char **text,
                              int reserved)
{
    Unique lock(Lock());
    Log("LOCL_getStringWithContext",
        Join({Name("locl", session), I(context), Quote(value), P(text), I(reserved)}));
    if (!Alive(session))
        return AMBREL_E_HANDLE;
    if (!value || !text)
        return AMBREL_E_ARGUMENT;
    *text = nullptr;
    auto state = Load(session->server);
    if (!state)
        return AMBREL_E_UNREACHABLE;
    if (int rc = Fault(lock, *state, "LOCL_getStringWithContext"))
        return rc;
    // A language without a table and a value without an entry both give AMBREL_E_NOT_FOUND, with
    // the text left null. There is no fallback to another language.
    auto table = state->localised.find(session->language);
    if (table == state->localised.end())
        return AMBREL_E_NOT_FOUND;
    // The byte order mark is removed from the looked-up value, so marked and unmarked spellings
    // find the same entry.
    auto it = table->second.find(StripBom(value));
    if (it == table->second.end())
        return AMBREL_E_NOT_FOUND;
    *text = Dup(it->second);
    return *text ? AMBREL_OK : AMBREL_E_IO;
}

int LOCL_closeSession(LOCL_Session session, int reserved)
{
    return CloseSession("LOCL_closeSession", "locl", session, reserved);
}

// Appends a piece to the job's file and saves the whole state each time. Successive calls
// therefore build up the file in the order in which they are made.
int DL_writeBuffer(DL_Session session, const char *bytes, int length, int reserved)
{
    Unique lock(Lock());
    Log("DL_writeBuffer", Join({Name("dl", session), P(bytes), I(length), I(reserved)}));
    if (!Alive(session))
        return AMBREL_E_HANDLE;
    // A null pointer is accepted with a length of 0. Such a call adds nothing but still marks the
    // session as written.
    if ((!bytes && length) || length < 0)
        return AMBREL_E_ARGUMENT;
    auto state = Load(session->server);
    if (!state)
        return AMBREL_E_UNREACHABLE;
    if (int rc = Fault(lock, *state, "DL_writeBuffer"))
        return rc;
    for (auto &job : state->jobs) {
        if (job.id != session->jobId)
            continue;
        job.file.insert(job.file.end(), bytes, bytes + length);
        session->written = true;
        return ambrel::detail::Save(session->server, *state) ? AMBREL_OK : AMBREL_E_IO;
    }
    return AMBREL_E_NOT_FOUND;
}

// Marks the session and its job as cancelled but closes nothing, so the session remains
// registered. If the job is no longer in the state, the call still saves and succeeds.
int DL_cancel(DL_Session session, int reserved)
{
    Unique lock(Lock());
    Log("DL_cancel", Join({Name("dl", session), I(reserved)}));
    if (!Alive(session))
        return AMBREL_E_HANDLE;
    auto state = Load(session->server);
    if (!state)
        return AMBREL_E_UNREACHABLE;
    if (int rc = Fault(lock, *state, "DL_cancel"))
        return rc;
    session->cancelled = true;
    for (auto &job : state->jobs)
        if (job.id == session->jobId)
            job.status = "cancelled";
    return ambrel::detail::Save(session->server, *state) ? AMBREL_OK : AMBREL_E_IO;
}

// --- file transfer ---------------------------------------------------------

int FT_openSession(KVTM_Handle handle, FT_Session *session, int reserved)
{
    Unique lock(Lock());
    Log("FT_openSession", Join({ambrel::detail::HandleName(handle), P(session), I(reserved)}));
    std::string server;
    if (!ambrel::detail::ConnectionServer(handle, server))
        return AMBREL_E_HANDLE;
    if (!session)
        return AMBREL_E_ARGUMENT;
    auto state = Load(server);
    if (!state)
        return AMBREL_E_UNREACHABLE;
    if (int rc = Fault(lock, *state, "FT_openSession"))
        return rc;
    // Starts with no paths opened, so FT_read refuses each path until this same session has called
    // FT_open for it.
    auto *s = new AmbrelFtSession{ambrel::detail::NextId(), handle, server, {}};
    ambrel::detail::AddSession(s);
    *session = s;
    return AMBREL_OK;
}

// Common start of the path calls: log, session, state, faults, local path.
static int FtBegin(Unique &lock, const char *function, FT_Session session, const char *path,
                   std::string &local)
{
    if (!Alive(session))
        return AMBREL_E_HANDLE;
    if (!path)
        return AMBREL_E_ARGUMENT;
    auto state = Load(session->server);
    if (!state)
        return AMBREL_E_UNREACHABLE;
    if (int rc = Fault(lock, *state, function))
        return rc;
    // Runs after the faults, so a scripted result also appears for a path that would be refused.
    // The caller's local path is set only when this succeeds.
    if (!AreaPath(session->server, path, local))
        return AMBREL_E_SANDBOX;
    return AMBREL_OK;
}

// A missing file is a successful call with 0 in exists; a refused path is an error and leaves
// exists unchanged.
int FT_fileExists(FT_Session session, const char *path, int *exists, int reserved)
{
    Unique lock(Lock());
    Log("FT_fileExists", Join({Name("ft", session), Quote(path), P(exists), I(reserved)}));
    std::string local;
    if (int rc = FtBegin(lock, "FT_fileExists", session, path, local))
        return rc;
    if (!exists)
        return AMBREL_E_ARGUMENT;
    std::error_code error;
    *exists = fs::exists(fs::symlink_status(local, error)) ? 1 : 0;
    return AMBREL_OK;
}

// Lists one folder without descending into it. Entries and names share one block, so the caller
// frees list->entries once and no names.
int FT_dirList(FT_Session session, const char *path, FT_DirList *list, int reserved)
{
    Unique lock(Lock());
    Log("FT_dirList", Join({Name("ft", session), Quote(path), P(list), I(reserved)}));
    std::string local;
    if (int rc = FtBegin(lock, "FT_dirList", session, path, local))
        return rc;
    if (!list)
        return AMBREL_E_ARGUMENT;
    list->entries = nullptr;
    list->count = 0;
    std::error_code error;
    if (!fs::is_directory(local, error))
        return AMBREL_E_NOT_FOUND;
    struct Item {
        std::string name;
        int flags;
        long long size;
    };
    std::vector<Item> items;
    for (const auto &entry : fs::directory_iterator(local, error)) {
        std::error_code e;
        // The test for a directory follows links, so links are excluded explicitly: a link to a
        // folder is listed without the folder flag.
        const bool folder = entry.is_directory(e) && !entry.is_symlink(e);
        items.push_back({entry.path().filename().string(), folder ? FT_FLAG_FOLDER : 0,
                         folder ? 0LL : static_cast<long long>(entry.file_size(e))});
    }
    // The file system gives entries in no fixed order, so they are sorted to make results
    // repeatable. The comparison is by bytes, which puts "B" before "a".
    std::sort(items.begin(), items.end(),
              [](const Item &a, const Item &b) { return a.name < b.name; });
    // One zeroed entry more than needed ends the array and keeps the size above zero for an empty
    // folder. The names follow the array, each with its terminating zero.
    size_t bytes = (items.size() + 1) * sizeof(FT_DirEntry);
    for (const auto &it : items)
        bytes += it.name.size() + 1;
    auto *block = static_cast<char *>(std::calloc(1, bytes));
    if (!block)
        return AMBREL_E_IO;
    auto *entries = reinterpret_cast<FT_DirEntry *>(block);
    char *text = block + (items.size() + 1) * sizeof(FT_DirEntry);
    for (size_t i = 0; i < items.size(); ++i) {
        std::memcpy(text, items[i].name.c_str(), items[i].name.size() + 1);
        entries[i].name = text;
        entries[i].flags = items[i].flags;
        entries[i].size = items[i].size;
        text += items[i].name.size() + 1;
    }
    list->entries = entries;
    list->count = static_cast<int>(items.size());
    return AMBREL_OK;
}

// Deletes a folder with everything in it. Paths the session opened inside it stay in its set, and
// reading them afterwards answers AMBREL_E_NOT_FOUND.
int FT_rmrfdir(FT_Session session, const char *path, int reserved)
{
    Unique lock(Lock());
    Log("FT_rmrfdir", Join({Name("ft", session), Quote(path), I(reserved)}));
    std::string local;
    if (int rc = FtBegin(lock, "FT_rmrfdir", session, path, local))
        return rc;
    const std::string area = ambrel::TransferArea(session->server);
    // AreaPath accepts the area itself, as "/" or "/.", so it has to be excluded here; otherwise
    // one call would remove the whole area.
    if (fs::path(local).lexically_normal() == fs::path(area).lexically_normal())
        return AMBREL_E_SANDBOX;
    std::error_code error;
    // symlink_status looks at the link and not at its target, so a link to a folder is answered
    // with AMBREL_E_NOT_FOUND and its target keeps its contents.
    if (!fs::is_directory(fs::symlink_status(local, error)))
        return AMBREL_E_NOT_FOUND;
    fs::remove_all(local, error);
    // An error may come halfway through, so after AMBREL_E_IO part of the folder can already be
    // gone.
    return error ? AMBREL_E_IO : AMBREL_OK;
}

// Creates a single level: "/a/b" needs "/a" to exist and otherwise gives AMBREL_E_NOT_FOUND.
int FT_mkdir(FT_Session session, const char *path, int reserved)
{
    Unique lock(Lock());
    Log("FT_mkdir", Join({Name("ft", session), Quote(path), I(reserved)}));
    std::string local;
    if (int rc = FtBegin(lock, "FT_mkdir", session, path, local))
        return rc;
    std::error_code error;
    if (fs::exists(fs::symlink_status(local, error))) {
        // Loaded again because FtBegin does not hand out its state. The setting forgives only an
        // existing folder; a file of that name gives AMBREL_E_EXISTS either way.
        auto state = Load(session->server);
        return state && state->mkdirExistingSucceeds && fs::is_directory(local, error)
                   ? AMBREL_OK
                   : AMBREL_E_EXISTS;
    }
    if (!fs::is_directory(fs::path(local).parent_path(), error))
        return AMBREL_E_NOT_FOUND;
    return fs::create_directory(local, error) ? AMBREL_OK : AMBREL_E_IO;
}

// Copies a local file to the server path, replacing a file already there. The target folder must
// exist, and the path need not be opened first.
int FT_putFile(FT_Session session, const char *localPath, const char *serverPath, int reserved)
{
    Unique lock(Lock());
    Log("FT_putFile",
        Join({Name("ft", session), Quote(localPath), Quote(serverPath), I(reserved)}));
    std::string local;
    if (int rc = FtBegin(lock, "FT_putFile", session, serverPath, local))
        return rc;
    if (!localPath)
        return AMBREL_E_ARGUMENT;
    std::error_code error;
    if (!fs::is_directory(fs::path(local).parent_path(), error))
        return AMBREL_E_NOT_FOUND;
    // A folder is not replaced by a file, so an upload needs the full target name and not just the
    // folder to put it in.
    if (fs::is_directory(local, error))
        return AMBREL_E_EXISTS;
    // The local file is read only when it is a regular file, as far as its
    // size; the server's copy is written beside its place and renamed over
    // it only when whole, so a full disk fails the upload and leaves an
    // earlier copy as it was.
    char *bytes = nullptr;
    size_t size = 0;
    if (brain_ReadDataFile(localPath, SIZE_MAX - 1, &bytes, &size) != 0)
        return AMBREL_E_NOT_FOUND;
    const int replaced = brain_ReplaceFile(local.c_str(), bytes, size);
    // The buffer belongs to this call and is freed before the result is examined, so both outcomes
    // release it.
    std::free(bytes);
    return replaced == 0 ? AMBREL_OK : AMBREL_E_IO;
}

int FT_open(FT_Session session, const char *path, int reserved)
{
    Unique lock(Lock());
    Log("FT_open", Join({Name("ft", session), Quote(path), I(reserved)}));
    std::string local;
    if (int rc = FtBegin(lock, "FT_open", session, path, local))
        return rc;
    std::error_code error;
    if (!fs::is_regular_file(local, error))
        return AMBREL_E_NOT_FOUND;
    // Opening the same path twice leaves one entry, so a single FT_close ends both.
    session->open.insert(path);
    return AMBREL_OK;
}

// Reads from an absolute offset and keeps no position between calls. length is the buffer's size
// on entry and the number of bytes read on return.
int FT_read(FT_Session session, const char *path, void *buffer, int offset, int *length,
            int reserved)
{
    Unique lock(Lock());
    Log("FT_read", Join({Name("ft", session), Quote(path), P(buffer), I(offset),
                         length ? I(*length) : "null", I(reserved)}));
    std::string local;
    if (int rc = FtBegin(lock, "FT_read", session, path, local))
        return rc;
    if (!buffer || !length || *length < 0 || offset < 0)
        return AMBREL_E_ARGUMENT;
    // Tested with the path as given, so an unopened path or another spelling of an opened one
    // answers AMBREL_E_HANDLE.
    if (!session->open.count(path))
        return AMBREL_E_HANDLE;
    std::ifstream in(local, std::ios::binary);
    if (!in)
        return AMBREL_E_NOT_FOUND;
    in.seekg(offset);
    // Reaching the end is not an error: for a 10-byte file, offset 8 and length 4 give 2 bytes,
    // and offset 10 gives 0, both with AMBREL_OK. The caller recognises the end by the short
    // count.
    in.read(static_cast<char *>(buffer), *length);
    *length = static_cast<int>(in.gcount());
    return AMBREL_OK;
}

// Only removes the path from the session's set, so it needs neither the state nor the file. A path
// not opened, or already closed, gives AMBREL_E_NOT_FOUND.
int FT_close(FT_Session session, const char *path, int reserved)
{
    Unique lock(Lock());
    Log("FT_close", Join({Name("ft", session), Quote(path), I(reserved)}));
    if (!Alive(session))
        return AMBREL_E_HANDLE;
    if (!path)
        return AMBREL_E_ARGUMENT;
    return session->open.erase(path) ? AMBREL_OK : AMBREL_E_NOT_FOUND;
}

// Removes a file, or a link to a file without its target. Folders and links to folders are
// answered with AMBREL_E_NOT_FOUND; FT_rmrfdir is the call for folders.
int FT_delete(FT_Session session, const char *path, int reserved)
{
    Unique lock(Lock());
    Log("FT_delete", Join({Name("ft", session), Quote(path), I(reserved)}));
    std::string local;
    if (int rc = FtBegin(lock, "FT_delete", session, path, local))
        return rc;
    std::error_code error;
    if (!fs::exists(fs::symlink_status(local, error)) || fs::is_directory(local, error))
        return AMBREL_E_NOT_FOUND;
    // Done before the removal, so this session must open the path again even if the removal fails.
    // Other sessions keep their own entries.
    session->open.erase(path);
    return fs::remove(local, error) ? AMBREL_OK : AMBREL_E_IO;
}

int FT_closeSession(FT_Session session, int reserved)
{
    return CloseSession("FT_closeSession", "ft", session, reserved);
}

// --- server profiles -------------------------------------------------------

int ICCM_openProfile(COLR_Session session, const char *name, int mode, ICCM_Profile *profile,
                     int reserved)
{
    Unique lock(Lock());
    Log("ICCM_openProfile", Join({session && ambrel::detail::HasSession(session)
                                      ? "colr#" + I(session->id)
                                      : std::string("colr#?"),
                                  Quote(name), I(mode), P(profile), I(reserved)}));
    // The session and its connection are checked in two steps, because the connection's server
    // name is needed below to load the state.
    if (!session || !ambrel::detail::HasSession(session))
        return AMBREL_E_HANDLE;
    std::string server;
    if (!ambrel::detail::ConnectionServer(session->connection, server))
        return AMBREL_E_HANDLE;
    if (!name || !profile || mode != 1)
        return AMBREL_E_ARGUMENT;
    // Cleared before anything else can fail, so a profile left over from an earlier opening is not
    // mistaken for the result of this call.
    profile->word1 = 0;
    profile->word2 = 0;
    auto state = Load(server);
    if (!state)
        return AMBREL_E_UNREACHABLE;
    if (int rc = Fault(lock, *state, "ICCM_openProfile"))
        return rc;
    std::string id = StripBom(name);
    // One leading "%" is dropped, so "%abc" and "abc" name the same profile, while "%%abc" looks
    // for "%abc".
    if (!id.empty() && id[0] == '%')
        id.erase(0, 1);
    for (const auto &p : state->profiles) {
        if (p.id != id)
            continue;
        // A profile that is listed but has no data counts as missing, so each opened profile has
        // at least one byte to read.
        if (p.bytes.empty())
            return AMBREL_E_NOT_FOUND;
        ReadProfile r;
        r.server = server;
        r.bytes = p.bytes;
        r.readLimit = state->faults.readLimit;
        r.zeroRead = state->faults.zeroRead;
        // Overwrites the size field, the first four bytes of an ICC profile in big-endian order:
        // 70000 becomes 00 01 11 70. The data keeps its length, so the declared size can differ
        // from what can be read. A negative setting leaves the field alone.
        if (state->faults.profileSize >= 0 && r.bytes.size() >= 4) {
            const auto size = static_cast<std::uint32_t>(state->faults.profileSize);
            r.bytes[0] = static_cast<std::uint8_t>(size >> 24);
            r.bytes[1] = static_cast<std::uint8_t>(size >> 16);
            r.bytes[2] = static_cast<std::uint8_t>(size >> 8);
            r.bytes[3] = static_cast<std::uint8_t>(size);
        }
        const long handle = ambrel::detail::NextId();
        g_reading[handle] = std::move(r);
        profile->word1 = handle;
        profile->word2 = handle;
        return AMBREL_OK;
    }
    return AMBREL_E_NOT_FOUND;
}

// Hands out the profile in order, from where the last read stopped. count is the buffer's size on
// entry and the number of bytes delivered on return; a read may deliver less than asked before the
// end is reached.
int ICCM_readProfile(ICCM_Profile *profile, void *buffer, int *count, int reserved)
{
    Unique lock(Lock());
    Log("ICCM_readProfile", Join({profile ? "profile#" + I(profile->word1) : "null", P(buffer),
                                  count ? I(*count) : "null", I(reserved)}));
    if (!profile)
        return AMBREL_E_ARGUMENT;
    auto it = g_reading.find(profile->word1);
    if (it == g_reading.end() || profile->word2 != profile->word1)
        return AMBREL_E_HANDLE;
    if (!buffer || !count || *count < 0)
        return AMBREL_E_ARGUMENT;
    ReadProfile &r = it->second;
    auto state = Load(r.server);
    // Without the state only the faults are skipped. The read itself goes on, since the bytes were
    // copied at opening.
    if (state) {
        if (int rc = Fault(lock, *state, "ICCM_readProfile"))
            return rc;
        // A delay in Fault releases the lock, and the profile may have been closed meanwhile. The
        // old iterator could then be invalid, so the entry is looked up again.
        it = g_reading.find(profile->word1);
        if (it == g_reading.end())
            return AMBREL_E_HANDLE;
    }
    ReadProfile &rp = it->second;
    size_t want = static_cast<size_t>(*count);
    // With 10 bytes, a limit of 4 and a count of 8, successive reads return 4, 4 and 2 bytes, and
    // the next one returns 0 with AMBREL_E_SHORT_READ.
    if (rp.readLimit > 0)
        want = std::min(want, static_cast<size_t>(rp.readLimit));
    // The first 4 bytes are always obtainable, so a reader can learn the declared size before the
    // reads run dry. The result is then AMBREL_OK with 0 bytes, and a loop waiting for the end
    // must cope with that.
    if (rp.zeroRead && rp.position >= 4)
        want = 0;
    const size_t left = rp.bytes.size() - rp.position;
    const size_t n = std::min(want, left);
    if (n)
        std::memcpy(buffer, rp.bytes.data() + rp.position, n);
    rp.position += n;
    *count = static_cast<int>(n);
    // At the end of the profile a read answers AMBREL_E_SHORT_READ with 0.
    return n == 0 && left == 0 && want > 0 ? AMBREL_E_SHORT_READ : AMBREL_OK;
}

// Looks up a medium by its number and then one of its values by key. An unknown medium and an
// unknown key give the same AMBREL_E_NOT_FOUND, with value left null; a found text belongs to the
// caller.
int PCAT_getInternalValueForMID(KVTM_Handle handle, int mediaId, const char *key, char **value,
                                int reserved)
{
    Unique lock(Lock());
    Log("PCAT_getInternalValueForMID", Join({ambrel::detail::HandleName(handle), I(mediaId),
                                             Quote(key), P(value), I(reserved)}));
    std::string server;
    if (!ambrel::detail::ConnectionServer(handle, server))
        return AMBREL_E_HANDLE;
    if (!key || !value)
        return AMBREL_E_ARGUMENT;
    *value = nullptr;
    auto state = Load(server);
    if (!state)
        return AMBREL_E_UNREACHABLE;
    if (int rc = Fault(lock, *state, "PCAT_getInternalValueForMID"))
        return rc;
    auto media = state->paperCatalog.find(mediaId);
    if (media == state->paperCatalog.end())
        return AMBREL_E_NOT_FOUND;
    auto it = media->second.find(key);
    if (it == media->second.end())
        return AMBREL_E_NOT_FOUND;
    *value = Dup(it->second);
    return *value ? AMBREL_OK : AMBREL_E_IO;
}

} // extern "C"
