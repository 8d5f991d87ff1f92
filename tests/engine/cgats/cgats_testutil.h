#ifndef TESTS_ENGINE_CGATS_CGATS_TESTUTIL_H
#define TESTS_ENGINE_CGATS_CGATS_TESTUTIL_H

// Helpers of the CGATS reader tests: reading a text through a temporary
// file, and short accessors for headers, columns and cells.

#include "engine/brain/nametable.h"
#include "engine/cgats/cgats.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

namespace cgatstest {

struct FileDeleter {
    void operator()(CGATSFile *f) const { cgats_freeFile(&f); }
};
using FilePtr = std::unique_ptr<CGATSFile, FileDeleter>;

inline std::string tempPath(const char *stem)
{
    static std::atomic<int> counter{0};
    const char *dir = getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/quillar_cgats_" + std::to_string(getpid()) + "_" +
           std::to_string(counter++) + "_" + stem;
}

inline void writeFile(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), (std::streamsize)bytes.size());
}

// Reads the bytes as a file through cgats_readFile.
inline FilePtr readText(const std::string &bytes)
{
    std::string path = tempPath("case.txt");
    writeFile(path, bytes);
    FilePtr file(cgats_readFile(path.c_str(), 1));
    unlink(path.c_str());
    return file;
}

inline std::string systemFixture(const char *name)
{
    return std::string(QUILLAR_TEST_DATA) + "/cgats/system/" + name;
}

inline const char *header(const CGATSFile *f, const char *key) { return cgats_getKeywordValue(f, key); }

inline int dataSetCount(const CGATSFile *f)
{
    int n = 0;
    for (const CGATSDataSet *s = f->dataSets; s; s = s->next)
        ++n;
    return n;
}

inline const CGATSDataSet *dataSet(const CGATSFile *f, int index)
{
    const CGATSDataSet *s = f->dataSets;
    while (s && index-- > 0)
        s = s->next;
    return s;
}

inline std::string columnName(const CGATSDataSet *s, int column)
{
    const char *t = s->fields[column].type == IT8_KEYWORD ? nametable_getText(s->fields[column].value.name) : nullptr;
    return t ? t : "";
}

inline int headerCount(const CGATSFile *f, const char *key)
{
    uint32_t name = nametable_intern(key);
    int n = 0;
    for (const CGATSKeyword *e = f->header; e; e = e->next)
        n += e->name == name;
    return n;
}

// A cell as a readable text: "i:5", "r:1.5", "w:NAME", "s:text" or "-".
inline std::string cellText(const CGATSDataSet *s, int row, int column)
{
    if (!s->rows || !s->rows[row])
        return "null-row";
    const CGATSCell &c = s->rows[row][column];
    switch (c.type) {
    case IT8_INTEGER: return "i:" + std::to_string(c.value.i);
    case IT8_REAL: {
        char text[64];
        snprintf(text, sizeof text, "r:%g", (double)c.value.f);
        return text;
    }
    case IT8_KEYWORD: {
        const char *t = nametable_getText(c.value.name);
        return std::string("w:") + (t ? t : "?");
    }
    case IT8_STRING: return std::string("s:") + c.value.text;
    default: return "-";
    }
}

inline std::string rowText(const CGATSDataSet *s, int row)
{
    std::string out;
    for (int c = 0; c < s->fieldCount; ++c)
        out += (c ? " " : "") + cellText(s, row, c);
    return out;
}

// Everything a parsed file holds, as text, for comparing two reads.
inline std::string dump(const CGATSFile *f)
{
    if (!f)
        return "NULL";
    std::string out;
    for (int i = 0; i < f->declaredCount; ++i)
        out += std::string("declared ") + nametable_getText(f->declared[i]) + "\n";
    for (const CGATSKeyword *e = f->header; e; e = e->next)
        out += std::string("header ") + nametable_getText(e->name) + "=" + e->value + "\n";
    for (const CGATSDataSet *s = f->dataSets; s; s = s->next) {
        char white[128];
        snprintf(white, sizeof white, "set %g %g %g %d %d %d/%d of %d\n", (double)s->whiteX, (double)s->whiteY,
                 (double)s->whiteZ, s->instrumentFlag, s->emissive, s->filledRows, s->rowCount, s->declaredRows);
        out += white;
        for (int w = 0; w < s->wideCount; ++w)
            out += "wide " + std::to_string(s->wide[w].row) + "," + std::to_string(s->wide[w].column) + "=" +
                   std::to_string(s->wide[w].value) + (s->wide[w].beyond64 ? " beyond 64 bits" : "") + "\n";
        for (int c = 0; c < s->fieldCount; ++c)
            out += columnName(s, c) + " ";
        out += "\n";
        for (int r = 0; r < s->rowCount; ++r)
            out += rowText(s, r) + "\n";
    }
    return out;
}

}  // namespace cgatstest

#endif
