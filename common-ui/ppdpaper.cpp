#include "common-ui/ppdpaper.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace commonui {

bool ReadPpdText(const wxString &path, std::string &text)
{
    FILE *file = std::fopen(path.fn_str(), "rb");
    if (file == nullptr)
        return false;
    text.clear();
    char buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, got);
    std::fclose(file);
    for (char &c : text)
        if (static_cast<unsigned char>(c) & 0x80)
            c = '?';
    return true;
}

bool ReadPpdPaperSizes(const wxString &path, std::vector<PpdPaperSize> &sizes)
{
    std::string text;
    if (!ReadPpdText(path, text))
        return false;
    const size_t def = text.find("DefaultPaperDimension");
    if (def != std::string::npos) {
        const size_t eol = text.find('\n', def);
        text = eol == std::string::npos ? std::string() : text.substr(eol + 1);
    }
    size_t at;
    while ((at = text.find("PaperDimension")) != std::string::npos) {
        text.erase(0, at);
        const size_t eol = text.find('\n');
        const std::string line = text.substr(0, eol);
        text = eol == std::string::npos ? std::string() : text.substr(eol + 1);
        // "<first word> keyword/translation: "width height""
        const size_t colon = line.find(':');
        std::string key = line.substr(0, colon);
        const size_t blank = key.find(' ');
        key = blank == std::string::npos ? std::string() : key.substr(blank + 1);
        const size_t slash = key.find('/');
        std::string value = colon == std::string::npos ? std::string() : line.substr(colon + 1);
        const size_t quote = value.find('"');
        value = quote == std::string::npos ? std::string() : value.substr(quote + 1);
        value = value.substr(0, value.find('"'));
        const size_t space = value.find(' ');
        const std::string width = value.substr(0, space);
        const std::string height =
            space == std::string::npos ? std::string() : value.substr(space + 1);
        PpdPaperSize size;
        size.keyword = wxString(key.substr(0, slash).c_str(), wxConvISO8859_1);
        if (slash != std::string::npos)
            size.translation = wxString(key.substr(slash + 1).c_str(), wxConvISO8859_1);
        size.width = static_cast<int>(std::strtol(width.c_str(), nullptr, 10));
        size.height = static_cast<int>(std::strtol(height.c_str(), nullptr, 10));
        sizes.push_back(size);
    }
    return true;
}

} // namespace commonui
