/*
 * Formats numbers under a temporary "C" locale and escapes text for XML. FormatNumberC holds a
 * CLocaleScope while it prints, so the switch is undone on each way out; it applies to the calling
 * thread and leaves others alone.
 */
#include "kelpin/src/Model/Verification/numberformat.h"

#include <clocale>
#include <cstdio>
#include <locale.h>

namespace kelpin {

namespace {

// Switches the calling thread to the "C" locale for its lifetime.
class CLocaleScope
{
public:
    CLocaleScope()
    {
        static locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
        if (cLocale)
            m_previous = uselocale(cLocale);
    }
    ~CLocaleScope()
    {
        // A null m_previous means that no switch took place, so nothing is restored.
        if (m_previous)
            uselocale(m_previous);
    }
    CLocaleScope(const CLocaleScope &) = delete;
    CLocaleScope &operator=(const CLocaleScope &) = delete;

private:
    locale_t m_previous = static_cast<locale_t>(0);
};

} // namespace

std::string FormatNumberC(const char *format, double value)
{
    CLocaleScope scope;
    char buffer[512];
    const int n = std::snprintf(buffer, sizeof buffer, format, value);
    if (n < 0)
        return std::string();
    if (static_cast<size_t>(n) < sizeof buffer)
        return std::string(buffer, static_cast<size_t>(n));
    // snprintf returned the full length without the terminator: 600 characters need 601 bytes, and
    // the resize drops the last one again.
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(big.data(), big.size(), format, value);
    big.resize(static_cast<size_t>(n));
    return big;
}

std::string XmlEscape(const wxString &text)
{
    const wxScopedCharBuffer utf8 = text.utf8_str();
    std::string out;
    out.reserve(utf8.length());
    // Working byte by byte is correct for UTF-8, since the bytes of multi-byte characters are 0x80
    // or above and cannot equal these ASCII marks.
    for (size_t i = 0; i < utf8.length(); ++i) {
        const char c = utf8.data()[i];
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c; break;
        }
    }
    return out;
}

} // namespace kelpin
