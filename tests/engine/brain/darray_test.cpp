#include "engine/brain/darray.h"

#include <gtest/gtest.h>

#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

TEST(DArray, CreateRefusesSizesBelowOne)
{
    for (int size : {0, -1, INT_MIN}) {
        SCOPED_TRACE(size);
        DArray *array = (DArray *)&size;  // must stay untouched
        EXPECT_EQ(DArrayCreate(&array, size), -1);
        EXPECT_EQ(array, (DArray *)&size);
    }
    EXPECT_EQ(DArrayCreate(NULL, 16), -1);
}

TEST(DArray, GrowsByStepPlusTheAddedBytes)
{
    DArray *array = NULL;
    ASSERT_EQ(DArrayCreate(&array, 1024), 0);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->capacity, 1024);
    EXPECT_EQ(array->step, 1024);
    EXPECT_EQ(DArrayGetSize(array), 0);

    std::vector<uint8_t> bytes(1500);
    for (size_t i = 0; i < bytes.size(); i++)
        bytes[i] = (uint8_t)(i * 7);
    ASSERT_EQ(DArrayAdd(array, bytes.data(), 1500), 0);
    EXPECT_EQ(array->capacity, 1024 + 1024 + 1500);
    EXPECT_EQ(array->step, 1024);
    EXPECT_EQ(DArrayGetSize(array), 1500);
    EXPECT_EQ(memcmp(DArrayGetData(array), bytes.data(), 1500), 0);

    // Filling exactly to the capacity does not grow it.
    std::vector<uint8_t> more(3548 - 1500, 0x5a);
    ASSERT_EQ(DArrayAdd(array, more.data(), (int)more.size()), 0);
    EXPECT_EQ(array->capacity, 3548);
    // One byte more grows by step + 1.
    ASSERT_EQ(DArrayAdd(array, "x", 1), 0);
    EXPECT_EQ(array->capacity, 3548 + 1024 + 1);
    EXPECT_EQ(DArrayGetSize(array), 3549);
    EXPECT_EQ(memcmp(DArrayGetData(array), bytes.data(), 1500), 0);
    EXPECT_EQ(((uint8_t *)DArrayGetData(array))[3548], 'x');

    EXPECT_EQ(DArrayDestroy(&array), 0);
    EXPECT_EQ(array, nullptr);
}

TEST(DArray, ManySmallAppendsKeepTheBytesInOrder)
{
    DArray *array = NULL;
    ASSERT_EQ(DArrayCreate(&array, 3), 0);
    std::string expected;
    for (int i = 0; i < 500; i++) {
        std::string piece = std::to_string(i) + ",";
        expected += piece;
        ASSERT_EQ(DArrayAdd(array, piece.data(), (int)piece.size()), 0);
        ASSERT_LE(array->length, array->capacity);
    }
    ASSERT_EQ(DArrayGetSize(array), (int)expected.size());
    EXPECT_EQ(std::string((const char *)DArrayGetData(array), expected.size()), expected);
    DArrayDestroy(&array);
}

TEST(DArray, AddChecksItsArguments)
{
    DArray *array = NULL;
    ASSERT_EQ(DArrayCreate(&array, 8), 0);
    ASSERT_EQ(DArrayAdd(array, "abc", 3), 0);

    CaptureStdout();
    EXPECT_EQ(DArrayAdd(array, NULL, 0), 0);  // nothing to add
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_EQ(DArrayGetSize(array), 3);
    EXPECT_EQ(array->capacity, 8);

    CaptureStdout();
    EXPECT_EQ(DArrayAdd(array, NULL, 4), -1);
    EXPECT_EQ(DArrayAdd(NULL, "abc", 3), -1);
    EXPECT_EQ(GetCapturedStdout(),
              "DArrayAdd(): Illegal NULL parameter.\n"
              "DArrayAdd(): Illegal NULL parameter.\n");

    EXPECT_EQ(DArrayAdd(array, "abc", -1), -1);
    EXPECT_EQ(DArrayGetSize(array), 3);
    EXPECT_EQ(array->capacity, 8);
    DArrayDestroy(&array);
}

TEST(DArray, GrowthBeyondTheIntRangeIsRefused)
{
    // A record that claims a capacity near INT_MAX; the refusal happens
    // before any byte is touched.
    DArray *array = (DArray *)malloc(sizeof(DArray));
    ASSERT_NE(array, nullptr);
    array->capacity = INT_MAX - 10;
    array->step = 100;
    array->length = INT_MAX - 10;
    array->data = (uint8_t *)malloc(1);
    uint8_t *data = array->data;

    char bytes[20] = {0};
    CaptureStdout();
    EXPECT_EQ(DArrayAdd(array, bytes, 20), -99);
    EXPECT_EQ(GetCapturedStdout(), "DArrayAdd(): Could not allocate memory for array.\n");
    EXPECT_EQ(array->capacity, INT_MAX - 10);
    EXPECT_EQ(array->length, INT_MAX - 10);
    EXPECT_EQ(array->data, data);

    array->length = 0;
    array->capacity = 1;
    EXPECT_EQ(DArrayAdd(array, bytes, INT_MAX - 50), -99);  // 1 + 100 + n overflows
    EXPECT_EQ(array->capacity, 1);
    EXPECT_EQ(DArrayDestroy(&array), 0);
}

TEST(DArray, AccessorsAndDestroyReportBadArrays)
{
    CaptureStdout();
    EXPECT_EQ(DArrayGetSize(NULL), -1);
    EXPECT_EQ(DArrayGetData(NULL), nullptr);
    EXPECT_EQ(DArrayDestroy(NULL), -1);
    DArray *none = NULL;
    EXPECT_EQ(DArrayDestroy(&none), -99);
    EXPECT_EQ(GetCapturedStdout(),
              "DArrayGetSize(): Illegal NULL parameter.\n"
              "DArrayGetData(): Illegal NULL parameter.\n"
              "DArrayDestroy(): Could not destroy NULL array\n"
              "DArrayDestroy(): Could not destroy NULL array\n");

    // An array without data: accessors refuse it, destroy frees the record.
    DArray *malformed = (DArray *)calloc(1, sizeof(DArray));
    ASSERT_NE(malformed, nullptr);
    CaptureStdout();
    EXPECT_EQ(DArrayGetSize(malformed), -1);
    EXPECT_EQ(DArrayGetData(malformed), nullptr);
    EXPECT_EQ(DArrayAdd(malformed, "a", 1), -1);
    EXPECT_EQ(DArrayDestroy(&malformed), -99);
    EXPECT_EQ(malformed, nullptr);
    EXPECT_EQ(GetCapturedStdout(),
              "DArrayGetSize(): Illegal NULL parameter.\n"
              "DArrayGetData(): Illegal NULL parameter.\n"
              "DArrayAdd(): Illegal NULL parameter.\n"
              "DArrayDestroy(): Attempt to destroy malformed array\n");
}

}  // namespace
