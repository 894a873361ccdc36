// The dump's name from the local time of the crash, computed without the C
// library's time zone code.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "crash/DumpFileName.h"
#include "crash/LocalClock.h"

using namespace zanth;

namespace {

// Formats into a buffer of exactly kDumpFileNameCapacity and returns the text up to the
// terminator, so a time that cannot be named comes back as the empty string.
std::string nameOf(const CivilTime& time) {
    char out[kDumpFileNameCapacity];
    const std::size_t length = formatDumpFileName(time, out, sizeof out);
    // The returned length must equal the terminated text's length: 23 for
    // "2016.01.28.09.05.03.dmp", and 0 when nothing was named.
    EXPECT_EQ(length, std::string(out).size());
    return out;
}

CivilTime civilOf(const std::tm& tm) {
    // struct tm counts years from 1900 and months from 0, so a tm_year of 116 and a tm_mon of 0
    // become 2016 and 1; the other fields carry over unchanged.
    return CivilTime{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

bool sameTime(const CivilTime& a, const CivilTime& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour &&
           a.minute == b.minute && a.second == b.second;
}

// Sets TZ for one test and puts the old value back.
class ZoneSetting {
public:
    // Copies the old value before setenv, because the pointer getenv returned may not survive the
    // change; tzset then makes localtime_r read the new TZ.
    explicit ZoneSetting(const char* zone) {
        const char* old = std::getenv("TZ");
        hadOld_ = old != nullptr;
        if (hadOld_) old_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    // Restores the earlier TZ, or removes it if there was none, and calls tzset again so later
    // tests see the process's own zone.
    ~ZoneSetting() {
        if (hadOld_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool hadOld_ = false;
    std::string old_;
};

}  // namespace

// Valid times get two-digit fields except the year, which keeps its own width; a month of 13, a
// day of 0, an hour of 24 or a negative year gives no name.
TEST(DumpFileName, FieldsInTheirFormat) {
    struct Case {
        CivilTime time;
        const char* name;  // "" where the time cannot be named
    };
    const Case cases[] = {
        {{2016, 1, 28, 9, 5, 3}, "2016.01.28.09.05.03.dmp"},
        {{2026, 12, 31, 23, 59, 59}, "2026.12.31.23.59.59.dmp"},
        {{999, 10, 1, 0, 0, 0}, "999.10.01.00.00.00.dmp"},  // the year is not padded
        {{12345, 6, 7, 8, 9, 10}, "12345.06.07.08.09.10.dmp"},
        {{2016, 13, 1, 0, 0, 0}, ""},
        {{2016, 1, 0, 0, 0, 0}, ""},
        {{2016, 1, 1, 24, 0, 0}, ""},
        {{-1, 1, 1, 0, 0, 0}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(nameOf(c.time), c.name) << c.name;
}

// The name needs 24 bytes with its terminator: a capacity of 23 gets an empty string and length 0,
// a capacity of 24 gets the whole name, and in both the byte at buffer[capacity] must keep its '#'
// fill.
TEST(DumpFileName, TooSmallBufferGetsNothingAndNothingPastIt) {
    const CivilTime time{2016, 1, 28, 9, 5, 3};
    const std::string expected = "2016.01.28.09.05.03.dmp";
    char buffer[64];
    for (std::size_t capacity : {expected.size(), expected.size() + 1}) {
        std::memset(buffer, '#', sizeof buffer);
        const std::size_t length = formatDumpFileName(time, buffer, capacity);
        const bool fits = capacity > expected.size();
        EXPECT_EQ(length, fits ? expected.size() : 0u);
        EXPECT_EQ(std::string(buffer), fits ? expected : "");
        EXPECT_EQ(buffer[capacity], '#') << "written past the buffer of " << capacity;
    }
    // With zero capacity there is no room even for a terminator; only the returned length is
    // checked.
    EXPECT_EQ(formatDumpFileName(time, buffer, 0), 0u);
}

// civilFromEpochSeconds must match gmtime_r at the epoch and one second before it, on both sides
// of 2000's leap day, past 2^31 seconds, around 2100's missing leap day and back at 1900.
TEST(CivilTime, AgreesWithGmtime) {
    const std::int64_t instants[] = {
        0,           -1,         951782399,  951782400,  // 2000-02-28/29
        1453971903,  1483228799, 1483228800,             // 2016-01-28 09:05:03, the turn of 2016
        2147483648,                                      // past 32-bit seconds
        4107456000,  4107542400,                         // 2100-02-28 and 03-01 (no leap day)
        -2208988800,                                     // 1900-01-01
    };
    for (std::int64_t t : instants) {
        const std::time_t seconds = static_cast<std::time_t>(t);
        std::tm utc{};
        ASSERT_NE(gmtime_r(&seconds, &utc), nullptr);
        EXPECT_TRUE(sameTime(civilFromEpochSeconds(t), civilOf(utc))) << t;
    }
}

TEST(LocalClock, AgreesWithLocaltimeForTwoYearsAfterPreparing) {
    // Central Europe and eastern Australia change twice a year (Australia
    // across the turn of the year); Korea and India never, India by half hours.
    const char* const zones[] = {"CET-1CEST,M3.5.0,M10.5.0/3", "AEST-10AEDT,M10.1.0,M4.1.0/3", "KST-9",
                                 "IST-5:30"};
    const std::int64_t prepared = 1453971903;  // 2016-01-28 09:05:03 UTC
    // The extra 17 seconds make successive samples, 10817 seconds apart, fall on different minutes
    // and seconds rather than on the same times each day.
    constexpr std::int64_t kStep = 3 * 3600 + 17;
    for (const char* zone : zones) {
        // The setting lives for one pass of the loop, so TZ is restored before the next zone is
        // set.
        ZoneSetting setting(zone);
        // The clock is prepared after the zone is set, at the instant the scan starts from.
        LocalClock clock;
        ASSERT_TRUE(clock.prepare(prepared));
        int mismatches = 0;
        for (std::int64_t t = prepared; t < prepared + LocalClock::kHorizonSeconds; t += kStep) {
            const std::time_t seconds = static_cast<std::time_t>(t);
            std::tm local{};
            ASSERT_NE(localtime_r(&seconds, &local), nullptr);
            // Every sample is counted, but only the first three mismatches of a zone are reported,
            // so a wrong zone rule does not flood the output.
            if (!sameTime(clock.toLocal(t), civilOf(local)) && mismatches++ < 3)
                ADD_FAILURE() << zone << " at " << t;
        }
        EXPECT_EQ(mismatches, 0) << zone;
    }
}

// Under CET, a clock prepared on 2016-01-28 must switch from +3600 to +7200 at exactly 01:00:00
// UTC on the last Sunday of March, and back again at the same UTC time on the last Sunday of
// October.
TEST(LocalClock, ChangesOffsetAtTheExactSecond) {
    ZoneSetting setting("CET-1CEST,M3.5.0,M10.5.0/3");
    LocalClock clock;
    ASSERT_TRUE(clock.prepare(1453971903));
    // An instant one hour before 09:05:03 UTC reads 09:05:03 local under CET's one-hour offset.
    EXPECT_EQ(nameOf(clock.toLocal(1453971903 - 3600)), "2016.01.28.09.05.03.dmp");
    struct Case {
        std::int64_t utc;
        std::int32_t offset;
    };
    // Each switch is checked on its last old second and its first new one; an instant a month
    // before preparing gets the winter offset in force at the prepared instant.
    const Case cases[] = {
        {1459040399, 3600},
        {1459040400, 7200},  // 2016-03-27 01:00 UTC: summer time begins
        {1477789199, 7200},
        {1477789200, 3600},               // 2016-10-30 01:00 UTC: it ends
        {1490490000, 7200},               // 2017-03-26 01:00 UTC: and begins again
        {1453971903 - 86400 * 30, 3600},  // before the prepared instant: its offset
    };
    for (const Case& c : cases) EXPECT_EQ(clock.offsetAt(c.utc), c.offset) << c.utc;
}
