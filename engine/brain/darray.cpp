#include "engine/brain/darray.h"

#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

int DArrayCreate(DArray **out, int size)
{
    if (size <= 0 || out == NULL)
        return -1;
    DArray *array = (DArray *)malloc(sizeof(DArray));
    if (array == NULL) {
        printf("DArrayCreate(): Could not allocate memory for structure.\n");
        *out = NULL;
        return -99;
    }
    array->data = (uint8_t *)malloc((size_t)size);
    if (array->data == NULL) {
        printf("DArrayCreate(): Could not allocate memory for the array.\n");
        free(array);
        *out = NULL;
        return -99;
    }
    array->capacity = size;
    array->step = size;
    array->length = 0;
    *out = array;
    return 0;
}

int DArrayAdd(DArray *array, const void *bytes, int n)
{
    if (array == NULL || array->data == NULL || (bytes == NULL && n != 0)) {
        printf("DArrayAdd(): Illegal NULL parameter.\n");
        return -1;
    }
    if (n < 0)
        return -1;
    if (n == 0)
        return 0;
    if (n > array->capacity - array->length) {
        // Grow by the step plus the bytes being added, as long as the new
        // capacity stays within the int range.
        long long wanted = (long long)array->capacity + array->step + n;
        uint8_t *grown = NULL;
        if (wanted <= INT_MAX)
            grown = (uint8_t *)malloc((size_t)wanted);
        if (grown == NULL) {
            printf("DArrayAdd(): Could not allocate memory for array.\n");
            return -99;
        }
        memcpy(grown, array->data, (size_t)array->length);
        free(array->data);
        array->data = grown;
        array->capacity = (int32_t)wanted;
    }
    memcpy(array->data + array->length, bytes, (size_t)n);
    array->length += n;
    return 0;
}

int DArrayGetSize(DArray *array)
{
    if (array == NULL || array->data == NULL) {
        printf("DArrayGetSize(): Illegal NULL parameter.\n");
        return -1;
    }
    return array->length;
}

void *DArrayGetData(DArray *array)
{
    if (array == NULL || array->data == NULL) {
        printf("DArrayGetData(): Illegal NULL parameter.\n");
        return NULL;
    }
    return array->data;
}

int DArrayDestroy(DArray **array)
{
    if (array == NULL) {
        printf("DArrayDestroy(): Could not destroy NULL array\n");
        return -1;
    }
    if (*array == NULL) {
        printf("DArrayDestroy(): Could not destroy NULL array\n");
        return -99;
    }
    int rc = 0;
    if ((*array)->data == NULL) {
        printf("DArrayDestroy(): Attempt to destroy malformed array\n");
        rc = -99;
    }
    free((*array)->data);
    free(*array);
    *array = NULL;
    return rc;
}
