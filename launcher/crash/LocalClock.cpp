#include "crash/LocalClock.h"

#include <ctime>

namespace zanth {

namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
// Zones change their offset at most a few times a year; a daily probe finds
// each change, a bisection its exact second.
constexpr std::int64_t kProbeStep = kSecondsPerDay;

bool offsetOf(std::int64_t utcSeconds, std::int32_t& offset) {
    const std::time_t t = static_cast<std::time_t>(utcSeconds);
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr) return false;
    offset = static_cast<std::int32_t>(local.tm_gmtoff);
    return true;
}

// Floor division, so instants before the epoch fall on the right day.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

CivilTime civilFromEpochSeconds(std::int64_t seconds) {
    const std::int64_t days = floorDiv(seconds, kSecondsPerDay);
    const std::int64_t secondOfDay = seconds - days * kSecondsPerDay;

    // Days to year, month and day in the proleptic Gregorian calendar, with
    // years counted from March so the leap day ends the year.
    constexpr std::int64_t kDaysPerEra = 146097;  // 400 years
    constexpr std::int64_t kEpochShift = 719468;  // 0000-03-01 to 1970-01-01
    const std::int64_t z = days + kEpochShift;
    const std::int64_t era = floorDiv(z, kDaysPerEra);
    const std::int64_t dayOfEra = z - era * kDaysPerEra;
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;

    CivilTime out;
    out.day = static_cast<int>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
    out.month = static_cast<int>(monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9);
    out.year = static_cast<int>(yearOfEra + era * 400 + (out.month <= 2 ? 1 : 0));
    out.hour = static_cast<int>(secondOfDay / 3600);
    out.minute = static_cast<int>(secondOfDay / 60 % 60);
    out.second = static_cast<int>(secondOfDay % 60);
    return out;
}

bool LocalClock::prepare(std::int64_t now) {
    tzset();
    count_ = 0;
    std::int32_t current = 0;
    if (!offsetOf(now, current)) return false;
    spans_[count_++] = Span{now, current};

    for (std::int64_t probe = now + kProbeStep; probe <= now + kHorizonSeconds && count_ < kMaxSpans;
         probe += kProbeStep) {
        std::int32_t offset = 0;
        if (!offsetOf(probe, offset)) break;
        if (offset == current) continue;
        // The change lies in (probe - step, probe]: find its first second.
        std::int64_t before = probe - kProbeStep;
        std::int64_t after = probe;
        while (after - before > 1) {
            const std::int64_t middle = before + (after - before) / 2;
            std::int32_t middleOffset = 0;
            if (!offsetOf(middle, middleOffset)) return false;
            (middleOffset == current ? before : after) = middle;
        }
        spans_[count_++] = Span{after, offset};
        current = offset;
    }
    return true;
}

std::int32_t LocalClock::offsetAt(std::int64_t utcSeconds) const {
    if (count_ == 0) return 0;
    std::int32_t offset = spans_[0].offsetSeconds;
    for (std::size_t i = 1; i < count_ && spans_[i].fromUtc <= utcSeconds; ++i)
        offset = spans_[i].offsetSeconds;
    return offset;
}

CivilTime LocalClock::toLocal(std::int64_t utcSeconds) const {
    return civilFromEpochSeconds(utcSeconds + offsetAt(utcSeconds));
}

}  // namespace zanth
