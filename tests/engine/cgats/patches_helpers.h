#ifndef TESTS_ENGINE_CGATS_PATCHES_HELPERS_H
#define TESTS_ENGINE_CGATS_PATCHES_HELPERS_H

// Helpers of the patch and grid tests: an independent plain-text reading of
// the data rows of a measurement file, and owning pointers.

#include "engine/cgats/cgatspatches.h"
#include "tests/engine/cgats/cgats_testutil.h"

#include <array>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace patchtest {

struct PatchDeleter {
    void operator()(PatchData *d) const { cgats_freePatchData(&d); }
};
using PatchPtr = std::unique_ptr<PatchData, PatchDeleter>;

inline std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The data rows of a one-table file as named columns of numbers (quoted
// cells are kept as text in `names`).
struct Table {
    std::vector<std::string> fields;
    std::vector<std::map<std::string, double>> rows;
    std::vector<std::map<std::string, std::string>> texts;
};

inline Table readTable(const std::string &text)
{
    Table t;
    std::istringstream in(text);
    std::string line;
    bool format = false, data = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::istringstream words(line);
        std::string first;
        words >> first;
        if (first == "BEGIN_DATA_FORMAT") { format = true; continue; }
        if (first == "END_DATA_FORMAT") { format = false; continue; }
        if (first == "BEGIN_DATA") { data = true; continue; }
        if (first == "END_DATA") { data = false; continue; }
        if (format) {
            std::istringstream f(line);
            std::string name;
            while (f >> name)
                t.fields.push_back(name);
        } else if (data && !first.empty()) {
            std::istringstream cells(line);
            std::map<std::string, double> row;
            std::map<std::string, std::string> texts;
            std::string cell;
            for (size_t c = 0; c < t.fields.size() && cells >> cell; ++c) {
                if (cell.front() == '"')
                    texts[t.fields[c]] = cell.substr(1, cell.size() - 2);
                else
                    row[t.fields[c]] = std::stod(cell);
            }
            t.rows.push_back(row);
            t.texts.push_back(texts);
        }
    }
    return t;
}

inline std::array<int, 4> cmykOf(const std::map<std::string, double> &row)
{
    return {int(row.at("CMYK_C") + 0.5), int(row.at("CMYK_M") + 0.5), int(row.at("CMYK_Y") + 0.5),
            int(row.at("CMYK_K") + 0.5)};
}

inline std::array<int, 4> cmykOf(const PatchRecord &p)
{
    return {int(p.device[3]), int(p.device[4]), int(p.device[5]), int(p.device[6])};
}

inline PatchPtr analyse(CGATSFile *f, int merge, const double *white = nullptr)
{
    return PatchPtr(cgats_analysePatches(f, 0, 0, merge, white));
}

}  // namespace patchtest

#endif
