// Shared pieces of the print-server library's implementation.
#pragma once

#include <climits>
#include <cstddef>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/Ambrel/ambrel.h"
#include "platform/Ambrel/ambrelcontrol.h"

// Library-side records behind the opaque handles.
struct AmbrelColrSession {
    long id;
    KVTM_Handle connection;
    std::string server;
    std::string locale;
};
struct AmbrelL10NSession {
    long id;
    KVTM_Handle connection;
    std::string server;
    std::string locale;
};
struct AmbrelCldfSession {
    long id;
    KVTM_Handle connection;
    std::string server;
    std::vector<std::string> values;
    size_t next = 0;
    std::map<std::string, std::string> defaults; // set, not yet saved
};
struct AmbrelDlSession {
    long id;
    KVTM_Handle connection;
    std::string server;
    std::string jobId;
    bool print = false;     // kind "print": closing submits the job
    bool cancelled = false; // DL_cancel was called
    bool written = false;   // DL_writeBuffer / DL_writeFile gave the document
};
struct AmbrelJobmSession {
    long id;
    KVTM_Handle connection;
    std::string server;
};

namespace ambrel::detail {

// Serialises every state read, write and handle change of the library.
std::recursive_mutex &Lock();

// State of a server as stored in its folder; empty when missing.
std::optional<ServerState> Load(const std::string &server);
// Writes the state back; false when it cannot be written.
bool Save(const std::string &server, const ServerState &state);

// Call-log argument helpers.
inline constexpr char kBom[] = "\xEF\xBB\xBF";
// The text of a C string; empty for null.
inline std::string S(const char *text) { return text ? std::string(text) : std::string(); }
inline std::string I(long long value) { return std::to_string(value); }
// "&" for a given pointer, "null" for none (never the address).
inline std::string P(const void *pointer) { return pointer ? "&" : "null"; }
// The parts separated by ", ".
inline std::string Join(std::initializer_list<std::string> parts)
{
    std::string out;
    for (const auto &p : parts) {
        if (!out.empty())
            out += ", ";
        out += p;
    }
    return out;
}
// The text without a leading UTF-8 byte-order mark.
inline std::string StripBom(const char *text)
{
    std::string s = S(text);
    if (s.compare(0, 3, kBom) == 0)
        s.erase(0, 3);
    return s;
}
// The result a call answers when the state asks it to fail ("<call>:<key>"
// before "<call>"; 0: no fault); a fault is logged as "<call> -> fault N".
inline int InjectedLogged(const ServerState &state, const char *function, const char *key = nullptr)
{
    const auto &calls = state.faults.failCalls;
    auto it = calls.end();
    if (key)
        it = calls.find(std::string(function) + ":" + key);
    if (it == calls.end())
        it = calls.find(function);
    if (it == calls.end() || it->second == AMBREL_OK)
        return AMBREL_OK;
    ambrel::AppendCallLog(std::string(function) + " -> fault " + std::to_string(it->second));
    return it->second;
}
std::string Quote(const char *text);
std::string Quote(const std::string &text);
void Log(const std::string &function, const std::string &arguments);

// The server's state folder ($HALVO_SIM_ROOT/<server>); empty when invalid.
std::string Folder(const std::string &server);
// The number a counter gives next, advancing it. Numbers run from 1 to
// INT_MAX and then start again at 1, as a server that runs for ever must;
// a number `inUse` names (its job, ticket, profile or data set still
// exists) is passed over. At most `taken` + 1 numbers are tried, one more
// than there are such records; 0 when all of them were in use.
template <class InUse>
int TakeNumber(int &counter, size_t taken, InUse inUse)
{
    for (size_t tried = 0; tried <= taken; ++tried) {
        const int number = counter >= 1 ? counter : 1;
        counter = number == INT_MAX ? 1 : number + 1;
        if (!inUse(number))
            return number;
    }
    return 0;
}

// Reads a whole file: a regular file only, of at most 1 GiB (the bound of
// every file the stand-in reads back). False when it cannot be read.
bool ReadBoundedFile(const std::string &path, std::vector<std::uint8_t> &out);

// Connections and sessions (ambrel.cpp); call with Lock() held.
long NextId();
KVTM_Handle NewConnection(const std::string &server, const std::string &user,
                          const std::string &password);
// The server of a live connection; false for an unknown handle.
bool ConnectionServer(KVTM_Handle handle, std::string &server);
std::string HandleName(KVTM_Handle handle);
void AddSession(const void *session);
bool HasSession(const void *session);
void RemoveSession(const void *session);

// Attribute-request tickets (ambrelverify.cpp). Each answers false when the
// ticket is not an attribute ticket (then the download ticket code runs).
bool AttributeTicketCheck(NB_Ticket *ticket, float *percent, int *status, int &rc);
bool AttributeTicketBlock(NB_Ticket *ticket, int &rc);
bool AttributeTicketDestroy(NB_Ticket *ticket);
// Profiles opened for reading (ambrelverify.cpp): false when the record is
// not one of them.
bool CloseReadProfile(ICCM_Profile *profile, char **id, int &rc);

// Printing (ambrelprint.cpp): prints the document of a submitted "print"
// job into `state` (status, sheet, probe result). Lock() held.
void PrintJob(const std::string &server, ServerState &state, ServerJob &job);
// Prints the document of a held job that job action 1 processes into the
// new job `made` (its sheet carries the new job's id). A document that is no
// chart page is processed without a sheet. False (with the reason) when the
// job's colour settings cannot be applied. Lock() held.
bool ProcessHeldJob(const std::string &server, const ServerState &state, const ServerJob &held,
                    const ServerJob &made, std::string &error);
// The id of the output profile a job prints with; empty when it names one
// the server does not hold.
std::string OutputProfileOf(const ServerState &state, const ServerJob &job);
// Whether a submitted job reads as printed now ("has been printed?").
bool JobPrinted(const ServerState &state, const ServerJob &job);

}  // namespace ambrel::detail
