// The times an archive records, and the rule that makes them reproducible.
//
// Normally a member records its file's modification time and the main header the time of
// writing, both in local time, as DOS stamps do. A reproducible archive must not depend on when,
// or in which time zone, it was written: with a reference time, every time later than it becomes
// it (the modification times of a fresh checkout, and the time of writing, fall on the reference,
// which SOURCE_DATE_EPOCH gives), or every time is it (a date the publisher names); both are then
// taken in UTC.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string_view>

namespace arjw {

struct TimeRule {
    enum Kind {
        own,   // the files' own times and the time of writing, local
        clamp, // none later than `at`, UTC
        fixed, // all `at`, UTC
    } kind = own;
    std::time_t at = 0;

    // The stamp of the archive's main header.
    uint32_t archiveStamp() const;
    // The stamp of a member whose file was modified at `modified`.
    uint32_t memberStamp(std::time_t modified) const;
};

// A point in time as a DOS stamp in UTC (two-second resolution; clamped to 1980 to 2107).
uint32_t dosTimeUtc(std::time_t t);

// A date as a publisher names it: "@SECONDS" (since 1970-01-01 UTC), or ISO 8601 "YYYY-MM-DD",
// "YYYY-MM-DDThh:mm" or "YYYY-MM-DDThh:mm:ss" (a space may stand for the T), optionally followed
// by "Z" or an offset "+hh:mm", "+hhmm" or "+hh" (or "-"); without one, UTC. Nothing for any
// other text.
std::optional<std::time_t> parseDate(std::string_view text);

// SOURCE_DATE_EPOCH's value: decimal digits, the seconds since 1970-01-01 UTC. Nothing for any
// other text.
std::optional<std::time_t> parseEpochSeconds(std::string_view text);

} // namespace arjw
