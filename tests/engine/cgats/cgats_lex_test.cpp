// The CGATS lexer's token kinds and values.

#include "cgats_testutil.h"

#include <math.h>
#include <stdio.h>
#include <string>
#include <vector>

namespace {

// Every token of the text after its identification line as "kind:value",
// and the end-of-file mark.
struct Lexed {
    std::vector<std::string> tokens;
    int eofMark;
};

Lexed lexAll(const std::string &text)
{
    FILE *stream = fmemopen(const_cast<char *>(text.data()), text.size(), "rb");
    EXPECT_NE(stream, nullptr);
    CGATSParseState state;
    EXPECT_EQ(cgats_lexBegin(stream, &state), 0);
    Lexed out{{}, 0};
    for (int kind; (kind = cgats_lex(&state)) != 0;) {
        std::string t = std::to_string(kind) + ":";
        if (kind == IT8_INTEGER)
            t += std::to_string(state.value.i);
        else if (kind == IT8_REAL)
            t += std::to_string(state.value.f);
        else if (kind == IT8_STRING)
            t += state.value.text;
        else if (kind != IT8_KW_NUMBER_OF_FIELDS && kind != IT8_KW_BEGIN_DATA_FORMAT &&
                 kind != IT8_KW_END_DATA_FORMAT && kind != IT8_KW_NUMBER_OF_SETS && kind != IT8_KW_BEGIN_DATA &&
                 kind != IT8_KW_END_DATA && kind != IT8_KW_KEYWORD) {
            const char *n = nametable_getText(state.value.name);
            t += n ? n : "?";
        }
        out.tokens.push_back(t);
    }
    out.eofMark = state.eofMark;
    CGATSFile *file = state.file;
    cgats_lexEnd(&state);
    cgats_freeFile(&file);
    fclose(stream);
    return out;
}

struct TokenCase {
    const char *text;
    std::string expected;
};

std::string k(int kind, const std::string &value = "") { return std::to_string(kind) + ":" + value; }

TEST(CgatsLex, KindsAndValues)
{
    const TokenCase cases[] = {
        {"SPECTRAL_380", k(IT8_KW_SPECTRAL, "SPECTRAL_380")},
        {"nm380", k(IT8_KW_SPECTRAL, "nm380")},
        {"SPECTRAL_", k(IT8_KEYWORD, "SPECTRAL_")},
        {"nm", k(IT8_KEYWORD, "nm")},
        {"ILLUMINATION_NAME", k(IT8_KW_ILLUMINANT, "ILLUMINANT")},
        {"SampleID", k(IT8_KW_SAMPLE_ID, "SAMPLE_ID")},
        {"Sample_ID", k(IT8_KEYWORD, "Sample_ID")},
        {"lab_l", k(IT8_KEYWORD, "lab_l")},
        {"ORIGINATORS", k(IT8_KEYWORD, "ORIGINATORS")},
        {"CMYK_Cyan", k(IT8_KEYWORD, "CMYK_Cyan")},
        {"LAB_DE_2000x", k(IT8_KEYWORD, "LAB_DE_2000x")},
        {"SPECTRAL_380A", k(IT8_KEYWORD, "SPECTRAL_380A")},
        {"CMYK_C-1", k(IT8_KEYWORD, "CMYK_C-1")},
        {"CMYK_C7", k(IT8_KEYWORD, "CMYK_C7")},
        {"LAB_DE_2000", k(IT8_KW_LAB, "LAB_DE_2000")},
        {"MEAN_DE", k(IT8_KW_LAB, "MEAN_DE")},
        {"CHI_SQD_PAR", k(IT8_KW_STDEV, "CHI_SQD_PAR")},
        {"D_VISUAL", k(IT8_KW_D, "D_VISUAL")},
        {"PC3_1", k(IT8_KW_PC, "PC3_1")},
        {"PC3_1A", k(IT8_KEYWORD, "PC3_1A")},
        {"PC3_", k(IT8_KEYWORD, "PC3_")},
        {"SPOT_2", k(IT8_KW_SPOT, "SPOT_2")},
        {"SPOT_1A", k(IT8_KEYWORD, "SPOT_1A")},
        {"NumberOfStrips", k(IT8_KW_NumberOfStrips, "NumberOfStrips")},
        {"12abc", k(IT8_KEYWORD, "12abc")},
        {"A-1", k(IT8_KEYWORD, "A-1")},
        {"/path$%&", k(IT8_KEYWORD, "/path$%&")},
        {"BEGIN_DATA", k(IT8_KW_BEGIN_DATA)},
        {"BEGIN_DATA_FORMAT", k(IT8_KW_BEGIN_DATA_FORMAT)},
        {"BEGIN_DATAX", k(IT8_KEYWORD, "BEGIN_DATAX")},
        {"+7", k(IT8_INTEGER, "7")},
        {"-0", k(IT8_INTEGER, "0")},
        {"007", k(IT8_INTEGER, "7")},
        {"-.5", k(IT8_REAL, std::to_string(-0.5f))},
        {"+1.e-2", k(IT8_REAL, std::to_string(0.01f))},
        {"3,75", k(IT8_REAL, std::to_string(3.75f))},
        {"1.0e+400", k(IT8_REAL, std::to_string(HUGE_VALF))},
        {"\"\"", k(IT8_STRING, "")},
        {"\"\xC3\xA4\t#\"", k(IT8_STRING, "\xC3\xA4\t#")},
    };
    for (const TokenCase &c : cases) {
        SCOPED_TRACE(c.text);
        Lexed l = lexAll(std::string("CGATS.17\n") + c.text + "\n");
        ASSERT_EQ(l.tokens.size(), 1u);
        EXPECT_EQ(l.tokens[0], c.expected);
        EXPECT_EQ(l.eofMark, 1);
    }
}

TEST(CgatsLex, EndOfFileMark)
{
    struct Case {
        std::string text;
        size_t tokens;
        int mark;
    } cases[] = {
        {"", 0, 1},
        {"CGATS.17", 0, 1},
        {"CGATS.17\n1 2 # c", 2, 1},
        {"CGATS.17\n1 \"open", 1, 0},
        {"CGATS.17\n1 \\ 2", 1, 0},
        {"CGATS.17\n1 \x7f", 1, 0},
        {"CGATS.17\n1 \x0c", 1, 0},
        {"CGATS.17\n1 \x80", 1, 0},
        {"CGATS.17\n1 ;", 1, 0},
        {"CGATS.17\n+", 0, 0},
        {" CGATS.17\n1", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        Lexed l = lexAll(c.text);
        EXPECT_EQ(l.tokens.size(), c.tokens);
        EXPECT_EQ(l.eofMark, c.mark);
    }
}

TEST(CgatsLex, TokensLongerThanTheInputChunk)
{
    std::string longWord(100000, 'W');
    std::string longString(70000, 'x');
    longString[123] = '\n';
    Lexed l = lexAll("CGATS.17\n" + longWord + " \"" + longString + "\" 5");
    ASSERT_EQ(l.tokens.size(), 3u);
    EXPECT_EQ(l.tokens[0], k(IT8_KEYWORD, longWord));
    EXPECT_EQ(l.tokens[1], k(IT8_STRING, longString));
    EXPECT_EQ(l.tokens[2], k(IT8_INTEGER, "5"));
    EXPECT_EQ(l.eofMark, 1);
}

}  // namespace
