// Server state files, the control interface and the call log.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include <openssl/evp.h>

#include "engine/brain/datapath.h"
#include "platform/Ambrel/ambrelinternal.h"

namespace ambrel
{
namespace
{

// Keeps each simulated print server as a folder under the simulation root, with its state in one
// tab-separated text file and larger byte fields in files beside it. Save turns a ServerState into
// lines through Serialise, which stores the byte fields first; Load reads the text back through
// Parse, which rejects the whole file at the first line it does not understand. Neither takes the
// lock, so callers such as SeedServer and ReadServer hold detail::Lock() around them. The same
// lock guards the call log and the job-properties script, which live in memory only. Salted
// password hashes and the checks of names used as path parts are here too.
const char kStateFile[] = "state.txt";

// Never destroyed: libraries unloaded at program exit (the job-property
// library logs its unload here) may still append to it.
std::vector<std::string> &LogLines()
{
    static auto *lines = new std::vector<std::string>();
    return *lines;
}

// One script for the whole process, made on first use. The reference is to shared data, so the two
// callers below hold detail::Lock() while they use it and pass the script on by value.
JobPropertiesScript &Script()
{
    static JobPropertiesScript script;
    return script;
}

// Fields are separated by tabs; '%', tab, CR and LF inside a field are
// written as %XX.
std::string Escape(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        // The '%' itself has to be escaped, or a field that really contains the text "%09" would
        // come back as a tab. Written as "%2509" it is read back as "%09".
        if (c == '%' || c == '\t' || c == '\n' || c == '\r') {
            // Room for '%', two hex digits and the closing NUL; a tab (9) becomes "%09".
            char buffer[4];
            std::snprintf(buffer, sizeof buffer, "%%%02X", c);
            out += buffer;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Value 0 to 15 of one hex digit, or -1 for any other character. Both cases are needed: Escape
// writes capitals, Hex writes small letters.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Reverses Escape. It accepts an escape of any byte, not only of the four that Escape writes, and
// answers false for a '%' without two hex digits after it. On false, `out` holds the part decoded
// so far.
bool Unescape(const std::string &text, std::string &out)
{
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Both digits must lie inside the text: in "a%4" the '%' is at 1 and 1 + 2 equals the size
        // 3, so it is refused, while "a%41" has size 4 and passes.
        if (i + 2 >= text.size())
            return false;
        int high = HexValue(text[i + 1]);
        int low = HexValue(text[i + 2]);
        if (high < 0 || low < 0)
            return false;
        out += static_cast<char>(high * 16 + low);
        // Skips the two digits; the loop's own step passes the '%'.
        i += 2;
    }
    return true;
}

std::string Hex(const std::vector<std::uint8_t> &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Reverses Hex: two digits make a byte, high half first, so "3f" gives 3 * 16 + 15 = 63. An odd
// length or a character that is no hex digit fails the read; an empty text gives no bytes and
// succeeds, which LoadBlob relies on for empty byte fields.
bool Unhex(const std::string &text, std::vector<std::uint8_t> &out)
{
    out.clear();
    if (text.size() % 2)
        return false;
    out.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        int high = HexValue(text[i]);
        int low = HexValue(text[i + 1]);
        if (high < 0 || low < 0)
            return false;
        out.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return true;
}

// Builds one line of the state file: a tag, then a tab and the escaped text for each field.
// Because a tab goes before every field, even an empty one, the number of tabs equals the number
// of fields, and Parse checks that number. The tag is not escaped, so it must be plain text
// without tabs or line breaks.
class Line
{
public:
    explicit Line(const char *tag) : text_(tag) {}
    Line &operator<<(const std::string &field)
    {
        text_ += '\t';
        text_ += Escape(field);
        return *this;
    }
    // Integers and truth values convert to long long and land here, so flags are written as 0 or
    // 1.
    Line &operator<<(long long value) { return *this << std::to_string(value); }
    const std::string &str() const { return text_; }

private:
    std::string text_;
};

// Shortest decimal text that reads back as exactly the same double, whatever the locale.
std::string DoubleText(double value)
{
    return FormatNumber(value);
}

// Widening a float to double is exact, so the text can be longer than expected (0.1f gives
// 0.10000000149011612), but Parse gets the identical float when it narrows the number again.
std::string FloatText(float value)
{
    return FormatNumber(static_cast<double>(value));
}

// Declared ahead of its definition because StoreBlob names files by this hash.
std::string Sha256Hex(const std::string &text);

// Byte fields (data sets, profiles, uploaded files) are kept in files of
// their own beside the state file, named by their SHA-256, so the state file
// stays small and a large upload is written once, not as text at every call.
// The state file holds "@" and that name; plain hex is still read.
const char kBlobPrefix[] = "blob-";

// The largest blob read back, in bytes: far beyond any profile, data set or
// print job a test or the demonstration gives the stand-in (a few MB at
// most), and a bound on what a damaged state folder can make it read.
constexpr size_t kMaxBlobBytes = size_t(1) << 30;

// Writes the bytes to their own file in `folder` and returns the reference for the state file,
// "@blob-" and 64 hex digits. The folder must exist already; Save creates it first. An empty
// result means failure, so it must not be confused with the empty field that Serialise writes for
// no bytes.
std::string StoreBlob(const std::string &folder, const std::vector<std::uint8_t> &bytes)
{
    const std::string data(bytes.begin(), bytes.end());
    const std::string name = kBlobPrefix + Sha256Hex(data);
    const std::string path = folder + "/" + name;
    struct stat st;
    // The name comes from the content, so a file of that name and the right size is taken as
    // already stored. This is what spares unchanged uploads from being written again at each save;
    // a file of another size is replaced.
    if (::stat(path.c_str(), &st) == 0 && static_cast<size_t>(st.st_size) == data.size())
        return "@" + name;
    // Written under another name and renamed when complete, so an interrupted write does not leave
    // part of the content under the final name.
    const std::string temporary = path + ".tmp";
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    out.close();
    // The stream is tested after close because buffered data may only reach the file there, and an
    // error such as a full disk shows up only then.
    if (!out || std::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return std::string(); // the caller fails the save
    }
    ::chmod(path.c_str(), 0600);
    return "@" + name;
}

// Reads a byte field in either form: a text that starts with '@' names a blob file in `folder`,
// anything else is hex, including the empty text for no bytes. False when the text is malformed or
// the file cannot be read, which makes Parse reject the state.
bool LoadBlob(const std::string &folder, const std::string &field, std::vector<std::uint8_t> &out)
{
    if (field.empty() || field[0] != '@')
        return Unhex(field, out);
    const std::string name = field.substr(1);
    // The name comes from the state file and is joined to a path, so it must carry the blob prefix
    // and no slash; otherwise it could point outside the server's folder.
    if (name.rfind(kBlobPrefix, 0) != 0 || name.find('/') != std::string::npos)
        return false;
    return detail::ReadBoundedFile(folder + "/" + name, out);
}

// Turns the state into the text that Parse reads, and stores the byte fields as blob files on the
// way. `ok` turns false when a blob could not be stored; the text is then incomplete and must not
// be written. Tags, field counts and field order have to agree with Parse, which refuses unknown
// tags and other counts, so a change here needs the same change there.
std::string Serialise(const ServerState &s, const std::string &folder, bool &ok)
{
    std::vector<std::string> lines;
    // The chained << returns a reference to a temporary Line, which lives until the end of the
    // full expression; copying its text here is what makes that pattern valid.
    auto add = [&](const Line &line) { lines.push_back(line.str()); };
    ok = true;
    // No bytes are written as an empty field without a file. That test comes first because an
    // empty result from StoreBlob means failure instead.
    auto blob = [&](const std::vector<std::uint8_t> &bytes) {
        if (bytes.empty())
            return std::string();
        std::string name = StoreBlob(folder, bytes);
        if (name.empty())
            ok = false;
        return name;
    };
    add(Line("quillar-ambrel-state") << 1);
    add(Line("reachable") << (s.reachable ? 1 : 0));
    add(Line("credential") << s.credentialHash);
    for (const auto &u : s.users)
        add(Line("user") << u);
    for (const auto &d : s.devices)
        add(Line("device") << d);
    for (const auto &d : s.prettyDevices)
        add(Line("pretty") << d);
    add(Line("internal") << s.internalAddress);
    // The key has a line of its own, so a key with an empty list of values survives the round
    // trip. The attribute values, attribute entries, localised texts, paper catalogue and tickets
    // below follow the same pattern.
    for (const auto &[key, values] : s.settings) {
        add(Line("settingkey") << key);
        for (const auto &v : values)
            add(Line("setting") << key << v);
    }
    for (const auto &[locale, table] : s.labels)
        for (const auto &[value, label] : table)
            add(Line("label") << locale << value << label);
    for (const auto &[key, value] : s.defaultSettings)
        add(Line("default") << key << value);
    // Opens a new set; the "calname" lines after it belong to it until the next "calset". The
    // order of these lines therefore carries meaning, and an empty set is kept as a lone "calset".
    for (const auto &set : s.calibrationSets) {
        add(Line("calset"));
        for (const auto &name : set)
            add(Line("calname") << name);
    }
    for (const auto &[key, value] : s.colourProperties)
        add(Line("prop") << key << value);
    for (const auto &[name, bytes] : s.dataSets)
        add(Line("dataset") << name << blob(bytes));
    for (const auto &[name, bytes] : s.dataSetDescriptions)
        add(Line("datasetdesc") << name << blob(bytes));
    for (const auto &p : s.profiles) {
        add(Line("profile") << p.id << p.type << p.fileName << (p.factoryDefault ? 1 : 0)
                            << (p.exportable ? 1 : 0) << p.dataSet << blob(p.bytes));
        // These lines do not repeat the profile's id: Parse adds them to the profile read last, so
        // they must directly follow it. Job attributes and the print time work the same way with
        // their job.
        for (const auto &[locale, text] : p.descriptions)
            add(Line("profdesc") << locale << text);
    }
    for (const auto &j : s.jobs) {
        add(Line("job") << j.id << j.queue << j.name << j.user << j.status << blob(j.file));
        for (const auto &[key, value] : j.attributes)
            add(Line("jobattr") << key << value);
        // Zero is left out, and Parse then leaves the field as a new ServerJob has it.
        if (j.printedAtMs)
            add(Line("jobprinted") << j.printedAtMs);
    }
    for (const auto &[number, t] : s.tickets) {
        add(Line("ticket") << number);
        for (const auto &[key, value] : t.strings)
            add(Line("ticketstr") << number << key << value);
        for (const auto &[key, value] : t.data)
            add(Line("ticketdata") << number << key << value);
    }
    for (const auto &[locale, text] : s.ppds)
        add(Line("ppd") << locale << text);
    for (float p : s.progress)
        add(Line("progress") << FloatText(p));
    add(Line("processedvelmar") << s.processedVelmarState);
    add(Line("processedgoal") << s.processedGoalData);
    const Faults &f = s.faults;
    add(Line("faults") << f.refuseLogin << f.refuseColourSession << f.noDevices << f.errorAt100
                       << f.jobIdLength << f.maxWriteBytes << f.zeroWrites << f.failCreateProfile
                       << f.noProfileHandle << f.failFromDataset << f.missingGoalName
                       << f.ppdOnlyEnUS << f.anonymousLogin);
    for (const auto &[function, code] : f.failCalls)
        add(Line("failcall") << function << code);
    for (const auto &[user, hash] : s.passwordHashes)
        add(Line("password") << user << hash);
    add(Line("ready") << (s.ready ? 1 : 0));
    add(Line("serverinfo") << s.serverName << s.serverVersion << s.printerModel);
    for (const auto &[key, values] : s.attributeValues) {
        add(Line("attrkey") << key);
        for (const auto &v : values)
            add(Line("attrvalue") << key << v.value << v.flags);
    }
    for (const auto &[key, entries] : s.attributeEntries) {
        add(Line("attrentrykey") << key);
        // The values of an entry carry the key but not the entry's name, since names may repeat;
        // Parse adds them to the last entry under that key.
        for (const auto &e : entries) {
            add(Line("attrentry") << key << e.name << e.flags);
            for (const auto &[name, value] : e.values)
                add(Line("attrentryvalue") << key << name << value);
        }
    }
    for (const auto &key : s.readOnlyAttributes)
        add(Line("readonly") << key);
    for (const auto &[language, table] : s.localised) {
        add(Line("loclang") << language);
        for (const auto &[value, text] : table)
            add(Line("locl") << language << value << text);
    }
    for (const auto &[mid, values] : s.paperCatalog) {
        add(Line("pcatmid") << mid);
        for (const auto &[key, value] : values)
            add(Line("pcat") << mid << key << value);
    }
    const PrinterScenario &ps = s.printer;
    add(Line("printer") << ps.name << DoubleText(ps.offset[0]) << DoubleText(ps.offset[1])
                        << DoubleText(ps.offset[2]) << DoubleText(ps.drift[0])
                        << DoubleText(ps.drift[1]) << DoubleText(ps.drift[2])
                        << DoubleText(ps.noise) << ps.printDelayMs);
    const DeviceBehaviour &d = s.device;
    {
        // Shares the tag "device" with the device names above, but has 12 fields (the model, 4 ink
        // strengths, 4 dot gains, 3 paper white values) where a device name has one. Parse tells
        // the two apart by the count alone.
        Line line("device");
        line << d.model;
        for (double v : d.inkStrength)
            line << DoubleText(v);
        for (double v : d.dotGain)
            line << DoubleText(v);
        for (double v : d.paperWhite)
            line << DoubleText(v);
        add(line);
    }
    add(Line("verifyoptions") << (s.mkdirExistingSucceeds ? 1 : 0) << s.attributeDelayMs);
    for (const auto &[function, ms] : f.delayCalls)
        add(Line("delaycall") << function << ms);
    add(Line("faults2") << (f.ticketNeverCompletes ? 1 : 0) << f.blockLimitMs << f.readLimit
                        << (f.zeroRead ? 1 : 0) << f.profileSize);
    add(Line("next") << s.nextJobNumber << s.nextTicketNumber << s.nextProfileNumber
                     << s.nextDataSetNumber);
    std::string out;
    for (const auto &l : lines) {
        out += l;
        out += '\n';
    }
    return out;
}

bool ToDouble(const std::string &text, double &value)
{
    if (text.empty())
        return false;
    return ParseNumber(text, value);
}

// Accepts a decimal number only if it takes up the text to its end, so "12x" fails, and so does a
// number beyond the range of long long.
bool ToInt(const std::string &text, long long &value)
{
    if (text.empty())
        return false;
    char *end = nullptr;
    // strtoll reports overflow through errno but does not clear it on success, so an old error
    // would otherwise look like a failure of this call.
    errno = 0;
    value = std::strtoll(text.c_str(), &end, 10);
    return errno == 0 && end && *end == '\0';
}

// A field that the state keeps as an int: a value outside its range fails
// the read instead of wrapping (4294967304 is not 8).
bool ToInt(const std::string &text, int &value)
{
    long long wide = 0;
    if (!ToInt(text, wide) || wide < INT_MIN || wide > INT_MAX)
        return false;
    value = static_cast<int>(wide);
    return true;
}

// Rebuilds a ServerState from the text of Serialise, with `folder` for the blob files. The first
// line must be the header with version 1; after that a line needs a known tag and the exact number
// of fields. Any other line, an empty one included, fails the whole read. No later line is
// required: what is absent keeps the value of a new ServerState. On false, `s` may be partly
// filled and must be dropped, as Load does.
bool Parse(const std::string &text, ServerState &s, const std::string &folder)
{
    s = ServerState();
    // User lines are appended, so names that a new ServerState may start with have to go first, or
    // they would be added to the file's list at each round trip.
    s.users.clear();
    std::istringstream in(text);
    std::string raw;
    bool first = true;
    while (std::getline(in, raw)) {
        std::vector<std::string> f;
        size_t start = 0;
        // Splits at the raw tabs first and decodes each piece afterwards. In the other order an
        // escaped tab inside a field would be taken for a separator. The loop yields at least one
        // piece, so f[0] below exists even for an empty line.
        for (;;) {
            size_t tab = raw.find('\t', start);
            std::string field;
            if (!Unescape(
                    raw.substr(start, tab == std::string::npos ? std::string::npos : tab - start),
                    field))
                return false;
            f.push_back(field);
            if (tab == std::string::npos)
                break;
            start = tab + 1;
        }
        const std::string &tag = f[0];
        // True when the line has exactly `count` fields after the tag: "label" with 3 fields gives
        // f.size() of 4.
        auto need = [&](size_t count) { return f.size() == count + 1; };
        long long a = 0;
        int n = 0;
        if (first) {
            if (tag != "quillar-ambrel-state" || !need(1) || !ToInt(f[1], a) || a != 1)
                return false;
            first = false;
        } else if (tag == "reachable" && need(1) && ToInt(f[1], a)) {
            s.reachable = a != 0;
        } else if (tag == "credential" && need(1)) {
            s.credentialHash = f[1];
        } else if (tag == "user" && need(1)) {
            s.users.push_back(f[1]);
        } else if (tag == "device" && need(1)) {
            s.devices.push_back(f[1]);
        } else if (tag == "pretty" && need(1)) {
            s.prettyDevices.push_back(f[1]);
        } else if (tag == "internal" && need(1)) {
            s.internalAddress = f[1];
        } else if (tag == "settingkey" && need(1)) {
            // Indexing the map is the whole work: it creates the key with an empty list, and
            // leaves a list that is already there untouched.
            s.settings[f[1]];
        } else if (tag == "setting" && need(2)) {
            s.settings[f[1]].push_back(f[2]);
        } else if (tag == "label" && need(3)) {
            s.labels[f[1]][f[2]] = f[3];
        } else if (tag == "default" && need(2)) {
            s.defaultSettings[f[1]] = f[2];
        } else if (tag == "calset" && need(0)) {
            s.calibrationSets.emplace_back();
        } else if (tag == "calname" && need(1)) {
            // A name without a set before it has nothing to belong to, and back() on an empty list
            // is undefined, so the file is refused. The profile, job and attribute entry branches
            // guard their back() in the same way.
            if (s.calibrationSets.empty())
                return false;
            s.calibrationSets.back().push_back(f[1]);
        } else if (tag == "failcall" && need(2)) {
            if (!ToInt(f[2], n))
                return false;
            s.faults.failCalls[f[1]] = n;
        } else if (tag == "prop" && need(2)) {
            s.colourProperties[f[1]] = f[2];
        } else if (tag == "dataset" && need(2)) {
            if (!LoadBlob(folder, f[2], s.dataSets[f[1]]))
                return false;
        } else if (tag == "datasetdesc" && need(2)) {
            if (!LoadBlob(folder, f[2], s.dataSetDescriptions[f[1]]))
                return false;
        } else if (tag == "profile" && need(7)) {
            ServerProfile p;
            long long factory = 0, exportable = 0;
            if (!ToInt(f[2], p.type) || !ToInt(f[4], factory) || !ToInt(f[5], exportable) ||
                !LoadBlob(folder, f[7], p.bytes))
                return false;
            p.id = f[1];
            p.fileName = f[3];
            p.factoryDefault = factory != 0;
            p.exportable = exportable != 0;
            p.dataSet = f[6];
            s.profiles.push_back(std::move(p));
        } else if (tag == "profdesc" && need(2)) {
            if (s.profiles.empty())
                return false;
            s.profiles.back().descriptions[f[1]] = f[2];
        } else if (tag == "job" && need(6)) {
            ServerJob j;
            j.id = f[1];
            j.queue = f[2];
            j.name = f[3];
            j.user = f[4];
            j.status = f[5];
            if (!LoadBlob(folder, f[6], j.file))
                return false;
            s.jobs.push_back(std::move(j));
        } else if (tag == "jobattr" && need(2)) {
            if (s.jobs.empty())
                return false;
            s.jobs.back().attributes[f[1]] = f[2];
        } else if (tag == "jobprinted" && need(1) && ToInt(f[1], a)) {
            if (s.jobs.empty())
                return false;
            s.jobs.back().printedAtMs = a;
        } else if (tag == "ticket" && need(1)) {
            if (!ToInt(f[1], n))
                return false;
            s.tickets[n];
        } else if (tag == "ticketstr" && need(3)) {
            if (!ToInt(f[1], n))
                return false;
            s.tickets[n].strings[f[2]] = f[3];
        } else if (tag == "ticketdata" && need(3)) {
            if (!ToInt(f[1], n))
                return false;
            s.tickets[n].data[f[2]] = f[3];
        } else if (tag == "ppd" && need(2)) {
            s.ppds[f[1]] = f[2];
        } else if (tag == "progress" && need(1)) {
            double p = 0.0;
            if (!ParseNumber(f[1], p))
                return false;
            s.progress.push_back(static_cast<float>(p));
        } else if (tag == "processedvelmar" && need(1)) {
            s.processedVelmarState = f[1];
        } else if (tag == "processedgoal" && need(1)) {
            s.processedGoalData = f[1];
        } else if (tag == "faults" && need(13)) {
            // Each of the 13 fields must be a number. Field f[i + 1] lands in v[i], so v[6] below
            // is the seventh field, the one Serialise writes from zeroWrites.
            long long v[13];
            for (int i = 0; i < 13; ++i)
                if (!ToInt(f[i + 1], v[i]))
                    return false;
            Faults &x = s.faults;
            // Read a second time as int, so a value too large for these three counts fails the
            // read rather than being cut down. They are fields 4 to 6, which is why v[3] to v[5]
            // are not used below.
            if (!ToInt(f[4], x.errorAt100) || !ToInt(f[5], x.jobIdLength) || !ToInt(f[6], x.maxWriteBytes))
                return false;
            x.refuseLogin = v[0];
            x.refuseColourSession = v[1];
            x.noDevices = v[2];
            x.zeroWrites = v[6];
            x.failCreateProfile = v[7];
            x.noProfileHandle = v[8];
            x.failFromDataset = v[9];
            x.missingGoalName = v[10];
            x.ppdOnlyEnUS = v[11];
            x.anonymousLogin = v[12];
        } else if (tag == "password" && need(2)) {
            s.passwordHashes[f[1]] = f[2];
        } else if (tag == "ready" && need(1) && ToInt(f[1], a)) {
            s.ready = a != 0;
        } else if (tag == "serverinfo" && need(3)) {
            s.serverName = f[1];
            s.serverVersion = f[2];
            s.printerModel = f[3];
        } else if (tag == "attrkey" && need(1)) {
            s.attributeValues[f[1]];
        } else if (tag == "attrvalue" && need(3)) {
            if (!ToInt(f[3], n))
                return false;
            s.attributeValues[f[1]].push_back({f[2], n});
        } else if (tag == "attrentrykey" && need(1)) {
            s.attributeEntries[f[1]];
        } else if (tag == "attrentry" && need(3)) {
            AttributeEntry e;
            if (!ToInt(f[3], e.flags))
                return false;
            e.name = f[2];
            s.attributeEntries[f[1]].push_back(e);
        } else if (tag == "attrentryvalue" && need(3)) {
            auto &entries = s.attributeEntries[f[1]];
            if (entries.empty())
                return false;
            entries.back().values.emplace_back(f[2], f[3]);
        } else if (tag == "readonly" && need(1)) {
            s.readOnlyAttributes.push_back(f[1]);
        } else if (tag == "loclang" && need(1)) {
            s.localised[f[1]];
        } else if (tag == "locl" && need(3)) {
            s.localised[f[1]][f[2]] = f[3];
        } else if (tag == "pcatmid" && need(1)) {
            if (!ToInt(f[1], n))
                return false;
            s.paperCatalog[n];
        } else if (tag == "pcat" && need(3)) {
            if (!ToInt(f[1], n))
                return false;
            s.paperCatalog[n][f[2]] = f[3];
        } else if (tag == "printer" && need(9)) {
            PrinterScenario &ps = s.printer;
            ps.name = f[1];
            // Seven numbers follow the name: v[0] to v[2] are the offset, v[3] to v[5] the drift
            // and v[6] the noise. The delay is the ninth field and is read as an integer.
            double v[7];
            for (int i = 0; i < 7; ++i)
                if (!ToDouble(f[i + 2], v[i]))
                    return false;
            for (int i = 0; i < 3; ++i) {
                ps.offset[i] = v[i];
                ps.drift[i] = v[i + 3];
            }
            ps.noise = v[6];
            if (!ToInt(f[9], ps.printDelayMs))
                return false;
        } else if (tag == "device" && need(12)) {
            DeviceBehaviour &d = s.device;
            d.model = f[1];
            // Holds fields 2 to 12 in the order written: ink strengths in v[0] to v[3], dot gains
            // in v[4] to v[7], paper white in v[8] to v[10].
            double v[11];
            for (int i = 0; i < 11; ++i)
                if (!ToDouble(f[i + 2], v[i]))
                    return false;
            for (int i = 0; i < 4; ++i) {
                d.inkStrength[i] = v[i];
                d.dotGain[i] = v[i + 4];
            }
            for (int i = 0; i < 3; ++i)
                d.paperWhite[i] = v[i + 8];
        } else if (tag == "verifyoptions" && need(2)) {
            if (!ToInt(f[1], a) || !ToInt(f[2], s.attributeDelayMs))
                return false;
            s.mkdirExistingSucceeds = a != 0;
        } else if (tag == "delaycall" && need(2)) {
            if (!ToInt(f[2], n))
                return false;
            s.faults.delayCalls[f[1]] = n;
        } else if (tag == "faults2" && need(5)) {
            long long v[5];
            for (int i = 0; i < 5; ++i)
                if (!ToInt(f[i + 1], v[i]))
                    return false;
            // Fields 2 and 3 are read again as int for the range check; v[1] and v[2] only proved
            // that they are numbers.
            if (!ToInt(f[2], s.faults.blockLimitMs) || !ToInt(f[3], s.faults.readLimit))
                return false;
            s.faults.ticketNeverCompletes = v[0] != 0;
            s.faults.zeroRead = v[3] != 0;
            s.faults.profileSize = v[4];
        } else if (tag == "next" && need(4)) {
            if (!ToInt(f[1], s.nextJobNumber) || !ToInt(f[2], s.nextTicketNumber) ||
                !ToInt(f[3], s.nextProfileNumber) || !ToInt(f[4], s.nextDataSetNumber))
                return false;
        } else {
            return false;
        }
    }
    // Still true when no line was read, so an empty file is not taken for a valid state with
    // default values.
    return !first;
}

// The one place that turns a server name into a path. It answers empty when there is no simulation
// root or the name is not a single valid path part; callers must test for that, since appending to
// an empty folder would give a path at the file system's root, such as "/files".
std::string ServerFolder(const std::string &server)
{
    std::string root = SimulationRoot();
    if (root.empty() || !IsValidServerName(server))
        return std::string();
    return root + "/" + server;
}

// SHA-256 of the bytes as 64 small hex digits, or empty when OpenSSL fails. The hash comparisons
// below refuse an empty expected value, so a failed digest never counts as a match.
std::string Sha256Hex(const std::string &text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr))
        return std::string();
    return Hex(std::vector<std::uint8_t>(digest, digest + length));
}

} // namespace

namespace detail
{

std::string Folder(const std::string &server)
{
    return ServerFolder(server);
}

// Reads a whole file of at most kMaxBlobBytes. The reader hands over a buffer that is copied into
// `out` and must be released with std::free; on failure `out` stays as it was.
bool ReadBoundedFile(const std::string &path, std::vector<std::uint8_t> &out)
{
    // Only a regular file (a named pipe, a device or a folder there is
    // refused without waiting), as far as its size and within the bound.
    char *bytes = nullptr;
    size_t size = 0;
    if (brain_ReadDataFile(path.c_str(), kMaxBlobBytes, &bytes, &size) != 0)
        return false;
    out.assign(bytes, bytes + size);
    std::free(bytes);
    return true;
}

// Guards this process's shared data and its calls of Load and Save; other processes are not held
// back by it. It is recursive so that code already holding it can call Log or ReadServer, which
// lock it again.
std::recursive_mutex &Lock()
{
    static auto *mutex = new std::recursive_mutex(); // outlives exit, as the log
    return *mutex;
}

// Empty when the name is invalid, the file cannot be read or Parse refuses it; the caller cannot
// tell these cases apart. A missing blob file also makes the whole state unreadable.
std::optional<ServerState> Load(const std::string &server)
{
    std::string folder = ServerFolder(server);
    if (folder.empty())
        return std::nullopt;
    // Only a regular file, and only as far as its size.
    char *bytes = nullptr;
    size_t size = 0;
    if (brain_ReadDataFile((folder + "/" + kStateFile).c_str(), SIZE_MAX - 1, &bytes, &size) != 0)
        return std::nullopt;
    const std::string text(bytes, size);
    std::free(bytes);
    ServerState state;
    if (!Parse(text, state, folder))
        return std::nullopt;
    return state;
}

// Replaces the stored state as a whole. Blob files are written first, then the text under a
// temporary name, and the rename comes last, so a failure at an earlier step leaves the previous
// state.txt in place, and a new one never refers to a blob that failed to be stored. The temporary
// name is fixed, so two saves of one server must not overlap; callers hold the lock.
bool Save(const std::string &server, const ServerState &state)
{
    std::string folder = ServerFolder(server);
    if (folder.empty())
        return false;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return false;
    ::chmod(folder.c_str(), 0700);
    std::string path = folder + "/" + kStateFile;
    std::string temporary = path + ".tmp";
    bool stored = false;
    // Serialise sets `stored` itself; false means that a byte field could not be written, and the
    // text would then lack its reference.
    std::string text = Serialise(state, folder, stored);
    if (!stored)
        return false;
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    size_t done = 0;
    // write may take only part of the text, so it goes on from `done`. A call interrupted by a
    // signal before it wrote anything is simply repeated.
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ::close(fd);
            ::unlink(temporary.c_str());
            return false;
        }
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    // A rename within one folder replaces the old file in a single step, so a reader finds either
    // the old text or the new one, not a mixture.
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

// A null pointer is logged as the bare word null, which stays distinct from the text "null",
// logged with its quotes.
std::string Quote(const char *text)
{
    return text ? Quote(std::string(text)) : "null";
}

std::string Quote(const std::string &text)
{
    std::string out = "\"";
    // Read as unsigned, so that bytes of 0x80 and above, as in UTF-8 text, pass unchanged. As
    // signed chars they would be negative and fall into the branch for control characters. A line
    // feed is written as \x0a, which keeps a log entry on one line.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
            out += buffer;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

void Log(const std::string &function, const std::string &arguments)
{
    std::lock_guard<std::recursive_mutex> lock(Lock());
    LogLines().push_back(function + "(" + arguments + ")");
}

} // namespace detail

// Read from the environment at each call, so a change takes effect at once. Unset and empty mean
// the same: no simulation, and ServerFolder and ListServers then answer empty.
std::string SimulationRoot()
{
    const char *root = std::getenv("HALVO_SIM_ROOT");
    return root && *root ? std::string(root) : std::string();
}

// Decides whether a text may serve as one path part; job names and job ids are checked with it
// too. It refuses separators, "." and "..", control characters, the characters Windows forbids in
// file names, a space at either end and a final dot. "press 1" passes, "a/b" and "press." do not.
// Non-ASCII bytes are allowed.
bool IsValidServerName(const std::string &server)
{
    if (server.empty() || server.size() > 255 || server == "." || server == "..")
        return false;
    for (unsigned char c : server)
        if (c < 0x20 || c == 0x7f || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' ||
            c == '"' || c == '<' || c == '>' || c == '|')
            return false;
    return server.front() != ' ' && server.back() != ' ' && server.back() != '.';
}

// Names of the folders under the root that hold a state file, sorted because a directory is read
// in no fixed order. The state is not parsed, so a listed server may still fail to load. Symbolic
// links are passed over, and an error while reading ends the list early without a report.
std::vector<std::string> ListServers()
{
    std::lock_guard<std::recursive_mutex> lock(detail::Lock());
    std::vector<std::string> servers;
    const std::string root = SimulationRoot();
    if (root.empty())
        return servers;
    // The overloads with an error code are used so that an unreadable root gives an empty list
    // rather than an exception.
    std::error_code error;
    for (std::filesystem::directory_iterator it(root, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        std::error_code statError;
        if (IsValidServerName(name) && !it->is_symlink(statError) &&
            std::filesystem::is_regular_file(it->path() / kStateFile, statError))
            servers.push_back(name);
    }
    std::sort(servers.begin(), servers.end());
    return servers;
}

// Finds an id that no profile in `state` has, or answers empty when no number can be had. Type 5
// ids have five digits, so number 42 gives "ICC00042", other types "P42". The state changes in
// memory only; the caller has to save it.
std::string NewProfileId(ServerState &state, int type)
{
    auto idOf = [type](int number) {
        if (type != 5)
            return "P" + std::to_string(number);
        char buffer[16];
        // Only the last five digits are kept, so 100007 gives the same id as 7. This is why the
        // test below compares finished ids and not numbers.
        std::snprintf(buffer, sizeof buffer, "ICC%05d", number % 100000);
        return std::string(buffer);
    };
    const int number = detail::TakeNumber(state.nextProfileNumber, state.profiles.size(), [&](int n) {
        const std::string id = idOf(n);
        return std::any_of(state.profiles.begin(), state.profiles.end(),
                           [&](const ServerProfile &p) { return p.id == id; });
    });
    return number > 0 ? idOf(number) : std::string();
}

bool SeedServer(const std::string &server, const ServerState &state)
{
    std::lock_guard<std::recursive_mutex> lock(detail::Lock());
    return detail::Save(server, state);
}

std::optional<ServerState> ReadServer(const std::string &server)
{
    std::lock_guard<std::recursive_mutex> lock(detail::Lock());
    return detail::Load(server);
}

// Deletes the folder with everything in it: state, blobs, transferred files, probes and sheets.
// The name check in ServerFolder matters most here, as ".." would otherwise reach above the root.
// A valid name without a folder also gives true, since removing nothing is no error.
bool RemoveServer(const std::string &server)
{
    std::lock_guard<std::recursive_mutex> lock(detail::Lock());
    std::string folder = ServerFolder(server);
    if (folder.empty())
        return false;
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    return !error;
}

// Stores "<salt>$<hash>", where the hash covers the salt followed by the credential. The 16 random
// hex digits make equal credentials give different hashes. The salt contains no '$', so the first
// one marks the split for CheckCredential. Only `state` changes; the caller saves it.
void SetCredential(ServerState &state, const std::string &credential)
{
    std::random_device device;
    std::string salt;
    static const char digits[] = "0123456789abcdef";
    for (int i = 0; i < 16; ++i)
        salt += digits[device() & 15];
    state.credentialHash = salt + "$" + Sha256Hex(salt + credential);
}

namespace
{
std::string SaltedHash(const std::string &secret)
{
    std::random_device device;
    std::string salt;
    static const char digits[] = "0123456789abcdef";
    for (int i = 0; i < 16; ++i)
        salt += digits[device() & 15];
    return salt + "$" + Sha256Hex(salt + secret);
}

// Hashes the stored salt with the given secret and compares the result with the part after the
// '$'. A text without '$' or with nothing after it matches no secret.
bool MatchesHash(const std::string &hash, const std::string &secret)
{
    size_t dollar = hash.find('$');
    if (dollar == std::string::npos)
        return false;
    std::string expected = hash.substr(dollar + 1);
    std::string actual = Sha256Hex(hash.substr(0, dollar) + secret);
    if (expected.empty() || actual.size() != expected.size())
        return false;
    // Collects the differences over the full length instead of stopping at the first, so the time
    // taken does not tell how many leading digits agree.
    unsigned char difference = 0;
    for (size_t i = 0; i < actual.size(); ++i)
        difference |= static_cast<unsigned char>(actual[i] ^ expected[i]);
    return difference == 0;
}
} // namespace

// An empty password removes the user's hash, after which CheckUserPassword refuses that user
// whatever is given; the name stays in the user list. Otherwise the hash is replaced and the user
// is added if not yet listed.
void SetUserPassword(ServerState &state, const std::string &user, const std::string &password)
{
    if (password.empty()) {
        state.passwordHashes.erase(user);
        return;
    }
    state.passwordHashes[user] = SaltedHash(password);
    if (std::find(state.users.begin(), state.users.end(), user) == state.users.end())
        state.users.push_back(user);
}

bool CheckUserPassword(const ServerState &state, const std::string &user,
                       const std::string &password)
{
    auto it = state.passwordHashes.find(user);
    return it != state.passwordHashes.end() && MatchesHash(it->second, password);
}

// Folder for files exchanged with the server, created on demand together with its parents, so it
// can exist before the server has a state file. Empty when the name is invalid or the folder
// cannot be made.
std::string TransferArea(const std::string &server)
{
    std::string folder = ServerFolder(server);
    if (folder.empty())
        return std::string();
    std::error_code error;
    std::filesystem::create_directories(folder + "/files", error);
    return error ? std::string() : folder + "/files";
}

// The job id becomes part of a file name, so it must pass the same check as a server name. Empty
// when it does not, or when the file is absent, not a regular file or over the size bound.
std::optional<std::vector<std::uint8_t>> ProbeResult(const std::string &server,
                                                    const std::string &jobId)
{
    std::string folder = ServerFolder(server);
    if (folder.empty() || !IsValidServerName(jobId))
        return std::nullopt;
    std::vector<std::uint8_t> bytes;
    if (!detail::ReadBoundedFile(folder + "/probes/" + jobId + ".bin", bytes))
        return std::nullopt;
    return bytes;
}

// Finds the sheet by job name, so a later job of the same name replaces what is read here. A
// malformed sheet and a missing one both give an empty result.
std::optional<Sheet> ReadSheet(const std::string &server, const std::string &jobName)
{
    std::string folder = ServerFolder(server);
    if (folder.empty() || !IsValidServerName(jobName))
        return std::nullopt;
    return ReadSheetFile(SheetPath(folder, jobName));
}

// The counterpart of SetCredential: the first '$' divides salt and hash, and the comparison runs
// over all digits even after a difference. A state in which no credential was set has no '$' and
// refuses every credential.
bool CheckCredential(const ServerState &state, const std::string &credential)
{
    size_t dollar = state.credentialHash.find('$');
    if (dollar == std::string::npos)
        return false;
    std::string salt = state.credentialHash.substr(0, dollar);
    std::string expected = state.credentialHash.substr(dollar + 1);
    std::string actual = Sha256Hex(salt + credential);
    if (expected.empty() || actual.size() != expected.size())
        return false;
    unsigned char difference = 0;
    for (size_t i = 0; i < actual.size(); ++i)
        difference |= static_cast<unsigned char>(actual[i] ^ expected[i]);
    return difference == 0;
}

// Returns a copy made under the lock, so the caller can go through it while other threads go on
// logging.
std::vector<std::string> CallLog()
{
    std::lock_guard<std::recursive_mutex> lock(detail::Lock());
    return LogLines();
}

void ClearCallLog()
{
    std::lock_guard<std::recursive_mutex> lock(detail::Lock());
    LogLines().clear();
}

// Adds the line exactly as given, unlike detail::Log, which builds "function(arguments)" itself.
void AppendCallLog(const std::string &line)
{
    std::lock_guard<std::recursive_mutex> lock(detail::Lock());
    LogLines().push_back(line);
}

void SetJobPropertiesScript(const JobPropertiesScript &script)
{
    std::lock_guard<std::recursive_mutex> lock(detail::Lock());
    Script() = script;
}

JobPropertiesScript GetJobPropertiesScript()
{
    std::lock_guard<std::recursive_mutex> lock(detail::Lock());
    return Script();
}

} // namespace ambrel
