#ifndef TESTS_ENGINE_CHART_CHART_TEST_UTIL_H
#define TESTS_ENGINE_CHART_CHART_TEST_UTIL_H

#include <array>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/chart/chart.h"

namespace charttest {

// A layout record with everything zero but the fields given.
inline ChartLayout makeLayout(uint32_t code, int set, uint32_t model, int pageSize = CHART_PAGE_A4,
                              int width = 0, int height = 0)
{
    ChartLayout l{};
    l.layoutCode = code;
    l.patchSet = set;
    l.colorModel = model;
    l.jobSettings = -1;
    l.pageSize = pageSize;
    l.pageWidth = width;
    l.pageHeight = height;
    return l;
}

// The rows of a CGATS measurement file's data table, as field -> text.
inline std::vector<std::map<std::string, std::string>> readCgats(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> fields;
    std::vector<std::map<std::string, std::string>> rows;
    std::string line;
    int state = 0;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream words(line);
        std::string first;
        words >> first;
        if (state == 0 && first == "BEGIN_DATA_FORMAT") {
            state = 1;
        } else if (state == 1) {
            if (first == "END_DATA_FORMAT") {
                state = 2;
            } else {
                std::istringstream all(line);
                for (std::string w; all >> w;) fields.push_back(w);
            }
        } else if (state == 2 && first == "BEGIN_DATA") {
            state = 3;
        } else if (state == 3) {
            if (first == "END_DATA") break;
            if (first.empty()) continue;
            std::istringstream all(line);
            std::map<std::string, std::string> row;
            for (size_t i = 0; i < fields.size(); i++) {
                std::string w;
                all >> w;
                if (w.size() >= 2 && w.front() == '"' && w.back() == '"') w = w.substr(1, w.size() - 2);
                row[fields[i]] = w;
            }
            rows.push_back(row);
        }
    }
    return rows;
}

inline std::array<float, 4> cmykOf(const std::map<std::string, std::string> &row)
{
    return {std::stof(row.at("CMYK_C")), std::stof(row.at("CMYK_M")), std::stof(row.at("CMYK_Y")),
            std::stof(row.at("CMYK_K"))};
}

inline std::string systemCgats(const char *name) { return std::string(QUILLAR_TEST_DATA) + "/cgats/system/" + name; }

}  // namespace charttest

#endif
