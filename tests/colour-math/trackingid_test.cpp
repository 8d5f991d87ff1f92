// Tracking ids: packing a date into its count, the nine-character text in
// the engine's alphabet, and ids made from moments in local time.

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <set>
#include <string>

#include "colour-math/app/trackingid.h"
#include "engine/profile/trackingid.h"

namespace
{

std::string Ascii(const std::wstring &text)
{
    std::string out;
    for (wchar_t c : text)
        out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    return out;
}

// The text of an id given by its symbol numbers (-1 for the hyphen).
std::wstring FromSymbols(std::initializer_list<int> symbols)
{
    std::wstring text;
    for (int n : symbols)
        text.push_back(n < 0 ? L'-' : static_cast<wchar_t>(PROF_TRACKING_ID_ALPHABET[n]));
    return text;
}

// The local moment of a date and time (month 1..12).
std::time_t LocalMoment(int year, int month, int day, int hour, int minute, int second)
{
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    parts.tm_isdst = -1;
    return std::mktime(&parts);
}

struct PackCase {
    int year, month0, day, hour, minute, second;
    std::uint32_t count;
};

TEST(TrackingId, PackTimeCounts)
{
    const PackCase cases[] = {
        {2014, 0, 1, 0, 0, 0, 1832112000u},
        {2014, 11, 31, 23, 59, 59, 1861574399u},
        {2013, 8, 25, 12, 30, 15, 0x6CB0A957u},
        // The 31st shares the day value 0 with a day that never occurs.
        {2014, 0, 31, 0, 0, 0, 1832112000u - 86400u},
        // Years repeat every 133 years.
        {2014 + 133, 0, 1, 0, 0, 0, 1832112000u},
        // The largest count: year value 132, December, the 30th, 23:59:59.
        {2089, 11, 30, 23, 59, 59, 4274726399u},
    };
    for (const PackCase &c : cases)
        EXPECT_EQ(CTrackingId::PackTime(c.year, c.month0, c.day, c.hour, c.minute, c.second),
                  c.count)
            << c.year << "-" << c.month0 + 1 << "-" << c.day << " " << c.hour << ":" << c.minute
            << ":" << c.second;
}

TEST(TrackingId, NeighbouringMomentsCountApart)
{
    const std::uint32_t base = CTrackingId::PackTime(2020, 5, 14, 10, 20, 30);
    EXPECT_EQ(CTrackingId::PackTime(2020, 5, 14, 10, 20, 31), base + 1);
    EXPECT_EQ(CTrackingId::PackTime(2020, 5, 14, 10, 21, 30), base + 60);
    EXPECT_EQ(CTrackingId::PackTime(2020, 5, 14, 11, 20, 30), base + 3600);
    EXPECT_EQ(CTrackingId::PackTime(2020, 5, 15, 10, 20, 30), base + 86400);
    EXPECT_EQ(CTrackingId::PackTime(2020, 6, 14, 10, 20, 30), base + 31u * 86400u);
    EXPECT_EQ(CTrackingId::PackTime(2021, 5, 14, 10, 20, 30), base + 12u * 31u * 86400u);
}

TEST(TrackingId, FormatWritesSymbolsMostSignificantFirst)
{
    EXPECT_EQ(CTrackingId::Format(1832112000u), FromSymbols({6, 13, 3, 3, -1, 12, 15, 8, 0}));
    EXPECT_EQ(CTrackingId::Format(1861574399u), FromSymbols({6, 14, 15, 5, -1, 5, 14, 15, 15}));
    EXPECT_EQ(CTrackingId::Format(0x6CB0A957u), FromSymbols({6, 12, 11, 0, -1, 10, 9, 5, 7}));
    EXPECT_EQ(CTrackingId::Format(0u), FromSymbols({0, 0, 0, 0, -1, 0, 0, 0, 0}));
    EXPECT_EQ(CTrackingId::Format(0x01234567u), FromSymbols({0, 1, 2, 3, -1, 4, 5, 6, 7}));
    EXPECT_EQ(CTrackingId::Format(0x89ABCDEFu), FromSymbols({8, 9, 10, 11, -1, 12, 13, 14, 15}));
}

TEST(TrackingId, MadeFromLocalTime)
{
    EXPECT_EQ(CTrackingId(LocalMoment(2014, 1, 1, 0, 0, 0)).ToString(),
              CTrackingId::Format(1832112000u));
    EXPECT_EQ(CTrackingId(LocalMoment(2014, 12, 31, 23, 59, 59)).ToString(),
              CTrackingId::Format(1861574399u));
    EXPECT_EQ(CTrackingId(LocalMoment(2013, 9, 25, 12, 30, 15)).ToString(),
              CTrackingId::Format(0x6CB0A957u));
}

// Ids over a sweep of moments from 1970 to 2100 all pass the engine's
// check, and moments within one day never share an id.
TEST(TrackingId, EveryIdPassesTheEngineCheck)
{
    const std::time_t start = LocalMoment(1970, 1, 2, 0, 0, 0);
    const std::time_t end = LocalMoment(2100, 1, 1, 0, 0, 0);
    ASSERT_LT(start, end);
    int checked = 0;
    for (std::time_t t = start; t < end; t += 7 * 86400 + 3 * 3600 + 17 * 60 + 29) {
        const std::wstring id = CTrackingId(t).ToString();
        ASSERT_EQ(id.size(), 9u);
        EXPECT_EQ(prof_IsValidTrackingId(Ascii(id).c_str()), 1) << Ascii(id);
        ++checked;
    }
    EXPECT_GT(checked, 6000);

    std::set<std::wstring> day;
    const std::time_t midnight = LocalMoment(2024, 3, 15, 0, 0, 0);
    for (int s = 0; s < 86400; s += 37)
        day.insert(CTrackingId(midnight + s).ToString());
    EXPECT_EQ(day.size(), (86400u + 36u) / 37u);
}

} // namespace
