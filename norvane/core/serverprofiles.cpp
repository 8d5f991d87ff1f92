// Server profiles: installing finished profiles on a print server.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

#include "engine/brain/datapath.h"
#include "norvane/core/matchsession.h"
#include "norvane/core/serverclient.h"

namespace norvane {

namespace {

constexpr int kProfileError = -4000;
constexpr int kNoProfileHandle = -100;

std::string Utf8(const wxString &text)
{
    const wxScopedCharBuffer utf8 = text.utf8_str();
    return std::string(utf8.data(), utf8.length());
}

// The 8-bit form in the C library's encoding, UTF-8 when it cannot be
// represented there.
std::string Narrow(const wxString &text)
{
    if (text.empty())
        return std::string();
    const wxScopedCharBuffer local = text.mb_str(wxConvLibc);
    if (local.data() != nullptr && local.length() > 0)
        return std::string(local.data(), local.length());
    return Utf8(text);
}

// Reads a whole file, a regular file only (a named pipe or a device would
// block or never end the read), at most as long as a profile can state
// (4 GiB - 1 bytes); false when it cannot be opened or read.
bool ReadWholeFile(const wxString &path, std::vector<unsigned char> &bytes)
{
    bytes.clear();
    const std::string name = Narrow(path);
    if (name.empty())
        return false;
    char *data = nullptr;
    size_t size = 0;
    if (brain_ReadDataFile(name.c_str(), UINT32_MAX, &data, &size) != 0)
        return false;
    bytes.assign(data, data + size);
    std::free(data);
    return true;
}

// Releases a data set handed out by DSET_load: every member block with the
// library's free, then the record.
void ReleaseServerDataSet(dset *set)
{
    if (set == nullptr)
        return;
    Ambrel_free(set->description);
    Ambrel_free(set->comments);
    Ambrel_free(set->instrument);
    Ambrel_free(set->username);
    if (set->attributes != nullptr) {
        for (uint32_t i = 0; i < set->attributes_dimension_1_size; ++i)
            Ambrel_free(set->attributes[i]);
        Ambrel_free(set->attributes);
    }
    Ambrel_free(set->origmax);
    Ambrel_free(set->currentmax);
    Ambrel_free(set->numSamplesPerSet);
    Ambrel_free(set->data);
    Ambrel_free(set->numCusSplinePointsPerSet);
    Ambrel_free(set->cusSplinePoints);
    Ambrel_free(set->privateData);
    Ambrel_free(set->reserved);
    Ambrel_free(set);
}

// Completes the profile being created; the id goes to `profileId`.
int CompleteProfile(ICCM_Profile &profile, wxString &profileId)
{
    char *id = nullptr;
    const int rc = ICCM_closeProfile(&profile, &id, 0);
    if (id != nullptr) {
        profileId = wxString::FromUTF8(id);
        Ambrel_free(id);
    }
    return rc;
}

} // namespace

int CServerClient::UploadProfile(const wxString &server, int profileType, const char *description,
                                 const wxString &fileName, const wxString &filePath,
                                 wxString &profileId, int &status)
{
    return UploadProfileCommon(server, profileType, description, fileName, nullptr, nullptr,
                               filePath, profileId, status);
}

int CServerClient::UploadProfileLocalized(const wxString &server, int profileType,
                                          const wxString &fileName, const wxArrayString &locales,
                                          const wxArrayString &descriptions,
                                          const wxString &filePath, wxString &profileId,
                                          int &status)
{
    return UploadProfileCommon(server, profileType, nullptr, fileName, &locales, &descriptions,
                               filePath, profileId, status);
}

int CServerClient::UploadProfileCommon(const wxString &server, int profileType,
                                       const char *description, const wxString &fileName,
                                       const wxArrayString *locales,
                                       const wxArrayString *descriptions,
                                       const wxString &filePath, wxString &profileId,
                                       int &status)
{
    // The file is read once, whole; the chunks below are views into it. A
    // file that cannot be read or is empty would leave an empty profile on
    // the server, so it is refused before anything is created there.
    std::vector<unsigned char> bytes;
    if (!ReadWholeFile(filePath, bytes) || bytes.empty())
        return kProfileError;

    int rc = Connect(server);
    if (rc != 0) {
        Disconnect(server);
        return rc;
    }
    COLR_Session session = nullptr;
    rc = OpenColorSession(FindSlot(server), &session);
    if (rc != 0) {
        Disconnect(server);
        return rc;
    }
    auto fail = [&]() {
        CloseColorSession(session);
        Disconnect(server);
        return kProfileError;
    };

    ICCM_Profile profile{0, 0};
    if (locales == nullptr) {
        const std::string name = Utf8(fileName);
        char *nameWithBom = AddUtf8Bom(name.c_str());
        rc = ICCM_createProfile(session, profileType, description, nameWithBom, &profile, 0);
        std::free(nameWithBom);
        if (rc != 0) {
            status = rc;
            return fail();
        }
    } else {
        const size_t count = std::min(locales->size(), descriptions->size());
        std::vector<std::string> localeTexts;
        std::vector<const char *> localePtrs;
        std::vector<char *> descriptionTexts;
        for (size_t i = 0; i < count; ++i)
            localeTexts.push_back(Narrow((*locales)[i]));
        for (size_t i = 0; i < count; ++i) {
            localePtrs.push_back(localeTexts[i].c_str());
            descriptionTexts.push_back(AddUtf8Bom(Utf8((*descriptions)[i]).c_str()));
        }
        const std::string name = Narrow(fileName);
        rc = ICCM_createProfile3(session, profileType, localePtrs.data(),
                                 const_cast<const char **>(descriptionTexts.data()),
                                 static_cast<int>(count), name.c_str(), &profile, 0);
        for (char *text : descriptionTexts)
            std::free(text);
        if (rc != 0)
            return fail();
        if (profile.word2 == 0) {
            status = kNoProfileHandle;
            return fail();
        }
    }

    size_t offset = 0;
    do {
        const size_t chunk = std::min(bytes.size() - offset, static_cast<size_t>(kProfileChunkSize));
        int written = 0;
        status = 0;
        rc = ICCM_writeProfile(&profile, bytes.data() + offset, static_cast<int>(chunk), &written,
                               0);
        // A write that takes nothing (or claims more than it was given)
        // would never end the loop.
        if (rc != 0 || written <= 0 || static_cast<size_t>(written) > chunk) {
            wxString ignored;
            CompleteProfile(profile, ignored);
            return fail();
        }
        offset += static_cast<size_t>(written);
    } while (offset < bytes.size());

    // The goal data set is attached only on servers below calibration
    // architecture 3; a server that does not say counts as architecture 3.
    bool architecture3 = true;
    wxString version;
    if (GetColorProperty(server, "SYSTEM.ARCH.VERSION.FCAL", version) == 0) {
        std::istringstream in(Utf8(version));
        in.imbue(std::locale::classic());
        double value = 0.0;
        if (!(in >> value))
            value = 0.0;
        architecture3 = value >= 3.0;
    }
    if (!architecture3) {
        bool attached = false;
        wxString goalName;
        const std::string goalKey =
            "ICC.OUTPUT." + Utf8(CMatchSession::Instance().GetOutputProfileId(server)) + ".GOAL";
        if (GetColorProperty(server, goalKey.c_str(), goalName) == 0 && !goalName.empty()) {
            const std::string setName = "DATANAME.GOAL." + Narrow(goalName) + ".STYLE.SET";
            dset *set = nullptr;
            if (DSET_load(session, setName.c_str(), &set, 0) == 0 && set != nullptr)
                attached = ICCM_fromDataset(&profile, set, nullptr) == 0;
            ReleaseServerDataSet(set);
        }
        if (!attached) {
            wxString ignored;
            CompleteProfile(profile, ignored);
            return fail();
        }
    }

    status = CompleteProfile(profile, profileId);
    CloseColorSession(session);
    Disconnect(server);
    return 0;
}

} // namespace norvane
