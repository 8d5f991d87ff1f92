// The session's calibration data set and temporary profile on a server.

#include <cstdio>
#include <string>
#include <vector>

#include "norvane/core/matchsession.h"
#include "norvane/core/serverclient.h"
#include "norvane/core/servermanagermap.h"

namespace norvane {

namespace {

std::string Utf8(const wxString &text)
{
    const wxScopedCharBuffer utf8 = text.utf8_str();
    return std::string(utf8.data(), utf8.length());
}

// Index of the first entry described exactly so; -1 when none.
int FindDescription(const std::vector<stProfile> *list, const std::string &description)
{
    if (list == nullptr)
        return -1;
    for (size_t i = 0; i < list->size(); ++i)
        if ((*list)[i].description == description)
            return static_cast<int>(i);
    return -1;
}

} // namespace

int CServerClient::CreateTempProfileWithMeasurements(const wxString &server, const dset *measured,
                                                     const dset *goal, int value, int flag,
                                                     wxString &createdName)
{
    return CreateTempProfileCommon(server, measured, goal, nullptr, value, flag, false,
                                   createdName);
}

int CServerClient::CreateTempProfileWithMeasurements(const wxString &server, const dset *measured,
                                                     const dset *goal, const char *description,
                                                     int flag, wxString &createdName)
{
    return CreateTempProfileCommon(server, measured, goal, description, 0, flag, true,
                                   createdName);
}

int CServerClient::CreateTempProfileCommon(const wxString &server, const dset *measured,
                                           const dset *goal, const char *descriptionBytes,
                                           int value, int flag, bool strict,
                                           wxString &createdName)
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
    auto finish = [&](int result) {
        if (temporary)
            Disconnect(server);
        return result;
    };
    COLR_Session session = nullptr;
    if (OpenColorSession(slot, &session) != 0)
        return finish(-1);

    char *name = nullptr;
    const int created =
        strict ? DSET_datanameCreateDescribed(session, measured, goal, descriptionBytes, flag,
                                              &name, 0)
               : DSET_datanameCreate(session, measured, goal, 0, 0, value, flag, &name, 0);
    if (created != 0 || name == nullptr) {
        if (name != nullptr)
            Ambrel_free(name);
        CloseColorSession(session);
        return finish(-1);
    }
    createdName = name != nullptr ? wxString::FromUTF8(name) : wxString();
    if (name != nullptr)
        Ambrel_free(name);
    CMatchSession &match = CMatchSession::Instance();
    match.SetCalibSetId(server, createdName);

    bool linked = false;
    if (ProfilesManager *profiles = CServerManagerMap::Instance().GetProfilesManager(server)) {
        std::vector<stProfile> *list = nullptr;
        profiles->GetProfiles(PROFILE_TYPE_OUTPUT, list);
        std::string description = Utf8(match.GetSessionName());
        std::string profileId;
        if (match.GetWorkflowMode() == 3) {
            description = Utf8(match.GetOutputProfile(server));
            const int index = FindDescription(list, description);
            if (index >= 0)
                profileId = (*list)[static_cast<size_t>(index)].id;
        } else {
            const std::string base = description;
            int n = 1;
            description = base + "_temp" + std::to_string(n);
            while (FindDescription(list, description) >= 0)
                description = base + "_temp" + std::to_string(++n);
            std::string source;
            profiles->GetFactoryDefaultProfile(PROFILE_TYPE_OUTPUT, source);
            profiles->CopyProfile(PROFILE_TYPE_OUTPUT, description, description + ".icc", source,
                                  profileId);
        }
        if (!profileId.empty()) {
            const std::string key = "ICC.OUTPUT." + profileId + ".MEAS";
            linked = SetColorProperty(server, key.c_str(), createdName) == 0;
            match.SetTempProfile(server, wxString::FromUTF8(description.c_str()));
        }
    }
    CloseColorSession(session);
    return finish(strict && !linked ? -1 : 0);
}

int CServerClient::DeleteTempProfileAndMeasurements(const wxString &server)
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
        if (DSET_datanameDelete(session, Utf8(match.GetCalibSetId(server)).c_str(), 0) != 0)
            result = -1;
        if (match.GetWorkflowMode() != 3) {
            // The recorded temporary profile; the bare session name only
            // when none was recorded.
            wxString description = match.GetTempProfile(server);
            if (description.empty())
                description = match.GetSessionName();
            DeleteServerProfile(server, description);
        }
        CloseColorSession(session);
    }
    if (temporary)
        Disconnect(server);
    return result;
}

void CServerClient::DeleteServerProfile(const wxString &server, const wxString &description)
{
    const int slot = GetSlot(server);
    if (slot < 0)
        return;
    if (Handle(slot) == nullptr && Connect(server) != 0)
        return;
    ProfilesManager *profiles = CServerManagerMap::Instance().GetProfilesManager(server);
    if (profiles == nullptr)
        return;
    std::vector<stProfile> *list = nullptr;
    profiles->GetProfiles(PROFILE_TYPE_OUTPUT, list);
    const int index = FindDescription(list, Utf8(description));
    if (index >= 0)
        profiles->DeleteProfile(PROFILE_TYPE_OUTPUT, index);
}

} // namespace norvane
