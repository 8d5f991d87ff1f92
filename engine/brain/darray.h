#ifndef ENGINE_BRAIN_DARRAY_H
#define ENGINE_BRAIN_DARRAY_H

// A growable byte array. It grows by its step (the initial capacity) plus
// the bytes being added whenever an append does not fit. Its messages go to
// the standard output stream.

#include <stdint.h>

typedef struct DArray {
    int32_t capacity;  // bytes allocated
    int32_t step;      // growth step, the initial capacity
    int32_t length;    // bytes in use, 0 <= length <= capacity
    uint8_t *data;     // owned by the array; never NULL when well formed
} DArray;

// Makes an empty array of `size` bytes capacity and step.
// 0 and *out set; -1 for size <= 0 or a NULL out (out left alone);
// -99 when memory runs out (*out NULL).
int DArrayCreate(DArray **out, int size);

// Appends n bytes. 0; -1 for a NULL or malformed array, NULL bytes with
// n != 0 or a negative n; -99 when the array cannot grow (it is unchanged).
int DArrayAdd(DArray *array, const void *bytes, int n);

// The bytes in use, -1 for a NULL or malformed array.
int DArrayGetSize(DArray *array);

// The bytes (the array keeps them), NULL for a NULL or malformed array.
void *DArrayGetData(DArray *array);

// Frees the bytes and the array and sets *array to NULL.
// 0; -1 for a NULL address; -99 when *array is NULL or malformed.
int DArrayDestroy(DArray **array);

#endif
