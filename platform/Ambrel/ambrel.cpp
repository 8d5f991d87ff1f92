// The library calls: every call logs itself, reads the server's state from
// its folder and writes changes back before it answers.
#include "platform/Ambrel/ambrel.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "engine/brain/brain.h"
#include "platform/Ambrel/ambrelinternal.h"

using ambrel::ServerJob;
using ambrel::ServerProfile;
using ambrel::ServerState;
using ambrel::detail::Load;
using ambrel::detail::Lock;
using ambrel::detail::Log;
using ambrel::detail::Quote;
using ambrel::detail::ReadBoundedFile;
using ambrel::detail::Save;
using ambrel::detail::TakeNumber;

namespace
{

using ambrel::detail::I;
using ambrel::detail::InjectedLogged;
using ambrel::detail::Join;
using ambrel::detail::kBom;
using ambrel::detail::P;
using ambrel::detail::S;
using ambrel::detail::StripBom;

using Guard = std::lock_guard<std::recursive_mutex>;

// A login; the user name and password copies in its record go with it,
// whether it ends by INIT_disconnect or with the program.
struct Connection {
    // Copying is ruled out because the record owns two malloc'd strings: a copy would hold the
    // same pointers, and the second destructor would free them again.
    Connection() = default;
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;
    ~Connection()
    {
        std::free(record.userName);
        std::free(record.password);
    }
    // KVTM_Handle is the address of this member, so a Connection must stay at one heap address for
    // as long as it is registered; g_connections therefore holds it through a unique_ptr.
    KVTM_Connection record = {};
    std::string server;
};

// The library's side of a download ticket. DL_writeFile makes it with new and puts it in
// g_tickets, the caller's NB_Ticket points to it through impl, and NB_destroy takes it out of the
// set and deletes it.
struct Ticket {
    std::string server;
    std::string jobId;
    // Percentages to answer, one per check. It must not be empty, since NB_checkTicket takes
    // size() - 1 as its last index; DL_writeFile puts in 0, 50, 100 when the state names none.
    std::vector<float> progress;
    size_t next = 0;
    // Copied from the server's faults when the ticket is made, so a later change of the state does
    // not alter a ticket already handed out.
    int errorAt100 = 0;
};

// A profile between ICCM_createProfile and ICCM_closeProfile. Type, descriptions and written bytes
// gather here in memory; the server's state gets a profile only when the close succeeds.
struct PendingProfile {
    std::string server;
    int type = 3;
    std::map<std::string, std::string> descriptions;
    std::string fileName;
    std::vector<std::uint8_t> bytes;
    // The description of the data set attached by ICCM_fromDataset, or "attached" when that set
    // has none; it stays empty when no set was attached.
    std::string dataSet;
};

// One counter for connections, sessions and pending profiles alike, so within the log a number
// such as the 7 in "dl#7" is not shared with a "conn#7" drawn from it. It is plain shared data and
// must be touched only under Lock().
long g_nextId = 1;
// Keyed by the address of the record inside each Connection. A lookup compares pointer values and
// does not read through the handle, so an unknown or ended handle can be turned down without
// touching its memory.
std::map<KVTM_Handle, std::unique_ptr<Connection>> g_connections;
// Addresses of the open sessions of every kind. The pointers do not own: CloseSession erases the
// entry and deletes the object. Calls test membership here before they read a field of a session.
std::set<const void *> g_sessions;
std::set<const Ticket *> g_tickets;
// Profiles being built, keyed by the number that the caller's ICCM_Profile carries in word1.
std::map<long, PendingProfile> g_pending;

// The handle's name in the log. The id is read only after the handle was found in the map, so an
// ended handle is logged as "conn#?" and is not dereferenced.
std::string H(KVTM_Handle handle)
{
    return handle && g_connections.count(handle) ? "conn#" + I(handle->id) : "conn#?";
}
// The same for sessions: kind "dl" with id 7 gives "dl#7", while a null, closed or unknown session
// gives "dl#?".
template <typename T> std::string SessionName(const char *kind, const T *session)
{
    return session && g_sessions.count(session) ? std::string(kind) + "#" + I(session->id)
                                                : std::string(kind) + "#?";
}

// The login behind a handle, or null when the handle is null, unknown or already disconnected. The
// pointer belongs to g_connections and ends with INIT_disconnect.
Connection *Find(KVTM_Handle handle)
{
    if (!handle)
        return nullptr;
    auto it = g_connections.find(handle);
    return it == g_connections.end() ? nullptr : it->second.get();
}

// A session can work only while it is registered and its login is still open. INIT_disconnect
// leaves the sessions of the login registered, so from then on their calls answer AMBREL_E_HANDLE
// although they can still be closed. The order of the tests matters: session->connection is read
// only after the session was found.
template <typename T> bool Alive(const T *session)
{
    return session && g_sessions.count(session) && Find(session->connection);
}

// The code a call answers when the state asks it to fail (0: no fault).
int Injected(const ServerState &state, const char *function)
{
    // Callers write "if (int rc = ...)", so an entry whose code is AMBREL_OK counts as no fault,
    // just like a missing entry.
    const auto it = state.faults.failCalls.find(function);
    return it == state.faults.failCalls.end() ? AMBREL_OK : it->second;
}

// The kind a profile type has in the "ICC.ALL.%<id>.TYPE" properties.
const char *ProfileKind(int type)
{
    switch (type) {
    case 1:
        return "RGBSOURCE";
    case 2:
        return "SIMULATION";
    case 5:
        return "DEVICELINK";
    // Every type without its own case is an output profile, among them 3, the type a
    // PendingProfile starts with.
    default:
        return "OUTPUT";
    }
}

// The stored colour properties with the "ICC.ALL" properties of the
// server's profiles (a stored property of the same key wins).
std::map<std::string, std::string> AllProperties(const ServerState &state)
{
    std::map<std::string, std::string> all = state.colourProperties;
    // emplace leaves a key that is already there untouched, which is what lets the stored property
    // win. A profile with type 2 and id "x" adds "ICC.ALL.%x.TYPE" with the value "SIMULATION".
    for (const auto &p : state.profiles)
        all.emplace("ICC.ALL.%" + p.id + ".TYPE", ProfileKind(p.type));
    return all;
}

// Returns a malloc'd copy that the receiver must release with free, or null when memory runs out.
// It copies by size, not up to the first zero byte, so data with zero bytes inside survives; the
// terminator comes on top.
char *Dup(const std::string &text)
{
    char *copy = static_cast<char *>(std::malloc(text.size() + 1));
    if (!copy)
        return nullptr;
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
    return copy;
}

// calloc with one extra slot makes the list null-terminated, and it makes an empty list a real
// block instead of null. The receiver releases the strings and the list, for instance with
// freeStringList and the number of items.
char **DupList(const std::vector<std::string> &items)
{
    char **list = static_cast<char **>(std::calloc(items.size() + 1, sizeof(char *)));
    if (!list)
        return nullptr;
    for (size_t i = 0; i < items.size(); ++i)
        list[i] = Dup(items[i]);
    return list;
}

// Cuts the id to AMBREL_JOB_ID_SIZE - 1 characters and terminates it. snprintf writes just the
// text and its terminator, so a smaller buffer is enough when the caller has checked the length of
// the id first, as DL_getJobID does for "print" sessions.
void CopyId(char *buffer, const std::string &id)
{
    std::snprintf(buffer, AMBREL_JOB_ID_SIZE, "%s", id.c_str());
}

// The result points into the given state. It is valid only as long as that state, a change made
// through it lasts only once Save has run, and callers finish with it before they add another job.
ServerJob *FindJob(ServerState &state, const char *id)
{
    if (!id)
        return nullptr;
    for (auto &job : state.jobs)
        if (job.id == id)
            return &job;
    return nullptr;
}

// Writes a job number as an id of jobIdLength characters: "J", zeros, digits. With length 8,
// number 42 becomes "J", five zeros (8 - 1 - 2) and "42", so "J0000042". A length of zero or less
// gives the bare digits.
std::string JobIdOf(const ServerState &state, int number)
{
    std::string digits = std::to_string(number);
    // The cap leaves room for the terminator in a buffer of AMBREL_JOB_ID_SIZE bytes, so CopyId
    // does not cut an id made here.
    int length = std::min(state.faults.jobIdLength, AMBREL_JOB_ID_SIZE - 1);
    if (length <= 0)
        return digits;
    // With no room for "J" and all the digits only the last digits are kept. At length 2 the
    // numbers 142 and 242 both become "42", which is why NewJobId has to look for ids already
    // taken.
    if (static_cast<int>(digits.size()) + 1 > length)
        return digits.substr(digits.size() - length);
    return "J" + std::string(length - 1 - digits.size(), '0') + digits;
}

// A job id no job of the state has; empty when none was found (only
// possible when the jobIdLength fault cuts ids short).
std::string NewJobId(ServerState &state)
{
    // The test is made on the finished id and not on the number, because different numbers can
    // shorten to the same id. When no number is found the empty result makes the callers answer
    // AMBREL_E_REFUSED.
    const int number = TakeNumber(state.nextJobNumber, state.jobs.size(), [&](int n) {
        return FindJob(state, JobIdOf(state, n).c_str()) != nullptr;
    });
    return number > 0 ? JobIdOf(state, number) : std::string();
}

// A ticket number no ticket of the state has (there is always one).
int NewTicketNumber(ServerState &state)
{
    return TakeNumber(state.nextTicketNumber, state.tickets.size(),
                      [&](int n) { return state.tickets.count(n) > 0; });
}

// Accepts a plain or a pretty device name, whichever list the caller got it from. A null name is
// no device, and the noDevices fault hides every device.
bool HasDevice(const ServerState &state, const char *device)
{
    if (!device || state.faults.noDevices)
        return false;
    return std::find(state.devices.begin(), state.devices.end(), device) != state.devices.end() ||
           std::find(state.prettyDevices.begin(), state.prettyDevices.end(), device) !=
               state.prettyDevices.end();
}

// dset records travel as a flat byte image of their fields.
class Writer
{
public:
    // Numbers are written in the byte order of the machine, and Reader copies them back the same
    // way, so an image can be read only where that order is the same.
    void U32(std::uint32_t v) { Raw(&v, 4); }
    void Raw(const void *p, size_t n)
    {
        const auto *b = static_cast<const std::uint8_t *>(p);
        bytes.insert(bytes.end(), b, b + n);
    }
    // A presence word comes first, so null and the empty string stay different: null is the word
    // 0, "" is 1 and 0, and "ab" is 1, 2 and the two characters, 10 bytes in all. The terminator
    // is not stored.
    void Str(const char *s)
    {
        U32(s ? 1 : 0);
        if (s) {
            U32(static_cast<std::uint32_t>(std::strlen(s)));
            Raw(s, std::strlen(s));
        }
    }
    // Writes the count and then the elements, each `size` bytes wide. A null pointer is written as
    // count 0 whatever count was given, so null and empty arrays both come back as null.
    void Arr(const void *p, std::uint32_t count, size_t size)
    {
        U32(p ? count : 0);
        if (p && count)
            Raw(p, count * size);
    }
    std::vector<std::uint8_t> bytes;
};

// A cursor over an image written by Writer. It keeps a reference, so the vector must outlive it.
// Each read first checks that enough bytes are left and returns false when not; after a false the
// position no longer matches a field, so the caller has to stop reading.
class Reader
{
public:
    explicit Reader(const std::vector<std::uint8_t> &b) : bytes_(b) {}
    bool U32(std::uint32_t &v) { return Raw(&v, 4); }
    bool Raw(void *p, size_t n)
    {
        // pos_ does not pass the size, so the subtraction cannot wrap; comparing pos_ + n with the
        // size could overflow for a large n.
        if (bytes_.size() - pos_ < n)
            return false;
        // An empty vector may have a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (n)
            std::memcpy(p, bytes_.data() + pos_, n);
        pos_ += n;
        return true;
    }
    // Leaves `s` as it was when the string is absent, so the caller must start with null.
    // Otherwise `s` becomes a malloc'd, terminated string that the caller owns.
    bool Str(char *&s)
    {
        std::uint32_t present = 0, length = 0;
        if (!U32(present))
            return false;
        if (!present)
            return true;
        // The length is checked against the remaining bytes before malloc, so a damaged length
        // cannot ask for more memory than the image could fill.
        if (!U32(length) || bytes_.size() - pos_ < length)
            return false;
        s = static_cast<char *>(std::malloc(length + 1));
        if (!s)
            return false;
        Raw(s, length);
        s[length] = '\0';
        return true;
    }
    // Count 0 leaves `p` alone, so the caller must start with null here too. T must have the
    // element size that was given to Writer::Arr, or the position slips for all fields after it.
    template <typename T> bool Arr(T *&p, std::uint32_t &count)
    {
        if (!U32(count))
            return false;
        if (!count)
            return true;
        // Dividing the remaining bytes avoids the product count * sizeof(T), which might overflow:
        // with 10 bytes left and 4-byte elements at most 2 fit, so a count of 3 fails.
        if ((bytes_.size() - pos_) / sizeof(T) < count)
            return false;
        p = static_cast<T *>(std::malloc(count * sizeof(T)));
        if (!p)
            return false;
        return Raw(p, count * sizeof(T));
    }
    // Decode asks this last, so an image with bytes left over is rejected like one that is too
    // short.
    bool AtEnd() const { return pos_ == bytes_.size(); }

private:
    const std::vector<std::uint8_t> &bytes_;
    size_t pos_ = 0;
};

// The order and width of these writes are the whole format: there are no tags, so Decode must read
// the same fields in the same order. A field added, dropped or moved here needs the same change
// there, and images already stored no longer decode.
std::vector<std::uint8_t> Encode(const dset &d)
{
    Writer w;
    w.U32(d.version);
    w.Raw(d.datetime, sizeof d.datetime);
    // Fields of this kind are copied as four raw bytes, which relies on their type in dset being
    // exactly that wide.
    w.Raw(&d.dataType, 4);
    w.Str(d.description);
    w.Raw(&d.dataStyle, 4);
    w.Str(d.comments);
    w.Str(d.instrument);
    w.Raw(&d.sourceSpace, 4);
    w.Raw(&d.measSpace, 4);
    w.Raw(&d.measScale, 4);
    w.Raw(d.whitePoint, sizeof d.whitePoint);
    // A null attribute list counts as empty whatever its size field says, so the loop does not
    // read through a null pointer. The strings have different lengths, so each is written by Str
    // and not as one block by Arr.
    std::uint32_t attributes = d.attributes ? d.attributes_dimension_1_size : 0;
    w.U32(attributes);
    for (std::uint32_t i = 0; i < attributes; ++i)
        w.Str(d.attributes[i]);
    w.Str(d.username);
    w.Raw(&d.numRepeats, 4);
    w.Raw(&d.numSetsPerRepeat, 4);
    w.Arr(d.origmax, d.origmax_dimension_1_size, sizeof(float));
    w.Arr(d.currentmax, d.currentmax_dimension_1_size, sizeof(float));
    w.Arr(d.numSamplesPerSet, d.numSamplesPerSet_dimension_1_size, sizeof(int32_t));
    w.Raw(&d.numSourceComponents, 4);
    w.Raw(&d.numMeasComponents, 4);
    w.Arr(d.data, d.data_dimension_1_size, sizeof(float));
    w.Arr(d.numCusSplinePointsPerSet, d.numCusSplinePointsPerSet_dimension_1_size, sizeof(int32_t));
    w.Raw(&d.splineMethod, 4);
    w.Arr(d.cusSplinePoints, d.cusSplinePoints_dimension_1_size, sizeof(float));
    w.Arr(d.privateData, d.privateData_dimension_1_size, 1);
    w.Arr(d.reserved, d.reserved_dimension_1_size, 1);
    return w.bytes;
}

// Also takes a record that Decode gave up half way: the fields not reached are still null from
// calloc, and free ignores null. Every pointer field added to dset must be released here.
void FreeDset(dset *d)
{
    if (!d)
        return;
    std::free(d->description);
    std::free(d->comments);
    std::free(d->instrument);
    // The strings go before the array that holds their addresses.
    if (d->attributes)
        for (std::uint32_t i = 0; i < d->attributes_dimension_1_size; ++i)
            std::free(d->attributes[i]);
    std::free(d->attributes);
    std::free(d->username);
    std::free(d->origmax);
    std::free(d->currentmax);
    std::free(d->numSamplesPerSet);
    std::free(d->data);
    std::free(d->numCusSplinePointsPerSet);
    std::free(d->cusSplinePoints);
    std::free(d->privateData);
    std::free(d->reserved);
    std::free(d);
}

// Builds a dset from an image made by Encode, or returns null when the image is short, has bytes
// left over or memory runs out. The caller owns the result. calloc matters twice: Str and Arr
// leave absent fields untouched, and FreeDset needs null in the fields not yet read.
dset *Decode(const std::vector<std::uint8_t> &bytes)
{
    auto *d = static_cast<dset *>(std::calloc(1, sizeof(dset)));
    if (!d)
        return nullptr;
    Reader r(bytes);
    // The && chain stops at the first failed read; anything read after that would be taken from
    // the wrong position.
    bool ok = r.U32(d->version) && r.Raw(d->datetime, sizeof d->datetime) &&
              r.Raw(&d->dataType, 4) && r.Str(d->description) && r.Raw(&d->dataStyle, 4) &&
              r.Str(d->comments) && r.Str(d->instrument) && r.Raw(&d->sourceSpace, 4) &&
              r.Raw(&d->measSpace, 4) && r.Raw(&d->measScale, 4) &&
              r.Raw(d->whitePoint, sizeof d->whitePoint);
    std::uint32_t attributes = 0;
    // Each attribute takes at least the 4 bytes of its presence word, so a count above the size of
    // the image cannot be right. Testing it before calloc keeps the allocation in proportion to
    // the input.
    ok = ok && r.U32(attributes) && attributes <= bytes.size();
    if (ok && attributes) {
        d->attributes = static_cast<char **>(std::calloc(attributes, sizeof(char *)));
        ok = d->attributes != nullptr;
        // Set before the strings are read, so that FreeDset releases those already decoded when a
        // later one fails; the entries not reached are null.
        if (ok)
            d->attributes_dimension_1_size = attributes;
        for (std::uint32_t i = 0; ok && i < attributes; ++i)
            ok = r.Str(d->attributes[i]);
    }
    ok = ok && r.Str(d->username) && r.Raw(&d->numRepeats, 4) && r.Raw(&d->numSetsPerRepeat, 4) &&
         r.Arr(d->origmax, d->origmax_dimension_1_size) &&
         r.Arr(d->currentmax, d->currentmax_dimension_1_size) &&
         r.Arr(d->numSamplesPerSet, d->numSamplesPerSet_dimension_1_size) &&
         r.Raw(&d->numSourceComponents, 4) && r.Raw(&d->numMeasComponents, 4) &&
         r.Arr(d->data, d->data_dimension_1_size) &&
         r.Arr(d->numCusSplinePointsPerSet, d->numCusSplinePointsPerSet_dimension_1_size) &&
         r.Raw(&d->splineMethod, 4) &&
         r.Arr(d->cusSplinePoints, d->cusSplinePoints_dimension_1_size) &&
         r.Arr(d->privateData, d->privateData_dimension_1_size) &&
         r.Arr(d->reserved, d->reserved_dimension_1_size) && r.AtEnd();
    // The stored bytes were copied as they were, so the terminator is put in here to make the
    // field a string whatever the image held.
    d->datetime[DSET_DATETIME_LENGTH] = '\0';
    if (!ok) {
        FreeDset(d);
        return nullptr;
    }
    return d;
}

// Checks the ICC header just far enough to catch an incomplete profile: the signature "acsp" at
// offset 36, and the size stated in the first four bytes against the bytes collected. A profile of
// which only a part was written therefore fails at ICCM_closeProfile.
bool LooksLikeIccProfile(const std::vector<std::uint8_t> &b)
{
    if (b.size() < 132)
        return false;
    // ICC numbers are big-endian, so the bytes are put together by hand: 0, 0, 2, 12 give 2 * 256
    // + 12 = 524.
    std::uint32_t declared = (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) |
                             (std::uint32_t(b[2]) << 8) | b[3];
    return std::memcmp(b.data() + 36, "acsp", 4) == 0 && declared == b.size();
}

} // namespace

namespace ambrel::detail
{
// Takes no lock itself, like the other helpers in this namespace; the caller must hold Lock(),
// since they all work on the shared counter, map or set.
long NextId()
{
    return g_nextId++;
}
// Registers a login without the tests of KVTM_connectUTF8: server, user and password are taken as
// given. The handle ends by INIT_disconnect like any other.
KVTM_Handle NewConnection(const std::string &server, const std::string &user,
                          const std::string &password)
{
    auto connection = std::make_unique<Connection>();
    connection->server = server;
    connection->record.id = g_nextId++;
    connection->record.userName = Dup(user);
    connection->record.password = Dup(password);
    // Moving the unique_ptr into the map does not move the Connection, so this address stays valid
    // as the handle.
    KVTM_Handle h = &connection->record;
    g_connections[h] = std::move(connection);
    return h;
}
// Copies the name of the login's server out; when the handle is unknown it returns false and
// leaves `server` as it was.
bool ConnectionServer(KVTM_Handle handle, std::string &server)
{
    Connection *c = Find(handle);
    if (!c)
        return false;
    server = c->server;
    return true;
}
std::string HandleName(KVTM_Handle handle)
{
    return H(handle);
}
// Makes a session made elsewhere known to SessionName, Alive and OpenSessionCount. The pointer
// must be taken out again before its object is freed.
void AddSession(const void *session)
{
    g_sessions.insert(session);
}
bool HasSession(const void *session)
{
    return session && g_sessions.count(session);
}
// Only forgets the address; freeing the object stays with the caller.
void RemoveSession(const void *session)
{
    g_sessions.erase(session);
}
} // namespace ambrel::detail

extern "C" {

// Releases a single block such as a string made by Dup. For a list it would free only the array
// and not the strings, which is what freeStringList is for.
void Ambrel_free(void *block)
{
    std::free(block);
}

// Frees `count` strings and then the array. The null at the end of a list is not looked for, so
// the count must be the one that came with the list.
void freeStringList(char **list, int count)
{
    if (!list)
        return;
    for (int i = 0; i < count; ++i)
        std::free(list[i]);
    std::free(list);
}

// Checks in a fixed order: arguments, server, injected fault, credential, user. A wrong credential
// and an unknown user both answer AMBREL_E_LOGIN, and *handle is written only on success.
int KVTM_connectUTF8(const char *server, const char *user, const char *clientName,
                     const char *credential, int timeout, int retries, KVTM_Handle *handle,
                     int reserved)
{
    Guard guard(Lock());
    // The credential goes into the log only as "***" or "null", so that the log shows whether one
    // was given but not which.
    Log("KVTM_connectUTF8",
        Join({Quote(server), Quote(user), Quote(clientName), credential ? "***" : "null",
              I(timeout), I(retries), P(handle), I(reserved)}));
    if (!server || !user || !handle)
        return AMBREL_E_ARGUMENT;
    // A state that does not load and one marked unreachable give the same answer. The mark is
    // tested here at login; the other calls below answer AMBREL_E_UNREACHABLE when Load yields
    // nothing.
    auto state = Load(server);
    if (!state || !state->reachable)
        return AMBREL_E_UNREACHABLE;
    if (int rc = Injected(*state, "KVTM_connectUTF8"))
        return rc;
    // A null credential passes the argument check above and fails here, as a refused login and not
    // as a wrong argument.
    if (state->faults.refuseLogin || !credential || !ambrel::CheckCredential(*state, credential))
        return AMBREL_E_LOGIN;
    if (std::find(state->users.begin(), state->users.end(), user) == state->users.end())
        return AMBREL_E_LOGIN;
    auto connection = std::make_unique<Connection>();
    connection->server = server;
    connection->record.id = g_nextId++;
    // With this fault the login succeeds but its record carries an empty user name and password.
    // COLR_openSession compares with the record, so the real user name is then refused there.
    bool anonymous = state->faults.anonymousLogin;
    connection->record.userName = Dup(anonymous ? "" : user);
    connection->record.password = Dup(anonymous ? "" : credential);
    KVTM_Handle h = &connection->record;
    g_connections[h] = std::move(connection);
    *handle = h;
    // A second log line, because the first was written before the connection had its number.
    ambrel::AppendCallLog("KVTM_connectUTF8 -> conn#" + I(h->id));
    return AMBREL_OK;
}

// Erasing the entry destroys the Connection and with it the strings of its record, so userName and
// password must not be used afterwards. Sessions of this login are not closed; they merely stop
// being Alive.
int INIT_disconnect(KVTM_Handle handle, void *reserved)
{
    Guard guard(Lock());
    Log("INIT_disconnect", Join({H(handle), P(reserved)}));
    Connection *c = Find(handle);
    if (!c)
        return AMBREL_E_HANDLE;
    g_connections.erase(handle);
    return AMBREL_OK;
}

// Saves the PPD of one locale to `path`. The locale must match exactly; there is no fallback to
// another table of the same language as in L10N_getString.
int KVTM_getPPDEx(KVTM_Handle handle, int flags, const char *format, const char *locale,
                  const char *path, int reserved)
{
    Guard guard(Lock());
    Log("KVTM_getPPDEx",
        Join({H(handle), I(flags), Quote(format), Quote(locale), Quote(path), I(reserved)}));
    Connection *c = Find(handle);
    if (!c)
        return AMBREL_E_HANDLE;
    if (!locale || !path)
        return AMBREL_E_ARGUMENT;
    auto state = Load(c->server);
    if (!state)
        return AMBREL_E_UNREACHABLE;
    if (state->faults.ppdOnlyEnUS && std::strcmp(locale, "en_US") != 0)
        return AMBREL_E_NOT_FOUND;
    auto it = state->ppds.find(locale);
    if (it == state->ppds.end())
        return AMBREL_E_NOT_FOUND;
    // Written beside its place and renamed over it only when whole: a full
    // disk fails the download and leaves no empty or cut file behind.
    return brain_ReplaceFile(path, it->second.data(), it->second.size()) == 0 ? AMBREL_OK
                                                                              : AMBREL_E_IO;
}

// The common body of both device list calls. `function` serves twice, as the name in the log and
// as the key of the injected fault, so each call can be made to fail on its own.
static int DeviceList(const char *function, KVTM_Handle handle, char ***list, int *count,
                      int reserved, bool pretty)
{
    Guard guard(Lock());
    Log(function, Join({H(handle), P(list), P(count), I(reserved)}));
    Connection *c = Find(handle);
    if (!c)
        return AMBREL_E_HANDLE;
    if (!list || !count)
        return AMBREL_E_ARGUMENT;
    *list = nullptr;
    *count = 0;
    auto state = Load(c->server);
    if (!state)
        return AMBREL_E_UNREACHABLE;
    if (int rc = Injected(*state, function))
        return rc;
    // A server without pretty names answers with the plain ones. The reference points into the
    // loaded state, so the names are copied out before the state goes.
    const auto &names =
        pretty && !state->prettyDevices.empty() ? state->prettyDevices : state->devices;
    // No devices is an error and not an empty list, so a caller that gets AMBREL_OK has at least
    // one name.
    if (state->faults.noDevices || names.empty())
        return AMBREL_E_NO_DEVICE;
    *list = DupList(names);
    *count = static_cast<int>(names.size());
    return AMBREL_OK;
}

int DEV_getDeviceNameList(KVTM_Handle handle, char ***list, int *count, int reserved)
{
    return DeviceList("DEV_getDeviceNameList", handle, list, count, reserved, false);
}

int DEV_getPrettyDeviceNameList(KVTM_Handle handle, char ***list, int *count, int reserved)
{
    return DeviceList("DEV_getPrettyDeviceNameList", handle, list, count, reserved, true);
}

// Creates the job on the server at once, with status "downloading" and no file; DL_writeFile fills
// it later. The queue must be "hold" or "print", and "print" is remembered in the session because
// it changes how the id is handed out and what closing does.
int DL_openSession(KVTM_Handle handle, const char *queue, const char *jobName, const char *user,
                   DL_Session *session, int reserved)
{
    Guard guard(Lock());
    Log("DL_openSession",
        Join({H(handle), Quote(queue), Quote(jobName), Quote(user), P(session), I(reserved)}));
    Connection *c = Find(handle);
    if (!c)
        return AMBREL_E_HANDLE;
    if (!queue || !session)
        return AMBREL_E_ARGUMENT;
    const bool print = std::strcmp(queue, "print") == 0;
    if (std::strcmp(queue, "hold") != 0 && !print)
        return AMBREL_E_NOT_FOUND;
    auto state = Load(c->server);
    if (!state)
        return AMBREL_E_UNREACHABLE;
    if (int rc = InjectedLogged(*state, "DL_openSession"))
        return rc;
    ServerJob job;
    job.id = NewJobId(*state);
    if (job.id.empty())
        return AMBREL_E_REFUSED;
    job.name = S(jobName);
    job.user = S(user);
    job.status = "downloading";
    job.queue = queue;
    state->jobs.push_back(job);
    if (!Save(c->server, *state))
        return AMBREL_E_IO;
    // The session is made only after the job was saved, so a failed save leaves no session behind
    // for the caller to close.
    auto *s = new AmbrelDlSession{g_nextId++, handle, c->server, job.id};
    s->print = print;
    g_sessions.insert(s);
    *session = s;
    return AMBREL_OK;
}

// The id comes from the session, so a state that cannot be loaded is no error here; the state is
// read just to find an injected fault.
int DL_getJobID(DL_Session session, char *buffer, int reserved)
{
    Guard guard(Lock());
    Log("DL_getJobID", Join({SessionName("dl", session), P(buffer), I(reserved)}));
    if (!Alive(session))
        return AMBREL_E_HANDLE;
    if (!buffer)
        return AMBREL_E_ARGUMENT;
    if (auto state = Load(session->server))
        if (int rc = InjectedLogged(*state, "DL_getJobID"))
            return rc;
    // The verification program's "print" downloads pass 64-byte buffers.
    if (session->print && session->jobId.size() >= AMBREL_WORK_JOB_ID_SIZE)
        return AMBREL_E_ID_TOO_LONG;
    CopyId(buffer, session->jobId);
    return AMBREL_OK;
}

// The whole transfer happens inside this call: when it returns AMBREL_OK the job already has its
// file. The ticket only plays back progress for callers that poll it.
int DL_writeFile(DL_Session session, const char *path, NB_Ticket *ticket)
{
    Guard guard(Lock());
    Log("DL_writeFile", Join({SessionName("dl", session), Quote(path), P(ticket)}));
    if (!Alive(session))
        return AMBREL_E_HANDLE;
    if (!path || !ticket)
        return AMBREL_E_ARGUMENT;
    // The file is read before the state is loaded, so an unreadable file changes nothing on the
    // server.
    std::vector<std::uint8_t> bytes;
    if (!ReadBoundedFile(path, bytes))
        return AMBREL_E_IO;
    auto state = Load(session->server);
    if (!state)
        return AMBREL_E_UNREACHABLE;
    ServerJob *job = FindJob(*state, session->jobId.c_str());
    if (!job)
        return AMBREL_E_NOT_FOUND;
    job->file = std::move(bytes);
    // A "hold" job is complete once it has its file. A "print" job keeps its status until
    // DL_closeSession submits it.
    if (!session->print)
        job->status = "held";
    session->written = true;
    if (!Save(session->server, *state))
        return AMBREL_E_IO;
    auto *t = new Ticket;
    t->server = session->server;
    t->jobId = session->jobId;
    t->progress =
        state->progress.empty() ? std::vector<float>{0.0f, 50.0f, 100.0f} : state->progress;
    t->errorAt100 = state->faults.errorAt100;
    g_tickets.insert(t);
    // The caller's ticket holds only this pointer; the object stays in g_tickets until NB_destroy,
    // even when the session is closed earlier.
    ticket->impl = t;
    return AMBREL_OK;
}

// Ends a session of any kind: logged, refused for an unknown handle, freed.
extern "C++" template <typename T>
int CloseSession(const char *function, const char *kind, T *session, const std::string &reserved)
{
    // The mutex is recursive, and it has to be: DL_closeSession calls this function while it holds
    // the lock.
    Guard guard(Lock());
    Log(function, Join({SessionName(kind, session), reserved}));
    // Tests only that the session is registered and not that it is Alive, so a session can still
    // be closed, and its memory released, after its login has ended.
    if (!session || !g_sessions.count(session))
        return AMBREL_E_HANDLE;
    g_sessions.erase(session);
    delete session;
    return AMBREL_OK;
}

// "hold" sessions, cancelled ones and unknown handles take the plain way out. Each path reaches
// CloseSession exactly once, so each call is logged once.
int DL_closeSession(DL_Session session, int reserved)
{
    Guard guard(Lock());
    if (!session || !g_sessions.count(session) || !session->print || session->cancelled)
        return CloseSession("DL_closeSession", "dl", session, I(reserved));
    // Closing a "print" download submits its job: the server prints it.
    const std::string server = session->server;
    // The server name and job id are copied out because CloseSession deletes the session, and the
    // submission below still needs both.
    const std::string jobId = session->jobId;
    int rc = CloseSession("DL_closeSession", "dl", session, I(reserved));
    if (rc != AMBREL_OK)
        return rc;
    // From here on the session is gone whatever is returned: an error code now speaks of the
    // submission, and closing again would answer AMBREL_E_HANDLE.
    auto state = Load(server);
    if (!state)
        return AMBREL_E_UNREACHABLE;
    ServerJob *job = FindJob(*state, jobId.c_str());
    if (!job)
        return AMBREL_E_NOT_FOUND;
    ambrel::detail::PrintJob(server, *state, *job);
    return Save(server, *state) ? AMBREL_OK : AMBREL_E_IO;
}

// Prepares a ticket before its first use. It only clears the pointer and frees nothing; NB_destroy
// is what releases a ticket.
void NB_zero(NB_Ticket *ticket)
{
    Guard guard(Lock());
    Log("NB_zero", P(ticket));
    if (ticket)
        ticket->impl = nullptr;
}

// Answers the next progress value of a download. With the list 0, 50, 100 four calls give 0, 50,
// 100 and 100. A failed transfer still returns AMBREL_OK and is told through *error, so a caller
// must look at both.
int NB_checkTicket(NB_Ticket *ticket, float *percent, int reserved, int *error)
{
    Guard guard(Lock());
    Log("NB_checkTicket", Join({P(ticket), P(percent), I(reserved), P(error)}));
    int attributeResult = AMBREL_OK;
    // Tickets of attribute requests are handled by a function of their own, asked first; only a
    // ticket it does not claim is looked up as a download. NB_block and NB_destroy use the same
    // order.
    if (ambrel::detail::AttributeTicketCheck(ticket, percent, error, attributeResult))
        return attributeResult;
    if (!ticket || !percent || !error)
        return AMBREL_E_ARGUMENT;
    auto *t = static_cast<Ticket *>(ticket->impl);
    if (!t || !g_tickets.count(t))
        return AMBREL_E_HANDLE;
    // `next` stops at the size of the list and the index at its last element, so the last
    // percentage repeats however often the caller asks.
    size_t index = std::min(t->next, t->progress.size() - 1);
    if (t->next < t->progress.size())
        ++t->next;
    *percent = t->progress[index];
    *error = *percent >= 100.0f ? t->errorAt100 : 0;
    // The failure becomes visible on the server as well: the job turns to "error", and for a
    // "print" job JOBM_getJobAttribute then answers AMBREL_E_JOB_FAILED to "has been printed?".
    if (*percent >= 100.0f && t->errorAt100) {
        auto state = Load(t->server);
        if (state) {
            if (ServerJob *job = FindJob(*state, t->jobId.c_str()))
                job->status = "error";
            Save(t->server, *state);
        }
    }
    return AMBREL_OK;
}

// For a download there is nothing to wait for, since DL_writeFile stored the file before it
// returned. The progress list is not moved and the error at 100 percent is not reported here; only
// NB_checkTicket does that.
int NB_block(NB_Ticket *ticket)
{
    {
        Guard guard(Lock());
        Log("NB_block", P(ticket));
    }
    // An attribute request is waited for outside the library lock.
    int attributeResult = AMBREL_OK;
    if (ambrel::detail::AttributeTicketBlock(ticket, attributeResult))
        return attributeResult;
    return ticket ? AMBREL_OK : AMBREL_E_ARGUMENT;
}

// Can be called twice: impl is cleared at the end, and a null or unknown pointer is passed over
// and still answers AMBREL_OK. Membership in g_tickets is tested before the object is deleted.
int NB_destroy(NB_Ticket *ticket)
{
    Guard guard(Lock());
    Log("NB_destroy", P(ticket));
    if (!ticket)
        return AMBREL_E_ARGUMENT;
    if (ambrel::detail::AttributeTicketDestroy(ticket))
        return AMBREL_OK;
    auto *t = static_cast<Ticket *>(ticket->impl);
    if (t && g_tickets.count(t)) {
        g_tickets.erase(t);
        delete t;
    }
    ticket->impl = nullptr;
    return AMBREL_OK;
}

int JOBM_openSession(KVTM_Handle handle, JOBM_Session *session, int reserved)
{
    Guard guard(Lock());
    Log("JOBM_openSession", Join({H(handle), P(session), I(reserved)}));
    Connection *c = Find(handle);
    if (!c)
        return AMBREL_E_HANDLE;
    if (!session)
        return AMBREL_E_ARGUMENT;
    // Opening needs nothing from the state but its faults, so a session opens even when the state
    // cannot be loaded; the calls that work on jobs then answer AMBREL_E_UNREACHABLE.
    if (auto state = Load(c->server))
        if (int rc = InjectedLogged(*state, "JOBM_openSession"))
            return rc;
    auto *s = new AmbrelJobmSession{g_nextId++, handle, c->server};
    g_sessions.insert(s);
    *session = s;
    return AMBREL_OK;
}

int JOBM_closeSession(JOBM_Session session, int reserved)
{
    return CloseSession("JOBM_closeSession", "jobm", session, I(reserved));
}

int JOBM_setJobAttribute(JOBM_Session session, const char *jobId, const char *key,
                         const char *value, int reserved)
{
    Guard guard(Lock());
    Log("JOBM_setJobAttribute",
        Join({SessionName("jobm", session), Quote(jobId), Quote(key), Quote(value), I(reserved)}));
    if (!Alive(session))
        return AMBREL_E_HANDLE;
    if (!jobId || !key || !value)
        return AMBREL_E_ARGUMENT;
    auto state = Load(session->server);
    if (!state)
        return AMBREL_E_UNREACHABLE;
    if (int rc = InjectedLogged(*state, "JOBM_setJobAttribute", key))
        return rc;
    ServerJob *job = FindJob(*state, jobId);
    if (!job)
        return AMBREL_E_NOT_FOUND;
    // Adds the attribute or replaces its value. The key "status" lands in this map as well and
    // does not change the job's own status field, which is the one JOBM_getJobAttribute reads.
    job->attributes[key] = value;
    return Save(session->server, *state) ? AMBREL_OK : AMBREL_E_IO;
}

// Two keys are answered from the state of the job and not from its attributes: "status" and, for a
// job in the "print" queue, "has been printed?". Everything else must have been stored. The string
// returned through `value` belongs to the caller.
int JOBM_getJobAttribute(JOBM_Session session, const char *jobId, const char *key, char **value,
                         int reserved)
{
    Guard guard(Lock());
    Log("JOBM_getJobAttribute",
        Join({SessionName("jobm", session), Quote(jobId), Quote(key), P(value), I(reserved)}));
    if (!Alive(session))
        return AMBREL_E_HANDLE;
    if (!jobId || !key || !value)
        return AMBREL_E_ARGUMENT;
    auto state = Load(session->server);
    if (!state)
        return AMBREL_E_UNREACHABLE;
    if (int rc = InjectedLogged(*state, "JOBM_getJobAttribute", key))
        return rc;
    ServerJob *job = FindJob(*state, jobId);
    if (!job)
        return AMBREL_E_NOT_FOUND;
    if (std::strcmp(key, "status") == 0) {
        *value = Dup(job->status);
        return AMBREL_OK;
    }
    // For a job in another queue this key is an ordinary attribute, and AMBREL_E_NOT_FOUND unless
    // somebody has set it.
    if (std::strcmp(key, "has been printed?") == 0 && job->queue == "print") {
        if (job->status == "error")
            return AMBREL_E_JOB_FAILED;
        *value = Dup(ambrel::detail::JobPrinted(*state, *job) ? "yes" : "no");
        return AMBREL_OK;
    }
    auto it = job->attributes.find(key);
    if (it == job->attributes.end())
        return AMBREL_E_NOT_FOUND;
    *value = Dup(it->second);
    return AMBREL_OK;
}

// Accepts only the two actions that need no new job. Just the status changes: a cancelled job
// stays in the job list with its file and attributes.
int JOBM_performActionForSingleJob(JOBM_Session session, int action, const char *jobId,
                                   int reserved)
{
    Guard guard(Lock());
    Log("JOBM_performActionForSingleJob",
        Join({SessionName("jobm", session), I(action), Quote(jobId), I(reserved)}));
    if (!Alive(session))
        return AMBREL_E_HANDLE;
    if (!jobId || (action != AMBREL_ACTION_CANCEL && action != AMBREL_ACTION_REPROCESS))
        return AMBREL_E_ARGUMENT;
    auto state = Load(session->server);
    if (!state)
        return AMBREL_E_UNREACHABLE;
    if (int rc = InjectedLogged(*state, "JOBM_performActionForSingleJob"))
        return rc;
    ServerJob *job = FindJob(*state, jobId);
    if (!job)
        return AMBREL_E_NOT_FOUND;
    // 2 deletes (cancels) the job; 5 processes it again in place.
    job->status = action == AMBREL_ACTION_CANCEL ? "cancelled" : "done ripping";
    return Save(session->server, *state) ? AMBREL_OK : AMBREL_E_IO;
}

// Handles the three actions that make a new job out of an existing one. Duplicate and rip copy the
// job into the "hold" queue; process runs ProcessHeldJob. The original is kept in every case, and
// newJobId is written only after the state was saved.
int JOBM_performActionAndWaitForNewJobID(JOBM_Session session, int action, const char *jobId,
                                         char *newJobId, int reserved)
{
    Guard guard(Lock());
    Log("JOBM_performActionAndWaitForNewJobID",
        Join({SessionName("jobm", session), I(action), Quote(jobId), P(newJobId), I(reserved)}));
    if (!Alive(session))
        return AMBREL_E_HANDLE;
    if (!jobId || !newJobId ||
        (action != AMBREL_ACTION_PROCESS && action != AMBREL_ACTION_DUPLICATE &&
         action != AMBREL_ACTION_RIP))
        return AMBREL_E_ARGUMENT;
    auto state = Load(session->server);
    if (!state)
        return AMBREL_E_UNREACHABLE;
    if (int rc = InjectedLogged(*state, "JOBM_performActionAndWaitForNewJobID"))
        return rc;
    ServerJob *original = FindJob(*state, jobId);
    if (!original)
        return AMBREL_E_NOT_FOUND;
    if (action != AMBREL_ACTION_PROCESS) {
        // The verification program's actions write into 64-byte buffers: an
        // id that does not fit is refused before any job is made.
        ServerJob job = *original;
        job.id = NewJobId(*state);
        if (job.id.empty())
            return AMBREL_E_REFUSED;
        // The loaded state is dropped here without Save, so nothing on the server has changed.
        if (job.id.size() >= AMBREL_WORK_JOB_ID_SIZE)
            return AMBREL_E_ID_TOO_LONG;
        // The copy is held whichever queue the original was in. A duplicate otherwise keeps the
        // status, file and attributes it copied, and "parent job ID" leads back to the original.
        job.queue = "hold";
        job.attributes["parent job ID"] = jobId;
        if (action == AMBREL_ACTION_RIP) {
            job.status = "done ripping";
            const int number = NewTicketNumber(*state);
            // The ticket number travels as an attribute: a caller reads "VDR ID" with
            // JOBM_getJobAttribute and passes the number to the PAGEMAN calls to get the strings
            // and data stored below.
            job.attributes["VDR ID"] = std::to_string(number);
            ambrel::PageTicket ticket;
            std::string velmar = state->processedVelmarState;
            // A text set in the server's state wins. Without one it is built from the job's output
            // profile: a "KVOutProfile" of "abc" gives "output_profile=abc,", with the comma at
            // the end. Without either the ticket gets no such string.
            if (velmar.empty()) {
                auto it = job.attributes.find("KVOutProfile");
                if (it != job.attributes.end())
                    velmar = "output_profile=" + StripBom(it->second.c_str()) + ",";
            }
            if (!velmar.empty())
                ticket.strings["VelmarState"] = velmar;
            if (!state->processedGoalData.empty())
                ticket.data["CalibMGoalData"] = state->processedGoalData;
            state->tickets[number] = ticket;
        }
        // Job and ticket are saved together, so the "VDR ID" of a saved job has its ticket beside
        // it.
        state->jobs.push_back(job);
        if (!Save(session->server, *state))
            return AMBREL_E_IO;
        CopyId(newJobId, job.id);
        return AMBREL_OK;
    }
    // The held job is processed into a new one, which the printer prints.
    ServerJob job = *original;
    job.id = NewJobId(*state);
    if (job.id.empty())
        return AMBREL_E_REFUSED;
    job.status = "done ripping";
    // The new job starts without the file it copied from the original; ProcessHeldJob is given
    // both jobs.
    job.file.clear();
    std::string error;
    // On failure only the original's new status is saved; the new job has not been added yet, so
    // it does not show up in the list.
    if (!ambrel::detail::ProcessHeldJob(session->server, *state, *original, job, error)) {
        original->status = "error";
        Save(session->server, *state);
        return AMBREL_E_JOB_FAILED;
    }
    original->status = "processed";
    const int number = NewTicketNumber(*state);
    // A processed job names its origin under "original job ID", while duplicates and rips use
    // "parent job ID"; code that follows these links has to know both keys.
    job.attributes["original job ID"] = jobId;
    job.attributes["VDR ID"] = std::to_string(number);
    ambrel::PageTicket ticket;
    std::string velmar = state->processedVelmarState;
    // The same rule as for a rip, except that the profile found by OutputProfileOf comes first and
    // the attribute "KVOutProfile" is used only when that is empty.
    if (velmar.empty()) {
        // The output profile the job printed with.
        std::string output = ambrel::detail::OutputProfileOf(*state, job);
        auto it = job.attributes.find("KVOutProfile");
        if (output.empty() && it != job.attributes.end())
            output = StripBom(it->second.c_str());
        if (!output.empty())
            velmar = "output_profile=" + output + ",";
    }
    if (!velmar.empty())
        ticket.strings["VelmarState"] = velmar;
    if (!state->processedGoalData.empty())
        ticket.data["CalibMGoalData"] = state->processedGoalData;
    state->tickets[number] = ticket;
    state->jobs.push_back(job);
    if (!Save(session->server, *state))
        return AMBREL_E_IO;
    CopyId(newJobId, job.id);
    return AMBREL_OK;
}

// Lists the ids of the jobs that meet all conditions of the selection. *count goes both ways: on
// entry how many ids the caller wants, on return how many were written.
int JOBM_getJobListWithSelectedAttributes(JOBM_Session session, int first, int capacity,
                                          char **buffers, const JOBM_Selection *selection,
                                          int *word, int *count, int reserved)
{
    Guard guard(Lock());
    // The text for the log is put together before the arguments are checked, so it has to cope
    // with null arrays itself.
    std::string conditions;
    if (selection)
        for (int i = 0; i < selection->count; ++i)
            conditions += (i ? " " : "") + Quote(selection->names ? selection->names[i] : nullptr) +
                          "=" + Quote(selection->values ? selection->values[i] : nullptr);
    Log("JOBM_getJobListWithSelectedAttributes",
        Join({SessionName("jobm", session), I(first), I(capacity), P(buffers),
              "{" + conditions + "}", P(word), count ? I(*count) : "null", I(reserved)}));
    if (!Alive(session))
        return AMBREL_E_HANDLE;
    if (!buffers || !selection || !count || capacity < 0 || first < 0 || selection->count < 0 ||
        (selection->count > 0 && (!selection->names || !selection->values)))
        return AMBREL_E_ARGUMENT;
    auto state = Load(session->server);
    if (!state)
        return AMBREL_E_UNREACHABLE;
    // The smaller of the two limits holds: with capacity 10 and *count 3 at most 3 ids are
    // written. A *count of zero or less lists nothing and still succeeds.
    int limit = std::min(capacity, *count);
    int listed = 0, skipped = 0;
    // New jobs are added at the end, so walking backwards puts the newest first.
    for (auto it = state->jobs.rbegin(); it != state->jobs.rend() && listed < limit; ++it) {
        bool match = true;
        for (int i = 0; match && i < selection->count; ++i) {
            const char *name = selection->names[i];
            const char *value = selection->values[i];
            // A condition without a name matches no job, so the result is an empty list and not an
            // error.
            if (!name) {
                match = false;
                break;
            }
            std::optional<std::string> actual;
            if (std::strcmp(name, "status") == 0) {
                actual = it->status;
            } else {
                auto a = it->attributes.find(name);
                if (a != it->attributes.end())
                    actual = a->second;
            }
            // A condition without a value only asks that the attribute exists. For "status" that
            // is true of every job, since `actual` is always set there.
            match = actual && (!value || *actual == value);
        }
        if (!match)
            continue;
        // `first` counts matching jobs and not all jobs: with the matches J5, J4, J3, a `first` of
        // 1 and a limit of 2 the answer is J4, J3.
        if (skipped < first) {
            ++skipped;
            continue;
        }
        // The buffers are checked one by one as they are needed. When one is null the ids already
        // copied stay in theirs, but *count keeps the value it had on entry.
        if (!buffers[listed])
            return AMBREL_E_ARGUMENT;
        CopyId(buffers[listed], it->id);
        ++listed;
    }
    *count = listed;
    return AMBREL_OK;
}

// Points into the given state, or null when the number is unknown; the pointer ends with that
// state.
static ambrel::PageTicket *FindTicket(ServerState &state, int number)
{
    auto it = state.tickets.find(number);
    return it == state.tickets.end() ? nullptr : &it->second;
}

// Answers one string per key, in the order of the keys. Only an unknown ticket is an error; a key
// the ticket lacks is not.
int PAGEMAN_GetStringsFromTicket(KVTM_Handle handle, int ticket, int kind, int keyCount,
                                 const char **keys, char ***strings, int *count, int reserved)
{
    Guard guard(Lock());
    std::string keyText;
    for (int i = 0; keys && i < keyCount; ++i)
        keyText += (i ? " " : "") + Quote(keys[i]);
    Log("PAGEMAN_GetStringsFromTicket",
        Join({H(handle), I(ticket), I(kind), I(keyCount), "{" + keyText + "}", P(strings),
              count ? I(*count) : "null", I(reserved)}));
    Connection *c = Find(handle);
    if (!c)
        return AMBREL_E_HANDLE;
    if (!keys || !strings || !count || keyCount <= 0)
        return AMBREL_E_ARGUMENT;
    *strings = nullptr;
    auto state = Load(c->server);
    if (!state)
        return AMBREL_E_UNREACHABLE;
    ambrel::PageTicket *t = FindTicket(*state, ticket);
    if (!t)
        return AMBREL_E_NOT_FOUND;
    std::vector<std::string> values;
    for (int i = 0; i < keyCount; ++i) {
        // A missing or null key still adds an empty string, because callers match results to keys
        // by position.
        auto it = keys[i] ? t->strings.find(keys[i]) : t->strings.end();
        values.push_back(it == t->strings.end() ? std::string() : it->second);
    }
    *strings = DupList(values);
    *count = keyCount;
    return AMBREL_OK;
}

// A ticket without the key answers AMBREL_OK with null data and length 0, so the return code alone
// does not tell whether data came back. The length leaves out the terminator that Dup adds.
int PAGEMAN_GetDataFromTicket(KVTM_Handle handle, int ticket, int kind, int keyCount,
                              const char *key, char **data, int *length, int reserved)
{
    Guard guard(Lock());
    Log("PAGEMAN_GetDataFromTicket", Join({H(handle), I(ticket), I(kind), I(keyCount), Quote(key),
                                           P(data), P(length), I(reserved)}));
    Connection *c = Find(handle);
    if (!c)
        return AMBREL_E_HANDLE;
    if (!key || !data || !length)
        return AMBREL_E_ARGUMENT;
    *data = nullptr;
    *length = 0;
    auto state = Load(c->server);
    if (!state)
        return AMBREL_E_UNREACHABLE;
    ambrel::PageTicket *t = FindTicket(*state, ticket);
    if (!t)
        return AMBREL_E_NOT_FOUND;
    auto it = t->data.find(key);
    if (it == t->data.end())
        return AMBREL_OK;
    *data = Dup(it->second);
    *length = static_cast<int>(it->second.size());
    return AMBREL_OK;
}

// Opens a colour session for a device. User and password are held against the login's record and
// not against the server's user list, so the session belongs to the same user as the connection.
int COLR_openSession(KVTM_Handle handle, const char *device, const char *module, const char *role,
                     const char *locale, const char *user, const char *password,
                     COLR_Session *session, int reserved)
{
    Guard guard(Lock());
    Log("COLR_openSession",
        Join({H(handle), Quote(device), Quote(module), Quote(role), Quote(locale), Quote(user),
              password ? "***" : "null", P(session), I(reserved)}));
    Connection *c = Find(handle);
    if (!c)
        return AMBREL_E_HANDLE;
    if (!session)
        return AMBREL_E_ARGUMENT;
    auto state = Load(c->server);
    if (!state)
        return AMBREL_E_UNREACHABLE;
    if (int rc = Injected(*state, "COLR_openSession"))
        return rc;
    if (state->faults.refuseColourSession)
        return AMBREL_E_REFUSED;
    if (!HasDevice(*state, device))
        return AMBREL_E_NO_DEVICE;
    // The login's user with its password, or (as the profile-work protocol
    // does) in the role "ADMIN" with an empty password.
    const bool adminWithoutPassword =
        role && std::strcmp(role, "ADMIN") == 0 && password && *password == '\0';
    // User and password may begin with the UTF-8 byte-order mark.
    if (!user || !password || StripBom(user) != c->record.userName ||
        (StripBom(password) != c->record.password && !adminWithoutPassword))
        return AMBREL_E_LOGIN;
    auto *s = new AmbrelColrSession{g_nextId++, handle, c->server, S(locale)};
    g_sessions.insert(s);
    *session = s;
    return AMBREL_OK;
}

int COLR_closeSession(COLR_Session session, void *reserved)
{
    return CloseSession("COLR_closeSession", "colr", session, P(reserved));
}

int COLR_getProperty(COLR_Session session, const char *key, char **value, void *reserved)
{
    Guard guard(Lock());
    Log("COLR_getProperty",
        Join({SessionName("colr", session), Quote(key), P(value), P(reserved)}));
    if (!Alive(session))
        return AMBREL_E_HANDLE;
    if (!key || !value)
        return AMBREL_E_ARGUMENT;
    auto state = Load(session->server);
    if (!state)
        return AMBREL_E_UNREACHABLE;
    if (int rc = Injected(*state, "COLR_getProperty"))
        return rc;
    std::string k = key;
    // This fault hides the goal of output profiles: "ICC.OUTPUT.x.GOAL" is reported as missing,
    // "ICC.OUTPUT.x" is not. It works in this call alone; COLR_getProperties goes on listing such
    // keys.
    if (state->faults.missingGoalName && k.rfind("ICC.OUTPUT.", 0) == 0 && k.size() >= 5 &&
        k.compare(k.size() - 5, 5, ".GOAL") == 0)
        return AMBREL_E_NOT_FOUND;
    const auto all = AllProperties(*state);
    auto it = all.find(k);
    if (it == all.end())
        return AMBREL_E_NOT_FOUND;
    *value = Dup(it->second);
    return AMBREL_OK;
}

int COLR_setProperty(COLR_Session session, const char *key, const char *value, void *reserved)
{
    Guard guard(Lock());
    Log("COLR_setProperty",
        Join({SessionName("colr", session), Quote(key), Quote(value), P(reserved)}));
    if (!Alive(session))
        return AMBREL_E_HANDLE;
    if (!key || !value)
        return AMBREL_E_ARGUMENT;
    auto state = Load(session->server);
    if (!state)
        return AMBREL_E_UNREACHABLE;
    if (int rc = InjectedLogged(*state, "COLR_setProperty", key))
        return rc;
    // A key of the form "ICC.ALL.%<id>.TYPE" set here from now on hides the value that
    // AllProperties derives from the profile.
    state->colourProperties[key] = value;
    return Save(session->server, *state) ? AMBREL_OK : AMBREL_E_IO;
}

// Answers "key=value" strings in key order, since the properties come from a sorted map. When
// nothing matches the call succeeds with count 0 and a list that holds only its closing null and
// still has to be freed.
int COLR_getProperties(COLR_Session session, const char *prefix, char ***entries, int *count,
                       void *reserved)
{
    Guard guard(Lock());
    Log("COLR_getProperties", Join({SessionName("colr", session), Quote(prefix), P(entries),
                                    P(count), P(reserved)}));
    if (!Alive(session))
        return AMBREL_E_HANDLE;
    if (!prefix || !entries || !count)
        return AMBREL_E_ARGUMENT;
    *entries = nullptr;
    *count = 0;
    auto state = Load(session->server);
    if (!state)
        return AMBREL_E_UNREACHABLE;
    if (int rc = Injected(*state, "COLR_getProperties"))
        return rc;
    std::vector<std::string> found;
    // rfind with position 0 looks only at the start of the key, so this is a "begins with" test;
    // an empty prefix matches every key.
    for (const auto &[key, value] : AllProperties(*state))
        if (key.rfind(prefix, 0) == 0)
            found.push_back(key + "=" + value);
    *entries = DupList(found);
    *count = static_cast<int>(found.size());
    return AMBREL_OK;
}

// The locale is kept as given and not checked against the label tables; a locale without a table
// shows only when L10N_getString is called.
int L10N_openSession(KVTM_Handle handle, const char *device, const char *locale,
                     const char *encoding, L10N_Session *session, int reserved)
{
    Guard guard(Lock());
    Log("L10N_openSession",
        Join({H(handle), Quote(device), Quote(locale), Quote(encoding), P(session), I(reserved)}));
    Connection *c = Find(handle);
    if (!c)
        return AMBREL_E_HANDLE;
    if (!session)
        return AMBREL_E_ARGUMENT;
    auto state = Load(c->server);
    if (!state)
        return AMBREL_E_UNREACHABLE;
    if (int rc = Injected(*state, "L10N_openSession"))
        return rc;
    if (!HasDevice(*state, device))
        return AMBREL_E_NO_DEVICE;
    auto *s = new AmbrelL10NSession{g_nextId++, handle, c->server, S(locale)};
    g_sessions.insert(s);
    *session = s;
    return AMBREL_OK;
}

int L10N_getString(L10N_Session session, const char *value, char **label, int reserved)
{
    Guard guard(Lock());
    Log("L10N_getString",
        Join({SessionName("l10n", session), Quote(value), P(label), I(reserved)}));
    if (!Alive(session))
        return AMBREL_E_HANDLE;
    if (!value || !label)
        return AMBREL_E_ARGUMENT;
    *label = nullptr;
    auto state = Load(session->server);
    if (!state)
        return AMBREL_E_UNREACHABLE;
    if (int rc = Injected(*state, "L10N_getString"))
        return rc;
    // The session's locale, else the first table of the same language.
    const std::map<std::string, std::string> *table = nullptr;
    // An exact table is final: a value missing from it is not looked for in another table of the
    // same language.
    auto exact = state->labels.find(session->locale);
    if (exact != state->labels.end()) {
        table = &exact->second;
    } else {
        // The language is the part before the underscore, or the whole locale when there is none.
        // A session in "fr_CA" without a table of its own uses the one of "fr_FR". The tables are
        // tried in the order of the state's container, and an empty language matches none.
        std::string language = session->locale.substr(0, session->locale.find('_'));
        for (const auto &[locale, t] : state->labels)
            if (!language.empty() && locale.substr(0, locale.find('_')) == language) {
                table = &t;
                break;
            }
    }
    if (!table)
        return AMBREL_E_NOT_FOUND;
    auto it = table->find(value);
    if (it == table->end())
        return AMBREL_E_NOT_FOUND;
    *label = Dup(it->second);
    return AMBREL_OK;
}

int L10N_closeSession(L10N_Session session, int reserved)
{
    return CloseSession("L10N_closeSession", "l10n", session, I(reserved));
}

// The five numbers go into the log and have no effect on the session.
int CLDF_openSession(KVTM_Handle handle, const char *device, int a, int b, int c, int d, int e,
                     CLDF_Session *session, int reserved)
{
    Guard guard(Lock());
    Log("CLDF_openSession",
        Join({H(handle), Quote(device), I(a), I(b), I(c), I(d), I(e), P(session), I(reserved)}));
    Connection *conn = Find(handle);
    if (!conn)
        return AMBREL_E_HANDLE;
    if (!session)
        return AMBREL_E_ARGUMENT;
    auto state = Load(conn->server);
    if (!state)
        return AMBREL_E_UNREACHABLE;
    if (int rc = Injected(*state, "CLDF_openSession"))
        return rc;
    if (!HasDevice(*state, device))
        return AMBREL_E_NO_DEVICE;
    auto *s = new AmbrelCldfSession{g_nextId++, handle, conn->server, {}, 0, {}};
    g_sessions.insert(s);
    *session = s;
    return AMBREL_OK;
}

// Selects the setting whose values CLDF_getNextValue then hands out one by one. The values are
// copied into the session, so a later change on the server is not seen until the key is set again.
int CLDF_setCurrentKey(CLDF_Session session, const char *key, int reserved)
{
    Guard guard(Lock());
    Log("CLDF_setCurrentKey", Join({SessionName("cldf", session), Quote(key), I(reserved)}));
    if (!Alive(session))
        return AMBREL_E_HANDLE;
    if (!key)
        return AMBREL_E_ARGUMENT;
    // Cleared before the server is asked, so that after a failure CLDF_getNextValue answers
    // AMBREL_E_NO_MORE and not the values of the key before.
    session->values.clear();
    session->next = 0;
    auto state = Load(session->server);
    if (!state)
        return AMBREL_E_UNREACHABLE;
    if (int rc = Injected(*state, "CLDF_setCurrentKey"))
        return rc;
    auto it = state->settings.find(key);
    if (it == state->settings.end())
        return AMBREL_E_NOT_FOUND;
    session->values = it->second;
    return AMBREL_OK;
}

// The end of the list is told by AMBREL_E_NO_MORE, and *value is then left as it was. Without a
// successful CLDF_setCurrentKey the list is empty and the first call already ends it.
int CLDF_getNextValue(CLDF_Session session, char **value, int reserved)
{
    Guard guard(Lock());
    Log("CLDF_getNextValue", Join({SessionName("cldf", session), P(value), I(reserved)}));
    if (!Alive(session))
        return AMBREL_E_HANDLE;
    if (!value)
        return AMBREL_E_ARGUMENT;
    // The state is read only for its faults; the values are in the session, so a failed Load does
    // not stop the walk.
    if (auto state = Load(session->server)) {
        if (int rc = Injected(*state, "CLDF_getNextValue"))
            return rc;
    }
    if (session->next >= session->values.size())
        return AMBREL_E_NO_MORE;
    *value = Dup(session->values[session->next++]);
    return AMBREL_OK;
}

int CLDF_setCurrentKey_setDefaultValue(CLDF_Session session, const char *key, const char *value,
                                       int reserved)
{
    Guard guard(Lock());
    Log("CLDF_setCurrentKey_setDefaultValue",
        Join({SessionName("cldf", session), Quote(key), Quote(value), I(reserved)}));
    if (!Alive(session))
        return AMBREL_E_HANDLE;
    if (!key || !value)
        return AMBREL_E_ARGUMENT;
    auto state = Load(session->server);
    if (!state)
        return AMBREL_E_UNREACHABLE;
    if (int rc = Injected(*state, "CLDF_setCurrentKey_setDefaultValue"))
        return rc;
    // Only noted in the session. CLDF_getDefaultValue does not see it before CLDF_saveSettings has
    // run, and closing the session without saving drops it. The list set by CLDF_setCurrentKey is
    // not touched.
    session->defaults[key] = value;
    return AMBREL_OK;
}

// Writes all noted defaults in one Save, replacing those of the same key and keeping the others.
int CLDF_saveSettings(CLDF_Session session, int reserved)
{
    Guard guard(Lock());
    Log("CLDF_saveSettings", Join({SessionName("cldf", session), I(reserved)}));
    if (!Alive(session))
        return AMBREL_E_HANDLE;
    auto state = Load(session->server);
    if (!state)
        return AMBREL_E_UNREACHABLE;
    if (int rc = Injected(*state, "CLDF_saveSettings"))
        return rc;
    for (const auto &[key, value] : session->defaults)
        state->defaultSettings[key] = value;
    if (!Save(session->server, *state))
        return AMBREL_E_IO;
    // Cleared only after a successful save, so a caller can try again after AMBREL_E_IO with
    // nothing lost.
    session->defaults.clear();
    return AMBREL_OK;
}

int CLDF_getDefaultValue(CLDF_Session session, const char *key, char **value, int reserved)
{
    Guard guard(Lock());
    Log("CLDF_getDefaultValue",
        Join({SessionName("cldf", session), Quote(key), P(value), I(reserved)}));
    if (!Alive(session))
        return AMBREL_E_HANDLE;
    if (!key || !value)
        return AMBREL_E_ARGUMENT;
    *value = nullptr;
    auto state = Load(session->server);
    if (!state)
        return AMBREL_E_UNREACHABLE;
    if (int rc = Injected(*state, "CLDF_getDefaultValue"))
        return rc;
    const auto it = state->defaultSettings.find(key);
    if (it == state->defaultSettings.end())
        return AMBREL_E_NOT_FOUND;
    *value = Dup(it->second);
    // The value exists at this point, so null can only mean that there was no memory for the copy.
    return *value ? AMBREL_OK : AMBREL_E_IO;
}

int CLDF_closeSession(CLDF_Session session, int reserved)
{
    return CloseSession("CLDF_closeSession", "cldf", session, I(reserved));
}

// The common body of both create calls, which hold the lock and have written the log line. It
// checks and notes the request under a new number; nothing is stored on the server until
// ICCM_closeProfile. `function` is the key of the injected fault.
static int CreateProfile(const char *function, COLR_Session session, int type,
                         std::map<std::string, std::string> descriptions, const char *fileName,
                         ICCM_Profile *profile, bool localised)
{
    if (!Alive(session))
        return AMBREL_E_HANDLE;
    if (!fileName || !profile)
        return AMBREL_E_ARGUMENT;
    auto state = Load(session->server);
    if (!state)
        return AMBREL_E_UNREACHABLE;
    if (int rc = Injected(*state, function))
        return rc;
    if (state->faults.failCreateProfile)
        return AMBREL_E_PROFILE;
    PendingProfile pending;
    pending.server = session->server;
    pending.type = type;
    pending.descriptions = std::move(descriptions);
    pending.fileName = StripBom(fileName);
    long id = g_nextId++;
    g_pending[id] = std::move(pending);
    // word1 is the key in g_pending and word2 tells whether the handle can be used. With the
    // noProfileHandle fault a localised create succeeds but leaves word2 at 0, and FindPending
    // then turns the handle down in every later call.
    profile->word1 = id;
    profile->word2 = localised && state->faults.noProfileHandle ? 0 : id;
    return AMBREL_OK;
}

int ICCM_createProfile(COLR_Session session, int type, const char *description,
                       const char *fileName, ICCM_Profile *profile, int reserved)
{
    Guard guard(Lock());
    Log("ICCM_createProfile", Join({SessionName("colr", session), I(type), Quote(description),
                                    Quote(fileName), P(profile), I(reserved)}));
    if (!description)
        return AMBREL_E_ARGUMENT;
    // The single description goes into the same map that ICCM_createProfile3 fills by locale, so a
    // finished profile has one form whichever call began it.
    return CreateProfile("ICCM_createProfile", session, type, {{"", StripBom(description)}},
                         fileName, profile, false);
}

int ICCM_createProfile3(COLR_Session session, int type, const char **locales,
                        const char **descriptions, int count, const char *fileName,
                        ICCM_Profile *profile, int reserved)
{
    Guard guard(Lock());
    std::string pairs;
    for (int i = 0; locales && descriptions && i < count; ++i)
        pairs += (i ? " " : "") + Quote(locales[i]) + "=" + Quote(descriptions[i]);
    Log("ICCM_createProfile3", Join({SessionName("colr", session), I(type), "{" + pairs + "}",
                                     I(count), Quote(fileName), P(profile), I(reserved)}));
    if (!locales || !descriptions || count <= 0)
        return AMBREL_E_ARGUMENT;
    std::map<std::string, std::string> map;
    for (int i = 0; i < count; ++i) {
        // One incomplete pair refuses the whole call before anything is noted. When a locale
        // occurs twice the later description wins.
        if (!locales[i] || !descriptions[i])
            return AMBREL_E_ARGUMENT;
        map[locales[i]] = StripBom(descriptions[i]);
    }
    return CreateProfile("ICCM_createProfile3", session, type, std::move(map), fileName, profile,
                         true);
}

// Finds a profile by its description in any locale, with byte-order marks ignored on both sides.
// When several profiles share the text the first in the server's list is taken. The answer is "%"
// and the id, the form used inside the "ICC.ALL" keys.
int ICCM_mapDescriptionToProfile(COLR_Session session, const char *description, char **key,
                                 int reserved)
{
    Guard guard(Lock());
    Log("ICCM_mapDescriptionToProfile",
        Join({SessionName("colr", session), Quote(description), P(key), I(reserved)}));
    if (!Alive(session))
        return AMBREL_E_HANDLE;
    if (!description || !key)
        return AMBREL_E_ARGUMENT;
    *key = nullptr;
    auto state = Load(session->server);
    if (!state)
        return AMBREL_E_UNREACHABLE;
    if (int rc = Injected(*state, "ICCM_mapDescriptionToProfile"))
        return rc;
    const std::string wanted = StripBom(description);
    for (const auto &p : state->profiles)
        for (const auto &[locale, text] : p.descriptions)
            if (StripBom(text.c_str()) == wanted) {
                *key = Dup("%" + p.id);
                return AMBREL_OK;
            }
    return AMBREL_E_NOT_FOUND;
}

// Null for a missing handle, for one whose word2 is 0 and for a profile already closed. The
// pointer is valid until its entry is erased.
static PendingProfile *FindPending(const ICCM_Profile *profile)
{
    if (!profile || !profile->word2)
        return nullptr;
    auto it = g_pending.find(profile->word1);
    return it == g_pending.end() ? nullptr : &it->second;
}

// Appends bytes to the pending profile and may take fewer than offered, so a caller must go on
// from *written. With a maxWriteBytes of 4096 a profile of 10000 bytes needs three calls, which
// take 4096, 4096 and 1808. The contents are not looked at before the close.
int ICCM_writeProfile(ICCM_Profile *profile, const void *bytes, int size, int *written,
                      int reserved)
{
    Guard guard(Lock());
    Log("ICCM_writeProfile", Join({profile ? "profile#" + I(profile->word1) : "null", P(bytes),
                                   I(size), P(written), I(reserved)}));
    PendingProfile *p = FindPending(profile);
    if (!p)
        return AMBREL_E_HANDLE;
    if (!written || size < 0 || (size > 0 && !bytes))
        return AMBREL_E_ARGUMENT;
    auto state = Load(p->server);
    if (!state)
        return AMBREL_E_UNREACHABLE;
    if (int rc = Injected(*state, "ICCM_writeProfile"))
        return rc;
    int take = size;
    if (state->faults.maxWriteBytes > 0)
        take = std::min(take, state->faults.maxWriteBytes);
    // Comes after the size limit so that it wins over it: the call succeeds but takes nothing, and
    // a caller that loops until all is written must notice the 0.
    if (state->faults.zeroWrites)
        take = 0;
    const auto *b = static_cast<const std::uint8_t *>(bytes);
    if (take > 0)
        p->bytes.insert(p->bytes.end(), b, b + take);
    *written = take;
    return AMBREL_OK;
}

int ICCM_fromDataset(ICCM_Profile *profile, const dset *set, void *reserved)
{
    Guard guard(Lock());
    Log("ICCM_fromDataset", Join({profile ? "profile#" + I(profile->word1) : "null",
                                  set ? "dset " + Quote(set->description) : "null", P(reserved)}));
    PendingProfile *p = FindPending(profile);
    if (!p)
        return AMBREL_E_HANDLE;
    if (!set)
        return AMBREL_E_ARGUMENT;
    auto state = Load(p->server);
    if (!state)
        return AMBREL_E_UNREACHABLE;
    if (int rc = Injected(*state, "ICCM_fromDataset"))
        return rc;
    if (state->faults.failFromDataset)
        return AMBREL_E_PROFILE;
    // Only the description of the set is kept, not its measurements; "attached" stands in when
    // there is none, so that an empty dataSet goes on meaning that no set was attached.
    p->dataSet = set->description ? set->description : "";
    if (p->dataSet.empty())
        p->dataSet = "attached";
    return AMBREL_OK;
}

// Turns a pending profile into one of the server's and answers its id, which the caller must free.
// The id comes without the "%" that ICCM_mapDescriptionToProfile puts in front.
int ICCM_closeProfile(ICCM_Profile *profile, char **id, int reserved)
{
    Guard guard(Lock());
    Log("ICCM_closeProfile",
        Join({profile ? "profile#" + I(profile->word1) : "null", P(id), I(reserved)}));
    PendingProfile *p = FindPending(profile);
    int readResult = AMBREL_OK;
    // A handle that is not pending may belong to a profile opened for reading, which
    // CloseReadProfile ends; only when that does not claim it is the handle unknown.
    if (!p && ambrel::detail::CloseReadProfile(profile, id, readResult))
        return readResult;
    if (!p)
        return AMBREL_E_HANDLE;
    // The entry is taken out before any check, so the handle is used up whatever the result. After
    // an error the profile has to be created and written again.
    PendingProfile pending = std::move(*p);
    g_pending.erase(profile->word1);
    if (!id)
        return AMBREL_E_ARGUMENT;
    *id = nullptr;
    if (!LooksLikeIccProfile(pending.bytes))
        return AMBREL_E_PROFILE;
    auto state = Load(pending.server);
    if (!state)
        return AMBREL_E_UNREACHABLE;
    if (int rc = Injected(*state, "ICCM_closeProfile"))
        return rc;
    ServerProfile made;
    made.type = pending.type;
    made.id = ambrel::NewProfileId(*state, made.type);
    if (made.id.empty())
        return AMBREL_E_REFUSED;
    made.descriptions = pending.descriptions;
    made.fileName = pending.fileName;
    made.bytes = std::move(pending.bytes);
    made.dataSet = pending.dataSet;
    state->profiles.push_back(made);
    if (!Save(pending.server, *state))
        return AMBREL_E_IO;
    *id = Dup(made.id);
    return AMBREL_OK;
}

// Gives the caller a decoded record of its own. A name that does not exist answers
// AMBREL_E_NOT_FOUND, while an image that cannot be decoded answers AMBREL_E_IO.
int DSET_load(COLR_Session session, const char *name, dset **set, int reserved)
{
    Guard guard(Lock());
    Log("DSET_load", Join({SessionName("colr", session), Quote(name), P(set), I(reserved)}));
    if (!Alive(session))
        return AMBREL_E_HANDLE;
    if (!name || !set)
        return AMBREL_E_ARGUMENT;
    *set = nullptr;
    auto state = Load(session->server);
    if (!state)
        return AMBREL_E_UNREACHABLE;
    auto it = state->dataSets.find(name);
    if (it == state->dataSets.end())
        return AMBREL_E_NOT_FOUND;
    *set = Decode(it->second);
    return *set ? AMBREL_OK : AMBREL_E_IO;
}

namespace
{

// The common body of both create calls: stores the measured set as "CALIB.<n>", the goal as
// "CALIB.<n>.GOAL" and the description under the first name. At least one of the sets must be
// given. *name is always the name without ".GOAL", also when only a goal was stored.
int CreateDataSets(const char *function, COLR_Session session, const dset *measured,
                   const dset *goal, const char *description, char **name)
{
    if (!Alive(session))
        return AMBREL_E_HANDLE;
    if (!name || (!measured && !goal))
        return AMBREL_E_ARGUMENT;
    *name = nullptr;
    auto state = Load(session->server);
    if (!state)
        return AMBREL_E_UNREACHABLE;
    (void)function;
    // The key is the same for both create calls, so one injected fault makes both fail.
    if (int rc = Injected(*state, "DSET_datanameCreate"))
        return rc;
    // A number is free only if neither name is in use: when "CALIB.3.GOAL" is left on its own, 3
    // is still passed over, so a new measured set is not paired with an old goal.
    const int number = TakeNumber(state->nextDataSetNumber, state->dataSets.size(), [&](int n) {
        const std::string name = "CALIB." + std::to_string(n);
        return state->dataSets.count(name) > 0 || state->dataSets.count(name + ".GOAL") > 0;
    });
    if (number == 0)
        return AMBREL_E_REFUSED;
    std::string made = "CALIB." + std::to_string(number);
    if (measured)
        state->dataSets[made] = Encode(*measured);
    if (goal)
        state->dataSets[made + ".GOAL"] = Encode(*goal);
    // Stored as bytes without a terminator; whoever reads it has to go by the size.
    if (description)
        state->dataSetDescriptions[made] =
            std::vector<std::uint8_t>(description, description + std::strlen(description));
    if (!Save(session->server, *state))
        return AMBREL_E_IO;
    *name = Dup(made);
    return AMBREL_OK;
}

} // namespace

// The four numbers are only logged. This form stores no description; DSET_datanameCreateDescribed
// does the same work with one.
int DSET_datanameCreate(COLR_Session session, const dset *measured, const dset *goal, int a, int b,
                        int value, int flag, char **name, int reserved)
{
    Guard guard(Lock());
    Log("DSET_datanameCreate",
        Join({SessionName("colr", session), measured ? "dset" : "null", goal ? "dset" : "null",
              I(a), I(b), I(value), I(flag), P(name), I(reserved)}));
    return CreateDataSets("DSET_datanameCreate", session, measured, goal, nullptr, name);
}

int DSET_datanameCreateDescribed(COLR_Session session, const dset *measured, const dset *goal,
                                 const char *description, int value, char **name, int reserved)
{
    Guard guard(Lock());
    Log("DSET_datanameCreateDescribed",
        Join({SessionName("colr", session), measured ? "dset" : "null", goal ? "dset" : "null",
              description ? "desc" : "null", I(value), P(name), I(reserved)}));
    return CreateDataSets("DSET_datanameCreateDescribed", session, measured, goal, description,
                          name);
}

// Removes the measured set, its goal and the description that share a name. The name must be given
// without ".GOAL".
int DSET_datanameDelete(COLR_Session session, const char *name, int reserved)
{
    Guard guard(Lock());
    Log("DSET_datanameDelete", Join({SessionName("colr", session), Quote(name), I(reserved)}));
    if (!Alive(session))
        return AMBREL_E_HANDLE;
    if (!name)
        return AMBREL_E_ARGUMENT;
    auto state = Load(session->server);
    if (!state)
        return AMBREL_E_UNREACHABLE;
    if (int rc = Injected(*state, "DSET_datanameDelete"))
        return rc;
    state->dataSetDescriptions.erase(name);
    // One of the two sets is enough for success. When neither exists the call returns before Save,
    // so taking out the description above has no lasting effect either.
    size_t removed =
        state->dataSets.erase(name) + state->dataSets.erase(std::string(name) + ".GOAL");
    if (!removed)
        return AMBREL_E_NOT_FOUND;
    return Save(session->server, *state) ? AMBREL_OK : AMBREL_E_IO;
}

} // extern "C"

namespace ambrel
{

// Makes the decoder available outside these calls. It returns null for an image that cannot be
// decoded; the record belongs to the caller, who releases it with FreeDataSet.
dset *DecodeDataSet(const std::vector<std::uint8_t> &bytes)
{
    return Decode(bytes);
}

void FreeDataSet(dset *set)
{
    FreeDset(set);
}

int OpenConnectionCount()
{
    Guard guard(Lock());
    return static_cast<int>(g_connections.size());
}

// Counts sessions of every kind until they are closed, also those whose login has already ended,
// so a session that was not closed shows up here even after INIT_disconnect.
int OpenSessionCount()
{
    Guard guard(Lock());
    return static_cast<int>(g_sessions.size());
}

} // namespace ambrel
