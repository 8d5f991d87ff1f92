/*
 * Turns the first data table of a CGATS file into one map of column names to numbers per patch and
 * answers all later queries from those maps, so the parsed file is freed before ReadChartFile
 * returns. ReadChartFile has to come first; until it succeeds, the getters answer zero or empty
 * lists. The factory hands out one shared reader whose patches and row length are not locked,
 * while the lists it returns are copies that outlive the next read.
 */
#include "platform/Quirefold/quirefold.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <locale.h>

#include "colour-math/app/widetext.h"
#include "engine/brain/nametable.h"
#include "engine/cgats/cgats.h"

namespace {

// Numbers of the file are parsed in the "C" locale on this thread.
class CLocaleScope
{
public:
    CLocaleScope() : m_c(newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0)))
    {
        // If newlocale failed, m_c is null and the thread keeps its locale; the destructor then
        // has nothing to undo.
        if (m_c)
            m_previous = uselocale(m_c);
    }
    ~CLocaleScope()
    {
        if (m_c) {
            // The old locale goes back first, because freeing a locale that a thread still uses is
            // undefined.
            uselocale(m_previous);
            freelocale(m_c);
        }
    }
    CLocaleScope(const CLocaleScope &) = delete;
    CLocaleScope &operator=(const CLocaleScope &) = delete;

private:
    locale_t m_c;
    locale_t m_previous = static_cast<locale_t>(0);
};

// Gives false for a cell without a usable number, which the caller then leaves out of the patch. A
// text counts only if strtol consumes it to the end: "12" gives 12, while "12.5" stops at the
// point and "A1" at the letter.
bool CellValue(const CGATSCell &cell, double &value)
{
    switch (cell.type) {
    case IT8_INTEGER:
        value = cell.value.i;
        return true;
    case IT8_REAL:
        value = cell.value.f;
        return true;
    case IT8_STRING: {
        // Without this test an empty text would pass as 0, since strtol stops at once on the
        // terminator.
        if (!cell.value.text || !*cell.value.text)
            return false;
        char *end = nullptr;
        // strtol sets errno on overflow but never clears it, so an older error would reject a good
        // number.
        errno = 0;
        const long number = std::strtol(cell.value.text, &end, 10);
        if (errno != 0 || !end || *end != '\0')
            return false;
        value = static_cast<double>(number);
        return true;
    }
    default:
        return false;
    }
}

class CgatsReader final : public CQuirefoldBase
{
public:
    int ReadChartFile(std::wstring path) override
    {
        // Cleared before the file is opened, so that a failed read cannot leave the previous
        // chart's patches behind.
        m_patches.clear();
        m_rowLength = 0;
        CLocaleScope cLocale;
        CGATSFile *file = cgats_readFile(widetext::ToUtf8(path).c_str(), 1);
        if (!file)
            return -1;
        const CGATSDataSet *set = file->dataSets;
        if (set) {
            std::vector<std::string> names(static_cast<size_t>(set->fieldCount));
            for (int32_t f = 0; f < set->fieldCount; ++f) {
                const char *name = nametable_getText(set->fields[f].value.name);
                names[static_cast<size_t>(f)] = name ? name : "";
            }
            for (int32_t r = 0; r < set->filledRows; ++r) {
                const CGATSCell *cells = set->rows[r];
                // The first missing row ends the table; the rows before it are kept.
                if (!cells)
                    break;
                QuirefoldPatch patch;
                for (int32_t f = 0; f < set->fieldCount; ++f) {
                    double value = 0.0;
                    if (!names[static_cast<size_t>(f)].empty() && CellValue(cells[f], value))
                        patch[names[static_cast<size_t>(f)]] = value;
                }
                m_patches.push_back(std::move(patch));
            }
        }
        m_rowLength = 0;
        if (const char *length = cgats_getKeywordValue(file, "LGOROWLENGTH")) {
            char *end = nullptr;
            const long value = std::strtol(length, &end, 10);
            // Zero, negative or non-numeric lengths leave 0, which GetColumnCount takes as one
            // single row.
            if (end && end != length && value > 0)
                m_rowLength = static_cast<int>(value);
        }
        cgats_freeFile(&file);
        return m_patches.empty() ? -2 : 0;
    }

    int GetColumnCount() const override
    {
        const int count = GetPatchCount();
        if (count == 0)
            return 0;
        // The minimum covers a chart shorter than one row: 7 patches at a row length of 20 give 7
        // columns.
        return m_rowLength > 0 ? std::min(m_rowLength, count) : count;
    }

    int GetRowCount() const override
    {
        const int columns = GetColumnCount();
        // Rounds up so that a partly filled last row counts: 50 patches in 12 columns give 61 / 12
        // = 5 rows.
        return columns ? (GetPatchCount() + columns - 1) / columns : 0;
    }

    std::vector<float> GetDeviceValues() const override
    {
        static const char *const kColumns[4] = {"CMYK_C", "CMYK_M", "CMYK_Y", "CMYK_K"};
        std::vector<float> values;
        values.reserve(m_patches.size() * 4);
        for (const auto &patch : m_patches)
            for (const char *column : kColumns) {
                const auto it = patch.find(column);
                // The 0 for a missing column keeps the stride, so patch i always starts at index 4
                // * i.
                values.push_back(it == patch.end() ? 0.0f : static_cast<float>(it->second));
            }
        return values;
    }

    std::vector<std::vector<double>> GetSpectralData() const override
    {
        std::vector<std::vector<double>> spectra;
        for (const auto &patch : m_patches) {
            // Keyed by number because the patch map sorts names as text, which would put
            // SPECTRAL_1000 before SPECTRAL_380. A band without a numeric cell is absent, so
            // spectra can differ in length.
            std::map<int, double> bands;
            for (const auto &[name, value] : patch)
                if (name.rfind("SPECTRAL_", 0) == 0)
                    bands[std::atoi(name.c_str() + 9)] = value;
            std::vector<double> spectrum;
            for (const auto &[nm, value] : bands)
                spectrum.push_back(value);
            spectra.push_back(std::move(spectrum));
        }
        return spectra;
    }

    int GetPatchCount() const override { return static_cast<int>(m_patches.size()); }

    std::vector<QuirefoldPatch> GetPatchValues() override { return m_patches; }

private:
    std::vector<QuirefoldPatch> m_patches;
    int m_rowLength = 0;
};

} // namespace

CQuirefoldBase *CQuirefoldFactory::GetReaderWriter(enumReaderwriterType type)
{
    if (type != READERWRITER_CGATS)
        return nullptr;
    static CgatsReader *reader = new CgatsReader(); // the library's, never released
    return reader;
}
