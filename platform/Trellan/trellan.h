// Session-management libraries of the print servers: libTrellan.so with the
// application's session manager and per printer a feature manager that is
// also the printer's profiles manager, and libTrellanUI.so with the server
// discovery and its dialog (the only part that needs wxWidgets).
//
// A printer id names a print server as the print-server library knows it:
// every manager works on that server's state (platform/Ambrel/
// ambrelcontrol.h), so profiles created through one library are seen by
// the other. Texts are UTF-8.
//
// Objects handed out (session manager, discovery, managers, profile lists
// and entries) belong to the library and live until it is unloaded; callers
// never free them. Not thread-safe: callers use it from one thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class wxWindow;

#if defined(__GNUC__)
#define TRELLAN_API __attribute__((visibility("default")))
#else
#define TRELLAN_API
#endif

// Result codes of the library: 0 success, 1001 already open, negative errors.
enum : int {
    TRELLAN_OK = 0,
    TRELLAN_ALREADY_OPEN = 1001,       // the server was opened before
    TRELLAN_E_UNKNOWN_SERVER = -1,     // no such server
    TRELLAN_E_UNREACHABLE = -2,        // the server does not answer
    TRELLAN_E_NOT_FOUND = -3,          // no such profile or PPD
    TRELLAN_E_WRITE = -4,              // a file could not be written
};

// Answer of IDiscovery::ShowDiscoveryDialog when a server was chosen; any
// other answer means nothing was chosen.
constexpr int kTrellanDiscoveryChosen = 100;
// Answer of IDiscovery::ShowDiscoveryDialog when the dialog was cancelled.
constexpr int kTrellanDiscoveryCancelled = 101;
// Address of this computer's own server.
constexpr const char *kTrellanLoopbackAddress = "127.0.0.1";

// Two texts (UTF-8), e.g. a server's address and its display name.
struct TRELLAN_API CStringPair {
    std::string first;
    std::string second;

    bool operator==(const CStringPair &) const = default;
};

// The feature number of the profile and calibration feature.
constexpr int kTrellanProfileFeature = 4032;

enum enumManagerState {
    MANAGER_STATE_IDLE = 0,     // not yet brought into service
    MANAGER_STATE_STARTING = 1, // could not be brought into service
    MANAGER_STATE_READY = 2,
};

// Server profile types.
enum enumProfileType {
    PROFILE_TYPE_RGB_SOURCE = 1,
    PROFILE_TYPE_SOURCE = 2, // CMYK simulation (source) profile
    PROFILE_TYPE_OUTPUT = 3,
    PROFILE_TYPE_DEVICE_LINK = 5,
};

// One server profile as listed by a profiles manager.
struct TRELLAN_API stProfile {
    std::string id;          // the server's profile key
    std::string description; // the description of locale "" (else en_US, else the first)
    std::string colorSpace;  // "CMYK" for output profiles
    std::string version;
    std::map<std::string, std::string> localizedDescriptions; // locale -> description
    std::string fileName;    // as the server stores it
    int32_t type = PROFILE_TYPE_OUTPUT;
    int32_t exportable = 1;  // non-zero: ExportProfile may write it
};

// The profile interface of a printer's manager.
class TRELLAN_API ProfilesManager {
public:
    virtual ~ProfilesManager();
    // Sets `id` to the id of the server's factory default profile of
    // `type`; empty when there is none.
    virtual long GetFactoryDefaultProfile(enumProfileType type, std::string &id) = 0;
    // The entry of the profile, or null.
    virtual stProfile *GetProfileFromID(enumProfileType type, const std::string &id) = 0;
    // Points `list` at the manager's list of the profiles of `type`, in
    // server order (null when the server cannot be read). The list is
    // refreshed by the next call.
    virtual long GetProfiles(enumProfileType type, std::vector<stProfile> *&list) = 0;
    // Writes the profile's ICC file into `folder` under
    // GetProfileNameWithExt; 0 on success.
    virtual long ExportProfile(const stProfile &profile, const std::string &folder) = 0;
    // The profile's file name with its extension.
    virtual std::string GetProfileNameWithExt(const stProfile &profile) = 0;
    // Copies the profile `sourceId` into a new profile of `type` with the
    // given description and file name; `newId` gets the new id.
    virtual long CopyProfile(enumProfileType type, const std::string &description,
                             const std::string &fileName, const std::string &sourceId,
                             std::string &newId) = 0;
    // Deletes the entry `index` of the current GetProfiles list of `type`.
    virtual long DeleteProfile(enumProfileType type, int index) = 0;
    // Appends to `sets` the name lists of the server's calibration sets (one
    // list per set); 0 on success, nothing appended on failure.
    virtual long GetAllCalibrations(std::vector<std::vector<std::string>> &sets) = 0;
    // True when no profile of the server (of any type, in any locale)
    // carries `description` (a leading U+FEFF on either side is ignored, as
    // the server drops it). When `entry` is not null it is set to the entry
    // that carries it (null when none; a server that cannot be read answers
    // true).
    virtual bool IsProfileDescUnique(const std::string &description, stProfile **entry) = 0;
};

// A printer's feature manager.
class TRELLAN_API FeatureManagerAbstract {
public:
    virtual ~FeatureManagerAbstract();
    // Brings a manager that is not ready into service.
    virtual void Activate() = 0;
    virtual enumManagerState GetState() const = 0;
    // Writes the server's PPD for `locale` to `destination`; negative when
    // the server has no PPD for that locale or the file cannot be written.
    virtual long GetServerPPD(const std::string &destination, const std::string &locale,
                              const std::string &format, int flags) = 0;
    // The same manager through its profile interface.
    virtual ProfilesManager *GetProfilesInterface() = 0;
};

// The application's session manager.
class TRELLAN_API ISessionManager {
public:
    virtual ~ISessionManager();
    // Called once at program start with the suite name.
    virtual int Start(const std::string &suite, const std::string &user,
                      const std::string &options) = 0;
    // Opens the printer's server: TRELLAN_OK, TRELLAN_ALREADY_OPEN or a
    // negative error.
    virtual int OpenServer(const std::string &printerId) = 0;
    // The printer's manager for `feature`, or null (unknown server, other
    // feature numbers).
    virtual FeatureManagerAbstract *GetFeatureManager(const std::string &printerId,
                                                      int feature) = 0;
    // Whether the printer's server profiles may be used.
    virtual bool CanUseProfiles(const std::string &printerId) = 0;
    // Called once at program exit; closes every opened server.
    virtual void Shutdown() = 0;
};

// The server discovery (libTrellanUI.so). Tests script its answers through
// the control file (platform/Trellan/trellancontrol.h).
class TRELLAN_API IDiscovery {
public:
    virtual ~IDiscovery();
    // Shows a modal dialog listing the servers for choosing one (parent may
    // be null). kTrellanDiscoveryChosen when one was chosen: `server` then
    // holds its address (kTrellanLoopbackAddress for this computer) and its
    // display name. Any other answer leaves `server` unchanged.
    virtual int ShowDiscoveryDialog(wxWindow *parent, CStringPair &server) = 0;
};

extern "C" {
// libTrellan.so
TRELLAN_API ISessionManager *getSessionManager();
// libTrellanUI.so
TRELLAN_API IDiscovery *getDiscovery();
}
