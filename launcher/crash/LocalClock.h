// Local time without the C library's time zone code, which takes locks and
// may read files: usable from a signal handler. The zone's UTC offsets are
// read once, while the handler is installed, for a horizon long enough to
// cover daylight-saving changes during any launcher run.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zanth {

struct CivilTime {
    int year = 1970;
    int month = 1;  // 1..12
    int day = 1;    // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// Seconds since the epoch, already shifted to the wanted zone.
CivilTime civilFromEpochSeconds(std::int64_t seconds);

class LocalClock {
public:
    static constexpr std::int64_t kHorizonSeconds = 2 * 366 * 86400;
    static constexpr std::size_t kMaxSpans = 16;

    // Reads the offsets from `now` on (through localtime_r; not signal-safe).
    // Returns false when the zone cannot be read.
    bool prepare(std::int64_t now);

    // Signal-safe. Before the first prepared instant the first offset
    // applies, past the horizon the last one.
    CivilTime toLocal(std::int64_t utcSeconds) const;
    std::int32_t offsetAt(std::int64_t utcSeconds) const;

private:
    struct Span {
        std::int64_t fromUtc;
        std::int32_t offsetSeconds;
    };
    std::array<Span, kMaxSpans> spans_{};
    std::size_t count_ = 0;
};

}  // namespace zanth
