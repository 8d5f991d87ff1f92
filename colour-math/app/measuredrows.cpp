#include "colour-math/app/measuredrows.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>

#include "colour-math/app/kvt_it8file.h"
#include "engine/brain/clocale.h"
#include "engine/brain/nametable.h"
#include "engine/cgats/cgats.h"

namespace {

struct FileCloser
{
    void operator()(CGATSFile *file) const { cgats_freeFile(&file); }
};
using CgatsPtr = std::unique_ptr<CGATSFile, FileCloser>;

const char *const kCmykColumns[4] = {"CMYK_C", "CMYK_M", "CMYK_Y", "CMYK_K"};
const char *const kRgbColumns[3] = {"RGB_R", "RGB_G", "RGB_B"};

// A device value as compared: a long double holds every whole number of
// 64 bits exactly, and every double.
using DeviceValue = long double;
static_assert(std::numeric_limits<DeviceValue>::digits >= 64,
              "device values are compared at the 64 bits the files can hold");

// One table of a file: per row its id text and its device values.
struct Rows
{
    std::vector<std::string> ids;
    std::vector<std::vector<DeviceValue>> device; // empty for a row without all device values
};

// Whether `text` is written as a whole number: a sign or none, then
// decimal digits.
bool WholeNumberText(const std::string &text)
{
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    if (i == text.size())
        return false;
    for (size_t k = i; k < text.size(); ++k)
        if (text[k] < '0' || text[k] > '9')
            return false;
    return true;
}

// The whole number `text` is written as, when it fits 64 bits.
bool WholeNumber(const std::string &text, long long &value)
{
    if (!WholeNumberText(text))
        return false;
    errno = 0;
    value = std::strtoll(text.c_str(), nullptr, 10);
    return errno == 0;
}

// The id as compared: whole numbers in their plain decimal form ("007" is
// "7"), other texts as they are without surrounding blanks.
std::string CellIdText(const CGATSCell &cell)
{
    std::string text;
    switch (cell.type) {
    case IT8_INTEGER:
        return std::to_string(cell.value.i);
    case IT8_REAL: {
        const double value = cell.value.f;
        if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15)
            return std::to_string(static_cast<long long>(value));
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%.9g", value);
        return buffer;
    }
    case IT8_STRING:
        text = cell.value.text ? cell.value.text : "";
        break;
    case IT8_KEYWORD:
        if (const char *name = nametable_getText(cell.value.name))
            text = name;
        break;
    default:
        return std::string();
    }
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::string();
    text = text.substr(first, text.find_last_not_of(" \t") - first + 1);
    long long number = 0;
    return WholeNumber(text, number) ? std::to_string(number) : text;
}

// The id of the cell at (row, column) as compared (CellIdText), an integer
// beyond 32 bits as the number the file holds. False for a whole number
// that the reader cannot hold (beyond 64 bits): it is never compared.
bool IdText(const CGATSDataSet &set, int32_t row, int32_t column, std::string &id)
{
    id = CellIdText(set.rows[row][column]);
    if (set.rows[row][column].type != IT8_INTEGER)
        return true;
    // The reader keeps integers in 32 bits; a longer one is compared as the
    // number the file holds, never as its nearest 32-bit value.
    if (const CGATSWideInteger *wide = cgats_wideInteger(&set, row, column)) {
        if (wide->beyond64)
            return false;
        id = std::to_string(wide->value);
    }
    return true;
}

// The device value of the cell at (row, column) as the file holds it: a
// whole number at its full width, quoted or not, as the ids are. False for
// one that the reader cannot hold (beyond 64 bits): it is never compared.
bool CellNumber(const CGATSDataSet &set, int32_t row, int32_t column, DeviceValue &value)
{
    const CGATSCell &cell = set.rows[row][column];
    switch (cell.type) {
    case IT8_INTEGER:
        // The reader keeps integers in 32 bits, a longer one beside them.
        if (const CGATSWideInteger *wide = cgats_wideInteger(&set, row, column)) {
            value = static_cast<DeviceValue>(wide->value);
            return !wide->beyond64;
        }
        value = cell.value.i;
        return true;
    case IT8_REAL:
        value = cell.value.f;
        return std::isfinite(cell.value.f);
    case IT8_STRING: {
        // A quoted number ("45.5") reads the same in every language.
        if (!cell.value.text || !*cell.value.text)
            return false;
        long long whole = 0;
        if (WholeNumberText(cell.value.text)) {
            if (!WholeNumber(cell.value.text, whole))
                return false;
            value = static_cast<DeviceValue>(whole);
            return true;
        }
        char *end = nullptr;
        const double real = brain_StrtodC(cell.value.text, &end);
        value = real;
        return end && *end == '\0' && std::isfinite(real);
    }
    default:
        return false;
    }
}

// The file's first data table. The suite's own targets name their id
// column "ID", which the CGATS reader does not take as a field name: such
// a file is read again with the column named SAMPLE_ID.
CgatsPtr ReadTable(const std::wstring &path)
{
    std::string bytes;
    if (!KVT_IT8File::ReadFileBytes(path, bytes))
        return nullptr;
    CgatsPtr file(cgats_readBuffer(bytes.data(), bytes.size()));
    if (file && file->dataSets)
        return file;
    const size_t format = bytes.find("BEGIN_DATA_FORMAT");
    if (format == std::string::npos)
        return nullptr;
    const size_t field = bytes.find_first_not_of(" \t\r\n", format + 17);
    if (field == std::string::npos || bytes.compare(field, 2, "ID") != 0 ||
        (field + 2 < bytes.size() && bytes[field + 2] != ' ' && bytes[field + 2] != '\t' &&
         bytes[field + 2] != '\r' && bytes[field + 2] != '\n'))
        return nullptr;
    bytes.replace(field, 2, "SAMPLE_ID");
    file.reset(cgats_readBuffer(bytes.data(), bytes.size()));
    return file && file->dataSets ? std::move(file) : nullptr;
}

int FieldIndex(const CGATSDataSet &set, const char *name)
{
    for (int32_t f = 0; f < set.fieldCount; ++f) {
        const char *text = nametable_getText(set.fields[f].value.name);
        if (text && std::string(text) == name)
            return f;
    }
    return -1;
}

// How a file's rows were read.
enum class RowsRead
{
    Ok,
    Unreadable,       // no readable first data table with ids and rows
    NoDeviceColumns,  // the chart's device columns are not all there (`missing`)
    IdNotHeld,        // a whole-number id beyond 64 bits
};

// The ids and device values of the rows of the first data table; the
// device columns are the chart's (`columns` empty: take CMYK, else RGB,
// and answer them). Unreadable when the table has no id column or, for the
// chart, no device columns, and when it was cut by the end of the file
// (fewer rows than its NUMBER_OF_SETS declares, or a row cut short).
RowsRead ReadRows(const std::wstring &path, std::vector<std::string> &columns, Rows &rows,
                  std::vector<std::string> &missing)
{
    const CgatsPtr file = ReadTable(path);
    if (!file)
        return RowsRead::Unreadable;
    const CGATSDataSet &set = *file->dataSets;
    int idColumn = FieldIndex(set, "SAMPLE_ID");
    if (idColumn < 0)
        idColumn = FieldIndex(set, "ID");
    if (idColumn < 0 || set.filledRows <= 0)
        return RowsRead::Unreadable;
    if (set.filledRows != set.rowCount || set.rowCount != set.declaredRows)
        return RowsRead::Unreadable;
    if (columns.empty()) {
        for (const auto &names : {std::vector<const char *>(kCmykColumns, kCmykColumns + 4),
                                  std::vector<const char *>(kRgbColumns, kRgbColumns + 3)}) {
            bool all = true;
            for (const char *name : names)
                all = all && FieldIndex(set, name) >= 0;
            if (all) {
                columns.assign(names.begin(), names.end());
                break;
            }
        }
        if (columns.empty())
            return RowsRead::Unreadable;
    }
    std::vector<int> deviceColumns;
    for (const std::string &name : columns) {
        deviceColumns.push_back(FieldIndex(set, name.c_str()));
        if (deviceColumns.back() < 0)
            missing.push_back(name);
    }
    if (!missing.empty())
        return RowsRead::NoDeviceColumns;
    for (int32_t r = 0; r < set.filledRows; ++r) {
        const CGATSCell *cells = set.rows[r];
        if (!cells)
            break;
        std::string id;
        if (!IdText(set, r, idColumn, id))
            return RowsRead::IdNotHeld;
        rows.ids.push_back(id);
        std::vector<DeviceValue> values;
        for (int column : deviceColumns) {
            DeviceValue value = 0.0;
            if (!CellNumber(set, r, column, value)) {
                values.clear();
                break;
            }
            values.push_back(value);
        }
        rows.device.push_back(values);
    }
    return rows.ids.empty() ? RowsRead::Unreadable : RowsRead::Ok;
}

MeasuredRowsMatch Refused(int code, const std::string &id = std::string())
{
    MeasuredRowsMatch match;
    match.code = code;
    match.id = id;
    return match;
}

} // namespace

MeasuredRowsMatch MatchMeasuredRows(const std::wstring &chartPath, const std::wstring &measuredPath,
                                    double tolerance)
{
    std::vector<std::string> columns, missing;
    Rows chart;
    if (ReadRows(chartPath, columns, chart, missing) != RowsRead::Ok)
        return Refused(MEASURED_ROWS_CHART_UNREADABLE);
    std::map<std::string, int> patchOfId;
    for (size_t p = 0; p < chart.ids.size(); ++p) {
        if (chart.ids[p].empty() || chart.device[p].empty() ||
            !patchOfId.emplace(chart.ids[p], static_cast<int>(p)).second)
            return Refused(MEASURED_ROWS_CHART_UNREADABLE);
    }

    Rows measured;
    switch (ReadRows(measuredPath, columns, measured, missing)) {
    case RowsRead::Ok:
        break;
    case RowsRead::NoDeviceColumns: {
        MeasuredRowsMatch match = Refused(MEASURED_ROWS_NO_DEVICE_COLUMNS);
        match.columns = missing;
        return match;
    }
    default:
        return Refused(MEASURED_ROWS_FILE_UNREADABLE);
    }
    MeasuredRowsMatch match;
    match.rowOfPatch.assign(chart.ids.size(), -1);
    for (size_t r = 0; r < measured.ids.size(); ++r) {
        const std::string &id = measured.ids[r];
        if (id.empty())
            return Refused(MEASURED_ROWS_NO_ID);
        const auto found = patchOfId.find(id);
        if (found == patchOfId.end())
            return Refused(MEASURED_ROWS_UNKNOWN_ID, id);
        int &row = match.rowOfPatch[static_cast<size_t>(found->second)];
        if (row >= 0)
            return Refused(MEASURED_ROWS_DUPLICATE_ID, id);
        row = static_cast<int>(r);
        const std::vector<DeviceValue> &expected = chart.device[static_cast<size_t>(found->second)];
        const std::vector<DeviceValue> &values = measured.device[r];
        bool same = values.size() == expected.size();
        for (size_t c = 0; same && c < values.size(); ++c)
            same = std::fabs(values[c] - expected[c]) <= tolerance;
        if (!same)
            return Refused(MEASURED_ROWS_DEVICE_VALUES, id);
    }
    for (size_t p = 0; p < match.rowOfPatch.size(); ++p)
        if (match.rowOfPatch[p] < 0)
            return Refused(MEASURED_ROWS_MISSING_ID, chart.ids[p]);
    return match;
}
