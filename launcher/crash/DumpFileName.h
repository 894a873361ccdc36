// The crash dump's file name: the local time of the crash as
// "%d.%02d.%02d.%02d.%02d.%02d" followed by ".dmp", for example
// 2016.01.28.09.05.03.dmp. Signal-safe.
#pragma once

#include <cstddef>

#include "crash/LocalClock.h"

namespace zanth {

inline constexpr char kDumpFileExtension[] = ".dmp";
// Room for any year an int holds, the five two-digit fields, the dots and
// the terminator.
inline constexpr std::size_t kDumpFileNameCapacity = 48;

// Writes the terminated name into out; returns its length, or 0 (out left
// terminated and empty when capacity allows) when it does not fit or a
// field is out of range.
std::size_t formatDumpFileName(const CivilTime& time, char* out, std::size_t capacity);

}  // namespace zanth
