/*
 * Builds one ICC device link per selected printer and installs it on that printer's server, tied
 * to a source and an output profile known there. CreateAndInstallDeviceLinks drives the work: it
 * checks names, provides the source profile on the servers, builds the links in memory and
 * installs them through InstallProfileData and CompleteLink. The server helpers open a connection
 * of their own, work on the first device and answer a result code; success can also mean that the
 * server has no device. Finished and half-finished links are remembered in m_linkedOn and
 * m_ownLinks, so a repeated run takes up where the last one stopped.
 */
#include "norvane/pages/devicelinks.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <wx/intl.h>
#include <wx/msgdlg.h>

#include "common-ui/messagebox.h"
#include "engine/api/cmm_build.h"
#include "engine/api/cmm_profile.h"
#include "engine/api/cmm_text.h"
#include "norvane/core/matchsession.h"
#include "norvane/core/openprofile.h"
#include "norvane/core/serveridentity.h"
#include "norvane/core/servermanagermap.h"
#include "norvane/pages/profiledisplayname.h"
#include "platform/Ambrel/ambrel.h"
#include "platform/Trellan/trellan.h"

namespace norvane {

namespace {

// Profile names are sent to the server with this mark in front, and lookups compare descriptions
// with the mark in place, so both sides of a comparison need it.
const wxUniChar kBom(0xFEFF);

// Copies by explicit length, so the result owns its bytes and outlives the temporary buffer.
// Callers that pass c_str() of the returned temporary may do so only within the same call
// expression.
std::string Utf8(const wxString &text)
{
    const wxScopedCharBuffer buffer = text.utf8_str();
    return std::string(buffer.data(), buffer.length());
}

// A text the library handed out, read as UTF-8 and released.
wxString TakeText(char *text)
{
    // The text has to be converted before it is freed, because the wxString is a copy. A null text
    // gives an empty string, so callers can hand over whatever a failed call left in their
    // pointer.
    wxString result = text ? wxString::FromUTF8(text) : wxString();
    if (text)
        Ambrel_free(text);
    return result;
}

// The canonical name of the current wxLocale, or en_US when no locale is set or it has no name.
// Sessions opened with it can therefore count on a non-empty locale.
wxString LocaleName()
{
    if (const wxLocale *locale = wxGetLocale()) {
        const wxString name = locale->GetCanonicalName();
        if (!name.empty())
            return name;
    }
    return wxT("en_US");
}

// The mark is searched for anywhere in the text, not just at the start, so applying this twice
// does not add a second one.
wxString WithBom(const wxString &text)
{
    return text.Find(kBom) == wxNOT_FOUND ? wxString(kBom) + text : text;
}

// Strips one leading percent sign: "%ICC00012" becomes "ICC00012", and an id without the sign
// comes back unchanged. Settings values, the profile lists and the page's own records use this
// bare form.
wxString WithoutPercent(const wxString &id)
{
    return id.StartsWith(wxT("%")) ? id.Mid(1) : id;
}

// The counterpart for the colour server's link properties, whose keys and values carry the sign.
// An id that already has it stays as it is, so callers may pass either form.
wxString WithPercent(const wxString &id)
{
    return id.Find(wxT('%')) == wxNOT_FOUND ? wxT("%") + id : id;
}

// One connection to a server with the configured client identity and the
// server's pretty device list; closed (list freed, disconnected) when it
// goes.
class Connection
{
public:
    explicit Connection(const wxString &server)
    {
        // The identity is read when the connection is made, and Client() reads it again for each
        // session opened later.
        const ServerIdentity identity = ReadServerIdentity();
        result = KVTM_connectUTF8(Utf8(server).c_str(), identity.client.c_str(),
                                  identity.product.c_str(), identity.version.c_str(),
                                  identity.timeout, identity.retries, &handle, 0);
        // With a null handle the destructor skips the disconnect, and the early return leaves the
        // device list null, so HasDevice() is false and result holds the reason.
        if (result != AMBREL_OK) {
            handle = nullptr;
            return;
        }
        result = DEV_getPrettyDeviceNameList(handle, &devices, &count, 0);
        // A server without devices is an empty list: nothing to do.
        if (result == AMBREL_E_NO_DEVICE) {
            result = AMBREL_OK;
            count = 0;
        }
    }
    // The list goes first, then the connection. Sessions opened on the handle are not tracked
    // here, so a function must close its own before its Connection goes out of scope.
    ~Connection()
    {
        if (devices)
            freeStringList(devices, count);
        if (handle)
            INIT_disconnect(handle, nullptr);
    }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    // Whether there is a first device to work on.
    bool HasDevice() const
    {
        // Has to be checked before Device(), which reads devices[0] without a test. When this is
        // false, result may still be AMBREL_OK: callers return it as it is, and a server without
        // devices then counts as success with nothing done.
        return result == AMBREL_OK && devices && count > 0 && devices[0];
    }
    const char *Device() const { return devices[0]; }
    std::string Client() const { return ReadServerIdentity().client; }

    int result = AMBREL_OK;
    KVTM_Handle handle = nullptr;
    char **devices = nullptr;
    int count = 0;
};

// The key of the profile with `description` (already carrying U+FEFF) on
// the connection's first device: the colour server's mapping, else the
// "OUTPUTPROFILE" value whose label equals it.
int LookUpProfileKey(Connection &connection, const wxString &description, wxString &key)
{
    key.clear();
    // The session gets the user's locale, and the same locale is used for the label session below,
    // since the description to match is a translated label.
    const std::string locale = Utf8(LocaleName());
    COLR_Session colour = nullptr;
    if (COLR_openSession(connection.handle, connection.Device(), "ICCM", "ADMIN", locale.c_str(),
                         connection.Client().c_str(), "", &colour, 0) != AMBREL_OK)
        return DEVICELINK_SESSION_FAILED;

    // Stays in place when neither the mapping nor the value list yields a match, so an unknown
    // description answers with a failure code and an empty key.
    int result = DEVICELINK_SESSION_FAILED;
    char *mapped = nullptr;
    const std::string wanted = Utf8(description);
    if (ICCM_mapDescriptionToProfile(colour, wanted.c_str(), &mapped, 0) == AMBREL_OK && mapped &&
        *mapped) {
        // The mapping may answer with a percent sign, which is removed because callers build
        // property keys from the bare id.
        key = WithoutPercent(TakeText(mapped));
        result = AMBREL_OK;
    } else {
        // An empty string from the mapping still has to be freed, which is why the pointer is
        // handed over even though its text is dropped.
        TakeText(mapped);
        L10N_Session labels = nullptr;
        CLDF_Session settings = nullptr;
        int rc = L10N_openSession(connection.handle, connection.Device(), locale.c_str(), "UTF8",
                                  &labels, 0);
        if (rc == AMBREL_OK)
            rc = CLDF_openSession(connection.handle, connection.Device(), 0, 0, 0, 0, 0,
                                  &settings, 0);
        if (rc != AMBREL_OK) {
            result = rc;
        } else {
            // Selects the key whose values the loop below walks through; CLDF_getNextValue takes
            // no key of its own.
            CLDF_setCurrentKey(settings, "OUTPUTPROFILE", 0);
            char *value = nullptr;
            while (CLDF_getNextValue(settings, &value, 0) == AMBREL_OK) {
                const wxString text = TakeText(value);
                // TakeText has freed the value, so the pointer is reset before the next round
                // passes it in again.
                value = nullptr;
                char *translated = nullptr;
                wxString label;
                if (L10N_getString(labels, Utf8(text).c_str(), &translated, 0) == AMBREL_OK &&
                    translated)
                    label = TakeText(translated);
                else {
                    TakeText(translated);
                    // Without a translation the raw value serves as its own label, so a profile
                    // can still be found by the text the settings hold.
                    label = text;
                }
                if (WithBom(label) == description) {
                    // The raw value is the key, not the label it was found by. Labels are compared
                    // with the mark added because the wanted description already carries it.
                    key = text;
                    result = AMBREL_OK;
                    break;
                }
            }
        }
        // Either session may be null here, since the second one is opened only when the first
        // succeeded. The colour session is closed last on both routes.
        if (settings)
            CLDF_closeSession(settings, 0);
        if (labels)
            L10N_closeSession(labels, 0);
    }
    COLR_closeSession(colour, nullptr);
    return result;
}

int SetProperty(COLR_Session colour, const wxString &key, const wxString &value)
{
    return COLR_setProperty(colour, Utf8(key).c_str(), Utf8(value).c_str(), nullptr);
}

wxString LinkKey(const wxString &linkId, const char *part)
{
    // For the link "%ICC00012" and the part "SOURCE" this gives "ICC.DEVICELINK.%ICC00012.SOURCE".
    // The id must come with its percent sign, as it does from CompleteLink and ReleaseOlderLinks.
    return wxString::Format(wxT("ICC.DEVICELINK.%s.%s"), linkId, wxString(part));
}

// Releases the links of the device-link group whose source and output are
// exactly `source` and `output` (all ids with "%"), all but `keep`. Answers
// the first refusal (of the list or of a write); nothing more is tried
// after it.
int ReleaseOlderLinks(COLR_Session colour, const wxString &source, const wxString &output,
                      const wxString &keep)
{
    char **entries = nullptr;
    int count = 0;
    int result = COLR_getProperties(colour, "ICC.DEVICELINK", &entries, &count, nullptr);
    // These three carry over from one entry to the next: a link's source and output arrive in
    // separate entries, and the pair can be judged only after both were seen. This relies on the
    // entries of one link standing together in the list.
    wxString linkId, linkSource, linkOutput;
    for (int i = 0; result == AMBREL_OK && i < count && entries; ++i) {
        const wxString entry = wxString::FromUTF8(entries[i] ? entries[i] : "");
        const int at = entry.Find(wxT("%ICC"));
        if (at != wxNOT_FOUND) {
            // An id is the percent sign and eight more characters. From
            // "ICC.DEVICELINK.%ICC00012.SOURCE=%ICC00003" this takes "%ICC00012"; the search stops
            // at the first hit, so an id in the value does not count when the key has one.
            const wxString id = entry.Mid(at, 9);
            // A new id drops the pair collected so far. Otherwise the source of one link could be
            // combined with the output of the next and release a link that belongs to another
            // pair.
            if (id != linkId) {
                linkSource.clear();
                linkOutput.clear();
            }
            linkId = id;
        }
        if (entry.Contains(wxT("SOURCE")) && entry.Contains(wxT("=")))
            linkSource = entry.AfterFirst(wxT('='));
        if (entry.Contains(wxT("OUTPUT")) && entry.Contains(wxT("=")))
            linkOutput = entry.AfterFirst(wxT('='));
        // The link to keep has the same pair as the older ones, so its id is all that protects it.
        // It must be given with the percent sign to compare equal to the ids cut from the entries.
        if (!linkId.empty() && linkId != keep && linkSource == source && linkOutput == output) {
            for (const char *part : {"SOURCE", "OUTPUT"}) {
                result = SetProperty(colour, LinkKey(linkId, part), wxT("UNASSIGNED"));
                if (result != AMBREL_OK)
                    break;
            }
        }
    }
    // Reached on failure too, so the list is freed whether or not the loop ran to its end.
    if (entries)
        freeStringList(entries, count);
    return result;
}

// Points the link `linkId` at its source and output and, with
// `setDefaults`, makes them the server's default pair and saves the
// settings. Answers the first refusal; `assigned` receives the link's
// keys that were written.
int AssignLink(COLR_Session colour, CLDF_Session settings, const wxString &linkId,
               const wxString &source, const wxString &output, bool setDefaults,
               std::vector<wxString> &assigned)
{
    const wxString sourceKey = LinkKey(linkId, "SOURCE");
    int result = SetProperty(colour, sourceKey, source);
    if (result != AMBREL_OK)
        return result;
    // Recorded only after the write succeeded, so that CompleteLink puts back just the keys this
    // run changed.
    assigned.push_back(sourceKey);
    if (setDefaults) {
        char *kindText = nullptr;
        // The source's own type decides which setting receives it as default. With the source
        // "%ICC00003" the property asked for is "ICC.ALL.%ICC00003.TYPE".
        const std::string typeKey = Utf8(wxString::Format(wxT("ICC.ALL.%s.TYPE"), source));
        const bool known =
            COLR_getProperty(colour, typeKey.c_str(), &kindText, nullptr) == AMBREL_OK && kindText;
        const wxString kind = TakeText(kindText);
        // A type that can't be read, or one that is neither SIMULATION nor RGBSOURCE, sets no
        // source default and isn't a failure: the output side is still assigned.
        if (known) {
            // Settings hold ids without the percent sign. Mid(1) drops the first character
            // unconditionally, so source must carry the sign, which CompleteLink ensures.
            const std::string plain = Utf8(source.Mid(1));
            if (kind == wxT("SIMULATION"))
                result = CLDF_setCurrentKey_setDefaultValue(settings, "CMYKSIMPROFILE",
                                                            plain.c_str(), 0);
            else if (kind == wxT("RGBSOURCE"))
                result = CLDF_setCurrentKey_setDefaultValue(settings, "RGBSOURCEPROFILE",
                                                            plain.c_str(), 0);
            if (result != AMBREL_OK)
                return result;
        }
    }
    const wxString outputKey = LinkKey(linkId, "OUTPUT");
    result = SetProperty(colour, outputKey, output);
    if (result != AMBREL_OK)
        return result;
    assigned.push_back(outputKey);
    if (setDefaults) {
        // The source and output defaults are both set before the one save, so a refusal of either
        // means that the save isn't attempted.
        result = CLDF_setCurrentKey_setDefaultValue(settings, "OUTPUTPROFILE",
                                                    Utf8(output.Mid(1)).c_str(), 0);
        if (result == AMBREL_OK)
            result = CLDF_saveSettings(settings, 0);
    }
    return result;
}

// Removes the device link `id` (without "%") from the server of
// `printerId`; success when the server has no such link.
int RemoveDeviceLink(const wxString &printerId, const wxString &id)
{
    // The id that names the server for a connection also serves as the key of its profiles
    // manager, which is why CompleteLink can pass its server argument straight through.
    ProfilesManager *manager = CServerManagerMap::Instance().GetProfilesManager(printerId);
    if (!manager)
        return DEVICELINK_SESSION_FAILED;
    std::vector<stProfile> *links = nullptr;
    manager->GetProfiles(PROFILE_TYPE_DEVICE_LINK, links);
    if (!links)
        return DEVICELINK_SESSION_FAILED;
    const std::string wanted = Utf8(WithoutPercent(id));
    // DeleteProfile takes a position in the manager's list, not an id, so the index has to come
    // from this same list.
    for (std::size_t i = 0; i < links->size(); ++i)
        if ((*links)[i].id == wanted)
            return manager->DeleteProfile(PROFILE_TYPE_DEVICE_LINK, static_cast<int>(i)) == 0
                       ? AMBREL_OK
                       : DEVICELINK_SESSION_FAILED;
    return AMBREL_OK;
}

// Completes the link `linkId` (without "%") on the open sessions of
// `server`: assigned to its pair, the defaults set and saved, and only
// then the older links of the pair released. A refused assignment puts
// the written keys back to "UNASSIGNED" and removes the link, this run's
// own; `left` names a link that stays on the server unfinished or with
// older links still assigned (empty otherwise).
int CompleteLink(const wxString &server, COLR_Session colour, CLDF_Session settings,
                 const wxString &linkId, const wxString &sourceId, const wxString &outputId,
                 bool setDefaults, wxString &left)
{
    // Cleared first, so whatever the caller had put in it as a fallback is replaced by the real
    // outcome as soon as this function runs.
    left.clear();
    const wxString source = WithPercent(sourceId);
    const wxString output = WithPercent(outputId);
    const wxString link = WithPercent(linkId);
    std::vector<wxString> assigned;
    // The older links are still assigned at this point. If the new link is refused, they stay as
    // they were and the pair keeps a working assignment.
    if (AssignLink(colour, settings, link, source, output, setDefaults, assigned) != AMBREL_OK) {
        for (const wxString &key : assigned)
            SetProperty(colour, key, wxT("UNASSIGNED"));
        // An assignment refusal with left empty tells the caller that the link is gone and must be
        // built anew; with an id in left, the link is still there to be completed later.
        if (RemoveDeviceLink(server, linkId) != AMBREL_OK)
            left = WithoutPercent(linkId);
        return DEVICELINK_ASSIGN_REFUSED;
    }
    if (ReleaseOlderLinks(colour, source, output, link) != AMBREL_OK) {
        // Here the link itself is assigned and saved; just the release of the older ones is
        // outstanding. The separate code lets the page retry that step alone.
        left = WithoutPercent(linkId);
        return DEVICELINK_RELEASE_REFUSED;
    }
    return AMBREL_OK;
}

// Runs `work` (colour session, settings session) on the first device of
// `server` and answers its result: the connection's failure, 0 without a
// device, DEVICELINK_SESSION_FAILED when a session does not open.
template <typename Work> int WithSessions(const wxString &server, Work work)
{
    Connection connection(server);
    // The work is not run at all in this case, so anything it was meant to fill in keeps the value
    // the caller gave it.
    if (!connection.HasDevice())
        return connection.result;
    COLR_Session colour = nullptr;
    if (COLR_openSession(connection.handle, connection.Device(), "ICCM", "ADMIN", "en_US",
                         connection.Client().c_str(), "", &colour, 0) != AMBREL_OK)
        return DEVICELINK_SESSION_FAILED;
    CLDF_Session settings = nullptr;
    int result = DEVICELINK_SESSION_FAILED;
    if (CLDF_openSession(connection.handle, connection.Device(), 0, 0, 0, 0, 0, &settings, 0) ==
        AMBREL_OK) {
        // Runs before WithSessions returns, so callers can safely capture locals by reference. The
        // sessions are closed right afterwards and must not be kept by the work.
        result = work(colour, settings);
        CLDF_closeSession(settings, 0);
    }
    COLR_closeSession(colour, nullptr);
    return result;
}

// Closes every engine handle and frees every image it holds when it goes.
struct EngineHandles
{
    std::vector<ICCProfile *> profiles;
    std::vector<std::uint8_t *> images;

    // Passes the pointer through so that opening and registering fit in one expression. A null is
    // returned but not stored, and the caller still has to test for it.
    ICCProfile *Keep(ICCProfile *profile)
    {
        if (profile)
            profiles.push_back(profile);
        return profile;
    }
    // Runs on every way out of the owning function, so early returns need no clean-up of their
    // own. Anything taken from a kept profile or image must not be used beyond that scope.
    ~EngineHandles()
    {
        for (std::uint8_t *&image : images)
            CMM_FreeMemory(&image);
        for (ICCProfile *&profile : profiles)
            CMM_CloseProfile(&profile);
    }
};

void ShowProfileNotCreated()
{
    commonui::ShowMessageBox(_("ERROR! Profile not created."), wxEmptyString,
                             wxOK | wxICON_ERROR);
}

} // namespace

wxString DeviceLinkName(const wxString &description, const wxString &serverName)
{
    // Both the check for existing names and the creation of the link build the name here; if they
    // differed, the check would miss a clash.
    return description + wxT(" ") + serverName;
}

int ResolveServerProfileKey(const wxString &server, const wxString &description, wxString &key)
{
    key.clear();
    // LookUpProfileKey compares against labels that carry the mark, so a plain description would
    // not match without this.
    const wxString wanted = WithBom(description);
    Connection connection(server);
    if (!connection.HasDevice())
        return connection.result;
    return LookUpProfileKey(connection, wanted, key);
}

int ReadCalibrationLinks(const wxString &server, std::set<wxString> &ids)
{
    ids.clear();
    Connection connection(server);
    if (!connection.HasDevice())
        return connection.result;
    COLR_Session colour = nullptr;
    if (COLR_openSession(connection.handle, connection.Device(), "ICCM", "ADMIN",
                         Utf8(LocaleName()).c_str(), connection.Client().c_str(), "", &colour,
                         0) != AMBREL_OK)
        return DEVICELINK_SESSION_FAILED;
    const wxString prefix = wxT("ICC.OUTPUT.");
    const wxString suffix = wxT(".MEAS");
    char **entries = nullptr;
    int count = 0;
    const int result =
        COLR_getProperties(colour, Utf8(prefix).c_str(), &entries, &count, nullptr);
    for (int i = 0; result == AMBREL_OK && entries && i < count; ++i) {
        const wxString entry = wxString::FromUTF8(entries[i] ? entries[i] : "");
        const wxString key = entry.BeforeFirst(wxT('='));
        const wxString value = entry.AfterFirst(wxT('='));
        // The length test requires a non-empty id between prefix and suffix. For the key
        // "ICC.OUTPUT.%ICC00007.MEAS" it is 25 characters against 11 + 5, which leaves the 9 of
        // "%ICC00007", stored as "ICC00007". An entry without "=" has an empty value and is passed
        // over.
        if (key.length() > prefix.length() + suffix.length() && key.EndsWith(suffix) &&
            !value.empty())
            ids.insert(WithoutPercent(
                key.Mid(prefix.length(), key.length() - prefix.length() - suffix.length())));
    }
    if (entries)
        freeStringList(entries, count);
    COLR_closeSession(colour, nullptr);
    if (result != AMBREL_OK)
        ids.clear();
    return result;
}

DeviceLinkSaveProfilePage::DeviceLinkSaveProfilePage(RurirezuWizard *wizard, int pageId,
                                                     int navigationIndex)
    : SaveProfilePage(wizard, pageId, navigationIndex)
{
}

int DeviceLinkSaveProfilePage::FindServerProfileId(const wxString &server,
                                                   const wxString &description, wxString &id)
{
    return ResolveServerProfileKey(server, description, id);
}

int DeviceLinkSaveProfilePage::GetServerProfileType(const wxString &server, const wxString &id,
                                                    wxString &type)
{
    type.clear();
    Connection connection(server);
    if (!connection.HasDevice())
        return connection.result;
    const std::string locale = Utf8(LocaleName());
    L10N_Session labels = nullptr;
    int result = L10N_openSession(connection.handle, connection.Device(), locale.c_str(), "UTF8",
                                  &labels, 0);
    if (result != AMBREL_OK)
        return result;
    COLR_Session colour = nullptr;
    result = COLR_openSession(connection.handle, connection.Device(), "ICCM", "ADMIN", "en_US",
                              connection.Client().c_str(), "", &colour, 0);
    if (result == AMBREL_OK) {
        // The doubled percent sign prints one, so the id has to be given without its own:
        // "ICC00003" asks for "ICC.ALL.%ICC00003.TYPE". If the property is missing, type stays
        // empty and the result is still success.
        const std::string key = Utf8(wxString::Format(wxT("ICC.ALL.%%%s.TYPE"), id));
        char *value = nullptr;
        if (COLR_getProperty(colour, key.c_str(), &value, nullptr) == AMBREL_OK && value)
            type = TakeText(value);
        else
            TakeText(value);
        COLR_closeSession(colour, nullptr);
    }
    L10N_closeSession(labels, 0);
    return result;
}

int DeviceLinkSaveProfilePage::EnsureServerProfile(const wxString &server, const wxString &key,
                                                   wxString &description, const wxString &path)
{
    // The type name the server reports for a profile that fits this settings key. It stays empty
    // for a key not listed here, and then no existing profile is reused.
    wxString wanted;
    if (key == wxT("OUTPUTPROFILE"))
        wanted = wxT("OUTPUT");
    else if (key == wxT("CMYKSIMPROFILE"))
        wanted = wxT("SIMULATION");
    else if (key == wxT("RGBSOURCEPROFILE"))
        wanted = wxT("RGBSOURCE");
    // These numbers are also positions in the key table of InstallProfileData, counted from 1, so
    // that a newly installed profile becomes the default of the very key it was requested for.
    const int type = key == wxT("OUTPUTPROFILE") ? 3 : key == wxT("CMYKSIMPROFILE") ? 2 : 1;

    // A description is taken when the server finds a profile for it.
    auto taken = [&server](const wxString &candidate, wxString &id) {
        return FindServerProfileId(server, candidate, id) == AMBREL_OK && !id.empty();
    };
    const wxString first = description;
    wxString candidate = first;
    wxString id;
    bool isTaken = taken(candidate, id);
    int counter = 1;
    bool reused = false;
    // With the name "Press" taken by a profile of another kind, "Press 1", "Press 2" and so on are
    // tried up to "Press 99". The kind is checked before the limit, so a fitting profile under the
    // last name is still used.
    while (isTaken) {
        wxString kind;
        // Its result can be ignored: a failed query leaves kind empty, which doesn't equal a
        // wanted type, so the search moves on to the next name.
        GetServerProfileType(server, id, kind);
        if (!wanted.empty() && kind == wanted) {
            reused = true; // a profile of the right kind: used as it is
            break;
        }
        if (counter >= 100)
            break;
        candidate = wxString::Format(wxT("%s %d"), first, counter);
        isTaken = taken(candidate, id);
        ++counter;
    }
    // The caller gets back the name in use, which may carry a number, and needs it to look up the
    // profile's id afterwards.
    description = candidate;
    // The new profile is installed under the name just found to be free. Reusing an existing
    // profile leaves the server's default setting untouched, whereas this call changes it.
    if (!isTaken)
        return InstallProfileFile(server, path, candidate, type, false, wxString(), wxString(),
                                  nullptr);
    return reused ? AMBREL_OK : DEVICELINK_NO_FREE_NAME;
}

int DeviceLinkSaveProfilePage::InstallProfileFile(const wxString &server, const wxString &path,
                                                  const wxString &description, int type,
                                                  bool setDefaults, const wxString &sourceId,
                                                  const wxString &outputId, const dset *dataSet)
{
    EngineHandles handles;
    ICCProfile *profile = handles.Keep(OpenProfileFromFile(path));
    if (!profile)
        return DEVICELINK_FILE_FAILED;
    std::uint8_t *image = nullptr;
    std::uint32_t size = 0;
    const int saved = CMM_SaveProfileToMemory(profile, &image, &size);
    // Registered before the result is checked, so an image handed out by a failed save is freed
    // too. It stays valid until InstallProfileData has returned.
    if (image)
        handles.images.push_back(image);
    if (saved != 0)
        return saved;
    return InstallProfileData(server, image, size, description, type, setDefaults, sourceId,
                              outputId, dataSet);
}

int DeviceLinkSaveProfilePage::InstallProfileData(const wxString &server,
                                                  const std::uint8_t *bytes, std::size_t size,
                                                  const wxString &description, int type,
                                                  bool setDefaults, const wxString &sourceId,
                                                  const wxString &outputId, const dset *dataSet,
                                                  wxString *linkLeft)
{
    // Cleared before any connection is made, so the caller can't mistake an old id for a link left
    // by this call.
    if (linkLeft)
        linkLeft->clear();
    const wxString named = description.StartsWith(wxString(kBom)) ? description
                                                                  : wxString(kBom) + description;
    // For types 1 to 3 the new profile becomes the default of its settings key whatever
    // setDefaults says; setDefaults, sourceId and outputId are read only for type 5, the device
    // link.
    return WithSessions(server, [&](COLR_Session colour, CLDF_Session settings) {
        int result = AMBREL_OK;
        ICCM_Profile profile{0, 0};
        const std::string nameText = Utf8(named);
        const std::string fileName = Utf8(named + wxT(".icc"));
        const int created =
            ICCM_createProfile(colour, type, nameText.c_str(), fileName.c_str(), &profile, 0);
        if (created != AMBREL_OK) {
            result = created == AMBREL_E_REFUSED ? DEVICELINK_CREATE_REFUSED
                                                 : DEVICELINK_CREATE_FAILED;
        } else {
            std::size_t offset = 0;
            std::size_t remaining = size;
            bool writeFailed = false;
            while (remaining > 0) {
                // Pieces are limited to kWriteChunk, and the server may take less than offered.
                // With 10 bytes left and 4 accepted, offset moves on by 4 and the next round
                // offers the remaining 6.
                const int piece = static_cast<int>(std::min<std::size_t>(remaining, kWriteChunk));
                int written = 0;
                // A count outside 0 to piece is treated as a failed write, because adding it would
                // move offset beyond the data or make remaining wrap round.
                if (ICCM_writeProfile(&profile, bytes + offset, piece, &written, 0) != AMBREL_OK ||
                    written < 0 || written > piece) {
                    writeFailed = true;
                    break;
                }
                // No progress ends the loop instead of repeating it forever. The bytes still
                // remaining mark the image as incomplete further down.
                if (written == 0)
                    break;
                offset += static_cast<std::size_t>(written);
                remaining -= static_cast<std::size_t>(written);
            }
            int attached = AMBREL_OK;
            if (dataSet)
                attached = ICCM_fromDataset(&profile, dataSet, nullptr);
            char *newIdText = nullptr;
            // Closed even after a failed write or dataset, since the created profile is still
            // open; the id is also known only from here. A close error takes precedence over a
            // missing id, and that over an incomplete image.
            result = ICCM_closeProfile(&profile, &newIdText, 0);
            const wxString newId = TakeText(newIdText);
            if (result == AMBREL_OK && newId.empty())
                result = DEVICELINK_NO_ID;
            // A profile whose image did not reach the server whole is no
            // profile to point settings at.
            if (result == AMBREL_OK && (writeFailed || remaining > 0 || attached != AMBREL_OK))
                result = DEVICELINK_CREATE_FAILED;

            if (result == AMBREL_OK) {
                // Only a link is assigned to a pair. Types 1 to 3 just become defaults, and
                // another type is finished once it is closed.
                if (type == 5) {
                    wxString left;
                    result = CompleteLink(server, colour, settings, newId, sourceId, outputId,
                                          setDefaults, left);
                    if (linkLeft)
                        *linkLeft = left;
                } else if (type >= 1 && type <= 3) {
                    static const char *const keys[] = {"RGBSOURCEPROFILE", "CMYKSIMPROFILE",
                                                       "OUTPUTPROFILE"};
                    result = CLDF_setCurrentKey_setDefaultValue(
                        settings, keys[type - 1], Utf8(WithoutPercent(newId)).c_str(), 0);
                    if (result == AMBREL_OK)
                        result = CLDF_saveSettings(settings, 0);
                }
            }
        }
        return result;
    });
}

int DeviceLinkSaveProfilePage::CompleteDeviceLink(const wxString &server, const wxString &linkId,
                                                  const wxString &sourceId,
                                                  const wxString &outputId, bool setDefaults,
                                                  wxString *linkLeft)
{
    // Preset so that a connection or session that fails before CompleteLink runs still reports the
    // link as being on the server. Once CompleteLink runs, it overwrites this with the real state.
    wxString left = WithoutPercent(linkId);
    const int result = WithSessions(server, [&](COLR_Session colour, CLDF_Session settings) {
        return CompleteLink(server, colour, settings, linkId, sourceId, outputId, setDefaults,
                            left);
    });
    if (linkLeft)
        *linkLeft = result == AMBREL_OK ? wxString() : left;
    return result;
}

int DeviceLinkSaveProfilePage::ReleaseOlderDeviceLinks(const wxString &server,
                                                       const wxString &linkId,
                                                       const wxString &sourceId,
                                                       const wxString &outputId)
{
    return WithSessions(server, [&](COLR_Session colour, CLDF_Session) {
        // A refusal by the list or a write becomes one code, which the caller can tell apart from
        // the connection and session failures that WithSessions answers itself.
        return ReleaseOlderLinks(colour, WithPercent(sourceId), WithPercent(outputId),
                                 WithPercent(linkId)) == AMBREL_OK
                   ? AMBREL_OK
                   : DEVICELINK_RELEASE_REFUSED;
    });
}

// Answers false like the other report functions, so a step can show its message and abandon the
// run in one return statement. An index beyond the names shows an empty name.
bool DeviceLinkSaveProfilePage::ReportServerFailure(const wxArrayString &serverNames,
                                                    std::size_t index)
{
    const wxString name = index < serverNames.size() ? serverNames[index] : wxString();
    commonui::ShowMessageBox(wxString::Format(_("Unable to connect to the Halvo server: %s."), name),
                             wxEmptyString, wxOK | wxICON_ERROR);
    return false;
}

bool DeviceLinkSaveProfilePage::ReportRefusal(const wxString &serverName,
                                              const wxString &linkName, bool removal)
{
    const wxString text =
        removal ? _("The Halvo server %s refused to remove the unfinished device link \"%s\".")
                : _("The Halvo server %s refused to set up the device link \"%s\".");
    commonui::ShowMessageBox(wxString::Format(text, serverName, linkName), wxEmptyString,
                             wxOK | wxICON_ERROR);
    return false;
}

bool DeviceLinkSaveProfilePage::ReportSourceRefusal(const wxString &serverName,
                                                    const wxString &sourceName)
{
    commonui::ShowMessageBox(
        wxString::Format(_("The Halvo server %s refused to set up the source profile \"%s\"."),
                         serverName, sourceName),
        wxEmptyString, wxOK | wxICON_ERROR);
    return false;
}

bool DeviceLinkSaveProfilePage::CreateAndInstallDeviceLinks()
{
    CMatchSession &session = CMatchSession::Instance();
    const wxArrayString serverNames = session.GetServerNames();
    const wxArrayString printerIds = session.GetPrinterIds();
    const wxArrayString outputPaths = session.GetOutputProfilePaths();
    const wxArrayString outputIds = session.GetOutputProfileIds();
    const std::size_t n = serverNames.size();
    // The four arrays run in parallel, with index k meaning the same printer in each. The check
    // guarantees that all later access up to n is in range.
    if (n == 0 || printerIds.size() < n || outputPaths.size() < n || outputIds.size() < n) {
        ShowProfileNotCreated();
        return false;
    }
    // The description is checked as an output profile's is, and the links
    // are named with its safe form, as output profiles are on the servers.
    const wxString typed = GetDescriptionField()->GetValue();
    if (!CheckProfileName(typed))
        return false;
    const wxString description = SafeFileName(typed);
    // The safe form is compared, not the typed text, so an edit that yields the same safe name
    // keeps the progress made so far.
    if (description != m_linkedDescription) {
        // Unfinished links carry the earlier name: they go before another
        // one is used. Complete ones stay, as the links of m_linkedOn do.
        for (auto entry = m_ownLinks.begin(); entry != m_ownLinks.end();) {
            if (!entry->second.complete &&
                RemoveDeviceLink(entry->first, entry->second.id) != AMBREL_OK) {
                const int k = printerIds.Index(entry->first);
                const wxString server =
                    k != wxNOT_FOUND ? serverNames[static_cast<std::size_t>(k)] : entry->first;
                // Returns before m_linkedDescription changes. The remaining records keep their old
                // name, and the next attempt resumes the removal with them.
                return ReportRefusal(server, DeviceLinkName(m_linkedDescription, server), true);
            }
            // Complete links lose only their record here, not their place on the server. The
            // iterator returned by erase is needed because the erased one is no longer valid.
            entry = m_ownLinks.erase(entry);
        }
        m_linkedDescription = description;
        m_linkedOn.clear();
    }
    // Printers already finished under this description; each later step skips them, so a retry
    // neither rebuilds their link nor trips over its name.
    auto linked = [this, &printerIds](std::size_t k) { return m_linkedOn.count(printerIds[k]) != 0; };
    // A link of this page on printer k still to be finished; null when none.
    auto own = [this, &printerIds](std::size_t k) {
        const auto found = m_ownLinks.find(printerIds[k]);
        return found == m_ownLinks.end() ? nullptr : &found->second;
    };

    // 1. No printer's link name may be on its server already.
    for (std::size_t i = 0; i < n; ++i) {
        if (linked(i))
            continue;
        ProfilesManager *manager = CServerManagerMap::Instance().GetProfilesManager(printerIds[i]);
        // A printer without a manager or a link list can't be checked for names and is passed
        // over; it is not a reason to stop here.
        if (!manager)
            continue;
        std::vector<stProfile> *links = nullptr;
        manager->GetProfiles(PROFILE_TYPE_DEVICE_LINK, links);
        if (!links)
            continue;
        const wxString name = DeviceLinkName(description, serverNames[i]);
        const OwnLink *mine = own(i);
        for (const stProfile &link : *links) {
            // A link left by an earlier attempt bears exactly this name. Without the exception by
            // id, the page would refuse to finish its own link.
            if (mine && wxString::FromUTF8(link.id.c_str()) == mine->id)
                continue;
            if (GetProfileDisplayName(link).CmpNoCase(name) == 0) {
                commonui::ShowMessageBox(
                    _("A profile with this name already exists.\nPlease select another name."),
                    wxMessageBoxCaptionStr, wxOK | wxCENTRE);
                return false;
            }
        }
    }

    EngineHandles handles;
    // 2. The source profile, shared by every chain.
    const wxString sourcePath = session.GetSourceProfilePath();
    ICCProfile *source = handles.Keep(OpenProfileFromFile(sourcePath));
    if (!source) {
        ShowProfileNotCreated();
        return false;
    }

    // 3. The source profile on every server, and its id there.
    const wxString key = session.GetColorSpace() == 8 ? wxT("RGBSOURCEPROFILE")
                                                      : wxT("CMYKSIMPROFILE");
    const wxArrayString previousNames = session.GetDeviceLinkNames();
    wxArrayString sourceNames;
    // Entries of finished printers stay empty, which does no harm because the install step skips
    // those printers as well.
    std::vector<wxString> sourceIds(n);
    bool sourcesReady = true;
    std::size_t failedServer = 0;
    int failure = AMBREL_OK;
    for (std::size_t k = 0; k < n; ++k) {
        // Starts afresh from the session's name for each printer, because EnsureServerProfile may
        // add a number on one server that another doesn't need.
        wxString name = session.GetSourceProfileName();
        if (linked(k)) {
            // The list must keep one name per printer in order, so a skipped printer adds its
            // earlier name. The previous list can be shorter than k after an attempt that broke
            // off.
            sourceNames.Add(k < previousNames.size() ? previousNames[k] : name);
            continue;
        }
        int result = EnsureServerProfile(printerIds[k], key, name, sourcePath);
        sourceNames.Add(name);
        if (result == AMBREL_OK)
            result = FindServerProfileId(printerIds[k], name, sourceIds[k]);
        // An empty id counts as failure even when the result is success, as with a server that has
        // no device: without an id the link could not be assigned.
        if (sourcesReady && (result != AMBREL_OK || sourceIds[k].empty())) {
            sourcesReady = false;
            failedServer = k;
            failure = result;
        }
        if (!sourcesReady)
            break;
    }
    // Stored even after a failure, so the names settled so far are there for the next attempt. The
    // failing printer's name was added before the break and can be used in the message.
    session.SetDeviceLinkNames(sourceNames);
    if (!sourcesReady) {
        // The server answered and refused the source profile or its default.
        if (failure == AMBREL_E_REFUSED || failure == DEVICELINK_CREATE_REFUSED)
            return ReportSourceRefusal(serverNames[failedServer], sourceNames[failedServer]);
        return ReportServerFailure(serverNames, failedServer);
    }

    // 4. The chains: the source, every printer's output profile in session
    // order, then printer k's own.
    std::vector<std::vector<ICCProfile *>> chains(n);
    for (std::size_t k = 0; k < n; ++k) {
        // An unfinished link already exists on its server and needs only its assignment, so no
        // chain is built for it.
        if (linked(k) || own(k))
            continue;
        chains[k].push_back(source);
        for (std::size_t j = 0; j < n; ++j)
            chains[k].push_back(handles.Keep(OpenProfileFromFile(outputPaths[j])));
        chains[k].push_back(handles.Keep(OpenProfileFromFile(outputPaths[k])));
        // Keep passes nulls through, so one search at the end finds any output profile that failed
        // to open.
        if (std::find(chains[k].begin(), chains[k].end(), nullptr) != chains[k].end()) {
            ShowProfileNotCreated();
            return false;
        }
    }

    // 5. One link per printer. Every junction of the chain has its pair of
    // intents: the chosen two at the source, relative colorimetric after.
    const int count = static_cast<int>(n) + 2;
    // With two printers a chain is source, output 1, output 2, own output: 4 profiles and 3
    // junctions, so 6 intents. The first two are the user's and the other four stay 1.
    std::vector<std::int32_t> intents(2 * static_cast<std::size_t>(count - 1), 1);
    intents[0] = session.GetSourceRenderingIntent();
    intents[1] = session.GetOutputRenderingIntent();
    const std::uint32_t options = static_cast<std::uint32_t>(session.GetDeviceLinkFlags());
    std::vector<ICCProfile *> links(n, nullptr);
    for (std::size_t k = 0; k < n; ++k) {
        if (linked(k) || own(k))
            continue;
        ICCLinkStatus status{};
        const std::string name = Utf8(DeviceLinkName(description, serverNames[k]));
        links[k] = handles.Keep(CMM_CreateDeviceLinkWithStatus(
            chains[k].data(), count, intents.data(), options, nullptr, 0, kLinkVersion,
            name.c_str(), "en_US", &status));
        // All links are built before the first is installed, so a failure here leaves no new link
        // on any server.
        if (!links[k])
            return ReportServerFailure(serverNames, k);
    }

    // 6. Install each link on its printer's server; a link of an earlier
    // Next is finished instead.
    const wxString comments = GetCommentsField()->GetValue();
    for (std::size_t k = 0; k < n; ++k) {
        if (linked(k))
            continue;
        const wxString linkName = DeviceLinkName(description, serverNames[k]);
        if (OwnLink *mine = own(k)) {
            // Preset for the release-only route, which doesn't report through left: a failure
            // there must keep the record, since the link still exists.
            wxString left = mine->id;
            const int finished =
                mine->complete
                    ? ReleaseOlderDeviceLinks(printerIds[k], mine->id, sourceIds[k], outputIds[k])
                    : CompleteDeviceLink(printerIds[k], mine->id, sourceIds[k], outputIds[k], true,
                                         &left);
            if (finished == AMBREL_OK) {
                // The pointer mine refers into m_ownLinks and is invalid after this, so nothing
                // may read it before the loop moves on.
                m_ownLinks.erase(printerIds[k]);
                m_linkedOn.insert(printerIds[k]);
                continue;
            }
            if (left.empty())
                m_ownLinks.erase(printerIds[k]); // removed: the next Next makes it anew
            else if (finished == DEVICELINK_RELEASE_REFUSED)
                mine->complete = true;
            if (finished == DEVICELINK_ASSIGN_REFUSED || finished == DEVICELINK_RELEASE_REFUSED)
                return ReportRefusal(serverNames[k], linkName, false);
            return ReportServerFailure(serverNames, k);
        }
        // The comments are written into the profile itself, so this has to happen before it is
        // saved to memory. Links merely being finished keep the comments they were installed with.
        if (!comments.empty())
            CMM_SetPrivateDescription(links[k], Utf8(wxString(kBom) + comments).c_str(),
                                      Utf8(LocaleName()).c_str(), "UTF8");
        std::uint8_t *image = nullptr;
        std::uint32_t size = 0;
        const int saved = CMM_SaveProfileToMemory(links[k], &image, &size);
        if (image)
            handles.images.push_back(image);
        if (saved != 0)
            return ReportServerFailure(serverNames, k);
        wxString left;
        const int installed = InstallProfileData(printerIds[k], image, size, linkName, 5, true,
                                                 sourceIds[k], outputIds[k], nullptr, &left);
        if (!left.empty())
            m_ownLinks[printerIds[k]] = OwnLink{left, installed == DEVICELINK_RELEASE_REFUSED};
        if (installed == DEVICELINK_ASSIGN_REFUSED || installed == DEVICELINK_RELEASE_REFUSED)
            return ReportRefusal(serverNames[k], linkName, false);
        if (installed != AMBREL_OK)
            return ReportServerFailure(serverNames, k);
        // Marked printer by printer, so when a later server fails, the ones already served are not
        // touched again on the next attempt.
        m_linkedOn.insert(printerIds[k]);
    }
    return true;
}

} // namespace norvane
