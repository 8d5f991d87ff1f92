// Device links of the device-link workflow and the print servers' default
// profiles.
//
// DeviceLinkSaveProfilePage is the save-profile page of the matching
// wizard with the device-link step: leaving it with Next in the device-link
// workflow builds one device link per printer of the session (the source
// profile through the output profiles of all printers, ending in that
// printer's own output profile), installs it on that printer's server with
// its source profile, points the server's default profiles at the new pair
// and, once the link is complete, releases older links of the same source
// and output. A server that refuses a write is named to the user and the
// page stays; a link left unfinished is removed again, or, when that
// fails, finished by the next Next.
//
// The server routines each run one connection of their own with the
// configured client identity (norvane/core/serveridentity.h) and work on
// the server's first device; an empty device list is success with nothing
// done. Texts go to the library as UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>

#include <wx/arrstr.h>
#include <wx/string.h>

#include "engine/calib/dset.h"
#include "norvane/pages/saveprofilepage.h"

namespace norvane {

// Result codes of the server routines besides 0 (success), the library's
// own codes and the engine's serialisation codes.
enum enumDeviceLinkResult
{
    DEVICELINK_FILE_FAILED = -1,     // the profile file did not open
    DEVICELINK_SESSION_FAILED = 11,  // a colour or settings session did not open
    DEVICELINK_CREATE_REFUSED = 12,  // the server refused the creation (-13)
    DEVICELINK_CREATE_FAILED = 13,   // any other creation failure
    DEVICELINK_NO_ID = 15,           // the server gave the new profile no id
    DEVICELINK_NO_FREE_NAME = 16,    // every numbered description is taken by another kind
    DEVICELINK_ASSIGN_REFUSED = 17,  // the link's properties or the defaults were refused
    DEVICELINK_RELEASE_REFUSED = 18, // the link is complete; older links of its pair not released
};

// The server key of the profile with `description` (a leading U+FEFF is
// added when the text has none): the colour server's mapping, else the
// value of the "OUTPUTPROFILE" setting whose label equals the description.
// `key` is left empty on failure; answers 0 or the failure's code.
int ResolveServerProfileKey(const wxString &server, const wxString &description, wxString &key);

// The ids (without "%") of the server's output profiles that a calibration
// data set is linked to (a non-empty "ICC.OUTPUT.<id>.MEAS" property).
// Answers 0 or the failure's code.
int ReadCalibrationLinks(const wxString &server, std::set<wxString> &ids);

// The name of printer k's device link: `description`, a space and the
// printer's server name.
wxString DeviceLinkName(const wxString &description, const wxString &serverName);

class DeviceLinkSaveProfilePage : public SaveProfilePage
{
public:
    DeviceLinkSaveProfilePage(RurirezuWizard *wizard, int pageId = 8, int navigationIndex = 7);

    // The whole device-link step; false (after its message) keeps the user
    // on the page. Printers that got their link from an earlier Next with
    // the same description are skipped.
    bool CreateAndInstallDeviceLinks() override;

    // Installs one profile image on `server` as a profile of `type` (1 RGB
    // source, 2 CMYK simulation, 3 output, 5 device link) in writes of at
    // most 65,536 bytes. A link is completed as CompleteDeviceLink does;
    // for types 1 to 3 the server's default profile of the kind is pointed
    // at the new profile and saved. Every write is checked. `linkLeft`
    // (may be null) receives the id of a link that stays on the server
    // unfinished or with older links still assigned; empty otherwise.
    static int InstallProfileData(const wxString &server, const std::uint8_t *bytes,
                                  std::size_t size, const wxString &description, int type,
                                  bool setDefaults, const wxString &sourceId,
                                  const wxString &outputId, const dset *dataSet,
                                  wxString *linkLeft = nullptr);
    // Completes the link `linkId` on `server`: its source and output
    // properties are set and, with `setDefaults`, the server's default pair
    // set and saved; only then are the older links of the same source and
    // output released. When the server refuses one of the link's writes
    // (DEVICELINK_ASSIGN_REFUSED) the keys written are put back to
    // "UNASSIGNED" and the link, which is the caller's own, is removed;
    // DEVICELINK_RELEASE_REFUSED leaves the link complete. `linkLeft` as
    // for InstallProfileData.
    static int CompleteDeviceLink(const wxString &server, const wxString &linkId,
                                  const wxString &sourceId, const wxString &outputId,
                                  bool setDefaults, wxString *linkLeft = nullptr);
    // Releases the older links of the pair of the complete link `linkId`:
    // 0, the connection's failure or DEVICELINK_RELEASE_REFUSED.
    static int ReleaseOlderDeviceLinks(const wxString &server, const wxString &linkId,
                                       const wxString &sourceId, const wxString &outputId);
    // Opens the profile file and installs its image.
    static int InstallProfileFile(const wxString &server, const wxString &path,
                                  const wxString &description, int type, bool setDefaults,
                                  const wxString &sourceId, const wxString &outputId,
                                  const dset *dataSet);
    // Makes sure the server has a profile of the kind that `key`
    // ("OUTPUTPROFILE", "CMYKSIMPROFILE", "RGBSOURCEPROFILE") names under
    // `description`: one of that kind is used as it is; a description
    // taken by another kind becomes "<description> 1", " 2" ... up to
    // " 99" (the first free one gets the file installed).
    // DEVICELINK_NO_FREE_NAME when " 99" is taken by another kind as well.
    static int EnsureServerProfile(const wxString &server, const wxString &key,
                                   wxString &description, const wxString &path);
    // The server id (without "%") of the profile with `description`.
    static int FindServerProfileId(const wxString &server, const wxString &description,
                                   wxString &id);
    // The kind ("OUTPUT", "SIMULATION", "RGBSOURCE", "DEVICELINK") of the
    // server profile `id`.
    static int GetServerProfileType(const wxString &server, const wxString &id, wxString &type);

    // The largest piece of a profile image sent in one write.
    static constexpr int kWriteChunk = 65536;
    // The version of the device links (ICC 2.1).
    static constexpr std::uint32_t kLinkVersion = 0x02100000;

private:
    // A link this page made under m_linkedDescription that is not done:
    // unfinished (its removal failed), or complete with older links of its
    // pair still assigned.
    struct OwnLink
    {
        wxString id;
        bool complete = false;
    };

    // Reports a failure on the server of printer `index` and answers false.
    bool ReportServerFailure(const wxArrayString &serverNames, std::size_t index);
    // Reports the server's refusal of a write for the link `linkName` and
    // answers false.
    bool ReportRefusal(const wxString &serverName, const wxString &linkName, bool removal);
    // Reports the server's refusal of the source profile `sourceName` (its
    // creation or its default) and answers false.
    bool ReportSourceRefusal(const wxString &serverName, const wxString &sourceName);

    // The description the links of m_linkedOn were installed under, the
    // printer ids whose link is on their server, and by printer id the
    // links still to be finished.
    wxString m_linkedDescription;
    std::set<wxString> m_linkedOn;
    std::map<wxString, OwnLink> m_ownLinks;
};

} // namespace norvane
