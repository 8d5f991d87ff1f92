// The data set in memory: empty state, validation, copies, the built-in
// example, attributes and plate names.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "engine/calib/dset.h"
#include "tests/engine/calib/dset_testutil.h"

using dsettest::Set;
using dsettest::attributesOf;
using dsettest::curvesOf;
using dsettest::setAttributes;
using dsettest::setCurves;

namespace {

TEST(DsetLifecycle, CreateGivesTheEmptyStateAndDestroyFreesIt)
{
    // Starts null so the assertion after the call can tell that DSET_create wrote a new set into
    // it.
    dset *set = nullptr;
    ASSERT_EQ(0, DSET_create(&set));
    ASSERT_NE(nullptr, set);
    EXPECT_EQ(0u, set->version);
    EXPECT_STREQ("0", set->datetime);
    // A new set holds -1 in these six code fields, outside the codes that start at 0, so a set
    // that was merely created can be told from one whose codes were filled in.
    for (int32_t code : {set->dataType, set->dataStyle, set->sourceSpace, set->measSpace,
                         set->measScale, set->splineMethod})
        EXPECT_EQ(-1, code);
    EXPECT_EQ(0.0f, set->whitePoint[0] + set->whitePoint[1] + set->whitePoint[2]);
    EXPECT_EQ(nullptr, set->description);
    EXPECT_EQ(nullptr, set->data);
    EXPECT_EQ(0u, set->data_dimension_1_size);
    EXPECT_EQ(0, set->numRepeats);
    // A filled set is freed whole (the sanitizer build sees any leak).
    ASSERT_EQ(0, dset_fill(set));
    EXPECT_EQ(0, DSET_destroy(set));
}

// The error value depends on the operation: the create and destroy pair and dset_freePlateNames
// answer -1, while the other calls here answer -99. Callers that test for one particular number
// must keep that difference in mind.
TEST(DsetLifecycle, NullArgumentsGiveEachOperationsErrorValue)
{
    EXPECT_EQ(-1, DSET_create(nullptr));
    EXPECT_EQ(-1, DSET_destroy(nullptr));
    EXPECT_EQ(-99, dset_init(nullptr));
    EXPECT_EQ(-99, dset_free(nullptr));
    EXPECT_EQ(-99, dset_check(nullptr));
    EXPECT_EQ(-99, dset_fill(nullptr));
    Set set;
    EXPECT_EQ(-99, dset_copy(nullptr, set.get()));
    EXPECT_EQ(-99, dset_copy(set.get(), nullptr));
    EXPECT_EQ(-99, dset_setAttribute(nullptr, "A", "b"));
    char **names = nullptr;
    int count = 0;
    EXPECT_EQ(-99, dset_getPlateNames(nullptr, &names, &count));
    // Here the pointer passed is valid, but the list it points to is still null because the call
    // before it was refused. Freeing such a list is reported as -1.
    EXPECT_EQ(-1, dset_freePlateNames(&names, 0));
}

TEST(DsetFill, BuildsTheExampleSetWhichPassesTheCheck)
{
    Set set;
    ASSERT_EQ(0, dset_fill(set.get()));
    EXPECT_EQ(0, dset_check(set.get()));
    EXPECT_EQ(0x30000u, set->version);
    EXPECT_STREQ("19980717120000+0700", set->datetime);
    EXPECT_STREQ("\xEF\xBB\xBF" "Epson XYZ measurements", set->description);
    EXPECT_EQ(std::vector<std::string>{"MEDIA_SETTING=MEDIA_INKJET"}, attributesOf(set.get()));
    // 28 samples of four floats each, the device value first and three measured values after it,
    // give 112. Sample n therefore starts at index 4 * (n - 1): sample 15 at 56 and sample 28 at
    // 108.
    ASSERT_EQ(112u, set->data_dimension_1_size);
    // Sample 15 repeats sample 1; sample 28 repeats sample 14.
    EXPECT_EQ(15.0f, set->data[56]);
    EXPECT_EQ(set->data[1], set->data[57]);
    EXPECT_EQ(28.0f, set->data[108]);
    EXPECT_EQ(0.41f, set->data[109]);
    EXPECT_EQ(0.49f, set->data[111]);
    // Compares the pointers, not the values: the two maxima need separate blocks, because
    // replaceMaxima and others free each one on its own.
    EXPECT_NE(set->origmax, set->currentmax);
}

// A valid CMYK XYZ set of one repeat and one set, for the check cases to
// break one rule at a time.
void validBase(dset *set)
{
    ASSERT_EQ(0, dset_fill(set));
}

// One row of the check table. The edit runs on a fresh valid example and is a plain function
// pointer, so the lambdas in the table can capture nothing and must reach everything through the
// set.
struct CheckCase {
    const char *name;
    void (*edit)(dset *);
    int expected;
};

// Swaps both maxima blocks for count ones and updates their sizes through copyBlock. With count 0
// both pointers become null and both sizes 0, which is the form the spaces without maxima need.
void replaceMaxima(dset *set, uint32_t count)
{
    free(set->origmax);
    free(set->currentmax);
    std::vector<float> values(count, 1.0f);
    set->origmax = dsettest::copyBlock(values, set->origmax_dimension_1_size);
    set->currentmax = dsettest::copyBlock(values, set->currentmax_dimension_1_size);
}

// Each row starts from the example: CMYK, XYZ, one repeat, one set, 28 samples and three maxima. A
// row that changes the space often has to change the maxima too, or the case would fail on their
// number instead of the rule it names. For instance, a density space with the example's three
// maxima gives -1, and with four it gives 0.
const CheckCase checkCases[] = {
    {"example", [](dset *) {}, 0},
    {"lab needs three maxima per repeat",
     [](dset *s) { s->measSpace = DSET_MEAS_CIELAB; }, 0},
    {"densities need four maxima", [](dset *s) { s->measSpace = DSET_MEAS_DENS_T_1; }, -1},
    {"densities with four maxima",
     [](dset *s) { s->measSpace = DSET_MEAS_DENS_A_4; replaceMaxima(s, 4); }, 0},
    {"viscal limits need none", [](dset *s) { s->measSpace = DSET_MEAS_VISCALLIMITS; }, -1},
    {"viscal limits without maxima",
     [](dset *s) { s->measSpace = DSET_MEAS_VISCALLIMITS; replaceMaxima(s, 0); }, 0},
    {"cmyk percperc is not allowed",
     [](dset *s) { s->measSpace = DSET_MEAS_PERCPERC; replaceMaxima(s, 0); }, -1},
    {"K with densities is never valid",
     [](dset *s) { s->sourceSpace = DSET_SRC_K; s->measSpace = 0; replaceMaxima(s, 1); }, -1},
    {"K with percperc and one maximum",
     [](dset *s) { s->sourceSpace = DSET_SRC_K; s->measSpace = DSET_MEAS_PERCPERC; replaceMaxima(s, 1); }, 0},
    {"six colours need six maxima",
     [](dset *s) { s->sourceSpace = DSET_SRC_CMYKOG; s->measSpace = 0; replaceMaxima(s, 6); }, 0},
    {"six colours with xyz",
     [](dset *s) { s->sourceSpace = DSET_SRC_CMYKOG; replaceMaxima(s, 6); }, -1},
    {"rgb needs no maxima", [](dset *s) { s->sourceSpace = DSET_SRC_RGB; }, -1},
    {"rgb without maxima",
     [](dset *s) { s->sourceSpace = DSET_SRC_RGB; replaceMaxima(s, 0); }, 0},
    {"rasteredit takes any count",
     [](dset *s) { s->sourceSpace = DSET_SRC_RASTEREDIT; replaceMaxima(s, 5); }, 0},
    {"maxima follow the repeats",
     [](dset *s) { s->numRepeats = 2; }, -1},
    {"one data value short", [](dset *s) { s->data_dimension_1_size = 111; }, -1},
    {"sample count off", [](dset *s) { s->numSamplesPerSet[0] = 27; }, -1},
    {"sets per repeat off", [](dset *s) { s->numSetsPerRepeat = 2; }, -1},
    {"negative sample counts that sum right",
     [](dset *s) {
         // The counts 29 and -1 still sum to 28, so the total agrees with the 112 data values, and
         // two counts match two sets of one repeat. That leaves the sign of the second count as
         // the reason to refuse.
         s->numSetsPerRepeat = 2;
         free(s->numSamplesPerSet);
         s->numSamplesPerSet = dsettest::copyBlock(std::vector<int32_t>{29, -1},
                                                   s->numSamplesPerSet_dimension_1_size);
         // Two empty curves keep the curve count equal to the two sets, so that rule does not
         // decide the case.
         setCurves(s, {{}, {}});
     }, -1},
    {"curve count follows the plate attributes",
     [](dset *s) {
         // Three curves do not match the single set, but they do match the three plate attributes
         // added next. The row after this one leaves the attributes out and is refused.
         setCurves(s, {{0, 0, 1, 1}, {}, {}});
         setAttributes(s, {"PLATE_0=Cyan", "PLATE_1=Red", "PLATE_2=Blue"});
     }, 0},
    {"curve count matches nothing",
     [](dset *s) { setCurves(s, {{0, 0, 1, 1}, {}, {}}); }, -1},
    {"curve count not tested for percperc",
     [](dset *s) {
         s->sourceSpace = DSET_SRC_K; s->measSpace = DSET_MEAS_PERCPERC; replaceMaxima(s, 1);
         // Three curves against one set and no plate attributes would fail in the example's own
         // space, as the row above shows; with K and percperc the same mismatch passes.
         setCurves(s, {{}, {}, {}});
     }, 0},
    {"four curves while no sets",
     [](dset *s) {
         s->numSetsPerRepeat = 0; s->numRepeats = 1;
         // The pointer is cleared after the free because the set's destructor frees whatever it
         // still holds. The size goes to 0 as well, since a size without a block fails the check.
         free(s->numSamplesPerSet); s->numSamplesPerSet = nullptr;
         s->numSamplesPerSet_dimension_1_size = 0;
         free(s->data); s->data = nullptr; s->data_dimension_1_size = 0;
         // With no sets there is nothing to match the curves against one by one, and four curves
         // are accepted.
         setCurves(s, {{}, {}, {}, {}});
     }, 0},
    {"spline points must be twice the points",
     [](dset *s) { setCurves(s, {{0, 0, 1, 1}}); s->cusSplinePoints_dimension_1_size = 3; }, -1},
    {"attribute of 512 characters",
     [](dset *s) { setAttributes(s, {"A=" + std::string(510, 'x')}); }, 0},
    {"attribute of 513 characters",
     [](dset *s) { setAttributes(s, {"A=" + std::string(511, 'x')}); }, -1},
    {"a count without its block",
     [](dset *s) { free(s->data); s->data = nullptr; }, -1},
    {"a measured value that is not a number", [](dset *s) { s->data[57] = NAN; }, -1},
    {"an infinite device value", [](dset *s) { s->data[56] = INFINITY; }, -1},
    {"a current maximum that is not a number", [](dset *s) { s->currentmax[1] = NAN; }, -1},
    {"an infinite first maximum", [](dset *s) { s->origmax[2] = -INFINITY; }, -1},
};

TEST(DsetCheck, TableOfRules)
{
    // A new set for each row keeps one edit from leaking into the next. The row name is added to
    // the failure text because the rows share the same two expectations.
    for (const CheckCase &c : checkCases) {
        Set set;
        validBase(set.get());
        c.edit(set.get());
        dset before;
        // Copied with memcpy so that padding bytes are carried over too; the memcmp below looks at
        // the raw bytes of the whole struct. It covers scalars, pointers and sizes, but not the
        // contents of the blocks the pointers lead to.
        memcpy(&before, set.get(), sizeof before);
        EXPECT_EQ(c.expected, dset_check(set.get())) << c.name;
        EXPECT_EQ(0, memcmp(&before, set.get(), sizeof before)) << c.name << ": check changed it";
    }
}

TEST(DsetCopy, IsDeepAndIndependentOfTheSource)
{
    std::mt19937 random(7);
    for (int round = 0; round < 20; round++) {
        // The source comes from DSET_create and not from Set, because it must be destroyed in the
        // middle of the round, before the copy is checked.
        dset *source = nullptr;
        ASSERT_EQ(0, DSET_create(&source));
        // round % 6 walks the measurement spaces 0 to 5, so the copies include sets with four
        // maxima per repeat (0 to 3) and with three (4 and 5).
        dsettest::randomSet(source, random, DSET_SRC_CMYK, round % 6);
        Set copy;
        ASSERT_EQ(0, dset_copy(copy.get(), source));
        dsettest::expectSameSet(source, copy.get());
        // A random set can have no samples at all, and then both data pointers are null and
        // comparing them would fail. The description is guarded for the same reason, as it is
        // sometimes absent.
        if (source->data != nullptr) {
            EXPECT_NE(source->data, copy->data);
        }
        if (source->description != nullptr) {
            EXPECT_NE(source->description, copy->description);
        }
        // The copy outlives its source (the sanitizer build sees any sharing).
        ASSERT_EQ(0, DSET_destroy(source));
        EXPECT_EQ(0, dset_check(copy.get()));
    }
}

struct AttributeCase {
    const char *name;
    std::vector<std::string> before;
    const char *key;
    const char *value;
    std::vector<std::string> after;
};

TEST(DsetAttributes, SetReplacesTheExactKeyOrAppends)
{
    // A stored attribute matches when the text before its '=' equals the whole key. Comparing only
    // the length of one side would confuse PLATE_1 with PLATE_10, so the table tries that pair in
    // both directions and also puts the longer key first.
    const AttributeCase cases[] = {
        {"replaces", {"PLATE_0=C", "PLATE_1=M", "MEDIA=x"}, "PLATE_1", "Red",
         {"PLATE_0=C", "PLATE_1=Red", "MEDIA=x"}},
        {"a longer key that begins with the key is left alone",
         {"PLATE_10=X", "PLATE_1=M"}, "PLATE_1", "Red", {"PLATE_10=X", "PLATE_1=Red"}},
        {"a key that begins with the stored key is new",
         {"PLATE_1=M"}, "PLATE_10", "X", {"PLATE_1=M", "PLATE_10=X"}},
        {"appends to an empty set", {}, "MEDIA", "", {"MEDIA="}},
        {"only the first of equal keys", {"K=1", "K=2"}, "K", "3", {"K=3", "K=2"}},
    };
    for (const AttributeCase &c : cases) {
        Set set;
        setAttributes(set.get(), c.before);
        EXPECT_EQ(0, dset_setAttribute(set.get(), c.key, c.value)) << c.name;
        EXPECT_EQ(c.after, attributesOf(set.get())) << c.name;
    }
}

TEST(DsetAttributes, RemoveAndCountByPrefix)
{
    Set set;
    setAttributes(set.get(), {"PLATE_0=C", "MEDIA=x", "PLATE_1=M", "PLATEAU=y", "RES=1"});
    // The prefix is plain text with no regard to where a key ends: "PLATE" finds PLATE_0, PLATE_1
    // and PLATEAU, while "PLATE_" leaves PLATEAU out.
    EXPECT_EQ(3, dset_countAttributes(set.get(), "PLATE"));
    EXPECT_EQ(2, dset_countAttributes(set.get(), "PLATE_"));
    EXPECT_EQ(0, dset_countAttributes(set.get(), "X"));
    EXPECT_EQ(0, dset_removeAttributes(set.get(), "PLATE_"));
    EXPECT_EQ((std::vector<std::string>{"MEDIA=x", "PLATEAU=y", "RES=1"}),
              attributesOf(set.get()));
    // An empty prefix begins every attribute, so this removes the three that are left. The array
    // itself must go too, leaving null with a size of 0.
    EXPECT_EQ(0, dset_removeAttributes(set.get(), ""));
    EXPECT_EQ(0u, set->attributes_dimension_1_size);
    EXPECT_EQ(nullptr, set->attributes);
}

// Fetches the plate names, copies them into strings and returns the list to its owner, so the
// tests can compare plain vectors. An empty slot appears as "<null>".
std::vector<std::string> plateNames(const dset *set)
{
    char **names = nullptr;
    // Starting at -1 makes the loop below run zero times if the call fails without setting a
    // count.
    int count = -1;
    EXPECT_EQ(0, dset_getPlateNames(set, &names, &count));
    std::vector<std::string> out;
    for (int i = 0; i < count; i++)
        out.push_back(names[i] != nullptr ? names[i] : "<null>");
    // The free call needs the same count the list was fetched with, and it also resets the
    // caller's pointer to null.
    EXPECT_EQ(0, dset_freePlateNames(&names, count));
    EXPECT_EQ(nullptr, names);
    return out;
}

TEST(DsetPlates, NamesComeFromPlateAttributesOrDefaultToCmyk)
{
    Set set;
    // Two curves but no plate attributes: the default is still four names, so the names do not
    // depend on the number of curves.
    setCurves(set.get(), {{0, 0, 1, 1}, {0, 0, 1, 1}});
    EXPECT_EQ((std::vector<std::string>{"Cyan", "Magenta", "Yellow", "Black"}),
              plateNames(set.get()));
    // "PLATE" without "_" counts but gives no name; its slot stays empty.
    setAttributes(set.get(), {"PLATE_0=Orange", "MEDIA=x", "PLATES", "PLATE_1=Green"});
    // Three attributes begin with "PLATE", hence three slots. PLATES stands before PLATE_1 in the
    // list, yet the empty slot is the last one, so a slot does not follow the attribute's
    // position.
    EXPECT_EQ((std::vector<std::string>{"Orange", "Green", "<null>"}), plateNames(set.get()));

    const char *names[] = {"K", "C"};
    // Setting names drops the old "PLATE_" entries, keeps MEDIA and PLATES in their order and
    // appends the new entries after them.
    EXPECT_EQ(0, dset_setPlateNames(set.get(), const_cast<char *const *>(names), 2));
    EXPECT_EQ((std::vector<std::string>{"MEDIA=x", "PLATES", "PLATE_0=K", "PLATE_1=C"}),
              attributesOf(set.get()));
}

struct ReorderCase {
    const char *name;
    std::vector<std::string> attributes;
    std::vector<std::string> order;
    std::vector<std::vector<float>> expected;
};

TEST(DsetPlates, ReorderFollowsTheNamesAndRenamesThePlates)
{
    // The curves have 2, 3, 2 and 0 points. Their points lie packed in one array, so unequal
    // lengths make a wrong starting offset visible in the result.
    const std::vector<std::vector<float>> curves = {
        {0, 0, 1, 1}, {0, 0, 0.5f, 0.4f, 1, 1}, {0, 0.1f, 1, 0.9f}, {}};
    const ReorderCase cases[] = {
        {"reverse of the default names", {}, {"Black", "Yellow", "Magenta", "Cyan"},
         {curves[3], curves[2], curves[1], curves[0]}},
        {"unknown name gets an empty curve, unlisted ones are dropped", {},
         {"Magenta", "Orange"}, {curves[1], {}}},
        {"named by attributes",
         {"PLATE_0=A", "PLATE_1=B", "PLATE_2=C", "PLATE_3=D"}, {"C", "A"},
         {curves[2], curves[0]}},
        {"first of two equal names",
         {"PLATE_0=A", "PLATE_1=A", "PLATE_2=C", "PLATE_3=D"}, {"A"}, {curves[0]}},
        {"empty list", {}, {}, {}},
    };
    for (const ReorderCase &c : cases) {
        Set set;
        setCurves(set.get(), curves);
        setAttributes(set.get(), c.attributes);
        // Holds pointers into the strings of c.order, which outlive the call. For the empty list
        // the count is 0 and data() may be null.
        std::vector<const char *> order;
        for (const std::string &n : c.order)
            order.push_back(n.c_str());
        ASSERT_EQ(0, dset_reorderPlates(set.get(), const_cast<char *const *>(order.data()),
                                        static_cast<int>(order.size())))
            << c.name;
        EXPECT_EQ(c.expected, curvesOf(set.get())) << c.name;
        // After a reorder the attributes name the plates by their new positions: the order C, A
        // becomes PLATE_0=C and PLATE_1=A, whatever numbers they had before.
        std::vector<std::string> plates;
        for (size_t i = 0; i < c.order.size(); i++)
            plates.push_back("PLATE_" + std::to_string(i) + "=" + c.order[i]);
        EXPECT_EQ(plates, attributesOf(set.get())) << c.name;
    }
}

TEST(DsetPlates, ReorderRefusesCurveCountsThatOverrunThePoints)
{
    Set set;
    setCurves(set.get(), {{0, 0, 1, 1}, {0, 0, 1, 1}});
    // The counts now claim 2 + 5 = 7 points, or 14 floats, where 8 are stored. The requested plate
    // is the second one, and copying its curve would read past the block. The refusal has to leave
    // the curve count as it was.
    set->numCusSplinePointsPerSet[1] = 5;  // claims more points than stored
    const char *names[] = {"Magenta"};
    EXPECT_EQ(-99, dset_reorderPlates(set.get(), const_cast<char *const *>(names), 1));
    EXPECT_EQ(2u, set->numCusSplinePointsPerSet_dimension_1_size);
}

}  // namespace
