// Damaged copies of a real measurement file never crash the reader, and
// whatever it accepts is a consistent structure. Run it in the sanitizer
// builds to catch memory and undefined-behaviour faults.

#include "cgats_testutil.h"

#include <fstream>
#include <iterator>
#include <random>
#include <stdio.h>
#include <string>

using namespace cgatstest;

namespace {

// Checks the invariants a caller relies on when walking a parsed file.
void checkStructure(const CGATSFile *f)
{
    ASSERT_TRUE(f->declaredCount == 0 || f->declared != nullptr);
    for (const CGATSKeyword *e = f->header; e; e = e->next)
        ASSERT_NE(e->value, nullptr);
    for (const CGATSDataSet *s = f->dataSets; s; s = s->next) {
        ASSERT_GE(s->fieldCount, 0);
        ASSERT_GE(s->rowCount, 0);
        ASSERT_LE(s->filledRows, s->rowCount);
        ASSERT_TRUE(s->fieldCount == 0 || s->fields != nullptr);
        ASSERT_TRUE(s->rowCount == 0 || s->rows != nullptr);
        for (int c = 0; c < s->fieldCount; ++c)
            ASSERT_TRUE(s->fields[c].type == 0 || s->fields[c].type == IT8_KEYWORD);
        for (int r = 0; r < s->rowCount; ++r) {
            if (r < s->filledRows) {
                ASSERT_NE(s->rows[r], nullptr);
            }
            if (!s->rows[r])
                continue;
            for (int c = 0; c < s->fieldCount; ++c) {
                const CGATSCell &cell = s->rows[r][c];
                if (r < s->filledRows) {
                    ASSERT_NE(cell.type, 0);
                }
                if (cell.type == IT8_STRING) {
                    ASSERT_NE(cell.value.text, nullptr);
                }
            }
        }
    }
}

TEST(CgatsMutation, DamagedCopiesOfFogra39)
{
    std::ifstream in(systemFixture("FOGRA39L.ti3"), std::ios::binary);
    const std::string original((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(original.size(), 100000u);
    // Bytes that steer the lexer and grammar into their less common paths.
    const char interesting[] = "\"\\#.,+-eE0159_ \r\n\t\x00\xff" "A";
    std::mt19937 random(20261216);
    int accepted = 0;
    constexpr int kCopies = 10000;
    for (int i = 0; i < kCopies; ++i) {
        std::string copy = original;
        const int edits = 1 + (int)(random() % 4);
        for (int e = 0; e < edits; ++e) {
            size_t at = random() % copy.size();
            switch (random() % 5) {
            case 0: copy[at] = (char)(random() & 0xff); break;
            case 1: copy[at] = interesting[random() % (sizeof interesting - 1)]; break;
            case 2: copy.erase(at, 1 + random() % 16); break;
            case 3: copy.insert(at, 1, interesting[random() % (sizeof interesting - 1)]); break;
            default: copy.resize(at); break;
            }
            if (copy.empty())
                break;
        }
        FILE *stream = fmemopen(copy.empty() ? nullptr : copy.data(), copy.size(), "rb");
        if (!stream) {
            // fmemopen refuses an empty buffer; an empty input is read by the table tests.
            continue;
        }
        FilePtr f(cgats_readStream(stream));
        fclose(stream);
        if (f) {
            ++accepted;
            checkStructure(f.get());
        }
    }
    // Most single edits land in the data block and keep the file readable;
    // a reader that refused everything would not be tested at all here.
    EXPECT_GT(accepted, kCopies / 10);
    EXPECT_LT(accepted, kCopies);
}

}  // namespace
