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

// Downloads into a queue ("hold"): a new job is made at opening.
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

#ifdef __cplusplus
}
#endif
