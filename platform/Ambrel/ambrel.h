// Print-server access library (libAmbrel.so): one library that carries the
// calls of the Ambrel10, Ambrel_kvtm, Ambrel_kvt_color and Ambrel_pageman
// families. Programs link it and call these functions directly.
//
// Conventions:
//   - Every call answers an int status: 0 success, otherwise one of the
//     AMBREL_E_* codes below (callers pass them on unchanged).
//   - Every string, string list or data block the library hands out is
//     allocated by the library and is released by the caller with
//     Ambrel_free (single blocks) or freeStringList (lists).
//   - Trailing "reserved" int arguments are passed as 0.
//   - The server state lives under $HALVO_SIM_ROOT/<server>/; with the
//     variable unset every login fails with AMBREL_E_UNREACHABLE.
#pragma once

#include <stddef.h>

#include "engine/calib/dset.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define AMBREL_API __attribute__((visibility("default")))
#else
#define AMBREL_API
#endif

// Status codes.
#define AMBREL_OK 0
#define AMBREL_E_ARGUMENT (-2)     // null or malformed argument
#define AMBREL_E_UNREACHABLE (-10) // no such server / not reachable
#define AMBREL_E_LOGIN (-11)       // credential or user refused
#define AMBREL_E_HANDLE (-12)      // handle or session not valid (e.g. logged out)
#define AMBREL_E_REFUSED (-13)     // session refused by the server
#define AMBREL_E_NOT_FOUND (-14)   // job, property, ticket, data set or profile missing
#define AMBREL_E_NO_DEVICE (-15)   // the server lists no device
#define AMBREL_E_IO (-16)          // file could not be read or state not written
#define AMBREL_E_PROFILE (-17)     // server profile could not be created or built
#define AMBREL_E_NO_MORE (-18)     // CLDF_getNextValue: no further value
#define AMBREL_E_TRANSFER (-19)    // error reported with 100 % of a download

// Size of the job-id buffers the library writes into (DL_getJobID,
// JOBM_performActionAndWaitForNewJobID, job-list buffers): ids hold at most
// AMBREL_JOB_ID_SIZE - 1 bytes plus the terminating zero.
#define AMBREL_JOB_ID_SIZE 128

// Job action codes.
#define AMBREL_ACTION_PROCESS 1 // with JOBM_performActionAndWaitForNewJobID
#define AMBREL_ACTION_CANCEL 2  // with JOBM_performActionForSingleJob

// ---------------------------------------------------------------------------
// Handles. The connection record's second and third fields are the login's
// user name and password (client side reads them); the rest is private.
typedef struct KVTM_Connection {
    long id;        // private
    char *userName; // login user name (8-bit C string)
    char *password; // login secret (8-bit C string)
} KVTM_Connection;
typedef KVTM_Connection *KVTM_Handle;

typedef struct AmbrelColrSession *COLR_Session;
typedef struct AmbrelL10NSession *L10N_Session;
typedef struct AmbrelCldfSession *CLDF_Session;
typedef struct AmbrelDlSession *DL_Session;
typedef struct AmbrelJobmSession *JOBM_Session;

// Notification ticket of a download; the caller owns the record (on its
// stack), the library keeps its state behind `impl`.
typedef struct NB_Ticket {
    void *impl;
} NB_Ticket;

// Server profile being created: two words; the second is the profile handle
// (0 = the server gave none).
typedef struct ICCM_Profile {
    long word1;
    long word2;
} ICCM_Profile;

// Job-list selection record.
typedef struct JOBM_Selection {
    const char **names;  // attribute names
    const char **values; // wanted values (a null value matches any value)
    int zero1;
    int zero2;
    int count; // number of names
} JOBM_Selection;

// ---------------------------------------------------------------------------
// Memory.
AMBREL_API void Ambrel_free(void *block);
AMBREL_API void freeStringList(char **list, int count);

// ---------------------------------------------------------------------------
// Ambrel_kvtm: connection and server PPD.
// Logs in as `user` of client `clientName` with the client credential;
// `*handle` receives the connection on success (untouched otherwise).
AMBREL_API int KVTM_connectUTF8(const char *server, const char *user, const char *clientName,
                                const char *credential, int timeout, int retries,
                                KVTM_Handle *handle, int reserved);
// Writes the server's PPD for the given format and locale to `path`.
AMBREL_API int KVTM_getPPDEx(KVTM_Handle handle, int flags, const char *format, const char *locale,
                             const char *path, int reserved);

// ---------------------------------------------------------------------------
// Ambrel10: logout, devices, downloads, tickets, jobs.
AMBREL_API int INIT_disconnect(KVTM_Handle handle, void *reserved);

// Device list: `*count` may be preset to -1; receives the list and count.
AMBREL_API int DEV_getDeviceNameList(KVTM_Handle handle, char ***list, int *count, int reserved);
AMBREL_API int DEV_getPrettyDeviceNameList(KVTM_Handle handle, char ***list, int *count,
                                           int reserved);

// Downloads into a queue: "hold" (the matching program) or "print" (the
// verification program: closing the session submits the job, see the
// verification section below); a new job is made at opening.
AMBREL_API int DL_openSession(KVTM_Handle handle, const char *queue, const char *jobName,
                              const char *user, DL_Session *session, int reserved);
// Copies the new job's id into `buffer` (AMBREL_JOB_ID_SIZE bytes).
AMBREL_API int DL_getJobID(DL_Session session, char *buffer, int reserved);
// Starts sending the local file; progress is read from the ticket.
AMBREL_API int DL_writeFile(DL_Session session, const char *path, NB_Ticket *ticket);
AMBREL_API int DL_closeSession(DL_Session session, int reserved);

AMBREL_API void NB_zero(NB_Ticket *ticket);
// Next progress value (0-100) and the transfer's error code (0 = none).
AMBREL_API int NB_checkTicket(NB_Ticket *ticket, float *percent, int reserved, int *error);
AMBREL_API int NB_block(NB_Ticket *ticket);
AMBREL_API int NB_destroy(NB_Ticket *ticket);

AMBREL_API int JOBM_openSession(KVTM_Handle handle, JOBM_Session *session, int reserved);
AMBREL_API int JOBM_closeSession(JOBM_Session session, int reserved);
AMBREL_API int JOBM_setJobAttribute(JOBM_Session session, const char *jobId, const char *key,
                                    const char *value, int reserved);
// `*value` receives a library string (free with Ambrel_free).
AMBREL_API int JOBM_getJobAttribute(JOBM_Session session, const char *jobId, const char *key,
                                    char **value, int reserved);
// Action 2 cancels the job.
AMBREL_API int JOBM_performActionForSingleJob(JOBM_Session session, int action, const char *jobId,
                                              int reserved);
// Action 1 processes the job into a new one ("done ripping", with
// page-manager tickets); its id goes to `newJobId` (AMBREL_JOB_ID_SIZE bytes).
// The server prints the new job (see "Printing" below). When the job's
// colour settings cannot be applied (e.g. it names a profile the server does
// not hold) no job is made: the held job's status becomes "error" and the
// action answers AMBREL_E_JOB_FAILED. The ticket's "VelmarState" names the
// output profile the job printed with ("output_profile=<id>,").
AMBREL_API int JOBM_performActionAndWaitForNewJobID(JOBM_Session session, int action,
                                                    const char *jobId, char *newJobId,
                                                    int reserved);
// Lists ids of jobs whose attributes match the selection, newest first, into
// `buffers` (up to `capacity` buffers of AMBREL_JOB_ID_SIZE bytes), skipping
// the first `first` matches; `*count` is preset to the capacity and receives
// the number listed. A null value in the selection matches every job that
// has the attribute.
AMBREL_API int JOBM_getJobListWithSelectedAttributes(JOBM_Session session, int first, int capacity,
                                                     char **buffers,
                                                     const JOBM_Selection *selection, int *word,
                                                     int *count, int reserved);

// ---------------------------------------------------------------------------
// Ambrel_pageman: page-manager tickets.
// Strings of the ticket for the given keys: `*strings` receives `*count`
// library strings (free with freeStringList).
AMBREL_API int PAGEMAN_GetStringsFromTicket(KVTM_Handle handle, int ticket, int kind, int keyCount,
                                            const char **keys, char ***strings, int *count,
                                            int reserved);
// Data block of the ticket under `key`: `*data` (free with Ambrel_free) and
// its length; null data and length 0 when the ticket has no such data.
AMBREL_API int PAGEMAN_GetDataFromTicket(KVTM_Handle handle, int ticket, int kind, int keyCount,
                                         const char *key, char **data, int *length, int reserved);

// ---------------------------------------------------------------------------
// Ambrel_kvt_color: colour sessions, labels, settings, profiles, data sets.
// The user and password are the connection's login, or its user in the
// role "ADMIN" with an empty password.
AMBREL_API int COLR_openSession(KVTM_Handle handle, const char *device, const char *module,
                                const char *role, const char *locale, const char *user,
                                const char *password, COLR_Session *session, int reserved);
AMBREL_API int COLR_closeSession(COLR_Session session, void *reserved);
AMBREL_API int COLR_getProperty(COLR_Session session, const char *key, char **value,
                                void *reserved);
AMBREL_API int COLR_setProperty(COLR_Session session, const char *key, const char *value,
                                void *reserved);
// Every property whose key begins with `prefix` (e.g. "ICC.DEVICELINK"), as
// entries "key=value" in key order: `*entries` receives `*count` library
// strings (free with freeStringList); an empty list when none matches. The
// "ICC.ALL.%<id>.TYPE" properties ("OUTPUT", "SIMULATION", "RGBSOURCE",
// "DEVICELINK") follow the server's profiles.
AMBREL_API int COLR_getProperties(COLR_Session session, const char *prefix, char ***entries,
                                  int *count, void *reserved);

AMBREL_API int L10N_openSession(KVTM_Handle handle, const char *device, const char *locale,
                                const char *encoding, L10N_Session *session, int reserved);
// Localised label of a value; `*label` is null when there is none.
AMBREL_API int L10N_getString(L10N_Session session, const char *value, char **label, int reserved);
AMBREL_API int L10N_closeSession(L10N_Session session, int reserved);

AMBREL_API int CLDF_openSession(KVTM_Handle handle, const char *device, int a, int b, int c, int d,
                                int e, CLDF_Session *session, int reserved);
AMBREL_API int CLDF_setCurrentKey(CLDF_Session session, const char *key, int reserved);
// Next value of the current key; AMBREL_E_NO_MORE after the last one.
AMBREL_API int CLDF_getNextValue(CLDF_Session session, char **value, int reserved);
// Sets the default value of a setting key (e.g. "OUTPUTPROFILE") in the
// session; the server keeps it once CLDF_saveSettings is called.
AMBREL_API int CLDF_setCurrentKey_setDefaultValue(CLDF_Session session, const char *key,
                                                  const char *value, int reserved);
// Stores the defaults set in the session on the server.
AMBREL_API int CLDF_saveSettings(CLDF_Session session, int reserved);
// The default value of a setting key as the server keeps it (defaults set
// in a session count once saved): `*value` receives it (free with
// Ambrel_free); AMBREL_E_NOT_FOUND when the key has no default.
AMBREL_API int CLDF_getDefaultValue(CLDF_Session session, const char *key, char **value,
                                    int reserved);
AMBREL_API int CLDF_closeSession(CLDF_Session session, int reserved);

// Server profiles (types 1 RGB source, 2 CMYK simulation, 3 output, 5 device
// link). Descriptions and file names may start with the UTF-8 byte-order
// mark, which the server drops. Server profile ids are written with a
// leading "%" in keys and properties; device links get ids "ICC" and five
// digits.
// The key of the first profile (server order) whose description in any
// locale equals `description` (a leading byte-order mark ignored):
// `*key` receives "%" and the profile id (free with Ambrel_free);
// AMBREL_E_NOT_FOUND when no profile carries it.
AMBREL_API int ICCM_mapDescriptionToProfile(COLR_Session session, const char *description,
                                            char **key, int reserved);
AMBREL_API int ICCM_createProfile(COLR_Session session, int type, const char *description,
                                  const char *fileName, ICCM_Profile *profile, int reserved);
AMBREL_API int ICCM_createProfile3(COLR_Session session, int type, const char **locales,
                                   const char **descriptions, int count, const char *fileName,
                                   ICCM_Profile *profile, int reserved);
// Appends up to `size` bytes; `*written` receives how many were taken.
AMBREL_API int ICCM_writeProfile(ICCM_Profile *profile, const void *bytes, int size, int *written,
                                 int reserved);
// Attaches a goal data set to the profile being created.
AMBREL_API int ICCM_fromDataset(ICCM_Profile *profile, const dset *set, void *reserved);
// Completes the profile (its bytes must form an ICC profile); `*id` receives
// the new profile's id (free with Ambrel_free).
AMBREL_API int ICCM_closeProfile(ICCM_Profile *profile, char **id, int reserved);

// Data sets. DSET_load hands out a dset allocated with the C heap (its
// members and the record are released with Ambrel_free).
AMBREL_API int DSET_load(COLR_Session session, const char *name, dset **set, int reserved);
// Stores a measured and a goal data set under a new server-made name
// (`*name`, free with Ambrel_free). Either set may be null.
AMBREL_API int DSET_datanameCreate(COLR_Session session, const dset *measured, const dset *goal,
                                   int a, int b, int value, int flag, char **name, int reserved);
AMBREL_API int DSET_datanameDelete(COLR_Session session, const char *name, int reserved);
// As DSET_datanameCreate, with the description bytes the server keeps for
// the new data set: `description` is zero-terminated ("DESC=", the UTF-8
// byte-order mark, the text); null stores none.
AMBREL_API int DSET_datanameCreateDescribed(COLR_Session session, const dset *measured,
                                            const dset *goal, const char *description, int value,
                                            char **name, int reserved);

// ===========================================================================
// Printing. The server prints a job when job action 1 processes a held job
// (the matching program's chart pages and test pages: the new job is the
// printed one) and when a "print" download is submitted (the verification
// program's pages, below). A chart page (a PDF whose uncompressed content
// streams paint patches: one fill colour "c m y k k" or "r g b rg" followed
// by one "x y w h re f"; text objects BT..ET are not patches) becomes a
// sheet that the simulated instrument measures (ambrelsheet.h); another PDF
// held for action 1 is processed without a sheet.
//
// Each patch goes through the job's colour settings, then through the
// printer (ambrelcontrol.h, DeviceBehaviour):
//   1. Output profile O: the job's "KVOutProfile" (a server profile's id,
//      with or without "%", file name or description; a leading byte-order
//      mark is dropped). Unset, empty or "DEFAULT_MEDIA": the paper
//      catalogue's "FrontColorProfile" of the job's "KVPCMID", else the
//      server default "OUTPUTPROFILE", else the factory-default output
//      profile, else the first output profile. A name the server does not
//      hold fails the job.
//   2. CMYK patches, by "KVSimulation":
//        "MATCHCOPY"      the page's values are printed as they stand, with
//                         neither conversion nor calibration (the way
//                         calibration and warm-up pages are printed);
//        "SIMNONE", "NONE"  no conversion;
//        unset or empty   the server default "CMYKSIMPROFILE" when it names
//                         a profile, else no conversion;
//        a held profile   simulation -> O (relative colorimetric);
//        anything else    not applied (the server does not know that
//                         simulation): no conversion.
//      RGB patches, by "KVRGBOverride": a held profile; unset or empty:
//      the default "RGBSOURCEPROFILE", else the built-in sRGB; "NONE": the
//      built-in sRGB; a name the server does not hold fails the job. RGB
//      source -> O (relative colorimetric).
//   3. Device link: when a device link L carries "ICC.DEVICELINK.%L.SOURCE"
//      = the CMYK simulation (or RGB source) and "ICC.DEVICELINK.%L.OUTPUT"
//      = O (ids with "%"), L converts the patch instead of the pair.
//   4. Calibration: when O carries "ICC.OUTPUT.<O>.MEAS" (id with or without
//      "%") naming a measured data set that the server holds with its goal
//      set "<name>.GOAL", the transfer curves that bring the measured
//      densities to the goal (the engine's calibration arithmetic; absolute
//      measured densities are first made relative to the paper, as the goal
//      is) are applied to each colorant's device value. Not with
//      "MATCHCOPY".
//   5. The printer turns the device values into the printed colour (and,
//      for the "inks" model, its spectrum); the state's PrinterScenario
//      then moves it by its offsets and noise.
// The sheet records the settings used and, per patch, the page values, the
// device values that reached the printer, the colour and the spectrum.
// Failures of a submitted "print" job are logged as "print <id> -> failed:
// <reason>", of action 1 as "process <held id> -> <new id> failed:
// <reason>".

// ===========================================================================
// Calls of the verification program (Ambrel10, Ambrel_kvt_color, Ambrel_pcat
// families). The simulated server behaves as follows:
//   - Login (INIT_connectUTF8) checks the user's password (user name and
//     password may begin with the UTF-8 byte-order mark, which is dropped);
//     a wrong user or password answers AMBREL_E_BAD_PASSWORD (-2), an
//     unknown or unreachable server AMBREL_E_UNKNOWN_HOST (-9). Passwords are
//     never logged: the call log shows the user and "***" or "null".
//   - Job actions: with JOBM_performActionAndWaitForNewJobID, 3 makes a
//     processed copy ("done ripping", with a page-manager ticket), 0 a
//     duplicate with the same status, 1 is the matching program's processing;
//     with JOBM_performActionForSingleJob, 5 re-processes the job in place
//     ("done ripping") and 2 deletes the job (its status becomes
//     "cancelled"). Every job made by actions 0 and 3 carries "parent job
//     ID" (the job it was made from).
//   - Job ids are short (decimal numbers; the state's jobIdLength fault makes
//     them longer). Calls that write an id into
//     a caller's buffer of the verification program's size
//     (AMBREL_WORK_JOB_ID_SIZE, 64 bytes: DL_getJobID of a "print"
//     download and JOBM_performActionAndWaitForNewJobID with actions 0 and
//     3) refuse an id that does not fit with AMBREL_E_ID_TOO_LONG and write
//     nothing (the action then makes no job); ids are never truncated.
//     Job numbers and page-manager ticket numbers ("VDR ID") count from 1
//     to 2147483647 and then start again at 1, passing over those of jobs
//     and tickets the server still has; a call that finds no free job id
//     (only when the jobIdLength fault cuts them short) answers
//     AMBREL_E_REFUSED and makes no job.
//   - Job attributes: the reserved attributes "status", "parent job ID",
//     "original job ID", "VDR ID", "has been printed?", "OrigPageCount" and
//     those listed in the state's read-only set have a non-zero flag byte in
//     JOBM_getJobAttributesEx; the others 0. JOBM_getJobAttributesEx
//     completes later on a library thread: the list is filled, the ticket's
//     status turns 0 and the callback registered with NB_registerCallback
//     runs exactly once on that thread, whether it was registered before or
//     after completion (registering after completion runs it at once on a
//     library thread).
//   - ATTR_getAttributeValues lists a key's possible values with a flag word
//     each: bit 0 (1) marks the default, bit 1 (2) the fall-back. A "*"
//     value resolves through the "*" entry of ATTR_getAttributeValuesEx and
//     its value named "default".
//   - Printing: a download of kind "print" is submitted when its session is
//     closed (not after DL_cancel). A chart page is printed as described
//     under "Printing" above and kept as a sheet under the job name (a
//     profile it holds but cannot open fails the job). A PostScript probe
//     (starts with "%!PS-Adobe-3.0", defines /cmykcolorsamples,
//     /rgbcolorsamples and "(path) (w) file") writes its 690-byte result
//     at the path, "/scsi0/" read as "/not-scsi0/", in the file-transfer
//     area: the device values of steps 1 to 3 (no calibration, no
//     printer). Anything else fails the job (status "error"; "has been
//     printed?" then answers AMBREL_E_JOB_FAILED). "has been printed?" reads "no" until the job has
//     printed and the state's print delay has passed, then "yes"; the
//     "never-printing" scenario keeps it at "no".
//   - File transfer works in a sandbox: server paths are absolute ("/...")
//     and map into the server's state folder ("files/"); "..", control
//     bytes (below 0x20; a C path ends at its first NUL) and paths outside
//     the tree answer AMBREL_E_SANDBOX. FT_dirList sets flag
//     bit 2 (FT_FLAG_FOLDER) on folders. FT_mkdir of an existing folder
//     answers AMBREL_E_EXISTS unless the state allows it.
// ===========================================================================

#define AMBREL_E_BAD_PASSWORD (-2)  // INIT_connectUTF8: user or password refused
#define AMBREL_E_UNKNOWN_HOST (-9)  // INIT_connectUTF8: no such server / unreachable
#define AMBREL_E_ID_TOO_LONG (-20)  // an id does not fit the caller's 64-byte buffer
#define AMBREL_E_PENDING (-21)      // NB_block: the request did not complete in time
#define AMBREL_E_JOB_FAILED (-22)   // the job failed to print
#define AMBREL_E_EXISTS (-23)       // FT_mkdir: the folder exists
#define AMBREL_E_SANDBOX (-24)      // FT_*: path refused (outside the area, "..", control bytes)
#define AMBREL_E_NOT_READY (-25)    // INIT_serverIsReady: server still initialising
#define AMBREL_E_SHORT_READ (-26)   // ICCM_readProfile: nothing more to read

// Size of the verification program's job-id buffers.
#define AMBREL_WORK_JOB_ID_SIZE 64

// Job action codes of the verification program.
#define AMBREL_ACTION_DUPLICATE 0  // new job: a copy of the job
#define AMBREL_ACTION_RIP 3        // new job: a processed copy ("done ripping")
#define AMBREL_ACTION_REPROCESS 5  // in place: processed again ("done ripping")

// NB_checkTicket status of an attribute request that has not completed.
#define AMBREL_TICKET_PENDING 1

// FT_DirEntry flag of a folder.
#define FT_FLAG_FOLDER 4

typedef struct AmbrelAttrSession *ATTR_Session;
typedef struct AmbrelLoclSession *LOCL_Session;
typedef struct AmbrelFtSession *FT_Session;

// Server information (SERVER_getInfo); the caller provides the record.
typedef struct SERVER_Info {
    char serverName[64]; // the server's name
    char version[32];    // system version, e.g. "2.1"
    char model[64];      // printer model
    char address[64];    // the server's address
} SERVER_Info;

// A job's attribute list (JOBM_getJobAttributesEx): `count` keys and values
// (UTF-8) and one flag byte per attribute (non-zero: read-only). The
// caller provides the record; freeAmbrelAttributes releases its contents.
typedef struct AmbrelAttributes {
    char **keys;
    char **values;
    unsigned char *flags;
    int count;
} AmbrelAttributes;

// One entry of ATTR_getAttributeValuesEx: a name and its named values.
typedef struct ATTR_NamedValue {
    char *name;
    char *value;
} ATTR_NamedValue;
typedef struct ATTR_ValueEntry {
    char *name;
    ATTR_NamedValue *values;
    int count;
} ATTR_ValueEntry;

// A folder listing (FT_dirList): the caller provides the record; the
// entries are one block released with ambrel_free(list.entries).
typedef struct FT_DirEntry {
    char *name;     // entry name (no path)
    int flags;      // FT_FLAG_FOLDER for folders
    long long size; // bytes of a file, 0 for a folder
} FT_DirEntry;
typedef struct FT_DirList {
    FT_DirEntry *entries;
    int count;
} FT_DirList;

// Callback of a notification ticket; `context` as registered.
typedef void (*NB_Callback)(void *context);

// Memory and result names.
// Releases what a call handed out (same as Ambrel_free).
AMBREL_API void ambrel_free(void *block);
// Printable name of a result code, e.g. "AMBREL_E_UNKNOWN_HOST"; a library
// string (free with ambrel_free); never null for a valid allocation.
AMBREL_API char *ambrel_getResultName(int result);
// Releases the contents of an attribute list and empties the record.
AMBREL_API void freeAmbrelAttributes(AmbrelAttributes *list);

// Ambrel10: connection. Arguments as the verification program passes them:
// server address, user, password, 0, 0, application name ("trpc"), -1, -1,
// -1, 1, 0, the address of the handle, 0. `*handle` receives the connection.
AMBREL_API int INIT_connectUTF8(const char *server, const char *user, const char *password,
                                int option1, int option2, const char *application, int timeout1,
                                int timeout2, int timeout3, int retries, int flags,
                                KVTM_Handle *handle, int reserved);
// 0 when the server has completed initialising, AMBREL_E_NOT_READY while it
// has not, AMBREL_E_HANDLE for an invalid handle.
AMBREL_API int INIT_serverIsReady(KVTM_Handle handle, int reserved);
// 0 when `handle` is a live connection, AMBREL_E_HANDLE otherwise.
AMBREL_API int INIT_handleIsValid(KVTM_Handle handle, int reserved);
// Fills the caller's information record (texts zero-terminated, cut at the
// field size).
AMBREL_API int SERVER_getInfo(KVTM_Handle handle, SERVER_Info *info, int reserved);

// Ambrel10: attribute defaults.
AMBREL_API int ATTR_openSession(KVTM_Handle handle, ATTR_Session *session, int reserved);
// The key's possible values: `*values` is one block (array of `*count`
// strings, released with ambrel_free), `*flags` one int per value (released
// with ambrel_free). AMBREL_E_NOT_FOUND for an unknown key.
AMBREL_API int ATTR_getAttributeValues(ATTR_Session session, int scope, const char *key,
                                       char ***values, int **flags, int *count, int reserved);
// The key's value entries: `*entries` is one block of `*count` entries
// (released with ambrel_free), `*flags` one int per entry (ambrel_free).
AMBREL_API int ATTR_getAttributeValuesEx(ATTR_Session session, int scope, const char *key,
                                         ATTR_ValueEntry **entries, int **flags, int *count,
                                         int reserved);
AMBREL_API int ATTR_closeSession(ATTR_Session session, int reserved);

// Ambrel10: all attributes of a job, asynchronously. `kind` is "command".
// The list is filled and the ticket completes later on a library thread;
// NB_checkTicket (percent may be null) gives status AMBREL_TICKET_PENDING
// until then and 0 after; NB_block waits for it. The caller keeps `list`
// and `ticket` alive until the request completed (NB_destroy of a pending
// ticket detaches it: the list is then left untouched).
AMBREL_API int JOBM_getJobAttributesEx(JOBM_Session session, const char *jobId, const char *kind,
                                       AmbrelAttributes *list, NB_Ticket *ticket);
// Registers the completion callback of an attribute request: it runs once,
// on a library thread, when the request completes (at once, on a library
// thread, when it already has). A second registration replaces a callback
// that has not run yet.
AMBREL_API int NB_registerCallback(NB_Ticket *ticket, void *context, NB_Callback callback);

// Ambrel10: localised strings. `language` is a code such as "en", "de",
// "zh_CN"; AMBREL_E_NOT_FOUND for a language the server does not have.
AMBREL_API int LOCL_openSession(KVTM_Handle handle, int scope, const char *language,
                                const char *encoding, LOCL_Session *session, int reserved);
// `*text` receives the value's text in the session's language (a library
// string, ambrel_free); AMBREL_E_NOT_FOUND when there is none.
AMBREL_API int LOCL_getStringWithContext(LOCL_Session session, int context, const char *value,
                                         char **text, int reserved);
AMBREL_API int LOCL_closeSession(LOCL_Session session, int reserved);

// Ambrel10: downloads (DL_openSession also takes the kind "print").
// Appends `length` bytes to the download's document.
AMBREL_API int DL_writeBuffer(DL_Session session, const char *bytes, int length, int reserved);
// Cancels the download: the job is cancelled and closing no longer submits.
AMBREL_API int DL_cancel(DL_Session session, int reserved);

// Ambrel10: file transfer (server paths absolute, see above).
AMBREL_API int FT_openSession(KVTM_Handle handle, FT_Session *session, int reserved);
// `*exists` becomes 1 when a file or folder is at the path, else 0.
AMBREL_API int FT_fileExists(FT_Session session, const char *path, int *exists, int reserved);
AMBREL_API int FT_dirList(FT_Session session, const char *path, FT_DirList *list, int reserved);
// Removes a folder with everything in it (never the area's root).
AMBREL_API int FT_rmrfdir(FT_Session session, const char *path, int reserved);
// Makes a folder; its parent must exist.
AMBREL_API int FT_mkdir(FT_Session session, const char *path, int reserved);
// Copies the local file to the server path (its folder must exist).
AMBREL_API int FT_putFile(FT_Session session, const char *localPath, const char *serverPath,
                          int reserved);
// Opens a server file for reading (AMBREL_E_NOT_FOUND when missing).
AMBREL_API int FT_open(FT_Session session, const char *path, int reserved);
// Reads from an opened file at `offset` into the caller's buffer: `*length`
// is the buffer's size on entry and the number of bytes read on return.
AMBREL_API int FT_read(FT_Session session, const char *path, void *buffer, int offset,
                       int *length, int reserved);
AMBREL_API int FT_close(FT_Session session, const char *path, int reserved);
AMBREL_API int FT_delete(FT_Session session, const char *path, int reserved);
AMBREL_API int FT_closeSession(FT_Session session, int reserved);

// Ambrel_kvt_color: reading a server profile. `name` is the profile id,
// with or without a leading "%" (a leading byte-order mark is dropped);
// `mode` 1 reads. The record's second word is the read handle. Close it
// with ICCM_closeProfile(profile, NULL, 0): for a profile opened for
// reading the id argument must be null and nothing is stored.
AMBREL_API int ICCM_openProfile(COLR_Session session, const char *name, int mode,
                                ICCM_Profile *profile, int reserved);
// Reads up to `*count` bytes into `buffer`; `*count` receives how many were
// read (0 at the end, with AMBREL_E_SHORT_READ).
AMBREL_API int ICCM_readProfile(ICCM_Profile *profile, void *buffer, int *count, int reserved);

// Ambrel_pcat: a paper-catalogue value of a media id ("FrontColorProfile",
// "BackColorProfile", ...): `*value` a library string (ambrel_free).
AMBREL_API int PCAT_getInternalValueForMID(KVTM_Handle handle, int mediaId, const char *key,
                                           char **value, int reserved);

#ifdef __cplusplus
}
#endif
