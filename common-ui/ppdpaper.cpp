/*
 * Collects the paper sizes from the text of a PPD printer description. ReadPpdPaperSizes loads the
 * file with ReadPpdText and hands the text to ParsePpdPaperSizes, which cuts it into lines, passes
 * the paper dimension lines to ReadEntry and starts its list afresh at the first default line.
 * ReadEntry has both sides checked by ReadSide, and an entry that fails is left out without
 * stopping the rest. Results are appended to the caller's vector, so its earlier contents stay.
 */
#include "common-ui/ppdpaper.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/brain/datapath.h"

namespace commonui {

namespace {

constexpr std::string_view kPaperDimension = "*PaperDimension";
constexpr std::string_view kDefaultPaperDimension = "*DefaultPaperDimension";

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// True when `line` begins with the main keyword `keyword` followed by a
// blank or a colon (so "*PaperDimensionX" is another keyword).
bool StartsWithKeyword(std::string_view line, std::string_view keyword)
{
    // A line shorter than the keyword simply compares unequal. The size test must come before the
    // character after the keyword is read.
    return line.substr(0, keyword.size()) == keyword &&
           (line.size() == keyword.size() || IsBlank(line[keyword.size()]) ||
            line[keyword.size()] == ':');
}

std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The bytes of `text`, all of them: a NUL byte in a damaged file neither
// ends the text nor empties a keyword that was checked to be non-empty.
wxString Latin1(std::string_view text)
{
    return wxString(text.data(), wxConvISO8859_1, text.size());
}

// A paper side: decimal digits with an optional fraction, which is dropped;
// false for anything else or a value outside 1 .. kPpdMaxPaperSide.
bool ReadSide(std::string_view text, int &side)
{
    // "12.7" and "12." give 12, while ".5", "0.9" and "-3" are refused. The limit is tested after
    // each digit, so a long run of digits ends the loop early.
    size_t i = 0;
    long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > kPpdMaxPaperSide)
            return false;
    }
    if (i == 0)
        return false;
    if (i < text.size() && text[i] == '.') {
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        }
    }
    if (i != text.size() || value < 1)
        return false;
    side = static_cast<int>(value);
    return true;
}

// One "*PaperDimension <keyword>[/<translation>]: "<width> <height>"" line.
bool ReadEntry(std::string_view line, PpdPaperSize &size)
{
    // The caller must have matched the keyword already. For *PaperDimension A4/A4 Paper: "595 842"
    // the keyword is A4, the translation "A4 Paper" and the sides 595 and 842.
    line.remove_prefix(kPaperDimension.size());
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos)
        return false;
    const std::string_view option = Trimmed(line.substr(0, colon));
    const size_t slash = option.find('/');
    const std::string_view keyword = option.substr(0, slash);
    if (keyword.empty())
        return false;
    std::string_view value = line.substr(colon + 1);
    const size_t open = value.find('"');
    if (open == std::string_view::npos)
        return false;
    value.remove_prefix(open + 1);
    const size_t close = value.find('"');
    if (close == std::string_view::npos)
        return false;
    value = Trimmed(value.substr(0, close));
    // The first blank splits the sides. A third number stays in the second part, where its blank
    // makes ReadSide refuse it; a missing second number leaves an empty part, also refused.
    size_t blank = 0;
    while (blank < value.size() && !IsBlank(value[blank]))
        ++blank;
    if (!ReadSide(value.substr(0, blank), size.width) ||
        !ReadSide(Trimmed(value.substr(blank)), size.height))
        return false;
    size.keyword = Latin1(keyword);
    size.translation = slash == std::string_view::npos ? wxString() : Latin1(option.substr(slash + 1));
    return true;
}

} // namespace

bool ReadPpdText(const wxString &path, std::string &text)
{
    char *bytes = nullptr;
    size_t size = 0;
    if (brain_ReadDataFile(path.fn_str(), SIZE_MAX - 1, &bytes, &size) != 0)
        return false;
    text.assign(bytes, size);
    std::free(bytes);
    // Bytes outside ASCII become '?' one for one, so the length and the line ends stay the same.
    for (char &c : text)
        if (static_cast<unsigned char>(c) & 0x80)
            c = '?';
    return true;
}

void ParsePpdPaperSizes(const std::string &text, std::vector<PpdPaperSize> &sizes,
                        wxString *defaultKeyword)
{
    // Collected apart, so that a default line can drop this text's entries without touching what
    // the caller's vector already holds.
    std::vector<PpdPaperSize> found;
    bool defaultSeen = false;
    const std::string_view all(text);
    size_t at = 0;
    while (at < all.size()) {
        size_t end = at;
        while (end < all.size() && all[end] != '\n' && all[end] != '\r')
            ++end;
        const std::string_view line = all.substr(at, end - at);
        at = end;
        // A line may end in \n, \r or \r\n; for the pair this step passes the \r and the next one
        // the \n.
        if (at < all.size() && all[at] == '\r' && at + 1 < all.size() && all[at + 1] == '\n')
            ++at;
        if (at < all.size())
            ++at;

        if (StartsWithKeyword(line, kPaperDimension)) {
            PpdPaperSize size;
            if (ReadEntry(line, size))
                found.push_back(size);
        } else if (!defaultSeen && StartsWithKeyword(line, kDefaultPaperDimension)) {
            // Only the entries below the default line count.
            defaultSeen = true;
            // With Letter above the default line and A4 below it, only A4 is left. Later default
            // lines change nothing.
            found.clear();
            if (defaultKeyword != nullptr) {
                // The name is what follows the first blank, as A4 in "*DefaultPaperDimension: A4".
                // Without any default line the caller's string stays as it was.
                const size_t blank = line.find_first_of(" \t");
                const std::string_view name =
                    blank == std::string_view::npos ? std::string_view() : Trimmed(line.substr(blank + 1));
                *defaultKeyword = Latin1(name);
            }
        }
    }
    sizes.insert(sizes.end(), found.begin(), found.end());
}

// When the file cannot be read `sizes` is left alone; a file without usable entries still returns
// true.
bool ReadPpdPaperSizes(const wxString &path, std::vector<PpdPaperSize> &sizes)
{
    std::string text;
    if (!ReadPpdText(path, text))
        return false;
    ParsePpdPaperSizes(text, sizes);
    return true;
}

} // namespace commonui
