/*
 * Builds, fills, reads back and compares data sets with plain C++ values on the test side and
 * C-allocated blocks on the library side. The blocks made here come from malloc or calloc, so a
 * set can be released by dset_free no matter which helper filled it. Set ties that release to
 * scope, while setAttributes and setCurves first free what the set holds and therefore need an
 * initialised set. randomSet draws the counts first and sizes the blocks from them, which is what
 * keeps its result valid. attributesOf and curvesOf undo the packing for comparison, and
 * expectSameSet compares two whole sets.
 */
#ifndef TESTS_ENGINE_CALIB_DSET_TESTUTIL_H
#define TESTS_ENGINE_CALIB_DSET_TESTUTIL_H

// Helpers shared by the data-set tests: building sets from plain values,
// random valid sets, and deep comparison.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "engine/calib/dset.h"

namespace dsettest {

// The caller owns the result and releases it with free. The extra byte carries the terminator, so
// an empty string still gives a non-null block, which is how empty differs from absent.
inline char *copyText(const std::string &text)
{
    char *copy = static_cast<char *>(malloc(text.size() + 1));
    memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// Returns a malloc'd copy and writes the number of elements, not bytes, to count, which is
// normally the set's own size field. An empty vector gives null and 0 together, keeping pointer
// and size in step.
template <typename T>
T *copyBlock(const std::vector<T> &values, uint32_t &count)
{
    count = static_cast<uint32_t>(values.size());
    if (values.empty())
        return nullptr;
    T *block = static_cast<T *>(malloc(values.size() * sizeof(T)));
    memcpy(block, values.data(), values.size() * sizeof(T));
    return block;
}

// Owns a set for the length of a test.
struct Set {
    // Public so that tests can apply a pointer to member to it, as the text-length cases do with
    // set.s.*field.
    dset s;
    Set() { dset_init(&s); }
    ~Set() { dset_free(&s); }
    // A copied struct would share its blocks with the original, and the two destructors would free
    // them twice.
    Set(const Set &) = delete;
    Set &operator=(const Set &) = delete;
    dset *operator->() { return &s; }
    dset *get() { return &s; }
};

inline void setAttributes(dset *set, const std::vector<std::string> &attributes)
{
    for (uint32_t i = 0; i < set->attributes_dimension_1_size; i++)
        free(set->attributes[i]);
    free(set->attributes);
    // Cleared before the early return, so an empty list leaves null and 0 rather than a pointer to
    // freed memory.
    set->attributes = nullptr;
    set->attributes_dimension_1_size = static_cast<uint32_t>(attributes.size());
    if (attributes.empty())
        return;
    set->attributes = static_cast<char **>(calloc(attributes.size(), sizeof(char *)));
    for (size_t i = 0; i < attributes.size(); i++)
        set->attributes[i] = copyText(attributes[i]);
}

// Curves as lists of (x, y) points.
inline void setCurves(dset *set, const std::vector<std::vector<float>> &curves)
{
    // Both old blocks can go at once because the new ones are built from the argument; the
    // pointers and sizes are overwritten below.
    free(set->numCusSplinePointsPerSet);
    free(set->cusSplinePoints);
    std::vector<int32_t> counts;
    std::vector<float> points;
    for (const auto &curve : curves) {
        // Two floats make one point. An empty curve adds a count of 0 and no floats, so it keeps
        // its place: {0, 0, 1, 1} followed by {} gives the counts 2 and 0 and four floats.
        counts.push_back(static_cast<int32_t>(curve.size() / 2));
        points.insert(points.end(), curve.begin(), curve.end());
    }
    set->numCusSplinePointsPerSet =
        copyBlock(counts, set->numCusSplinePointsPerSet_dimension_1_size);
    set->cusSplinePoints = copyBlock(points, set->cusSplinePoints_dimension_1_size);
}

inline std::vector<std::string> attributesOf(const dset *set)
{
    std::vector<std::string> out;
    for (uint32_t i = 0; i < set->attributes_dimension_1_size; i++)
        out.push_back(set->attributes[i] != nullptr ? set->attributes[i] : "<null>");
    return out;
}

// Cuts the packed points back into one vector per curve. It trusts the counts, so their sum times
// two must not exceed the number of stored floats.
inline std::vector<std::vector<float>> curvesOf(const dset *set)
{
    std::vector<std::vector<float>> out;
    size_t at = 0;
    for (uint32_t c = 0; c < set->numCusSplinePointsPerSet_dimension_1_size; c++) {
        size_t n = 2 * static_cast<size_t>(set->numCusSplinePointsPerSet[c]);
        out.emplace_back(set->cusSplinePoints + at, set->cusSplinePoints + at + n);
        at += n;
    }
    return out;
}

// A valid set of the given spaces with structure and values drawn from the
// generator: texts sometimes absent, arbitrary float bit patterns (finite
// ones for the maxima and the samples, which a valid set holds).
inline void randomSet(dset *set, std::mt19937 &random, int32_t sourceSpace, int32_t measSpace)
{
    // Both bounds are inclusive. The draws come from one generator in a fixed order, so adding,
    // removing or moving a draw changes everything drawn later from the same seed.
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    // Copies 32 random bits into a float, so NaNs, infinities and negative zero can occur. Such
    // values are a reason to compare bit patterns, as a NaN does not equal itself.
    auto bits = [&]() {
        uint32_t raw = static_cast<uint32_t>(random());
        float value;
        memcpy(&value, &raw, 4);
        return value;
    };
    auto finiteBits = [&]() {
        float value = bits();
        while (!std::isfinite(value))
            value = bits();
        return value;
    };
    // The return type is spelled out because one path returns nullptr and the other a char
    // pointer. One text in four is absent.
    auto text = [&](int maxLength) -> char * {
        if (pick(0, 3) == 0)
            return nullptr;  // absent
        std::string t;
        int n = pick(0, maxLength);
        // Byte 0 is left out, as it would end the text early.
        for (int i = 0; i < n; i++)
            t.push_back(static_cast<char>(pick(1, 255)));
        return copyText(t);
    };

    // Resets the set without freeing anything, so the set passed in must not own blocks yet.
    dset_init(set);
    set->version = static_cast<uint32_t>(random());
    // A position can be zero while later ones hold digits, so the field is not a plain string and
    // has to be compared over its full size.
    for (int i = 0; i < DSET_DATETIME_LENGTH; i++)
        set->datetime[i] = static_cast<char>(pick(0, 1) ? '0' + pick(0, 9) : 0);
    set->dataType = pick(0, DSET_TYPE_MAX);
    set->dataStyle = pick(0, DSET_STYLE_MAX);
    set->sourceSpace = sourceSpace;
    set->measSpace = measSpace;
    set->measScale = pick(0, DSET_SCALE_MAX);
    set->splineMethod = pick(0, DSET_SPLINE_MAX);
    for (float &w : set->whitePoint)
        w = bits();
    set->description = text(DSET_MAX_DESCRIPTION);
    set->comments = text(40);
    set->instrument = text(DSET_MAX_INSTRUMENT);
    set->username = text(20);

    bool six = sourceSpace == DSET_SRC_CMYKcm || sourceSpace == DSET_SRC_CMYKOG ||
               sourceSpace == DSET_SRC_CMYKOV;
    // For a six-ink space, sets per repeat is 6 about half of the time. Half of those are then
    // forced to one repeat, since the reduction on loading applies only when there are exactly six
    // maxima and six sample counts.
    set->numRepeats = pick(1, 3);
    set->numSetsPerRepeat = six && pick(0, 1) ? 6 : pick(0, 5);
    if (six && set->numSetsPerRepeat == 6 && pick(0, 1))
        set->numRepeats = 1;  // the shape that loads reduced
    set->numSourceComponents = pick(1, 3);
    set->numMeasComponents = pick(1, 3);

    int perRepeat = 0;
    // Chooses the number of maxima per repeat that the check accepts for the space. In CMYK,
    // spaces 0 to 3 take four, 4 and 5 take three and higher ones none; the remaining six-ink
    // spaces take six.
    switch (sourceSpace) {
    case DSET_SRC_CMYK: perRepeat = measSpace <= 3 ? 4 : measSpace <= 5 ? 3 : 0; break;
    case DSET_SRC_K: perRepeat = 1; break;
    case DSET_SRC_RASTEREDIT: perRepeat = pick(0, 5); set->numRepeats = 1; break;
    case DSET_SRC_RGB:
    case DSET_SRC_CMY: perRepeat = 0; break;
    default: perRepeat = 6; break;
    }
    std::vector<float> maxima(static_cast<size_t>(perRepeat * set->numRepeats));
    for (float &m : maxima)
        m = finiteBits();
    set->origmax = copyBlock(maxima, set->origmax_dimension_1_size);
    // Drawn anew so that the two maxima blocks differ, which lets the comparison notice if they
    // were swapped.
    for (float &m : maxima)
        m = finiteBits();
    set->currentmax = copyBlock(maxima, set->currentmax_dimension_1_size);

    std::vector<int32_t> samples(static_cast<size_t>(set->numSetsPerRepeat * set->numRepeats));
    size_t total = 0;
    for (int32_t &n : samples)
        total += static_cast<size_t>(n = pick(0, 6));
    set->numSamplesPerSet = copyBlock(samples, set->numSamplesPerSet_dimension_1_size);
    // The block size follows from the counts: 10 samples with one source and three measured
    // components need 40 floats.
    std::vector<float> data(total * static_cast<size_t>(set->numSourceComponents +
                                                        set->numMeasComponents));
    for (float &v : data)
        v = finiteBits();
    set->data = copyBlock(data, set->data_dimension_1_size);

    // One curve per set of a repeat, not multiplied by the repeats. About half are empty, and the
    // rest have 2 to 6 points.
    std::vector<std::vector<float>> curves(static_cast<size_t>(set->numSetsPerRepeat));
    for (auto &curve : curves) {
        int points = pick(0, 1) ? 0 : pick(2, 6);
        for (int p = 0; p < 2 * points; p++)
            curve.push_back(bits());
    }
    setCurves(set, curves);

    std::vector<std::string> attributes;
    int n = pick(0, 4);
    for (int i = 0; i < n; i++) {
        // The numbered keys are distinct and none begins with PLATE, so the attributes cannot
        // change which curve count is valid.
        std::string a = "KEY" + std::to_string(i) + "=";
        int length = pick(0, 30);
        for (int k = 0; k < length; k++)
            a.push_back(static_cast<char>(pick(1, 255)));
        attributes.push_back(a);
    }
    setAttributes(set, attributes);

    std::vector<uint8_t> privateData(static_cast<size_t>(pick(0, 1) ? 0 : pick(1, 40)));
    for (uint8_t &b : privateData)
        b = static_cast<uint8_t>(pick(0, 255));
    set->privateData = copyBlock(privateData, set->privateData_dimension_1_size);
    std::vector<uint8_t> reserved(static_cast<size_t>(pick(0, 1) ? 0 : pick(1, 40)));
    for (uint8_t &b : reserved)
        b = static_cast<uint8_t>(pick(0, 255));
    set->reserved = copyBlock(reserved, set->reserved_dimension_1_size);
}

inline std::string textOf(const char *text) { return text != nullptr ? text : "<null>"; }

// Compares raw bytes, so equal NaN patterns match and 0.0 differs from -0.0. With count 0 the
// pointers do not matter.
template <typename T>
bool sameBlock(const T *a, const T *b, uint32_t count)
{
    if (count == 0)
        return true;
    return a != nullptr && b != nullptr && memcmp(a, b, count * sizeof(T)) == 0;
}

// Field-by-field comparison; float arrays compare bit patterns.
inline void expectSameSet(const dset *expected, const dset *actual)
{
    EXPECT_EQ(expected->version, actual->version);
    EXPECT_EQ(0, memcmp(expected->datetime, actual->datetime, sizeof expected->datetime));
    EXPECT_EQ(expected->dataType, actual->dataType);
    EXPECT_EQ(textOf(expected->description), textOf(actual->description));
    EXPECT_EQ(expected->dataStyle, actual->dataStyle);
    EXPECT_EQ(textOf(expected->comments), textOf(actual->comments));
    EXPECT_EQ(textOf(expected->instrument), textOf(actual->instrument));
    EXPECT_EQ(expected->sourceSpace, actual->sourceSpace);
    EXPECT_EQ(expected->measSpace, actual->measSpace);
    EXPECT_EQ(expected->measScale, actual->measScale);
    EXPECT_EQ(0, memcmp(expected->whitePoint, actual->whitePoint, sizeof expected->whitePoint));
    EXPECT_EQ(attributesOf(expected), attributesOf(actual));
    EXPECT_EQ(textOf(expected->username), textOf(actual->username));
    EXPECT_EQ(expected->numRepeats, actual->numRepeats);
    EXPECT_EQ(expected->numSetsPerRepeat, actual->numSetsPerRepeat);
    EXPECT_EQ(expected->numSourceComponents, actual->numSourceComponents);
    EXPECT_EQ(expected->numMeasComponents, actual->numMeasComponents);
    EXPECT_EQ(expected->splineMethod, actual->splineMethod);
// Builds the size field's name by pasting the suffix to the field name. The contents are compared
// only when the sizes agree, otherwise memcmp could run past the shorter block.
#define SAME(field)                                                                         \
    EXPECT_EQ(expected->field##_dimension_1_size, actual->field##_dimension_1_size) << #field; \
    if (expected->field##_dimension_1_size == actual->field##_dimension_1_size) {         \
        EXPECT_TRUE(sameBlock(expected->field, actual->field, expected->field##_dimension_1_size)) \
            << #field;                                                                    \
    }
    SAME(origmax)
    SAME(currentmax)
    SAME(numSamplesPerSet)
    SAME(data)
    SAME(numCusSplinePointsPerSet)
    SAME(cusSplinePoints)
    SAME(privateData)
    SAME(reserved)
#undef SAME
}

}  // namespace dsettest

#endif
