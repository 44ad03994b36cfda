// The times an archive records: the dates a publisher may name, and the rule that clamps or sets
// every time in UTC, so that neither the clock nor the time zone of the writing machine shows.
#include "archive_time.h"
#include "arjwriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

struct DateCase {
    const char *name;
    const char *text;
    std::optional<std::time_t> expected;
};
void PrintTo(const DateCase &c, std::ostream *out) {
    *out << c.name;
}

class DateParsing : public ::testing::TestWithParam<DateCase> {};

TEST_P(DateParsing, GivesTheSecondsOrNothing) {
    EXPECT_EQ(arjw::parseDate(GetParam().text), GetParam().expected) << GetParam().text;
}

constexpr std::time_t JAN_2_2024 = 1704153600; // 2024-01-02T00:00:00Z

INSTANTIATE_TEST_SUITE_P(
    Forms, DateParsing,
    ::testing::Values(
        DateCase{"Seconds", "@1700000000", 1700000000}, DateCase{"SecondsZero", "@0", 0},
        DateCase{"SecondsBefore1970", "@-86400", -86400}, DateCase{"Day", "2024-01-02", JAN_2_2024},
        DateCase{"Minutes", "2024-01-02T03:04", JAN_2_2024 + 3 * 3600 + 4 * 60},
        DateCase{"SecondsOfTheDay", "2024-01-02T03:04:05", JAN_2_2024 + 11045},
        DateCase{"SpaceForT", "2024-01-02 03:04:05", JAN_2_2024 + 11045},
        DateCase{"Utc", "2024-01-02T03:04:05Z", JAN_2_2024 + 11045},
        DateCase{"OffsetEast", "2024-01-02T03:04:05+02:00", JAN_2_2024 + 11045 - 7200},
        DateCase{"OffsetWithoutColon", "2024-01-02T03:04:05+0530", JAN_2_2024 + 11045 - 19800},
        DateCase{"OffsetWest", "2024-01-02T03:04:05-08", JAN_2_2024 + 11045 + 28800},
        DateCase{"LeapDay", "2024-02-29", 1709164800},
        DateCase{"CenturyLeapDay", "2000-02-29", 951782400}, DateCase{"Empty", "", std::nullopt},
        DateCase{"AtAlone", "@", std::nullopt}, DateCase{"SecondsWithText", "@12x", std::nullopt},
        DateCase{"Words", "yesterday", std::nullopt},
        DateCase{"ShortFields", "2024-1-2", std::nullopt},
        DateCase{"Month13", "2024-13-01", std::nullopt},
        DateCase{"NoLeapDay", "2023-02-29", std::nullopt},
        DateCase{"CenturyWithoutLeapDay", "1900-02-29", std::nullopt},
        DateCase{"Hour24", "2024-01-02T24:00", std::nullopt},
        DateCase{"HourAlone", "2024-01-02T03", std::nullopt},
        DateCase{"TrailingText", "2024-01-02T03:04:05Zulu", std::nullopt},
        DateCase{"BlankBeforeZone", "2024-01-02T03:04:05 Z", std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(EpochSeconds, TakesDecimalDigitsOnly) {
    EXPECT_EQ(arjw::parseEpochSeconds("1700000000"), std::optional<std::time_t>(1700000000));
    EXPECT_EQ(arjw::parseEpochSeconds("0"), std::optional<std::time_t>(0));
    for (const char *bad : {"", "-5", "+5", "17e8", "1700000000 ", " 1", "0x10"})
        EXPECT_EQ(arjw::parseEpochSeconds(bad), std::nullopt) << '"' << bad << '"';
}

// 2023-11-14 22:13:20 UTC, in the DOS layout.
constexpr std::time_t EPOCH = 1700000000;
constexpr uint32_t EPOCH_STAMP =
    (43u << 25) | (11u << 21) | (14u << 16) | (22u << 11) | (13u << 5) | 10u;

// The rule does not depend on the time zone: TZ is set to zones far apart while it is asked.
class TimeRuleInZones : public ::testing::TestWithParam<const char *> {
  protected:
    void SetUp() override {
        const char *tz = std::getenv("TZ");
        saved_ = tz ? std::optional<std::string>(tz) : std::nullopt;
        ::setenv("TZ", GetParam(), 1);
        ::tzset();
    }
    void TearDown() override {
        if (saved_)
            ::setenv("TZ", saved_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

  private:
    std::optional<std::string> saved_;
};

TEST_P(TimeRuleInZones, ClampedAndFixedTimesAreUtc) {
    const arjw::TimeRule clamp{arjw::TimeRule::clamp, EPOCH};
    EXPECT_EQ(clamp.archiveStamp(), EPOCH_STAMP) << "the time of writing is the reference";
    EXPECT_EQ(clamp.memberStamp(EPOCH + 86400 * 365), EPOCH_STAMP) << "later: the reference";
    EXPECT_EQ(clamp.memberStamp(EPOCH - 3600), EPOCH_STAMP - (1u << 11)) << "earlier: its own";

    const arjw::TimeRule fixed{arjw::TimeRule::fixed, EPOCH};
    EXPECT_EQ(fixed.archiveStamp(), EPOCH_STAMP);
    EXPECT_EQ(fixed.memberStamp(EPOCH - 3600), EPOCH_STAMP) << "every time is the date";
    EXPECT_EQ(fixed.memberStamp(EPOCH + 3600), EPOCH_STAMP);

    // Without a reference, a member keeps its own time in local time, as DOS stamps are read.
    const arjw::TimeRule own;
    EXPECT_EQ(own.memberStamp(EPOCH), arjw::dosTime(EPOCH));
}

INSTANTIATE_TEST_SUITE_P(Zones, TimeRuleInZones, ::testing::Values("UTC0", "JST-9", "EST5"),
                         [](const auto &info) { return std::string(info.param).substr(0, 3); });

TEST(TimeRule, OwnTimesAreLocal) {
    const char *tz = std::getenv("TZ");
    const std::optional<std::string> saved = tz ? std::optional<std::string>(tz) : std::nullopt;
    ::setenv("TZ", "JST-9", 1);
    ::tzset();
    const uint32_t local = arjw::TimeRule{}.memberStamp(EPOCH);
    if (saved)
        ::setenv("TZ", saved->c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
    // Nine hours ahead: 2023-11-15 07:13:20.
    EXPECT_EQ(local, (43u << 25) | (11u << 21) | (15u << 16) | (7u << 11) | (13u << 5) | 10u);
    EXPECT_EQ(arjw::dosTimeUtc(0), (1u << 21) | (1u << 16)) << "before 1980: 1980-01-01";
}

} // namespace
