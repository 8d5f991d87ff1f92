// What a walk through the demo leaves, checked from outside the program:
// the session folder with its file, charts and measurement files; the
// output profile and the device links on every server, each opened by
// Little CMS; and how closely the output profile's device-to-PCS table
// reproduces the measurements it was built from.
#pragma once

#include <gtest/gtest.h>
#include <lcms2.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <wx/log.h>
#include <wx/xml/xml.h>

#include "platform/Ambrel/ambrelcontrol.h"
#include "tests/norvane/demo/demofigures.h"
#include "tests/support/profileaccuracy.h"

namespace demochecks
{

namespace fs = std::filesystem;

// A profile's description on a server, without the byte-order mark the
// program puts before it.
inline std::string Description(const ambrel::ServerProfile &profile)
{
    if (profile.descriptions.empty())
        return std::string();
    std::string text = profile.descriptions.begin()->second;
    const std::string bom = "\xEF\xBB\xBF";
    if (text.rfind(bom, 0) == 0)
        text.erase(0, bom.size());
    return text;
}

// The folder of a session ("~/Documents/Halvo Lumora 4/Norvane/<name>").
inline fs::path SessionFolder(const fs::path &home, const std::string &session)
{
    return home / "Documents" / "Halvo Lumora 4" / "Norvane" / session;
}

// The entries of a list of a session file ("CalibIT8s_Measured", ...), as
// paths (relative ones taken from the session's folder).
inline std::vector<fs::path> SessionList(const fs::path &sessionFile, const char *list)
{
    std::vector<fs::path> entries;
    wxXmlDocument document;
    {
        wxLogNull quiet;
        if (!document.Load(wxString::FromUTF8(sessionFile.string())))
            return entries;
    }
    const wxXmlNode *root = document.GetRoot();
    for (const wxXmlNode *node = root ? root->GetChildren() : nullptr; node; node = node->GetNext()) {
        if (node->GetType() != wxXML_ELEMENT_NODE || node->GetName() != list)
            continue;
        for (const wxXmlNode *item = node->GetChildren(); item; item = item->GetNext())
            if (item->GetType() == wxXML_ELEMENT_NODE && item->GetName() == "string") {
                const fs::path path(std::string(item->GetNodeContent().utf8_str()));
                entries.push_back(path.is_absolute() ? path : sessionFile.parent_path() / path);
            }
    }
    return entries;
}

// The value under `key` of a map of a session file ("Output_Profile",
// "CalibSetIds", ...); empty when there is none.
inline std::string SessionMapValue(const fs::path &sessionFile, const char *map, const std::string &key)
{
    wxXmlDocument document;
    {
        wxLogNull quiet;
        if (!document.Load(wxString::FromUTF8(sessionFile.string())))
            return std::string();
    }
    const wxXmlNode *root = document.GetRoot();
    for (const wxXmlNode *node = root ? root->GetChildren() : nullptr; node; node = node->GetNext()) {
        if (node->GetType() != wxXML_ELEMENT_NODE || node->GetName() != map)
            continue;
        for (const wxXmlNode *item = node->GetChildren(); item; item = item->GetNext())
            if (item->GetType() == wxXML_ELEMENT_NODE && item->GetAttribute("key").utf8_string() == key)
                return item->GetAttribute("value").utf8_string();
    }
    return std::string();
}

// The calibration data set that `server` links to its output profile
// described `profile` (and holds); empty when there is none.
inline std::string LinkedCalibrationSet(const char *server, const std::string &profile)
{
    const auto state = ambrel::ReadServer(server);
    if (!state)
        return std::string();
    for (const ambrel::ServerProfile &output : state->profiles)
        if (output.type == 3 && Description(output) == profile) {
            const auto link = state->colourProperties.find("ICC.OUTPUT." + output.id + ".MEAS");
            if (link != state->colourProperties.end() && state->dataSets.count(link->second))
                return link->second;
        }
    return std::string();
}

// The session folder holds its file and, for each of `printers` printers,
// the calibration and profiling charts and their measured files
// ("*_WithXYZData.it8") inside the folder. Answers the profiling
// measurements.
inline std::vector<fs::path> ExpectSessionFolder(const fs::path &folder, size_t printers)
{
    const fs::path file = folder / "Norvane.xml";
    EXPECT_TRUE(fs::is_regular_file(file)) << file;
    const auto inside = [&](const fs::path &path) {
        const fs::path relative = fs::weakly_canonical(path).lexically_relative(fs::weakly_canonical(folder));
        return !relative.empty() && *relative.begin() != "..";
    };
    for (const char *list : {"CalibIT8sFromTilwerk", "RurirezuIT8sFromTilwerk"}) {
        const auto charts = SessionList(file, list);
        EXPECT_EQ(charts.size(), printers) << list;
        for (const fs::path &chart : charts) {
            const fs::path target = chart.extension() == ".it8" ? chart : fs::path(chart.string() + ".it8");
            EXPECT_TRUE(fs::is_regular_file(target)) << list << ": " << target;
            EXPECT_TRUE(inside(target)) << list << ": " << target;
        }
    }
    std::vector<fs::path> profiling;
    for (const char *list : {"CalibIT8s_Measured", "RurirezuIT8s_Measured"}) {
        const auto measured = SessionList(file, list);
        EXPECT_EQ(measured.size(), printers) << list;
        for (const fs::path &path : measured) {
            EXPECT_TRUE(fs::is_regular_file(path)) << list << ": " << path;
            EXPECT_TRUE(inside(path)) << list << ": " << path;
            const std::string name = path.filename().string();
            EXPECT_TRUE(name.size() > 16 && name.substr(name.size() - 16) == "_WithXYZData.it8")
                << list << ": " << path;
        }
        if (std::string(list) == "RurirezuIT8s_Measured")
            profiling = measured;
    }
    return profiling;
}

// What a server holds of the walk: its output profile of `session` and the
// device links whose description begins with `links` (none asked for when
// empty).
struct Installed {
    ambrel::ServerProfile output;
    std::vector<ambrel::ServerProfile> links;
};

// Little CMS opens the bytes as a profile of the class given.
inline bool OpensAs(const std::vector<std::uint8_t> &bytes, cmsProfileClassSignature wanted)
{
    cmsHPROFILE profile = bytes.empty() ? nullptr
                                        : cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    if (!profile)
        return false;
    const bool ok = cmsGetDeviceClass(profile) == wanted && cmsGetColorSpace(profile) == cmsSigCmykData;
    cmsCloseProfile(profile);
    return ok;
}

inline std::optional<Installed> ExpectInstalled(const std::string &server, const std::string &session,
                                                const std::string &links)
{
    const auto state = ambrel::ReadServer(server);
    EXPECT_TRUE(state) << server;
    if (!state)
        return std::nullopt;
    Installed installed;
    int outputs = 0;
    for (const ambrel::ServerProfile &profile : state->profiles) {
        const std::string description = Description(profile);
        if (profile.type == 3 && description == session) {
            installed.output = profile;
            ++outputs;
        }
        if (profile.type == 5 && !links.empty() && description.rfind(links, 0) == 0)
            installed.links.push_back(profile);
    }
    EXPECT_EQ(outputs, 1) << server << ": output profiles named " << session;
    if (outputs != 1)
        return std::nullopt;
    EXPECT_TRUE(OpensAs(installed.output.bytes, cmsSigOutputClass))
        << server << ": Little CMS cannot open output profile " << installed.output.id;
    // The output profile is linked to the calibration it was measured
    // through.
    const auto calibration = state->colourProperties.find("ICC.OUTPUT." + installed.output.id + ".MEAS");
    EXPECT_TRUE(calibration != state->colourProperties.end() && state->dataSets.count(calibration->second))
        << server << ": output profile " << installed.output.id << " has no calibration set";
    if (!links.empty()) {
        EXPECT_EQ(installed.links.size(), 1u) << server << ": device links named " << links;
        for (const ambrel::ServerProfile &link : installed.links)
            EXPECT_TRUE(OpensAs(link.bytes, cmsSigLinkClass))
                << server << ": Little CMS cannot open device link " << link.id;
    }
    return installed;
}

// The patches of a measured file: device values (CMYK_C .. CMYK_K, percent)
// and measured XYZ (XYZ_X .. XYZ_Z).
inline std::vector<profileaccuracy::Patch> MeasuredPatches(const fs::path &path)
{
    std::vector<profileaccuracy::Patch> patches;
    const demofigures::MeasuredRows table = demofigures::ReadMeasuredRows(path.string());
    const bool complete = table.Has({"CMYK_C", "CMYK_M", "CMYK_Y", "CMYK_K", "XYZ_X", "XYZ_Y", "XYZ_Z"});
    EXPECT_TRUE(complete) << path;
    for (size_t r = 0; complete && r < table.rows.size(); ++r)
        patches.push_back({{table.Number(r, "CMYK_C"), table.Number(r, "CMYK_M"), table.Number(r, "CMYK_Y"),
                            table.Number(r, "CMYK_K")},
                           {table.Number(r, "XYZ_X"), table.Number(r, "XYZ_Y"), table.Number(r, "XYZ_Z")}});
    return patches;
}

// The output profile against the measurements it was built from (every
// patch of every file), relative to the profile's media white.
inline profileaccuracy::Figures ProfileAccuracy(const std::vector<std::uint8_t> &bytes,
                                                const std::vector<fs::path> &measured)
{
    std::vector<profileaccuracy::Patch> patches;
    for (const fs::path &path : measured) {
        const auto some = MeasuredPatches(path);
        patches.insert(patches.end(), some.begin(), some.end());
    }
    cmsHPROFILE profile = bytes.empty() ? nullptr
                                        : cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size()));
    const auto white = profileaccuracy::MediaWhite(profile);
    return profileaccuracy::Check(profile, patches, white);
}

} // namespace demochecks
