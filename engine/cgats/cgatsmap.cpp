#include "engine/cgats/cgatsmap.h"

#include <stdlib.h>
#include <string.h>

#include "engine/brain/nametable.h"

namespace {

const int kOverflowSlots = 3;  // additional colorants beyond the named seven

bool startsWith(const char *text, const char *prefix)
{
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Wavelength of a spectral column name (SPECTRAL_380, nm380), or -1.
int spectralWavelength(const char *name)
{
    const char *digits;
    if (startsWith(name, "SPECTRAL_"))
        digits = name + 9;
    else if (startsWith(name, "nm"))
        digits = name + 2;
    else
        return -1;
    if (!isDigit(digits[0]) || !isDigit(digits[1]) || digits[2] != '0' || digits[3] != '\0')
        return -1;
    return (digits[0] - '0') * 100 + (digits[1] - '0') * 10;
}

// Index of c in letters, or -1.
int letterIndex(char c, const char *letters)
{
    if (c == '\0')
        return -1;
    const char *p = strchr(letters, c);
    return p != NULL ? (int)(p - letters) : -1;
}

int namedColorantSlot(const char *colorant)
{
    static const char *const kNames[CGATS_CHANNEL_SLOTS] = {"Red",     "Green",  "Blue", "Cyan",
                                                            "Magenta", "Yellow", "Black"};
    for (int i = 0; i < CGATS_CHANNEL_SLOTS; i++)
        if (strcmp(colorant, kNames[i]) == 0)
            return i;
    return -1;
}

struct SpectralColumn {
    int32_t wavelength;
    int32_t column;
};

int compareWavelength(const void *a, const void *b)
{
    const SpectralColumn *x = (const SpectralColumn *)a;
    const SpectralColumn *y = (const SpectralColumn *)b;
    if (x->wavelength != y->wavelength)
        return x->wavelength < y->wavelength ? -1 : 1;
    return x->column < y->column ? -1 : (x->column > y->column ? 1 : 0);
}

bool allPresent(const int32_t *map, int from, int to)
{
    for (int i = from; i <= to; i++)
        if (map[i] < 0)
            return false;
    return true;
}

// Sorts the spectral columns and checks that they form one spectrum.
bool spectrumUsable(SpectralColumn *columns, int count)
{
    if (count < 3)
        return false;
    qsort(columns, (size_t)count, sizeof *columns, compareWavelength);
    for (int i = 1; i < count; i++)
        if (columns[i].wavelength - columns[i - 1].wavelength != 10)
            return false;
    return columns[0].wavelength < 780 && columns[count - 1].wavelength > 340;
}

}  // namespace

int cgats_mapFields(const CGATSDataSet *set, int32_t *startNm, int32_t *sampleCount,
                    int32_t **spectralColumns, int32_t channels[CGATS_CHANNEL_SLOTS],
                    int32_t rgb[3], int32_t xyz[3], int32_t lab[3], int32_t *sampleName)
{
    if (startNm != NULL)
        *startNm = -1;
    if (sampleCount != NULL)
        *sampleCount = 0;
    if (spectralColumns != NULL)
        *spectralColumns = NULL;
    if (set == NULL || startNm == NULL || sampleCount == NULL || spectralColumns == NULL ||
        channels == NULL || rgb == NULL || xyz == NULL || lab == NULL || sampleName == NULL)
        return -1;

    int32_t slots[CGATS_CHANNEL_SLOTS + kOverflowSlots];
    for (int32_t &s : slots)
        s = -1;
    for (int i = 0; i < 3; i++)
        rgb[i] = xyz[i] = lab[i] = -1;
    *sampleName = -1;
    for (int i = 0; i < CGATS_CHANNEL_SLOTS; i++)
        channels[i] = -1;

    int fieldCount = set->fields != NULL && set->fieldCount > 0 ? set->fieldCount : 0;
    SpectralColumn *spectral = NULL;
    if (fieldCount > 0) {
        spectral = (SpectralColumn *)malloc((size_t)fieldCount * sizeof *spectral);
        if (spectral == NULL)
            return -1;
    }
    int spectralCount = 0;
    int result = 0;

    for (int column = 0; column < fieldCount && result == 0; column++) {
        const CGATSCell &cell = set->fields[column];
        if (cell.type != IT8_KEYWORD)
            continue;
        const char *name = nametable_getText(cell.value.name);
        if (name == NULL)
            continue;

        int wavelength = spectralWavelength(name);
        if (wavelength >= 0) {
            spectral[spectralCount].wavelength = wavelength;
            spectral[spectralCount].column = column;
            spectralCount++;
        } else if (strcmp(name, "SAMPLE_NAME") == 0) {
            *sampleName = column;
        } else if (strcmp(name, "SampleName") == 0 || strcmp(name, "SAMPLE_LOC") == 0) {
            if (*sampleName < 0)
                *sampleName = column;
        } else if (startsWith(name, "XYZ_")) {
            int i = letterIndex(name[4], "XYZ");
            if (i >= 0)
                xyz[i] = column;
        } else if (startsWith(name, "LAB_")) {
            int i = letterIndex(name[4], "LAB");
            if (i >= 0)
                lab[i] = column;
        } else if (startsWith(name, "Lab_")) {
            int i = letterIndex(name[4], "LABlab");
            if (i >= 0)
                lab[i % 3] = column;
        } else if (startsWith(name, "CMYK_")) {
            int i = letterIndex(name[5], "CMYK");
            if (i >= 0) {
                if (slots[CGATS_SLOT_CYAN + i] >= 0)
                    result = -2;
                else
                    slots[CGATS_SLOT_CYAN + i] = column;
            }
        } else if (startsWith(name, "RGB_")) {
            int i = letterIndex(name[4], "RGB");
            if (i >= 0) {
                if (rgb[i] >= 0)
                    result = -2;
                else
                    rgb[i] = column;
            }
        } else if (startsWith(name, "kvt-PC:")) {
            int slot = namedColorantSlot(name + 7);
            if (slot >= 0) {
                if (slots[slot] >= 0)
                    result = -2;
                else
                    slots[slot] = column;
            } else {
                int overflow = CGATS_CHANNEL_SLOTS;
                while (overflow < CGATS_CHANNEL_SLOTS + kOverflowSlots && slots[overflow] >= 0)
                    overflow++;
                if (overflow == CGATS_CHANNEL_SLOTS + kOverflowSlots)
                    result = -3;
                else
                    slots[overflow] = column;
            }
        }
    }
    if (result != 0) {
        free(spectral);
        return result;
    }

    // Process colours named Red, Green and Blue alone are an RGB data set.
    bool anyRgb = rgb[0] >= 0 || rgb[1] >= 0 || rgb[2] >= 0;
    bool onlyPrimaries = allPresent(slots, 0, 2);
    for (int i = 3; i < CGATS_CHANNEL_SLOTS + kOverflowSlots; i++)
        if (slots[i] >= 0)
            onlyPrimaries = false;
    if (!anyRgb && onlyPrimaries) {
        for (int i = 0; i < 3; i++) {
            rgb[i] = slots[i];
            slots[i] = -1;
        }
    }

    if (!allPresent(slots, CGATS_SLOT_CYAN, CGATS_SLOT_BLACK) && !allPresent(rgb, 0, 2) &&
        *sampleName < 0) {
        free(spectral);
        return -1;
    }

    if (spectrumUsable(spectral, spectralCount)) {
        int32_t *columns = (int32_t *)malloc((size_t)spectralCount * sizeof *columns);
        if (columns != NULL) {
            for (int i = 0; i < spectralCount; i++)
                columns[i] = spectral[i].column;
            *startNm = spectral[0].wavelength;
            *sampleCount = spectralCount;
            *spectralColumns = columns;
        }
    }
    free(spectral);
    if (*spectralColumns == NULL && !allPresent(xyz, 0, 2) && !allPresent(lab, 0, 2))
        return -1;

    // Additional colorants go to the free slots among 0, 1, 2.
    int next = 0;
    for (int i = CGATS_CHANNEL_SLOTS; i < CGATS_CHANNEL_SLOTS + kOverflowSlots; i++) {
        if (slots[i] < 0)
            continue;
        while (next < 3 && slots[next] >= 0)
            next++;
        if (next == 3) {
            free(*spectralColumns);
            *spectralColumns = NULL;
            *startNm = -1;
            *sampleCount = 0;
            return -3;
        }
        slots[next] = slots[i];
        slots[i] = -1;
    }
    for (int i = 0; i < CGATS_CHANNEL_SLOTS; i++)
        channels[i] = slots[i];
    return 0;
}

namespace {

const CGATSCell *cellAt(const CGATSDataSet *set, int32_t row, int32_t column)
{
    if (set == NULL || set->rows == NULL || row < 0 || row >= set->rowCount || column < 0 ||
        column >= set->fieldCount)
        return NULL;
    const CGATSCell *cells = set->rows[row];
    return cells != NULL ? &cells[column] : NULL;
}

}  // namespace

double cgats_cellNumber(const CGATSDataSet *set, int32_t row, int32_t column)
{
    const CGATSCell *cell = cellAt(set, row, column);
    if (cell == NULL)
        return 0.0;
    if (cell->type == IT8_REAL)
        return cell->value.f;
    if (cell->type == IT8_INTEGER)
        return cell->value.i;
    return 0.0;
}

const char *cgats_cellText(const CGATSDataSet *set, int32_t row, int32_t column)
{
    const CGATSCell *cell = cellAt(set, row, column);
    if (cell == NULL)
        return NULL;
    if (cell->type == IT8_STRING)
        return cell->value.text;
    if (cell->type == IT8_KEYWORD)
        return nametable_getText(cell->value.name);
    return NULL;
}

double cgats_abs(double x)
{
    return x < 0.0 ? -x : x;
}

int cgats_near(double a, double b, double tolerance)
{
    return cgats_abs(a - b) < tolerance ? 1 : 0;
}
