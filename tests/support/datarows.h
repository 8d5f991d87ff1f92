// Measurement files rewritten as another module would write them: the data
// rows between "BEGIN_DATA" and "END_DATA" changed, the rest of the text
// kept.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace testsupport
{

// `text` with its data rows (each with its line end) passed through
// `change`; nothing when it has no data block.
inline std::optional<std::string> WithDataRowsChanged(const std::string &text,
                                                      const std::function<void(std::vector<std::string> &)> &change)
{
    const size_t data = text.find("\nBEGIN_DATA\n");
    if (data == std::string::npos)
        return std::nullopt;
    const size_t begin = data + 12;
    const size_t end = text.find("END_DATA\n", begin);
    if (end == std::string::npos)
        return std::nullopt;
    std::vector<std::string> rows;
    for (size_t at = begin; at < end;) {
        const size_t next = text.find('\n', at);
        rows.push_back(text.substr(at, next - at + 1));
        at = next + 1;
    }
    change(rows);
    std::string out = text.substr(0, begin);
    for (const std::string &row : rows)
        out += row;
    return out + text.substr(end);
}

} // namespace testsupport
