// The measurement and chart files shipped with Argyll and the ICC profile
// folder (copies with the first line rewritten to CGATS.17, made by
// tests/data/cgats/make_fixtures.sh) read as Little CMS reads them.

#include "cgats_testutil.h"

#include <lcms2.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

using namespace cgatstest;

namespace {

const char *const kParsedFiles[] = {
    "FOGRA28L.ti3", "FOGRA29L.ti3", "FOGRA30L.ti3", "FOGRA39L.ti3", "FOGRA40L.ti3",
    "TR002.ti3", "TR003.ti3", "TR005.ti3", "TR006.ti3",
    "CMP_Digital_Target-4.ti2", "ColorChecker_fields.ti2", "ColorCheckerDC.ti2", "ColorCheckerSG.ti2",
    "ECI2002.ti2", "ECI2002R.ti2", "FograStrip2_2.ti2", "FograStrip3_3.ti2", "i1_RGB_Scan_1.4.ti2",
    "ccxx.ti1", "FograStrip2_single.ti1", "FograStrip3_single_fields.ti1",
};

// The header keywords of the language; every other name is a custom keyword,
// stored only when declared with KEYWORD before its use.
const char *const kHeaderKeywords[] = {
    "ORIGINATOR", "DESCRIPTOR", "CREATED", "MANUFACTURER", "PROD_DATE", "SERIAL", "MATERIAL",
    "SAMPLE_BACKING", "INSTRUMENTATION", "MEASUREMENT_GEOMETRY", "MEASUREMENT_SOURCE", "PRINT_CONDITIONS",
    "ILLUMINANT", "OBSERVER", "FILTER", "FILTER_STATUS", "POLARIZATION", "FORMAT_VERSION",
    "WEIGHTING_FUNCTION", "COMPUTATIONAL_PARAMETER", "TARGET_TYPE", "COLORANT", "PROCESSCOLOR_ID",
    "SPOT_ID", "DATA_FORMAT_IDENTIFIER", "TABLE_DESCRIPTOR", "TABLE_NAME", "LGOROWLENGTH", "ICCOLOR_CSV",
    "DTP70_TDL", "LGOMCCMYKSEPARATION", "GAPTOPATCHRATIO", "NumberOfStrips",
};

// Alternative spellings that this reader stores under one name.
std::string storedName(const std::string &name)
{
    static const std::map<std::string, std::string> aliases = {
        {"FILE_DESCRIPTOR", "DESCRIPTOR"},     {"ILLUMINATION_NAME", "ILLUMINANT"},
        {"OBSERVER_ANGLE", "OBSERVER"},         {"POLARISATION", "POLARIZATION"},
        {"WEIGHTING_FUNCTIONS", "WEIGHTING_FUNCTION"},
    };
    auto it = aliases.find(name);
    return it == aliases.end() ? name : it->second;
}

bool isStored(const CGATSFile *f, const std::string &name)
{
    for (const char *k : kHeaderKeywords)
        if (name == k)
            return true;
    for (int i = 0; i < f->declaredCount; ++i)
        if (name == nametable_getText(f->declared[i]))
            return true;
    return false;
}

struct LcmsHandle {
    cmsHANDLE h;
    explicit LcmsHandle(const std::string &path) : h(cmsIT8LoadFromFile(nullptr, path.c_str())) {}
    ~LcmsHandle()
    {
        if (h)
            cmsIT8Free(h);
    }
};

class CgatsSystemFile : public ::testing::TestWithParam<const char *> {};

TEST_P(CgatsSystemFile, ReadsAsLittleCmsReadsIt)
{
    const std::string path = systemFixture(GetParam());
    FilePtr ours(cgats_readFile(path.c_str(), 1));
    ASSERT_NE(ours, nullptr) << path;
    LcmsHandle theirs(path);
    ASSERT_NE(theirs.h, nullptr) << path;

    const int tables = (int)cmsIT8TableCount(theirs.h);
    ASSERT_EQ(dataSetCount(ours.get()), tables);

    // Header keywords: our header is one list for the whole file in which
    // the first value of a name wins; Little CMS keeps one list per table.
    // NUMBER_OF_FIELDS and NUMBER_OF_SETS are structure to us, not header
    // entries: they show as each data set's fieldCount and rowCount. A
    // custom keyword that was never declared with KEYWORD is not stored, and
    // alternative spellings (FILE_DESCRIPTOR) are stored under one name.
    std::map<std::string, std::string> firstValue;
    for (int t = 0; t < tables; ++t) {
        ASSERT_GE(cmsIT8SetTable(theirs.h, (cmsUInt32Number)t), 0);
        const CGATSDataSet *set = dataSet(ours.get(), t);
        char **names = nullptr;
        int count = (int)cmsIT8EnumProperties(theirs.h, &names);
        for (int i = 0; i < count; ++i) {
            std::string name = storedName(names[i]);
            const char *value = cmsIT8GetProperty(theirs.h, names[i]);
            ASSERT_NE(value, nullptr);
            if (name == "NUMBER_OF_FIELDS") {
                EXPECT_EQ(set->fieldCount, atoi(value)) << name;
            } else if (name == "NUMBER_OF_SETS") {
                EXPECT_EQ(set->rowCount, atoi(value)) << name;
            } else if (!isStored(ours.get(), name)) {
                EXPECT_EQ(cgats_getKeywordValue(ours.get(), name.c_str()), nullptr) << name;
            } else {
                firstValue.emplace(name, value);
                const char *mine = cgats_getKeywordValue(ours.get(), name.c_str());
                ASSERT_NE(mine, nullptr) << name;
                EXPECT_STREQ(mine, firstValue[name].c_str()) << name;
            }
        }

        char **fields = nullptr;
        int fieldCount = cmsIT8EnumDataFormat(theirs.h, &fields);
        ASSERT_EQ(set->fieldCount, fieldCount);
        for (int c = 0; c < fieldCount; ++c)
            EXPECT_EQ(columnName(set, c), fields[c]);
        const int rows = (int)cmsIT8GetPropertyDbl(theirs.h, "NUMBER_OF_SETS");
        ASSERT_EQ(set->rowCount, rows);
        EXPECT_EQ(set->filledRows, rows);
        for (int r = 0; r < rows; ++r) {
            ASSERT_NE(set->rows[r], nullptr);
            for (int c = 0; c < fieldCount; ++c) {
                const CGATSCell &cell = set->rows[r][c];
                const char *text = cmsIT8GetDataRowCol(theirs.h, r, c);
                ASSERT_NE(text, nullptr) << r << "," << c;
                switch (cell.type) {
                case IT8_INTEGER:
                    EXPECT_EQ((float)cell.value.i, (float)cmsIT8GetDataRowColDbl(theirs.h, r, c)) << r << "," << c;
                    break;
                case IT8_REAL:
                    EXPECT_EQ(cell.value.f, (float)cmsIT8GetDataRowColDbl(theirs.h, r, c)) << r << "," << c;
                    break;
                case IT8_KEYWORD:
                    EXPECT_STREQ(nametable_getText(cell.value.name), text) << r << "," << c;
                    break;
                case IT8_STRING:
                    EXPECT_STREQ(cell.value.text, text) << r << "," << c;
                    break;
                default:
                    ADD_FAILURE() << "empty cell " << r << "," << c;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shipped, CgatsSystemFile, ::testing::ValuesIn(kParsedFiles),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             std::string n = info.param;
                             for (char &ch : n)
                                 if (!isalnum((unsigned char)ch))
                                     ch = '_';
                             return n;
                         });

// Files outside the language read as NULL: a later table that starts with
// its own identification line (the identifier reads as a bare word followed
// by a keyword), and a NUMBER_OF_FIELDS above the number of columns.
TEST(CgatsSystemFiles, FilesOutsideTheLanguageAreRefused)
{
    for (const char *name : {"FograStrip2.ti1", "FograStrip3.ti1", "ColorChecker.ti2", "FograStrip3_single.ti1"}) {
        SCOPED_TRACE(name);
        std::ifstream in(systemFixture(name), std::ios::binary);
        ASSERT_TRUE(in.good());
        FilePtr f(cgats_readFile(systemFixture(name).c_str(), 1));
        EXPECT_EQ(f, nullptr);
    }
}

// The shipped files themselves start with CTI1/CTI2/CTI3, which is not one of
// the identifiers this reader accepts.
TEST(CgatsSystemFiles, ArgyllFirstLineIsRefused)
{
    std::ifstream in(systemFixture("FOGRA39L.ti3"), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(text.compare(0, 8, "CGATS.17"), 0);
    EXPECT_NE(readText(text), nullptr);
    EXPECT_EQ(readText("CTI3" + text.substr(8)), nullptr);
}

}  // namespace
