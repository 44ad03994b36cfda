// DOS stamps, the time rule and the dates it takes.
#include "archive_time.h"

#include "arjwriter.h"

#include <algorithm>
#include <charconv>

namespace arjw {
namespace {

constexpr uint32_t DOS_EARLIEST = (1u << 21) | (1u << 16); // 1980-01-01 00:00:00

// Days from 1970-01-01 to the given day of the proleptic Gregorian calendar.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + int64_t(doe) - 719468;
}

bool leap(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// Takes exactly `width` digits from the front of `s`.
bool digits(std::string_view &s, size_t width, int &value) {
    if (s.size() < width) return false;
    value = 0;
    for (size_t i = 0; i < width; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        value = value * 10 + (s[i] - '0');
    }
    s.remove_prefix(width);
    return true;
}

bool take(std::string_view &s, char c) {
    if (s.empty() || s.front() != c) return false;
    s.remove_prefix(1);
    return true;
}

} // namespace

uint32_t dosTime(const std::tm &t) {
    const int year = t.tm_year + 1900;
    if (year < 1980) return DOS_EARLIEST;
    if (year > 2107)
        return (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;
    return (uint32_t(year - 1980) << 25) | (uint32_t(t.tm_mon + 1) << 21) |
           (uint32_t(t.tm_mday) << 16) | (uint32_t(t.tm_hour) << 11) | (uint32_t(t.tm_min) << 5) |
           uint32_t(std::min(t.tm_sec, 59) / 2);
}

uint32_t dosTime(std::time_t t) {
    std::tm local{};
    if (!::localtime_r(&t, &local)) return DOS_EARLIEST;
    return dosTime(local);
}

uint32_t dosTimeUtc(std::time_t t) {
    std::tm utc{};
    if (!::gmtime_r(&t, &utc)) return DOS_EARLIEST;
    return dosTime(utc);
}

uint32_t TimeRule::archiveStamp() const {
    return kind == own ? dosTime(std::time(nullptr)) : dosTimeUtc(at);
}

uint32_t TimeRule::memberStamp(std::time_t modified) const {
    switch (kind) {
    case own:
        return dosTime(modified);
    case clamp:
        return dosTimeUtc(std::min(modified, at));
    case fixed:
        break;
    }
    return dosTimeUtc(at);
}

std::optional<std::time_t> parseEpochSeconds(std::string_view text) {
    if (text.empty() || text.size() > 18) return std::nullopt;
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.front() == '-')
        return std::nullopt;
    return std::time_t(value);
}

std::optional<std::time_t> parseDate(std::string_view s) {
    if (take(s, '@')) {
        const bool negative = take(s, '-');
        const std::optional<std::time_t> t = parseEpochSeconds(s);
        if (!t) return std::nullopt;
        return negative ? -*t : *t;
    }
    int year, month, day, hour = 0, minute = 0, second = 0;
    if (!digits(s, 4, year) || !take(s, '-') || !digits(s, 2, month) || !take(s, '-') ||
        !digits(s, 2, day))
        return std::nullopt;
    static constexpr int month_days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1 ||
        day > month_days[month - 1] + (month == 2 && leap(year)))
        return std::nullopt;
    if (take(s, 'T') || take(s, ' ')) {
        if (!digits(s, 2, hour) || !take(s, ':') || !digits(s, 2, minute)) return std::nullopt;
        if (take(s, ':') && !digits(s, 2, second)) return std::nullopt;
        if (hour > 23 || minute > 59 || second > 60) return std::nullopt;
    }
    int offset = 0; // seconds east of UTC
    if (!take(s, 'Z') && !s.empty()) {
        const int sign = take(s, '+') ? 1 : take(s, '-') ? -1 : 0;
        int oh = 0, om = 0;
        if (sign == 0 || !digits(s, 2, oh)) return std::nullopt;
        take(s, ':');
        if (!s.empty() && !digits(s, 2, om)) return std::nullopt;
        if (oh > 23 || om > 59) return std::nullopt;
        offset = sign * (oh * 3600 + om * 60);
    }
    if (!s.empty()) return std::nullopt;
    return std::time_t(daysFromCivil(year, unsigned(month), unsigned(day)) * 86400 + hour * 3600 +
                       minute * 60 + second - offset);
}

} // namespace arjw
