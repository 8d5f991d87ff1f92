#include "colour-math/app/trackingid.h"

#include "engine/profile/trackingid.h"

namespace
{

// x modulo n as a value in 0..n-1, also for negative x.
std::uint32_t Reduce(int x, int n)
{
    int r = x % n;
    return static_cast<std::uint32_t>(r < 0 ? r + n : r);
}

} // namespace

CTrackingId::CTrackingId(std::time_t moment)
{
    std::tm parts{};
    if (localtime_r(&moment, &parts) == nullptr)
        return;
    m_count = PackTime(parts.tm_year + 1900, parts.tm_mon, parts.tm_mday, parts.tm_hour,
                       parts.tm_min, parts.tm_sec);
}

std::wstring CTrackingId::ToString() const
{
    return Format(m_count);
}

std::uint32_t CTrackingId::PackTime(int year, int month, int day, int hour, int minute, int second)
{
    // The year counts as its full value plus 1900 (2014 counts as 3914), as
    // in the ids already carried by sessions, measurement files and profiles.
    const std::uint32_t y = Reduce(year % 133 + 1900 % 133, 133);
    std::uint32_t count = y * 12 + Reduce(month, 12);
    count = count * 31 + Reduce(day, 31);
    count = count * 24 + Reduce(hour, 24);
    count = count * 60 + Reduce(minute, 60);
    count = count * 60 + Reduce(second, 60);
    return count;
}

std::wstring CTrackingId::Format(std::uint32_t count)
{
    std::wstring text;
    text.reserve(PROF_TRACKING_ID_LENGTH);
    for (int group = 7; group >= 0; --group) {
        if (group == 3)
            text.push_back(L'-');
        const unsigned symbol = (count >> (4 * group)) & 0xFu;
        text.push_back(static_cast<wchar_t>(PROF_TRACKING_ID_ALPHABET[symbol]));
    }
    return text;
}
