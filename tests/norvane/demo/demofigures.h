// How alike the demo's presses print, as the demo walks measure it: the
// colours of measured files, of printed sheets and of what the measurement
// module measures for a target, their ΔE00, and pages printed as the
// matching program prints them. Shared by the walk through the wizard's
// pages and the walk through the built program.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <wx/string.h>

#include "engine/brain/nametable.h"
#include "engine/cgats/cgats.h"
#include "norvane/core/serverclient.h"
#include "platform/Ambrel/ambrelcontrol.h"
#include "platform/Gaugery/gaugerycontrol.h"

namespace demofigures
{

using Lab = std::array<double, 3>;

// The demo's two servers and the names their presses are listed by.
inline const char *const kServers[2] = {"demo-server-1", "demo-server-2"};
inline const char *const kServerNames[2] = {"Demo Press 1", "Demo Press 2"};
// The job name of the suite's test page (the finish page's test print).
inline constexpr const char *kTestPageJob = "Testpage_iso12647";

inline double DeltaE00(const Lab &a, const Lab &b)
{
    const cmsCIELab x = {a[0], a[1], a[2]}, y = {b[0], b[1], b[2]};
    return cmsCIE2000DeltaE(&x, &y, 1, 1, 1);
}

// Mean ΔE00 between two lists of colours, patch by patch.
inline double MeanDeltaE00(const std::vector<Lab> &first, const std::vector<Lab> &second)
{
    EXPECT_EQ(first.size(), second.size());
    EXPECT_FALSE(first.empty());
    double sum = 0;
    const size_t n = std::min(first.size(), second.size());
    for (size_t i = 0; i < n; ++i)
        sum += DeltaE00(first[i], second[i]);
    return n ? sum / static_cast<double>(n) : 0.0;
}

// A cell of a measurement file: its text (a number's in its shortest form)
// and, for a number, its value.
struct MeasuredCell {
    std::string text;
    double number = 0.0;
};

// The rows of a measurement file, with its columns by field name.
struct MeasuredRows {
    std::map<std::string, int> column;
    std::vector<std::vector<MeasuredCell>> rows;

    bool Has(std::initializer_list<const char *> names) const
    {
        return std::all_of(names.begin(), names.end(), [&](const char *n) { return column.count(n) > 0; });
    }
    double Number(size_t row, const char *name) const
    {
        return rows[row][column.at(name)].number;
    }
};

inline MeasuredRows ReadMeasuredRows(const std::string &path)
{
    MeasuredRows table;
    CGATSFile *file = cgats_readFile(path.c_str(), 1);
    EXPECT_TRUE(file && file->dataSets) << path;
    if (!file || !file->dataSets) {
        if (file)
            cgats_freeFile(&file);
        return table;
    }
    const CGATSDataSet *set = file->dataSets;
    for (int f = 0; f < set->fieldCount; ++f)
        table.column[nametable_getText(set->fields[f].value.name)] = f;
    for (int r = 0; r < set->filledRows; ++r) {
        std::vector<MeasuredCell> row;
        for (int f = 0; f < set->fieldCount; ++f) {
            const CGATSCell &c = set->rows[r][f];
            MeasuredCell cell;
            if (c.type == IT8_STRING)
                cell.text = c.value.text;
            else if (c.type == IT8_INTEGER)
                cell = {std::to_string(c.value.i), double(c.value.i)};
            else if (c.type == IT8_REAL)
                cell = {ambrel::FormatNumber(c.value.f), c.value.f};
            row.push_back(std::move(cell));
        }
        table.rows.push_back(std::move(row));
    }
    cgats_freeFile(&file);
    return table;
}

// The colours of a measured file, by patch id.
inline std::map<std::string, Lab> MeasuredColours(const wxString &path)
{
    std::map<std::string, Lab> colours;
    const MeasuredRows table = ReadMeasuredRows(std::string(path.utf8_str()));
    const bool complete = table.Has({"SAMPLE_ID", "LAB_L", "LAB_A", "LAB_B"});
    EXPECT_TRUE(complete) << path;
    for (size_t r = 0; complete && r < table.rows.size(); ++r)
        colours[table.rows[r][table.column.at("SAMPLE_ID")].text] = {
            table.Number(r, "LAB_L"), table.Number(r, "LAB_A"), table.Number(r, "LAB_B")};
    return colours;
}

// The colours of a sheet a server printed, in page order.
inline std::vector<Lab> SheetColours(const std::string &server, const std::string &job)
{
    std::vector<Lab> colours;
    const auto sheet = ambrel::ReadSheet(server, job);
    EXPECT_TRUE(sheet) << server << " " << job;
    if (sheet)
        for (const auto &p : sheet->patches)
            colours.push_back({p.lab[0], p.lab[1], p.lab[2]});
    return colours;
}

// Mean ΔE00 between the two presses' sheets of the test page.
inline double TestPageDifference()
{
    return MeanDeltaE00(SheetColours(kServers[0], kTestPageJob), SheetColours(kServers[1], kTestPageJob));
}

// The test page of the demo's suite folder (A4).
inline wxString TestPage()
{
    const char *root = getenv("HALVO_SIM_ROOT");
    return wxString::FromUTF8(
        (std::filesystem::path(root ? root : "") / "demo-suite/Samples/Test Pages/A4/Testpage_iso12647.pdf")
            .string());
}

// What the measurement module at `library` measures for a target: Lab per
// patch.
inline std::vector<Lab> Measure(const char *library, const wxString &target)
{
    void *handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(handle, nullptr);
    auto expected = reinterpret_cast<gaugery::GaugeryExpectedValuesFn>(
        handle ? dlsym(handle, GAUGERY_EXPECTED_VALUES_NAME) : nullptr);
    EXPECT_NE(expected, nullptr);
    std::vector<Lab> colours;
    if (!expected)
        return colours;
    const std::string path(target.utf8_str());
    std::vector<double> values(6 * 4096);
    const int count = expected(path.c_str(), values.data(), 4096);
    EXPECT_GT(count, 0) << path;
    for (int i = 0; i < count; ++i)
        colours.push_back({values[6 * i + 3], values[6 * i + 4], values[6 * i + 5]});
    return colours;
}

// Prints a page on a server as the matching program prints (a held job,
// processed) with the given attributes. Needs the client's settings.
inline void PrintPage(const wxString &server, const wxString &page,
                      const std::map<std::string, std::string> &attributes)
{
    norvane::CServerClient &client = norvane::CServerClient::Instance();
    ASSERT_EQ(client.Connect(server), 0);
    std::string job, made;
    ASSERT_EQ(client.UploadFile(server, page, job), 0);
    for (const auto &[key, value] : attributes)
        client.SetJobAttribute(server, job, wxString::FromUTF8(key.c_str()),
                               wxString::FromUTF8(value.c_str()));
    ASSERT_EQ(client.PerformJobActionForNewJob(server, job, made), 0) << page;
    client.Disconnect(server);
}

} // namespace demofigures
