// Tracking ids: the name of one matching session, carried by everything the
// session produces (measurement files, profiles). An id is made once from a
// moment in local time and shown as nine characters, four symbols, a hyphen
// and four symbols, in the engine's tracking-id alphabet.
//
// The moment is packed into a count of seconds in a calendar of its own:
// twelve months of 31 days each, years counted modulo 133, so ids repeat
// every 133 years. Each 4-bit group of the count, most significant first,
// becomes one symbol.
//
// Ids use local time: in the hour that repeats when daylight saving time
// ends, two moments an hour apart give the same id.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

class CTrackingId
{
public:
    // The id of `moment`, taken apart in the local time zone.
    explicit CTrackingId(std::time_t moment);

    // The nine-character text of the id, such as "58DD-C4E7".
    std::wstring ToString() const;

    // The count of a date and time: year as a full number (2014), month with
    // January as 0, day of the month 1..31, hour, minute, second. Each part is
    // reduced to its range (the year plus 1900 modulo 133, the month modulo
    // 12, the day modulo 31 so the 31st counts as 0, hour modulo 24, minute
    // and second modulo 60), then count = ((((Y*12 + M)*31 + D)*24 + h)*60 +
    // m)*60 + s.
    static std::uint32_t PackTime(int year, int month, int day, int hour, int minute, int second);

    // The nine-character text of a count.
    static std::wstring Format(std::uint32_t count);

private:
    std::uint32_t m_count = 0;
};
