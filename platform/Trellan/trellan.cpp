// Session manager, discovery and per-printer managers over the print
// server's state.
#include "platform/Trellan/trellan.h"

#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "platform/Ambrel/ambrelcontrol.h"
#include "platform/Trellan/trellancontrol.h"

// Defining these virtual destructors out of line gives the interfaces' vtables and type
// information a home in this library.
ProfilesManager::~ProfilesManager() = default;
FeatureManagerAbstract::~FeatureManagerAbstract() = default;
ISessionManager::~ISessionManager() = default;

namespace {

void Log(const std::string &line)
{
    simcontrol::Log("Trellan", line);
}

std::string Quote(const std::string &text)
{
    return "\"" + text + "\"";
}

// An empty result means no state was obtained, which is also the answer for an invalid name,
// refused before any read. A server that is down still has a state, so callers that need a live
// server test reachable as well.
std::optional<ambrel::ServerState> LoadServer(const std::string &server)
{
    if (!ambrel::IsValidServerName(server))
        return std::nullopt;
    return ambrel::ReadServer(server);
}

// The last path part of a server-supplied file name, or empty when it
// cannot name a file in a folder.
std::string BaseName(const std::string &name)
{
    const auto cut = name.find_last_of("/\\");
    std::string base = cut == std::string::npos ? name : name.substr(cut + 1);
    // "a/b.icc" gives "b.icc", while "a/" and ".." give an empty result. A name with an embedded
    // NUL is refused because opening the file would cut the path off there.
    if (base.empty() || base == "." || base == ".." || base.find('\0') != std::string::npos)
        return std::string();
    return base;
}

// A description as the server keeps it: without a leading U+FEFF.
std::string WithoutBom(const std::string &text)
{
    return text.rfind("\xEF\xBB\xBF", 0) == 0 ? text.substr(3) : text;
}

// Reads the version from the ICC header, which is 128 bytes long; shorter data gives an empty
// text. Byte 8 is the major version and the high half of byte 9 the minor one, so 0x04 and 0x20
// give "4.2".
std::string VersionText(const std::vector<std::uint8_t> &bytes)
{
    if (bytes.size() < 128)
        return std::string();
    return std::to_string(bytes[8]) + "." + std::to_string(bytes[9] >> 4);
}

// "RGB" for an RGB source profile; for the other kinds the colour space of
// the profile's header (trailing spaces dropped, e.g. "CMYK", "RGB"), or
// "CMYK" when the header names none.
std::string ColorSpaceText(const ambrel::ServerProfile &p)
{
    if (p.type == PROFILE_TYPE_RGB_SOURCE)
        return "RGB";
    // Bytes 16 to 19 of an ICC header hold the colour space signature, padded to four characters,
    // so "RGB " becomes "RGB". A signature made up of nothing but padding ends in the fallback
    // below.
    if (p.bytes.size() >= 20) {
        std::string space(p.bytes.begin() + 16, p.bytes.begin() + 20);
        while (!space.empty() && (space.back() == ' ' || space.back() == '\0'))
            space.pop_back();
        if (!space.empty())
            return space;
    }
    return "CMYK";
}

// Builds the caller's view of a server profile as a copy, so later changes on the server do not
// show in it until it is built again.
stProfile Entry(const ambrel::ServerProfile &p)
{
    stProfile entry;
    entry.id = p.id;
    entry.type = p.type;
    entry.fileName = p.fileName;
    entry.exportable = p.exportable ? 1 : 0;
    entry.localizedDescriptions = p.descriptions;
    // The map is sorted by locale, so the last fallback takes the lowest key: with just "de_DE"
    // and "fr_FR" present, the "de_DE" text is used. With no descriptions at all the text stays
    // empty.
    auto any = p.descriptions.find("");
    auto english = p.descriptions.find("en_US");
    if (any != p.descriptions.end())
        entry.description = any->second;
    else if (english != p.descriptions.end())
        entry.description = english->second;
    else if (!p.descriptions.empty())
        entry.description = p.descriptions.begin()->second;
    entry.colorSpace = ColorSpaceText(p);
    entry.version = VersionText(p.bytes);
    return entry;
}

// Holds one server name and reads that server's state anew in each call that needs it, so changes
// made elsewhere are noticed. The two maps hold the lists and entries whose addresses are handed
// out, so they must live as long as the manager does.
class Manager final : public FeatureManagerAbstract, public ProfilesManager
{
public:
    explicit Manager(std::string server) : m_server(std::move(server)) {}

    // FeatureManagerAbstract
    void Activate() override
    {
        Log("Activate(" + Quote(m_server) + ")");
        m_activated = true;
    }

    // Reachability is checked first: a server that is down gives STARTING even after Activate.
    // With readiness Never, the state moves from IDLE to STARTING on Activate and does not reach
    // READY.
    enumManagerState GetState() const override
    {
        const auto state = LoadServer(m_server);
        if (!state || !state->reachable)
            return MANAGER_STATE_STARTING;
        switch (trellan::GetFaults().readiness) {
        case trellan::ManagerReadiness::Ready:
            return MANAGER_STATE_READY;
        case trellan::ManagerReadiness::AfterActivate:
            return m_activated ? MANAGER_STATE_READY : MANAGER_STATE_IDLE;
        case trellan::ManagerReadiness::Never:
            break;
        }
        return m_activated ? MANAGER_STATE_STARTING : MANAGER_STATE_IDLE;
    }

    long GetServerPPD(const std::string &destination, const std::string &locale,
                      const std::string &format, int flags) override
    {
        Log("GetServerPPD(" + Quote(m_server) + ", " + Quote(destination) + ", " +
            Quote(locale) + ", " + Quote(format) + ", " + std::to_string(flags) + ")");
        const auto state = LoadServer(m_server);
        if (!state || !state->reachable)
            return TRELLAN_E_UNREACHABLE;
        // This fault hides PPDs the server does have: a request for "de_DE" fails here even when
        // the map below holds one.
        if (state->faults.ppdOnlyEnUS && locale != "en_US")
            return TRELLAN_E_NOT_FOUND;
        const auto ppd = state->ppds.find(locale);
        if (ppd == state->ppds.end())
            return TRELLAN_E_NOT_FOUND;
        std::ofstream out(destination, std::ios::binary | std::ios::trunc);
        out.write(ppd->second.data(), static_cast<std::streamsize>(ppd->second.size()));
        // Closing flushes the buffered data, so the stream has to be closed before it is tested or
        // a late write error would be missed. A failed open also ends here as TRELLAN_E_WRITE.
        out.close();
        return out ? TRELLAN_OK : TRELLAN_E_WRITE;
    }

    ProfilesManager *GetProfilesInterface() override { return this; }

    // ProfilesManager
    long GetFactoryDefaultProfile(enumProfileType type, std::string &id) override
    {
        Log("GetFactoryDefaultProfile(" + Quote(m_server) + ", " + std::to_string(type) + ")");
        id.clear();
        const auto state = LoadServer(m_server);
        if (!state)
            return TRELLAN_E_UNREACHABLE;
        // The first match in server order wins. The id was cleared beforehand, so each failing
        // return leaves it empty.
        for (const auto &p : state->profiles)
            if (p.type == type && p.factoryDefault) {
                id = p.id;
                return TRELLAN_OK;
            }
        return TRELLAN_E_NOT_FOUND;
    }

    stProfile *GetProfileFromID(enumProfileType type, const std::string &id) override
    {
        Log("GetProfileFromID(" + Quote(m_server) + ", " + std::to_string(type) + ", " +
            Quote(id) + ")");
        const auto state = LoadServer(m_server);
        if (!state)
            return nullptr;
        for (const auto &p : state->profiles)
            if (p.type == type && p.id == id) {
                // Entries stay where they are, so earlier answers stay valid.
                stProfile &entry = m_entries[{type, id}];
                entry = Entry(p);
                return &entry;
            }
        return nullptr;
    }

    long GetProfiles(enumProfileType type, std::vector<stProfile> *&list) override
    {
        Log("GetProfiles(" + Quote(m_server) + ", " + std::to_string(type) + ")");
        list = nullptr;
        const auto state = LoadServer(m_server);
        if (!state || !state->reachable)
            return TRELLAN_E_UNREACHABLE;
        // The vector for a type keeps its address, but refilling it invalidates pointers to its
        // elements. Lists of other types are untouched. On the failing return above, the stored
        // list keeps its old content although the caller gets null.
        std::vector<stProfile> &entries = m_lists[type];
        entries.clear();
        for (const auto &p : state->profiles)
            if (p.type == type)
                entries.push_back(Entry(p));
        list = &entries;
        return TRELLAN_OK;
    }

    // Uses just the type and id of the passed entry; name and bytes come from the state read now,
    // so an outdated entry still exports current data.
    long ExportProfile(const stProfile &profile, const std::string &folder) override
    {
        Log("ExportProfile(" + Quote(m_server) + ", " + Quote(profile.id) + ", " + Quote(folder) +
            ")");
        if (trellan::GetFaults().failExport)
            return TRELLAN_E_WRITE;
        const auto state = LoadServer(m_server);
        if (!state || !state->reachable)
            return TRELLAN_E_UNREACHABLE;
        for (const auto &p : state->profiles) {
            if (p.type != profile.type || p.id != profile.id)
                continue;
            // The name may come from the server and contain folders, so it is cut to its last part
            // to keep the output directly inside the folder. A name that leaves nothing usable is
            // answered as not found, before a file is opened.
            const std::string name = BaseName(GetProfileNameWithExt(Entry(p)));
            if (p.bytes.empty() || name.empty() || folder.empty())
                return TRELLAN_E_NOT_FOUND;
            std::ofstream out(folder + "/" + name, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char *>(p.bytes.data()),
                      static_cast<std::streamsize>(p.bytes.size()));
            out.close();
            return out ? TRELLAN_OK : TRELLAN_E_WRITE;
        }
        return TRELLAN_E_NOT_FOUND;
    }

    std::string GetProfileNameWithExt(const stProfile &profile) override
    {
        if (!profile.fileName.empty())
            return profile.fileName;
        // Without a stored file name, a description "Coated" gives "Coated.icc"; when that is
        // empty too, the id is used instead.
        return (profile.description.empty() ? profile.id : profile.description) + ".icc";
    }

    // Works on a private copy of the server's state: finds the source, appends the new profile and
    // stores the whole state back. A failure before the store leaves the server as it was.
    long CopyProfile(enumProfileType type, const std::string &description,
                     const std::string &fileName, const std::string &sourceId,
                     std::string &newId) override
    {
        Log("CopyProfile(" + Quote(m_server) + ", " + std::to_string(type) + ", " +
            Quote(description) + ", " + Quote(fileName) + ", " + Quote(sourceId) + ")");
        newId.clear();
        auto state = LoadServer(m_server);
        if (!state || !state->reachable)
            return TRELLAN_E_UNREACHABLE;
        // Points into the profiles vector, so it must not be used after the push_back below, which
        // may move the elements.
        const ambrel::ServerProfile *source = nullptr;
        for (const auto &p : state->profiles)
            if (p.type == type && p.id == sourceId)
                source = &p;
        if (!source)
            return TRELLAN_E_NOT_FOUND;
        ambrel::ServerProfile made;
        made.type = type;
        // The id is derived from the state before the new profile is added; an empty one means
        // none could be made.
        made.id = ambrel::NewProfileId(*state, type);
        if (made.id.empty())
            return TRELLAN_E_WRITE;
        // The new profile takes its bytes from the source but not the source's other descriptions,
        // so it has a single text under locale "". Fields not set here keep the defaults of the
        // type.
        made.descriptions[""] = WithoutBom(description);
        made.fileName = fileName;
        made.bytes = source->bytes;
        state->profiles.push_back(made);
        if (!ambrel::SeedServer(m_server, *state))
            return TRELLAN_E_WRITE;
        // Set after the store has succeeded, so a caller that gets an error does not also get an
        // id.
        newId = made.id;
        return TRELLAN_OK;
    }

    // Compares the text with the descriptions of all profiles in each locale and stops at the
    // first match. An unreadable server gives the same answer as a free description, so the result
    // alone does not prove that the server was checked.
    bool IsProfileDescUnique(const std::string &description, stProfile **entry) override
    {
        Log("IsProfileDescUnique(" + Quote(m_server) + ", " + Quote(description) + ")");
        if (entry)
            *entry = nullptr;
        const auto state = LoadServer(m_server);
        if (!state || !state->reachable)
            return true;
        const std::string wanted = WithoutBom(description);
        for (const auto &p : state->profiles)
            for (const auto &[locale, text] : p.descriptions)
                if (WithoutBom(text) == wanted) {
                    if (entry) {
                        // Uses the same map as GetProfileFromID, so both methods hand out the same
                        // address for one profile and refresh each other's entry.
                        stProfile &stored = m_entries[{p.type, p.id}];
                        stored = Entry(p);
                        *entry = &stored;
                    }
                    return false;
                }
        return true;
    }

    long GetAllCalibrations(std::vector<std::vector<std::string>> &sets) override
    {
        Log("GetAllCalibrations(" + Quote(m_server) + ")");
        const auto state = LoadServer(m_server);
        if (!state || !state->reachable)
            return TRELLAN_E_UNREACHABLE;
        // Existing content is kept, so a caller that reuses the vector for a fresh result has to
        // clear it first.
        sets.insert(sets.end(), state->calibrationSets.begin(), state->calibrationSets.end());
        return TRELLAN_OK;
    }

    // The index counts within the list last filled by GetProfiles for this type, not within the
    // server's full list. Without such a call there is no list and the answer is
    // TRELLAN_E_NOT_FOUND.
    long DeleteProfile(enumProfileType type, int index) override
    {
        Log("DeleteProfile(" + Quote(m_server) + ", " + std::to_string(type) + ", " +
            std::to_string(index) + ")");
        if (trellan::GetFaults().failDelete)
            return TRELLAN_E_WRITE;
        const auto list = m_lists.find(type);
        if (list == m_lists.end() || index < 0 ||
            static_cast<size_t>(index) >= list->second.size())
            return TRELLAN_E_NOT_FOUND;
        // The position is turned into an id because the server's order may have changed since and
        // mixes types. If the list holds "a" and "b", index 1 deletes "b" wherever it now stands.
        // The stored list is not shortened, so deleting index 1 again finds no "b"; call
        // GetProfiles for new positions.
        const std::string id = list->second[static_cast<size_t>(index)].id;
        auto state = LoadServer(m_server);
        if (!state || !state->reachable)
            return TRELLAN_E_UNREACHABLE;
        for (auto it = state->profiles.begin(); it != state->profiles.end(); ++it)
            if (it->type == type && it->id == id) {
                // Erasing invalidates the iterator, so the loop must be left right here.
                state->profiles.erase(it);
                return ambrel::SeedServer(m_server, *state) ? TRELLAN_OK : TRELLAN_E_WRITE;
            }
        return TRELLAN_E_NOT_FOUND;
    }

private:
    std::string m_server;
    bool m_activated = false;
    // Lists from GetProfiles by profile type; DeleteProfile takes its indexes from them.
    std::map<int, std::vector<stProfile>> m_lists;
    // Single entries by type and id, since the lookups treat an id as belonging to its type.
    // Nothing is removed from it, which keeps handed-out pointers valid.
    std::map<std::pair<int, std::string>, stProfile> m_entries;
};

// Tracks opened servers and owns the managers. The two are independent: GetFeatureManager does not
// require OpenServer, and the set of opened servers affects just the answer of OpenServer.
class SessionManager final : public ISessionManager
{
public:
    int Start(const std::string &suite, const std::string &user,
              const std::string &options) override
    {
        Log("Start(" + Quote(suite) + ", " + Quote(user) + ", " + Quote(options) + ")");
        return TRELLAN_OK;
    }

    int OpenServer(const std::string &printerId) override
    {
        Log("OpenServer(" + Quote(printerId) + ")");
        const auto state = LoadServer(printerId);
        if (!state)
            return TRELLAN_E_UNKNOWN_SERVER;
        if (!state->reachable)
            return TRELLAN_E_UNREACHABLE;
        // The insertion tells a first opening from a repeated one: 0 the first time, 1001 the
        // second, and 0 again after Shutdown. A server that has gone down is reported as
        // unreachable above, even if it was opened earlier.
        return m_open.insert(printerId).second ? TRELLAN_OK : TRELLAN_ALREADY_OPEN;
    }

    FeatureManagerAbstract *GetFeatureManager(const std::string &printerId, int feature) override
    {
        Log("GetFeatureManager(" + Quote(printerId) + ", " + std::to_string(feature) + ")");
        // An unreachable server still gets a manager as long as its state can be read; the manager
        // then reports the condition through GetState.
        if (feature != kTrellanProfileFeature || !LoadServer(printerId))
            return nullptr;
        // Creates an empty slot on first use and fills it once, so one printer id keeps getting
        // the same manager, with its activation and lists.
        auto &manager = m_managers[printerId];
        if (!manager)
            manager = std::make_unique<Manager>(printerId);
        return manager.get();
    }

    bool CanUseProfiles(const std::string &printerId) override
    {
        Log("CanUseProfiles(" + Quote(printerId) + ")");
        const auto state = LoadServer(printerId);
        return state && state->reachable;
    }

    void Shutdown() override
    {
        Log("Shutdown()");
        // The managers are kept, so pointers handed out earlier stay valid and activated managers
        // stay activated.
        m_open.clear();
    }

private:
    std::set<std::string> m_open;
    std::map<std::string, std::unique_ptr<Manager>> m_managers;
};

} // namespace

extern "C" {

// C linkage keeps the exported name unmangled. The object is created on the first call and shared
// from then on.
ISessionManager *getSessionManager()
{
    static SessionManager manager;
    return &manager;
}

}
