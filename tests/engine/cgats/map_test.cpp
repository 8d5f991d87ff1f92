#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "engine/brain/nametable.h"
#include "engine/cgats/cgats.h"
#include "engine/cgats/cgatsmap.h"
#include "tests/engine/cgats/cgats_testutil.h"

namespace {

// A data set built in memory with the given column names (each a word cell;
// a name "" makes an empty cell) and no rows.
struct MemoryDataSet {
    std::vector<CGATSCell> fields;
    CGATSDataSet set;

    explicit MemoryDataSet(const std::vector<std::string> &columns)
    {
        for (const std::string &c : columns) {
            CGATSCell cell;
            memset(&cell, 0, sizeof cell);
            if (!c.empty()) {
                cell.type = IT8_KEYWORD;
                cell.value.name = nametable_intern(c.c_str());
            }
            fields.push_back(cell);
        }
        memset(&set, 0, sizeof set);
        set.fieldCount = (int32_t)fields.size();
        set.fields = fields.data();
    }
};

struct Mapping {
    int result;
    int32_t start = -2, count = -2;
    int32_t *spectral = nullptr;
    int32_t channels[7], rgb[3], xyz[3], lab[3], sampleName;

    explicit Mapping(const CGATSDataSet *set)
    {
        // Stale values the call must overwrite.
        for (int32_t &v : channels)
            v = 99;
        for (int i = 0; i < 3; i++)
            rgb[i] = xyz[i] = lab[i] = 99;
        sampleName = 99;
        result = cgats_mapFields(set, &start, &count, &spectral, channels, rgb, xyz, lab,
                                 &sampleName);
    }
    ~Mapping() { free(spectral); }
    std::vector<int32_t> spectralColumns() const
    {
        return spectral != nullptr ? std::vector<int32_t>(spectral, spectral + count)
                                   : std::vector<int32_t>();
    }
};

std::vector<std::string> spectralNames(const char *prefix, int from, int to)
{
    std::vector<std::string> out;
    for (int nm = from; nm <= to; nm += 10)
        out.push_back(prefix + std::to_string(nm));
    return out;
}

std::vector<std::string> join(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> out;
    for (const auto &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

using V = std::vector<int32_t>;
const V kNone3 = {-1, -1, -1};
const V kNone7 = {-1, -1, -1, -1, -1, -1, -1};
const std::vector<std::string> kCmyk = {"CMYK_C", "CMYK_M", "CMYK_Y", "CMYK_K"};
const std::vector<std::string> kLab = {"LAB_L", "LAB_A", "LAB_B"};
const std::vector<std::string> kXyz = {"XYZ_X", "XYZ_Y", "XYZ_Z"};

struct MapCase {
    const char *what;
    std::vector<std::string> columns;
    int result;
    V channels, rgb, xyz, lab;
    int32_t sampleName;
    int32_t start;
    V spectral;
};

const std::vector<MapCase> &mapCases()
{
    static const std::vector<MapCase> cases = {
        {"CMYK and Lab",
         join({{"SAMPLE_ID"}, kCmyk, kLab}), 0,
         {-1, -1, -1, 1, 2, 3, 4}, kNone3, kNone3, {5, 6, 7}, -1, -1, {}},
        {"RGB with a spectrum 380..730",
         join({{"SAMPLE_ID", "RGB_R", "RGB_G", "RGB_B"}, spectralNames("SPECTRAL_", 380, 730)}), 0,
         kNone7, {1, 2, 3}, kNone3, kNone3, -1, 380,
         {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
          22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39}},
        {"nm columns out of order are sorted by wavelength",
         join({kCmyk, {"nm400", "nm380", "nm390", "SPECTRAL_385", "SPECTRAL_1000", "nm38"}}), 0,
         {-1, -1, -1, 0, 1, 2, 3}, kNone3, kNone3, kNone3, -1, 380, {5, 6, 4}},
        {"a gap in the spectrum without XYZ or Lab",
         join({kCmyk, {"SPECTRAL_380", "SPECTRAL_390", "SPECTRAL_410"}}), -1,
         {-1, -1, -1, 0, 1, 2, 3}, kNone3, kNone3, kNone3, -1, -1, {}},
        {"a gap in the spectrum falls back on XYZ",
         join({kCmyk, {"SPECTRAL_380", "SPECTRAL_390", "SPECTRAL_410"}, kXyz}), 0,
         {-1, -1, -1, 0, 1, 2, 3}, kNone3, {7, 8, 9}, kNone3, -1, -1, {}},
        {"a repeated wavelength is no spectrum",
         join({kCmyk, {"SPECTRAL_380", "SPECTRAL_390", "nm390", "SPECTRAL_400"}}), -1,
         {-1, -1, -1, 0, 1, 2, 3}, kNone3, kNone3, kNone3, -1, -1, {}},
        {"two spectral columns are no spectrum",
         join({kCmyk, {"SPECTRAL_380", "SPECTRAL_390"}, kLab}), 0,
         {-1, -1, -1, 0, 1, 2, 3}, kNone3, kNone3, {6, 7, 8}, -1, -1, {}},
        {"a spectrum must end above 340 nm",
         join({kCmyk, spectralNames("SPECTRAL_", 320, 340)}), -1,
         {-1, -1, -1, 0, 1, 2, 3}, kNone3, kNone3, kNone3, -1, -1, {}},
        {"a spectrum ending at 350 nm counts",
         join({kCmyk, spectralNames("SPECTRAL_", 330, 350)}), 0,
         {-1, -1, -1, 0, 1, 2, 3}, kNone3, kNone3, kNone3, -1, 330, {4, 5, 6}},
        {"a spectrum must start below 780 nm",
         join({kCmyk, spectralNames("SPECTRAL_", 780, 800)}), -1,
         {-1, -1, -1, 0, 1, 2, 3}, kNone3, kNone3, kNone3, -1, -1, {}},
        {"two CMYK_C columns",
         join({{"CMYK_C"}, kCmyk, kLab}), -2,
         kNone7, kNone3, kNone3, kNone3, -1, -1, {}},
        {"two RGB_G columns",
         {"RGB_R", "RGB_G", "RGB_G", "RGB_B", "XYZ_X", "XYZ_Y", "XYZ_Z"}, -2,
         kNone7, kNone3, kNone3, kNone3, -1, -1, {}},
        {"CMYK_C and the process colour Cyan share a slot",
         join({kCmyk, {"kvt-PC:Cyan"}, kLab}), -2,
         kNone7, kNone3, kNone3, kNone3, -1, -1, {}},
        {"process colours with two additional inks",
         join({{"kvt-PC:Cyan", "kvt-PC:Magenta", "kvt-PC:Yellow", "kvt-PC:Black", "kvt-PC:Orange",
                "kvt-PC:Green", "kvt-PC:Violet"}, kLab}), 0,
         {4, 5, 6, 0, 1, 2, 3}, kNone3, kNone3, {7, 8, 9}, -1, -1, {}},
        {"process colour names are case-sensitive",
         join({kCmyk, {"kvt-PC:red", "kvt-PC:GREEN"}, kLab}), 0,
         {4, 5, -1, 0, 1, 2, 3}, kNone3, kNone3, {6, 7, 8}, -1, -1, {}},
        {"four additional inks overflow",
         join({kCmyk, {"kvt-PC:Orange", "kvt-PC:Violet", "kvt-PC:Pink", "kvt-PC:Gold"}, kLab}), -3,
         kNone7, kNone3, kNone3, kNone3, -1, -1, {}},
        {"an additional ink with red, green and blue taken",
         join({kCmyk, {"kvt-PC:Red", "kvt-PC:Green", "kvt-PC:Blue", "kvt-PC:Orange"}, kLab}), -3,
         kNone7, kNone3, kNone3, kNone3, -1, -1, {}},
        {"Red, Green and Blue process colours alone become RGB",
         join({{"kvt-PC:Blue", "kvt-PC:Red", "kvt-PC:Green"}, kXyz}), 0,
         kNone7, {1, 2, 0}, {3, 4, 5}, kNone3, -1, -1, {}},
        {"Red, Green and Blue with cyan stay device channels",
         join({{"SAMPLE_NAME", "kvt-PC:Red", "kvt-PC:Green", "kvt-PC:Blue", "kvt-PC:Cyan"}, kXyz}), 0,
         {1, 2, 3, 4, -1, -1, -1}, kNone3, {5, 6, 7}, kNone3, 0, -1, {}},
        {"spot colours are ignored",
         join({kCmyk, {"kvt-SPOT:Gold", "SPOT_1", "PC6_5"}, kLab}), 0,
         {-1, -1, -1, 0, 1, 2, 3}, kNone3, kNone3, {7, 8, 9}, -1, -1, {}},
        {"CMY without K and no sample name",
         join({{"SAMPLE_ID", "CMYK_C", "CMYK_M", "CMYK_Y"}, kLab}), -1,
         kNone7, kNone3, kNone3, kNone3, -1, -1, {}},
        {"CMY without K but with a sample name",
         join({{"SAMPLE_NAME", "CMYK_C", "CMYK_M", "CMYK_Y"}, kLab}), 0,
         {-1, -1, -1, 1, 2, 3, -1}, kNone3, kNone3, {4, 5, 6}, 0, -1, {}},
        {"RGB with only two primaries",
         join({{"RGB_R", "RGB_G"}, kXyz}), -1,
         kNone7, kNone3, kNone3, kNone3, -1, -1, {}},
        {"SAMPLE_ID is no sample name",
         join({{"SAMPLE_ID"}, kXyz}), -1,
         kNone7, kNone3, kNone3, kNone3, -1, -1, {}},
        {"SAMPLE_NAME replaces an earlier SampleName",
         join({{"SampleName", "SAMPLE_NAME"}, kXyz}), 0,
         kNone7, kNone3, {2, 3, 4}, kNone3, 1, -1, {}},
        {"SampleName does not replace SAMPLE_LOC",
         join({{"SAMPLE_LOC", "SampleName"}, kXyz}), 0,
         kNone7, kNone3, {2, 3, 4}, kNone3, 0, -1, {}},
        {"a later SAMPLE_NAME replaces an earlier one",
         join({{"SAMPLE_NAME", "SAMPLE_NAME"}, kXyz}), 0,
         kNone7, kNone3, {2, 3, 4}, kNone3, 1, -1, {}},
        {"Lab_ columns in either case, other Lab columns ignored",
         join({kCmyk, {"Lab_l", "LAB_DE", "Lab_A", "LAB_C", "Lab_b", "Lab_DE"}}), 0,
         {-1, -1, -1, 0, 1, 2, 3}, kNone3, kNone3, {4, 6, 8}, -1, -1, {}},
        {"a repeated XYZ column replaces the earlier one",
         join({kCmyk, {"XYZ_X", "XYZ_Y", "XYZ_Z", "XYZ_Y"}}), 0,
         {-1, -1, -1, 0, 1, 2, 3}, kNone3, {4, 7, 6}, kNone3, -1, -1, {}},
        {"XYZ with one column missing",
         join({kCmyk, {"XYZ_X", "XYZ_Z", "xyz_Y", "XYZ_y"}}), -1,
         kNone7, kNone3, kNone3, kNone3, -1, -1, {}},
        {"an empty column cell is passed over",
         join({{""}, kCmyk, kLab}), 0,
         {-1, -1, -1, 1, 2, 3, 4}, kNone3, kNone3, {5, 6, 7}, -1, -1, {}},
        {"no columns at all", {}, -1,
         kNone7, kNone3, kNone3, kNone3, -1, -1, {}},
    };
    return cases;
}

TEST(CgatsMapFields, ColumnsMapToSlotsOrFailWithTheirCode)
{
    for (const MapCase &c : mapCases()) {
        SCOPED_TRACE(c.what);
        MemoryDataSet data(c.columns);
        Mapping m(&data.set);
        ASSERT_EQ(m.result, c.result);
        EXPECT_EQ(m.spectralColumns(), c.spectral);
        EXPECT_EQ(m.start, c.start);
        EXPECT_EQ(m.count, (int32_t)c.spectral.size());
        if (c.result != 0)
            continue;  // the maps of a refused data set are not used
        EXPECT_EQ(V(m.channels, m.channels + 7), c.channels);
        EXPECT_EQ(V(m.rgb, m.rgb + 3), c.rgb);
        EXPECT_EQ(V(m.xyz, m.xyz + 3), c.xyz);
        EXPECT_EQ(V(m.lab, m.lab + 3), c.lab);
        EXPECT_EQ(m.sampleName, c.sampleName);
    }
}

TEST(CgatsMapFields, MissingArgumentsAreRefused)
{
    MemoryDataSet data(join({kCmyk, kLab}));
    int32_t start, count, *spectral = nullptr, channels[7], rgb[3], xyz[3], lab[3], name;
    EXPECT_EQ(cgats_mapFields(nullptr, &start, &count, &spectral, channels, rgb, xyz, lab, &name), -1);
    EXPECT_EQ(cgats_mapFields(&data.set, nullptr, &count, &spectral, channels, rgb, xyz, lab, &name), -1);
    EXPECT_EQ(cgats_mapFields(&data.set, &start, &count, nullptr, channels, rgb, xyz, lab, &name), -1);
    EXPECT_EQ(cgats_mapFields(&data.set, &start, &count, &spectral, nullptr, rgb, xyz, lab, &name), -1);
    EXPECT_EQ(cgats_mapFields(&data.set, &start, &count, &spectral, channels, rgb, xyz, nullptr, &name), -1);
    EXPECT_EQ(cgats_mapFields(&data.set, &start, &count, &spectral, channels, rgb, xyz, lab, nullptr), -1);
    EXPECT_EQ(spectral, nullptr);
    EXPECT_EQ(cgats_mapFields(&data.set, &start, &count, &spectral, channels, rgb, xyz, lab, &name), 0);
}

TEST(CgatsMapFields, DataSetIsLeftUnchanged)
{
    MemoryDataSet data(join({{"kvt-PC:Red", "kvt-PC:Green", "kvt-PC:Blue"}, kXyz}));
    std::vector<uint32_t> before;
    for (const CGATSCell &c : data.fields)
        before.push_back(c.value.name);
    Mapping m(&data.set);
    ASSERT_EQ(m.result, 0);
    for (size_t i = 0; i < before.size(); i++)
        EXPECT_EQ(data.fields[i].value.name, before[i]);
    EXPECT_EQ(data.set.fieldCount, 6);
}

// Cell accessors over a data set whose cells have every type, a row that was
// never filled and reads out of range.
TEST(CgatsCells, NumberAndTextOfEveryCellType)
{
    MemoryDataSet data({"SAMPLE_ID", "STRING", "LAB_L", "SAMPLE_NAME", "XYZ_X"});
    char text[] = "patch one";
    CGATSCell row0[5];
    memset(row0, 0, sizeof row0);
    row0[0].type = IT8_INTEGER;
    row0[0].value.i = -7;
    row0[1].type = IT8_STRING;
    row0[1].value.text = text;
    row0[2].type = IT8_REAL;
    row0[2].value.f = 52.25f;
    row0[3].type = IT8_KEYWORD;
    row0[3].value.name = nametable_intern("A1");
    // row0[4] stays empty (a cut last row)
    CGATSCell *rows[2] = {row0, nullptr};
    data.set.rows = rows;
    data.set.rowCount = 2;

    struct Case {
        int row, column;
        double number;
        const char *text;
    };
    const Case cases[] = {
        {0, 0, -7.0, nullptr},   {0, 1, 0.0, "patch one"}, {0, 2, 52.25, nullptr},
        {0, 3, 0.0, "A1"},       {0, 4, 0.0, nullptr},     {1, 0, 0.0, nullptr},
        {1, 4, 0.0, nullptr},    {2, 0, 0.0, nullptr},     {-1, 0, 0.0, nullptr},
        {0, 5, 0.0, nullptr},    {0, -1, 0.0, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("row " + std::to_string(c.row) + " column " + std::to_string(c.column));
        EXPECT_DOUBLE_EQ(cgats_cellNumber(&data.set, c.row, c.column), c.number);
        const char *t = cgats_cellText(&data.set, c.row, c.column);
        if (c.text == nullptr)
            EXPECT_EQ(t, nullptr);
        else
            EXPECT_STREQ(t, c.text);
    }
    EXPECT_EQ(cgats_cellNumber(nullptr, 0, 0), 0.0);
    EXPECT_EQ(cgats_cellText(nullptr, 0, 0), nullptr);
    data.set.rows = nullptr;  // no data block read yet
    EXPECT_EQ(cgats_cellNumber(&data.set, 0, 0), 0.0);
    EXPECT_EQ(cgats_cellText(&data.set, 0, 1), nullptr);
}

TEST(CgatsNumeric, AbsoluteValueAndTolerance)
{
    EXPECT_EQ(cgats_abs(-2.5), 2.5);
    EXPECT_EQ(cgats_abs(2.5), 2.5);
    EXPECT_EQ(cgats_abs(0.0), 0.0);
    EXPECT_EQ(cgats_near(1.0, 1.0005, 0.001), 1);
    EXPECT_EQ(cgats_near(1.0005, 1.0, 0.001), 1);
    EXPECT_EQ(cgats_near(1.0, 1.002, 0.001), 0);
    EXPECT_EQ(cgats_near(1.002, 1.0, 0.001), 0);
    EXPECT_EQ(cgats_near(1.0, 1.0, 0.0), 0);  // strictly less than the tolerance
}

// The FOGRA39 characterisation data as a measurement file.
TEST(CgatsMapFields, Fogra39MapsCmykXyzAndLab)
{
    cgatstest::FilePtr file(cgats_readFile(cgatstest::systemFixture("FOGRA39L.ti3").c_str(), 1));
    ASSERT_NE(file, nullptr);
    const CGATSDataSet *set = file->dataSets;
    ASSERT_NE(set, nullptr);
    Mapping m(set);
    ASSERT_EQ(m.result, 0);
    EXPECT_EQ(V(m.channels, m.channels + 7), (V{-1, -1, -1, 1, 2, 3, 4}));
    EXPECT_EQ(V(m.rgb, m.rgb + 3), kNone3);
    EXPECT_EQ(V(m.xyz, m.xyz + 3), (V{5, 6, 7}));
    EXPECT_EQ(V(m.lab, m.lab + 3), (V{8, 9, 10}));
    EXPECT_EQ(m.sampleName, -1);
    EXPECT_EQ(m.spectral, nullptr);
    EXPECT_EQ(m.start, -1);
    EXPECT_EQ(m.count, 0);

    // First and last patch through the accessors.
    ASSERT_EQ(set->rowCount, 1617);
    EXPECT_DOUBLE_EQ(cgats_cellNumber(set, 0, m.channels[3]), 0.0);
    EXPECT_FLOAT_EQ((float)cgats_cellNumber(set, 0, m.xyz[0]), 84.48f);
    EXPECT_FLOAT_EQ((float)cgats_cellNumber(set, 0, m.lab[0]), 95.00f);
    EXPECT_FLOAT_EQ((float)cgats_cellNumber(set, 0, m.lab[2]), -2.00f);
    EXPECT_FLOAT_EQ((float)cgats_cellNumber(set, 1, m.channels[4]), 10.0f);
    EXPECT_DOUBLE_EQ(cgats_cellNumber(set, 1617, m.xyz[0]), 0.0);
}

// Through the reader: process colours named in the header and a spectrum.
TEST(CgatsMapFields, ProcessColoursAndSpectrumFromAFile)
{
    std::string text =
        "CGATS.17\n"
        "PROCESSCOLOR_ID \"1 1 Cyan\"\nPROCESSCOLOR_ID \"1 2 Magenta\"\n"
        "PROCESSCOLOR_ID \"1 3 Yellow\"\nPROCESSCOLOR_ID \"1 4 Black\"\n"
        "PROCESSCOLOR_ID \"1 5 Orange\"\n"
        "BEGIN_DATA_FORMAT\nSAMPLE_ID PC1_1 PC1_2 PC1_3 PC1_4 PC1_5 SPECTRAL_400 SPECTRAL_410 "
        "SPECTRAL_420\nEND_DATA_FORMAT\n"
        "NUMBER_OF_SETS 2\nBEGIN_DATA\n"
        "1 100 0 0 0 0 0.1 0.2 0.3\n"
        "2 0 0 0 0 100 0.4 0.5 0.6\n"
        "END_DATA\n";
    cgatstest::FilePtr file = cgatstest::readText(text);
    ASSERT_NE(file, nullptr);
    const CGATSDataSet *set = file->dataSets;
    ASSERT_NE(set, nullptr);
    Mapping m(set);
    ASSERT_EQ(m.result, 0);
    EXPECT_EQ(V(m.channels, m.channels + 7), (V{5, -1, -1, 1, 2, 3, 4}));
    EXPECT_EQ(m.start, 400);
    EXPECT_EQ(m.spectralColumns(), (V{6, 7, 8}));
    EXPECT_FLOAT_EQ((float)cgats_cellNumber(set, 1, m.spectral[2]), 0.6f);
    EXPECT_DOUBLE_EQ(cgats_cellNumber(set, 1, m.channels[0]), 100.0);
}

}  // namespace
