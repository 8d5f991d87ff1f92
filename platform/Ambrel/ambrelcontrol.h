// Control interface of the print-server library for tests and the demo
// script: seed and read a server's state, script upload progress, inject
// faults, and read the call log. Exported by libAmbrel.so beside the
// library calls of ambrel.h.
//
// A server's state is kept in $HALVO_SIM_ROOT/<server>/ (the name must be a
// single safe path part); every library call reads it from there and writes
// its changes back, so state written by one process is seen by the next.
// Secrets (the accepted client credential) are stored only as salted hashes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/Ambrel/ambrelsheet.h"
#include "platform/Ambrel/ambrelspectrum.h"

#if defined(__GNUC__)
#define AMBREL_CONTROL_API __attribute__((visibility("default")))
#else
#define AMBREL_CONTROL_API
#endif

struct dset;

namespace ambrel
{

// A profile installed on the server.
struct ServerProfile {
    std::string id;
    int type = 3;                                    // 3 = output profile
    std::map<std::string, std::string> descriptions; // locale -> description ("" = any locale)
    std::string fileName;
    std::vector<std::uint8_t> bytes;
    bool factoryDefault = false;
    bool exportable = true;
    std::string dataSet; // name of an attached goal data set

    bool operator==(const ServerProfile &) const = default;
};

// A job in a queue.
struct ServerJob {
    std::string id;
    std::string queue = "hold";
    std::string name;
    std::string user;
    std::string status;                            // e.g. "done ripping", "cancelled"
    std::map<std::string, std::string> attributes; // "original job ID", "VDR ID", ticket keys
    std::vector<std::uint8_t> file;                // uploaded bytes
    long long printedAtMs = 0;                     // when a "print" job was printed (ms since 1970)

    bool operator==(const ServerJob &) const = default;
};

// A page-manager ticket.
struct PageTicket {
    std::map<std::string, std::string> strings; // e.g. "VelmarState"
    std::map<std::string, std::string> data;    // e.g. "CalibMGoalData"

    bool operator==(const PageTicket &) const = default;
};

// Faults, all off by default.
struct Faults {
    bool refuseLogin = false;         // every login fails with AMBREL_E_LOGIN
    bool refuseColourSession = false; // COLR_openSession fails with AMBREL_E_REFUSED
    bool noDevices = false;           // device lists come back empty
    int errorAt100 = 0;               // error code reported with 100 % of a download
    int jobIdLength = 0;              // > 0: new job ids have exactly this many characters
    int maxWriteBytes = 0;            // > 0: ICCM_writeProfile takes at most this many bytes
    bool zeroWrites = false;          // ICCM_writeProfile succeeds with 0 bytes taken
    bool failCreateProfile = false;   // ICCM_createProfile(3) fails with AMBREL_E_PROFILE
    bool noProfileHandle = false;     // ICCM_createProfile3 succeeds with second word 0
    bool failFromDataset = false;     // ICCM_fromDataset fails with AMBREL_E_PROFILE
    bool missingGoalName = false;     // "ICC.OUTPUT.<id>.GOAL" properties read as missing
    bool ppdOnlyEnUS = false;         // KVTM_getPPDEx fails for every locale but "en_US"
    bool anonymousLogin = false;      // the connection record carries an empty user and password
    // Calls by name (e.g. "ICCM_createProfile" -> -13): after logging, the
    // call answers the code without doing anything else. Honoured by
    // KVTM_connectUTF8, DEV_getDeviceNameList, DEV_getPrettyDeviceNameList,
    // COLR_openSession, COLR_getProperty, COLR_getProperties,
    // COLR_setProperty, L10N_openSession, L10N_getString, CLDF_openSession,
    // CLDF_setCurrentKey, CLDF_getNextValue,
    // CLDF_setCurrentKey_setDefaultValue, CLDF_saveSettings,
    // CLDF_getDefaultValue, every ICCM_ call and DSET_datanameCreate,
    // DSET_datanameCreateDescribed (both named "DSET_datanameCreate") and
    // DSET_datanameDelete.
    // COLR_setProperty also takes "COLR_setProperty:<key>" (only that key
    // fails; wins over the plain name) and logs an injected result as
    // "COLR_setProperty -> fault N".
    std::map<std::string, int> failCalls;
    // Calls of the verification program by name -> milliseconds the call
    // waits (outside the library lock) before it answers; logged as
    // "NAME -> delay N".
    std::map<std::string, int> delayCalls;
    // The verification program's calls honour failCalls too (every call of
    // ambrel.h's verification section, and JOBM_openSession,
    // JOBM_setJobAttribute, JOBM_getJobAttribute,
    // JOBM_performActionForSingleJob, JOBM_performActionAndWaitForNewJobID,
    // DL_openSession, DL_getJobID); an injected result is logged as
    // "NAME -> fault N". JOBM_setJobAttribute and JOBM_getJobAttribute also
    // take "NAME:<key>", LOCL_openSession "NAME:<language>" (only that key
    // or language fails; wins over "NAME"). delayCalls
    // applies to the calls of the verification section.
    bool ticketNeverCompletes = false; // JOBM_getJobAttributesEx never completes
    int blockLimitMs = 3000;           // NB_block on it answers AMBREL_E_PENDING after this
    int readLimit = 0;                 // > 0: ICCM_readProfile hands out at most this many bytes
    bool zeroRead = false;             // ICCM_readProfile reads 0 bytes after the first four
    long long profileSize = -1;        // >= 0: the first four bytes read carry this size instead

    bool operator==(const Faults &) const = default;
};

// One possible value of an attribute (ATTR_getAttributeValues): flag bit 0
// marks the default, bit 1 the fall-back.
struct AttributeValue {
    std::string value;
    int flags = 0;

    bool operator==(const AttributeValue &) const = default;
};

// One entry of ATTR_getAttributeValuesEx: a name and its named values.
struct AttributeEntry {
    std::string name;
    std::vector<std::pair<std::string, std::string>> values;
    int flags = 0;

    bool operator==(const AttributeEntry &) const = default;
};

// The "true printer" of the simulated server (see Sheet). Scenario names:
// "good", "offset" (every colour shifted by `offset`), "drifting" (pages
// printed with "KVUserRotate180" shifted by `drift` besides), and
// "never-printing" (jobs are never reported printed).
struct PrinterScenario {
    std::string name = "good";
    double offset[3] = {2.0, -1.5, 1.5}; // L*, a*, b* (scenario "offset")
    double drift[3] = {-1.0, 1.0, 2.5};  // L*, a*, b* (scenario "drifting", rotated pages)
    double noise = 0.15;                 // amplitude of the deterministic noise (L*, a*, b*)
    int printDelayMs = 0;                // "has been printed?" turns "yes" this long after submit

    bool operator==(const PrinterScenario &) const = default;
};

// How the server's printer puts device values on paper: the last step of
// printing (ambrel.h, "Printing"). Two models:
//   "profile": the printer prints exactly what the job's output profile
//              says of the device values (absolute colorimetric); the sheet
//              carries no spectra of its own (the instrument makes smooth
//              ones that integrate to the sheet's colours).
//   "inks":    a halftone press with four process inks on paper. Each ink's
//              printed area grows from its device value by the dot gain
//              (tone value increase at 50 %), the inks lie on top of each
//              other as independent halftones (Yule-Nielsen factor 1.7), and
//              each solid absorbs by its own spectral shape times the ink's
//              strength. The sheet carries the reflectance spectrum of every
//              patch and its Lab (D50, 2 degrees) integrated from it.
// Presses of one model differ the way real ones do: by ink strength (the
// solid's density, D-Max, grows with it: at strength 1 about 1.40 cyan,
// 1.35 magenta, 1.05 yellow and 1.75 black, status T, paper included), by
// dot gain and by paper white.
struct DeviceBehaviour {
    std::string model = "profile"; // "profile" or "inks"
    double inkStrength[4] = {1.0, 1.0, 1.0, 1.0}; // C, M, Y, K; 1 = the nominal solid
    double dotGain[4] = {0.15, 0.15, 0.15, 0.15}; // tone value increase at 50 % (0.15 = 15 %)
    double paperWhite[3] = {95.0, 0.0, -2.0};     // L*, a*, b* (D50) of the unprinted paper

    bool operator==(const DeviceBehaviour &) const = default;
};

// What a printer of the "inks" model prints for device values C, M, Y, K
// (fractions 0..1): the patch's reflectance spectrum (380..730 nm) and its
// L*, a*, b* (D50, 2 degrees). False for another model or when the paper
// white cannot be reached by a reflectance (e.g. L* above 100).
AMBREL_CONTROL_API bool PrintedColour(const DeviceBehaviour &device, const double cmyk[4],
                                      Spectrum &spectrum, double lab[3]);

// Everything one server holds.
struct ServerState {
    bool reachable = true;
    std::string credentialHash;                 // set with SetCredential, never plain
    std::vector<std::string> users = {"admin"}; // user names allowed to log in
    std::vector<std::string> devices;           // device names
    std::vector<std::string> prettyDevices;     // pretty device names
    std::string internalAddress;                // the server's internal IPv4 address
    // Setting lists: key (e.g. "EXTENDEDBLACK") -> values in server order.
    std::map<std::string, std::vector<std::string>> settings;
    // Localised labels: locale (e.g. "de_DE") -> value -> label.
    std::map<std::string, std::map<std::string, std::string>> labels;
    // Default values of setting keys (e.g. "OUTPUTPROFILE" -> profile id
    // without "%"), stored by CLDF_saveSettings.
    std::map<std::string, std::string> defaultSettings;
    // Calibration sets: one name list per set.
    std::vector<std::vector<std::string>> calibrationSets;
    std::map<std::string, std::string> colourProperties;
    // Data sets: name -> binary image (engine data-set image). A created
    // pair is "<name>" (measured) and "<name>.GOAL" (goal).
    std::map<std::string, std::vector<std::uint8_t>> dataSets;
    // Description bytes given with DSET_datanameCreateDescribed, by the
    // created name (without the terminating zero).
    std::map<std::string, std::vector<std::uint8_t>> dataSetDescriptions;
    std::vector<ServerProfile> profiles;     // output and source profiles, in list order
    std::vector<ServerJob> jobs;             // in creation order
    std::map<int, PageTicket> tickets;       // by ticket number ("VDR ID")
    std::map<std::string, std::string> ppds; // locale -> PPD text
    // Progress values answered by successive NB_checkTicket polls of an
    // upload; after the last one the last value repeats (a list that does not
    // end in 100 stalls). Empty: 0, 50, 100.
    std::vector<float> progress;
    // Strings put on the ticket of the job made by action 1.
    std::string processedVelmarState;
    std::string processedGoalData;
    // --- the verification program's part of the server ---
    // Login passwords of INIT_connectUTF8 by user (salted hashes, set with
    // SetUserPassword); a user without one cannot log in that way.
    std::map<std::string, std::string> passwordHashes;
    bool ready = true;        // INIT_serverIsReady
    std::string serverName;   // SERVER_getInfo (empty: the state folder's name)
    std::string serverVersion = "2.0";
    std::string printerModel;
    // ATTR_getAttributeValues and ATTR_getAttributeValuesEx by key.
    std::map<std::string, std::vector<AttributeValue>> attributeValues;
    std::map<std::string, std::vector<AttributeEntry>> attributeEntries;
    // Job attributes with a non-zero flag byte besides the reserved ones.
    std::vector<std::string> readOnlyAttributes;
    // LOCL strings: language code ("en", "de", ...) -> value -> text. A
    // language is known when it has a table or is one of en, de, fr, it, es,
    // ja, nl, pt, zh_CN.
    std::map<std::string, std::map<std::string, std::string>> localised;
    // Paper catalogue: media id -> key ("FrontColorProfile", ...) -> value.
    std::map<int, std::map<std::string, std::string>> paperCatalog;
    PrinterScenario printer;
    DeviceBehaviour device; // the printer of the server's (first) device
    bool mkdirExistingSucceeds = false; // FT_mkdir of an existing folder answers 0
    int attributeDelayMs = 20;          // JOBM_getJobAttributesEx completes after this

    Faults faults;
    int nextJobNumber = 1;
    int nextTicketNumber = 1;
    int nextProfileNumber = 1;
    int nextDataSetNumber = 1;

    bool operator==(const ServerState &) const = default;
};

// Sets (empty password: removes) the INIT_connectUTF8 password of a user
// and adds the user to `users`; stored as a salted hash.
AMBREL_CONTROL_API void SetUserPassword(ServerState &state, const std::string &user,
                                        const std::string &password);
AMBREL_CONTROL_API bool CheckUserPassword(const ServerState &state, const std::string &user,
                                          const std::string &password);

// The folder of the server's file-transfer area ("<state folder>/files"),
// created on demand; empty without a root or for an invalid name. Server
// path "/a/b" is "<area>/a/b".
AMBREL_CONTROL_API std::string TransferArea(const std::string &server);

// The sheet the server printed for a job name (ambrelsheet.h); empty when
// none.
AMBREL_CONTROL_API std::optional<Sheet> ReadSheet(const std::string &server,
                                                  const std::string &jobName);

// The result a probe job wrote (the bytes as written at its path), kept in
// "<state folder>/probes/<job id>.bin" outside the transfer area, so that
// FT_delete of the result leaves it; empty when the job wrote none.
AMBREL_CONTROL_API std::optional<std::vector<std::uint8_t>> ProbeResult(const std::string &server,
                                                                       const std::string &jobId);

// Folder that holds all servers' state: $HALVO_SIM_ROOT, or empty when unset.
AMBREL_CONTROL_API std::string SimulationRoot();
// Whether `server` may name a state folder (a single safe path part).
AMBREL_CONTROL_API bool IsValidServerName(const std::string &server);

// Writes the whole state of a server (creating its folder); false when the
// root is unset, the name is not valid or the state cannot be written.
AMBREL_CONTROL_API bool SeedServer(const std::string &server, const ServerState &state);
// Reads a server's state; empty when it has none or cannot be read.
AMBREL_CONTROL_API std::optional<ServerState> ReadServer(const std::string &server);
// Removes a server's state folder.
AMBREL_CONTROL_API bool RemoveServer(const std::string &server);

// Names of the servers that have a state under the root, sorted.
AMBREL_CONTROL_API std::vector<std::string> ListServers();

// A new profile id of `type` (advances the state's profile counter): "ICC"
// and five digits for device links (type 5), "P<n>" otherwise; an id a
// profile of the state has is passed over, the counter starts again at 1
// after INT_MAX. Empty when every id tried was in use.
AMBREL_CONTROL_API std::string NewProfileId(ServerState &state, int type);

// Sets the accepted client credential of a state (stored as a salted hash).
AMBREL_CONTROL_API void SetCredential(ServerState &state, const std::string &credential);
// Whether `credential` is the accepted one of a state.
AMBREL_CONTROL_API bool CheckCredential(const ServerState &state, const std::string &credential);

// Call log: one line per library call, "FUNCTION(arg, arg, ...)", in call
// order, process-wide. Strings are quoted, null pointers are "null";
// passwords and credentials appear as "***". Handles appear as "conn#N",
// "colr#N", "jobm#N" ...; a successful login adds the line
// "KVTM_connectUTF8 -> conn#N" naming its new handle.
AMBREL_CONTROL_API std::vector<std::string> CallLog();
AMBREL_CONTROL_API void ClearCallLog();
// Adds a line to the call log (used by the job-property library).
AMBREL_CONTROL_API void AppendCallLog(const std::string &line);

// Reads back a stored data set (an entry of ServerState::dataSets): a new
// record (C heap), or null when the bytes are no data-set image. Free it
// with FreeDataSet.
AMBREL_CONTROL_API dset *DecodeDataSet(const std::vector<std::uint8_t> &bytes);
AMBREL_CONTROL_API void FreeDataSet(dset *set);

// Number of connections, colour sessions and other sessions still open.
AMBREL_CONTROL_API int OpenConnectionCount();
AMBREL_CONTROL_API int OpenSessionCount();

// Starts the verification program for a job, as the print server does: the
// program file `program` with the job id, the language code, the server
// address and the user name as its four arguments, the entries of
// `environment` added to this process's environment, and the user's
// password on an inherited pipe (descriptor 3) that the variable
// KELPIN_PASSWORD_FD names: never on the command line, where every local
// user could read it. Answers the child's process id (the caller waits for
// it), or -1 when it could not be started or the password is longer than
// 4096 bytes.
AMBREL_CONTROL_API int StartVerifier(const std::string &program, const std::string &jobId,
                                     const std::string &language, const std::string &server,
                                     const std::string &user, const std::string &password,
                                     const std::map<std::string, std::string> &environment = {});

// Script of the job-property dialog (libFenrow.so): the button pressed
// (5100 = OK, 5101 = Cancel, other values are returned as they stand) and
// keys added to or replacing the presets of the job document in the answer.
struct JobPropertiesScript {
    int button = 5100;
    std::map<std::string, std::string> keys;
    int beginResult = 0; // answer of JPW2BeginServerSession
    int openResult = 0;  // answer of JPWOpenUI

    bool operator==(const JobPropertiesScript &) const = default;
};
AMBREL_CONTROL_API void SetJobPropertiesScript(const JobPropertiesScript &script);
AMBREL_CONTROL_API JobPropertiesScript GetJobPropertiesScript();

} // namespace ambrel
