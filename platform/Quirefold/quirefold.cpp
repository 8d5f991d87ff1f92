#include "platform/Quirefold/quirefold.h"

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
        if (m_c)
            m_previous = uselocale(m_c);
    }
    ~CLocaleScope()
    {
        if (m_c) {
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
        if (!cell.value.text || !*cell.value.text)
            return false;
        char *end = nullptr;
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
        m_patches.clear();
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
        cgats_freeFile(&file);
        return m_patches.empty() ? -2 : 0;
    }

    int GetPatchCount() const override { return static_cast<int>(m_patches.size()); }

    std::vector<QuirefoldPatch> GetPatchValues() override { return m_patches; }

private:
    std::vector<QuirefoldPatch> m_patches;
};

} // namespace

CQuirefoldBase *CQuirefoldFactory::GetReaderWriter(enumReaderwriterType type)
{
    if (type != READERWRITER_CGATS)
        return nullptr;
    static CgatsReader *reader = new CgatsReader(); // the library's, never released
    return reader;
}
