// The session's calibration data set and temporary profile on a server.

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <wx/log.h>

#include "norvane/core/matchsession.h"
#include "norvane/core/serverclient.h"
#include "norvane/core/servermanagermap.h"

namespace norvane {

namespace {

// Stores a calibration data set on a print server, ties it to an output profile, and later removes
// both again. Creation records the set and profile in the shared CMatchSession, and the delete
// calls read them back from there, so creation has to come first. Data sets and properties go
// through a colour session, while profiles go through the manager that CServerManagerMap supplies.
// The link between the two is a server property written at creation and read again before a data
// set is deleted. Before a profile is deleted, device links and the printer's default are searched
// for its id, and a search that fails counts as a use.
std::string Utf8(const wxString &text)
{
    const wxScopedCharBuffer utf8 = text.utf8_str();
    return std::string(utf8.data(), utf8.length());
}

// Index of the first entry described exactly so; -1 when none.
int FindDescription(const std::vector<stProfile> *list, const std::string &description)
{
    // A list that could not be fetched looks the same as one without the entry: both give -1.
    // Callers that must tell them apart test the list for null themselves.
    if (list == nullptr)
        return -1;
    for (size_t i = 0; i < list->size(); ++i)
        if ((*list)[i].description == description)
            return static_cast<int>(i);
    return -1;
}

// Index of the entry with this id; -1 when none.
int FindId(const std::vector<stProfile> *list, const std::string &id)
{
    if (list == nullptr)
        return -1;
    for (size_t i = 0; i < list->size(); ++i)
        if ((*list)[i].id == id)
            return static_cast<int>(i);
    return -1;
}

// A profile key as properties and settings write it, without its "%".
std::string WithoutPercent(const char *text)
{
    // Null becomes an empty key, and only one leading "%" goes: "%p7" gives "p7", "%%p7" gives
    // "%p7".
    std::string key = text != nullptr ? text : "";
    if (!key.empty() && key[0] == '%')
        key.erase(0, 1);
    return key;
}

} // namespace

// Accepts a name made of a session name, "_temp" and at least one digit. With `session` given, the
// part before the marker must be exactly that name: for "Job", "Job_temp12" passes and
// "Job2_temp1" does not. With null, any non-empty beginning will do.
bool IsTempProfileName(const wxString &description, const wxString *session)
{
    const wxString marker = wxT("_temp");
    wxString number;
    if (session != nullptr) {
        if (!description.StartsWith(*session + marker, &number))
            return false;
    } else {
        // The last marker counts, because a session name may contain "_temp" itself:
        // "a_temp_temp3" leaves "3" as the number. A marker at position 0 has no session name
        // before it.
        const size_t at = description.rfind(marker);
        if (at == wxString::npos || at == 0)
            return false;
        number = description.Mid(at + marker.length());
    }
    if (number.empty())
        return false;
    // Compared with '0' to '9' directly, so digits of other scripts are refused; the numbers made
    // at creation are plain decimal.
    for (const wxUniChar c : number)
        if (c < wxT('0') || c > wxT('9'))
            return false;
    return true;
}

// The lenient form: once the data set exists the answer is 0, even when no profile could be linked
// to it.
int CServerClient::CreateTempProfileWithMeasurements(const wxString &server, const dset *measured,
                                                     const dset *goal, int value, int flag,
                                                     wxString &createdName)
{
    return CreateTempProfileCommon(server, measured, goal, nullptr, value, flag, false,
                                   createdName);
}

// The strict form: the data set gets the caller's description, and a set that cannot be linked to
// a profile is a failure that is rolled back.
int CServerClient::CreateTempProfileWithMeasurements(const wxString &server, const dset *measured,
                                                     const dset *goal, const char *description,
                                                     int flag, wxString &createdName)
{
    return CreateTempProfileCommon(server, measured, goal, description, 0, flag, true,
                                   createdName);
}

// Creates the data set, finds or makes the profile to carry it, then links the two by a property.
// Answers 0, the error of Connect, or a negative code; -2, -3 and -4 come only from the strict
// form.
int CServerClient::CreateTempProfileCommon(const wxString &server, const dset *measured,
                                           const dset *goal, const char *descriptionBytes,
                                           int value, int flag, bool strict,
                                           wxString &createdName)
{
    const int slot = GetSlot(server);
    if (slot < 0)
        return -1;
    bool temporary = false;
    // A connection that is already open is used and left open; only one opened here is closed by
    // finish().
    if (Handle(slot) == nullptr) {
        const int rc = Connect(server);
        if (rc != 0)
            return rc;
        temporary = true;
    }
    // Covers the connection only. The colour session runs over it, so each path that opened one
    // closes it before calling finish().
    auto finish = [&](int result) {
        if (temporary)
            Disconnect(server);
        return result;
    };
    COLR_Session session = nullptr;
    if (OpenColorSession(slot, &session) != 0)
        return finish(-1);
    CMatchSession &match = CMatchSession::Instance();
    // Read before the session's records are overwritten below, so that a strict failure can put
    // them back.
    const wxString previousSet = match.GetCalibSetId(server);
    const wxString previousProfile = match.GetTempProfile(server);

    char *name = nullptr;
    const int created =
        strict ? DSET_datanameCreateDescribed(session, measured, goal, descriptionBytes, flag,
                                              &name, 0)
               : DSET_datanameCreate(session, measured, goal, 0, 0, value, flag, &name, 0);
    // Success needs both a zero answer and a name, since everything below refers to the set by
    // name. A name handed out along with an error is still freed.
    if (created != 0 || name == nullptr) {
        if (name != nullptr)
            Ambrel_free(name);
        CloseColorSession(session);
        return finish(-1);
    }
    createdName = name != nullptr ? wxString::FromUTF8(name) : wxString();
    if (name != nullptr)
        Ambrel_free(name);
    match.SetCalibSetId(server, createdName);

    bool linked = false;
    bool profileFound = false;
    bool profileMissing = false; // an Update's profile that the server's list lacks
    std::string madeProfileId; // a temporary profile this call made
    ProfilesManager *profiles = CServerManagerMap::Instance().GetProfilesManager(server);
    if (profiles != nullptr) {
        std::vector<stProfile> *list = nullptr;
        profiles->GetProfiles(PROFILE_TYPE_OUTPUT, list);
        std::string description = Utf8(match.GetSessionName());
        std::string profileId;
        // Mode 3 attaches the set to the output profile the session already names. In the other
        // modes a new temporary profile is made to carry it.
        if (match.GetWorkflowMode() == 3) {
            description = Utf8(match.GetOutputProfile(server));
            const int index = description.empty() ? -1 : FindDescription(list, description);
            if (index >= 0)
                profileId = (*list)[static_cast<size_t>(index)].id;
            // A null list does not count as missing, because nothing is then known about the
            // profile; a strict call answers -1 for that and not -3.
            profileMissing = description.empty() || (list != nullptr && index < 0);
        } else {
            const std::string base = description;
            int n = 1;
            // Takes the first free number: with "Job_temp1" and "Job_temp2" on the server, the
            // loop ends at "Job_temp3". IsTempProfileName recognises this form when the profile is
            // to be deleted, so the two must change together.
            description = base + "_temp" + std::to_string(n);
            while (FindDescription(list, description) >= 0)
                description = base + "_temp" + std::to_string(++n);
            std::string source;
            // The temporary profile starts as a copy of the factory default output profile;
            // CopyProfile fills in the new id, and an id left empty means there is nothing to
            // link.
            profiles->GetFactoryDefaultProfile(PROFILE_TYPE_OUTPUT, source);
            profiles->CopyProfile(PROFILE_TYPE_OUTPUT, description, description + ".icc", source,
                                  profileId);
            // Set only for a copy made here, so the rollback cannot delete the existing profile
            // that mode 3 works on.
            madeProfileId = profileId;
        }
        if (!profileId.empty()) {
            profileFound = true;
            // For the id "p7" the key is "ICC.OUTPUT.p7.MEAS" and its value is the data set's
            // name. IsDataSetNamed searches for this same property.
            const std::string key = "ICC.OUTPUT." + profileId + ".MEAS";
            linked = SetColorProperty(server, key.c_str(), createdName) == 0;
            match.SetTempProfile(server, wxString::FromUTF8(description.c_str()));
        }
    }
    if (strict && !linked) {
        // What this call made goes again, and the session keeps the set and
        // profile it recorded before: the server is left as it was.
        bool removed = true;
        if (!madeProfileId.empty()) {
            // Fetched again because the first list was read before the copy was made.
            // DeleteProfile takes a position, so the id is looked up in the new list.
            std::vector<stProfile> *list = nullptr;
            profiles->GetProfiles(PROFILE_TYPE_OUTPUT, list);
            const int index = FindId(list, madeProfileId);
            removed = index >= 0 && profiles->DeleteProfile(PROFILE_TYPE_OUTPUT, index) == 0;
        }
        // Needs the colour session, which is therefore closed only after this.
        if (DSET_datanameDelete(session, Utf8(createdName).c_str(), 0) != 0)
            removed = false;
        match.SetCalibSetId(server, previousSet);
        match.SetTempProfile(server, previousProfile);
        createdName.clear();
        CloseColorSession(session);
        // An incomplete rollback outranks the reason for the failure: -2 tells the caller that
        // something may remain on the server.
        if (!removed)
            return finish(-2);
        // Why nothing could be linked: an Update's profile that is not on
        // the server, or a link the server refused.
        if (profileMissing)
            return finish(-3);
        // -4 means a profile was there but the link was refused; -1 means there was no profile to
        // link to.
        return finish(profileFound ? -4 : -1);
    }
    CloseColorSession(session);
    return finish(0);
}

// Answers 1 when an output profile has exactly this description, 0 when none has, and -1 when the
// server could not be asked. An empty description gives 0 without any contact.
int CServerClient::HasOutputProfile(const wxString &server, const wxString &description)
{
    if (description.empty())
        return 0;
    const int slot = GetSlot(server);
    if (slot < 0)
        return -1;
    bool temporary = false;
    if (Handle(slot) == nullptr) {
        if (Connect(server) != 0)
            return -1;
        temporary = true;
    }
    int result = -1;
    if (ProfilesManager *profiles = CServerManagerMap::Instance().GetProfilesManager(server)) {
        std::vector<stProfile> *list = nullptr;
        profiles->GetProfiles(PROFILE_TYPE_OUTPUT, list);
        // Without a list the answer stays -1, so a failed query is not taken for an absent
        // profile.
        if (list != nullptr)
            result = FindDescription(list, Utf8(description)) >= 0 ? 1 : 0;
    }
    if (temporary)
        Disconnect(server);
    return result;
}

// Deletes the set and profile that the session has on record for this server.
int CServerClient::DeleteTempProfileAndMeasurements(const wxString &server)
{
    CMatchSession &match = CMatchSession::Instance();
    return DeleteTempProfileAndMeasurements(server, match.GetCalibSetId(server),
                                            match.GetTempProfile(server));
}

// For use after a replacement has been recorded in the session, because the old names are compared
// with the current ones. If the old set is "S1" and the current one is also "S1", an empty name is
// passed on and the set is left alone.
int CServerClient::DeleteReplacedTempProfileAndMeasurements(const wxString &server,
                                                            const wxString &calibSetId,
                                                            const wxString &tempProfile)
{
    // A name the server gave again to the new set or profile is the new one.
    CMatchSession &match = CMatchSession::Instance();
    return DeleteTempProfileAndMeasurements(
        server, calibSetId == match.GetCalibSetId(server) ? wxString() : calibSetId,
        tempProfile == match.GetTempProfile(server) ? wxString() : tempProfile);
}

// The profile goes first and the data set second, since a profile that stays still needs its set.
// Keeping either one on purpose is not an error: -1 stands for a bad slot, a colour session that
// did not open or a refused set deletion, and a failed Connect gives its own code.
int CServerClient::DeleteTempProfileAndMeasurements(const wxString &server,
                                                    const wxString &calibSetId,
                                                    const wxString &tempProfile)
{
    const int slot = GetSlot(server);
    if (slot < 0)
        return -1;
    bool temporary = false;
    if (Handle(slot) == nullptr) {
        const int rc = Connect(server);
        if (rc != 0)
            return rc;
        temporary = true;
    }
    int result = 0;
    COLR_Session session = nullptr;
    if (OpenColorSession(slot, &session) != 0) {
        result = -1;
    } else {
        CMatchSession &match = CMatchSession::Instance();
        // Only a temporary profile this session made; a profile that stays
        // (the server still uses it, or refused its deletion) keeps the
        // data set it carries.
        bool keepSet = false;
        const wxString sessionName = match.GetSessionName();
        // RemoveOutputProfile answers 0 when the profile was deleted or was not there, so only a
        // profile that is in use or could not be removed holds the set back. In mode 3 the profile
        // is the user's own and is not touched.
        if (match.GetWorkflowMode() != 3 && IsTempProfileName(tempProfile, &sessionName))
            keepSet = RemoveOutputProfile(server, tempProfile) != 0;
        // Nor does a data set go that another profile on the server names
        // (an output profile installed with it).
        if (!calibSetId.empty() && !keepSet)
            keepSet = IsDataSetNamed(session, server, Utf8(calibSetId));
        // keepSet is tested again because the lookup just above may have set it.
        if (!calibSetId.empty() && !keepSet &&
            DSET_datanameDelete(session, Utf8(calibSetId).c_str(), 0) != 0)
            result = -1;
        CloseColorSession(session);
    }
    if (temporary)
        Disconnect(server);
    return result;
}

// Answers true whenever the question cannot be settled, because the caller deletes the set on
// false.
bool CServerClient::IsDataSetNamed(COLR_Session session, const wxString &server,
                                   const std::string &calibSetId)
{
    // Output profiles name their data set in "ICC.OUTPUT.<id>.MEAS".
    const std::string prefix = "ICC.OUTPUT.";
    const std::string suffix = ".MEAS";
    char **entries = nullptr;
    int count = 0;
    if (COLR_getProperties(session, prefix.c_str(), &entries, &count, nullptr) != 0) {
        if (entries != nullptr)
            freeStringList(entries, count);
        return true;
    }
    std::vector<std::string> naming; // ids of the profiles whose link names the set
    for (int i = 0; entries != nullptr && i < count; ++i) {
        const char *equals = entries[i] != nullptr ? std::strchr(entries[i], '=') : nullptr;
        // Values may carry a leading "%", which is dropped before the comparison; entries without
        // "=" are passed over.
        if (equals == nullptr || WithoutPercent(equals + 1) != calibSetId)
            continue;
        const std::string key(entries[i], static_cast<size_t>(equals - entries[i]));
        // The length test keeps the subtraction below from wrapping around: "ICC.OUTPUT.MEAS" has
        // 15 characters and ends in the suffix, but prefix and suffix together need 16. From
        // "ICC.OUTPUT.%p7.MEAS" the id "p7" is taken.
        if (key.size() > prefix.size() + suffix.size() &&
            key.compare(key.size() - suffix.size(), suffix.size(), suffix) == 0)
            naming.push_back(WithoutPercent(
                key.substr(prefix.size(), key.size() - prefix.size() - suffix.size()).c_str()));
    }
    if (entries != nullptr)
        freeStringList(entries, count);
    if (naming.empty())
        return false;
    // A link left behind by a profile that is gone names nothing; when the
    // profiles cannot be listed, every link counts.
    ProfilesManager *profiles = CServerManagerMap::Instance().GetProfilesManager(server);
    if (profiles == nullptr)
        return true;
    std::vector<stProfile> *list = nullptr;
    profiles->GetProfiles(PROFILE_TYPE_OUTPUT, list);
    if (list == nullptr)
        return true;
    // This also covers the temporary profile deleted just before: if its property is still there,
    // its id is no longer in the list and does not hold the set.
    for (const std::string &id : naming)
        if (FindId(list, id) >= 0)
            return true;
    return false;
}

void CServerClient::DeleteServerProfile(const wxString &server, const wxString &description)
{
    RemoveOutputProfile(server, description);
}

// Like DeleteServerProfile, but finds the profile by id and reports the outcome. `use` is filled
// only when the answer is 1.
int CServerClient::DeleteServerProfileById(const wxString &server, const wxString &profileId,
                                           OutputProfileUse *use)
{
    if (profileId.empty())
        return 0;
    return RemoveOutputProfile(server, profileId, true, use);
}

// Answers 0 when the profile is gone or was never there, 1 when it is kept because something uses
// it or that could not be ruled out, and -1 when the server, its manager or its list could not be
// reached or the deletion failed.
int CServerClient::RemoveOutputProfile(const wxString &server, const wxString &name, bool byId,
                                       OutputProfileUse *use)
{
    if (name.empty())
        return 0;
    const int slot = GetSlot(server);
    if (slot < 0)
        return -1;
    if (Handle(slot) == nullptr && Connect(server) != 0)
        return -1;
    ProfilesManager *profiles = CServerManagerMap::Instance().GetProfilesManager(server);
    if (profiles == nullptr)
        return -1;
    std::vector<stProfile> *list = nullptr;
    profiles->GetProfiles(PROFILE_TYPE_OUTPUT, list);
    if (list == nullptr)
        return -1;
    // Descriptions need not be unique, and the first match is taken; an id lookup avoids that.
    const int index = byId ? FindId(list, Utf8(name)) : FindDescription(list, Utf8(name));
    if (index < 0)
        return 0;
    const std::string id = (*list)[static_cast<size_t>(index)].id;
    const wxString description = wxString::FromUTF8((*list)[static_cast<size_t>(index)].description.c_str());
    const OutputProfileUse found = FindOutputProfileUse(slot, id);
    // kUnread blocks the deletion as well, so only a completed search that found nothing lets it
    // go on.
    if (found.kind != OutputProfileUse::kNone) {
        if (use != nullptr)
            *use = found;
        wxLogWarning(wxT("The output profile \"%s\" (%s) on %s is not deleted: the printer's "
                         "default output profile or a device link names it, or that could not "
                         "be read."),
                     description, wxString::FromUTF8(id.c_str()), server);
        return 1;
    }
    return profiles->DeleteProfile(PROFILE_TYPE_OUTPUT, index) == 0 ? 0 : -1;
}

// Looks for anything that names the profile, device links first and then the printer's default
// output profile. `id` is expected without "%".
OutputProfileUse CServerClient::FindOutputProfileUse(int slot, const std::string &id)
{
    OutputProfileUse use;
    // Every early return below hands back this value, so a step that fails reads as "not known"
    // and never as "unused".
    use.kind = OutputProfileUse::kUnread;
    const KVTM_Handle handle = Handle(slot);
    if (handle == nullptr)
        return use;

    // Device links name their profiles in "ICC.DEVICELINK.%<link>.<part>"
    // properties whose value is "%<id>".
    COLR_Session colour = nullptr;
    if (OpenColorSession(slot, &colour) != 0)
        return use;
    const std::string prefix = "ICC.DEVICELINK.";
    char **entries = nullptr;
    int count = 0;
    const bool listed = COLR_getProperties(colour, prefix.c_str(), &entries, &count, nullptr) == 0;
    std::string link;
    bool named = false;
    // Stops at the first entry whose value is the id, whatever part of the link it describes; one
    // use is enough to keep the profile.
    for (int i = 0; listed && !named && entries != nullptr && i < count; ++i) {
        const char *equals = entries[i] != nullptr ? std::strchr(entries[i], '=') : nullptr;
        named = equals != nullptr && WithoutPercent(equals + 1) == id;
        if (named) {
            // The link's id lies between the prefix and the next point.
            const std::string key(entries[i], static_cast<size_t>(equals - entries[i]));
            const std::string rest = key.size() > prefix.size() ? key.substr(prefix.size()) : "";
            // For a key "ICC.DEVICELINK.%L1.X" the rest is "%L1.X", which is cut at the point to
            // "%L1" and gives "L1". Without a point the whole rest is taken.
            link = WithoutPercent(rest.substr(0, rest.find('.')).c_str());
        }
    }
    if (entries != nullptr)
        freeStringList(entries, count);
    CloseColorSession(colour);
    // Tested only after the list and the session have been released, so a failed read leaves
    // nothing open.
    if (!listed)
        return use;
    if (named) {
        use.kind = OutputProfileUse::kDeviceLink;
        use.deviceLinkId = wxString::FromUTF8(link.c_str());
        return use;
    }

    // The printer's default output profile ("OUTPUTPROFILE", without "%").
    std::string device;
    CLDF_Session settings = nullptr;
    int rc = FirstDeviceName(handle, device);
    if (rc == 0)
        rc = CLDF_openSession(handle, device.c_str(), 0, 0, 0, 0, 0, &settings, 0);
    if (rc != 0)
        return use;
    char *value = nullptr;
    rc = CLDF_getDefaultValue(settings, "OUTPUTPROFILE", &value, 0);
    // A printer without a default output profile names none, so this error is a valid "not used".
    // Other errors leave kUnread in place.
    if (rc == AMBREL_E_NOT_FOUND)
        use.kind = OutputProfileUse::kNone;
    else if (rc == 0)
        use.kind = WithoutPercent(value) == id ? OutputProfileUse::kDefaultOutput
                                               : OutputProfileUse::kNone;
    if (value != nullptr)
        Ambrel_free(value);
    CLDF_closeSession(settings, 0);
    return use;
}

} // namespace norvane
